// The full-screen function-key macro editor (Alt-M) and the exchange of macro files.
#include <cstring>

#include "base/settings.h"
#include "base/text.h"
#include "config/config.h"
#include "config/macros.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"

namespace {

constexpr const char* kSetNames[4] = {"[ Unshifted ]", "[ Shifted ]", "[ Ctrl ]", "[ Alt ]"};
constexpr int kFirstRow = 4;  // row of key 1
constexpr int kTextCol = 6;   // column where a macro text starts

// The set index times 10 is the shift set that MacroSlot expects, and the line is passed to it
// unchanged as the key number.
struct EditorState {
  int set = 0;   // 0 Unshifted, 1 Shifted, 2 Ctrl, 3 Alt
  int line = 1;  // 1 to 12
};

// MacroSlot returns -1 outside its ranges and the result is used as an index unchecked, so callers
// keep set in 0..3 and keyNumber in 1..12. Shifted key 3 gives 3 + 10 - 1 = 12; shifted key 11
// gives 11 + 2 + 29 = 42.
char* SlotText(const EditorState& e, int keyNumber) {
  return MacroTable[MacroSlot(keyNumber, e.set * 10)];
}

void DrawLine(const EditorState& e, int keyNumber) {
  if (keyNumber == e.line)
    SetColor(Settings.dirHiliteFg, Settings.dirHiliteBg);
  else
    SetColor(Settings.windowFg, Settings.windowBg);
  ConPrintAt(1, kFirstRow + keyNumber - 1, " %2d.", keyNumber);
  // Padding to 73 columns wipes what a longer text left behind. The number and blank take five
  // columns, so the text starts at kTextCol.
  ConPrintf(" %-73.73s", SlotText(e, keyNumber));
  SetColor(Settings.windowFg, Settings.windowBg);
}

void DrawSet(const EditorState& e) {
  SetColor(Settings.windowFg, Settings.windowBg);
  GotoXY(2, 2);
  ClearToEol();
  ConPuts(kSetNames[e.set]);
  for (int k = 1; k <= 12; ++k) DrawLine(e, k);
}

void EditLine(EditorState& e) {
  char copy[kMacroSlotSize];
  CopyBounded(copy, SlotText(e, e.line), kMacroEditMax + 1);
  SetColor(Settings.hiliteFg, Settings.hiliteBg);
  InputAt(kTextCol, kFirstRow + e.line - 1, copy, kMacroEditMax, 0);
  // The edit is kept whichever key ended it.
  CopyBounded(SlotText(e, e.line), copy, kMacroSlotSize);
  // Without this flag MacroSave returns without writing.
  MacroPlayer.tableChanged = 1;
  DrawLine(e, e.line);
}

bool FileNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' ||
         c == '&' || c == '-' || c == '_';
}

// MacroSave comes first because it builds its path from the current macroFileName, and MacroLoad
// later clears the table.
void ExchangeFiles(EditorState& e) {
  MacroSave();
  WinOpen(33, 6, 77, 12, "New Macro File");
  char name[16];
  CopyBounded(name, Settings.macroFileName, 9);
  for (;;) {
    GotoXY(1, 3);
    ConPuts(" Enter Filename: ");
    int col = WhereX();
    ClearToEol();
    ConPuts(name);
    if (InputAt(col, 3, name, 8, 0) || name[0] == '\0') {
      WinClose();
      return;
    }
    // The extension goes before the check, since MacroPaths adds ".KEY" itself: "work.key" becomes
    // "WORK", while ".key" becomes empty and is refused.
    name[std::strcspn(name, ".")] = '\0';
    UpperText(name);
    bool valid = name[0] != '\0';
    for (const char* c = name; *c; ++c) valid = valid && FileNameChar(*c);
    if (valid) break;
    GotoXY(1, 4);
    ConPuts(" Invalid character in filename.");
    CopyBounded(name, Settings.macroFileName, 9);
  }
  // MacroLoad reads under the new name, creating a blank file if none exists, and ends with
  // ConfigNormalise, so ConfigWrite stores normalised values.
  CopyBounded(Settings.macroFileName, name);
  MacroLoad();
  ConfigWrite();
  WinClose();
  e.set = 0;
  DrawSet(e);
}

// A two-character number field opened by a digit; 0 when left with Esc or empty.
int NumberField(int col, int row, char first) {
  char field[4] = {first, '\0'};
  GotoXY(col, row);
  ConPuts(field);
  if (InputAt(col, row, field, 2, 1)) return 0;
  int n = 0;
  for (const char* c = field; *c >= '0' && *c <= '9'; ++c) n = n * 10 + (*c - '0');
  return n;
}

}  // namespace

// Edits work on MacroTable in memory; the file is written on leaving or before an exchange.
int MacroEditor() {
  char title[80];
  FormatText(title, sizeof title, "Function Keys: | = CR, ~ = delay, %c = comment, %%P = password.",
             Settings.macroCommentChar);
  WinOpen(1, 2, 80, 21, title);
  EditorState e;
  DrawSet(e);
  ConPutsHiliteAt(1, 18, " [#] Chg  [E]xchg files  [->] forward  [<-] backward  [Esc] Exit.  ");
  int helpEnd = WhereX();
  for (;;) {
    char key[kKeyTextSize];
    KeyGet(key);
    int c = uint8_t(key[0]);
    // A lone Esc has no second byte, so code is -1 and the key falls through to the exit branch;
    // arrows carry their code there.
    int code = key[1] ? uint8_t(key[1]) : -1;
    int previous = e.line;
    if (code >= 0 && (c == 27 || c == 224)) {
      if (code == 72)
        e.line = e.line == 1 ? 12 : e.line - 1;
      else if (code == 80)
        e.line = e.line == 12 ? 1 : e.line + 1;
      else if (code == 77 || code == 81) {
        e.set = (e.set + 1) % 4;
        DrawSet(e);
      } else if (code == 75 || code == 73) {
        // Adding 3 modulo 4 steps back without going negative: 0 becomes 3.
        e.set = (e.set + 3) % 4;
        DrawSet(e);
      }
    } else if (c == 27) {
      break;
    } else if (c == 13) {
      EditLine(e);
    } else if (c == 'F' || c == 'f') {
      e.set = (e.set + 1) % 4;
      DrawSet(e);
    } else if (c == 'B' || c == 'b') {
      e.set = (e.set + 3) % 4;
      DrawSet(e);
    } else if (c == 'E' || c == 'e') {
      ExchangeFiles(e);
    } else if (c >= '1' && c <= '9') {
      int n = NumberField(helpEnd, 18, char(c));
      SetColor(Settings.windowFg, Settings.windowBg);
      GotoXY(helpEnd, 18);
      ClearToEol();
      if (n >= 1 && n <= 12) {
        e.line = n;
        // DrawLine highlights whichever line equals e.line, so the old row is redrawn only after
        // the change.
        DrawLine(e, previous);
        DrawLine(e, e.line);
        EditLine(e);
      }
      // The rows are already redrawn, so the common redraw below is skipped.
      continue;
    }
    if (e.line != previous) {
      DrawLine(e, previous);
      DrawLine(e, e.line);
    }
  }
  MacroSave();
  WinClose();
  return 0;
}
