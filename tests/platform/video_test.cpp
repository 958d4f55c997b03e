// BIOS video services on the emulated text buffer.
#include "platform/video.h"

#include <gtest/gtest.h>

#include "platform/screen.h"
#include "tests/support/pc_fixture.h"

namespace {

// The attribute line of one row (1-based) of the attribute dump.
std::string AttrRow(int row) {
  // A dump row takes 161 characters, two hex digits for each of 80 cells and one separator. Row 3
  // therefore starts at 2 * 161 = 322, and taking 160 leaves the separator out.
  return ScreenAttrs(row).substr(static_cast<size_t>(row - 1) * 161, 160);
}

// The BIOS calls count columns and rows from 0, while ScreenRow and AttrRow count rows from 1:
// text written on row 2 is looked up as row 3.
class VideoTest : public PcTest {
 protected:
  // Writes a text at a 0-based position through function 09h, one character at a time.
  static void WriteAt(int col, int row, const char* text, uint8_t attr) {
    for (int i = 0; text[i]; ++i) {
      // The write leaves the cursor where it was, so each character needs its own positioning.
      BiosSetCursorPos(col + i, row);
      BiosWriteCharAttr(static_cast<uint8_t>(text[i]), attr, 1);
    }
  }
};

TEST_F(VideoTest, ResetGivesBlankGreyScreenOf25Rows) {
  EXPECT_EQ(pcVideo.rows, 25);
  EXPECT_EQ(BiosGetVideoMode(), 3);
  EXPECT_EQ(ScreenRow(1), "");
  EXPECT_EQ(VideoMemory()[0], ' ');
  EXPECT_EQ(VideoMemory()[1], 0x07);
  EXPECT_EQ(VideoMemory()[kVideoBytes - 1], 0x07);
}

TEST_F(VideoTest, WriteCharAttrRepeatsFromCursorAndLeavesCursor) {
  // Four copies from column 78 overrun the row: two fill columns 78 and 79, the other two land at
  // the start of the next row.
  BiosSetCursorPos(78, 2);
  BiosWriteCharAttr('#', 0x1F, 4);
  int col, row;
  BiosGetCursorPos(&col, &row);
  EXPECT_EQ(col, 78);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(ScreenRow(3), std::string(78, ' ') + "##");
  EXPECT_EQ(ScreenRow(4), "##");
  EXPECT_EQ(AttrRow(4).substr(0, 6), "1F1F07");
}

TEST_F(VideoTest, ReadCharAttrGivesAttributeHighCharacterLow) {
  BiosSetCursorPos(10, 5);
  BiosWriteCharAttr(0xC9, 0x4E, 1);
  EXPECT_EQ(BiosReadCharAttr(), 0x4EC9);
}

TEST_F(VideoTest, ScrollUpMovesOnlyTheRectangleAndBlanksWithAttr) {
  WriteAt(0, 0, "row0 outside", 0x07);
  WriteAt(0, 1, "row1 outside", 0x07);
  WriteAt(0, 2, "row2 outside", 0x07);
  // The rectangle is columns 5-79 of rows 0-2. "row0 " is five characters long, so the row labels
  // stay and only the words "outside" move.
  BiosScrollUp(1, 0x17, 5, 0, 79, 2);
  EXPECT_EQ(ScreenRow(1), "row0 outside");  // the top row took row 1's right part
  EXPECT_EQ(ScreenRow(2), "row1 outside");
  EXPECT_EQ(ScreenRow(3), "row2");
  // Digits 8-9 belong to column 4, outside the rectangle; digits 10-11 belong to column 5, the
  // first blanked cell.
  EXPECT_EQ(AttrRow(3).substr(8, 4), "0717");
}

TEST_F(VideoTest, ScrollUpShiftsLines) {
  WriteAt(0, 3, "three", 0x07);
  WriteAt(0, 4, "four", 0x07);
  BiosScrollUp(1, 0x07, 0, 3, 79, 4);
  EXPECT_EQ(ScreenRow(4), "four");
  EXPECT_EQ(ScreenRow(5), "");
}

TEST_F(VideoTest, ScrollDownShiftsLinesAndBlanksTheTop) {
  WriteAt(0, 3, "three", 0x07);
  WriteAt(0, 4, "four", 0x07);
  BiosScrollDown(1, 0x30, 0, 3, 79, 5);
  EXPECT_EQ(ScreenRow(4), "");
  EXPECT_EQ(ScreenRow(5), "three");
  EXPECT_EQ(ScreenRow(6), "four");
  EXPECT_EQ(AttrRow(4).substr(0, 2), "30");
}

TEST_F(VideoTest, ScrollByZeroClearsTheRectangle) {
  WriteAt(0, 0, "abcdef", 0x07);
  // Zero lines blanks columns 1-3 of row 0, so "bcd" goes and its neighbours stay.
  BiosScrollUp(0, 0x07, 1, 0, 3, 0);
  EXPECT_EQ(ScreenRow(1), "a   ef");
}

TEST_F(VideoTest, EightByEightFontGivesFiftyRowsOnTallHost) {
  pcVideo.hostMaxRows = 50;
  BiosLoad8x8Font();
  EXPECT_EQ(pcVideo.rows, 50);
  EXPECT_EQ(BiosCharGenLastRow(), 49);
  pcVideo.hostMaxRows = 43;
  BiosSetVideoMode(3);
  BiosLoad8x8Font();
  EXPECT_EQ(pcVideo.rows, 43);
  // A host with 30 rows is too small for 43, so the row count stays at 25.
  pcVideo.hostMaxRows = 30;
  BiosSetVideoMode(3);
  BiosLoad8x8Font();
  EXPECT_EQ(pcVideo.rows, 25);
}

TEST_F(VideoTest, SetModeClearsAndHomesTheCursor) {
  WriteAt(3, 3, "x", 0x70);
  BiosSetVideoMode(3);
  int col = -1, row = -1;
  BiosGetCursorPos(&col, &row);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(ScreenRow(4), "");
}

TEST_F(VideoTest, NoSnowAndVgaPresent) {
  EXPECT_TRUE(BiosIsVga());
  EXPECT_EQ(PcCrtStatus() & 0x08, 0x08);
}

}  // namespace
