// Function-key macros: the 48-slot macro table, the macro file (*.KEY, one line per slot), the
// player that feeds macro texts, the ENQ answer-back, script-requested keys and keyboard
// recordings played back from a file into the keyboard poll, and the full-screen editor.
//
// State owned here: MacroTable, the player record MacroPlayer, and the recording/playback
// state (Recording, RecordHandle, PlaybackFile, PlaybackHandle; the operations that start and
// stop them are in terminal/remotekeys.h). MacroReset puts all of it back to its first values.
//
// Notation of a macro text: "|" Enter, "~" a pause of Settings.tildeDelayMs, the comment
// character (Settings.macroCommentChar) ends the macro, "%" escapes (%nnn a character code,
// %B line rate, %C port, %N1/%N2 call comments, %P call password), key names in braces
// ({UP}, {F1}, {@D}, {?} ...). Keys are delivered as key texts (see console/keyboard.h).
#pragma once
#include <cstdint>

constexpr int kMacroSlots = 48;
constexpr int kMacroSlotSize = 76;    // bytes of a slot
constexpr int kMacroTextMax = 73;     // characters a slot holds when read from the file
constexpr int kMacroEditMax = 72;     // characters typed in the editor
constexpr int kMacroBufferMax = 255;  // characters the player holds
// Macro starts in a row, without a key handed to the caller in between, after which the
// player gives up: a macro that starts itself or a cycle of macros ends instead of holding
// the keyboard poll for ever.
constexpr int kMacroStartLimit = 16;

// Slots: 0-9 F1-F10, 10-19 Shift, 20-29 Ctrl, 30-39 Alt, 40/41 F11/F12, 42/43 Shift,
// 44/45 Ctrl, 46/47 Alt.
extern char MacroTable[kMacroSlots][kMacroSlotSize];

struct MacroPlayerRecord {
  char buffer[kMacroBufferMax + 1] = "";
  int16_t length = 0;    // characters held
  int16_t position = 0;  // next character to play
  uint8_t playing = 0;
  uint8_t pausedForInput = 0;  // waiting at a {?} for the user to end a field with Enter
  uint8_t tableChanged = 0;    // the editor changed a slot since the last save
  int16_t startsInRow = 0;     // function-key starts since the last key delivered
};
extern MacroPlayerRecord MacroPlayer;

// Keyboard recording and playback files (driven by terminal/remotekeys.h).
extern int16_t Recording;       // keys are being recorded
extern int16_t RecordHandle;    // handle of the recording file
extern int16_t PlaybackFile;    // a recording file is being played back
extern int16_t PlaybackHandle;  // its handle

// Empties the table and the player, stops recording and playback state (files not closed).
void MacroReset();

// The slot of function key 1-12 in shift set 0 (plain), 10 (Shift), 20 (Ctrl), 30 (Alt);
// -1 when out of range.
int MacroSlot(int keyNumber, int shiftSet);

// Empties the slots and reads the current macro file (creating it with 48 empty lines when it
// does not exist), then ConfigNormalise. 0, or -1 when the file could not be read (reported).
int MacroLoad();
// Writes the 48 slots when the editor changed something. 0 (also when nothing to do), or -1
// after the file services reported a failure (the old file is then unchanged).
int MacroSave();
// The full-screen macro editor (Alt-M). Returns 0: no key to dispatch afterwards.
int MacroEditor();

// Starts playing: a non-empty text as it is (cut to 255 characters), else the macro of the
// key (shiftSet -1: keyNumber is the slot number). Replaces a macro being played.
void MacroStart(int keyNumber, int shiftSet, const char* text);
// The next key of the playing macro or recording into key (at least 4 bytes); "" for none.
void MacroNextKey(char* key);
// The keyboard poll's start of a function-key macro (slot 0-47). Counts the starts made without
// any other key delivered in between and stops the player past kMacroStartLimit.
void MacroStartSlot(int slot);
// True for a key text of a function key (F1-F12 with or without Shift, Ctrl, Alt).
bool IsFunctionKeyText(const char* key);
// A {?} pause ended with Enter in a line-editor field: playing goes on.
void MacroContinue();
// Stops the player (the buffer is emptied).
void MacroStop();
