// The printer port: interrupt 17h function 0 on the installed sink.
#include "platform/printer.h"

namespace {
PrinterBackend* printer = nullptr;
constexpr uint8_t kPrinterReady = 0x90;
}  // namespace

void PcSetPrinter(PrinterBackend* backend) {
  printer = backend;
}
PrinterBackend* PcPrinter() {
  return printer;
}

uint8_t PcPrinterWrite(uint8_t byte) {
  return printer ? printer->Write(byte) : kPrinterReady;
}
