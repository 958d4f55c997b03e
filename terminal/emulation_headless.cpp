// The headless emulator used by kxreplay, the benchmarks and the fuzz target.
#include "terminal/emulation_headless.h"

#include "base/settings.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/clock.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "platform/speaker.h"
#include "platform/uart_model.h"
#include "platform/video.h"
#include "serial/uart.h"
#include "terminal/capture.h"
#include "terminal/emulation.h"
#include "terminal/music.h"
#include "terminal/terminal.h"

namespace {

// COM1's line: takes every reply and drops it, so the transmit ring never fills.
class DiscardLine : public LineBackEnd {
 public:
  size_t Write(const uint8_t*, size_t count) override { return count; }
  size_t Available() override { return 0; }
  size_t Read(uint8_t*, size_t) override { return 0; }
  uint8_t ModemLines() override { return kLineCts | kLineDsr; }
  void SetControl(bool, bool) override {}
  std::string Describe() override { return "discard"; }
  void Service() override {}
};

FakeClock headlessClock;
DiscardLine discardLine;
bool started = false;

}  // namespace

void HeadlessEmulatorReset(int emulation) {
  PcVideoReset();
  VideoReset();
  WinReset();
  TerminalReset();
  MusicReset();
  CaptureReset();
  Emulation = static_cast<uint8_t>(emulation);
  TermBottomRow = 24;
  ResetEmulation();
  ClearWindow();
}

void HeadlessEmulatorStart(int emulation) {
  if (!started) {
    started = true;
    PcSetClock(&headlessClock);
    PcSetRenderer(HeadlessRenderer());
    PcSetSpeaker(SilentSpeaker());
    PcSetPrinter(nullptr);
    SettingsReset();
    KeyboardReset();
    ComReset();
    PcUartReset();
    PcUartAttach(1, &discardLine, false);
    Settings.comPort = 1;
    ComOpen();
  }
  HeadlessEmulatorReset(emulation);
}
