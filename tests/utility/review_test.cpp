// The capture review, its search, and the help window.
#include <string>

#include "tests/utility/utility_fixture.h"

namespace {

class ReviewTest : public UtilityTest {
 protected:
  // The loop variable is unsigned so that codes from 80h up do not arrive as negative values.
  // Capture has to be started first.
  static void Capture(const std::string& text) {
    for (unsigned char c : text) CaptureChar(c);
  }
  static std::string Numbered(int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
  }
};

TEST_F(ReviewTest, LinesAreSeparatedByCrOrLfAndAPairIsOneSeparator) {
  CaptureStart(1);
  Capture("one\r\ntwo\n\rthree\r\rfive\nsix");
  CaptureLines lines;
  CaptureLinesBuild(&lines);
  // starts and ends are offsets into lines.text, the end being one past the last character, so an
  // empty line has both equal.
  std::vector<std::string> texts;
  for (size_t i = 0; i < lines.Count(); ++i)
    texts.push_back(lines.text.substr(lines.starts[i], lines.ends[i] - lines.starts[i]));
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three", "", "five", "six"}));
}

TEST_F(ReviewTest, LinesRunAcrossPageBoundaries) {
  CaptureStart(1);
  // 1020 + 2 + 10 + 2 = 1034 characters. The assertion on CapturePages makes sure that a page was
  // really completed; a line broken at the page's end would raise the count above 2.
  Capture(std::string(1020, 'a') + "\r\n" + std::string(10, 'b') + "\r\n");
  ASSERT_GE(CapturePages, 1);
  CaptureLines lines;
  CaptureLinesBuild(&lines);
  ASSERT_EQ(lines.Count(), 2u);
  EXPECT_EQ(lines.ends[1] - lines.starts[1], 10u);
}

TEST_F(ReviewTest, SearchFindsTextOnlyBeforeThePositionByTheWrapAroundPass) {
  CaptureStart(1);
  Capture("alpha\r\nNeedle here\r\ngamma\r\ndelta\r\n");
  CaptureLines lines;
  CaptureLinesBuild(&lines);
  EXPECT_EQ(CaptureSearch(lines, 2, "needle"), 1);
  EXPECT_EQ(CaptureSearch(lines, 0, "DELTA"), 3);
  EXPECT_EQ(CaptureSearch(lines, 1, "absent"), -1);
}

TEST_F(ReviewTest, ReviewWithoutCaptureOpensNoWindow) {
  CaptureStart(0);
  ConPrintAt(1, 1, "terminal text");
  // No key is queued, so the call has to return on its own.
  ReviewCapture();
  EXPECT_TRUE(Shows("terminal text"));
  EXPECT_EQ(WinCount, 0);
}

TEST_F(ReviewTest, ShortBufferShowsFromItsFirstLineAndEndEqualsHome) {
  CaptureStart(1);
  // Five lines are fewer than the 22 text rows, so the end view would start before the first line
  // and is held there.
  Capture(Numbered(1, 5));
  const std::string& opened = ScreenAt(100);
  TypeKeysAt(200, "\x1b[F");  // End
  const std::string& atEnd = ScreenAt(300);
  TypeKeysAt(400, "\x1b[H");  // Home
  const std::string& atHome = ScreenAt(500);
  TypeKeysAt(600, "\x1b");
  ReviewCapture();
  EXPECT_EQ(ScreenRowOf(opened, 2).substr(0, 6), "line 1");
  EXPECT_EQ(atEnd, opened);
  EXPECT_EQ(atHome, opened);
  EXPECT_NE(opened.find("[Home], [End], [PgUp] Backup, [PgDn] Forward, [L]ocate, [Esc] Exit"),
            std::string::npos)
      << opened;
  EXPECT_EQ(WinCount, 0);
}

TEST_F(ReviewTest, ReviewStartsAtTheEndViewAndPagesBackAndForth) {
  CaptureStart(1);
  // The end view starts at 100 - 22 + 1 = 79. PgUp gives 79 - 22 = 57, Up gives 56, and a
  // screenful forward 56 + 22 = 78.
  Capture(Numbered(1, 100));
  const std::string& opened = ScreenAt(100);
  TypeKeysAt(200, "\x1b[5~");  // PgUp: back 22 lines
  const std::string& back = ScreenAt(300);
  TypeKeysAt(400, "\x1b[A");  // Up: one more line back
  const std::string& up = ScreenAt(500);
  TypeKeysAt(600, " ");  // any other key: the next screenful
  const std::string& next = ScreenAt(700);
  TypeKeysAt(800, "\x1b");
  ReviewCapture();
  // 25 rows: 22 text rows, from row 2.
  EXPECT_EQ(ScreenRowOf(opened, 2).substr(0, 7), "line 79");
  EXPECT_EQ(ScreenRowOf(opened, 23).substr(0, 8), "line 100");
  EXPECT_EQ(ScreenRowOf(back, 2).substr(0, 7), "line 57");
  EXPECT_EQ(ScreenRowOf(up, 2).substr(0, 7), "line 56");
  EXPECT_EQ(ScreenRowOf(next, 2).substr(0, 7), "line 78");
}

TEST_F(ReviewTest, LocateMakesTheFoundLineTheTopLine) {
  CaptureStart(1);
  Capture(Numbered(1, 100));
  TypeKeysAt(100, "l");
  TypeKeysAt(200, "line 80\r");
  const std::string& found = ScreenAt(300);
  TypeKeysAt(400, "\x1b");
  ReviewCapture();
  EXPECT_EQ(ScreenRowOf(found, 2).substr(0, 7), "line 80");
}

TEST_F(ReviewTest, LocateWrapsAroundToTheStart) {
  CaptureStart(1);
  Capture(Numbered(1, 100));
  TypeKeysAt(100, "L");
  TypeKeysAt(200, "LINE 3\r");
  const std::string& found = ScreenAt(300);
  TypeKeysAt(400, "\x1b");
  ReviewCapture();
  EXPECT_EQ(ScreenRowOf(found, 2).substr(0, 7), "line 3 ");
}

// --- Help ------------------------------------------------------------------------------

class HelpTest : public UtilityTest {};

TEST_F(HelpTest, ShowsSectionZeroAndEscReturnsZero) {
  const std::string& shown = ScreenAt(100);
  TypeKeysAt(200, "\x1b");
  EXPECT_EQ(HelpMenu(), 0);
  EXPECT_NE(shown.find("Alt-A ASCII upload"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Select a command or [Esc] to clear screen"), std::string::npos);
  EXPECT_EQ(WinCount, 0);
}

TEST_F(HelpTest, AnExtendedKeyRunsItsCommandAndTheHelpWaitsForTheNext) {
  HalfDuplex = 0;
  // The literal is split because \x1be would be read as one longer hex escape.
  TypeKeysAt(100,
             "\x1b"
             "e");  // Alt-E: half duplex on
  // Taken after the command has run and before Esc, so it shows the help still open.
  const std::string& after = ScreenAt(300);
  TypeKeysAt(400, "\x1b");
  EXPECT_EQ(HelpMenu(), 0);
  EXPECT_EQ(HalfDuplex, 1);
  EXPECT_NE(after.find("Select a command"), std::string::npos);
}

TEST_F(HelpTest, KeyOfCodeOneTwentySixEndsTheHelpWithOne) {
  SplitScreen = 0;
  // Alt-7 has the extended code 126. No Esc follows, so the help must close by itself.
  TypeKeysAt(100,
             "\x1b"
             "7");  // Alt-7
  EXPECT_EQ(HelpMenu(), 1);
  EXPECT_EQ(SplitScreen, 1);
  EXPECT_EQ(WinCount, 0);
}

TEST_F(HelpTest, TheHelpIsNotReentered) {
  TypeKeysAt(100, "\x1b");
  // A help that is open answers a second call at once.
  bool inner = false;
  struct Again : PcEventSource {
    bool* done;
    // 50 comes before the Esc at 100, so the help is still open when Service makes its call.
    int64_t at = 50;
    void Service() override {
      if (at >= 0 && PcNowMs() >= at) {
        // Cleared before the call, so that the source cannot fire again from inside its own
        // HelpMenu call.
        at = -1;
        *done = HelpMenu() == 0 && WinCount == 1;
      }
    }
    int64_t NextDueMs() override { return at; }
  } again;
  again.done = &inner;
  PcAddEventSource(&again);
  HelpMenu();
  // The source is a local object registered by pointer, so it is withdrawn before the function
  // ends.
  PcRemoveEventSource(&again);
  // True only if Service ran, the second call gave 0 and WinCount was still 1, that is, no second
  // window was open.
  EXPECT_TRUE(inner);
}

}  // namespace
