// libFuzzer target: a server's bytes through the network serial port's receive path (telnet
// and the COM-PORT-OPTION answers and notifications). The first byte sets where the input is
// cut into reads; the data the line passes on must not depend on the cuts, the modem lines
// must stay within the four the model has, and the line must still take and send data.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/line_rfc2217.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t cut = data[0] % 13 + 1;
  const uint8_t* bytes = data + 1;
  const size_t count = size - 1;
  Rfc2217Probe whole, pieces;
  whole.Line()->SetFormat(LineFormat{9600, 8, 0, 1});
  pieces.Line()->SetFormat(LineFormat{9600, 8, 0, 1});
  whole.Receive(bytes, count);
  for (size_t at = 0; at < count; at += cut)
    pieces.Receive(bytes + at, count - at < cut ? count - at : cut);
  if (whole.TakeReceived() != pieces.TakeReceived()) __builtin_trap();
  if ((whole.Line()->ModemLines() & ~(kLineCts | kLineDsr | kLineRi | kLineDcd)) != 0)
    __builtin_trap();
  const uint8_t probe[] = {'o', 'k'};
  whole.Line()->Write(probe, sizeof probe);
  whole.Line()->SetControl(true, true);
  whole.Line()->SetBreak(true);
  whole.Receive(nullptr, 0);
  return 0;
}
