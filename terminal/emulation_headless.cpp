// The headless emulator used by kxreplay, the benchmarks and the fuzz target.
#include "terminal/emulation_headless.h"

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/clock.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "platform/speaker.h"
#include "platform/video.h"
#include "terminal/capture.h"
#include "terminal/emulation.h"
#include "terminal/music.h"
#include "terminal/terminal.h"

namespace {
FakeClock headlessClock;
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
  }
  HeadlessEmulatorReset(emulation);
}
