// The program's entry: chooses the host screen and speaker, starts the video layer and runs the
// program; never returns (the process ends through ProgramExit).
#include <cstdio>
#include <string>

#include "app/cmdline.h"
#include "app/startup.h"
#include "base/files.h"
#include "base/flags.h"
#include "console/video.h"
#include "directory/directory.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/speaker.h"
#include "platform/speaker_alsa.h"
#include "platform/video.h"
#include "terminal/capture.h"
#include "terminal/remotekeys.h"
#include "utility/utility.h"

namespace {

// The host settings live in the program directory, which is known for certain only later;
// KXPATH, else the directory the program will choose, names it already for the screen and
// speaker choice (nothing is made yet).
void EarlyHostSettings() {
  const char* kxpath = DosGetEnv("KXPATH");
  char directory[kDirectoryTextSize];
  if (kxpath != nullptr) {
    HostSettingsLoad(kxpath);
  } else {
    ProgramDirectoryDefault(directory, sizeof directory, false);
    HostSettingsLoad(directory);
  }
}

// --help and --version print without a terminal and end; a bad option ends with status 2.
void CommandLineFirst(int argc, char** argv) {
  std::string error;
  switch (CommandLineHostOptions(argc, argv, &error)) {
    case kCommandLineRun:
      return;
    case kCommandLineHelp:
      std::fputs(CommandLineUsage(true).c_str(), stdout);
      DosExit(0);
    case kCommandLineVersion:
      std::fputs(CommandLineVersion().c_str(), stdout);
      DosExit(0);
    case kCommandLineError:
      std::fprintf(stderr, "kx: %s\n\n%s", error.c_str(), CommandLineUsage(false).c_str());
      DosExit(2);
  }
}

void ChooseRenderer() {
  std::string screen = HostSetting("SCREEN");
  if (screen.empty() || screen == "curses") {
    ScreenRenderer* curses = CursesRenderer();
    if (!curses->Open()) {
      std::fprintf(stderr,
                   "kx: cannot open the terminal screen; run it in a terminal of at least 80 x 24, "
                   "or with --headless\n");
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

// Alt-X or Ctrl-C typed while the host terminal is too small for the screen: the program
// ends at once, as after the exit key but without its questions (a call in progress is
// recorded, the captured text kept in the spill file, the port closed as at any end).
void LeaveAtOnce() {
  EndCall();
  CaptureKeepAtExit();
  PortDown();
  RecordCloseAll();
  if (LogOpen) LogReset();
  WriteStatusRecord(0, "INACTIVE");
  CloseStatusFile();
  ProgramExit(0);
}

// Closes every handle above the five standard ones that is still open.
void CloseOpenHandles() {
  for (int handle = 5; handle < 20; ++handle)
    if (DosHandleOpen(handle)) DosClose(handle);
}

}  // namespace

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  CommandLineFirst(argc, argv);
  // Keys typed from now until the sign-on screen shows wait for the terminal (ShowSignOn).
  PcKeysHold();
  EarlyHostSettings();
  PcSetLeaveHandler(LeaveAtOnce);
  ChooseRenderer();
  ChooseSpeaker();
  // A host terminal of 43 or 50 rows and more is a PC already in that text mode (the 8x8
  // font loaded), which the video layer finds as such.
  if (pcVideo.hostMaxRows >= 43) BiosLoad8x8Font();
  VideoInit();
  StartRows = ScreenRows;
  // The status line reads the lock keys from the BIOS shift-flags byte (BiosData()[0x17]).
  volatile char stackMark = 0;
  StackBase = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&stackMark));
  DosSetBreakHandler(CtrlBreakContinue);
  RunProgram();
  // A door-information name came with the last drop file: its UPSINCE.BBS goes.
  if (!DoorPassThrough.doorInfoName.empty()) {
    char upsince[kDirectoryTextSize + 16];
    ProgramFile(upsince, "UPSINCE.BBS");
    DosDelete(upsince);
  }
  WriteStatusRecord(0, "INACTIVE");
  CloseStatusFile();
  CloseOpenHandles();
  ProgramExit(0);
}
