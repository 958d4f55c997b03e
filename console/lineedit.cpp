// The one-line editor of every dialog field, and the key and yes/no prompts.
#include <charconv>
#include <cstdio>
#include <cstring>

#include "console/keyboard.h"
#include "console/video.h"

int EditMax = 0;
int EditPos = 1;
int EditCol = 1, EditRow = 1;
uint8_t EditInsert = 0;
char EditKey[3] = {};
uint8_t EscAllowed = 0;
int ExitKey = 0;
uint8_t MacroPauseForInput = 0;

namespace {

// Editor codes of the extended keys (scan code OR 80h).
constexpr int kHome = 199, kLeft = 203, kRight = 205, kEnd = 207, kIns = 210, kDel = 211;
constexpr int kCtrlEnd = 245, kCtrlHome = 247;

// Screen place of the field character at index i (0-based), absolute.
int FieldCol(int i) {
  return WinLeft + EditCol - 1 + i;
}
int FieldRow() {
  return WinTop + EditRow - 1;
}

// Redraws the text from index `from` on, then blanks `extra` cells after its end. Written as
// glyphs: a control character typed into a field is shown, not obeyed.
void DrawField(const char* text, int from, int extra) {
  const int len = static_cast<int>(std::strlen(text));
  if (from < len) ConWriteAt(FieldCol(from), FieldRow(), text + from);
  for (int i = 0; i < extra; ++i) ConWriteAt(FieldCol(len + i), FieldRow(), " ");
}

// Cuts the text at index `at`, blanking what was shown after it.
void CutAt(char* text, int at) {
  const int len = static_cast<int>(std::strlen(text));
  if (at >= len) return;
  text[at] = 0;
  DrawField(text, at, len - at);
}

void RemoveAt(char* text, int at) {
  const int len = static_cast<int>(std::strlen(text));
  if (at >= len) return;
  std::memmove(text + at, text + at + 1, static_cast<size_t>(len - at));
  DrawField(text, at, 1);
}

// One key in insert or overwrite mode; false for Enter.
bool HandleKey(char* text, int code) {
  const int len = static_cast<int>(std::strlen(text));
  switch (code) {
    case 13:
      return false;
    case 8:
      if (EditPos > 1) {
        --EditPos;
        RemoveAt(text, EditPos - 1);
      }
      break;
    case kHome:
      EditPos = 1;
      break;
    case kLeft:
      if (EditPos > 1) --EditPos;
      break;
    case kRight:
      if (EditPos <= len) ++EditPos;
      break;
    case kEnd:
      EditPos = len + 1;
      break;
    case kIns:
      EditInsert = EditInsert ? 0 : 1;
      SetCursorShape(EditInsert);
      break;
    case kDel:
      RemoveAt(text, EditPos - 1);
      break;
    case kCtrlEnd:
      CutAt(text, EditPos - 1);
      break;
    case kCtrlHome:
      EditPos = 1;
      CutAt(text, 0);
      break;
    default: {
      const int at = EditPos - 1;
      if (EditInsert) {
        if (len >= EditMax) break;
        std::memmove(text + at + 1, text + at, static_cast<size_t>(len - at + 1));
        text[at] = static_cast<char>(code);
        DrawField(text, at, 0);
      } else {
        if (at >= len) {
          if (len >= EditMax) break;
          text[at + 1] = 0;
        }
        text[at] = static_cast<char>(code);
        DrawField(text, at, 0);
      }
      ++EditPos;
      break;
    }
  }
  return true;
}

// Edits until Enter; false when the edit was left with Esc or Tab.
bool EditRun(char* text, bool firstKey) {
  EditInsert = 0;
  SetCursorShape(0);
  for (;;) {
    GotoAbs(FieldCol(EditPos - 1), FieldRow());
    char key[kKeyTextSize];
    KeyGet(key);
    std::memcpy(EditKey, key, 2);
    EditKey[2] = 0;
    int code = static_cast<uint8_t>(key[0]);
    if (key[0] != 0 && key[1] != 0) {
      const int scan = static_cast<uint8_t>(key[1]);
      if (scan == 80 || scan == 72) {
        code = 13;  // Down and Up end the field like Enter
      } else {
        code = scan | 0x80;
        firstKey = false;  // an editing key keeps the offered value
      }
    }
    if (EscAllowed && (code == 9 || code == 27)) {
      ExitKey = code;
      MacroPauseForInput = 0;
      SetCursorShape(0);
      EscAllowed = 0;
      return false;
    }
    // Typing over an offered value replaces it.
    if (firstKey && code != 13) CutAt(text, EditPos - 1);
    firstKey = false;
    if (!HandleKey(text, code)) return true;
  }
}

}  // namespace

void LineInput(char* text, int maxLen, int start) {
  if (maxLen < 0) maxLen = 0;
  if (static_cast<int>(std::strlen(text)) > maxLen) text[maxLen] = 0;
  const int len = static_cast<int>(std::strlen(text));
  if (start < 0) start = 0;
  if (start > len) start = len;
  EditMax = maxLen;
  ExitKey = 0;
  EditPos = start + 1;
  WhereXY(&EditCol, &EditRow);
  EditCol -= start;
  if (!EditRun(text, true)) return;
  // A macro waiting for the user's line goes on after the Enter; the field stays open for
  // what the macro types next.
  while (MacroPauseForInput) {
    MacroPauseForInput = 0;
    if (consoleHooks.macroContinue) consoleHooks.macroContinue();
    if (!EditRun(text, false)) return;
  }
  SetCursorShape(0);
  EscAllowed = 0;
}

int InputAt(int col, int row, char* text, int maxLen, int start) {
  GotoXY(col, row);
  EscAllowed = 1;
  LineInput(text, maxLen, start);
  return ExitKey == 27 ? 1 : 0;
}

int InputEmpty(char* text, int maxLen, int start) {
  text[0] = 0;
  EscAllowed = 1;
  LineInput(text, maxLen, start);
  return ExitKey == 27 ? 1 : 0;
}

void InputShown(char* text, int maxLen, int start) {
  if (maxLen >= 0 && static_cast<int>(std::strlen(text)) > maxLen) text[maxLen] = 0;
  int col, row;
  GetCursorAbs(&col, &row);
  ConWriteAt(col, row, text);
  const int len = static_cast<int>(std::strlen(text));
  if (start > len) start = len;
  if (start < 0) start = 0;
  GotoAbs(col + start, row);
  LineInput(text, maxLen, start);
}

int InputNumber(int number, int maxLen) {
  char text[16];
  if (maxLen > static_cast<int>(sizeof text) - 1) maxLen = sizeof text - 1;
  std::snprintf(text, sizeof text, "%d", number);
  InputShown(text, maxLen, 0);
  int value = 0;
  const char* end = text + std::strlen(text);
  const char* p = text;
  while (p < end && *p == ' ') ++p;
  if (std::from_chars(p, end, value).ec != std::errc{}) value = 0;
  return value;
}

int AskKeyAt(int col, int row) {
  GotoXY(col, row);
  char key[kKeyTextSize];
  int c = KeyGet(key);
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  ConPutc(c);
  return c;
}

int AskYesNo() {
  ClearToEol();
  int col, row;
  WhereXY(&col, &row);
  for (;;) {
    const int c = AskKeyAt(col, row);
    if (c == 27 || c == 'N' || c == 'Y') return c;
  }
}

int AskYesNoDefault() {
  int col, row;
  WhereXY(&col, &row);
  for (;;) {
    GotoXY(col, row);
    ClearToEol();
    char answer[4] = "";
    EscAllowed = 1;
    LineInput(answer, 3, 0);
    if (ExitKey == 27) return 27;
    if (answer[0] == 0) return 13;
    const int c = answer[0] >= 'a' && answer[0] <= 'z' ? answer[0] - ('a' - 'A') : answer[0];
    if (c == 'Y' || c == 'N') return c;
  }
}
