// The program's entry: chooses the host screen and speaker, starts the video layer and runs the
// program; never returns (the process ends through ProgramExit).
#include <cstdio>
#include <string>

#include "app/startup.h"
#include "base/files.h"
#include "base/flags.h"
#include "console/video.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/screen.h"
#include "platform/speaker.h"
#include "platform/speaker_alsa.h"

namespace {

// The host settings live in the program directory, which is known for certain only later;
// KXPATH (else the current directory) names it already for the screen and speaker choice.
void EarlyHostSettings() {
  const char* kxpath = DosGetEnv("KXPATH");
  char current[256];
  if (kxpath != nullptr) {
    HostSettingsLoad(kxpath);
  } else if (DosGetCurrentDirectory(current, sizeof current)) {
    HostSettingsLoad(current);
  }
}

void ChooseRenderer() {
  std::string screen = HostSetting("SCREEN");
  if (screen.empty() || screen == "curses") {
    ScreenRenderer* curses = CursesRenderer();
    if (!curses->Open()) {
      std::fprintf(stderr,
                   "kx: cannot open the terminal screen; run it in a terminal of at least 80 x 25, "
                   "or with KX_SCREEN=headless\n");
      DosExit(1);
    }
    PcSetRenderer(curses);
    return;
  }
  ScreenRenderer* headless = HeadlessRenderer();
  headless->Open();
  PcSetRenderer(headless);
}

void ChooseSpeaker() {
  std::string speaker = HostSetting("SPEAKER");
  if (speaker == "silent") {
    PcSetSpeaker(SilentSpeaker());
  } else if (speaker == "sound") {
    PcSetSpeaker(AlsaSpeaker());
  } else {
    PcSetSpeaker(BellSpeaker());
  }
}

// Ctrl-Break never ends the program: the handler always answers "continue".
int CtrlBreakContinue() {
  return 1;
}

// Closes every handle above the five standard ones that is still open.
void CloseOpenHandles() {
  for (int handle = 5; handle < 20; ++handle)
    if (DosHandleOpen(handle)) DosClose(handle);
}

}  // namespace

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  EarlyHostSettings();
  ChooseRenderer();
  ChooseSpeaker();
  VideoInit();
  StartRows = ScreenRows;
  // The status line reads the lock keys from the BIOS shift-flags byte (BiosData()[0x17]).
  volatile char stackMark = 0;
  StackBase = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&stackMark));
  DosSetBreakHandler(CtrlBreakContinue);
  RunProgram();
  WriteStatusRecord(0, "INACTIVE");
  CloseStatusFile();
  CloseOpenHandles();
  ProgramExit(0);
}
