// The headless emulator used by kxreplay, the benchmarks and the fuzz target.
#include "terminal/emulation_headless.h"

#include "base/settings.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/clock.h"
#include "platform/events.h"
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

// COM1's line: takes every reply at once, so the transmit ring never fills, and keeps the
// first megabyte of them for HeadlessEmulatorReplies.
class ReplyLine : public LineBackEnd {
 public:
  size_t Write(const uint8_t* data, size_t count) override {
    const size_t room = kKept > sent.size() ? kKept - sent.size() : 0;
    sent.append(reinterpret_cast<const char*>(data), count < room ? count : room);
    return count;
  }
  size_t Available() override { return 0; }
  size_t Read(uint8_t*, size_t) override { return 0; }
  uint8_t ModemLines() override { return kLineCts | kLineDsr; }
  void SetControl(bool, bool) override {}
  std::string Describe() override { return "replies"; }
  void Service() override {}
  static constexpr size_t kKept = 1 << 20;
  std::string sent;
};

FakeClock headlessClock;
ReplyLine replyLine;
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
  SetTermBottomRow(24);
  ResetEmulation();
  ClearWindow();
  ComPurgeTx();
  replyLine.sent.clear();
}

std::string HeadlessEmulatorReplies() {
  // What is still in the transmit ring goes out first (the line takes it as fast as the
  // port's rate lets it, on the emulator's own clock).
  for (int i = 0; i < 10000 && comPort.txHead != comPort.txTail; ++i) PcSleepMs(10);
  PcSleepMs(50);
  return replyLine.sent;
}

void HeadlessEmulatorStatusLine() {
  NameChanged = 1;
  StatusLineBase();
  StatusRefresh();
  StatusLineDraw();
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
    PcUartAttach(1, &replyLine, false);
    Settings.comPort = 1;
    ComOpen();
  }
  HeadlessEmulatorReset(emulation);
}
