// Terminal emulation: byte streams in, screen cells, attributes, cursor and replies out.
#include <cstring>
#include <string>
#include <vector>

#include "config/macros.h"
#include "platform/host.h"
#include "platform/printer_sinks.h"
#include "tests/terminal/emu_fixture.h"

namespace {

// Returns an empty string when count is zero or negative. The anonymous namespace keeps it local,
// so a helper of the same name in another test source does not clash at link time.
std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// Drives the case tables. Each check is a line of text such as "cursor 6,1" or "attr 1,1 04"; Run
// feeds the input, and Actual writes the same kind of line from the live state, so one string
// comparison covers every kind and a failure prints both lines.
class EmulationTest : public EmuTest {
 protected:
  // The actual value for a check of the same kind as the expected one.
  std::string Actual(const std::string& check) {
    // Picks the kind by prefix and rebuilds the line in exactly the form the tables use. A check
    // with an unknown prefix yields "unknown check", which does not match, so a typing error in a
    // table fails instead of passing unnoticed.
    int col = 0, row = 0;
    if (check.rfind("cursor", 0) == 0) return CursorText();
    if (check.rfind("row ", 0) == 0) {
      // Only the row number is taken from the check; the text after it comes from the screen. An
      // empty row gives "row 2" without a trailing blank, so the tables must write it that way
      // too.
      row = std::atoi(check.c_str() + 4);
      const std::string prefix = "row " + std::to_string(row);
      const std::string text = Row(row);
      return text.empty() ? prefix : prefix + " " + text;
    }
    if (check.rfind("attr ", 0) == 0 || check.rfind("char ", 0) == 0) {
      // Columns come first in checks, as in "char 80,1 43": column 80, row 1. The scan stops at
      // the blank, so the expected value never enters the actual string.
      std::sscanf(check.c_str() + 5, "%d,%d", &col, &row);
      const uint8_t v = check[0] == 'a' ? CellAttr(col, row) : CellChar(col, row);
      return check.substr(0, 5) + std::to_string(col) + "," + std::to_string(row) + " " + Hex(v);
    }
    // The blank after "sent" stays even when nothing was sent, so a case expecting silence is
    // written "sent " with its trailing blank.
    if (check.rfind("sent ", 0) == 0) return "sent " + Sent();
    return "unknown check";
  }
  // Does not reset anything itself: the caller runs ResetCase first. All checks look at the state
  // after the whole input, not at steps in between.
  void Run(const EmuCase& c) {
    Emulation = static_cast<uint8_t>(c.emulation);
    Feed(c.input);
    for (const std::string& check : c.checks) EXPECT_EQ(check, Actual(check)) << c.name;
  }
};

// Wrapping happens as soon as column 80 is written: 80 characters leave the cursor at 1,2, and a
// CR LF right after adds no further row, so "next" lands on row 2. Tab stops lie at 9, 17 and so
// on up to 73 and 81; from column 73 or 75 the next is 81, past the edge, which starts a new line.
// The input with a zero byte passes its length, 7, because a plain C string would end there.
const EmuCase kText[] = {
    {"PlainTextAdvances", 0, "Hello", {"row 1 Hello", "cursor 6,1"}},
    {"CrLfStartsNextRow", 0, "ab\r\ncd", {"row 1 ab", "row 2 cd", "cursor 3,2"}},
    {"LfKeepsColumn", 0, "abc\ndef", {"row 1 abc", "row 2    def"}},
    {"BackspaceMovesLeftWithoutErasing", 0, "abc\bX", {"row 1 abX", "cursor 4,1"}},
    {"ControlBytesShowAsGlyphs", 0, "\x01\x04\x18", {"char 1,1 01", "char 2,1 04", "char 3,1 18"}},
    {"IgnoredBytesLeaveNoTrace",
     0,
     std::string("a\x00\x11\x13\x1a\x7f"
                 "b",
                 7),
     {"row 1 ab"}},
    {"ByteFFShowsAsBlank",
     0,
     "a\xff"
     "b",
     {"row 1 a b"}},
    {"FullLineThenCrLfLeavesNoEmptyLine",
     0,
     Repeat("x", 80) + "\r\nnext",
     {"row 1 " + Repeat("x", 80), "row 2 next", "cursor 5,2"}},
    {"WrapAtColumn80IsImmediate", 0, Repeat("y", 80), {"cursor 1,2"}},
    {"WrapOffOverwritesColumn80",
     1,
     "\x1b[?7l" + Repeat("z", 79) + "ABC",
     {"char 80,1 43", "cursor 80,1", "row 2"}},
    {"TabGoesToNextStop", 0, "a\tb", {"row 1 a       b", "cursor 10,1"}},
    {"TabFromColumn75StartsNewLine", 0, "\x1b[1;75H\t", {"cursor 1,2"}},
    {"TabFromColumn73StartsNewLine", 0, "\x1b[1;73H\t", {"cursor 1,2"}},
    {"ClearedTabStopsLeaveOnlyColumn81", 1, "\x1b[3g\tX", {"row 2 X"}},
    {"TabStopSetWithEscH", 1, "\x1b[1;5H\x1bH\r\tX", {"char 5,1 58"}},
    {"EnqWithoutAnswerBackShowsGlyph", 0, "\x05", {"char 1,1 05", "sent "}},
    {"FormFeedClearsWindow",
     0,
     "abc\x0c"
     "d",
     {"row 1 d", "cursor 2,1"}},
};

// Sequences give the row first, checks the column first: "\x1b[2;7H" is "cursor 7,2". VT52
// addresses add 32 to a zero-based position: bytes 0x24 and 0x29 are 4 and 9, so row 5, column 10.
// Bytes below 32 count as the first position, each coordinate on its own: 0x1F with 0x2B gives row
// 1, column 12. Rows stop at 24 here, because the row below belongs to the status line.
const EmuCase kCursor[] = {
    {"CupWithoutArgsHomes", 0, "\x1b[5;5H\x1b[H", {"cursor 1,1"}},
    {"CupIsRowThenColumn", 0, "\x1b[2;7H", {"cursor 7,2"}},
    {"CupRowLimitedToTerminalArea", 0, "\x1b[99;5H", {"cursor 5,24"}},
    {"CupColumnLimitedTo80", 1, "\x1b[3;200H", {"cursor 80,3"}},
    {"CupHugeNumbersStayInside", 1, "\x1b[65535;65535H", {"cursor 80,24"}},
    {"AnsiUpMovesTwoRows", 0, "\x1b[5;3H\x1b[2A", {"cursor 3,3"}},
    {"UpStopsAtRow1", 1, "\x1b[3;3H\x1b[99A", {"cursor 3,1"}},
    {"DownStopsAtTermBottomRow", 1, "\x1b[999B", {"cursor 1,24"}},
    {"RightStopsAt80", 1, "\x1b[999C", {"cursor 80,1"}},
    {"LeftStopsAt1", 1, "abc\x1b[999D", {"cursor 1,1"}},
    {"ZeroCountMovesOne", 1, "\x1b[4;4H\x1b[0A", {"cursor 4,3"}},
    {"Vt52Home", 2, "abc\x1bH", {"cursor 1,1"}},
    {"Vt52DirectAddress",
     2,
     "\x1bY"
     "\x24\x29",
     {"cursor 10,5"}},
    // A control byte in the address is the first row or column, not a value past the end.
    {"Vt52AddressBelow32IsTheFirstRowAndColumn", 2, "\x1bY\x01\x02", {"cursor 1,1"}},
    {"Vt52AddressZeroBytesAreTheFirstRowAndColumn",
     2,
     std::string("\x1bY\x00\x00", 4),
     {"cursor 1,1"}},
    {"Vt52AddressControlRowKeepsTheColumn", 2, "\x1bY\x1f\x2b", {"cursor 12,1"}},
    {"Vt52AddressControlColumnKeepsTheRow", 2, "\x1bY\x25\x0d", {"cursor 1,6"}},
    {"SaveAndRestoreCursor",
     1,
     "\x1b[5;6H\x1b"
     "7\x1b[1;1H\x1b"
     "8",
     {"cursor 6,5"}},
    {"AnsiSaveAndRestore", 0, "\x1b[7;9H\x1b[s\x1b[H\x1b[u", {"cursor 9,7"}},
    {"IndexKeepsColumn",
     1,
     "abc\x1b"
     "D",
     {"cursor 4,2"}},
    {"ReverseIndexMovesUp", 1, "\x1b[3;4H\x1bM", {"cursor 4,2"}},
    {"ReverseIndexAtTopInsertsLine", 1, "top\x1b[1;1H\x1bM", {"row 1", "row 2 top"}},
    {"NextLineIsLineFeed",
     1,
     "ab\x1b"
     "E",
     {"cursor 3,2"}},
};

// Erasing up to or from the cursor includes the cursor's own cell: at column 3 of "abcdef",
// "\x1b[1K" blanks columns 1 to 3 and leaves "def" in place, while "\x1b[K" leaves "ab". Counts
// larger than the space left are cut, so 200 deletions at column 70 or 500 inserted lines at row 2
// do not touch what lies before the cursor.
const EmuCase kErase[] = {
    {"ClearScreenHomes", 0, "abc\r\ndef\x1b[2J", {"row 1", "row 2", "cursor 1,1"}},
    {"EraseToEndOfLine", 0, "abcdef\x1b[1;3H\x1b[K", {"row 1 ab", "cursor 3,1"}},
    {"EraseToStartOfLine", 0, "abcdef\x1b[1;3H\x1b[1K", {"row 1    def"}},
    {"EraseWholeLine", 0, "abcdef\x1b[2K", {"row 1", "cursor 7,1"}},
    {"EraseBelow", 0, "aaa\r\nbbb\r\nccc\x1b[2;2H\x1b[J", {"row 1 aaa", "row 2 b", "row 3"}},
    {"EraseAbove", 0, "aaa\r\nbbb\r\nccc\x1b[2;2H\x1b[1J", {"row 1", "row 2   b", "row 3 ccc"}},
    {"RegionWithOriginModeClearsOnlyRegion",
     1,
     "r1\r\nr2\r\nr3\r\nr4\r\nr5\r\nr6\x1b[2;4r\x1b[?6h\x1b[2J",
     {"row 1 r1", "row 2", "row 3", "row 4", "row 5 r5", "cursor 1,2"}},
    {"DeleteCharacters", 1, "abcdef\x1b[1;2H\x1b[2P", {"row 1 adef"}},
    {"DeleteCountLimitedToRow", 1, "abcdef\x1b[1;70H\x1b[200P", {"row 1 abcdef", "cursor 70,1"}},
    {"InsertLinesPushDown", 1, "a\r\nb\x1b[1;1H\x1b[L", {"row 1", "row 2 a", "row 3 b"}},
    {"InsertCountLimitedToArea", 1, "a\r\nb\x1b[2;1H\x1b[500L", {"row 1 a", "row 2", "row 24"}},
    {"DeleteLines", 1, "a\r\nb\r\nc\x1b[1;1H\x1b[2M", {"row 1 c", "row 2"}},
    {"InsertMode", 1, "abc\x1b[1;1H\x1b[4hX", {"row 1 Xabc", "cursor 2,1"}},
    {"InsertModeNeedsPlainParameter", 1, "abc\x1b[1;1H\x1b[?4hX", {"row 1 Xbc"}},
};

// An attribute is the background times 16 plus the foreground, with 08 for bold and 80 for blink.
// ANSI and PC colour numbers differ: 34 is PC blue 1, and bold makes it 09; 33 is PC 6, and blink
// makes it 86. The last two cases differ only in emulation: a line scrolled in takes the current
// background in ANSI (17) but the online colours in VT100 (07).
const EmuCase kColours[] = {
    {"ForegroundMapsAnsiToPc", 0, "\x1b[31mR", {"attr 1,1 04"}},
    {"BoldBrightens", 0, "\x1b[1;34mB", {"attr 1,1 09"}},
    {"BackgroundColour", 0, "\x1b[42mG", {"attr 1,1 27"}},
    {"BlinkSetsBit7", 0, "\x1b[5;33mY", {"attr 1,1 86"}},
    {"ResetRestoresOnlineColours", 0, "\x1b[1;31;44m\x1b[0mN", {"attr 1,1 07"}},
    {"ReverseUsesOnlineColours", 0, "\x1b[7mV", {"attr 1,1 70"}},
    {"ConcealTakesBackground", 0, "\x1b[44;8mC", {"attr 1,1 11"}},
    {"UnknownSequenceShownThenApplied",
     0,
     "\x1b[?7hX",
     {"row 1 ?7HX", "attr 3,1 07", "attr 4,1 70"}},
    {"AnsiBackgroundFillsScrolledLines", 0, "\x1b[44m\x1b[24;1H\n", {"attr 1,24 17"}},
    {"VtScrolledLinesInOnlineColours", 1, "\x1b[44m\x1b[24;1H\n", {"attr 1,24 07"}},
};

// The line-drawing set translates lower-case letters to code page 437 frames: l, q and k become
// DA, C4 and BF. After "\x1b(B" q is plain 71 again. The second case loads the set into G1, so it
// shows only between shift out (0E) and shift in (0F).
const EmuCase kGraphics[] = {
    {"SpecialGraphicsInG0",
     1,
     "\x1b(0lqk\x1b(Bq",
     {"char 1,1 DA", "char 2,1 C4", "char 3,1 BF", "char 4,1 71"}},
    {"SpecialGraphicsThroughShiftOut", 1, "\x1b)0\x0ex\x0fx", {"char 1,1 B3", "char 2,1 78"}},
    {"GraphicsLeaveUpperCaseAlone", 1, "\x1b(0A", {"char 1,1 41"}},
};

// In the first case x is written on row 4, the region's bottom, and two line feeds scroll rows 2
// to 4 twice. That leaves x on 2, y on 3 and z on 4, with rows 1 and 5 untouched.
const EmuCase kRegions[] = {
    {"RegionScrollsInside",
     1,
     "top\x1b[2;4r\x1b[4;1Hx\r\ny\r\nz",
     {"row 1 top", "row 2 x", "row 3 y", "row 4 z", "row 5"}},
    {"OutsideRegionUsesWholeArea", 1, "\x1b[2;4r\x1b[10;1Hbelow", {"row 10 below"}},
};

// A cursor report puts the row first, like the sequence that placed the cursor. The identify
// request with parameter 1 must stay unanswered, and each emulation has its own identity:
// "\x1b[?6c" for VT100, "\x1b/Z" for VT52.
const EmuCase kReplies[] = {
    {"CursorReport", 0, "\x1b[5;10H\x1b[6n", {"sent \x1b[5;10R"}},
    {"VtCursorReport", 1, "\x1b[3;2H\x1b[6n", {"sent \x1b[3;2R"}},
    {"IdentifyVt100", 1, "\x1b[c", {"sent \x1b[?6c"}},
    {"IdentifyWithParameterSendsNothing", 1, "\x1b[1c", {"sent "}},
    {"IdentifyZ", 1, "\x1bZ", {"sent \x1b[?6c"}},
    {"IdentifyVt52", 2, "\x1bZ", {"sent \x1b/Z"}},
    {"AcknowledgeAnsi", 0, "\x1b{b", {"sent \x06"}},
    {"AcknowledgeVt", 1, "\x1b{b", {"sent \x06"}},
};

// A BBS-style screen of our own: a framed title in bright yellow on blue, red text, a green
// shaded bar placed by a cursor move, a full row of half blocks that wraps at column 80, and
// bright cyan text placed near the right edge. Expected cells worked out by hand from the
// code-page-437 table and the PC colour numbers (ANSI 31 red = PC 4, 32 green = 2, 33 yellow =
// 6, 36 cyan = 3, 44 blue background = 1; bold adds 8).
const std::string kArt = std::string("\x1b[2J\x1b[1;1H") + "\x1b[1;33;44m\xC9" +
                         std::string(10, '\xCD') + "\xBB\x1b[0m\r\n" +
                         "\x1b[1;33;44m\xBA\x1b[0;31m  KX BBS  \x1b[1;33;44m\xBA\x1b[0m\r\n" +
                         "\x1b[1;33;44m\xC8" + std::string(10, '\xCD') + "\xBC\x1b[0m\r\n" +
                         "\x1b[5;20H\x1b[32m\xDB\xDB\xB2\xB1\xB0\x1b[0m" + "\x1b[7;1H" +
                         std::string(80, '\xDC') + "\r\n\xDF" + "\x1b[10;70H\x1b[1;36mDone";

// The frame is 12 columns wide, so 1E at columns 1 and 12 is bright yellow (6 + 8 = E) on blue,
// and column 13 must be back at 07. The bar fills columns 20 to 24, which is why column 25 is
// checked for 07. The 80 half blocks on row 7 wrap by themselves, so the following CR LF leaves DF
// on row 8, not 9.
const EmuCase kArtCases[] = {
    {"AnsiArtShowsAsDrawn",
     0,
     kArt,
     {"row 1 \xC9" + std::string(10, '\xCD') + "\xBB", "attr 1,1 1E", "attr 12,1 1E",
      "row 2 \xBA  KX BBS  \xBA", "attr 1,2 1E", "attr 4,2 04", "attr 12,2 1E",
      "row 3 \xC8" + std::string(10, '\xCD') + "\xBC", "attr 13,3 07",
      "row 5                    \xDB\xDB\xB2\xB1\xB0", "attr 20,5 02", "attr 25,5 07",
      "row 7 " + std::string(80, '\xDC'), "row 8 \xDF", "row 9",
      "row 10 " + std::string(69, ' ') + "Done", "attr 70,10 0B", "cursor 74,10"}},
};

TEST_F(EmulationTest, AnsiArt) {
  for (const EmuCase& c : kArtCases) {
    // The fixture is set up once per test, not per table entry, so each case must be reset here or
    // it would start with the previous one's screen, modes and replies.
    ResetCase();
    Run(c);
  }
}

TEST_F(EmulationTest, Text) {
  for (const EmuCase& c : kText) {
    ResetCase();
    Run(c);
  }
}
TEST_F(EmulationTest, Cursor) {
  for (const EmuCase& c : kCursor) {
    ResetCase();
    Run(c);
  }
}
TEST_F(EmulationTest, Erase) {
  for (const EmuCase& c : kErase) {
    ResetCase();
    Run(c);
  }
}
TEST_F(EmulationTest, Colours) {
  for (const EmuCase& c : kColours) {
    ResetCase();
    Run(c);
  }
}
TEST_F(EmulationTest, Graphics) {
  for (const EmuCase& c : kGraphics) {
    ResetCase();
    Run(c);
  }
}
TEST_F(EmulationTest, Regions) {
  for (const EmuCase& c : kRegions) {
    ResetCase();
    Run(c);
  }
}
TEST_F(EmulationTest, Replies) {
  for (const EmuCase& c : kReplies) {
    ResetCase();
    Run(c);
  }
}

// The block entry gives the screen, cursor and replies the byte entry gives, for every case.
TEST_F(EmulationTest, BlockFeedMatchesByteFeed) {
  // Holds pointers into the constant tables, which outlive the test. A new table must be added
  // here as well, or its cases are checked byte by byte only.
  std::vector<const EmuCase*> cases;
  for (const EmuCase& c : kText) cases.push_back(&c);
  for (const EmuCase& c : kCursor) cases.push_back(&c);
  for (const EmuCase& c : kErase) cases.push_back(&c);
  for (const EmuCase& c : kColours) cases.push_back(&c);
  for (const EmuCase& c : kGraphics) cases.push_back(&c);
  for (const EmuCase& c : kRegions) cases.push_back(&c);
  for (const EmuCase& c : kReplies) cases.push_back(&c);
  for (const EmuCase& c : kArtCases) cases.push_back(&c);
  // Reads the shared screen and reply state at the moment of the call, so the byte-fed result must
  // be stored before the reset for the second feed.
  const auto snapshot = [this] { return ScreenText() + ScreenAttrs() + CursorText() + Sent(); };
  for (const EmuCase* c : cases) {
    ResetCase();
    Emulation = static_cast<uint8_t>(c->emulation);
    Feed(c->input);
    const std::string byByte = snapshot();
    ResetCase();
    Emulation = static_cast<uint8_t>(c->emulation);
    // The whole input goes in as one block, so no sequence is cut across two calls here.
    TermPutBlock(reinterpret_cast<const uint8_t*>(c->input.data()),
                 static_cast<int>(c->input.size()));
    EXPECT_EQ(byByte, snapshot()) << c->name;
  }
}

TEST_F(EmulationTest, RegionTooSmallIsIgnored) {
  Emulation = 1;
  // The cursor is moved off the home position first: finding it still at 2,2 shows that the
  // rejected region changed neither the limits nor the cursor.
  Feed("\x1b[2;2H\x1b[5;3r");
  EXPECT_EQ(1, ScrollTop);
  EXPECT_EQ(24, ScrollBottom);
  EXPECT_EQ("cursor 2,2", CursorText());
}

TEST_F(EmulationTest, RegionBottomLimitedToTerminalArea) {
  Emulation = 1;
  // Bottom 40 is cut to 24, and the height counts both ends: 24 - 3 + 1 = 22.
  Feed("\x1b[3;40r");
  EXPECT_EQ(3, ScrollTop);
  EXPECT_EQ(24, ScrollBottom);
  EXPECT_EQ(22, ScrollHeight);
}

TEST_F(EmulationTest, RegionCheckedAfterItsBottomIsLimited) {
  Emulation = 1;
  // The order matters: tested as sent, 30 to 40 would pass, and cutting the bottom to 24
  // afterwards would leave the top below it. Cut first, 30 to 24 is refused and the full area
  // stays.
  Feed("\x1b[30;40r");
  EXPECT_EQ(1, ScrollTop);
  EXPECT_EQ(24, ScrollBottom);
}

TEST_F(EmulationTest, OriginModeCupStaysInsideRegion) {
  Emulation = 1;
  // In origin mode rows count from the region's top: row 20 would be 5 + 19 = 24 and is held at
  // the region's end, 10, while row 2 becomes 5 + 1 = 6.
  Feed("\x1b[5;10r\x1b[?6h\x1b[20;3H");
  EXPECT_EQ("cursor 3,10", CursorText());
  Feed("\x1b[2;2H");
  EXPECT_EQ("cursor 2,6", CursorText());
}

TEST_F(EmulationTest, MovesInsideRegionStayInTerminalArea) {
  // Counted from the region's window, a move down would land on the status line.
  Emulation = 1;
  // Without origin mode the region does not bound relative moves: from row 8, inside rows 5 to 10,
  // the cursor passes the region's edges and stops only at rows 24 and 1.
  Feed("\x1b[5;10r\x1b[8;1H\x1b[99B");
  EXPECT_EQ("cursor 1,24", CursorText());
  Feed("\x1b[99A");
  EXPECT_EQ("cursor 1,1", CursorText());
}

TEST_F(EmulationTest, Vt52AddressInOriginModeStaysInRegion) {
  // Address bytes below 32 are the first row and column, in origin mode the region's; an
  // address past the region's end stays inside it, off the status line below.
  Emulation = 2;
  // The region and origin mode sequences work in VT52 emulation too. Below, 0x7F stands for 95, so
  // row and column 96, cut to the region's last row 10 and to column 80.
  Feed("\x1b[5;10r\x1b[?6h\x1bY\x01\x02");
  EXPECT_EQ("cursor 1,5", CursorText());
  Feed("\x1bY\x7f\x7f");
  EXPECT_EQ("cursor 80,10", CursorText());
}

TEST_F(EmulationTest, RestoredCursorStaysInWindow) {
  Emulation = 1;
  // Row 20 is saved while the whole area is in use, then restored with origin mode confining the
  // cursor to rows 5 to 10. The row is pulled in to 10 and the column stays 70.
  Feed(
      "\x1b[20;70H\x1b"
      "7\x1b[5;10r\x1b[?6h\x1b"
      "8");
  EXPECT_EQ("cursor 70,10", CursorText());
}

TEST_F(EmulationTest, BytesFromTheLineReachTheScreen) {
  // Goes through the terminal loop instead of Feed, so the path from the serial line to the screen
  // is covered as well.
  line.rx = "\x1b[1;32mfrom the line";
  PendingStart = 0;
  for (int pass = 0; pass < 10; ++pass) TerminalPass(1);
  EXPECT_EQ("from the line", Row(1));
  // The mask keeps the three foreground bits, 02 for green; the bold bit is left out of this
  // check.
  EXPECT_EQ(0x02, CellAttr(1, 1) & 0x07);
}

TEST_F(EmulationTest, CursorReportIsCaptured) {
  CaptureStart(1);
  Feed("\x1b[5;10H\x1b[6n");
  // Stops the test here if no page exists, since the next line reads through the pointer.
  ASSERT_NE(nullptr, CurrentPage);
  EXPECT_EQ("\x1b[5;10R", std::string(CurrentPage->text, CurrentPage->length));
}

TEST_F(EmulationTest, ShownTextIsCaptured) {
  CaptureStart(1);
  // The colour sequence is absent from the expected capture: shown characters and line ends go in,
  // the codes that style them do not.
  Feed("ab\r\n\x1b[31mc");
  EXPECT_EQ("ab\r\nc", std::string(CurrentPage->text, CurrentPage->length));
}

TEST_F(EmulationTest, EnqAnswerBackUsesMacroNotation) {
  // In macro notation "|" is sent as CR and "~" is a pause rather than a character, hence "kx\rok"
  // on the line and the minimum elapsed time below.
  std::strcpy(Settings.enqAnswerBack, "kx|~ok");
  const int64_t before = PcNowMs();
  Feed("\x05");
  // The macro player hands the text to the terminal loop key by key, as start-up wires it.
  consoleHooks.macroNextKey = MacroNextKey;
  PendingStart = 0;
  for (int pass = 0; pass < 20; ++pass) TerminalPass(0);
  EXPECT_EQ("kx\rok", Sent());
  EXPECT_GE(PcNowMs() - before, 30 + Settings.tildeDelayMs);
  // With an answer set, the ENQ byte leaves no glyph, unlike in the table case without one.
  EXPECT_EQ("", Row(1));
}

TEST_F(EmulationTest, AnsiEmulationDoesNotTakeVtSequences) {
  Emulation = 0;
  Feed("\x1b[4h");
  EXPECT_EQ(0, InsertMode);
}

TEST_F(EmulationTest, EscBracketTwoLetterLSwitchesToVt52) {
  Emulation = 1;
  // The plain parameter 2, without a question mark, selects VT52; "\x1b<" leads back to VT100,
  // number 1.
  Feed("\x1b[2l");
  EXPECT_EQ(2, Emulation);
  Feed("\x1b<");
  EXPECT_EQ(1, Emulation);
}

TEST_F(EmulationTest, ModesSetAndReset) {
  Emulation = 1;
  Feed("\x1b[20h");
  EXPECT_EQ(1, NewLineMode);
  // Sent before keypad application mode is on, this has no effect, so it is sent again after
  // "\x1b=". Leaving keypad mode with "\x1b>" clears both flags.
  Feed("\x1b[?1h");
  EXPECT_EQ(0, CursorApp) << "cursor keys follow only in keypad application mode";
  Feed("\x1b=\x1b[?1h");
  EXPECT_EQ(1, CursorApp);
  Feed("\x1b>");
  EXPECT_EQ(0, CursorApp);
  EXPECT_EQ(0, KeypadApp);
  Feed("\x1b[20l");
  EXPECT_EQ(0, NewLineMode);
}

TEST_F(EmulationTest, NewLineModeLineFeedReturns) {
  Emulation = 1;
  // With this mode on, a line feed also returns to column 1. Without it "def" would start in
  // column 4, as in the LfKeepsColumn case.
  Feed("\x1b[20habc\ndef");
  EXPECT_EQ("def", Row(2));
}

TEST_F(EmulationTest, AutoLinefeedAddsLineFeedToCr) {
  // The setting is changed before ResetEmulation because the test relies on the reset to take it
  // up.
  std::strcpy(Settings.autoLinefeed, "TRUE");
  ResetEmulation();
  Feed("ab\rcd");
  EXPECT_EQ("cd", Row(2));
}

TEST_F(EmulationTest, ResetRestoresModesButNotEmulation) {
  Emulation = 1;
  Feed("\x1b[4h\x1b[?6h\x1b=\x1b(0\x1b[3g");
  // The literal is split because c is a hexadecimal digit: written together, it would be read as
  // part of the escape and not as the letter after ESC.
  Feed(
      "\x1b"
      "c");
  EXPECT_EQ(1, Emulation);
  EXPECT_EQ(0, InsertMode);
  EXPECT_EQ(0, OriginMode);
  EXPECT_EQ(0, KeypadApp);
  EXPECT_EQ(0, G0Graphics);
  // The stops cleared by "\x1b[3g" are back, including 81, the one past the edge that makes a late
  // tab start a new line.
  EXPECT_EQ(1, TabStops[9]);
  EXPECT_EQ(1, TabStops[81]);
}

TEST_F(EmulationTest, ShowControlsShowsCaretPairs) {
  ShowControls = 1;
  Feed(
      "\x1b[2J\xff"
      "a");
  // ESC appears as "^[" and the rest of the sequence as ordinary text, so nothing is erased and no
  // sequence is left open; FF still shows as a blank.
  EXPECT_EQ("^[[2J a", Row(1));
  EXPECT_EQ(0, InEscape);
}

TEST_F(EmulationTest, OverlongSequenceIsDropped) {
  Emulation = 1;
  Feed("\x1b[" + Repeat("1", 300) + "Hok");
  EXPECT_EQ(0, InEscape);
  // Only looks for "ok" somewhere in the row, leaving open how much of the dropped sequence's tail
  // appears as text before it.
  EXPECT_NE(std::string::npos, Row(1).find("ok"));
}

TEST_F(EmulationTest, ManyParametersStayInTheTable) {
  Emulation = 0;
  // Sends 121 parameters. The count must stay within the table, and the sequence must still be
  // consumed up to its m, so that X is the only thing shown.
  Feed("\x1b[" + Repeat("1;", 120) + "31mX");
  EXPECT_LE(ParamCount, kMaxParams);
  EXPECT_EQ("X", Row(1));
}

TEST_F(EmulationTest, PrinterEchoPrintsShownText) {
  Emulation = 1;
  // The forms with a question mark switch echo: text goes to both screen and printer until
  // "\x1b[?4i", so "cd" is shown but not printed.
  Feed("\x1b[?5iab\r\n\x1b[?4icd");
  EXPECT_EQ("ab\r\n", printer.printed);
  EXPECT_EQ("ab", Row(1));
}

TEST_F(EmulationTest, PrinterControllerModeHidesText) {
  Emulation = 1;
  // Without the question mark the printer takes the text instead of the screen. "shown" begins in
  // column 1, so the hidden text did not move the cursor either.
  Feed("\x1b[5isecret\x1b[4ishown");
  EXPECT_EQ("secret", printer.printed);
  EXPECT_EQ("shown", Row(1));
}

TEST_F(EmulationTest, PrinterPaginates) {
  std::strcpy(Settings.paginatePrinter, "TRUE");
  Settings.linesPerPage = 2;
  Emulation = 1;
  // The count of printed lines must start at zero, or a count left over would move the page break.
  // With two lines per page the form feed follows the second line feed, before "c".
  PrintedLines = 0;
  Feed("\x1b^a\nb\nc");
  EXPECT_EQ(
      "a\nb\n\x0c"
      "c",
      printer.printed);
}

TEST_F(EmulationTest, PrintScreenCopiesRowsAndEjects) {
  Emulation = 1;
  Feed("hello\x1b[i");
  // Each row prints as 80 characters, blanks included, plus CR LF, which makes 82; the 1 is the
  // closing form feed. A wrong size ends the test before the offsets below are used.
  ASSERT_EQ(static_cast<size_t>(ScreenRows) * 82 + 1, printer.printed.size());
  EXPECT_EQ("hello", printer.printed.substr(0, 5));
  EXPECT_EQ("\r\n", printer.printed.substr(80, 2));
  EXPECT_EQ('\x0c', printer.printed.back());
}

TEST_F(EmulationTest, AcknowledgeSetsNoLogOnce) {
  // Cleared first, so the 1 below can only come from the sequence.
  NoLogOnce = 0;
  Feed("\x1b{b");
  EXPECT_EQ(1, NoLogOnce);
}

}  // namespace

namespace {

// Tests where printed bytes end up, choosing the destination through the PRINTER host setting. A
// sink has to be attached with PcSetPrinter before the emulation prints, and closed before its
// output file is read.
class PrinterSinkTest : public EmuTest {
 protected:
  // Runs after a failed assertion too. The printer is detached before the sink is closed, so
  // nothing still points to it, and the host settings are reset so that a PRINTER value does not
  // reach the next test.
  void TearDown() override {
    PcSetPrinter(nullptr);
    PrinterSinkClose();
    HostSettingsReset();
    EmuTest::TearDown();
  }
};

TEST_F(PrinterSinkTest, EchoedTextGoesToTheDefaultFile) {
  // No PRINTER setting is made here, so the sink writes KXPRINT.TXT in the directory passed in.
  PcSetPrinter(PrinterSinkFromHostSetting(TempDir().c_str()));
  Emulation = 1;
  Feed("\x1b[?5iprinted\r\n\x1b[?4inot printed");
  PrinterSinkClose();
  PcSetPrinter(nullptr);
  EXPECT_EQ("printed\r\n", ReadFile(TempPath("KXPRINT.TXT")));
}

TEST_F(PrinterSinkTest, EchoedTextGoesToACommandsInput) {
  // The program gets its arguments as separate words, without a shell line.
  HostSettingSet("PRINTER", ("command:dd status=none of=" + TempPath("out.txt")).c_str());
  PcSetPrinter(PrinterSinkFromHostSetting(TempDir().c_str()));
  Emulation = 1;
  Feed("\x1b[?5ito the command\x0c");
  PrinterSinkClose();  // closes the program's input and waits for it
  PcSetPrinter(nullptr);
  EXPECT_EQ("to the command\x0c", ReadFile(TempPath("out.txt")));
}

TEST_F(PrinterSinkTest, MissingCommandReportsPrinterError) {
  HostSettingSet("PRINTER", "command:/nonexistent/printer-program");
  PrinterBackend* sink = PrinterSinkFromHostSetting(TempDir().c_str());
  ASSERT_NE(nullptr, sink);
  // A program that cannot be started still yields a sink; the failure shows only in the result of
  // a write.
  EXPECT_EQ(0x08, sink->Write('x'));
}

TEST_F(PrinterSinkTest, NoneDropsBytes) {
  HostSettingSet("PRINTER", "none");
  // A null pointer is the expected answer for "none", unlike the missing command above, so callers
  // must accept it as a valid choice and not as an error.
  EXPECT_EQ(nullptr, PrinterSinkFromHostSetting(TempDir().c_str()));
}

}  // namespace
