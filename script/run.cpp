// Starting and ending scripts, the line cycle that rereads the file, labels, CASE branches,
// the execution of a line (drive change, assignment, command, external protocol), the
// keyboard check between lines, the trace output and the execute-script command.
#include <cctype>
#include <cstdio>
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
#include "platform/dos.h"
#include "script/links.h"
#include "script/script.h"
#include "serial/modem.h"
#include "serial/uart.h"
#include "terminal/terminal.h"
#include "transfer/framing.h"

ScriptState scriptState;

namespace {

// What transferHooks.ask was before the outermost script started.
int (*savedAskHook)(TransferQuestion, const char*) = nullptr;

void ClearCase() {
  scriptState.inCase = false;
  scriptState.branchActive = false;
  scriptState.branchMatched = false;
}

// Tokens 0 to 4 that are not empty, each followed by a blank, then the line end.
void PrintTokens() {
  for (int i = 0; i < 5; ++i) {
    if (scriptState.tokens[i][0] == 0) continue;
    char text[kTokenSize + 2];
    FormatText(text, sizeof text, "%s ", scriptState.tokens[i]);
    TraceMessage(text);
  }
  TraceNewline();
}

// Asked when a script called from another cannot be found: nobody may be there to answer,
// so after 30 seconds without a key the answer is N.
int TimedYesNo() {
  const uint32_t start = ClockHundredths();
  while (ElapsedHundredths(start) < 3000) {
    if (KeyAvail()) {
      char key[kKeyTextSize] = {};
      const int c = std::toupper(KeyGet(key));
      if (c == 'Y' || c == 'N' || c == 27) {
        if (c != 27) ConPutc(c);
        return c;
      }
      continue;
    }
    DelayMs(27);
  }
  ConPutc('N');
  return 'N';
}

int FreeHandles() {
  int used = 0;
  constexpr int kFirst = 5, kLast = 255;
  for (int h = kFirst; h < kLast; ++h)
    if (DosHandleOpen(h)) ++used;
  return kLast - kFirst - used;
}

// The resources another script needs; false (reported, the program asked to stop) when short.
bool ResourcesLeft() {
  const char* what = nullptr;
  if (FreeHandles() <= 2)
    what = "\r\nNot enough File Handles";
  else if (FreeMemoryKb() < 15)
    what = "\r\nNot enough memory";
  if (what == nullptr) return true;
  ConPuts(what);
  ConPuts(" left to execute another script.\r\n");
  AlarmUntilKey(scriptState.depth);
  QuitRequested = 1;
  return false;
}

// Opens the script file, asking for another name while it cannot be found.
bool OpenScript(ScriptRun* run) {
  for (;;) {
    ScriptFileName(run->name, run->path, sizeof run->path);
    run->file = OpenTextRetry(run->path);
    if (run->file != nullptr) {
      std::setvbuf(run->file, nullptr, _IOFBF, 1024);
      return true;
    }
    ConPrintf("\r\n\nCannot locate %s.  Continue? ", run->path);
    const int answer = scriptState.depth > 1 ? TimedYesNo() : AskYesNo();
    if (answer != 'Y') {
      ConPuts("\r\nScript processing terminated.\r\n");
      return false;
    }
    ConPuts("\r\nEnter the script name: ");
    InputShown(run->name, 40, 0);
    ConPuts("\r\n");
  }
}

// Single step: "~" at the cursor until a key, then a blank over it.
void StepPause() {
  int col, row;
  WhereXY(&col, &row);
  ConPutc('~');
  char key[kKeyTextSize] = {};
  KeyGet(key);
  GotoXY(col, row);
  ConPutc(' ');
  GotoXY(col, row);
}

// Variable assignment: Vn = value, Vn FUNC A B C, or Vn value.
void Assign() {
  const char* t0 = scriptState.tokens[0];
  int n = std::atoi(t0 + 1);
  if (n < 0 || n >= kScriptVariables) n = 0;
  scriptState.variables[n][0] = 0;
  char value[kVariableSize] = "";
  const char* t1 = scriptState.tokens[1];
  if (std::strcmp(t1, "=") == 0) {
    CopyBounded(value, scriptState.tokens[2]);
  } else if (const ScriptFunction* f = FindScriptFunction(t1)) {
    f->run(value, scriptState.tokens);
  } else {
    CopyBounded(value, t1);
  }
  ScriptSetVariable(n, value);
}

// Executes an expanded, tokenised line; false when the script ends with it.
bool ExecuteLine(ScriptRun* run, const ExpandedLine& line) {
  if (scriptState.echo) {
    char shown[kEchoShownMax + 1];
    CopyBounded(shown, line.text);
    ConPrintf("\r\nECHO: %s\r\n", shown);
    DelayMs(scriptState.echoDelay);
  }
  const char* t0 = scriptState.tokens[0];
  const size_t n = std::strlen(t0);
  if ((n == 1 || (n == 2 && t0[1] != 'D')) && t0[0] >= 'A' && t0[0] <= 'U') {
    DosSelectDrive(t0[0]);
    return true;
  }
  if (t0[0] == 'V') {
    Assign();
    return true;
  }
  if (const ScriptCommand* command = FindScriptCommand(t0)) {
    if (command->run == nullptr) {
      TraceMessage("\r\nERROR: Command not available in this version, ");
      PrintTokens();
      return false;
    }
    const int code = command->run(run);
    if (QuitRequested || scriptState.cancel || code == 3) return false;
    if (code == 1) {
      PrintTokens();
      return false;
    }
    if (code == 2) StatusLineDraw();
    return true;
  }
  const int protocol = ScriptExternalProtocolIndex(t0);
  if (protocol >= 0) {
    ScriptExternalProtocol(run, protocol);
    return !(QuitRequested || scriptState.cancel);
  }
  TraceMessage("\r\nERROR: Unknown command, ");
  PrintTokens();
  return false;
}

}  // namespace

bool ScriptProcessLine(ScriptRun* run) {
  const char* text = run->line;
  if (text[0] == ';') return true;
  if (text[0] == ':') {
    scriptState.labelSeen = true;
    if (scriptState.labelSearch && ScriptWordIs(text + 1, scriptState.label))
      scriptState.labelSearch = false;
    return true;
  }
  if (scriptState.labelSearch) return true;
  ExpandedLine line;
  ScriptSubstitute(text, &line);
  ScriptTokenise(line);
  char* t0 = scriptState.tokens[0];
  if (t0[0] == 0 || t0[0] == ' ') return true;
  UpperText(t0);
  if (std::strcmp(t0, "ESAC") == 0) {
    ClearCase();
    return true;
  }
  if (scriptState.inCase) {
    const int condition = CaseCondition(t0, scriptState.caseSubject, scriptState.tokens[1],
                                        scriptState.branchMatched);
    if (condition >= 0) {
      scriptState.branchActive = condition == 1;
      if (scriptState.branchActive) scriptState.branchMatched = true;
      return true;
    }
    if (!scriptState.branchActive) return true;
  }
  return ExecuteLine(run, line);
}

namespace {

// One run of the script file, from its first line to its end or to a line that ends it.
void LineCycle(ScriptRun* run) {
  scriptState.cancel = false;
  scriptState.lineCount = 0;
  ClearCase();
  scriptState.labelSeen = false;
  scriptState.labelSearch = false;
  for (;;) {
    ScriptKeyCheck(run);
    if (scriptState.cancel) return;
    if (!ScriptReadLine(run)) return;
    // A long run of lines without a wait still keeps the status line and carrier watch alive.
    if (++scriptState.lineCount % 201 == 0) BackgroundPoll(0);
    const bool goOn = ScriptProcessLine(run);
    if (scriptState.singleStep) StepPause();
    if (!goOn) return;
  }
}

// The file of one script, run once or again and again by CYCLE.
void RunFile(ScriptRun* run) {
  run->cycle = 0;
  for (;;) {
    scriptState.rerun = false;
    const uint8_t echo = scriptState.echo;
    LineCycle(run);
    std::fclose(run->file);
    run->file = nullptr;
    if (scriptState.cancel) {
      scriptState.rerun = false;
      char text[kScriptNameMax + 32];
      FormatText(text, sizeof text, "\r\n\n%s script canceled.\r\n", run->name);
      TraceMessage(text);
      CursorShow();
    }
    if (!scriptState.rerun) break;
    run->file = OpenTextRetry(run->path);
    if (run->file == nullptr) break;
    std::setvbuf(run->file, nullptr, _IOFBF, 1024);
    scriptState.echo = echo;
  }
  if (scriptState.echo) {
    char text[kScriptNameMax + 32];
    FormatText(text, sizeof text, "\r\n%s finished.\r\n", run->name);
    TraceMessage(text);
  }
}

void ScriptsStart() {
  scriptState.screen = 1;
  for (WhenSlot& slot : scriptState.when) slot = WhenSlot{};
  scriptState.whenRotation = 0;
  scriptState.echo = 0;
  scriptState.transferErrorLimit = 0;
  scriptState.transferErrorsAsk = false;
  ScriptActive = 1;
  StatusRefresh();
  savedAskHook = transferHooks.ask;
  transferHooks.ask = ScriptTransferAnswer;
}

void ScriptsEnd() {
  WinCloseAll();
  for (auto& variable : scriptState.variables) variable[0] = 0;
  CursorShow();
  ScriptActive = 0;
  StatusRefresh();
  transferHooks.ask = savedAskHook;
  savedAskHook = nullptr;
}

}  // namespace

void ScriptReset() {
  scriptState = ScriptState{};
  savedAskHook = nullptr;
}

void TraceMessage(const char* text) {
  ConPuts(text);
  if (scriptState.echo) DelayMs(scriptState.echoDelay);
}

void TraceNewline() {
  TraceMessage("\r\n");
}

int ScriptTransferAnswer(TransferQuestion question, const char*) {
  if (question != kAskContinue) return 'N';
  if (scriptState.transferErrorsAsk) return 0;
  const bool heard = comPort.rxHead != scriptState.transferRxHead;
  scriptState.transferRxHead = comPort.rxHead;
  if (!heard) {
    TransferFail("nothing came from the peer since the transfer began or last went on");
    return 'N';
  }
  const int32_t limit = scriptState.transferErrorLimit;
  if (limit > 0 && transferErrorsAll >= limit) {
    TransferFail("%ld errors, the limit the script set", long(transferErrorsAll));
    return 'N';
  }
  return 'Y';
}

int ScriptCommandWords(const char** words, int max) {
  if (scriptState.depth == 0) return 0;
  int n = 0;
  while (n < max && n + 1 < kScriptTokens && scriptState.tokens[n + 1][0] != 0) {
    words[n] = scriptState.tokens[n + 1];
    ++n;
  }
  return n;
}

int ScriptDepth() {
  return scriptState.depth;
}

bool ScriptOnline() {
  return scriptState.onlineLoops > 0;
}

void ScriptFileName(const char* name, char* out, int size) {
  char upper[kScriptNameMax + 8];
  CopyBounded(upper, name);
  UpperText(upper);
  if (std::strchr(upper, '.') == nullptr) AppendText(upper, sizeof upper, ".SCR");
  const bool ownDirectory = std::strchr(upper, '\\') != nullptr ||
                            std::strchr(upper, '/') != nullptr ||
                            (upper[0] != 0 && std::strchr(upper + 1, ':') != nullptr);
  // An empty script path leaves the name as it is: it names a file of the current directory.
  if (!ownDirectory && Settings.scriptPath[0] != 0)
    FormatText(out, static_cast<size_t>(size), "%s\\%s", Settings.scriptPath, upper);
  else
    CopyBounded(out, upper, static_cast<size_t>(size));
}

int ScriptKeyCheck(ScriptRun* run) {
  char key[16] = {};
  KeyPoll(key);
  const uint8_t c = static_cast<uint8_t>(key[0]);
  if (c == 0 || key[1] != 0) return 0;
  if (c == 27) {
    scriptState.cancel = true;
    return 27;
  }
  if (c < 27) {
    if (run != nullptr) run->cycle = kCycleStop;
    return c;
  }
  return 0;
}

bool ScriptReadLine(ScriptRun* run) {
  if (run->file == nullptr) return false;
  if (std::fgets(run->line, kScriptLineMax + 1, run->file) == nullptr) {
    run->line[0] = 0;
    return false;
  }
  if (run->line[0] == 0x1A) return false;
  run->line[std::strcspn(run->line, "\r\n")] = 0;
  return true;
}

void ScriptSkipToEnd(ScriptRun* run) {
  ScriptCallClearName();
  while (ScriptReadLine(run)) {
    char text[kLineBufferSize];
    CopyBounded(text, run->line);
    Trim(text);
    if (ScriptWordIs(text, "END")) return;
  }
}

void ScriptSetVariable(int n, const char* value) {
  if (n < 0 || n >= kScriptVariables) n = 0;
  char* variable = scriptState.variables[n];
  char text[kVariableMax + 1];
  CopyBounded(text, value);
  if (text[0] == 0 || text[0] == '"')
    CopyBounded(variable, text, kVariableSize);
  else
    FormatText(variable, kVariableSize, "\"%s\"", text);
}

int ScriptVariableIndex(const char* argument) {
  const char* p = argument;
  if (*p == 'V' || *p == 'v') ++p;
  if (*p == 0) return 0;
  for (const char* q = p; *q != 0; ++q)
    if (*q < '0' || *q > '9') return 0;
  const int n = std::atoi(p);
  return n < kScriptVariables ? n : 0;
}

bool ScriptWordIs(const char* text, const char* word) {
  for (;; ++text, ++word) {
    if (std::toupper(static_cast<unsigned char>(*text)) !=
        std::toupper(static_cast<unsigned char>(*word)))
      return false;
    if (*text == 0) return true;
  }
}

bool ScriptSwitch(const char* argument, bool now) {
  if (ScriptWordIs(argument, "ON") || ScriptWordIs(argument, "TRUE")) return true;
  if (ScriptWordIs(argument, "OFF") || ScriptWordIs(argument, "FALSE")) return false;
  return !now;
}

void RunScript(const char* name) {
  OutOfMemoryCheck(18);
  ScriptRun run;
  CopyBounded(run.name, name);
  if (++scriptState.depth == 1) ScriptsStart();
  for (;;) {
    run.chain[0] = 0;
    if (QuitRequested) break;
    if (!ResourcesLeft()) break;
    if (!OpenScript(&run)) break;
    RunFile(&run);
    if (run.chain[0] == 0) break;
    CopyBounded(run.name, run.chain);
  }
  scriptState.cancel = false;
  if (--scriptState.depth == 0) ScriptsEnd();
}

void RunStartupScript() {
  RunScript(StartupScript);
}

int ExecuteScriptCommand(const char*, int) {
  if (LogonScriptPending) {
    LogonScriptPending = 0;
    WinCloseAll();
    char name[kScriptNameMax + 1];
    CopyBounded(name, ScriptCallLogonScript());
    if (name[0] != 0) RunScript(name);
    return 1;
  }
  char name[41] = "";
  WinOpen(33, 4, 77, 10, "Execute Script");
  for (;;) {
    ConPrintAt(1, 2, " Enter Filename: ");
    if (InputAt(2, 3, name, 40, 0) || name[0] == 0) {
      WinClose();
      return 0;
    }
    char path[160];
    ScriptFileName(name, path, sizeof path);
    if (std::FILE* file = OpenTextRetry(path)) {
      std::fclose(file);
      break;
    }
    // The report takes the two rows below the answer; from row 4 it would scroll the window.
    GotoXY(1, 3);
    ShowCannotAccess(path);
  }
  WinCloseAll();
  RunScript(name);
  return 1;
}
