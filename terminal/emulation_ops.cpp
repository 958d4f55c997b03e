// The emulation's operations on the terminal area: output with the scroll region, cursor
// moves, erasing, colours, modes, the save-cursor slot and the printer. Every cursor position
// they set stays inside the terminal area (columns 1-80, rows 1 to TermBottomRow).
#include <cstring>

#include "base/settings.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/printer.h"
#include "terminal/capture.h"
#include "terminal/emulation.h"
#include "terminal/emulation_impl.h"
#include "terminal/terminal.h"

namespace {

// Carries out what a parsed escape sequence or control byte asks for, taking its numbers from the
// shared sequence parameters. Shown text and line moves go to the console while DisplayOn is set,
// and to the printer and capture either way. When a scroll region is in force, RegionCheck first
// picks the active window, because that window decides where output scrolls; OutsideRegion records
// that choice between calls. Operations that blank cells switch to the erase colours and must put
// the current attributes back before they return. Positions are either absolute or relative to the
// active window, so a window change has to come before a relative move.
int Clamp(int value, int low, int high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

// The floor of 1 keeps the ranges given to Clamp in order: with a bottom row of 0, Clamp(5, 1, 0)
// would return row 0.
int LastTermRow() {
  return TermBottomRow >= 1 ? TermBottomRow : 1;
}

// VT100 and VT52 blank new and erased cells in the online colours; TTY/ANSI in the current
// ones (BBS screens paint backgrounds that way).
void EraseColours() {
  if (Emulation != 0) SetColor(Settings.onlineFg, Settings.onlineBg);
}

void RestoreColours() {
  SetColor(AttrFg, AttrBg);
}

// An empty range (right < left) draws nothing, and the width is cut to 80 so that the blanks and
// the terminator fit the 81 bytes.
void BlankColumns(int left, int right, int row) {
  if (right < left) return;
  char blanks[81];
  const int count = right - left + 1 > 80 ? 80 : right - left + 1;
  std::memset(blanks, ' ', static_cast<size_t>(count));
  blanks[count] = 0;
  ConWriteAt(left, row, blanks);
}

// Moves the cursor by a count of rows and columns, limited to the terminal area.
void MoveCursor(int rows, int cols) {
  int col = 0, row = 0;
  GetCursorAbs(&col, &row);
  GotoAbs(Clamp(col + cols, 1, 80), Clamp(row + rows, 1, LastTermRow()));
}

// A missing count and an explicit 0 both arrive as 0 and mean one step.
int MoveCount() {
  const int count = SeqParam(0);
  return count == 0 ? 1 : count;
}

void ApplyMode(bool set) {
  int mode = SeqParam(0);
  // A missing or zero mode number is handled as mode 1.
  if (mode == 0) mode = 1;
  const uint8_t value = set ? 1 : 0;
  switch (mode) {
    case 1:
      // Application cursor keys can be switched off at any time, but are switched on only while
      // KeypadApp is set.
      if (!set) {
        CursorApp = 0;
      } else if (KeypadApp) {
        CursorApp = 1;
      }
      break;
    case 2:
      // Only the reset form acts: it leaves the current emulation for VT52.
      if (!set) Emulation = 2;
      break;
    case 4:
      // The text is checked as well as the number, so a private "?4" does not touch insert mode.
      if (SeqText[0] == '4') InsertMode = value;
      break;
    case 6:
      OriginMode = value;
      // Changing origin mode homes the cursor. The sequence's own parameters are overwritten with
      // a single 0, which CursorPosition reads as row 1, column 1 under the new mode.
      ParamCount = 1;
      Params[0] = 0;
      CursorPosition();
      break;
    case 7:
      LineWrap = value;
      break;
    case 20:
      NewLineMode = value;
      break;
    default:
      break;
  }
}

}  // namespace

void ShowByte(uint8_t c) {
  if (DisplayOn) {
    // The window has to be right before the byte is written, since a wrap or scroll takes place
    // inside it.
    if (RegionInForce()) RegionCheck();
    ConPutc(c);
  }
  EchoByte(c);
}

void EchoByte(uint8_t c) {
  if (PrinterEcho) {
    PrintByte(c);
    // Only line feeds count towards a page. With linesPerPage at 0 or below, the form feed follows
    // the 60th one.
    if (c == 10 && (Settings.paginatePrinter[0] == 'T' || Settings.paginatePrinter[0] == 't')) {
      const int perPage = Settings.linesPerPage > 0 ? Settings.linesPerPage : 60;
      if (++PrintedLines >= perPage) {
        PrintByte(12);
        PrintedLines = 0;
      }
    }
  }
  CaptureChar(c);
}

// The cursor outside the region (below it, or above it without origin mode) writes in the
// whole terminal area, so nothing lands outside the active window.
void RegionCheck() {
  int col = 0, row = 0;
  GetCursorAbs(&col, &row);
  if (row < ScrollTop || row > ScrollBottom) {
    TermAreaWindow();
    // The region window is set again only on the way back in, not for every byte shown inside the
    // region.
    OutsideRegion = 1;
  } else if (OutsideRegion) {
    TermRegionWindow();
    OutsideRegion = 0;
  }
}

void CarriageReturn() {
  if (DisplayOn) {
    if (RegionInForce()) RegionCheck();
    ConPutc(13);
  }
  EchoByte(13);
}

// The console gets CR and LF, while printer and capture get the LF alone. The column is read
// beforehand and restored afterwards: from column 10 the cursor ends at column 10 of the new row.
// The erase colours are set first because a scroll may bring in a blank row.
void LineFeed() {
  EraseColours();
  int col = 0, row = 0;
  GetCursorAbs(&col, &row);
  if (DisplayOn) {
    if (RegionInForce()) RegionCheck();
    ConPutc(13);
    ConPutc(10);
  }
  EchoByte(10);
  RestoreColours();
  if (col > 1 && DisplayOn) {
    int newCol = 0, newRow = 0;
    GetCursorAbs(&newCol, &newRow);
    GotoAbs(Clamp(col, 1, 80), newRow);
  }
}

namespace {

bool WindowIsTermArea() {
  return WinLeft == 1 && WinRight == 80 && WinTop == 1 && WinBottom == LastTermRow();
}

}  // namespace

void CursorPosition() {
  // Without a region the terminal area is the region: no window needs to change.
  const bool keepWindow = !RegionInForce() && WindowIsTermArea();
  if (!keepWindow) {
    if (OriginMode) {
      TermRegionWindow();
    } else {
      TermAreaWindow();
    }
  }
  // Cleared even if the target row lies outside the region; the next output calls RegionCheck,
  // which sets it again from the real cursor row.
  OutsideRegion = 0;
  // With one parameter the column is 1, so "5" means row 5, column 1. Zero stands for 1 in both
  // places.
  int col = ParamCount == 1 ? 0 : SeqParam(1);
  if (col == 0) col = 1;
  int row = SeqParam(0);
  if (row > TermBottomRow) row = TermBottomRow;
  if (row == 0) row = 1;
  // Origin mode counts inside the region: the row is limited to its height as well.
  GotoXY(Clamp(col, 1, WinRight - WinLeft + 1), Clamp(row, 1, WinBottom - WinTop + 1));
  if (!OriginMode && !keepWindow) TermRegionWindow();
}

void CursorUp() {
  MoveCursor(-MoveCount(), 0);
}
void CursorDown() {
  MoveCursor(MoveCount(), 0);
}
void CursorRight() {
  MoveCursor(0, MoveCount());
}
void CursorLeft() {
  MoveCursor(0, -MoveCount());
}

// RegionCheck runs first so that WinTop belongs to the window the cursor is in. On that top row a
// line is inserted and the cursor stays; below it the cursor just moves up.
void ReverseIndex() {
  if (RegionInForce()) RegionCheck();
  int col = 0, row = 0;
  GetCursorAbs(&col, &row);
  if (row == WinTop) {
    EraseColours();
    InsertLine();
    RestoreColours();
    GotoAbs(col, row);
  } else if (row > 1) {
    GotoAbs(col, row - 1);
  }
}

void EraseDisplay() {
  EraseColours();
  int col = 0, row = 0;
  GetCursorAbs(&col, &row);
  // Without origin mode the erase covers the whole terminal area, including rows outside the
  // scroll region; the region window is put back at the end.
  if (!OriginMode) TermAreaWindow();
  const bool inWindow = row >= WinTop && row <= WinBottom;
  switch (SeqParam(0)) {
    case 0:
      if (inWindow) {
        ClearToEol();
        for (int r = row + 1; r <= WinBottom; ++r) BlankColumns(WinLeft, WinRight, r);
      }
      GotoAbs(col, row);
      break;
    case 1:
      if (inWindow) {
        for (int r = WinTop; r < row; ++r) BlankColumns(WinLeft, WinRight, r);
        // The cursor's own cell is erased too.
        BlankColumns(WinLeft, col, row);
      }
      GotoAbs(col, row);
      break;
    case 2:
      ClearWindow();
      break;
    default:
      break;
  }
  RestoreColours();
  OutsideRegion = 0;
  TermRegionWindow();
}

// Works on columns 1 to 80 of the cursor's row whatever the window, then puts the cursor back
// where it was.
void EraseLine() {
  EraseColours();
  int col = 0, row = 0;
  GetCursorAbs(&col, &row);
  switch (SeqParam(0)) {
    case 0:
      BlankColumns(col, 80, row);
      break;
    case 1:
      BlankColumns(1, col, row);
      break;
    case 2:
      BlankColumns(1, 80, row);
      break;
    default:
      break;
  }
  RestoreColours();
  GotoAbs(col, row);
}

void SelectGraphics() {
  // ANSI and PC colours have red and blue swapped: parameter 31 (red) gives index 1 and so PC
  // colour 4.
  static constexpr uint16_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // Taking the colour modulo 8 drops the old bold and blink before the current ones are added.
  // "1;31" and "31;1" therefore both end at 4 + 8 = 12.
  const auto rebuild = [] {
    for (int i = 0; i < 8; ++i) ColorMap[i] = static_cast<uint16_t>(i + Bold + Blink);
    SetTermFg(AttrFg % 8 + Bold + Blink);
  };
  const int count = ParamCount < kMaxParams ? ParamCount : kMaxParams;
  for (int i = 0; i < count; ++i) {
    const uint16_t p = Params[i];
    if (p == 0) {
      Bold = 0;
      Blink = 0;
      rebuild();
      SetTermFg(Settings.onlineFg);
      SetTermBg(Settings.onlineBg);
    } else if (p == 1) {
      Bold = 8;
      rebuild();
    } else if (p == 4) {
      SetTermFg(1);
    } else if (p == 5) {
      Blink = 0x80;
      rebuild();
    } else if (p == 7) {
      SetTermFg(Settings.onlineBg);
      SetTermBg(Settings.onlineFg);
    } else if (p == 8) {
      SetTermFg(AttrBg);
    } else if (p >= 30 && p <= 37) {
      SetTermFg(ColorMap[kAnsiToPc[p - 30]]);
    } else if (p >= 40 && p <= 47) {
      // Backgrounds bypass ColorMap, so bold and blink are not added to them.
      SetTermBg(kAnsiToPc[p - 40]);
    }
  }
  SetColor(AttrFg, AttrBg);
}

void SetMode() {
  ApplyMode(true);
}
void ResetMode() {
  ApplyMode(false);
}

// The "?" forms switch the echo and leave the display alone; plain "5" sends output to the printer
// instead of the screen, and plain "4" undoes that.
void PrinterControl() {
  if (std::strcmp(SeqText, "?5") == 0) {
    PrinterEcho = 1;
    StatusRefresh();
  } else if (std::strcmp(SeqText, "?4") == 0) {
    PrinterEcho = 0;
    StatusRefresh();
  } else if (std::strcmp(SeqText, "5") == 0) {
    DisplayOn = 0;
    PrinterEcho = 1;
    StatusRefresh();
  } else if (std::strcmp(SeqText, "4") == 0) {
    DisplayOn = 1;
    PrinterEcho = 0;
    StatusRefresh();
  }
  if (SeqParam(0) == 0) PrintScreen();
}

// The position is relative to the active window, as RestoreCursor expects.
void SaveCursor() {
  const int col = WhereX(), row = WhereY();
  SavedCol = static_cast<uint16_t>(col < 1 ? 1 : col);
  SavedRow = static_cast<uint16_t>(row < 1 ? 1 : row);
  SavedCursorMode = static_cast<uint16_t>(CursorMode);
  SavedFg = AttrFg;
  SavedBg = AttrBg;
}

void RestoreCursor() {
  SetTermFg(SavedFg);
  SetTermBg(SavedBg);
  SetColor(AttrFg, AttrBg);
  // The window may have shrunk since the save: a saved row 20 in a window 10 rows high becomes row
  // 10.
  GotoXY(Clamp(SavedCol, 1, WinRight - WinLeft + 1), Clamp(SavedRow, 1, WinBottom - WinTop + 1));
  if (!CursorHidden) SetCursorShape(SavedCursorMode ? 1 : 0);
}

// The BIOS print-screen service copies every row of the screen to the printer, each ended by
// CR LF; the form feed that follows ejects the page.
void PrintScreen() {
  const uint8_t* cells = VideoBuffer;
  if (cells) {
    for (int row = 0; row < ScreenRows; ++row) {
      // Each cell takes two bytes with the character first, so row 1, column 0 is read at offset
      // 160.
      for (int col = 0; col < 80; ++col) PrintByte(cells[(row * 80 + col) * 2]);
      PrintByte(13);
      PrintByte(10);
    }
  }
  PrintByte(12);
}

uint8_t PrintByte(uint8_t byte) {
  return PcPrinterWrite(byte);
}

// A RestoreCursor with no SaveCursor in between then goes to the window's top left corner.
void SaveCursorDefaults() {
  SavedCol = 1;
  SavedRow = 1;
  SavedCursorMode = static_cast<uint16_t>(CursorMode);
  SavedFg = static_cast<uint16_t>(Foreground);
  SavedBg = static_cast<uint16_t>(Background);
}

// With origin mode on, CursorPosition counts rows from the top of the remote half of the split
// screen.
void EmulationSplitModes() {
  OriginMode = 1;
  LineWrap = 1;
}

// The page count restarts with every toggle.
void PrinterEchoToggle() {
  PrinterEcho = !PrinterEcho;
  PrintedLines = 0;
}
