// Every hook of every layer, filled in one place.
#include "app/app.h"
#include "base/files.h"
#include "config/config.h"
#include "config/screentext.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "serial/modem.h"
#include "serial/uart.h"
#include "terminal/remotekeys.h"
#include "terminal/terminal.h"
#include "transfer/framing.h"
#include "transfer/frontend.h"

namespace {

// The serial layer's hook has no result; the terminal's background work returns one.
void SerialBackgroundPoll(int activity) {
  BackgroundPoll(activity);
}

void MarkActivity() {
  Activity = 1;
}

}  // namespace

void InstallCoreHooks() {
  baseHooks.write = ConPuts;
  baseHooks.clearToEol = ClearToEol;
  baseHooks.showCursor = CursorShow;
  consoleHooks.windowClosed = StatusForceRedraw;
  configHooks.emulationChanged = TerminalEmulationChanged;
  configHooks.blankTimeChanged = BlankerRestart;
  configHooks.screenReset = TerminalScreenReset;
  terminalHooks.commandKeys = AppCommandKeys(&terminalHooks.commandKeyCount);
}

void ResetHooks() {
  BaseHooksReset();
  ConsoleHooksReset();
  serialHooks = SerialHooks{};
  modemHooks = ModemHooks{};
  ConfigHooksReset();
  terminalHooks = TerminalHooks{};
  InstallCoreHooks();
}

void InstallHooks() {
  InstallCoreHooks();
  baseHooks.serialClose = ComClose;
  configHooks.settingsApplied = TerminalSettingsApplied;
  configHooks.protocolSlot = ScreenTextProtocolSlot;
  KeyboardHooksInstall();
  consoleHooks.backgroundPoll = BackgroundPoll;
  modemHooks.setActivity = MarkActivity;
  modemHooks.forceStatusRefresh = StatusRefresh;
  TransferInstallHooks();
  terminalHooks.autoDownload = AutoDownload;
  serialHooks.backgroundPoll = SerialBackgroundPoll;
  serialHooks.backgroundPollQuiet = BackgroundPollQuiet;
  serialHooks.speedText = StatusSpeedText;
}
