// Script language: a line-at-a-time interpreter that rereads its file from disk. Each line is
// expanded (variables and system values), split into tokens, and token 0 selects a command of
// the command table, a variable assignment, a drive change or an external protocol. Control
// flow is by labels and GOTO, CASE blocks, CYCLE (run the file again), CALL (nested run) and
// CHAIN (hand over at the same level).
//
// State: the interpreter record `scriptState` (shared by nested scripts) and one ScriptRun per
// running activation (on the stack of RunScript). ScriptReset puts the record back to its
// start-up value. Times: pauses in milliseconds, time-outs in hundredths of a second.
// Handlers return 0 continue, 1 error (the handler printed the start of the message; the
// tokens follow), 2 continue and redraw the status line, 3 end this script.
#pragma once
#include <cstdint>
#include <cstdio>

#include "transfer/framing.h"

constexpr int kScriptTokens = 20;
constexpr int kTokenSize = 84;
constexpr int kTokenMax = 82;  // characters a token holds
constexpr int kScriptVariables = 30;
constexpr int kVariableSize = 84;
constexpr int kVariableMax = 78;  // characters of a value, without its double quotes
constexpr int kWhenSlots = 6;
constexpr int kWhenTextMax = 30;
constexpr int kScriptLineMax = 378;   // characters read of one line
constexpr int kLineBufferSize = 382;  // the line buffer, and the expanded line
constexpr int kExpandLimit = 256;     // a substitution is made only while the line stays below
constexpr int kScriptNameMax = 81;
constexpr int kLabelMax = 30;
constexpr int kCaseSubjectMax = 81;
constexpr int kEchoShownMax = 245;      // characters of an echoed line
constexpr uint16_t kCycleStop = 32001;  // a control key sets the cycle counter to this
// Scripts running inside each other at most; a CALL beyond is an error of the calling line.
constexpr int kScriptNestMax = 16;
// The windows a script may have open with the ones already on the screen.
constexpr int kScriptWindowMax = 10;

struct WhenSlot {
  char pattern[32] = "";
  char reply[32] = "";
  int16_t length = 0;  // characters of the pattern
};

struct ScriptState {
  uint8_t depth = 0;  // scripts running (0 none)
  char tokens[kScriptTokens][kTokenSize] = {};
  char variables[kScriptVariables][kVariableSize] = {};
  WhenSlot when[kWhenSlots] = {};
  uint16_t whenRotation = 0;
  uint8_t echo = 0;          // ECHO: every executed line is shown
  uint8_t singleStep = 0;    // SINGLE: a key after each line
  uint16_t echoDelay = 0;    // DELAY: ms after each echoed line and trace message
  uint8_t screen = 1;        // SCREEN: received text is shown while a command waits
  uint8_t fail = 0;          // FAIL: result of the last waiting, dialing or transfer command
  bool cancel = false;       // Esc: the innermost script ends
  bool rerun = false;        // CYCLE: the script runs again from its first line
  bool labelSeen = false;    // a label line was read since the start or the last rewind
  bool labelSearch = false;  // GOTO in progress: lines are skipped until the label
  char label[kLabelMax + 1] = "";
  bool inCase = false;  // inside a CASE block
  bool branchActive = false;
  bool branchMatched = false;
  char caseSubject[kCaseSubjectMax + 1] = "";
  uint16_t lineCount = 0;  // lines read in this run (a background pass every 201)
  int onlineLoops = 0;     // ONLINE commands running the terminal
  // SET ERRORS: "Continue?" at a transfer's error limit is answered yes until this many
  // errors (0: always), or put to the person at the keyboard.
  int32_t transferErrorLimit = 0;
  bool transferErrorsAsk = false;
  // Where the receive ring's head stood at the start of the transfer or its last "Continue?":
  // a peer that sent nothing since is gone, and the transfer stops.
  uint16_t transferRxHead = 0;
};
extern ScriptState scriptState;

// One running script: its name, its open file, the line being worked on, the name CHAIN
// stores and the cycle counter (shared with the keyboard check).
struct ScriptRun {
  char name[kScriptNameMax + 1] = "";
  char path[160] = "";
  std::FILE* file = nullptr;
  char line[kLineBufferSize] = "";
  char chain[kScriptNameMax + 1] = "";
  uint16_t cycle = 0;
};

// The expanded line: the text and, for each character, whether it came from a substituted
// value. Such characters are text only: they never end a token, quote, or get expanded again.
struct ExpandedLine {
  char text[kLineBufferSize] = "";
  uint8_t literal[kLineBufferSize] = {};
  int length = 0;
};

// Everything back to the start-up value (start-up and every test fixture).
void ScriptReset();

// Runs a script (nested when one runs already); returns when it and the scripts it chained to
// have ended. Callers: the execute-script command, the dial and logon scripts after a call,
// CALL, and the start-up script of the command line.
void RunScript(const char* name);
// The execute-script command key: a pending logon script runs at once; otherwise the window
// asks for a file name. Returns 1 (the screen is the terminal's again afterwards).
int ExecuteScriptCommand(const char* key, int fromHelp);
// The start-up script named on the command line.
void RunStartupScript();
// Nesting depth and whether an ONLINE command runs the terminal (the modem layer asks).
int ScriptDepth();
bool ScriptOnline();

// Prints the text; with echo on, pauses for the echo delay. TraceNewline: the same for CR LF.
void TraceMessage(const char* text);
void TraceNewline();

// Substitution of %n, %% and the system words into a bounded line.
void ScriptSubstitute(const char* raw, ExpandedLine* out);
// Splits the expanded line into scriptState.tokens (all 20 cleared first).
void ScriptTokenise(const ExpandedLine& line);
// Both of them, as the line cycle does.
void ScriptExpandLine(const char* raw);

// The full file name of a script: upper-cased, ".SCR" added without a ".", the script path
// in front unless the name has a directory part of its own.
void ScriptFileName(const char* name, char* out, int size);

// The branch condition of a CASE line: -1 when token is no condition, else 1 active, 0 not.
int CaseCondition(const char* token, const char* subject, const char* argument, bool matched);

// One keyboard check: Esc sets the cancel flag (returns 27), a control key below Esc sets
// the cycle counter to kCycleStop (returns that key); other keys are dropped (0).
int ScriptKeyCheck(ScriptRun* run);

// Reads the next line of the file into run->line: cut at CR or LF, at most kScriptLineMax
// characters. false at the end of the file (also at a line that starts with Ctrl-Z).
bool ScriptReadLine(ScriptRun* run);
// Works on the line in run->line as the line cycle does (comment, label, CASE branch,
// expansion, execution); false when the script ends with it.
bool ScriptProcessLine(ScriptRun* run);
// After a failed dial or search: CurrentCall's name is cleared and lines are skipped up to
// and including a line "END".
void ScriptSkipToEnd(ScriptRun* run);

// Stores a value in variable n (cut to 78 characters, wrapped in double quotes unless it is
// empty or begins with one).
void ScriptSetVariable(int n, const char* value);
// The variable a READLN or GETLN argument names: n or Vn, anything else 0.
int ScriptVariableIndex(const char* argument);
// True when the two texts are the same, whatever their case: a command word, a switch or a
// label against what the script wrote.
bool ScriptWordIs(const char* text, const char* word);
// A switch argument: "ON"/"TRUE" on, "OFF"/"FALSE" off, anything else the opposite of now.
bool ScriptSwitch(const char* argument, bool now);

// The command table: keyword, arguments read (-1: any number, T1 ...), handler.
struct ScriptCommand {
  const char* name;
  int args;
  int (*run)(ScriptRun* run);
};
const ScriptCommand* ScriptCommandTable(int* count);
const ScriptCommand* FindScriptCommand(const char* word);

// The variable functions of the assignment Vn FUNC A B C: the result is written to value
// (kVariableSize bytes) from the tokens; the assignment then wraps it in double quotes.
struct ScriptFunction {
  const char* name;
  void (*run)(char* value, const char (*tokens)[kTokenSize]);
};
const ScriptFunction* ScriptFunctionTable(int* count);
const ScriptFunction* FindScriptFunction(const char* word);

// The words of the running command after its command word, up to the first empty one (the
// program and arguments of SPAWN): fills up to max pointers and returns how many; 0 when no
// script runs. Installed as the shell layer's hook.
int ScriptCommandWords(const char** words, int max);
// The answer a transfer gets to its questions while a script runs: an existing file is not
// overwritten; "Continue?" after too many errors is yes, as a person watching a noisy line
// would answer, unless nothing came from the peer since the transfer began or the question
// was last asked, or SET ERRORS gave a limit (reached: no) or asked for the question; after
// Esc a transfer stops ('N').
int ScriptTransferAnswer(TransferQuestion question, const char* path);

// The waiting commands (waits.cpp), public for the command table.
int ScriptWait(ScriptRun* run);
int ScriptWhen(ScriptRun* run);
int ScriptGetLine(ScriptRun* run);
int ScriptReadLineCommand(ScriptRun* run);
int ScriptAwait(ScriptRun* run);
int ScriptTwait(ScriptRun* run);
int ScriptCycle(ScriptRun* run);
int ScriptOnlineCommand(ScriptRun* run);
int ScriptFunctionKey(ScriptRun* run);
int ScriptAutobaud(ScriptRun* run);
// The commands that dial and fetch (dialing.cpp).
int ScriptFetch(ScriptRun* run);
int ScriptDial(ScriptRun* run);
int ScriptDirectoryDial(ScriptRun* run);
int ScriptDialer(ScriptRun* run);
int ScriptName(ScriptRun* run);
// XMIT, RECV and the protocol commands (transfers.cpp).
int ScriptTransfer(ScriptRun* run);
