// The command table of the script language, in its fixed order, and the commands that are
// thin bridges to the screen, the line, the terminal and the settings. The waiting commands
// are in waits.cpp; those that dial, fetch and transfer in their own files.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/timing.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "script/links.h"
#include "script/script.h"
#include "serial/modem.h"
#include "serial/uart.h"
#include "terminal/capture.h"
#include "terminal/emulation.h"
#include "terminal/terminal.h"
#include "utility/ascii.h"
#include "utility/shell.h"

namespace {

// Returns a pointer into the shared scriptState.tokens, not a copy. The argument loops start at 1
// and stop below kScriptTokens; i is not checked here.
const char* T(int i) {
  return scriptState.tokens[i];
}

// A missing or non-numeric token gives 0, and the result wraps to 16 signed bits: "70000" becomes
// 4464.
int Number(int i) {
  return static_cast<int16_t>(std::atoi(T(i)));
}

// The first empty token ends the list, and nothing is put between tokens, so WRITE a b shows "ab".
int Write(ScriptRun*) {
  for (int i = 1; i < kScriptTokens && T(i)[0] != 0; ++i) ConPuts(T(i));
  return 0;
}

int WriteLine(ScriptRun* run) {
  Write(run);
  TraceNewline();
  return 0;
}

int Send(ScriptRun*) {
  for (int i = 1; i < kScriptTokens && T(i)[0] != 0; ++i) SendPaced(T(i));
  return 0;
}

int SendLine(ScriptRun* run) {
  Send(run);
  // The line ends in a carriage return alone; no line feed is added.
  SendPaced("\r");
  return 0;
}

int Clip(int value, int low, int high) {
  return value < low ? low : (value > high ? high : value);
}

// The cursor stays inside the current window.
int GotoCommand(ScriptRun*) {
  // Coordinates are 1-based and relative to the window: with WinLeft 10 and WinRight 50 the column
  // is held to 1-41. A missing argument reads as 0 and becomes 1.
  GotoXY(Clip(Number(1), 1, WinRight - WinLeft + 1), Clip(Number(2), 1, WinBottom - WinTop + 1));
  return 0;
}

int Case(ScriptRun*) {
  // The subject is kept in scriptState because it has to outlast the tokens of this line. Clearing
  // both branch flags keeps the results of an earlier CASE out of the new block.
  CopyBounded(scriptState.caseSubject, T(1));
  scriptState.inCase = true;
  scriptState.branchActive = false;
  scriptState.branchMatched = false;
  return 0;
}

int Call(ScriptRun*) {
  // The depth is tested before RunScript, so a call at the limit starts nothing and returns 1.
  if (scriptState.depth >= kScriptNestMax) {
    TraceMessage("\r\nERROR: Scripts nested too deep, ");
    return 1;
  }
  // The nested script shares scriptState, so its name is passed as a local copy rather than as a
  // pointer into the tokens.
  char name[kScriptNameMax + 1];
  CopyBounded(name, T(1));
  RunScript(name);
  return 0;
}

int Chain(ScriptRun* run) {
  // The next script is only recorded in the run here, not started; the result 3 is the one QUIT
  // returns.
  CopyBounded(run->chain, T(1), 81);
  return 3;
}

// Colours stay PC colours: foreground 0-15 (with blink 128-143), background 0-7.
int SetColorCommand(ScriptRun*) {
  int fg = Number(1);
  // The blink range passes unchanged and everything else is clipped: 143 stays 143, while 127 and
  // 200 both become 15.
  if (!(fg >= 128 && fg <= 143)) fg = Clip(fg, 0, 15);
  SetColor(fg, Clip(Number(2), 0, 7));
  return 0;
}

int Clear(ScriptRun*) {
  TerminalScreenReset();
  return 0;
}

// A window is limited to the screen; one with no inner area, or one more than the screen
// can stack, is an error of the line.
int MakeWindow(ScriptRun*) {
  const int left = Clip(Number(1), 1, 80), top = Clip(Number(2), 1, ScreenRows);
  const int right = Clip(Number(3), 1, 80), bottom = Clip(Number(4), 1, ScreenRows);
  if (WinCount >= kScriptWindowMax) {
    TraceMessage("\r\nERROR: Too many windows, ");
    return 1;
  }
  // This test comes after clipping, so it judges the window as it would appear. Columns 10 to 12
  // leave one inner column and pass; 79 to 90 is clipped to 79 to 80 and refused. Swapped corners
  // give a negative difference and are refused too.
  if (right - left < 2 || bottom - top < 2) {
    TraceMessage("\r\nERROR: Bad window, ");
    return 1;
  }
  char title[kTokenSize];
  CopyBounded(title, T(5));
  WinOpen(left, top, right, bottom, title);
  return 0;
}

int RemoveWindow(ScriptRun*) {
  WinClose();
  return 0;
}

// Nothing jumps here: the label is stored and labelSearch is switched on for the reading of the
// lines that follow. The CASE state is dropped so that the branch flags of the place being left do
// not apply at the label.
int Goto(ScriptRun* run) {
  CopyBounded(scriptState.label, T(1));
  scriptState.labelSearch = true;
  scriptState.inCase = false;
  scriptState.branchActive = false;
  scriptState.branchMatched = false;
  // With labelSeen clear, the file position stays and the search runs forward from the current
  // line. Otherwise it restarts at the top, and the flag is cleared to match the new position.
  if (scriptState.labelSeen && run->file != nullptr) {
    std::rewind(run->file);
    scriptState.labelSeen = false;
  }
  return 0;
}

int Cursor(ScriptRun*) {
  // Only OFF hides the cursor; any other word, or none, shows it.
  if (ScriptWordIs(T(1), "OFF"))
    CursorHide();
  else
    CursorShow();
  return 0;
}

int Exit(ScriptRun*) {
  // Raises the program's quit flag but returns 0, unlike QUIT, which returns 3 and leaves the flag
  // alone.
  QuitRequested = 1;
  return 0;
}

int Capture(ScriptRun*) {
  char name[kTokenSize];
  CopyBounded(name, T(1));
  CaptureKey(name);
  return 0;
}

int Break(ScriptRun*) {
  ComSendBreak();
  return 0;
}

int ChangeDirectoryCommand(ScriptRun*) {
  if (ChangeDirectory(T(1))) return 0;
  TraceMessage("\r\nERROR: Bad directory, ");
  return 1;
}

int Duplex(ScriptRun*) {
  // The current state goes in as the second argument, and the answer is stored as 0 or 1. DUPLEX,
  // QUIET and PRINT return 2, where switches such as SPLIT and ECHO return 0.
  HalfDuplex = ScriptSwitch(T(1), HalfDuplex != 0) ? 1 : 0;
  return 2;
}

int QuietCommand(ScriptRun*) {
  Quiet = ScriptSwitch(T(1), Quiet != 0) ? 1 : 0;
  return 2;
}

int Print(ScriptRun*) {
  PrinterEcho = ScriptSwitch(T(1), PrinterEcho != 0) ? 1 : 0;
  return 2;
}

int HangUp(ScriptRun*) {
  ModemHangUp();
  return 0;
}

int Flush(ScriptRun*) {
  ComFlushRx();
  return 0;
}

int BeepCommand(ScriptRun*) {
  Beep();
  return 0;
}

int Emulate(ScriptRun*) {
  const char* mode = T(1);
  // Any word starting with T, in either case, selects mode 1 just as VT100 does; an unrecognised
  // or missing word selects 0.
  if (ScriptWordIs(mode, "VT52") || ScriptWordIs(mode, "52"))
    Emulation = 2;
  else if (ScriptWordIs(mode, "ON") || ScriptWordIs(mode, "VT100") || ScriptWordIs(mode, "100") ||
           std::toupper(static_cast<unsigned char>(mode[0])) == 'T')
    Emulation = 1;
  else
    Emulation = 0;
  ResetEmulation();
  return 0;
}

int Split(ScriptRun*) {
  // The word SCREEN is optional, so the switch is read from token 2 when it is present and from
  // token 1 when not.
  const char* value = ScriptWordIs(T(1), "SCREEN") ? T(2) : T(1);
  SplitScreen = ScriptSwitch(value, SplitScreen != 0) ? 1 : 0;
  TerminalScreenReset();
  return 0;
}

int Screen(ScriptRun*) {
  scriptState.screen = ScriptWordIs(T(1), "OFF") ? 0 : 1;
  return 0;
}

int End(ScriptRun*) {
  ScriptCallClearName();
  return 0;
}

int Host(ScriptRun*) {
  TraceMessage("\r\nHost Mode not available in KXO version!\r\n");
  return 3;
}

int Shell(ScriptRun*) {
  char command[kTokenSize];
  CopyBounded(command, T(1));
  ShellCommand(command);
  return 0;
}

// The program and its arguments reach the shell layer through ScriptCommandWords.
int Spawn(ScriptRun*) {
  // A failed start is reported through scriptState.fail, not as an error of the line: the command
  // returns 0 either way.
  scriptState.fail = ShellCommand(".spawn") != 0 ? 1 : 0;
  return 0;
}

int Ascii(ScriptRun*) {
  char file[kTokenSize];
  CopyBounded(file, ScriptWordIs(T(1), "XMIT") ? T(2) : T(1));
  AsciiTransmit(file);
  return 0;
}

int Swap(ScriptRun*) {
  const char* value = ScriptWordIs(T(1), "KEYS") ? T(2) : T(1);
  const bool on = ScriptSwitch(value, SettingsDerivedValues.swapBackspace != 0);
  // The stored setting and its derived copy are changed together; updating only one would leave
  // them disagreeing.
  FlagSet(Settings.swapBackspace, on);
  SettingsDerivedValues.swapBackspace = on ? 1 : 0;
  return 0;
}

int Quit(ScriptRun*) {
  return 3;
}

int AlarmCommand(ScriptRun*) {
  if (T(1)[0] != 0)
    Alarm(Number(1));
  else
    AlarmUntilKey(scriptState.depth);
  return 0;
}

int Log(ScriptRun*) {
  // Room for a space and kTokenSize characters per token, plus 4 for the leading text and its
  // terminator. The loop does not stop at an empty token, so each one still adds its space.
  char text[kScriptTokens * (kTokenSize + 1) + 4];
  CopyBounded(text, "  ;");
  for (int i = 1; i < kScriptTokens; ++i) AppendText(text, sizeof text, " %s", T(i));
  LogWrite(text);
  return 0;
}

// SET COMn baud parity databits stopbits: the port and its line settings, then reopened.
int SetLine() {
  int first = 1;
  // Three characters and the terminator fit, so COM2 is compared as "COM". If it matches, the rate
  // is taken from token 2 instead of token 1, even when the digit is not 1-4 and the port stays as
  // it was.
  char head[4];
  CopyBounded(head, T(1));
  if (ScriptWordIs(head, "COM")) {
    const char digit = T(1)[3];
    if (digit >= '1' && digit <= '4') Settings.comPort = static_cast<int16_t>(digit - '0');
    first = 2;
  }
  ComClose();
  ComStoreLineRate(BaudClamp(BaudNormalise(static_cast<uint32_t>(std::atol(T(first))))));
  // Only the first letter counts, and a missing or unknown one keeps the present parity. A kept
  // value outside 0-3 is stored as 0.
  int parity = Settings.parity;
  switch (std::toupper(static_cast<unsigned char>(T(first + 1)[0]))) {
    case 'N':
      parity = 0;
      break;
    case 'E':
      parity = 1;
      break;
    case 'O':
      parity = 2;
      break;
    case 'M':
      parity = 3;
      break;
    default:
      break;
  }
  ComStoreParity(parity >= 0 && parity <= 3 ? parity : 0);
  // Unlike parity, these two do not keep their old values: anything but 7 gives 8 data bits, and
  // anything but 2 gives 1 stop bit. SET COM1 2400 E therefore means even parity, 8 and 1.
  ComStoreDataBits(std::atoi(T(first + 2)) == 7 ? 7 : 8);
  ComStoreStopBits(std::atoi(T(first + 3)) == 2 ? 2 : 1);
  ComOpen();
  return 0;
}

int Set(ScriptRun*) {
  if (ScriptWordIs(T(1), "ONLINE")) return ScriptSetOnline(ScriptSwitch(T(2), false));
  if (ScriptWordIs(T(1), "ERRORS")) {
    // How the transfers of this script answer "Continue?" at their error limit: yes until
    // that many errors (0: always), or ASK the person at the keyboard.
    scriptState.transferErrorsAsk = ScriptWordIs(T(2), "ASK");
    const long limit = std::atol(T(2));
    // The limit is forced into 32 bits: -5 becomes 0, and where long has 64 bits 3000000000
    // becomes 2147483647. ASK has no digits and so leaves a limit of 0 beside the ask flag.
    scriptState.transferErrorLimit = int32_t(limit < 0            ? 0
                                             : limit > 0x7FFFFFFF ? 0x7FFFFFFF
                                                                  : limit);
    return 0;
  }
  // Any other first word is taken as line settings, which lets SET 2400 N 8 1 work without naming
  // a port.
  return SetLine();
}

int Echo(ScriptRun*) {
  scriptState.echo = ScriptSwitch(T(1), scriptState.echo != 0) ? 1 : 0;
  return 0;
}

int DelayCommand(ScriptRun*) {
  // Stored as 16 unsigned bits, so -1 becomes 65535 and 65536 becomes 0.
  scriptState.echoDelay = static_cast<uint16_t>(std::atoi(T(1)));
  return 0;
}

int Single(ScriptRun*) {
  const char* value = ScriptWordIs(T(1), "STEP") ? T(2) : T(1);
  scriptState.singleStep = ScriptSwitch(value, scriptState.singleStep != 0) ? 1 : 0;
  return 0;
}

// The commands in their fixed order. Arguments: the tokens a command reads, -1 for a list.
constexpr ScriptCommand kCommands[] = {
    {"WRITELN", -1, WriteLine},
    {"WRITE", -1, Write},
    {"SENDLN", -1, SendLine},
    {"SEND", -1, Send},
    {"GOTOXY", 2, GotoCommand},
    {"CASE", 1, Case},
    {"CALL", 1, Call},
    {"CHAIN", 1, Chain},
    {"WAIT", 3, ScriptWait},
    {"WHEN", 3, ScriptWhen},
    {"SETCOLOR", 2, SetColorCommand},
    {"CLEAR", 0, Clear},
    {"MKWIN", 5, MakeWindow},
    {"RMWIN", 0, RemoveWindow},
    {"READLN", 1, ScriptReadLineCommand},
    {"GETLN", 1, ScriptGetLine},
    {"FUNCTION", 2, ScriptFunctionKey},
    {"GOTO", 1, Goto},
    {"CURSOR", 1, Cursor},
    {"FETCH", 1, ScriptFetch},
    {"ONLINE", 0, ScriptOnlineCommand},
    {"EXIT", 0, Exit},
    {"CAPTURE", 1, Capture},
    {"BREAK", 0, Break},
    {"DIAL", 2, ScriptDial},
    {"DDIAL", 2, ScriptDirectoryDial},
    {"DIALER", 0, ScriptDialer},
    {"CD", 1, ChangeDirectoryCommand},
    {"DUPLEX", 1, Duplex},
    {"QUIET", 1, QuietCommand},
    {"PRINT", 1, Print},
    {"HANG-UP", 0, HangUp},
    {"NAME", 1, ScriptName},
    {"AUTOBAUD", 1, ScriptAutobaud},
    {"FLUSH", 0, Flush},
    {"TWAIT", 1, ScriptTwait},
    {"AWAIT", 1, ScriptAwait},
    {"BEEP", 0, BeepCommand},
    {"EMULATE", 1, Emulate},
    {"SPLIT", 2, Split},
    {"SCREEN", 1, Screen},
    {"END", 0, End},
    {"CYCLE", 1, ScriptCycle},
    {"EXCH", 2, ScriptExchange},
    {"SHELL", 1, Shell},
    {"SPAWN", 15, Spawn},
    {"HOST", 0, Host},
    {"ASCII", 2, Ascii},
    {"XMIT", 1, ScriptTransfer},
    {"RECV", 1, ScriptTransfer},
    {"WXMODEM", 2, ScriptTransfer},
    {"YMODEM", 2, ScriptTransfer},
    {"TELINK", 2, ScriptTransfer},
    {"1KTELINK", 2, ScriptTransfer},
    {"BATCH-YMDM", 2, ScriptTransfer},
    {"YMODEM-G", 2, ScriptTransfer},
    {"SEALINK", 2, ScriptTransfer},
    {"MEGALINK", 2, ScriptTransfer},
    {"SWAP", 2, Swap},
    {"QUIT", 0, Quit},
    {"ALARM", 1, AlarmCommand},
    {"LOG", -1, Log},
    {"SET", 5, Set},
    {"ECHO", 1, Echo},
    {"DELAY", 1, DelayCommand},
    {"SINGLE", 2, Single},
};

}  // namespace

// The table has static storage, so the pointer stays valid; count must not be null.
const ScriptCommand* ScriptCommandTable(int* count) {
  *count = static_cast<int>(sizeof kCommands / sizeof kCommands[0]);
  return kCommands;
}

// Whole words are compared with case respected, so the caller must pass upper case, and WRITE
// cannot match WRITELN. An unknown word gives nullptr.
const ScriptCommand* FindScriptCommand(const char* word) {
  for (const ScriptCommand& command : kCommands)
    if (std::strcmp(command.name, word) == 0) return &command;
  return nullptr;
}
