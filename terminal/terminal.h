// Terminal loop: the program's idle state. Each pass moves a few received bytes to the screen
// (through the emulation), watches them for the start of an automatic download, polls the
// keyboard once and either sends the typed byte to the line or runs the command bound to an
// extended key. The loop also owns the status line on the last screen row, the split-screen
// chat layout and the screen blanker, and runs the background work of every keyboard poll.
//
// Conventions: rows and columns are 1-based, column first; times are hundredths of a second of
// the time of day. A key travels as a zero-terminated text of one or two bytes: one ordinary
// byte, or ESC (27) / 224 followed by the code of an extended key. Key-text buffers handed to
// these operations hold at least kKeyTextSize bytes.
//
// State: the flags below are plain globals defined once (terminal.cpp); anyone may read them,
// the loop writes them (the owners named beside a few of them write those). TerminalReset puts
// every one back to its start-up value.
#pragma once
#include <cstdint>

#include "base/flags.h"            // ConnectedName
#include "console/keyboard.h"      // kKeyTextSize
constexpr int kChatLineMax = 255;  // characters; the buffer has room for the terminator
constexpr uint16_t kPollsPerTick = 1000;
constexpr uint8_t kStatusForceRedraw = 15;  // a value KeyFlags (shift byte AND F0h) never takes

extern uint8_t Emulation;      // 0 TTY/ANSI, 1 VT100, 2 VT52
extern uint8_t HalfDuplex;     // typed bytes are echoed locally ("HDX")
extern uint16_t PrinterEcho;   // received text is copied to the printer ("PR")
extern uint16_t CarrierState;  // carrier-detect state of the last poll ("CD")
extern uint16_t LastCarrier;   // carrier state at the previous poll
extern uint16_t ChecksumMode;  // receivers start in checksum mode ("Chk")
extern uint8_t ScriptActive;   // a script is running ("SCR"); written by the script runner
extern uint8_t StatusFrozen;   // status-line updates suspended
extern uint8_t ShowControls;   // received control bytes are shown as caret pairs
extern uint8_t RemoteKeys;     // extended keys go to the remote as two bytes
extern uint8_t SplitScreen;    // split-screen chat layout active
extern uint8_t SplitRow;       // row of the lower divider: 18, 31 (> 25 rows) or 35 (> 43 rows)
extern char ChatLine[kChatLineMax + 1];  // the chat line being typed
extern uint8_t NameChanged;              // the name field of the status line must be redrawn
extern uint8_t Connected;                // a call is in progress: the call timer is shown
extern char CallTimer[6];                // elapsed call time "hh:mm", a leading 0 shown as a blank
extern char SpeedText[6];                // line speed as "%5ld", or "115k " from 100000 up
extern uint8_t KeyFlags;                 // BIOS shift-state byte AND F0h, as last seen
extern uint8_t LastDrawnFlags;  // KeyFlags of the last status draw; kStatusForceRedraw forces one
extern uint16_t PollCount;      // background polls since the last tick
extern uint16_t PollsPerTick;   // kPollsPerTick
extern uint8_t Activity;        // a key or received byte since the blank timer (re)started
extern uint32_t BlankStart;     // time of day the blank timer started
extern uint32_t BlankDelay;     // blankMinutes * 6000; 0 never blanks

// The received bytes since the last CAN, up to four, watched for CAN "B" "0" "0"; held is how
// many of its zeros wait, not shown yet, for the announcement to complete or break off.
struct DownloadProbeRecord {
  uint8_t text[5];
  uint16_t count;
  uint16_t held;
};
extern DownloadProbeRecord DownloadProbe;

extern uint8_t PendingStart;         // start-up actions still to be injected as keys
extern uint8_t CaptureAtStart;       // inject the capture key (K option)
extern uint16_t LogonScriptPending;  // inject the execute-script key for a logon script

// Calls from the loop up into features of higher layers. app/ installs them (InstallHooks); a
// null slot does nothing.
struct TerminalHooks {
  // CAN "B" "0" "0" received: the automatic download; 1 when one ran, 0 when none could
  // start (the announcement's zeros are then shown as the text they are).
  int (*autoDownload)() = nullptr;
  void (*runStartupScript)() = nullptr;  // the script named on the command line
  // The command-key table the loop dispatches extended keys through (app/ binds the keys to
  // the commands of every layer); with none installed no key runs a command.
  const struct CommandKeyEntry* commandKeys = nullptr;
  int commandKeyCount = 0;
};
extern TerminalHooks terminalHooks;
// Every slot back to null (the end of a call is serialHooks.endCall).
void TerminalHooksReset();

// Where the typed and the received text continue in the split-screen layout (absolute).
struct TermCursor {
  int col, row;
};
extern TermCursor LocalCursor, RemoteCursor;

// Every field above back to its start-up value; used by start-up and every test fixture.
void TerminalReset();

// One pass of the terminal loop; receiveEnabled 0 skips the receive part.
void TerminalPass(int receiveEnabled);
// Bytes RxDrain moves in one pass at most: a few microseconds of the emulation's block path,
// so the keyboard is still polled many times a millisecond during a flood.
constexpr int kRxPassBytes = 4096;
// Moves the received bytes waiting (up to kRxPassBytes) through the download probe to the
// emulation, in blocks while the probe does not watch; the bytes handled.
int RxDrain();
// One received byte through the download probe to the emulation (the probe's zeros are held
// back until the announcement completes or fails).
void RxByte(uint8_t b);
// One keyboard poll; while start-up actions are pending the typed key is dropped and the next
// queued action is injected instead. key receives the key text ("" when none).
void TermKeyPoll(char* key);
// A key in the normal layout: extended keys run commands, bytes go to the line.
void DispatchKey(const char* key);
// A key in the split-screen layout: bytes are collected into ChatLine and sent a line at a time.
void DispatchChatKey(const char* key);
// Runs the command bound to an extended key; 1 when the command ended the current display
// context (the caller redraws), else 0. fromHelp: the key was pressed in the help menu.
int CommandKey(const char* key, int fromHelp);
// Background work of every keyboard poll: carrier watch, periodic status refresh, screen-blank
// timer, lock-key display. activity: a key or received byte was just seen. Returns 1 when the
// screen blanker ran (the screen was blanked and has been restored), else 0.
int BackgroundPoll(int activity);
// The polls of up to count more received bytes taken right after a BackgroundPoll(1), with
// no wait in between: the carrier and the shift keys are as that poll found them, so each
// such poll only sets Activity and advances PollCount until the one that completes a tick.
// Accounts for the polls before that one and returns how many (0 to count); the poll of the
// next byte is a full BackgroundPoll(1) again.
int BackgroundPollQuiet(int count);

// The status line on row ScreenRows, drawn while the terminal leaves that row free and the line
// is not frozen. StatusLineDraw draws every field; StatusLineBase the fixed frame text;
// StatusCaptureField the name or capture field; StatusToggle (Ctrl-Home) shows or hides it.
void StatusLineDraw();
void StatusLineBase();
void StatusCaptureField();
void StatusToggle();
// Asks for a full status-line redraw at the next background poll.
void StatusRefresh();
// The emulation a setup menu chose (SettingsDerivedValues.emulation) becomes Emulation.
void TerminalEmulationChanged();
// The blank time a setup menu set takes effect: BlankDelay from it, the idle time restarts.
void BlankerRestart();
// Takes the line-speed text of the status line (the serial driver's rate-text hook).
void StatusSpeedText(const char* text);

// Blanks the screen and walks the time of day over it until a key or received byte.
void ScreenBlanker();

// Sends each byte to the line with a 10 ms pause after it; captured when capture is on.
void SendPaced(const char* text);
// Shows a typed byte on the terminal screen; crToCrlf turns CR into CR LF.
void LocalEcho(int ch, int crToCrlf);

// Clears and resets the terminal screen: emulation state, online colours, split layout when
// enabled, status line drawn and a status refresh forced (Alt-W and start-up).
void TerminalScreenReset();
// What the terminal re-applies after the settings were normalised: the log is closed (its next
// entry opens it where the settings now say), the blank time restarts, split-screen chat ends
// and the scroll region is the whole terminal area again.
void TerminalSettingsApplied();
// Draws the split-screen dividers (the emulation is TTY/ANSI, origin mode and wrap on).
void SplitScreenDraw();

// The command-key table, in its fixed order (app/commands.cpp), as installed in terminalHooks.
// run is nullptr for commands whose feature is not part of the program yet; such keys do
// nothing.
struct CommandKeyEntry {
  uint8_t code;                               // second byte of the key text
  const char* name;                           // the key, as the help shows it
  int (*run)(const char* key, int fromHelp);  // 1 when the command ends the display context
};
const CommandKeyEntry* CommandKeyTable(int* count);

// Appends the key to the key-trace file when the host setting KEYTRACE names one: a line
// "key" and the key's bytes in decimal (end-to-end tests read it).
void TermTraceKey(const char* key);
