// Window stack, frames, titles, suspend and resume, highlighted text.
#include "console/window.h"

#include <algorithm>
#include <cstring>

#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/timing.h"
#include "console/keyboard.h"
#include "platform/speaker.h"

// Draws nested framed windows over the terminal screen and takes them off in reverse order.
// WinOpen fits the rectangle to the screen, pushes the cells, record and cursor on WinStack, and
// draws through DrawWindow and DrawFrame; WinClose puts the top entry back and pops it. AttrFg and
// AttrBg hold the terminal colours while no window is open and the window colours afterwards, so
// an open passes the outer pair through WinRetFg and WinRetBg into its stack entry. WinSuspend and
// WinResume step out to the full screen and back without touching the stack.
uint8_t TermBottomRow = 24;
uint8_t ScrollTop = 1, ScrollBottom = 24, ScrollHeight = 24;
uint16_t AttrFg = 7, AttrBg = 0;
int WinInLeft = 1, WinInTop = 1, WinInRight = 80, WinInBottom = 24;
int WinRetBg = 0, WinRetFg = 7;
int WinCount = 0;
std::array<WinStackEntry, kWinStackSize> WinStack{};
int WinRefused = 0;

uint8_t FrameHoriz = 205;
uint8_t FrameVert = 179;
uint8_t FrameTopLeft = 213, FrameTopRight = 184, FrameBottomLeft = 212, FrameBottomRight = 190;
// Empty until WinDefaults or a finished DrawFrame fills it, so WinDefaults has to run before the
// first frame for its top and bottom rows to have a bar.
char FrameLine[81] = {};
int WhistleFreq = 493, WhistleStep = 35, WhistleClick = 2;
int SuspendCol = 1, SuspendRow = 1;

namespace {

void FillFrameLine() {
  std::memset(FrameLine, FrameHoriz, 80);
  FrameLine[80] = 0;
}

// One step of the rising whistle that accompanies each drawn frame line.
void WhistleTick() {
  if (Settings.stopWindowWhistle[0] != 'F') return;
  // Quiet mutes the tone alone: the pitch still rises and the pause is still made.
  if (!Quiet) PcSpeakerOn(WhistleFreq);
  WhistleFreq += WhistleStep;
  DelayMs(static_cast<uint32_t>(WhistleClick));
}

// Writes one cell at an absolute place without moving the cursor or scrolling.
void PutAt(int col, int row, uint8_t ch) {
  const char text[2] = {static_cast<char>(ch), 0};
  ConWriteAt(col, row, text);
}

// One horizontal frame row: corner, FrameLine cut to the inner width, corner.
void FrameRow(int left, int right, int row, uint8_t leftCorner, uint8_t rightCorner) {
  const int inner = std::clamp(right - left - 1, 0, 79);  // FrameLine[80] stays the terminator
  // The shared line is cut in place by a temporary zero and mended after the write. Columns 9 to
  // 72 give inner = 62, so 62 bar characters stand between the corners.
  FrameLine[inner] = 0;
  PutAt(left, row, leftCorner);
  ConWriteAt(left + 1, row, FrameLine);
  PutAt(right, row, rightCorner);
  FrameLine[inner] = static_cast<char>(FrameHoriz);
}

void SaveRecord(std::array<int, 6>* rec) {
  *rec = {WinInLeft, WinInTop, WinInRight, WinInBottom, WinRetBg, WinRetFg};
}

// The index order has to mirror the list in SaveRecord, or edges and colours change places on
// close.
void LoadRecord(const std::array<int, 6>& rec) {
  WinInLeft = rec[0];
  WinInTop = rec[1];
  WinInRight = rec[2];
  WinInBottom = rec[3];
  WinRetBg = rec[4];
  WinRetFg = rec[5];
}

// Makes a window fit on the screen; false when it has no inner area left.
bool FitWindow(int* left, int* top, int* right, int* bottom) {
  *left = std::max(*left, 1);
  *top = std::max(*top, 1);
  *right = std::min(*right, 80);
  *bottom = std::min(*bottom, ScreenRows);
  // A difference of 2 leaves one inner cell: columns 5 to 7 keep column 6.
  return *right - *left >= 2 && *bottom - *top >= 2;
}

}  // namespace

void WinDefaults() {
  WinInLeft = 1;
  WinInTop = 1;
  WinInRight = 80;
  WinInBottom = ScreenRows - 1;
  WinRetFg = Settings.onlineFg;
  WinRetBg = Settings.onlineBg;
  // The count is dropped without restoring cells; WinCloseAll is the way to take open windows off
  // the screen.
  WinCount = 0;
  WinRefused = 0;
  FrameHoriz = 205;
  FrameVert = 179;
  FrameTopLeft = 213;
  FrameTopRight = 184;
  FrameBottomLeft = 212;
  FrameBottomRight = 190;
  FillFrameLine();
  ScrollTop = 1;
  ScrollBottom = static_cast<uint8_t>(ScreenRows - 1);
  ScrollHeight = static_cast<uint8_t>(ScreenRows - 1);
}

void TermAreaReset() {
  TermBottomRow = 24;
  ScrollTop = 1;
  ScrollBottom = ScrollHeight = 24;
  AttrFg = 7;
  AttrBg = 0;
}

void SetTermColours(int fg, int bg) {
  AttrFg = static_cast<uint16_t>(fg);
  AttrBg = static_cast<uint16_t>(bg);
}

void SetTermFg(int fg) {
  AttrFg = static_cast<uint16_t>(fg);
}

void SetTermBg(int bg) {
  AttrBg = static_cast<uint16_t>(bg);
}

void SetScrollRows(int top, int bottom, int height) {
  ScrollTop = static_cast<uint8_t>(top);
  ScrollBottom = static_cast<uint8_t>(bottom);
  ScrollHeight = static_cast<uint8_t>(height);
}

void SetTermBottomRow(int row) {
  TermBottomRow = static_cast<uint8_t>(row);
}

void WinReset() {
  WinStack = {};
  WhistleFreq = 493;
  WhistleStep = 35;
  WhistleClick = 2;
  SuspendCol = SuspendRow = 1;
  WinDefaults();
}

int WinOpen(int left, int top, int right, int bottom, const char* title) {
  if (WinCount >= kWinStackSize) {
    ++WinRefused;
    ShowError("too many windows open");
    return 0;
  }
  const int askedLeft = left, askedTop = top, askedRight = right, askedBottom = bottom;
  if (!FitWindow(&left, &top, &right, &bottom)) {
    ++WinRefused;
    ShowError("no room on the screen for the window");
    return 0;
  }
  WinStackEntry& entry = WinStack[WinCount++];
  OutOfMemoryCheck(10);
  // The current colours go into the record before SaveRecord copies it, because WinClose takes
  // them back from the saved copy. The cells are likewise saved before DrawWindow overwrites them.
  WinRetBg = AttrBg;
  WinRetFg = AttrFg;
  SaveRecord(&entry.savedRecord);
  GetCursorAbs(&entry.cursorCol, &entry.cursorRow);
  entry.left = left;
  entry.top = top;
  entry.right = right;
  entry.bottom = bottom;
  SaveRect(entry.saveBuffer.data(), left, top, right, bottom);
  DrawWindow(left, top, right, bottom, title);
  WinInLeft = left + 1;
  WinInTop = top + 1;
  WinInRight = right - 1;
  WinInBottom = bottom - 1;
  AttrFg = static_cast<uint16_t>(Settings.windowFg);
  AttrBg = static_cast<uint16_t>(Settings.windowBg);
  // Reported inside the window, so that closing it removes the report with the window.
  if (left != askedLeft || top != askedTop || right != askedRight || bottom != askedBottom) {
    ShowError("window limited to the screen");
  }
  return 1;
}

int WinClose() {
  // Refused opens are paid off before a real window is popped. With ten windows open and an
  // eleventh refused, the first close lowers WinRefused to 0 and the next one restores the tenth
  // window.
  if (WinRefused > 0) {
    --WinRefused;
    return 1;
  }
  if (WinCount == 0) return 0;
  // The hook runs while the window is still on the screen and still counted.
  if (consoleHooks.windowClosed) consoleHooks.windowClosed();
  SetWindow(1, 1, 80, ScreenRows);
  const WinStackEntry& entry = WinStack[WinCount - 1];
  RestoreRect(entry.saveBuffer.data(), entry.left, entry.top, entry.right, entry.bottom);
  LoadRecord(entry.savedRecord);
  AttrFg = static_cast<uint16_t>(WinRetFg);
  AttrBg = static_cast<uint16_t>(WinRetBg);
  // The count has not dropped yet, so 1 means that the last window is closing.
  if (WinCount == 1) {
    TermRegionWindow();
  } else {
    SetWindow(WinInLeft, WinInTop, WinInRight, WinInBottom);
  }
  SetColor(AttrFg, AttrBg);
  GotoAbs(entry.cursorCol, entry.cursorRow);
  --WinCount;
  return 1;
}

void WinCloseAll() {
  // With the refusals forgotten, each pass pops a real window. A caller that later makes its own
  // matching WinClose finds nothing open and gets 0.
  WinRefused = 0;
  while (WinClose()) {
  }
}

void DrawFrame(int left, int top, int right, int bottom, int fillBg) {
  SetWindow(1, 1, 80, ScreenRows);
  SetColor(Settings.frameFg, Settings.frameBg);
  WhistleTick();
  FrameRow(left, right, top, FrameTopLeft, FrameTopRight);
  WhistleTick();
  FrameRow(left, right, bottom, FrameBottomLeft, FrameBottomRight);
  // One whistle step per row: a frame from row 1 to 14 makes 14 steps, two for the horizontal rows
  // and 12 here.
  for (int row = top + 1; row < bottom; ++row) {
    WhistleTick();
    PutAt(right, row, FrameVert);
    PutAt(left, row, FrameVert);
  }
  SetWindow(left + 1, top + 1, right - 1, bottom - 1);
  SetColor(Settings.windowFg, fillBg);
  ClearWindow();
  FillFrameLine();
}

void DrawWindow(int left, int top, int right, int bottom, const char* title) {
  WhistleFreq = 493;
  WhistleStep = 35;
  WhistleClick = 2;
  if (Settings.explodingWindows[0] == 'T') {
    WhistleFreq = 493 / 4;
    WhistleStep = 8;
    WhistleClick = 0;
    // The first frame is 3 by 3 cells near the centre. For 9, 9, 72, 16 it spans columns 39 to 41
    // and rows 14 to 16.
    int x1 = (left + right) / 2 - 1, x2 = x1 + 2;
    int y1 = (top + bottom) / 2 + 2, y2 = y1 + 2;
    int j = 1, i = 0;
    for (;;) {
      y1 = std::max(y1, top);
      if (y2 > bottom) {
        y2 = bottom;
        // The start lies two rows below the middle, which can be past the bottom of a low window.
        // For rows 1 to 3 it begins as 4 to 6, y2 becomes 3 and y1 is pulled up to 1.
        if (y2 - y1 < 2) y1 = y2 - 2;
      }
      x1 = std::max(x1, left);
      x2 = std::min(x2, right);
      DrawFrame(x1, y1, x2, y2, Settings.titleBg);
      x1 -= j;
      x2 += j;
      --y1;
      ++y2;
      // The sideways step j grows by one after every third frame until it reaches 5, while the
      // rows move by one each time.
      if (j < 5 && i++ == 2) {
        i = 0;
        ++j;
      }
      // The growth ends when either side reaches its edge, whatever the height is by then; the
      // DrawFrame below supplies the full size.
      if (x1 <= left || x2 >= right) break;
    }
  }
  DrawFrame(left, top, right, bottom, Settings.windowBg);
  SetWindow(1, 1, 80, ScreenRows);
  // The title gets two marks and two spaces around it, so the longest one fills the whole top row,
  // corners included. "Manual Dial" on columns 32 to 75 has room 40 and starts at 32 + (43 - 11 -
  // 3) / 2 = 46.
  const int room = right - left - 3;
  if (title && title[0] && room > 0) {
    char text[84];
    const int len = std::min(static_cast<int>(std::strlen(title)), room);
    text[0] = 0x11;
    text[1] = ' ';
    std::memcpy(text + 2, title, static_cast<size_t>(len));
    text[2 + len] = ' ';
    text[3 + len] = 0x10;
    text[4 + len] = 0;
    SetColor(Settings.titleFg, Settings.titleBg);
    ConWriteAt(left + (right - left - len - 3) / 2, top, text);
  }
  SetWindow(left + 1, top + 1, right - 1, bottom - 1);
  PcSpeakerOff();
  SetColor(Settings.windowFg, Settings.windowBg);
}

// There is one save slot, so a second suspend before WinResume replaces the first cursor position.
void WinSuspend() {
  GetCursorAbs(&SuspendCol, &SuspendRow);
  SetWindow(1, 1, 80, ScreenRows);
  SetColor(Settings.onlineFg, Settings.onlineBg);
}

void WinResume() {
  if (WinCount > 0) {
    SetWindow(WinInLeft, WinInTop, WinInRight, WinInBottom);
  } else {
    TermRegionWindow();
  }
  SetColor(AttrFg, AttrBg);
  // A cursor saved on row 25 comes back on row 24 when TermBottomRow is 24.
  GotoAbs(SuspendCol, std::min<int>(SuspendRow, TermBottomRow));
}

void TermAreaWindow() {
  int col, row;
  GetCursorAbs(&col, &row);
  SetWindow(1, 1, 80, TermBottomRow);
  GotoAbs(col, row);
}

void TermRegionWindow() {
  int col, row;
  GetCursorAbs(&col, &row);
  SetWindow(1, ScrollTop, 80, ScrollBottom);
  GotoAbs(col, row);
}

// This also replaces the inner area of an open window. WinClose still restores the right cells,
// since it goes by the rectangle and record in the stack entry.
void SetRegionWindow(int left, int top, int right, int bottom) {
  SetWindow(left, top, right, bottom);
  WinInLeft = left;
  WinInTop = top;
  WinInRight = right;
  WinInBottom = bottom;
  ScrollTop = static_cast<uint8_t>(top);
  ScrollBottom = static_cast<uint8_t>(bottom);
  ScrollHeight = static_cast<uint8_t>(bottom - 1);
}

void AnyKey(int newLine) {
  if (newLine) ConPuts("\r\n");
  ConPuts(" Strike any key...");
  char key[kKeyTextSize];
  KeyGet(key);
}

void ConPutsHilite(const char* text) {
  int fg, bg;
  GetColor(&fg, &bg);
  SetColor(Settings.loliteFg, Settings.loliteBg);
  // In "%a%b" the "a" blinks and the "b" is steady highlight. A "%" does not lead back to the
  // lolite colours; within the text a "]" does that.
  bool blinkNext = true;
  for (; *text; ++text) {
    const char c = *text;
    if (c == '[') {
      SetColor(Settings.hiliteFg, Settings.hiliteBg);
      ConPutc('[');
    } else if (c == ']') {
      SetColor(Settings.hiliteFg, Settings.hiliteBg);
      ConPutc(']');
      SetColor(Settings.loliteFg, Settings.loliteBg);
    } else if (c == '%') {
      SetColor(blinkNext ? Settings.hiliteFg + 0x80 : Settings.hiliteFg, Settings.hiliteBg);
      blinkNext = !blinkNext;
    } else {
      ConPutc(static_cast<uint8_t>(c));
    }
  }
  SetColor(fg, bg);
}

void ConPutsHiliteAt(int col, int row, const char* text) {
  GotoXY(col, row);
  ConPutsHilite(text);
}
