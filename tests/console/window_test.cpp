// Window stack: nesting restores exactly, frames and titles, exploding windows, the limits.
#include <cstring>
#include <string>
#include <vector>

#include "console_fixture.h"

namespace {

// Exercises the window stack by opening windows over a known screen and comparing characters,
// attributes, cursor and window limits with expected values. WinOpen saves what it covers, draws
// frame and title and makes the inner area the current window, while WinClose undoes the newest
// one. The tests share the console globals, so SetUp fixes the colours first and Take copies the
// state for later comparison. Opens and closes must be paired: even a refused WinOpen is owed one
// WinClose.
class WindowTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    Settings.windowFg = 15;
    Settings.windowBg = 1;
    Settings.frameFg = 14;
    Settings.frameBg = 1;
    Settings.titleFg = 0;
    Settings.titleBg = 3;
    std::strcpy(Settings.stopWindowWhistle, "TRUE");  // silent unless a test wants the whistle
  }
  struct Snapshot {
    std::string text, attrs;
    int col, row, winLeft, winTop, winRight, winBottom;
    uint8_t attr;
    uint16_t attrFg, attrBg;
    bool operator==(const Snapshot&) const = default;
  };
  // The window limits and attributes are copied from globals, so the snapshot must be taken before
  // the WinOpen whose effect is to be undone.
  static Snapshot Take() {
    Snapshot s;
    s.text = ScreenText(25);
    s.attrs = ScreenAttrs(25);
    GetCursorAbs(&s.col, &s.row);
    s.winLeft = WinLeft;
    s.winTop = WinTop;
    s.winRight = WinRight;
    s.winBottom = WinBottom;
    s.attr = CurrentAttr;
    s.attrFg = AttrFg;
    s.attrBg = AttrBg;
    return s;
  }
  // The 25-row screen text with the cells of an absolute rectangle replaced by '?'.
  static std::string Outside(const std::string& text, int left, int top, int right, int bottom) {
    // A row takes 81 characters in the text, 80 cells and one separator, and coordinates count
    // from 1. Column 9 of row 5 is therefore index 4 * 81 + 8 = 332. Nothing is clipped here, so
    // the rectangle must lie within the 80 by 25 screen.
    std::string s = text;
    for (int r = top; r <= bottom; ++r)
      for (int c = left; c <= right; ++c) s[(r - 1) * 81 + (c - 1)] = '?';
    return s;
  }
};

struct Rect {
  int left, top, right, bottom;
};
// The rectangles overlap on purpose, so a window restored in the wrong order would leave visible
// traces. The last one also serves as the top window when an eleventh is refused.
const Rect kNested[kWinStackSize] = {
    {1, 1, 80, 24},  {5, 3, 60, 20}, {10, 5, 70, 15},  {2, 10, 30, 22}, {40, 2, 79, 12},
    {20, 8, 50, 18}, {3, 3, 9, 7},   {60, 15, 80, 25}, {30, 1, 50, 6},  {15, 12, 45, 23},
};

TEST_F(WindowTest, TenNestedWindowsRestoreScreenColoursAndCursorExactly) {
  FillPattern();
  SetWindow(1, ScrollTop, 80, ScrollBottom);  // the terminal scroll region is active
  // SetColor gives attribute 2 * 16 + 11 = 43, while the emulation colours below give 5 * 16 + 3 =
  // 83. The two differ so that the check after the last close shows which of them becomes current.
  SetColor(11, 2);
  AttrFg = 3;
  AttrBg = 5;
  GotoAbs(33, 7);
  std::vector<Snapshot> before;
  for (int i = 0; i < kWinStackSize; ++i) {
    // Element i holds the state just before window i opens, including the text printed in window i
    // - 1. Closing window i must lead back to exactly this element.
    before.push_back(Take());
    const Rect& r = kNested[i];
    ASSERT_EQ(WinOpen(r.left, r.top, r.right, r.bottom, "Nested"), 1) << i;
    EXPECT_EQ(WinCount, i + 1);
    ConPrintf("window %d\r\nline two of it", i);
    SetColor(4 + i, 7);  // a window may change its colours; closing the next one brings them back
  }
  for (int i = kWinStackSize - 1; i >= 0; --i) {
    ASSERT_EQ(WinClose(), 1) << i;
    const Snapshot now = Take();
    EXPECT_EQ(now.text, before[i].text) << "closing window " << i;
    EXPECT_EQ(now.attrs, before[i].attrs) << "closing window " << i;
    EXPECT_EQ(now.col, before[i].col) << i;
    EXPECT_EQ(now.row, before[i].row) << i;
    EXPECT_EQ(now.winLeft, before[i].winLeft) << i;
    EXPECT_EQ(now.winTop, before[i].winTop) << i;
    EXPECT_EQ(now.winRight, before[i].winRight) << i;
    EXPECT_EQ(now.winBottom, before[i].winBottom) << i;
    EXPECT_EQ(now.attrFg, before[i].attrFg) << i;
    EXPECT_EQ(now.attrBg, before[i].attrBg) << i;
    // The emulation colours come back and are current: the window colours under a window.
    if (i > 0) {
      // The attribute is not compared with the snapshot, which still holds the colour set by
      // SetColor in the window below. Closing selects that window's own colours instead: 1 * 16 +
      // 15 = 0x1F.
      EXPECT_EQ(now.attr, 0x1F) << i;
    }
  }
  // After the last window the emulation colours are current.
  EXPECT_EQ(CurrentAttr, 5 * 16 + 3);
  EXPECT_EQ(WinCount, 0);
  // An empty stack answers 0, which tells a caller that there was nothing to close.
  EXPECT_EQ(WinClose(), 0);
}

TEST_F(WindowTest, FrameCharactersColoursAndClearedInnerArea) {
  FillPattern();
  ASSERT_EQ(WinOpen(5, 3, 15, 8, ""), 1);
  EXPECT_EQ(CharAt(5, 3), 213);
  EXPECT_EQ(CharAt(15, 3), 184);
  EXPECT_EQ(CharAt(5, 8), 212);
  EXPECT_EQ(CharAt(15, 8), 190);
  // The frame spans columns 5 to 15, so 9 cells lie between the corners, and rows 4 to 7 between
  // the two horizontal lines.
  EXPECT_EQ(RowText(3, 6, 9), std::string(9, '\xCD'));
  EXPECT_EQ(RowText(8, 6, 9), std::string(9, '\xCD'));
  for (int row = 4; row <= 7; ++row) {
    EXPECT_EQ(CharAt(5, row), 179);
    EXPECT_EQ(CharAt(15, row), 179);
    EXPECT_EQ(RowText(row, 6, 9), std::string(9, ' '));
    EXPECT_EQ(AttrAt(10, row), 0x1F);
  }
  // The frame attribute is frameBg * 16 + frameFg = 1 * 16 + 14 = 0x1E, while the inner area uses
  // the window colours.
  EXPECT_EQ(AttrAt(5, 3), 0x1E);
  EXPECT_EQ(AttrAt(4, 3), static_cast<uint8_t>(1 + ((2 * 80 + 3) % 127)));  // untouched
  EXPECT_EQ(WinLeft, 6);
  EXPECT_EQ(WinTop, 4);
  EXPECT_EQ(WinRight, 14);
  EXPECT_EQ(WinBottom, 7);
  EXPECT_EQ(WinInLeft, 6);
  EXPECT_EQ(WinInBottom, 7);
  EXPECT_EQ(CurrentAttr, 0x1F);
  EXPECT_EQ(AttrFg, 15);
  EXPECT_EQ(AttrBg, 1);
  // WhereX and WhereY count from the window's corner, so 1, 1 here is absolute column 6, row 4.
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  EXPECT_EQ(std::string(FrameLine).size(), 80u);  // given back its full length
}

struct TitleCase {
  const char* name;
  int length;
  int firstColumn;  // where the "\x11" lands
};
// The frame is 21 columns wide and the title gains 4 characters of decoration. The start is column
// 10 plus half the spare room, rounded down: length 16 leaves 1 spare and stays at 10, length 13
// leaves 4 and starts at 12, length 1 leaves 16 and starts at 18.
const TitleCase kTitles[] = {
    {"FullRoomStartsAtLeftCorner", 17, 10}, {"OneLessStillAtLeftCorner", 16, 10},
    {"TwoLessMovesOneRight", 15, 11},       {"FourLessMovesTwoRight", 13, 12},
    {"ShortTitleCentred", 1, 18},
};

class TitleTest : public WindowTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(TitleTest, TitlePlacement) {
  const TitleCase& tc = GetParam();
  const std::string title(static_cast<size_t>(tc.length), 'T');
  ASSERT_EQ(WinOpen(10, 5, 30, 10, title.c_str()), 1);
  const std::string expected = "\x11 " + title + " \x10";
  EXPECT_EQ(RowText(5, tc.firstColumn, static_cast<int>(expected.size())), expected);
  // Marker and title text share the title colours, titleBg * 16 + titleFg = 3 * 16 + 0 = 0x30.
  EXPECT_EQ(AttrAt(tc.firstColumn, 5), 0x30);
  EXPECT_EQ(AttrAt(tc.firstColumn + 2, 5), 0x30);
  // For a start in column 10 or 11 the cell to the left is outside the frame or its corner, so the
  // line character is expected only from column 12 on.
  if (tc.firstColumn - 1 > 10) {
    EXPECT_EQ(CharAt(tc.firstColumn - 1, 5), 205);
  }
}

INSTANTIATE_TEST_SUITE_P(Titles, TitleTest, ::testing::ValuesIn(kTitles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, LongTitleIsCutToTheFrameRow) {
  FillPattern();
  const std::string before = ScreenText(25);
  const std::string title(60, 'L');
  ASSERT_EQ(WinOpen(10, 5, 30, 10, title.c_str()), 1);
  // Of the 60 characters 17 remain, because 17 + 4 fills columns 10 to 30 exactly and overwrites
  // both corners.
  EXPECT_EQ(RowText(5, 10, 21), "\x11 " + std::string(17, 'L') + " \x10");
  EXPECT_EQ(CharAt(9, 5), static_cast<uint8_t>(before[4 * 81 + 8]));
  EXPECT_EQ(CharAt(31, 5), static_cast<uint8_t>(before[4 * 81 + 30]));
  EXPECT_EQ(Outside(ScreenText(25), 10, 5, 30, 10), Outside(before, 10, 5, 30, 10));
}

TEST_F(WindowTest, ExplodingWindowEndsWithTheFullFrame) {
  FillPattern();
  ASSERT_EQ(WinOpen(8, 4, 60, 20, "Grow"), 1);
  // The window opened without growth is the reference; it is closed again so that the second
  // opening starts from the same background.
  const std::string plainText = ScreenText(25), plainAttrs = ScreenAttrs(25);
  WinClose();
  std::strcpy(Settings.explodingWindows, "TRUE");
  std::strcpy(Settings.stopWindowWhistle, "FALSE");
  ASSERT_EQ(WinOpen(8, 4, 60, 20, "Grow"), 1);
  EXPECT_EQ(ScreenText(25), plainText);
  EXPECT_EQ(ScreenAttrs(25), plainAttrs);
  // It did grow: more frames than the final one were drawn, whistling up from 123 Hz in 8s.
  ASSERT_GT(speaker.tones.size(), 2u + 15u);
  EXPECT_EQ(speaker.tones[0].frequencyHz, 123);
  EXPECT_EQ(speaker.tones[1].frequencyHz, 131);
}

// Rows 5 to 10 are six drawn lines and give six tones, each 35 Hz above the previous one, from 493
// to 668.
TEST_F(WindowTest, WhistleRisesOneStepPerDrawnLine) {
  std::strcpy(Settings.stopWindowWhistle, "FALSE");
  ASSERT_EQ(WinOpen(10, 5, 30, 10, ""), 1);
  const std::vector<std::string> expected = {"tone 493 2", "tone 528 2", "tone 563 2",
                                             "tone 598 2", "tone 633 2", "tone 668 2"};
  EXPECT_EQ(speaker.Lines(), expected);
}

TEST_F(WindowTest, ClosingTheLastWindowReturnsToTheTerminalScrollRegion) {
  ScrollTop = 3;
  ScrollBottom = 20;
  // The active window differs from rows 3 to 20 on purpose: the last WinClose must take its limits
  // from ScrollTop and ScrollBottom, not from the window that was active before the first WinOpen.
  SetWindow(1, 1, 80, 25);
  ASSERT_EQ(WinOpen(10, 5, 40, 15, "x"), 1);
  ASSERT_EQ(WinOpen(12, 6, 30, 12, "y"), 1);
  WinClose();
  EXPECT_EQ(WinTop, 6);  // the first window's inner area again
  EXPECT_EQ(WinLeft, 11);
  WinClose();
  EXPECT_EQ(WinLeft, 1);
  EXPECT_EQ(WinTop, 3);
  EXPECT_EQ(WinRight, 80);
  EXPECT_EQ(WinBottom, 20);
}

TEST_F(WindowTest, EleventhWindowIsRefusedAndStaysPaired) {
  FillPattern();
  const Snapshot first = Take();
  for (int i = 0; i < kWinStackSize; ++i) {
    const Rect& r = kNested[i];
    ASSERT_EQ(WinOpen(r.left, r.top, r.right, r.bottom, "n"), 1);
  }
  // Taken with all ten windows open, so the refused opening can be compared with it everywhere but
  // in the top window's inner area.
  const std::string tenth = ScreenText(25);
  const Rect& last = kNested[kWinStackSize - 1];
  EXPECT_EQ(WinOpen(1, 1, 80, 25, "eleventh"), 0);
  EXPECT_EQ(WinCount, kWinStackSize);
  // The error report stays inside the top window; nothing else of the screen changed.
  EXPECT_EQ(Outside(ScreenText(25), last.left + 1, last.top + 1, last.right - 1, last.bottom - 1),
            Outside(tenth, last.left + 1, last.top + 1, last.right - 1, last.bottom - 1));
  EXPECT_EQ(WinLeft, last.left + 1);
  EXPECT_EQ(WinBottom, last.bottom - 1);
  // Its WinClose closes nothing; the ten that follow unwind the stack.
  EXPECT_EQ(WinClose(), 1);
  // The count is unchanged because this close only settled the refused opening, which keeps
  // callers that ignore WinOpen's result in step.
  EXPECT_EQ(WinCount, kWinStackSize);
  for (int i = 0; i < kWinStackSize; ++i) EXPECT_EQ(WinClose(), 1);
  EXPECT_EQ(WinClose(), 0);
  const Snapshot now = Take();
  EXPECT_EQ(now.text, first.text);
  EXPECT_EQ(now.attrs, first.attrs);
}

TEST_F(WindowTest, WindowOutsideTheScreenIsLimitedToIt) {
  FillPattern();
  // A row takes 160 bytes, two per cell, so the copy starts right after row 25. It would reveal
  // frame rows 26 to 40 being written below the visible screen.
  std::vector<uint8_t> belowScreen(VideoMemory() + 25 * 160, VideoMemory() + kVideoBytes);
  const std::string before = ScreenText(25), beforeAttrs = ScreenAttrs(25);
  ASSERT_EQ(WinOpen(60, 20, 100, 40, "Off the edge"), 1);
  EXPECT_EQ(std::vector<uint8_t>(VideoMemory() + 25 * 160, VideoMemory() + kVideoBytes),
            belowScreen);
  EXPECT_EQ(CharAt(60, 20), 213);
  EXPECT_EQ(CharAt(80, 25), 190);
  EXPECT_EQ(WinInRight, 79);
  EXPECT_EQ(WinInBottom, 24);
  EXPECT_EQ(WinClose(), 1);
  EXPECT_EQ(ScreenText(25), before);
  EXPECT_EQ(ScreenAttrs(25), beforeAttrs);
}

TEST_F(WindowTest, WindowWithoutInnerAreaIsRefused) {
  // Columns 10 and 11 are both frame, leaving no inner column; the next rectangle lies wholly
  // below row 25.
  EXPECT_EQ(WinOpen(10, 10, 11, 20, ""), 0);
  EXPECT_EQ(WinOpen(-5, 30, 3, 40, ""), 0);
  EXPECT_EQ(WinCount, 0);
  // Two refused openings are owed two closes that return 1, although no window was ever on the
  // stack; the third finds nothing.
  EXPECT_EQ(WinClose(), 1);
  EXPECT_EQ(WinClose(), 1);
  EXPECT_EQ(WinClose(), 0);
}

TEST_F(WindowTest, WinCloseAllClosesEverything) {
  FillPattern();
  const std::string before = ScreenText(25);
  for (int i = 0; i < 4; ++i)
    WinOpen(kNested[i].left, kNested[i].top, kNested[i].right, kNested[i].bottom, "");
  WinCloseAll();
  EXPECT_EQ(WinCount, 0);
  EXPECT_EQ(ScreenText(25), before);
}

TEST_F(WindowTest, ConPutsHiliteColours) {
  Settings.hiliteFg = 14;
  Settings.hiliteBg = 1;
  Settings.loliteFg = 7;
  Settings.loliteBg = 0;
  SetColor(2, 3);
  GotoAbs(1, 1);
  ConPutsHilite("a[Y/n]b%c%d");
  EXPECT_EQ(RowText(1, 1, 9), "a[Y/n]bcd");
  // Text outside brackets has the lolite attribute 0x07, the bracketed part including the brackets
  // 0x1E. The first percent sign is not printed and switches to 0x1E + 0x80 = 0x9E, the second
  // drops the 0x80 again.
  const uint8_t expected[] = {0x07, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x07, 0x9E, 0x1E};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(AttrAt(1 + i, 1), expected[i]) << "cell " << i + 1;
  // The colours set before the call, 3 * 16 + 2 = 0x32, are current again afterwards.
  EXPECT_EQ(CurrentAttr, 0x32);
}

TEST_F(WindowTest, ConPutsHiliteAtIsWindowRelative) {
  ASSERT_EQ(WinOpen(10, 5, 40, 15, ""), 1);
  ConPutsHiliteAt(3, 2, "[x]");
  // The inner area starts at column 11, row 6, so position 3, 2 is absolute column 13, row 7.
  EXPECT_EQ(RowText(7, 13, 3), "[x]");
}

TEST_F(WindowTest, SuspendAndResumeAroundAStatusLine) {
  Settings.onlineFg = 6;
  Settings.onlineBg = 0;
  ASSERT_EQ(WinOpen(10, 5, 40, 15, ""), 1);
  GotoXY(4, 3);
  WinSuspend();
  EXPECT_EQ(WinLeft, 1);
  EXPECT_EQ(WinBottom, 25);
  EXPECT_EQ(CurrentAttr, 0x06);
  ConPrintAt(1, 25, "status");
  WinResume();
  EXPECT_EQ(WinLeft, 11);
  EXPECT_EQ(WinTop, 6);
  EXPECT_EQ(WhereX(), 4);
  EXPECT_EQ(WhereY(), 3);
  EXPECT_EQ(CurrentAttr, 0x1F);  // the emulation colours are the window's while it is open
  WinClose();
  // With no window the cursor row comes back limited to the terminal area.
  TermBottomRow = 23;
  // Row 25 is below the terminal area, so WinResume moves the cursor up to row 23 and keeps column
  // 7.
  GotoAbs(7, 25);
  WinSuspend();
  WinResume();
  int col, row;
  GetCursorAbs(&col, &row);
  EXPECT_EQ(col, 7);
  EXPECT_EQ(row, 23);
}

TEST_F(WindowTest, TerminalWindowsKeepTheCursorPlace) {
  TermBottomRow = 23;
  ScrollTop = 4;
  ScrollBottom = 18;
  GotoAbs(12, 10);
  TermAreaWindow();
  EXPECT_EQ(WinTop, 1);
  EXPECT_EQ(WinBottom, 23);
  int col, row;
  GetCursorAbs(&col, &row);
  EXPECT_EQ(col, 12);
  EXPECT_EQ(row, 10);
  TermRegionWindow();
  EXPECT_EQ(WinTop, 4);
  EXPECT_EQ(WinBottom, 18);
  GetCursorAbs(&col, &row);
  EXPECT_EQ(row, 10);
  // Unlike the two calls before it, this one also stores the scroll region itself; its height
  // counts both ends, 22 - 2 + 1 = 21.
  SetRegionWindow(1, 2, 80, 22);
  EXPECT_EQ(ScrollTop, 2);
  EXPECT_EQ(ScrollBottom, 22);
  EXPECT_EQ(ScrollHeight, 21);
  EXPECT_EQ(WinInTop, 2);
  EXPECT_EQ(WinTop, 2);
}

TEST_F(WindowTest, WinDefaultsSetsTheTerminalLayout) {
  Settings.onlineFg = 3;
  Settings.onlineBg = 1;
  // A wrong value is planted so that the check shows WinDefaults setting the frame character anew.
  FrameHoriz = '-';
  WinDefaults();
  EXPECT_EQ(WinInBottom, 24);
  EXPECT_EQ(WinRetFg, 3);
  EXPECT_EQ(WinRetBg, 1);
  EXPECT_EQ(FrameHoriz, 205);
  EXPECT_EQ(std::string(FrameLine), std::string(80, '\xCD'));
  EXPECT_EQ(ScrollTop, 1);
  EXPECT_EQ(ScrollBottom, 24);
}

TEST_F(WindowTest, AnyKeyPromptsAndTakesOneKey) {
  ASSERT_EQ(WinOpen(10, 5, 40, 15, ""), 1);
  ConPuts("done");
  // Two keys are waiting, so a prompt that emptied the whole keyboard buffer would be noticed by
  // the missing second key.
  Type("qr");
  AnyKey(1);
  EXPECT_EQ(RowText(7, 11, 18), " Strike any key...");
  EXPECT_EQ(KeyAvail(), 1);  // only one key was taken
  char key[kKeyTextSize];
  KeyGet(key);
  EXPECT_EQ(key[0], 'r');
}

}  // namespace
