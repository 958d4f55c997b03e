// The setup menus on the headless screen: labels and positions, editing, the two-digit
// selection, Esc, what closing the main menu saves, and SetupApply.
#include <cstring>
#include <string>
#include <vector>

#include "tests/config/config_fixture.h"

namespace {

// Types keystrokes into the setup menus ahead of time, lets SetupMenu run until they have closed
// it, then checks the screen sampled on the way, the Settings fields, the flags in SetupState and
// the saved KX.CNF. Strokes and sample are queued first because SetupMenu returns only when the
// menu is left, so a stroke list has to end with enough Esc to get out of the open levels.
// SetupApply runs after SetupMenu where a test combines them, since it acts on what the menu
// recorded.
class MenuTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    QuietWindows();
  }
  // Runs the main menu with the strokes typed, sampling the screen sampleAfter strokes in.
  std::string RunWithSample(const std::vector<std::string>& strokes, size_t sampleAfter) {
    std::string screen;
    // The arithmetic takes strokes to be 50 ms apart, the first after 50 ms, so the extra 25 ms
    // puts the sample halfway between two of them. With sampleAfter 3 that is 175 ms: after the
    // third stroke at 150, before the fourth at 200.
    SampleScreenAt(PcNowMs() + 50 * int64_t(sampleAfter) + 25, &screen);
    TypeLater(strokes);
    SetupMenu();
    return screen;
  }
  // Cuts len cells out of the sampled screen, with columns and rows counted from 1. Column 42 with
  // length 34 gives columns 42 to 75.
  static std::string Cells(const std::string& screen, int col, int row, int len) {
    size_t pos = 0;
    for (int i = 1; i < row; ++i) pos = screen.find('\n', pos) + 1;
    std::string line = screen.substr(pos, screen.find('\n', pos) - pos);
    // Padding to 80 columns lets an expected text end in blanks even where the sampled line is
    // shorter.
    line.resize(80, ' ');
    return line.substr(size_t(col - 1), size_t(len));
  }
  std::string Cnf() { return ReadFile(TempPath("KX.CNF")); }
};

TEST_F(MenuTest, MainMenuLayout) {
  // Sampled before the first stroke, so the Esc that ends the run has not yet closed the menu.
  std::string s = RunWithSample({"\x1b"}, 0);
  ASSERT_FALSE(s.empty());
  EXPECT_NE(Cells(s, 1, 1, 80).find("Reconfigure.  Use: | for CR, ~ for delay."),
            std::string::npos);
  // Item 1 at row 2 of the window (screen row 3), its value at window column 30.
  EXPECT_EQ(Cells(s, 2, 3, 30), "  1. COM port (1-4) ........ 1");
  EXPECT_EQ(Cells(s, 2, 4, 30), "  2. Number of stopbits .... 1");
  EXPECT_EQ(Cells(s, 2, 6, 30), "  4. Parity type ........... N");
  EXPECT_EQ(Cells(s, 2, 7, 29), "  5. Baud Rates. ........... ");
  // In the first column item n is on screen row n + 2, so item 19 is on row 21.
  EXPECT_EQ(Cells(s, 2, 21, 55), " 19. Modem initialize ...... AT V1 Q0 E0 X1 S0=0 S2=43|");
  // The second column starts 40 positions to the right; item 20 on row 2, value at column 70.
  EXPECT_EQ(Cells(s, 42, 3, 34), " 20. Auto Linefeed mode .... FALSE");
  EXPECT_EQ(Cells(s, 42, 4, 30), " 21. Macro comment char .... ;");
  // In the second column item n is on row n - 17, so item 36 is on row 19.
  EXPECT_EQ(Cells(s, 42, 19, 34), " 36. Modem On-Hook ......... ATH0|");
  EXPECT_EQ(Cells(s, 42, 20, 29), " 37. LAN Parameters. ....... ");
  EXPECT_EQ(Cells(s, 2, 23, 47), "  Enter the number to change or [Esc] to exit: ");
}

// One sub-menu to open and the cells to find in it. All coordinates are screen positions counted
// from 1, not positions inside the window.
struct SubMenuCase {
  const char* name;
  // Its length is also the sample point, so it must hold exactly the strokes that bring the window
  // up, one digit to a stroke.
  std::vector<std::string> open;  // strokes from the main menu
  int left, top;                  // window corner
  const char* title;
  struct Cell {
    int col, row;
    const char* text;
  };
  std::vector<Cell> items;
};

// Positions worked out from each window's corner: items on window row item + 1, the value at
// the menu's edit column, labels with dot leaders to the label width.
const SubMenuCase kSubMenus[] = {
    {"PathNames",
     {"2", "6", "\r"},
     3,
     5,
     "PATH Names",
     {{4, 7, "  1. Phone Directory PATH .......... "},
      {4, 16, " 10. Log file PATH ................. "}}},
    {"Prefixes",
     {"2", "7", "\r"},
     9,
     7,
     "Prefixes & Suffixes",
     {{10, 9, "  1. Indicator char. [-] .... "}, {10, 14, "  6. Indicator char. [&] .... "}}},
    {"Colours",
     {"2", "8", "\r"},
     4,
     2,
     "Screen Colors",
     {{5, 4, "  1. Online foreground .............. 7 "},
      {5, 21, " 18. Chat Mode local foreground ..... 2 "}}},
    {"Miscellaneous",
     {"3", "0", "\r"},
     4,
     1,
     "Miscellaneous",
     {{5, 3, "  1. DMA option: FAST/SLOW ......... FAST"},
      {5, 7, "  5. Host Mode: Modem init string .. n/a"},
      {5, 20, " 18. EGA/VGA 43/50 line screen ..... FALSE"}}},
    {"NonHayes",
     {"3", "0", "\r", "9", "\r"},
     16,
     3,
     "Non-Hayes Modem Setup",
     {{17, 5, "  1. Set modem speed  300 ... "},
      {17, 12, "  8.     \"     \" 115200 ..... "},
      {17, 20, " 16.     \"     \"    8-M ..... "}}},
    {"FlowOptions",
     {"3", "0", "\r", "1", "4", "\r"},
     15,
     8,
     "CTS, RTS & DTE Options",
     {{16, 10, "  1. Use CTS flow control? ............. FALSE"},
      {16, 12, "  3. Fixed DTE baud rate? .............. FALSE"}}},
    {"LanSetup",
     {"3", "7", "\r"},
     7,
     9,
     "LAN Setup",
     {{8, 11, "  1. PID Number .. 0"}, {8, 13, "  3. LAN Path .... "}}},
};

class SubMenuLayout : public MenuTest, public ::testing::WithParamInterface<SubMenuCase> {};

TEST_P(SubMenuLayout, Draws) {
  const SubMenuCase& c = GetParam();
  std::vector<std::string> strokes = c.open;
  // The deepest cases, NonHayes and FlowOptions, are two levels below the main menu and take three
  // Esc to leave; the others take two. Four is enough for each of them.
  for (int i = 0; i < 4; ++i) strokes.push_back("\x1b");
  std::string s = RunWithSample(strokes, c.open.size());
  ASSERT_FALSE(s.empty());
  // The title is searched for from the window's left edge to column 80, so its exact column in the
  // top line is not fixed here.
  EXPECT_NE(Cells(s, c.left, c.top, 80 - c.left + 1).find(c.title), std::string::npos) << s;
  // B3 is the vertical line of code page 437. It is looked for one row below the top, because the
  // top row holds the corner.
  EXPECT_EQ(Cells(s, c.left, c.top + 1, 1), "\xb3") << "frame at the window's left column";
  for (const auto& cell : c.items)
    EXPECT_EQ(Cells(s, cell.col, cell.row, int(std::strlen(cell.text))), cell.text) << s;
}

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Menus, SubMenuLayout, ::testing::ValuesIn(kSubMenus),
                         [](const auto& info) { return std::string(info.param.name); });

// Moving the highlight is not a selection: SettingsChanged stays 0 and no file appears, which Cnf
// reports as an empty string.
TEST_F(MenuTest, LeavingWithoutSelectingWritesNothing) {
  TypeLater({"\x1b[B", "\x1b[C", "\x1b"});
  SetupMenu();
  EXPECT_EQ(Cnf(), "");
  EXPECT_EQ(SettingsChanged, 0);
}

// SettingsChanged is still 1 here because SetupApply, which clears it, has not run. portSelected
// is what later makes SetupApply reopen the port.
TEST_F(MenuTest, EditingThePortSavesOnClose) {
  TypeLater({"1", "\r", "3", "\r", "\x1b"});
  SetupMenu();
  EXPECT_EQ(Settings.comPort, 3);
  EXPECT_EQ(SettingsChanged, 1);
  EXPECT_EQ(Cnf().substr(0, 6), "CM=3\r\n");
  EXPECT_EQ(SetupState.portSelected, 1);
}

TEST_F(MenuTest, EnterSelectsTheHighlightedItem) {
  TypeLater({"\x1b[B", "\r", "2", "\r", "\x1b"});
  SetupMenu();
  EXPECT_EQ(Settings.stopBits, 2);
}

// The first Up goes from item 1 to item 37, the second to item 36, which takes a text instead of
// opening a sub-menu.
TEST_F(MenuTest, UpFromTheFirstItemWrapsToTheLast) {
  TypeLater({"\x1b[A", "\x1b[A", "\r", "ATH8|", "\r", "\x1b"});
  SetupMenu();
  EXPECT_STREQ(Settings.onHookString, "ATH8|") << "item 36";
}

// From item 1 Right lands on item 20, the item on the same row of the other column. The stored
// text is exactly TRUE, with nothing left of the former FALSE.
TEST_F(MenuTest, RightMovesToTheSecondColumn) {
  TypeLater({"\x1b[C", "\r", "TRUE", "\r", "\x1b"});
  SetupMenu();
  EXPECT_STREQ(Settings.autoLinefeed, "TRUE");
}

// The last item is 37, so 40 selects nothing and the following Esc leaves at once.
TEST_F(MenuTest, NumberOutsideTheMenuIsIgnored) {
  TypeLater({"4", "0", "\r", "\x1b"});
  SetupMenu();
  EXPECT_EQ(Cnf(), "");
}

// A single Esc is enough to leave after the 0, so no half-typed number is waiting to be cancelled.
TEST_F(MenuTest, ZeroDoesNotStartANumber) {
  TypeLater({"0", "\x1b"});
  SetupMenu();
  EXPECT_EQ(Cnf(), "");
}

// An answer typed at item 4 and the number it must leave in Settings.parity: 0 none, 1 even, 2
// odd, 3 mark. Either letter case is accepted.
struct ParityCase {
  const char* name;
  const char* answer;
  int16_t parity;
};
const ParityCase kParity[] = {
    {"LowerEIsEven", "e", 1}, {"OIsOdd", "O", 2},           {"MIsMark", "m", 3},
    {"NIsNone", "N", 0},      {"OtherLetterKeeps", "X", 2},
};
class MenuParity : public MenuTest, public ::testing::WithParamInterface<ParityCase> {};
TEST_P(MenuParity, Answers) {
  // Starting from 2 gives the unknown letter X an old value to keep, while e, m and N have to move
  // it to 1, 3 and 0.
  Settings.parity = 2;
  TypeLater({"4", "\r", GetParam().answer, "\r", "\x1b"});
  SetupMenu();
  EXPECT_EQ(Settings.parity, GetParam().parity);
}
INSTANTIATE_TEST_SUITE_P(Parity, MenuParity, ::testing::ValuesIn(kParity),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuTest, CommentCharEmptyAnswerKeepsIt) {
  TypeLater({"2", "1", "\r", "\x1b[3~", "\r", "\x1b"});  // Del empties the field
  SetupMenu();
  EXPECT_EQ(Settings.macroCommentChar, ';');
  TypeLater({"2", "1", "\r", "#", "\r", "\x1b"});
  SetupMenu();
  EXPECT_EQ(Settings.macroCommentChar, '#');
}

// SetupApply is not called: both the derived number and the live Emulation already follow the text
// when SetupMenu returns.
TEST_F(MenuTest, EmulationIsDerivedAtOnce) {
  TypeLater({"1", "0", "\r", "VT52", "\r", "\x1b"});
  SetupMenu();
  EXPECT_STREQ(Settings.emulation, "VT52");
  EXPECT_EQ(SettingsDerivedValues.emulation, 2);
  EXPECT_EQ(Emulation, 2);
}

// The field accepts the x, and the conversion stops there: 45x9 becomes 45, not 459 or 0.
TEST_F(MenuTest, NumbersConvertBackUpToTheFirstNonDigit) {
  TypeLater({"1", "1", "\r", "4", "5", "x", "9", "\r", "\x1b"});
  SetupMenu();
  EXPECT_EQ(Settings.redialSeconds, 45);
}

// The repair comes before the save. The typed 1 is raised to 8, and the file already holds CL=8.
TEST_F(MenuTest, ValuesAreRepairedWhenTheMenuCloses) {
  TypeLater({"9", "\r", "1", "\r", "\x1b"});
  SetupMenu();
  EXPECT_EQ(Settings.captureKb, 8);
  EXPECT_NE(Cnf().find("\r\nCL=8\r\n"), std::string::npos);
}

// Item n shows resultCodes[n - 1], so item 19 on row 21 holds the code with index 18.
TEST_F(MenuTest, ResultCodesByTwoDigits) {
  std::string s = RunWithSample({"2", "9", "\r", "\x1b", "\x1b"}, 3);
  // "Modem Result Codes": window 1,1,80,24, one column, edited at column 26.
  EXPECT_NE(Cells(s, 1, 1, 80).find("Modem Result Codes"), std::string::npos) << s;
  EXPECT_EQ(Cells(s, 2, 3, 29), "  1. Okay .............. 0,OK");
  EXPECT_EQ(Cells(s, 2, 21, 45), " 19. 19200/MNP ......... 18,CONNECT 19200/ARQ");
}

TEST_F(MenuTest, EditingAResultCode) {
  TypeLater({"2", "9", "\r", "8", "\r", "7,LINE BUSY", "\r", "\x1b", "\x1b"});
  SetupMenu();
  EXPECT_STREQ(Settings.resultCodes[7], "7,LINE BUSY");
  // The first 7 is the array index, the second belongs to the text itself. The leading line break
  // ties the match to the start of a line.
  EXPECT_NE(Cnf().find("\r\nRC=7,7,LINE BUSY\r\n"), std::string::npos);
}

TEST_F(MenuTest, AsciiMenuTakesSingleDigits) {
  // The main menu needs Enter after 23, but here the 1 opens its field at once and > is already
  // the answer. The sample is taken after the 8, which changes nothing, so item 1 still shows its
  // old blank value.
  std::string s = RunWithSample({"2", "3", "\r", "8", "1", ">", "\r", "\x1b", "\x1b"}, 4);
  EXPECT_NE(Cells(s, 15, 6, 52).find("ASCII Xmit & Macros"), std::string::npos) << s;
  EXPECT_EQ(Cells(s, 16, 8, 43), "  1. Line pacing character .............   ");
  EXPECT_EQ(Cells(s, 16, 9, 43), "  2. End-of-Line mode (LF/CR/CRLF) ..... CR");
  EXPECT_STREQ(Settings.pacingChar, ">");
}

TEST_F(MenuTest, BaudRatesAndTheUnavailableItem) {
  // Item 4 is unavailable and its digit has no effect; the 1 then opens item 1 without Enter. The
  // sample falls between the two, so the screen shows 1200 although 9600 is stored in the end.
  std::string s = RunWithSample({"5", "\r", "4", "1", "9", "6", "0", "0", "\r", "\x1b", "\x1b"}, 3);
  EXPECT_NE(Cells(s, 22, 8, 38).find("Baud Rates"), std::string::npos) << s;
  EXPECT_EQ(Cells(s, 23, 10, 34), "  1. Default baud rate .... 1200  ");
  EXPECT_EQ(Cells(s, 23, 13, 31), "  4. Minimum host baud .... n/a");
  EXPECT_EQ(Settings.defaultBaud, 9600);
}

// Had item 5 opened a field, the first Esc would only have ended that field and the two Esc would
// not have left both menus.
TEST_F(MenuTest, PathItemsUnavailableCannotBeSelected) {
  TypeLater({"2", "6", "\r", "5", "\r", "\x1b", "\x1b"});
  SetupMenu();
  EXPECT_EQ(SetupState.anySelected, 1) << "opening the sub-menu counts as a selection";
}

// One selection walks through the whole row: name, batch code, menu key, then three yes/no fields,
// each closed by Enter. The key, code and flags end up in upper case, while the name keeps the
// case typed. Slot 5 is externalProtocols[4].
TEST_F(MenuTest, ExternalProtocolRowIsEditedFieldByField) {
  std::string s = RunWithSample({"6", "\r", "5", "\r", "Mine", "\r", "mn", "\r", "m", "\r", "y",
                                 "\r", "n", "\r", "n", "\r", "\x1b", "\x1b"},
                                2);
  EXPECT_NE(Cells(s, 7, 1, 68).find("External Protocols"), std::string::npos) << s;
  // Row of slot 1 below the two heading lines and the rule, fields at columns 12, 28, 37...
  EXPECT_EQ(Cells(s, 8, 5, 59), "  1.       Jmodem          JM       J      N       N      N");
  EXPECT_EQ(Cells(s, 8, 9, 59), "  5.       ____________    __       _      _       _      _");
  const ExternalProtocol& p = Settings.externalProtocols[4];
  EXPECT_EQ(p.menuChar, 'M');
  EXPECT_STREQ(p.batCode, "MN");
  EXPECT_STREQ(p.name, "Mine");
  EXPECT_EQ(p.batchXfer, 'Y');
}

// The three Esc leave the field, the protocol menu and the main menu. The name Half was accepted,
// but the slot has no menu key yet, so closing the menu empties it again.
TEST_F(MenuTest, EscInAProtocolFieldEndsTheRowKeepingEarlierFields) {
  TypeLater({"6", "\r", "6", "\r", "Half", "\r", "\x1b", "\x1b", "\x1b"});
  SetupMenu();
  EXPECT_STREQ(Settings.externalProtocols[5].name, "");
  EXPECT_EQ(Settings.externalProtocols[5].menuChar, ' ') << "normalise clears a slot without key";
}

TEST_F(MenuTest, ColourSelectionMarksColours) {
  TypeLater({"2", "8", "\r", "1", "\r", "1", "4", "\r", "\x1b", "\x1b"});
  SetupMenu();
  EXPECT_EQ(Settings.onlineFg, 14);
  EXPECT_EQ(SetupState.coloursChanged, 1);
}

// In the Non-Hayes menu items 9 to 16 are the format commands, so item 16 is formatCommand[7] and
// is saved as P7. One Esc returns to Miscellaneous, where 14 opens the flow options, whose 1 needs
// no Enter.
TEST_F(MenuTest, MiscellaneousReachesNonHayesAndFlowMenus) {
  TypeLater({"3",    "0", "\r", "9",  "\r", "1",    "6",  "\r",   "AT8M", "\r",
             "\x1b", "1", "4",  "\r", "1",  "TRUE", "\r", "\x1b", "\x1b", "\x1b"});
  SetupMenu();
  EXPECT_STREQ(Settings.formatCommand[7], "AT8M");
  EXPECT_STREQ(Settings.ctsFlow, "TRUE");
  std::string cnf = Cnf();
  EXPECT_NE(cnf.find("\r\nP7=AT8M\r\n"), std::string::npos);
  EXPECT_NE(cnf.find("\r\nCS=TRUE\r\n"), std::string::npos);
}

// The row count changes when SetupMenu returns, without SetupApply. The second pass proves the way
// back to 25.
TEST_F(MenuTest, TallScreenSettingSwitchesTheRowsOnClose) {
  TypeLater({"3", "0", "\r", "1", "8", "\r", "TRUE", "\r", "\x1b", "\x1b"});
  SetupMenu();
  EXPECT_EQ(ScreenRows, 50) << "the host shows 50 rows";
  TypeLater({"3", "0", "\r", "1", "8", "\r", "FALSE", "\r", "\x1b", "\x1b"});
  SetupMenu();
  EXPECT_EQ(ScreenRows, 25);
}

TEST_F(MenuTest, BlankMinutesRestartTheBlankerWithTheNewLimit) {
  BlankStart = 0;
  // The clock is moved on so that a restarted BlankStart differs from the 0 set above.
  clock.Advance(60000);
  TypeLater({"3", "0", "\r", "3", "\r", "5", "\r", "\x1b", "\x1b"});
  SetupMenu();
  EXPECT_EQ(Settings.blankMinutes, 5);
  // The limit is kept in hundredths of a second: 5 * 60 * 100 = 30000.
  EXPECT_EQ(BlankDelay, 30000u);
  EXPECT_GT(BlankStart, 0u) << "the idle time restarted when the value was edited";
}

TEST_F(MenuTest, LanSetup) {
  TypeLater({"3", "7", "\r", "2", "DESK", "\r", "\x1b", "\x1b"});
  SetupMenu();
  EXPECT_STREQ(Settings.pidName, "DESK");
}

TEST_F(MenuTest, SetupApplyReopensThePortWhenItemOneWasSelected) {
  Settings.comPort = 1;
  // The port is opened first so that there is one on the old number to replace. Selecting item 1
  // sets the flag, SetupApply then reopens on COM2, whose usual base is 2F8, and clears
  // SettingsChanged.
  ComOpen();
  TypeLater({"1", "\r", "2", "\r", "\x1b"});
  SetupMenu();
  SetupApply();
  EXPECT_EQ(comPort.portNumber, 2);
  EXPECT_EQ(comPort.base, 0x2F8);
  EXPECT_EQ(SettingsChanged, 0);
  ComClose();
}

TEST_F(MenuTest, SetupApplyReallocatesTheTransferBufferWhenItsSizeChanged) {
  // Static because a lambda without captures can still reach it. It outlives the test, so it is
  // set to 0 before use.
  static int bytes = 0;
  bytes = 0;
  configHooks.transferBuffer = [](int n) { bytes = n; };
  TypeLater({"2", "2", "\r", "1", "6", "\r", "\x1b"});
  SetupMenu();
  SetupApply();
  // 16 * 128 + 16 is 2064 bytes for a count of 16.
  EXPECT_EQ(bytes, 16 * 128 + 16);
  bytes = 0;
  // Changing the stop bits gives SetupApply another changed setting while the buffer count stays
  // at 16.
  TypeLater({"2", "\r", "1", "\r", "\x1b"});
  SetupMenu();
  SetupApply();
  EXPECT_EQ(bytes, 0) << "unchanged count: no reallocation";
}

TEST_F(MenuTest, OnlineColoursBecomeCurrentOnApply) {
  Settings.onlineFg = 3;
  Settings.onlineBg = 1;
  SetupApply();
  // The background goes in the high four bits and the foreground in the low four: 1 * 16 + 3 =
  // 0x13.
  EXPECT_EQ(CurrentAttr, 0x13);
}

}  // namespace
