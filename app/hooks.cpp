// Every hook of every layer, filled in one place.
#include "app/app.h"
#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/timing.h"
#include "config/config.h"
#include "config/macros.h"
#include "config/menus.h"
#include "config/screentext.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "directory/directory.h"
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
