// Keyboard input, the one-line editor and the prompts. Keys are read through the BIOS (when
// Settings.biosKeyboard begins with "T") or straight from the BIOS type-ahead buffer; the
// keyboard hook adds codes for F11/F12 with their shifts and Ctrl-Down. KeyPoll merges keys
// replayed by the macro player with typed keys, starts function-key macros, hands keys to
// keyboard recording and runs the terminal's background work on every poll.
//
// Key texts: every key travels as a zero-terminated text of one or two bytes (read the bytes
// as unsigned char). One byte: an ordinary character. Two bytes: ESC (27) and the code of an
// extended key (the BIOS scan code, or 150-174 made by the hook and the key names), or 224 and
// the scan code for the separate cursor block. F1-F10 = 59-68, Shift-F1-F10 = 84-93, Ctrl =
// 94-103, Alt = 104-113; F11 167, F12 168, Shift 169/170, Ctrl 171/172, Alt 173/174; Ctrl-Down
// 164. Key text buffers hold at least kKeyTextSize bytes.
//
// Waiting: loops that find no key call PcIdleMs and never spin; time is spent only through
// DelayMs. State: the globals below (keyboard.cpp, lineedit.cpp); KeyboardReset puts them back
// to their first values and the hooks to null (start-up installs the hooks afterwards).
#pragma once
#include <array>
#include <cstdint>

constexpr int kKeyTextSize = 4;

// --- Keyboard state ----------------------------------------------------------------------
extern int PendingKey;  // second half of an extended key still to be returned, or -1 [-1]

// The keyboard-hook table: a key whose scan code and held shifts match an entry produces the
// entry's code, stored in the type-ahead buffer as 57h * 256 + code. Shift mask 0 means that
// no Shift, Ctrl or Alt key is held; 3 = either Shift, 4 = Ctrl, 8 = Alt. Ordered by scan code.
struct HookEntry {
  uint16_t code;
  uint16_t mask;
  uint16_t scan;
};
constexpr std::array<HookEntry, 9> HookTable{{
    {164, 4, 80},  // Ctrl-Down
    {167, 0, 87},  // F11
    {171, 4, 87},
    {173, 8, 87},
    {169, 3, 87},
    {168, 0, 88},  // F12
    {172, 4, 88},
    {174, 8, 88},
    {170, 3, 88},
}};
constexpr int HookMaxScan = 88;  // scan codes above it (break codes included) are not looked at

// --- Line-editor state -------------------------------------------------------------------
extern int EditMax;                 // maximum length of the field being edited
extern int EditPos;                 // cursor index in the field, 1-based
extern int EditCol, EditRow;        // window position of the field's first character
extern uint8_t EditInsert;          // insert mode (block cursor); each field starts in overwrite
extern char EditKey[3];             // the key being handled
extern uint8_t EscAllowed;          // the current edit may be left with Esc or Tab (cleared after)
extern int ExitKey;                 // 27 or 9 when the edit was left with Esc or Tab, else 0
extern uint8_t MacroPauseForInput;  // the macro player waits for one user-typed line

// --- Calls up into the layers above (app/ installs them; a null slot does nothing) --------
struct ConsoleHooks {
  // The macro player's next key: fills the key text (empty when nothing is replayed). It also
  // feeds a keyboard recording being played back from a file. When it meets the "wait for
  // input" key name it sets MacroPauseForInput, stops playing and waits for macroContinue.
  void (*macroNextKey)(char* key) = nullptr;
  // Starts the function-key macro of a slot (0-47): F1-F10 0-9, Shift/Ctrl/Alt-F1-F10 10-39,
  // F11/F12 combinations 40-47.
  void (*macroStart)(int slot) = nullptr;
  // The player continues after a line typed for MacroPauseForInput was ended with Enter (a
  // pause ended with Esc or Tab is cancelled: the flag is cleared and this is not called).
  void (*macroContinue)() = nullptr;
  // Keyboard recording: every polled key text, its length, and the escape flag (always 1
  // here, so that "%", "{", "|", "~" typed by the user are written in their escaped form).
  void (*recordKey)(const char* key, int length, int escapeFlag) = nullptr;
  // Whether a recording is being played back from a file, and stopping that playback
  // (closing the file) when the user presses Esc meanwhile.
  bool (*playbackActive)() = nullptr;
  void (*playbackStop)() = nullptr;
  // Whether remote-keys mode is on (extended keys go to the remote: no function-key macros).
  bool (*remoteKeys)() = nullptr;
  // The terminal's background work (carrier watch, status line, screen blanker), run on every
  // poll with activity 1 when a key was seen; KeyPoll returns its result.
  int (*backgroundPoll)(int activity) = nullptr;
  // A window closed (WinClose): the status line it may have covered is drawn again at the
  // next poll.
  void (*windowClosed)() = nullptr;
};
extern ConsoleHooks consoleHooks;
// Every slot back to null.
void ConsoleHooksReset();
// Empties PendingKey and the editor state (the hooks keep their slots: ConsoleHooksReset).
void KeyboardReset();

// --- Raw keyboard ------------------------------------------------------------------------
// 1 when a key word waits (BIOS status, or the buffer head and tail words differ).
int KeyPeekRaw();
// Waits for a key word (scan * 256 + character) and takes it; the direct path advances the
// head by 2 and wraps it from 62 to 30.
uint16_t KeyReadRaw();
// Puts a key word at the tail of the type-ahead buffer unless it is full; 1 when stored.
int KeyStuff(uint16_t word);
// The keyboard-interrupt hook: looks up the scan code of port 60h and the held shifts in
// HookTable and stuffs the matching code. Installed with PcSetKeyboardHook(KeyboardHook).
void KeyboardHook();

// --- Keys --------------------------------------------------------------------------------
// 1 when PendingKey is set or a key word waits.
int KeyAvail();
// One byte of a key: the character, or 0 (or 224) followed, at the next call, by the code.
int KeyRead();
// The main poll: fills the key text (empty when no key is ready) and returns the result of
// the background poll.
int KeyPoll(char* key);
// Polls until a key arrives; returns its first byte (0-255), the text is in key.
int KeyGet(char* key);
// Waits the milliseconds, then KeyAvail.
int KeyWaitAvail(int ms);
// Waits; while keys are waiting, reads and discards all of them and waits again.
void KeyFlush(int ms);

// The speaker for the milliseconds at the frequency; nothing when Quiet.
void Tone(int frequencyHz, int ms);
// Tone with BellFrequency and BellDuration.
void Beep();

// --- Line editor and prompts -------------------------------------------------------------
// Edits the text (buffer of at least maxLen + 1 bytes) in place at the cursor, the cursor
// being at index start of the text. The first key other than Enter, Right, End and the other
// editing keys replaces the text from the cursor on; Right or End keep it. Ends with Enter (or
// with Esc/Tab when EscAllowed: ExitKey tells which).
void LineInput(char* text, int maxLen, int start);
// Moves to the window position, then edits with Esc/Tab allowed; 1 when left with Esc.
int InputAt(int col, int row, char* text, int maxLen, int start);
// Empties the text, then edits with Esc/Tab allowed; 1 when left with Esc.
int InputEmpty(char* text, int maxLen, int start);
// Writes the current text at the cursor, then edits it with the cursor at index start.
void InputShown(char* text, int maxLen, int start);
// The number as decimal text is edited and converted back (non-digits end it; none gives 0).
int InputNumber(int number, int maxLen);
// Moves to the window position, waits for a key, upper-cases and echoes it; returns it.
int AskKeyAt(int col, int row);
// Clears to the end of the line, then asks at the cursor until Esc, N or Y: returns 27, 'N', 'Y'.
int AskYesNo();
// Edits an empty 3-character field at the cursor: 27 for Esc, 13 for an empty answer, 'Y' or
// 'N' for an answer starting with either letter (any case); anything else asks again there.
int AskYesNoDefault();
