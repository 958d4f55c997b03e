// libFuzzer target: random modem replies through ModemReadResult, shown in a window, against a
// result-code table whose entry 7 holds alternatives. The first byte picks the line rate and
// whether the DTE rate is fixed. Every call must return a table index, 9998 or 9999, and the
// port must stay at a rate the UART can be programmed for.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/flags.h"
#include "base/settings.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "platform/uart_model.h"
#include "serial/modem.h"
#include "serial/uart.h"

namespace {

// The modem: hands the reply to the UART and takes whatever is sent.
class ReplyLine : public LineBackEnd {
 public:
  void Service() override {}
  size_t Write(const uint8_t*, size_t count) override { return count; }
  size_t Available() override { return reply.size() - pos; }
  size_t Read(uint8_t* data, size_t max) override {
    size_t n = 0;
    while (n < max && pos < reply.size()) data[n++] = static_cast<uint8_t>(reply[pos++]);
    return n;
  }
  uint8_t ModemLines() override { return kLineCts | kLineDsr | kLineDcd; }
  void SetControl(bool, bool) override {}
  std::string Describe() override { return "fuzz"; }
  std::string reply;
  size_t pos = 0;
};

FakeClock fakeClock;
ReplyLine line;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr uint32_t kRates[8] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 115200};
  PcSetClock(&fakeClock);
  PcSetRenderer(HeadlessRenderer());
  PcUartReset();
  ComReset();
  SettingsReset();
  VideoReset();
  WinReset();
  Quiet = 1;
  std::snprintf(Settings.resultCodes[7], sizeof Settings.resultCodes[7], "7,BUSY|LINE BUSY");
  FlagSet(Settings.fixedDteRate, (data[0] & 0x08) != 0);
  line.reply.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  line.pos = 0;
  PcUartAttach(1, &line, false);
  comPort.lineRate = kRates[data[0] & 7];
  ComOpen();
  WinOpen(1, 1, 80, 10, "");
  for (int calls = 0; calls < 1000; ++calls) {
    int r = ModemReadResult(2, 2);
    if (!((r >= 0 && r < kResultCodeCount) || r == kResultCarriageReturn || r == kResultNothing))
      __builtin_trap();
    if (!ComRateProgrammable(comPort.lineRate)) __builtin_trap();
    if (r == kResultNothing && line.pos >= line.reply.size() && ComRxCount() == 0) break;
  }
  WinClose();
  ComClose();
  PcUartReset();
  return 0;
}
