// The command keys: the table that binds each extended-key code to its command, in its fixed
// order, and the small commands that only bind a key to an operation of a layer. The table
// binds keys to every layer, so it is wiring: InstallHooks gives it to the terminal loop.
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/timing.h"
#include "config/macros.h"
#include "config/menus.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "directory/directory.h"
#include "directory/portdialog.h"
#include "script/script.h"
#include "serial/modem.h"
#include "serial/uart.h"
#include "terminal/capture.h"
#include "terminal/emulation.h"
#include "terminal/remotekeys.h"
#include "terminal/terminal.h"
#include "transfer/frontend.h"
#include "utility/utility.h"

namespace {

// The program's display name and version, as the sign-on line joins them.
constexpr char kDisplayName[] = "KXO RELAY ";
constexpr char kVersion[] = "16.00";

int RunCommand(const char* key, int fromHelp);

// Runs the command of a code returned by a feature (0: none). It is the program's own key, so
// it runs even in remote-keys mode (turning that mode on hides the status line this way).
int DispatchNext(int code) {
  if (code <= 0 || code > 255) return 0;
  const char key[3] = {27, static_cast<char>(code), 0};
  return RunCommand(key, 0);
}

int Send(const char* text) {
  SendPaced(text);
  return 0;
}

int CursorKey(char final) {
  char text[4] = {27, CursorApp ? 'O' : '[', final, 0};
  return Send(text);
}

int CmdShiftTab(const char*, int) {
  return Send("\033Ox");
}
int CmdHangUp(const char*, int) {
  ModemHangUp();
  return 0;
}
int CmdReset(const char*, int) {
  TerminalScreenReset();
  return 1;
}
int CmdHalfDuplex(const char*, int) {
  HalfDuplex = !HalfDuplex;
  StatusRefresh();
  return 0;
}
int CmdTimers(const char*, int) {
  ShowTimers();
  return 0;
}

int CmdSetup(const char*, int) {
  return DispatchNext(SetupMenu());
}
int CmdPortDialog(const char*, int) {
  ChangeParameters();
  return 0;
}
// The dialing directory: a key it returns runs next, else its status goes to the step after it.
int CmdDirectory(const char*, int) {
  int key = 0;
  const int status = DirectoryScreen(&key);
  if (key != 0) return DispatchNext(key);
  PostDial(status);
  return 0;
}
int CmdSortDirectory(const char*, int) {
  DirSortCommand();
  return DispatchNext(32);
}
// The redial loop and circular dialing: without a connection the directory opens again.
int AfterDialLoop(int status) {
  if (status == 0) return DispatchNext(32);
  PostDial(status);
  return 0;
}
int CmdRedial(const char*, int) {
  return AfterDialLoop(RedialLoop(true));
}
int CmdCircularDial(const char*, int) {
  return AfterDialLoop(CircularDial());
}
int CmdManualLog(const char*, int) {
  ManualLogEntry();
  return 0;
}
int CmdMacroEditor(const char*, int) {
  return DispatchNext(MacroEditor());
}
int CmdRemoteKeys(const char*, int) {
  return DispatchNext(RemoteKeysToggle());
}
int CmdRecord(const char*, int) {
  RecordStart();
  return 0;
}
int CmdRecordStop(const char*, int) {
  RecordStop();
  return 0;
}
int CmdPlayback(const char*, int) {
  PlaybackStart();
  return 0;
}

int CmdTimeFix(const char*, int) {
  std::snprintf(TimeFixStart, sizeof TimeFixStart, "%s", TimeString());
  ConPrintf("\r\nTime Fix :  %s\r\n", TimeFixStart);
  return 0;
}

int CmdProgramInfo(const char*, int) {
  static const char kIndent[] = "                  ";  // 18 blanks
  char title[64];
  std::snprintf(title, sizeof title, "%s%s", kDisplayName, kVersion);
  WinOpen(11, 7, 70, 14, title);
  ConPrintf("\r\n%s Free Memory: %dk\r\n%s Speed Index: %ld\r\n%s ", kIndent, FreeMemoryKb(),
            kIndent, static_cast<long>(LoopsPerMs), kIndent);
  const int row = WhereY();
  ShowUartStatus(WhereX(), row);
  // Two rows down, whether the line's name took the row below or not.
  GotoXY(1, row + 2);
  ConPrintf("%s", kIndent);
  AnyKey(0);
  WinClose();
  return 0;
}

int CmdShowControls(const char*, int) {
  ShowControls = !ShowControls;
  return 0;
}

int CmdExit(const char*, int) {
  if (ScriptActive) {
    QuitRequested = 1;
    return 0;
  }
  WinOpen(57, 18, 78, 22, "");
  ConPuts("\r\n Exit Program? ");
  const int answer = AskYesNo();
  WinClose();
  if (answer == 'Y') QuitRequested = 1;
  return 0;
}

int CmdCapture(const char*, int) {
  CaptureKey("");
  return 0;
}
int CmdBreak(const char*, int) {
  ComSendBreak();
  return 0;
}
int CmdHome(const char*, int) {
  return Send("\033[H");
}
int CmdUp(const char*, int) {
  return CursorKey('A');
}
int CmdDown(const char*, int) {
  return CursorKey('B');
}
int CmdRight(const char*, int) {
  return CursorKey('C');
}
int CmdLeft(const char*, int) {
  return CursorKey('D');
}
int CmdEnd(const char*, int) {
  return Send("\033OR");
}
int CmdIns(const char*, int) {
  return Send("\033On");
}
int CmdCtrlEnd(const char*, int) {
  return Send("\033OS");
}
int CmdDel(const char*, int) {
  ComPutByte(127);
  return 0;
}
int CmdNul(const char*, int) {
  ComPutByte(0);
  return 0;
}

// The transfer commands end the display context; from the help menu its window goes first.
int CmdReceive(const char*, int fromHelp) {
  if (fromHelp && WinCount > 0) WinClose();
  ReceiveCommand();
  return 1;
}
int CmdSend(const char*, int fromHelp) {
  if (fromHelp && WinCount > 0) WinClose();
  SendCommand();
  return 1;
}

// PgUp and PgDn start transfers in TTY/ANSI; the VT emulations send keypad sequences instead.
int CmdPgUp(const char*, int fromHelp) {
  if (Emulation != 0) return Send("\033Or");
  return RunCommand("\033\x14", fromHelp);
}
int CmdPgDn(const char*, int fromHelp) {
  if (Emulation != 0) return Send("\033Oq");
  return RunCommand("\033\x13", fromHelp);
}

int CmdPrinterEcho(const char*, int) {
  PrinterEchoToggle();
  StatusRefresh();
  return 0;
}
int CmdStatusToggle(const char*, int) {
  StatusToggle();
  return 0;
}
int CmdCaptureSuspend(const char*, int) {
  CaptureSuspendKey();
  return 0;
}
int CmdChecksum(const char*, int) {
  ChecksumMode = !ChecksumMode;
  StatusRefresh();
  return 0;
}
int CmdSplit(const char*, int) {
  SplitScreen = !SplitScreen;
  TerminalScreenReset();
  return 0;
}
int CmdQuiet(const char*, int) {
  Quiet = !Quiet;
  StatusRefresh();
  return 0;
}
// The utilities.
int CmdCopyFile(const char*, int) {
  CopyFile();
  return 0;
}
int CmdPrintFile(const char*, int) {
  PrintFile();
  return 0;
}
int CmdAsciiUpload(const char*, int) {
  AsciiTransmit("");
  return 0;
}
int CmdHelp(const char*, int) {
  return HelpMenu() != 0 ? 1 : 0;
}
int CmdKillFile(const char*, int) {
  KillFile();
  return 0;
}
int CmdDiskDirectory(const char*, int) {
  DiskDirectory();
  return 0;
}
int CmdViewFile(const char*, int) {
  ViewFile();
  return 0;
}
int CmdChangeDirectory(const char*, int) {
  ChangeDirectoryCommand();
  return 0;
}
int CmdShell(const char*, int) {
  ShellCommand("");
  return 0;
}
int CmdSaveScreen(const char*, int) {
  SaveScreen();
  return 0;
}
int CmdReviewCapture(const char*, int) {
  ReviewCapture();
  return 1;
}
int CmdDosCommand(const char*, int) {
  ExecuteDosCommand();
  return 0;
}
int CmdDoor(const char*, int) {
  RunDoor(kDoorModeUser, "");
  return 0;
}

int CmdFreeze(const char*, int) {
  StatusFrozen = !StatusFrozen;
  StatusRefresh();
  return 0;
}

// The commands in their fixed order. A nullptr command belongs to a feature the program does
// not have yet: its key does nothing.
constexpr CommandKeyEntry kCommandKeys[] = {
    {15, "Shift-Tab", CmdShiftTab},
    {16, "Alt-Q", CmdHangUp},
    {17, "Alt-W", CmdReset},
    {18, "Alt-E", CmdHalfDuplex},
    {19, "Alt-R", CmdReceive},
    {20, "Alt-T", CmdSend},
    {21, "Alt-Y", CmdCopyFile},
    {22, "Alt-U", CmdTimers},
    {23, "Alt-I", CmdSetup},
    {24, "Alt-O", CmdSortDirectory},
    {25, "Alt-P", CmdPrintFile},
    {30, "Alt-A", CmdAsciiUpload},
    {31, "Alt-S", CmdPortDialog},
    {32, "Alt-D", CmdDirectory},
    {33, "Alt-F", CmdTimeFix},
    {34, "Alt-G", CmdRedial},
    {35, "Alt-H", CmdHelp},
    {36, "Alt-J", CmdProgramInfo},
    {37, "Alt-K", CmdKillFile},
    {38, "Alt-L", CmdDiskDirectory},
    {44, "Alt-Z", CmdShowControls},
    {45, "Alt-X", CmdExit},
    {46, "Alt-C", CmdCapture},
    {47, "Alt-V", CmdViewFile},
    {48, "Alt-B", CmdBreak},
    {49, "Alt-N", CmdChangeDirectory},
    {50, "Alt-M", CmdMacroEditor},
    {71, "Home", CmdHome},
    {72, "Up", CmdUp},
    {73, "PgUp", CmdPgUp},
    {75, "Left", CmdLeft},
    {77, "Right", CmdRight},
    {79, "End", CmdEnd},
    {80, "Down", CmdDown},
    {81, "PgDn", CmdPgDn},
    {82, "Ins", CmdIns},
    {83, "Del", CmdDel},
    {114, "Ctrl-PrtSc", CmdPrinterEcho},
    {117, "Ctrl-End", CmdCtrlEnd},
    {119, "Ctrl-Home", CmdStatusToggle},
    {120, "Alt-1", CmdShell},
    {121, "Alt-2", CmdSaveScreen},
    {122, "Alt-3", ExecuteScriptCommand},
    {123, "Alt-4", CmdCaptureSuspend},
    {124, "Alt-5", CmdChecksum},
    {125, "Alt-6", CmdCircularDial},
    {126, "Alt-7", CmdSplit},
    {127, "Alt-8", CmdReviewCapture},
    {128, "Alt-9", CmdQuiet},
    {129, "Alt-0", CmdManualLog},
    {131, "Alt-=", CmdDosCommand},
    {150, "{^DOWN}", CmdRemoteKeys},
    {164, "Ctrl-Down", CmdRemoteKeys},
    {152, "{@>}", CmdRecord},
    {153, "{@.}", CmdRecordStop},
    {154, "{@<}", CmdPlayback},
    {155, "{@/}", CmdDoor},
    {156, "{@;}", CmdFreeze},
    {255, "{NUL}", CmdNul},
};

}  // namespace

const CommandKeyEntry* AppCommandKeys(int* count) {
  *count = static_cast<int>(sizeof kCommandKeys / sizeof kCommandKeys[0]);
  return kCommandKeys;
}

namespace {

int RunCommand(const char* key, int fromHelp) {
  const uint8_t code = static_cast<uint8_t>(key[1]);
  for (const CommandKeyEntry& entry : kCommandKeys) {
    if (entry.code != code) continue;
    return entry.run != nullptr ? entry.run(key, fromHelp) : 0;
  }
  return 0;
}

}  // namespace
