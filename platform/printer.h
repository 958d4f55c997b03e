// The printer port (LPT1): bytes go to a sink chosen by a host setting, a file in the program
// directory by default, or a command's standard input.
#pragma once
#include <cstdint>

class PrinterBackend {
 public:
  virtual ~PrinterBackend() = default;
  // Prints one byte; returns the BIOS printer status (90h ready, 08h error, 20h out of paper).
  virtual uint8_t Write(uint8_t byte) = 0;
  virtual void Flush() {}
};

void PcSetPrinter(PrinterBackend* backend);  // nullptr: bytes are dropped, status ready
PrinterBackend* PcPrinter();
uint8_t PcPrinterWrite(uint8_t byte);  // interrupt 17h function 0
