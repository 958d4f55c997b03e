// Video layer: output inside the window, both output paths, shifts, rows and cursor shapes.
#include <cstring>
#include <string>

#include "console_fixture.h"

namespace {

// Checks what the console output calls leave in video memory, in the cursor and in the screen
// globals. The drawing tests run as VideoPathTest, once per value of Settings.biosVideo, so the
// output paths must give the same cells except where a test names a difference. The tests on the
// plain fixture prepare the emulated adapter or the globals and then call VideoInit or a setter to
// see what is derived from them. GotoXY, WhereX and the insert and delete calls count from the
// window's corner, while GotoAbs, ConWriteAt and the cell readers count from the screen's, both
// starting at 1.
class VideoTest : public ConsoleTest {};

// Output paths for the tests that run on both.
struct PathCase {
  const char* name;
  const char* setting;
};
const PathCase kPaths[] = {{"Direct", "FALSE"}, {"Bios", "TRUE"}, {"Mixed", "MIXED"}};

class VideoPathTest : public ConsoleTest, public ::testing::WithParamInterface<PathCase> {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    // Has to follow the base SetUp, which resets the settings.
    std::strcpy(Settings.biosVideo, GetParam().setting);
  }
};

TEST_P(VideoPathTest, OutputAtWindowBottomRightScrollsOnlyTheWindow) {
  FillPattern();
  const std::string before = ScreenText(25);
  SetWindow(10, 5, 20, 8);
  SetColor(14, 1);
  // The window is 11 columns by 4 rows, so this is its last cell, and writing there forces the
  // scroll.
  GotoXY(11, 4);
  ConPutc('X');
  // The window moved up one row and its last row is blank in the current colours.
  const std::string after = ScreenText(25);
  for (int row = 1; row <= 25; ++row) {
    // ScreenText puts one separator after the 80 characters of each row, so row r starts at (r -
    // 1) * 81.
    const std::string was = before.substr((row - 1) * 81, 80);
    const std::string now = after.substr((row - 1) * 81, 80);
    if (row < 5 || row > 8) {
      EXPECT_EQ(now, was) << "row " << row;
      continue;
    }
    EXPECT_EQ(now.substr(0, 9), was.substr(0, 9)) << "row " << row;
    EXPECT_EQ(now.substr(20), was.substr(20)) << "row " << row;
  }
  EXPECT_EQ(RowText(5, 10, 10), before.substr(5 * 81 + 9, 10));        // old row 6
  // The X was written before the scroll, so it moved up with the old last row.
  EXPECT_EQ(RowText(7, 10, 11), before.substr(7 * 81 + 9, 10) + "X");  // old row 8
  EXPECT_EQ(RowText(8, 10, 11), std::string(11, ' '));
  // An attribute is background * 16 + foreground, here 1 * 16 + 14.
  EXPECT_EQ(AttrAt(15, 8), 0x1E);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 4);
}

TEST_P(VideoPathTest, BackspaceAtLeftEdgeDoesNothing) {
  SetWindow(5, 3, 30, 10);
  GotoXY(1, 2);
  ConPuts("ab");
  GotoXY(1, 2);
  ConPutc(8);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 2);
  EXPECT_EQ(RowText(4, 5, 2), "ab");
  GotoXY(3, 2);
  ConPutc(8);
  EXPECT_EQ(WhereX(), 2);
  EXPECT_EQ(RowText(4, 5, 2), "ab");  // nothing is erased
}

TEST_P(VideoPathTest, ControlCharactersAndWrapInsideWindow) {
  SetWindow(5, 3, 10, 6);
  // The window is six cells wide: "abcdef" fills row 3, "gh" wraps to row 4, and CR LF puts "Z" at
  // the start of row 5. That leaves the cursor at column 6, where the bell character is drawn
  // next.
  ConPuts("abcdefgh\r\nZ");
  EXPECT_EQ(RowText(3, 5, 6), "abcdef");
  EXPECT_EQ(RowText(4, 5, 2), "gh");
  EXPECT_EQ(RowText(5, 5, 1), "Z");
  EXPECT_EQ(CharAt(11, 3), ' ');  // nothing right of the window
  ConPutc(7);                     // a bell is just a glyph here
  EXPECT_EQ(CharAt(6, 5), 7);
}

TEST_P(VideoPathTest, ConWriteAtWrapsAfterColumn80AndKeepsTheCursor) {
  SetColor(3, 4);
  GotoAbs(10, 10);
  // Unlike ConPuts, this call writes CR and LF as glyphs. "ab" ends at column 80 and the other
  // three characters open row 4.
  ConWriteAt(79, 3, "ab\r\nc");
  EXPECT_EQ(RowText(3, 79, 2), "ab");
  EXPECT_EQ(RowText(4, 1, 3), "\r\nc");
  EXPECT_EQ(AttrAt(1, 4), 0x43);
  int col, row;
  GetCursorAbs(&col, &row);
  EXPECT_EQ(col, 10);
  EXPECT_EQ(row, 10);
}

TEST_P(VideoPathTest, ConWriteAtStopsAtTheEndOfTheScreen) {
  ConWriteAt(79, 25, "abcdef");
  EXPECT_EQ(RowText(25, 79, 2), "ab");
  // Row 26 of the buffer is not on the 25-row screen and stays as it was.
  EXPECT_EQ(VideoMemory()[25 * 160], ' ');
  EXPECT_EQ(VideoMemory()[25 * 160 + 2], ' ');
  // Running off the end must not wrap to the top of the screen either.
  EXPECT_EQ(RowText(1, 1, 4), "    ");
}

TEST_P(VideoPathTest, InsertCharsShiftsRightWithinTheWindow) {
  SetWindow(1, 2, 8, 4);
  SetColor(2, 0);
  ConPuts("abcdefgh");
  ConWriteAt(9, 2, "Z");  // outside the window: never touched
  SetColor(5, 1);
  // "cdefgh" moves two cells right from column 3, so "g" and "h" fall off at the window's edge
  // instead of overwriting the "Z".
  InsertChars(3, 1, '*', 2);
  EXPECT_EQ(RowText(2, 1, 9), "ab**cdefZ");
  EXPECT_EQ(AttrAt(3, 2), 0x15);
  EXPECT_EQ(AttrAt(5, 2), 0x02);  // shifted cells keep their attribute
}

TEST_P(VideoPathTest, DeleteCharsShiftsLeftAndBlanksTheRightEdge) {
  SetWindow(1, 2, 8, 4);
  SetColor(2, 0);
  ConPuts("abcdefgh");
  ConWriteAt(9, 2, "Z");
  SetColor(5, 1);
  // "cd" goes, "efgh" moves to columns 3 to 6, and columns 7 and 8 are freed. The "Z" beyond the
  // window must not be pulled in.
  DeleteChars(3, 1, 2);
  EXPECT_EQ(RowText(2, 1, 9), "abefgh  Z");
  EXPECT_EQ(AttrAt(3, 2), 0x02);
  // Direct path: freed cells in the current colours; BIOS path: each keeps its attribute.
  const uint8_t freed = GetParam().setting[0] == 'F' ? 0x15 : 0x02;
  // Only FALSE starts with F, so MIXED is expected to behave like the BIOS path here.
  EXPECT_EQ(AttrAt(7, 2), freed);
  EXPECT_EQ(AttrAt(8, 2), freed);
}

TEST_P(VideoPathTest, ClearToEolStopsAtWindowRightAndKeepsCursor) {
  FillPattern();
  SetWindow(5, 5, 15, 10);
  SetColor(7, 2);
  GotoXY(4, 2);
  // Column 4, row 2 of the window is column 8, row 6 of the screen, and the window ends at column
  // 15. This is the first cell the clearing must not reach.
  const uint16_t rightOfWindow = CellAt(16, 6);
  ClearToEol();
  EXPECT_EQ(RowText(6, 8, 8), std::string(8, ' '));
  EXPECT_EQ(AttrAt(15, 6), 0x27);
  EXPECT_EQ(CellAt(16, 6), rightOfWindow);
  EXPECT_EQ(WhereX(), 4);
}

TEST_P(VideoPathTest, SaveAndRestoreRectBringBackOnlyTheRectangle) {
  FillPattern();
  const std::string text = ScreenText(25), attrs = ScreenAttrs(25);
  static uint8_t buffer[kRectBufferBytes];
  SaveRect(buffer, 20, 5, 40, 12);
  SetWindow(1, 1, 80, 25);
  SetColor(0, 7);
  ClearWindow();
  RestoreRect(buffer, 20, 5, 40, 12);
  EXPECT_EQ(RowText(5, 20, 21), text.substr(4 * 81 + 19, 21));
  // The cells just outside the rectangle must still be blank from ClearWindow, which shows that
  // the restore did not spill over either side.
  EXPECT_EQ(CharAt(19, 5), ' ');
  EXPECT_EQ(CharAt(41, 12), ' ');
  // Restoring the whole saved area of a full-screen save gives the screen back exactly.
  FillPattern();
  SaveRect(buffer, 1, 1, 80, 25);
  ClearWindow();
  RestoreRect(buffer, 1, 1, 80, 25);
  EXPECT_EQ(ScreenText(25), text);
  EXPECT_EQ(ScreenAttrs(25), attrs);
}

// Where a run of glyphs starts and what it meets: every case is written once with ConPutc byte
// by byte and once as a run, and both must leave the same cells and cursor.
struct GlyphRunCase {
  const char* name;
  int left, top, right, bottom;  // the window, absolute
  int col, row;                  // the cursor, absolute, before the run
  int length;
};
// The cases cover runs that stay in a row, wrap, scroll, or start with the cursor outside the
// window. NarrowWindowWraps begins at column 25 of a window from 10 to 30, so its 30 glyphs split
// into 6, 21 and 3. ScrollsSeveralTimes fills the last two rows with 160 glyphs and needs two more
// rows for the other 140.
const GlyphRunCase kGlyphRuns[] = {
    {"InsideARow", 1, 1, 80, 25, 3, 2, 10},
    {"EndsOnTheLastColumn", 1, 1, 80, 25, 71, 4, 10},
    {"WrapsToTheNextRow", 1, 1, 80, 25, 75, 4, 10},
    {"FillsSeveralRows", 1, 1, 80, 25, 1, 1, 250},
    {"ScrollsAtTheBottomRight", 1, 1, 80, 25, 78, 25, 6},
    {"ScrollsSeveralTimes", 1, 1, 80, 24, 1, 23, 300},
    {"NarrowWindowWraps", 10, 5, 30, 12, 25, 6, 30},
    {"NarrowWindowScrolls", 10, 5, 30, 12, 28, 12, 50},
    {"CursorRightOfTheWindow", 10, 5, 30, 12, 50, 7, 8},
    {"CursorLeftOfTheWindow", 10, 5, 30, 12, 3, 7, 30},
    {"CursorBelowTheWindow", 1, 1, 80, 20, 5, 23, 12},
    {"CursorAboveTheWindow", 1, 10, 80, 20, 70, 4, 30},
    {"OneGlyph", 1, 1, 80, 25, 40, 10, 1},
    {"OneGlyphAtTheLastColumn", 1, 1, 80, 25, 80, 10, 1},
    {"OneGlyphAtTheBottomRight", 5, 5, 60, 15, 60, 15, 1},
};

struct GlyphResult {
  std::string text, attrs;
  int col, row;
};

TEST_P(VideoPathTest, GlyphRunsWriteWhatConPutcWrites) {
  const auto write = [](const GlyphRunCase& c, int how) {
    // Each way of writing starts from the same pattern, so a cell wrongly touched or missed shows
    // up as a difference.
    FillPattern();
    SetWindow(c.left, c.top, c.right, c.bottom);
    SetColor(14, 1);
    GotoAbs(c.col, c.row);
    std::string text;
    // Every byte value but the three ConPutc obeys, so the glyphs 0-255 all pass.
    for (int i = 0; i < c.length; ++i) {
      // 37 is odd, so 256 steps in a row give each byte value once; the run of 300 therefore meets
      // them all.
      uint8_t ch = static_cast<uint8_t>(i * 37 + 5);
      if (ch == 8 || ch == 10 || ch == 13) ch = 'x';
      text += static_cast<char>(ch);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // 0 is the reference, one ConPutc per byte; 1 hands over the whole run at once; 2 writes it
    // glyph by glyph.
    if (how == 0) {
      for (uint8_t ch : text) ConPutc(ch);
    } else if (how == 1) {
      ConPutGlyphs(bytes, c.length);
    } else {
      for (int i = 0; i < c.length; ++i) ConPutGlyph(bytes[i]);
    }
    GlyphResult result{ScreenText(25), ScreenAttrs(25), 0, 0};
    GetCursorAbs(&result.col, &result.row);
    return result;
  };
  for (int snow = 0; snow <= 1; ++snow) {
    for (const GlyphRunCase& c : kGlyphRuns) {
      NoSnowWait = snow ? 0 : 1;
      // The reference is written anew for each wait setting, so both sides of a comparison run
      // under the same one.
      const GlyphResult single = write(c, 0);
      for (int how = 1; how <= 2; ++how) {
        const GlyphResult run = write(c, how);
        const std::string what = std::string(c.name) + (how == 1 ? " run" : " glyphs") +
                                 (snow ? " with retrace wait" : "");
        EXPECT_EQ(single.text, run.text) << what;
        EXPECT_EQ(single.attrs, run.attrs) << what;
        EXPECT_EQ(single.col, run.col) << what;
        EXPECT_EQ(single.row, run.row) << what;
      }
    }
  }
}

TEST_P(VideoPathTest, ConWriteAtRowsMatchCellByCell) {
  // The same text written at every column of a row near the end of the screen: each cell it
  // reaches holds its byte, wrapping after column 80 and stopping after the last row.
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int col = 1; col <= 80; col += 7) {
    FillPattern();
    // The cell just before the text: the one to the left, or column 80 of row 23 when the text
    // starts in column 1. It must survive the write.
    const uint16_t before = CellAt(col > 1 ? col - 1 : 80, col > 1 ? 24 : 23);
    SetColor(2, 5);
    ConWriteAt(col, 24, text.c_str());
    EXPECT_EQ(before, CellAt(col > 1 ? col - 1 : 80, col > 1 ? 24 : 23)) << col;
    for (size_t i = 0; i < text.size(); ++i) {
      const int at = static_cast<int>((col - 1) + i);
      // Turns a running offset into a position: from column 78, character 5 has offset 82, which
      // is column 3 of row 25.
      const int c = at % 80 + 1, r = 24 + at / 80;
      if (r > 25) break;
      EXPECT_EQ(text[i], static_cast<char>(CharAt(c, r))) << col << " " << i;
      EXPECT_EQ(0x52, AttrAt(c, r)) << col << " " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, VideoPathTest, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoTest, ConPrintfIsCutAtItsBuffer) {
  const std::string longText(3000, 'a');
  // The Z would be character 3001, far behind the cut, so it must not appear anywhere.
  ConPrintf("%sZ", longText.c_str());
  // 1935 characters (the buffer less its terminator) fill 24 rows and 15 cells of the 25th.
  EXPECT_EQ(WhereX(), 16);
  EXPECT_EQ(WhereY(), 25);
  EXPECT_EQ(RowText(25, 1, 16), std::string(15, 'a') + " ");
  EXPECT_EQ(std::string(ScreenText(25)).find('Z'), std::string::npos);
}

TEST_F(VideoTest, ConPrintAtIsWindowRelative) {
  SetWindow(11, 6, 40, 12);
  ConPrintAt(3, 2, "%d-%s", 42, "x");
  EXPECT_EQ(RowText(7, 13, 4), "42-x");
}

TEST_F(VideoTest, SetColorMasksForegroundAndBackground) {
  // The foreground keeps bit 7, the blink bit, while the background is cut to three bits: 0x0B
  // becomes 3, which adds 0x30. Together they give 0xBE.
  EXPECT_EQ(SetColor(0x8E, 0x0B), 0x8E | 0x30);
  int fg, bg;
  GetColor(&fg, &bg);
  EXPECT_EQ(fg, 0x8E);
  EXPECT_EQ(bg, 3);
  EXPECT_EQ(CurrentAttr, 0xBE);
}

TEST_F(VideoTest, SetWindowMovesCursorAndComputesOffsets) {
  SetWindow(3, 4, 50, 20);
  // Byte offset of the window's last cell, 19 * 160 + 49 * 2 = 3138. The left offset is likewise
  // two bytes for each of the two columns before the window.
  EXPECT_EQ(WinEndOffset, 20 * 160 + 50 * 2 - 162);
  EXPECT_EQ(WinLeftOffset, 4);
  int col, row;
  GetCursorAbs(&col, &row);
  EXPECT_EQ(col, 3);
  EXPECT_EQ(row, 4);
}

TEST_F(VideoTest, CursorNeverLeavesTheScreen) {
  SetWindow(70, 20, 80, 25);
  // Relative to this window the target would be column 109, row 49, so both coordinates have to be
  // clamped.
  GotoXY(40, 30);
  int col, row;
  GetCursorAbs(&col, &row);
  EXPECT_EQ(col, 80);
  EXPECT_EQ(row, 25);
}

TEST_F(VideoTest, DeleteAndInsertLineFromTheCursorRow) {
  SetWindow(1, 1, 10, 4);
  for (int row = 1; row <= 4; ++row)
    ConWriteAt(1, row, std::string(10, static_cast<char>('0' + row)).c_str());
  GotoXY(1, 2);
  // Rows 3 and 4 of the window move up one and its last row becomes blank. The insertion further
  // down does the reverse from row 1.
  DeleteLine();
  EXPECT_EQ(RowText(2, 1, 10), "3333333333");
  EXPECT_EQ(RowText(4, 1, 10), std::string(10, ' '));
  EXPECT_EQ(RowText(1, 1, 10), "1111111111");
  GotoXY(1, 1);
  InsertLine();
  EXPECT_EQ(RowText(1, 1, 10), std::string(10, ' '));
  EXPECT_EQ(RowText(2, 1, 10), "1111111111");
}

TEST_F(VideoTest, TallScreenFoundAtStartIsAdopted) {
  pcVideo.hostMaxRows = 50;
  // The font is loaded before VideoInit, so that it meets a screen already at 50 rows and has to
  // adopt the count.
  BiosLoad8x8Font();
  VideoReset();
  TermBottomRow = 24;
  VideoInit();
  EXPECT_EQ(ScreenRows, 50);
  EXPECT_EQ(ScreenLastRow, 49);
  EXPECT_EQ(BiosRows, 50);
  EXPECT_EQ(WinBottom, 50);
  // Rows of the terminal area count from 0. It reached the last of 25 rows before, so it must
  // reach the last of 50 now.
  EXPECT_EQ(TermBottomRow, 49);
  EXPECT_EQ(IsVga, 1);
}

TEST_F(VideoTest, RowReportOutsideTallRangeKeeps25Rows) {
  // None of these counts is accepted as a tall screen, so ScreenRows falls back to 25, while
  // BiosRows keeps the number reported.
  for (int rows : {60, 25, 20}) {
    pcVideo.rows = rows;
    VideoReset();
    TermBottomRow = 24;
    VideoInit();
    EXPECT_EQ(ScreenRows, 25) << rows;
    EXPECT_EQ(ScreenLastRow, 24) << rows;
    EXPECT_EQ(TermBottomRow, 24) << rows;
    EXPECT_EQ(BiosRows, rows) << rows;
  }
}

TEST_F(VideoTest, SetRows8x8AndBackTo25MoveTheTerminalArea) {
  pcVideo.hostMaxRows = 43;
  // One above the last row, 24. The gap has to survive both switches: 41 under a last row of 42,
  // then 23 again.
  TermBottomRow = 23;  // status line shown
  SetRows8x8();
  EXPECT_EQ(ScreenRows, 43);
  EXPECT_EQ(ScreenLastRow, 42);
  EXPECT_EQ(TermBottomRow, 41);
  EXPECT_EQ(pcVideo.cursorShape, 0x0607);
  SetRows8x8();  // already tall: nothing
  EXPECT_EQ(ScreenRows, 43);
  SetRows25();
  EXPECT_EQ(ScreenRows, 25);
  EXPECT_EQ(TermBottomRow, 23);
  SetRows25();  // already 25: nothing
  EXPECT_EQ(ScreenRows, 25);
}

TEST_F(VideoTest, SetRows8x8OnShortHostChangesNothing) {
  pcVideo.hostMaxRows = 25;
  SetRows8x8();
  EXPECT_EQ(ScreenRows, 25);
  EXPECT_EQ(TermBottomRow, 24);
}

TEST_F(VideoTest, CursorShowRestoresTheBlockCursor) {
  SetCursorShape(1);
  EXPECT_EQ(pcVideo.cursorShape, 0x0007);
  // Hiding sets CursorHidden and remembers the chosen shape, so CursorShow can bring the block
  // back. The temporary pair leaves the flag at 0, and its restore gives way to a lasting hide.
  CursorHide();
  EXPECT_EQ(pcVideo.cursorShape, 0x2000);
  EXPECT_EQ(CursorHidden, 1);
  CursorRestoreTemp();  // does nothing while hidden
  EXPECT_EQ(pcVideo.cursorShape, 0x2000);
  CursorShow();
  EXPECT_EQ(pcVideo.cursorShape, 0x0007);
  EXPECT_EQ(CursorHidden, 0);
  SetCursorShape(0);
  CursorHideTemp();
  EXPECT_EQ(pcVideo.cursorShape, 0x2000);
  EXPECT_EQ(CursorHidden, 0);
  CursorRestoreTemp();
  EXPECT_EQ(pcVideo.cursorShape, 0x0607);
}

TEST_F(VideoTest, CursorShapesOfMonochromeAndTallEga) {
  IsMono = 1;
  SetCursorShape(0);
  EXPECT_EQ(pcVideo.cursorShape, 0x0B0C);
  SetCursorShape(1);
  EXPECT_EQ(pcVideo.cursorShape, 0x000C);
  IsMono = 0;
  IsVga = 0;
  IsEga = 1;
  // The globals are set by hand, because VideoInit finds a VGA on the emulated PC.
  ScreenRows = 43;
  const uint8_t info = BiosEgaInfoByte();
  SetCursorShape(0);
  EXPECT_EQ(pcVideo.cursorShape, 0x0600);
  SetCursorShape(1);
  EXPECT_EQ(pcVideo.cursorShape, 0x001E);
  EXPECT_EQ(BiosEgaInfoByte(), info);  // the information byte is given back
}

TEST_F(VideoTest, BiosCellHelpersAreZeroBased) {
  BiosPutCellAt(0, 0, 0x1E41);
  EXPECT_EQ(CellAt(1, 1), 0x1E41);
  EXPECT_EQ(BiosGetCellAt(0, 0), 0x1E41);
  // The offset is in bytes: two rows of 160 and two cells of 2, which is column 3, row 3 counted
  // from 1. The low byte of the word is the character.
  DirectPutCell(VideoSegment, 2 * 160 + 4, 0x2F42, 1);
  EXPECT_EQ(CellAt(3, 3), 0x2F42);
  DirectPutCell(VideoSegment, kVideoBytes, 0x2F42, 1);  // past the buffer: ignored
}

TEST_F(VideoTest, VideoInitSetsColourAndNoSnow) {
  // Both values are spoiled first, so the checks show that VideoInit sets them and does not merely
  // find them.
  SetColor(3, 3);
  NoSnowWait = 0;
  VideoInit();
  EXPECT_EQ(CurrentAttr, 7);
  EXPECT_EQ(NoSnowWait, 1);
  EXPECT_EQ(VideoMode, 3);
  EXPECT_EQ(IsCga, 0);
  EXPECT_EQ(DvPresent, 0);
}

}  // namespace
