// Video output layer: state, detection, the active window, cursor and the two output paths.
#include "console/video.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/settings.h"
#include "console/window.h"
#include "platform/events.h"
#include "platform/video.h"

uint8_t CurrentAttr = 7;
uint8_t CursorHidden = 0;
int CursorMode = 0;
int ScreenLastRow = 24;
int ScreenRows = 25;
int BiosRows = 25;
uint16_t VideoSegment = 0xB800;
int WinEndOffset = 3998;
int WinLeft = 1, WinTop = 1, WinRight = 80, WinBottom = 25;
int WinLeftOffset = 0;
int NoSnowWait = 1;
uint8_t* VideoBuffer = nullptr;
int IsCga = 0, IsEga = 0, IsVga = 0, IsMono = 0;
int Background = 0;
int Foreground = 7;
int StartMode = 3;
int VideoMode = 3;
int DvPresent = 0, DvMajor = 0, DvMinor = 0;

namespace {

constexpr int kRowBytes = 160;
constexpr int kMaxRetraceReads = 65536;

// Byte offset of an absolute 1-based cell in the text buffer.
int CellOffset(int col, int row) {
  return row * kRowBytes + col * 2 - 162;
}

// Text, line clearing and in-line shifts go through the BIOS unless the setting begins with F.
bool BiosText() {
  return Settings.biosVideo[0] != 'F';
}
// Rectangles go through the BIOS only with "TRUE".
bool BiosRects() {
  return Settings.biosVideo[0] == 'T';
}

uint8_t* Buffer() {
  return VideoBuffer ? VideoBuffer : VideoMemory();
}

int Clamp(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Limits an absolute rectangle to the screen; false when nothing of it is left.
bool ClipRect(int* left, int* top, int* right, int* bottom) {
  *left = Clamp(*left, 1, kVideoCols);
  *right = Clamp(*right, 1, kVideoCols);
  *top = Clamp(*top, 1, ScreenRows);
  *bottom = Clamp(*bottom, 1, ScreenRows);
  return *left <= *right && *top <= *bottom;
}

// Stores one cell through the direct path (absolute 1-based place on the screen).
void PutDirect(int col, int row, uint16_t cell) {
  DirectPutCell(VideoSegment, CellOffset(col, row), cell, NoSnowWait);
}

// Stores count cells of the characters in one attribute from p on, a cell word at a time: on
// this little-endian host the word's low byte, the character, comes first, as on the PC.
static_assert(std::endian::native == std::endian::little);
void StoreCells(uint8_t* p, const uint8_t* text, int count, uint8_t attr) {
  const uint16_t high = static_cast<uint16_t>(attr << 8);
  for (int i = 0; i < count; ++i) {
    const uint16_t cell = static_cast<uint16_t>(high | text[i]);
    std::memcpy(p + i * 2, &cell, 2);
  }
}

uint16_t MakeCell(int ch, uint8_t attr) {
  return static_cast<uint16_t>((attr << 8) | static_cast<uint8_t>(ch));
}

// A new row count reported by the BIOS: the terminal area follows the change.
void AdoptRows(int lastRow) {
  TermBottomRow = static_cast<uint8_t>(TermBottomRow + (lastRow + 1 - ScreenRows));
  ScreenLastRow = lastRow;
  ScreenRows = lastRow + 1;
}

// The CGA snow test: watches the retrace bit of the status port for about 15 hundredths.
// A bit that is ever seen clear means the adapter shows snow and every cell waits for it.
void SnowTest() {
  NoSnowWait = 0;
  for (int sample = 0; sample < 15; ++sample) {
    if ((PcCrtStatus() & 0x08) == 0) return;
    PcSleepMs(10);
  }
  NoSnowWait = 1;
}

}  // namespace

void VideoReset() {
  CurrentAttr = 7;
  CursorHidden = 0;
  CursorMode = 0;
  ScreenLastRow = 24;
  ScreenRows = 25;
  BiosRows = 25;
  VideoSegment = 0xB800;
  WinEndOffset = 3998;
  WinLeft = 1, WinTop = 1, WinRight = 80, WinBottom = 25;
  WinLeftOffset = 0;
  NoSnowWait = 1;
  VideoBuffer = VideoMemory();
  IsCga = IsEga = IsVga = IsMono = 0;
  Background = 0;
  Foreground = 7;
  StartMode = 3;
  VideoMode = 3;
  DvPresent = DvMajor = DvMinor = 0;
}

void VideoInit() {
  DvPresent = IsEga = IsVga = IsMono = IsCga = 0;
  VideoMode = StartMode = BiosGetVideoMode();
  if (VideoMode != 3 && VideoMode != 7) {
    BiosSetVideoMode(3);
    VideoMode = 3;
  }
  VideoSegment = 0xB800;
  if (VideoMode == 7) {
    IsMono = 1;
    VideoSegment = 0xB000;
  } else if (BiosIsVga()) {
    IsVga = 1;
  } else if (BiosIsEga()) {
    IsEga = 1;
  }
  // DESQview is never present here: its shadow buffer is never asked for.
  VideoBuffer = VideoMemory();
  if (!IsMono && (IsEga || IsVga) && VideoMode == 3) {
    const int rows = BiosCharGenLastRow() + 1;
    BiosRows = rows;
    if (rows > 25 && rows <= 50) {
      AdoptRows(rows - 1);
      WinBottom = rows;
      WinEndOffset = CellOffset(WinRight, WinBottom);
    }
  }
  if (!IsEga && !IsVga && !IsMono) {
    IsCga = 1;
    if (!DvPresent) SnowTest();
    if (NoSnowWait == 0) {
      SetColor(7, 0);
      return;
    }
  }
  NoSnowWait = 1;
  SetColor(7, 0);
}

void SetRows8x8() {
  if (!(IsEga || IsVga) || ScreenRows > 25) return;
  BiosLoad8x8Font();
  AdoptRows(BiosCharGenLastRow());
  SetCursorShape(0);
}

void SetRows25() {
  if (ScreenRows < 43) return;
  BiosSetVideoMode(3);
  AdoptRows(BiosCharGenLastRow());
  SetCursorShape(0);
}

uint8_t SetColor(int fg, int bg) {
  Foreground = fg & 0x8F;
  Background = bg & 7;
  CurrentAttr = static_cast<uint8_t>(Background * 16 + Foreground);
  return CurrentAttr;
}

void GetColor(int* fg, int* bg) {
  *fg = Foreground;
  *bg = Background;
}

void RestoreAttr(uint8_t attr) {
  CurrentAttr = attr;
}

void SetWindow(int left, int top, int right, int bottom) {
  if (!ClipRect(&left, &top, &right, &bottom)) {
    right = left > right ? left : right;
    bottom = top > bottom ? top : bottom;
  }
  WinLeft = left;
  WinTop = top;
  WinRight = right;
  WinBottom = bottom;
  WinEndOffset = CellOffset(right, bottom);
  WinLeftOffset = (left - 1) * 2;
  GotoXY(1, 1);
}

void GotoAbs(int col, int row) {
  // The cursor never leaves the screen, so output at the cursor stays inside the buffer.
  BiosSetCursorPos(Clamp(col, 1, kVideoCols) - 1, Clamp(row, 1, ScreenRows) - 1);
}

void GotoXY(int col, int row) {
  GotoAbs(WinLeft + col - 1, WinTop + row - 1);
}

void WhereXY(int* col, int* row) {
  GetCursorAbs(col, row);
  *col -= WinLeft - 1;
  *row -= WinTop - 1;
}

int WhereX() {
  int c, r;
  WhereXY(&c, &r);
  return c;
}

int WhereY() {
  int c, r;
  WhereXY(&c, &r);
  return r;
}

void ClearWindow() {
  BiosScrollUp(0, CurrentAttr, WinLeft - 1, WinTop - 1, WinRight - 1, WinBottom - 1);
  GotoXY(1, 1);
}

void ClearToEol() {
  int col, row;
  GetCursorAbs(&col, &row);
  const int count = WinRight - col + 1;
  if (count <= 0) return;
  if (BiosText()) {
    BiosWriteCharAttr(' ', CurrentAttr, count);
    return;
  }
  for (int c = col; c <= WinRight; ++c) PutDirect(c, row, MakeCell(' ', CurrentAttr));
}

void ConPutc(int ch) {
  int col, row;
  GetCursorAbs(&col, &row);
  switch (ch) {
    case 8:
      if (col > WinLeft) --col;
      break;
    case 10:
      ++row;
      break;
    case 13:
      col = WinLeft;
      break;
    default:
      if (BiosText()) {
        BiosWriteCharAttr(static_cast<uint8_t>(ch), CurrentAttr, 1);
      } else {
        PutDirect(col, row, MakeCell(ch, CurrentAttr));
      }
      if (++col > WinRight) {
        col = WinLeft;
        ++row;
      }
      break;
  }
  if (row > WinBottom) {
    ScrollWindowUp();
    row = WinBottom;
  }
  GotoAbs(col, row);
}

void ConPutGlyphs(const uint8_t* text, int count) {
  if (count <= 0) return;
  int col, row;
  GetCursorAbs(&col, &row);
  // Cells can go straight into the buffer a row at a time on the direct path without a
  // retrace wait; every other case steps one cell as ConPutc does.
  const bool bios = BiosText();
  const bool rows = !bios && NoSnowWait && WinRight <= kVideoCols;
  while (count > 0) {
    if (rows && col >= 1 && col <= WinRight && row >= 1 && row <= WinBottom && row <= ScreenRows) {
      int n = WinRight - col + 1;
      if (n > count) n = count;
      StoreCells(Buffer() + CellOffset(col, row), text, n, CurrentAttr);
      text += n;
      count -= n;
      col += n;
    } else {
      if (bios) {
        BiosSetCursorPos(col - 1, row - 1);
        BiosWriteCharAttr(*text, CurrentAttr, 1);
      } else {
        PutDirect(col, row, MakeCell(*text, CurrentAttr));
      }
      ++text;
      --count;
      ++col;
    }
    if (col > WinRight) {
      col = WinLeft;
      ++row;
    }
    if (row > WinBottom) {
      ScrollWindowUp();
      row = WinBottom;
    }
    // The place ConPutc would leave the cursor at after this byte.
    col = Clamp(col, 1, kVideoCols);
    row = Clamp(row, 1, ScreenRows);
  }
  GotoAbs(col, row);
}

namespace {

// ConPutGlyph's every other case, out of line so that the common one needs no stack frame.
[[gnu::noinline]] void PutGlyphStepped(uint8_t ch) {
  ConPutGlyphs(&ch, 1);
}

}  // namespace

void ConPutGlyph(uint8_t ch) {
  int col, row;
  GetCursorAbs(&col, &row);
  if (col < WinRight && row <= WinBottom && row <= ScreenRows && WinRight <= kVideoCols &&
      NoSnowWait && VideoBuffer && !BiosText()) {
    uint8_t* p = VideoBuffer + CellOffset(col, row);
    p[0] = ch;
    p[1] = CurrentAttr;
    BiosSetCursorPos(col, row - 1);  // one column right, 0-based
    return;
  }
  PutGlyphStepped(ch);
}

void ConPuts(const char* text) {
  for (; *text; ++text) ConPutc(static_cast<uint8_t>(*text));
}

void ConPrintf(const char* format, ...) {
  char buf[kConPrintfBytes];
  va_list args;
  va_start(args, format);
  vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  ConPuts(buf);
}

void ConPrintAt(int col, int row, const char* format, ...) {
  GotoXY(col, row);
  char buf[kConPrintfBytes];
  va_list args;
  va_start(args, format);
  vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  ConPuts(buf);
}

void ConWriteAt(int col, int row, const char* text) {
  if (col < 1 || col > kVideoCols || row < 1 || row > ScreenRows) return;
  int saveCol = 0, saveRow = 0;
  const bool bios = BiosText();
  if (!bios && NoSnowWait) {
    // The direct path without a retrace wait stores a row's cells in one pass.
    uint8_t* buffer = Buffer();
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    size_t left = std::strlen(text);
    while (left > 0 && row <= ScreenRows) {
      const int n = left < static_cast<size_t>(kVideoCols - col + 1) ? static_cast<int>(left)
                                                                     : kVideoCols - col + 1;
      StoreCells(buffer + CellOffset(col, row), bytes, n, CurrentAttr);
      bytes += n;
      left -= static_cast<size_t>(n);
      col = 1;
      ++row;
    }
    return;
  }
  if (bios) BiosGetCursorPos(&saveCol, &saveRow);
  for (; *text; ++text) {
    if (row > ScreenRows) break;  // the end of the screen ends the text
    const uint16_t cell = MakeCell(static_cast<uint8_t>(*text), CurrentAttr);
    if (bios) {
      BiosPutCellAt(col - 1, row - 1, cell);
    } else {
      PutDirect(col, row, cell);
    }
    if (++col > kVideoCols) {
      col = 1;
      ++row;
    }
  }
  if (bios) BiosSetCursorPos(saveCol, saveRow);
}

void InsertChars(int col, int row, int ch, int count) {
  const int x = WinLeft + col - 1, y = WinTop + row - 1;
  if (x < 1 || x > WinRight || y < 1 || y > ScreenRows || count <= 0) return;
  const int width = WinRight - x + 1;
  if (count > width) count = width;
  const uint16_t fill = MakeCell(ch, CurrentAttr);
  if (!BiosText()) {
    uint8_t* p = Buffer() + CellOffset(x, y);
    std::memmove(p + count * 2, p, static_cast<size_t>(width - count) * 2);
    for (int i = 0; i < count; ++i) {
      p[i * 2] = static_cast<uint8_t>(fill);
      p[i * 2 + 1] = static_cast<uint8_t>(fill >> 8);
    }
    return;
  }
  int saveCol, saveRow;
  BiosGetCursorPos(&saveCol, &saveRow);
  for (int c = WinRight; c >= x + count; --c)
    BiosPutCellAt(c - 1, y - 1, BiosGetCellAt(c - 1 - count, y - 1));
  for (int c = x; c < x + count; ++c) BiosPutCellAt(c - 1, y - 1, fill);
  BiosSetCursorPos(saveCol, saveRow);
}

void DeleteChars(int col, int row, int count) {
  const int x = WinLeft + col - 1, y = WinTop + row - 1;
  if (x < 1 || x > WinRight || y < 1 || y > ScreenRows || count <= 0) return;
  const int width = WinRight - x + 1;
  if (count > width) count = width;
  if (!BiosText()) {
    uint8_t* p = Buffer() + CellOffset(x, y);
    std::memmove(p, p + count * 2, static_cast<size_t>(width - count) * 2);
    for (int i = width - count; i < width; ++i) {
      p[i * 2] = ' ';
      p[i * 2 + 1] = CurrentAttr;
    }
    return;
  }
  int saveCol, saveRow;
  BiosGetCursorPos(&saveCol, &saveRow);
  for (int c = x; c <= WinRight - count; ++c)
    BiosPutCellAt(c - 1, y - 1, BiosGetCellAt(c - 1 + count, y - 1));
  for (int c = WinRight - count + 1; c <= WinRight; ++c) {
    const uint16_t old = BiosGetCellAt(c - 1, y - 1);
    BiosPutCellAt(c - 1, y - 1, static_cast<uint16_t>((old & 0xFF00) | ' '));
  }
  BiosSetCursorPos(saveCol, saveRow);
}

void DeleteLine() {
  int col, row;
  GetCursorAbs(&col, &row);
  if (row < WinTop || row > WinBottom) return;
  BiosScrollUp(1, CurrentAttr, WinLeft - 1, row - 1, WinRight - 1, WinBottom - 1);
}

void InsertLine() {
  int col, row;
  GetCursorAbs(&col, &row);
  if (row < WinTop || row > WinBottom) return;
  BiosScrollDown(1, CurrentAttr, WinLeft - 1, row - 1, WinRight - 1, WinBottom - 1);
}

void ScrollWindowUp() {
  BiosScrollUp(1, CurrentAttr, WinLeft - 1, WinTop - 1, WinRight - 1, WinBottom - 1);
}

void SetCursorShape(int mode) {
  const uint8_t info = BiosEgaInfoByte();
  uint16_t shape;
  if (IsMono) {
    shape = mode ? 0x000C : 0x0B0C;
  } else if (IsEga && !IsVga && ScreenRows > 25) {
    // Cursor emulation off while the shape is set, so the EGA takes the lines as given.
    BiosSetEgaInfoByte(info | 1);
    shape = mode ? 0x001E : 0x0600;
  } else {
    shape = mode ? 0x0007 : 0x0607;
  }
  CursorMode = mode;
  BiosSetCursorShape(shape);
  BiosSetEgaInfoByte(info);
}

void CursorHide() {
  BiosSetCursorShape(0x2000);
  CursorHidden = 1;
}

void CursorShow() {
  SetCursorShape(CursorMode);
  CursorHidden = 0;
}

void CursorHideTemp() {
  if (CursorHidden == 0) BiosSetCursorShape(0x2000);
}

void CursorRestoreTemp() {
  if (CursorHidden == 0) SetCursorShape(CursorMode);
}

void SaveRect(uint8_t* buffer, int left, int top, int right, int bottom) {
  if (!ClipRect(&left, &top, &right, &bottom)) return;
  if (BiosRects()) {
    int saveCol, saveRow;
    BiosGetCursorPos(&saveCol, &saveRow);
    CursorHideTemp();
    for (int r = top; r <= bottom; ++r) {
      for (int c = left; c <= right; ++c) {
        const uint16_t cell = BiosGetCellAt(c - 1, r - 1);
        buffer[CellOffset(c, r)] = static_cast<uint8_t>(cell);
        buffer[CellOffset(c, r) + 1] = static_cast<uint8_t>(cell >> 8);
      }
    }
    BiosSetCursorPos(saveCol, saveRow);
    CursorRestoreTemp();
    return;
  }
  for (int r = top; r <= bottom; ++r) {
    std::memcpy(buffer + CellOffset(left, r), Buffer() + CellOffset(left, r),
                static_cast<size_t>(right - left + 1) * 2);
  }
  DesqviewUpdate(Buffer() + CellOffset(left, top), Buffer() + CellOffset(right, bottom) + 1);
}

void RestoreRect(const uint8_t* buffer, int left, int top, int right, int bottom) {
  if (!ClipRect(&left, &top, &right, &bottom)) return;
  if (BiosRects()) {
    int saveCol, saveRow;
    BiosGetCursorPos(&saveCol, &saveRow);
    CursorHideTemp();
    for (int r = top; r <= bottom; ++r) {
      for (int c = left; c <= right; ++c) {
        const int off = CellOffset(c, r);
        BiosPutCellAt(c - 1, r - 1, static_cast<uint16_t>(buffer[off] | (buffer[off + 1] << 8)));
      }
    }
    BiosSetCursorPos(saveCol, saveRow);
    CursorRestoreTemp();
    return;
  }
  for (int r = top; r <= bottom; ++r) {
    std::memcpy(Buffer() + CellOffset(left, r), buffer + CellOffset(left, r),
                static_cast<size_t>(right - left + 1) * 2);
  }
  DesqviewUpdate(Buffer() + CellOffset(left, top), Buffer() + CellOffset(right, bottom) + 1);
}

void DesqviewReport(int col, int row) {
  if (!DvPresent) return;
  ConPrintAt(col, row, "DESQview %d.%d detected.\r\n", DvMajor, DvMinor);
}

void DesqviewPause() {
  // Without DESQview there is no time slice to give up; the platform's waits do that job.
}

void DesqviewUpdate(const uint8_t* first, const uint8_t* last) {
  // DESQview is never present, so there is no shadow buffer to report; the renderer finds
  // changed cells by itself.
  (void)first;
  (void)last;
}

void BiosPutCellAt(int col, int row, uint16_t cell) {
  BiosSetCursorPos(col, row);
  BiosPutCell(cell);
}

void BiosPutCell(uint16_t cell) {
  BiosWriteCharAttr(static_cast<uint8_t>(cell), static_cast<uint8_t>(cell >> 8), 1);
}

uint16_t BiosGetCellAt(int col, int row) {
  BiosSetCursorPos(col, row);
  return BiosReadCharAttr();
}

void DirectPutCell(uint16_t segment, int offset, uint16_t cell, int noWait) {
  (void)segment;  // only the one text buffer exists
  if (offset < 0 || offset + 1 >= kVideoBytes) return;
  if (!noWait && (PcCrtStatus() & 0x08) == 0) {
    // Let the display-inactive period in progress pass, then store inside the next one. The
    // status port changes by itself within a frame; the reads are bounded all the same.
    int reads = kMaxRetraceReads;
    while ((PcCrtStatus() & 0x01) && --reads > 0) {
    }
    reads = kMaxRetraceReads;
    while ((PcCrtStatus() & 0x09) == 0 && --reads > 0) {
    }
  }
  uint8_t* p = Buffer() + offset;
  p[0] = static_cast<uint8_t>(cell);
  p[1] = static_cast<uint8_t>(cell >> 8);
}
