// Emulated text video: the cell buffer and the BIOS video services that act on it.
#include "platform/video.h"

#include <algorithm>

#include "platform/keyboard.h"

// Keeps the whole text screen in one global structure and changes it as the BIOS video calls
// would. The cursor calls decide where the next character write or read lands, and the current row
// count bounds character writes and scrolls. A scroll first clips its rectangle, then moves rows,
// then blanks the rows left free. Nothing here draws on the host.
constinit PcVideo pcVideo{};

namespace {

constexpr uint8_t kBlankAttr = 0x07;

// Does no range check, so callers must pass clipped or clamped coordinates. Column 5 of row 2 is
// byte (2 * 80 + 5) * 2 = 330.
uint8_t* Cell(int col, int row) {
  return &pcVideo.mem[(row * kVideoCols + col) * 2];
}

void ClearRows(int fromRow, int toRow, uint8_t attr) {
  for (int r = fromRow; r <= toRow; ++r)
    for (int c = 0; c < kVideoCols; ++c) {
      Cell(c, r)[0] = ' ';
      Cell(c, r)[1] = attr;
    }
}

// Clips a BIOS rectangle to the screen; false when nothing of it is left.
bool ClipRect(int* left, int* top, int* right, int* bottom) {
  *left = std::max(*left, 0);
  *top = std::max(*top, 0);
  *right = std::min(*right, kVideoCols - 1);
  *bottom = std::min(*bottom, pcVideo.rows - 1);
  return *left <= *right && *top <= *bottom;
}

void BlankLine(int row, int left, int right, uint8_t attr) {
  for (int c = left; c <= right; ++c) {
    Cell(c, row)[0] = ' ';
    Cell(c, row)[1] = attr;
  }
}

void CopyLine(int toRow, int fromRow, int left, int right) {
  // The end pointer lies two bytes past the right-hand cell, so that cell's character and
  // attribute are both copied.
  std::copy(Cell(left, fromRow), Cell(right, fromRow) + 2, Cell(left, toRow));
}

}  // namespace

void PcVideoReset() {
  // The height limit belongs to the host terminal, not to the emulated machine, so it must survive
  // the reset.
  int hostRows = pcVideo.hostMaxRows;
  pcVideo = PcVideo{};
  pcVideo.hostMaxRows = hostRows;
  ClearRows(0, kVideoMaxRows - 1, kBlankAttr);
  // EGA information: EGA active, 256K, not monochrome.
  BiosSetEgaInfoByte(0x60);
}

uint8_t* VideoMemory() {
  return pcVideo.mem.data();
}

uint8_t BiosGetVideoMode() {
  return pcVideo.mode;
}

void BiosSetVideoMode(uint8_t mode) {
  pcVideo.mode = mode & 0x7F;
  pcVideo.rows = 25;
  pcVideo.cursorCol = pcVideo.cursorRow = 0;
  pcVideo.cursorShape = 0x0607;
  // Bit 7 of the mode asks the BIOS to keep the buffer.
  if (!(mode & 0x80)) ClearRows(0, kVideoMaxRows - 1, kBlankAttr);
}

int BiosCharGenLastRow() {
  return pcVideo.rows - 1;
}

void BiosLoad8x8Font() {
  if (pcVideo.hostMaxRows >= 50)
    pcVideo.rows = 50;
  else if (pcVideo.hostMaxRows >= 43)
    pcVideo.rows = 43;
  else
    return;
  // BiosSetCursorPos accepts rows up to 49 in every mode, so the cursor may stand below the new
  // last row; with 43 rows it is pulled back to row 42.
  pcVideo.cursorRow = std::min(pcVideo.cursorRow, pcVideo.rows - 1);
}

void BiosSetCursorPos(int col, int row) {
  pcVideo.cursorCol = std::clamp(col, 0, kVideoCols - 1);
  pcVideo.cursorRow = std::clamp(row, 0, kVideoMaxRows - 1);
}

void BiosGetCursorPos(int* col, int* row) {
  if (col) *col = pcVideo.cursorCol;
  if (row) *row = pcVideo.cursorRow;
}

void BiosSetCursorShape(uint16_t shape) {
  pcVideo.cursorShape = shape;
}
uint16_t BiosGetCursorShape() {
  return pcVideo.cursorShape;
}

void BiosWriteCharAttr(uint8_t ch, uint8_t attr, int count) {
  // The BIOS writes on through the following rows of the buffer; it stops at the last row.
  int pos = pcVideo.cursorRow * kVideoCols + pcVideo.cursorCol;
  // A cursor below the current rows writes nothing: row 30 in a 25-row mode gives pos 2400 and end
  // 2000.
  int end = std::min(pos + std::max(count, 0), pcVideo.rows * kVideoCols);
  for (; pos < end; ++pos) {
    pcVideo.mem[pos * 2] = ch;
    pcVideo.mem[pos * 2 + 1] = attr;
  }
}

uint16_t BiosReadCharAttr() {
  const uint8_t* cell = Cell(pcVideo.cursorCol, pcVideo.cursorRow);
  return static_cast<uint16_t>(cell[1] << 8 | cell[0]);
}

void BiosScrollUp(int lines, uint8_t attr, int left, int top, int right, int bottom) {
  if (!ClipRect(&left, &top, &right, &bottom)) return;
  int height = bottom - top + 1;
  // With lines equal to the height the copy loop below never runs, and the blanking loop clears
  // the whole rectangle.
  if (lines <= 0 || lines >= height) lines = height;
  // Going from the top down reads each source row before it is overwritten. For rows 0-24 and 2
  // lines, rows 2-24 move to 0-22, then 23 and 24 are blanked.
  for (int r = top; r + lines <= bottom; ++r) CopyLine(r, r + lines, left, right);
  for (int r = bottom - lines + 1; r <= bottom; ++r) BlankLine(r, left, right, attr);
}

void BiosScrollDown(int lines, uint8_t attr, int left, int top, int right, int bottom) {
  if (!ClipRect(&left, &top, &right, &bottom)) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  // Runs from the bottom up, because here the destination lies below its source; the other
  // direction would repeat the top rows.
  for (int r = bottom; r - lines >= top; --r) CopyLine(r, r - lines, left, right);
  for (int r = top; r < top + lines; ++r) BlankLine(r, left, right, attr);
}

bool BiosIsVga() {
  return true;
}
bool BiosIsEga() {
  return true;
}

uint8_t BiosEgaInfoByte() {
  return biosDataArea[kBiosEgaInfo];
}
void BiosSetEgaInfoByte(uint8_t value) {
  biosDataArea[kBiosEgaInfo] = value;
}

uint8_t PcCrtStatus() {
  return 0x09;
}
