// The interpreter of received bytes: control characters, escape collection, the VT and ANSI
// dispatch tables and Collect. The operations on the screen are in emulation_ops.cpp.
#include "terminal/emulation.h"

#include <cstdio>
#include <cstring>

#include "base/settings.h"
#include "base/timing.h"
#include "config/macros.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "terminal/capture.h"
#include "terminal/emulation_impl.h"
#include "terminal/music.h"
#include "terminal/terminal.h"

uint8_t InEscape = 0;
char SeqText[kSeqTextSize] = {};
uint16_t SeqLength = 0;
char SeqIntro = ' ';
uint16_t Params[kMaxParams] = {};
uint16_t ParamCount = 1;
uint8_t Vt52Addr = 0;
uint16_t Vt52AddrCount = 0;
uint16_t Bold = 0, Blink = 0;
uint16_t ColorMap[8] = {0, 1, 2, 3, 4, 5, 6, 7};
uint8_t OutsideRegion = 0;
uint8_t OriginMode = 0;
uint8_t InsertMode = 0;
uint8_t LineWrap = 1;
uint8_t WrapPending = 0;
uint8_t NewLineMode = 0;
uint8_t AutoLinefeed = 0;
uint16_t DisplayOn = 1;
uint16_t PrintedLines = 0;
uint8_t KeypadApp = 0;
uint8_t CursorApp = 0;
uint8_t G0Graphics = 0, G1Graphics = 0;
uint8_t UseG1 = 0;
uint8_t TabStops[kTabStopCount] = {};
uint16_t SavedCol = 1, SavedRow = 1, SavedCursorMode = 0, SavedFg = 7, SavedBg = 0;
uint8_t NoLogOnce = 0;

namespace {

// VT100 special graphics for the received bytes 96-126, as code-page-437 bytes.
constexpr uint8_t kSpecialGraphics[31] = {
    0x04, 0xB1, 0x62, 0x63, 0x64, 0x65, 0xF8, 0xF1,  // ` a b c d e f g
    0x68, 0x69, 0xD9, 0xBF, 0xDA, 0xC0, 0xC5, 0xC4,  // h i j k l m n o
    0xC4, 0xC4, 0xC4, 0xC4, 0xC3, 0xB4, 0xC1, 0xC2,  // p q r s t u v w
    0xB3, 0xF3, 0xF2, 0xE3, 0xD8, 0x9C, 0xFA,        // x y z { | } ~
};

void ResetSequence() {
  SeqLength = 0;
  SeqText[0] = 0;
  Params[0] = 0;
  ParamCount = 1;
  SeqIntro = ' ';
  Vt52Addr = 0;
  Vt52AddrCount = 0;
}

void SetDefaultTabStops() {
  std::memset(TabStops, 0, sizeof TabStops);
  for (int col = 9; col <= 81; col += 8) TabStops[col] = 1;
}

void Tab() {
  int col = 0, row = 0;
  GetCursorAbs(&col, &row);
  if (col < 1) col = 1;
  int stop = col + 1;
  while (stop < 81 && !TabStops[stop]) ++stop;
  if (stop > 81) stop = 81;
  if (stop == 81) {
    CarriageReturn();
    LineFeed();
    return;
  }
  for (int c = col; c < stop; ++c) ShowByte(' ');
}

// The glyph shown for a printable byte: with the special-graphics set in force in the
// selected set (G0 or G1), 96-126 become the line characters.
bool GraphicsInForce() {
  return (UseG1 ? G1Graphics : G0Graphics) != 0;
}
uint8_t ShownGlyph(uint8_t c, bool graphics) {
  if (graphics && c >= 96 && c <= 126) return kSpecialGraphics[c - 96];
  return c;
}

// The general case: a printable byte at the cursor.
void PrintableByte(uint8_t c) {
  c = ShownGlyph(c, GraphicsInForce());
  if (InsertMode) {
    if (!DisplayOn) return;
    if (RegionInForce()) RegionCheck();
    int col = 0, row = 0;
    GetCursorAbs(&col, &row);
    InsertChars(col - WinLeft + 1, row - WinTop + 1, c, 1);
    if (col < 80) GotoAbs(col + 1, row);
    return;
  }
  int col = 0, row = 0;
  GetCursorAbs(&col, &row);
  if (col < 80) {
    // The common case, kept to one cell write: no echo work unless printing or capturing.
    if (DisplayOn) {
      if (RegionInForce()) RegionCheck();
      ConPutGlyph(c);
    }
    if (PrinterEcho || CaptureState == 1) EchoByte(c);
    return;
  }
  // Column 80: the character stays under the cursor; with wrap on a new line follows at once.
  if (DisplayOn) {
    const char text[2] = {static_cast<char>(c), 0};
    ConWriteAt(col, row, text);
  }
  EchoByte(c);
  if (LineWrap) {
    WrapPending = 1;
    CarriageReturn();
    LineFeed();
  }
}

// The common glyph of TermPutChar with a scroll region in force or a capture running: the
// output window checked first, the byte captured after it is shown. Out of line, so that the
// plainest case needs no stack frame.
[[gnu::noinline]] void RegionOrCaptureGlyph(uint8_t c) {
  if (RegionInForce()) RegionCheck();
  ConPutGlyph(c);
  CaptureChar(c);
}

// Everything TermPutChar does with a byte; kept out of line so that the common byte's way
// through TermPutChar stays short.
[[gnu::noinline]] void InterpretByte(uint8_t b);

// The bytes shown as they stand in the ground state: printable, not 127 or 255, and (in the
// second table, for the special-graphics set) outside its range 96-126.
struct PlainGlyphTables {
  bool ascii[256];
  bool graphics[256];
};
constexpr PlainGlyphTables MakePlainGlyphTables() {
  PlainGlyphTables t{};
  for (int c = 0; c < 256; ++c) {
    t.ascii[c] = c >= 32 && c != 127 && c != 255;
    t.graphics[c] = t.ascii[c] && !(c >= 96 && c <= 126);
  }
  return t;
}
constexpr PlainGlyphTables kPlainGlyph = MakePlainGlyphTables();

// The digits and separators that follow in a sequence after "[" or "{", taken as EscapeByte
// and Collect take them one by one; returns how many were taken (0 when the first byte is not
// one of them, or the sequence is too long or a VT52 address).
int SequenceNumbers(const uint8_t* data, int count) {
  if ((SeqIntro != '[' && SeqIntro != '{') || (Vt52Addr && Emulation != 0)) return 0;
  int n = 0;
  for (; n < count && SeqLength <= kSeqTextMax; ++n) {
    const uint8_t b = data[n];
    if (b >= '0' && b <= '9') {
      uint16_t& p = Params[ParamCount - 1];
      p = static_cast<uint16_t>(p * 10 + (b - '0'));
    } else if (b == ';') {
      if (ParamCount < kMaxParams) {
        Params[ParamCount] = 0;
        ++ParamCount;
      }
    } else {
      break;
    }
    // SeqLength stays below kSeqTextMax + 1 here, so the text always has room.
    SeqText[SeqLength++] = static_cast<char>(b);
    SeqText[SeqLength] = 0;
  }
  return n;
}

// A run of printable bytes in the ground state, starting with data[0]; returns how many it
// took (at least one). When nothing but the screen sees the text, the bytes that stay on the
// cursor's row left of column 80 and inside the window go to the screen in one console call,
// with the same cells, cursor and window as one by one; otherwise one byte is taken as
// TermPutChar takes it.
int PrintableRun(const uint8_t* data, int count) {
  if (InsertMode || !DisplayOn || PrinterEcho || CaptureState == 1) {
    WrapPending = 0;
    PrintableByte(data[0] == 255 ? ' ' : data[0]);
    return 1;
  }
  int col = 0, row = 0;
  GetCursorAbs(&col, &row);
  if (col >= 80) {
    WrapPending = 0;
    PrintableByte(data[0] == 255 ? ' ' : data[0]);
    return 1;
  }
  // Once per run: the row does not change inside it, so the check would find the same.
  if (RegionInForce()) RegionCheck();
  int limit = 1;
  if (row >= WinTop && row <= WinBottom && col >= WinLeft && col <= WinRight) {
    limit = (WinRight < 80 ? WinRight + 1 : 80) - col;
    if (limit < 1) limit = 1;
  }
  if (limit > count) limit = count;
  // Text that needs no translation goes to the screen as it stands.
  const bool graphics = GraphicsInForce();
  const bool* plain = graphics ? kPlainGlyph.graphics : kPlainGlyph.ascii;
  int n = 0;
  while (n < limit && plain[data[n]]) ++n;
  if (n == limit || data[n] < 32 || data[n] == 127) {
    WrapPending = 0;
    ConPutGlyphs(data, n);
    return n;
  }
  uint8_t run[80];
  n = 0;
  for (; n < limit; ++n) {
    uint8_t c = data[n];
    if (c < 32 || c == 127) break;
    run[n] = c == 255 ? ' ' : ShownGlyph(c, graphics);
  }
  WrapPending = 0;
  ConPutGlyphs(run, n);
  return n;
}

void ShowControlByte(uint8_t b) {
  if (b == 255) {
    ShowByte(' ');
  } else if (b < 32) {
    ShowByte('^');
    ShowByte(static_cast<uint8_t>(b + 64));
  } else {
    ShowByte(b);
  }
}

void Reply(const char* text) {
  SendPaced(text);
}

void CursorReport() {
  char text[32];
  std::snprintf(text, sizeof text, "\033[%i;%iR", WhereY(), WhereX());
  Reply(text);
}

void Acknowledge() {
  Reply("\x06");
  NoLogOnce = 1;
}

// ESC [ ... r: the scroll region, checked again after its bottom is limited.
void SetScrollRegion() {
  int top = SeqParam(0);
  int bottom = SeqParam(1);
  if (top == 0) top = 1;
  if (top + 2 > bottom) return;
  if (bottom > TermBottomRow) bottom = TermBottomRow;
  if (top + 2 > bottom) return;
  SetScrollRows(top, bottom, bottom - top + 1);
  OutsideRegion = 0;
  TermRegionWindow();
  ParamCount = 1;
  Params[0] = 0;
  CursorPosition();
}

void InsertLines(bool insert) {
  if (RegionInForce()) RegionCheck();
  int col = 0, row = 0;
  GetCursorAbs(&col, &row);
  if (row < WinTop || row > WinBottom) return;
  int count = SeqParam(0);
  if (count < 1) count = 1;
  const int left = WinBottom - row + 1;
  if (count > left) count = left;
  if (Emulation != 0) SetColor(Settings.onlineFg, Settings.onlineBg);
  for (int i = 0; i < count; ++i) {
    if (insert) {
      InsertLine();
    } else {
      DeleteLine();
    }
  }
  SetColor(AttrFg, AttrBg);
  GotoAbs(col, row);
}

void DeleteCharacters() {
  int count = SeqParam(0);
  if (count < 1) count = 1;
  int col = 0, row = 0;
  GetCursorAbs(&col, &row);
  TermAreaWindow();
  const int left = 80 - col + 1;
  if (count > left) count = left;
  if (count > 0) DeleteChars(col, row, count);
  GotoAbs(col, row);
  if (OutsideRegion) {
    RegionCheck();
  } else {
    TermRegionWindow();
  }
}

void ClearTabStops() {
  if (SeqParam(0) == 0) {
    int col = 0, row = 0;
    GetCursorAbs(&col, &row);
    if (col >= 1 && col <= 80) TabStops[col] = 0;
  } else {
    for (int c = 1; c <= 80; ++c) TabStops[c] = 0;
  }
}

void SetTabStop() {
  int col = 0, row = 0;
  GetCursorAbs(&col, &row);
  if (col >= 1 && col <= 80) TabStops[col] = 1;
}

void PrinterState(uint16_t display, uint16_t echo) {
  DisplayOn = display;
  PrinterEcho = echo;
  StatusRefresh();
}

// The VT100/VT52 table. Returns true when the sequence goes on.
bool VtByte(uint8_t b) {
  switch (b) {
    case '(':
    case ')':
    case '[':
    case '{':
      SeqIntro = static_cast<char>(b);
      return true;
    case 'f':
      CursorPosition();
      break;
    case 'm':
      SelectGraphics();
      break;
    case 'H':
      if (SeqIntro == '[' || Emulation == 2) {
        CursorPosition();
      } else {
        SetTabStop();
      }
      break;
    case 'J':
      EraseDisplay();
      break;
    case 'K':
      EraseLine();
      break;
    case 'A':
    case 'B':
      if (SeqIntro == '(') {
        G0Graphics = 0;
      } else if (SeqIntro == ')') {
        G1Graphics = 0;
      } else if (b == 'A') {
        CursorUp();
      } else {
        CursorDown();
      }
      break;
    case '0':
      if (SeqIntro == '(') {
        G0Graphics = 1;
      } else if (SeqIntro == ')') {
        G1Graphics = 1;
      } else {
        InEscape = 1;
        Collect(b);
      }
      break;
    case 'C':
      CursorRight();
      break;
    case 'D':
      if (SeqIntro == ' ') {
        LineFeed();
      } else {
        CursorLeft();
      }
      break;
    case 'L':
      InsertLines(true);
      break;
    case 'M':
      if (SeqIntro == ' ') {
        ReverseIndex();
      } else {
        InsertLines(false);
      }
      break;
    case 'I':
      ReverseIndex();
      break;
    case 'P':
      DeleteCharacters();
      break;
    case 'h':
      SetMode();
      break;
    case 'l':
      ResetMode();
      break;
    case 'E':
      TermPutChar('\n');
      break;
    case 'i':
      PrinterControl();
      break;
    case '7':
    case '8':
      if (SeqIntro == ' ') {
        if (b == '7') {
          SaveCursor();
        } else {
          RestoreCursor();
        }
      } else {
        InEscape = 1;
        Collect(b);
      }
      break;
    case 's':
      SaveCursor();
      break;
    case 'u':
      RestoreCursor();
      break;
    case '=':
      KeypadApp = 1;
      break;
    case '>':
      KeypadApp = 0;
      CursorApp = 0;
      break;
    case 'g':
      ClearTabStops();
      break;
    case 'n':
      CursorReport();
      break;
    case 'Z':
      Reply(Emulation == 2 ? "\033/Z" : "\033[?6c");
      break;
    case 'c':
      if (SeqIntro == '[') {
        if (SeqParam(0) == 0) Reply("\033[?6c");
      } else {
        ResetEmulation();
        ClearWindow();
      }
      break;
    case 'r':
      SetScrollRegion();
      break;
    case 'b':
      if (SeqIntro == '{') {
        Acknowledge();
      } else {
        InEscape = 1;
        Collect(b);
      }
      break;
    case '<':
      Emulation = 1;
      break;
    case 'Y':
      Vt52Addr = 1;
      Vt52AddrCount = 0;
      return true;
    case '^':
      PrinterState(DisplayOn, 1);
      break;
    case '_':
      PrinterState(DisplayOn, 0);
      break;
    case 'W':
      PrinterState(0, 1);
      break;
    case 'X':
      PrinterState(1, 0);
      break;
    case ']':
      PrintScreen();
      break;
    case 'R':
    case '\\':
    case 'q':
      break;
    default:
      InEscape = 1;
      Collect(b);
      break;
  }
  return false;
}

// The TTY/ANSI table. Returns true when the sequence goes on.
bool AnsiByte(uint8_t b) {
  // Notes of a music string look like cursor commands: only a sequence that is empty or
  // starts with a digit after "[" or "{" takes them as commands.
  if ((b >= 'A' && b <= 'D') || b == 'b' || b == 'n' || b == 's') {
    const bool command = (SeqIntro == '[' || SeqIntro == '{') &&
                         (SeqLength == 0 || (SeqText[0] >= '0' && SeqText[0] <= '9'));
    if (!command) {
      InEscape = 1;
      Collect(b);
      return InEscape != 0;
    }
  }
  switch (b) {
    case 10:
    case ' ':
      return true;
    case 13:
      PlayCollected();
      ResetSequence();
      return true;
    case 14:
      PlayCollected();
      break;
    case '[':
    case '{':
      SeqIntro = static_cast<char>(b);
      return true;
    case 'A':
      CursorUp();
      break;
    case 'B':
      CursorDown();
      break;
    case 'C':
      CursorRight();
      break;
    case 'D':
      CursorLeft();
      break;
    case 'H':
    case 'f':
      CursorPosition();
      break;
    case 'J':
      EraseDisplay();
      break;
    case 'K':
    case 'k':
      EraseLine();
      break;
    case 'b':
      if (SeqIntro == '{') {
        Acknowledge();
      } else {
        InEscape = 1;
        Collect(b);
      }
      break;
    case 'm':
      SelectGraphics();
      break;
    case 'n':
      CursorReport();
      break;
    case 's':
      SaveCursor();
      break;
    case 'u':
      RestoreCursor();
      break;
    default:
      InEscape = 1;
      Collect(b);
      break;
  }
  return InEscape != 0;
}

// A byte that is not a digit or separator of a sequence: the table of the emulation acts on
// it. Out of line, as the next one, so that collecting digits stays short.
[[gnu::noinline]] void SequenceEnd(uint8_t b) {
  InEscape = 0;
  const bool goOn = Emulation != 0 ? VtByte(b) : AnsiByte(b);
  if (goOn) InEscape = 1;
}

// Not a sequence this terminal knows: its text is shown, then its numbers taken as colours.
[[gnu::noinline]] void ShowSequenceText();

}  // namespace

uint16_t SeqParam(int i) {
  return i < ParamCount && i < kMaxParams ? Params[i] : 0;
}

void ResetEmulation() {
  InEscape = 0;
  ResetSequence();
  std::memset(Params, 0, sizeof Params);
  SetTermFg(Settings.onlineFg);
  SetTermBg(Settings.onlineBg);
  Bold = 0;
  Blink = 0;
  for (int i = 0; i < 8; ++i) ColorMap[i] = static_cast<uint16_t>(i);
  SetScrollRows(1, TermBottomRow, TermBottomRow);
  OutsideRegion = 0;
  OriginMode = 0;
  InsertMode = 0;
  LineWrap = (Settings.autoWrap[0] == 'F' || Settings.autoWrap[0] == 'f') ? 0 : 1;
  WrapPending = 0;
  NewLineMode = 0;
  AutoLinefeed = (Settings.autoLinefeed[0] == 'T' || Settings.autoLinefeed[0] == 't') ? 1 : 0;
  DisplayOn = 1;
  PrinterEcho = 0;
  KeypadApp = 0;
  CursorApp = 0;
  G0Graphics = 0;
  G1Graphics = 0;
  UseG1 = 0;
  SetDefaultTabStops();
  SavedCol = 1;
  SavedRow = 1;
  SavedCursorMode = static_cast<uint16_t>(CursorMode);
  SavedFg = AttrFg;
  SavedBg = AttrBg;
  SetColor(AttrFg, AttrBg);
  TermRegionWindow();
}

void TermPutChar(uint8_t b) {
  // The common byte first, with the fewest tests: a glyph in the ground state, left of column
  // 80, shown without insertion or printer echo; the same steps as the general case below.
  if (b >= 32 && b != 127 && b != 255 && !InEscape && !ShowControls && !InsertMode && DisplayOn &&
      !PrinterEcho) {
    int col = 0, row = 0;
    GetCursorAbs(&col, &row);
    if (col < 80) {
      WrapPending = 0;
      if (GraphicsInForce()) b = ShownGlyph(b, true);
      if (RegionInForce() || CaptureState == 1) {
        RegionOrCaptureGlyph(b);
        return;
      }
      ConPutGlyph(b);
      return;
    }
  }
  // Next in number: the bytes of an escape sequence.
  if (InEscape && !ShowControls) {
    EscapeByte(b);
    return;
  }
  InterpretByte(b);
}

namespace {

void InterpretByte(uint8_t b) {
  if (ShowControls) {
    ShowControlByte(b);
    return;
  }
  if (InEscape) {
    EscapeByte(b);
    return;
  }
  if (b >= 32 && b != 127) {
    WrapPending = 0;
    PrintableByte(b == 255 ? ' ' : b);
    return;
  }
  switch (b) {
    case 7:
      Beep();
      return;
    case 10:
    case 11:
      if (WrapPending) {
        WrapPending = 0;
        return;
      }
      if (NewLineMode) CarriageReturn();
      LineFeed();
      return;
    case 13:
      CarriageReturn();
      if (AutoLinefeed && !WrapPending) LineFeed();
      return;
    case 5:
      if (Settings.enqAnswerBack[0]) {
        // Played as a macro, so "|" and "~" mean what they mean in every macro.
        DelayMs(30);
        MacroStart(0, 0, Settings.enqAnswerBack);
        return;
      }
      break;
    default:
      break;
  }
  WrapPending = 0;
  switch (b) {
    case 0:
    case 17:
    case 19:
    case 26:
    case 127:
      return;
    case 9:
      Tab();
      return;
    case 12:
      if (DisplayOn) ClearWindow();
      EchoByte(12);
      return;
    case 14:
      UseG1 = 1;
      return;
    case 15:
      UseG1 = 0;
      return;
    case 27:
      ResetSequence();
      InEscape = 1;
      return;
    default:
      ShowByte(b);  // the other control bytes show as their glyphs; 8 moves left
      return;
  }
}

}  // namespace

void TermPutBlock(const uint8_t* data, int count) {
  int i = 0;
  while (i < count) {
    const uint8_t b = data[i];
    if (InEscape && !ShowControls) {
      const int n = SequenceNumbers(data + i, count - i);
      if (n > 0) {
        i += n;
        continue;
      }
      EscapeByte(b);
      ++i;
    } else if (b >= 32 && b != 127 && !ShowControls) {
      i += PrintableRun(data + i, count - i);
    } else {
      TermPutChar(b);
      ++i;
    }
  }
}

void EscapeByte(uint8_t b) {
  if (SeqLength > kSeqTextMax) {
    InEscape = 0;
    return;
  }
  if (Vt52Addr && Emulation != 0) {
    // Rows and columns come as 32 + the 0-based value; a byte below 32 (a control byte in
    // the address) is the first row or column, never a value past the end of the area.
    Params[Vt52AddrCount] = static_cast<uint16_t>(b >= 32 ? b - 31 : 1);
    if (++Vt52AddrCount >= 2) {
      ParamCount = 2;
      Vt52Addr = 0;
      InEscape = 0;
      CursorPosition();
    }
    return;
  }
  // Digits and separators after "[" or "{" are collected by both tables alike.
  if ((SeqIntro == '[' || SeqIntro == '{') && ((b >= '0' && b <= '9') || b == ';')) {
    Collect(b);
    return;
  }
  SequenceEnd(b);
}

void Collect(uint8_t b) {
  const char u = (b >= 'a' && b <= 'z') ? static_cast<char>(b - 32) : static_cast<char>(b);
  if (SeqLength < kSeqTextSize - 1) {
    SeqText[SeqLength++] = u;
    SeqText[SeqLength] = 0;
  }
  // Digits first: they are most of what a sequence holds.
  if (u >= '0' && u <= '9') {
    uint16_t& p = Params[ParamCount - 1];
    p = static_cast<uint16_t>(p * 10 + (u - '0'));
    InEscape = 1;
    return;
  }
  if ((u >= 'A' && u <= 'G') || (u >= 'L' && u <= 'P') || u == 'T' || u == 'S' || u == '#' ||
      u == '+' || u == '-' || u == '>' || u == '<' || u == '.' || u == '?') {
    InEscape = 1;
    return;
  }
  if (u == ';' || u == ',') {
    // Parameters past the table's end are dropped; their digits add to the last one kept.
    if (ParamCount < kMaxParams) {
      Params[ParamCount] = 0;
      ++ParamCount;
    }
    InEscape = 1;
    return;
  }
  if (Emulation == 2 && (u == 'W' || u == 'X' || u == ']' || u == '^' || u == '_')) {
    InEscape = 1;
    return;
  }
  ShowSequenceText();
}

namespace {

void ShowSequenceText() {
  InEscape = 0;
  char text[kSeqTextSize];
  const uint16_t length = SeqLength;
  std::memcpy(text, SeqText, length);
  uint16_t params[kMaxParams];
  const uint16_t count = ParamCount;
  std::memcpy(params, Params, sizeof params);
  for (uint16_t i = 0; i < length; ++i) TermPutChar(static_cast<uint8_t>(text[i]));
  // The shown text may itself have opened a new sequence: its numbers are kept for it.
  uint16_t opened[kMaxParams];
  const uint16_t openedCount = ParamCount;
  std::memcpy(opened, Params, sizeof opened);
  std::memcpy(Params, params, sizeof params);
  ParamCount = count;
  SelectGraphics();
  std::memcpy(Params, opened, sizeof opened);
  ParamCount = openedCount;
}

}  // namespace

void PlayCollected() {
  char text[kSeqTextSize + 1];
  std::memcpy(text, SeqText, SeqLength);
  text[SeqLength] = ' ';
  text[SeqLength + 1] = 0;
  PlayMusic(text);
}
