// Every hook of every layer, filled in one place.
#include <cstring>
#include <string>

#include "app/app.h"
#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/timing.h"
#include "config/config.h"
#include "config/macros.h"
#include "config/menus.h"
#include "config/screentext.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "directory/directory.h"
#include "platform/dos.h"
#include "script/links.h"
#include "script/script.h"
#include "serial/modem.h"
#include "serial/uart.h"
#include "terminal/capture.h"
#include "terminal/music.h"
#include "terminal/remotekeys.h"
#include "terminal/terminal.h"
#include "transfer/framing.h"
#include "transfer/frontend.h"
#include "transfer/receiver.h"
#include "transfer/sender.h"
#include "transfer/stats.h"
#include "utility/utility.h"

namespace {

// The serial layer's hook has no result; the terminal's background work returns one.
void SerialBackgroundPoll(int activity) {
  BackgroundPoll(activity);
}

void MarkActivity() {
  Activity = 1;
}

// The help screen over the dialing directory: a key chosen there runs its command from the
// help itself; the help's result tells the directory whether it closes afterwards.
int DirectoryHelp() {
  return HelpMenu();
}

}  // namespace

int OverlayRunDoor(const char* const* argv) {
  // The words become the door's command line, a word with blanks (or none) grouped by '"';
  // the transfer front end sends a word holding '"' the direct way instead.
  std::string line;
  for (const char* const* word = argv; *word != nullptr; ++word) {
    if (!line.empty()) line += ' ';
    const bool group = **word == 0 || std::strpbrk(*word, " \t") != nullptr;
    if (group) line += '"';
    line += *word;
    if (group) line += '"';
  }
  RunDoor(kDoorModeProtocol, line.c_str());
  return -1;  // the door runner could not take the program's place
}

void OverlayToDoor(DoorTransfer* door) {
  door->title = OverlayTransfer.title;
  door->startTime = OverlayTransfer.startTime;
  door->fileName = OverlayTransfer.pattern;
  door->returnDirectory = OverlayTransfer.before;
  door->transferDirectory = OverlayTransfer.download;
}

void OverlayResults(const DoorTransfer& door, char action) {
  ExternalTransfer done;
  CopyBounded(done.action, action == 'S' ? "TX" : "RX", sizeof done.action);
  done.twoWay = action == 'B';
  CopyBounded(done.title, door.title.c_str(), sizeof done.title);
  CopyBounded(done.startTime, door.startTime.c_str(), sizeof done.startTime);
  CopyBounded(done.pattern, door.fileName.c_str(), sizeof done.pattern);
  CopyBounded(done.before, door.returnDirectory.c_str(), sizeof done.before);
  if (action != 'S') {
    // The door's return left the work directory current; the received files go to the
    // directory that holds it.
    char here[kHostPathMax] = {};
    if (!DosGetCurrentDirectory(here, sizeof here)) here[0] = 0;
    const std::string work = here;
    const size_t slash = work.find_last_of('/');
    const std::string download =
        slash == std::string::npos || slash == 0 ? std::string("/") : work.substr(0, slash);
    CopyBounded(done.work, work.c_str(), sizeof done.work);
    CopyBounded(done.download, download.c_str(), sizeof done.download);
  } else {
    CopyBounded(done.download, door.transferDirectory.c_str(), sizeof done.download);
  }
  // The program that ran in the door's place left no exit status behind: what was received
  // is decided by the files found, and the files sent are taken as sent, as the drop file
  // is all the door's return has.
  done.status = 0;
  ExternalResults(done);
  if (!door.returnDirectory.empty()) ChangeDirectory(door.returnDirectory.c_str());
}

void InstallCoreHooks() {
  baseHooks.write = ConPuts;
  baseHooks.clearToEol = ClearToEol;
  baseHooks.showCursor = CursorShow;
  consoleHooks.windowClosed = StatusRefresh;
  configHooks.emulationChanged = TerminalEmulationChanged;
  configHooks.blankTimeChanged = BlankerRestart;
  configHooks.screenReset = TerminalScreenReset;
  terminalHooks.commandKeys = AppCommandKeys(&terminalHooks.commandKeyCount);
}

void ResetHooks() {
  BaseHooksReset();
  ConsoleHooksReset();
  SerialHooksReset();
  ConfigHooksReset();
  TerminalHooksReset();
  directoryHooks = DirectoryHooks{};
  TransferHooksReset();
  UtilityHooksReset();
  InstallCoreHooks();
}

void InstallHooks() {
  InstallCoreHooks();
  baseHooks.serialClose = ComClose;
  configHooks.settingsApplied = TerminalSettingsApplied;
  configHooks.protocolSlot = ScreenTextProtocolSlot;
  KeyboardHooksInstall();
  consoleHooks.backgroundPoll = BackgroundPoll;
  serialHooks.setActivity = MarkActivity;
  serialHooks.forceStatusRefresh = StatusRefresh;
  TransferInstallHooks();
  terminalHooks.autoDownload = AutoDownload;
  serialHooks.backgroundPoll = SerialBackgroundPoll;
  serialHooks.backgroundPollQuiet = BackgroundPollQuiet;
  serialHooks.speedText = StatusSpeedText;
  serialHooks.endCall = EndCall;
  transferHooks.countBytes = DirCountTransfer;
  configHooks.callText = DirCallText;
  directoryHooks.selectProtocol = DirectorySelectProtocol;
  directoryHooks.protocolKey = ProtocolSlotOfKey;
  directoryHooks.helpMenu = DirectoryHelp;
  // The script language: the start-up script, the dial scripts, and what the lower layers ask
  // about running scripts.
  terminalHooks.runStartupScript = RunStartupScript;
  directoryHooks.runDialScript = ScriptRunDialScript;
  serialHooks.scriptDepth = ScriptDepth;
  serialHooks.scriptOnline = ScriptOnline;
  utilityHooks.scriptTokens = ScriptCommandWords;
  // External protocols in overlay mode run through the door runner.
  transferHooks.runDoor = OverlayRunDoor;
  utilityHooks.transferToDoor = OverlayToDoor;
  utilityHooks.transferResults = OverlayResults;
}

void ResetAll() {
  StartupReset();
  FilesReset();
  TimingReset();
  SettingsReset();
  VideoReset();
  TermAreaReset();
  WinReset();
  KeyboardReset();
  ComReset();
  MacroReset();
  SetupReset();
  TerminalReset();
  CaptureReset();
  LogReset();
  MusicReset();
  FramingReset();
  SenderReset();
  ReceiverReset();
  StatsReset();
  TransferFrontReset();
  ResetHooks();
}
