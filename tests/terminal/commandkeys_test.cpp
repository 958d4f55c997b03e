// The command-key table: its order, what each terminal command sends or changes, the exit
// question, the time fix, the program information window and the screen reset.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/menus.h"
#include "tests/terminal/terminal_fixture.h"

namespace {

// Runs terminal commands by their key codes and checks their effect on the line, the screen and
// the program's flags. Run builds the key as the keyboard would deliver it and hands it to
// CommandKey, whose result says whether the display context ends. Commands that wait for an answer
// get it from keys queued beforehand, or timed to arrive later when the window has to be looked at
// while open. The parameterised tests take their cases from tables; the small fixtures further
// down group related commands.
class CommandKeyTest : public TerminalTest {
 protected:
  // The key is a prefix byte, the code and a terminating zero. The prefix is 27 by default; tests
  // of the cursor block pass 224.
  static int Run(uint8_t code, uint8_t first = 27) {
    const char key[3] = {static_cast<char>(first), static_cast<char>(code), 0};
    return CommandKey(key, 0);
  }
};

TEST_F(CommandKeyTest, TableHoldsTheCodesInTheirOrder) {
  // The codes are not sorted by value: 164 stands between 150 and 152. The comparison goes index
  // by index, so a moved entry fails as well as a missing one.
  const std::vector<int> codes = {15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  30,
                                  31,  32,  33,  34,  35,  36,  37,  38,  44,  45,  46,  47,
                                  48,  49,  50,  71,  72,  73,  75,  77,  79,  80,  81,  82,
                                  83,  114, 117, 119, 120, 121, 122, 123, 124, 125, 126, 127,
                                  128, 129, 131, 150, 164, 152, 153, 154, 155, 156, 255};
  int count = 0;
  const CommandKeyEntry* table = CommandKeyTable(&count);
  // Stops the test on a different count, because the loop would otherwise index past the end of
  // the shorter list.
  ASSERT_EQ(count, static_cast<int>(codes.size()));
  for (int i = 0; i < count; ++i) EXPECT_EQ(table[i].code, codes[static_cast<size_t>(i)]) << i;
}

struct SendCase {
  const char* name;
  uint8_t code;
  uint8_t emulation;
  uint8_t cursorApp;
  // A std::string, not a C string, because one case expects a single zero byte.
  std::string sent;
};

class SendKeyTest : public CommandKeyTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendKeyTest, SendsItsSequence) {
  const SendCase& c = GetParam();
  Emulation = c.emulation;
  CursorApp = c.cursorApp;
  EXPECT_EQ(Run(c.code), 0);
  EXPECT_EQ(TakeSent(), c.sent);
}

// With cursorApp set the arrows change their introducer from ESC [ to ESC O. The PgUp and PgDn
// rows use emulation 1 or 2, since in 0 those keys are commands. The last row checks that a code
// outside the table sends nothing.
const SendCase kSends[] = {
    {"ShiftTab", 15, 0, 0, "\x1bOx"},
    {"Home", 71, 0, 0, "\x1b[H"},
    {"UpNormal", 72, 0, 0, "\x1b[A"},
    {"UpApplication", 72, 1, 1, "\x1bOA"},
    {"DownNormal", 80, 0, 0, "\x1b[B"},
    {"DownApplication", 80, 1, 1, "\x1bOB"},
    {"LeftNormal", 75, 0, 0, "\x1b[D"},
    {"LeftApplication", 75, 1, 1, "\x1bOD"},
    {"RightNormal", 77, 0, 0, "\x1b[C"},
    {"RightApplication", 77, 1, 1, "\x1bOC"},
    {"End", 79, 0, 0, "\x1bOR"},
    {"PgUpInVt100", 73, 1, 0, "\x1bOr"},
    {"PgUpInVt52", 73, 2, 0, "\x1bOr"},
    {"PgDnInVt100", 81, 1, 0, "\x1bOq"},
    {"Ins", 82, 0, 0, "\x1bOn"},
    {"Del", 83, 0, 0, "\x7f"},
    {"CtrlEnd", 117, 0, 0, "\x1bOS"},
    {"Nul", 255, 0, 0, std::string(1, '\0')},
    {"UnknownCodeDoesNothing", 99, 0, 0, ""},
};

// The name becomes part of the test's name, so it must be unique in the table and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Sends, SendKeyTest, ::testing::ValuesIn(kSends),
                         [](const auto& info) { return std::string(info.param.name); });

// In TTY/ANSI PgUp and PgDn send nothing: they are the send and receive commands, which end
// the display context. Esc leaves the protocol menu of the send and the disk-space question
// of the receive.
TEST_F(CommandKeyTest, PgUpAndPgDnInTtySendNothingAndStartTheTransferCommands) {
  Emulation = 0;
  for (uint8_t code : {uint8_t(73), uint8_t(81)}) {
    TypeKeys("\x1b");
    EXPECT_EQ(Run(code), 1) << int(code);
    EXPECT_EQ(TakeSent(), "") << int(code);
    // The one Esc must be used up in each round; a key left over would answer the next command's
    // question.
    EXPECT_EQ(KeyAvail(), 0) << int(code);
  }
}

TEST_F(CommandKeyTest, CursorBlockKeysWork) {
  EXPECT_EQ(Run(72, 224), 0);
  EXPECT_EQ(TakeSent(), "\x1b[A");
}

TEST_F(CommandKeyTest, RemoteKeysSendTheKeyInsteadOfTheCommand) {
  RemoteKeys = 1;
  Run(45);
  EXPECT_EQ(QuitRequested, 0);
  EXPECT_EQ(WinCount, 0);
  Run(72, 224);
  // The prefix 27 goes out as 0 and 224 goes out unchanged, each followed by the code: 45 is 0x2d,
  // 72 is 0x48. The length is given because the string starts with a zero byte.
  EXPECT_EQ(TakeSent(), std::string("\0\x2d\xe0\x48", 4));
}

TEST_F(CommandKeyTest, AltXAsksAndYesQuits) {
  PushKeyWord(kKeyY);
  EXPECT_EQ(Run(45), 0);
  EXPECT_EQ(QuitRequested, 1);
  // No window may stay open after the answer, or it would cover the terminal.
  EXPECT_EQ(WinCount, 0);
}

TEST_F(CommandKeyTest, AltXAnsweredNoOrEscStays) {
  PushKeyWord(kKeyN);
  Run(45);
  EXPECT_EQ(QuitRequested, 0);
  PushKeyWord(kKeyEsc);
  Run(45);
  EXPECT_EQ(QuitRequested, 0);
  EXPECT_EQ(WinCount, 0);
}

TEST_F(CommandKeyTest, AltXShowsTheQuestionInItsWindow) {
  std::string row20;
  // The question is on screen while the answer is awaited (the last look before it closes).
  TypeKeysAt(PcNowMs() + 500, "y");
  struct Peek : PcEventSource {
    std::string* out;
    void Service() override {
      // Copies the row just while the window is open, so the last copy survives its closing and
      // can be checked after Run returns.
      if (WinCount == 1) *out = TerminalTest::Cells(57, 20, 22);
    }
  } peek;
  peek.out = &row20;
  PcAddEventSource(&peek);
  Run(45);
  // The source is a local object, so it must be unregistered before the test ends and its memory
  // goes away.
  PcRemoveEventSource(&peek);
  EXPECT_EQ(row20.substr(0, 16), "\xB3 Exit Program? ") << row20;
  EXPECT_EQ(QuitRequested, 1);
}

TEST_F(CommandKeyTest, AltXDuringAScriptQuitsWithoutAsking) {
  ScriptActive = 1;
  // No key is queued: a script has nobody to answer, so the command must quit without the
  // question.
  Run(45);
  EXPECT_EQ(QuitRequested, 1);
  EXPECT_EQ(KeyAvail(), 0);
}

TEST_F(CommandKeyTest, AltFStoresAndShowsTheTimeFix) {
  clock.SetTime(PcDateTime{2026, 12, 18, 14, 5, 9, 0, 5});
  Run(33);
  EXPECT_EQ(std::string(TimeFixStart), "14:05.09");
  EXPECT_EQ(Cells(1, 2, 20), "Time Fix :  14:05.09");
  int col, row;
  GetCursorAbs(&col, &row);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(col, 1);
}

TEST_F(CommandKeyTest, AltJShowsTheProgramInformationWindow) {
  line.describe = "virtual modem";
  std::vector<std::string> rows;
  struct Peek : PcEventSource {
    std::vector<std::string>* out;
    void Service() override {
      if (WinCount != 1) return;
      // Each look replaces the one before; otherwise the rows of several looks would add up and
      // the count of 8 below would fail.
      out->clear();
      for (int r = 7; r <= 14; ++r) out->push_back(TerminalTest::Cells(11, r, 60));
    }
  } peek;
  peek.out = &rows;
  PcAddEventSource(&peek);
  TypeKeysAt(PcNowMs() + 500, " ");
  Run(36);
  PcRemoveEventSource(&peek);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_NE(rows[0].find("KXO RELAY 16.00"), std::string::npos) << rows[0];
  // The corners of the frame, upper left here and lower right on the next line, show that the
  // window fills exactly rows 7 to 14 and 60 columns.
  EXPECT_EQ(rows[0][0], '\xD5');
  EXPECT_EQ(rows[7][59], '\xBE');
  const std::string indent(18, ' ');
  EXPECT_EQ(rows[2].substr(1, 32), indent + " Free Memory: ") << rows[2];
  // The number of kilobytes, "k", blanks to the frame.
  const std::string kb = rows[2].substr(33);
  const size_t k = kb.find_first_not_of("0123456789");
  EXPECT_GT(k, 0u) << rows[2];
  // 27 cells remain from column 33 on. A three-digit number leaves 27 - 3 - 2 = 22 blanks between
  // the "k" and the frame.
  EXPECT_EQ(kb.substr(k), "k" + std::string(kb.size() - k - 2, ' ') + "\xB3") << rows[2];
  EXPECT_EQ(rows[3].substr(1, 32), indent + " Speed Index: ");
  EXPECT_EQ(rows[3].substr(33, std::to_string(LoopsPerMs).size()), std::to_string(LoopsPerMs));
  EXPECT_EQ(rows[4].substr(1, 19 + 13), indent + " UART Status: ");
  // The line's name whole, on the row below when the status row has no room for it.
  EXPECT_NE((rows[4] + rows[5]).find("(virtual modem)"), std::string::npos) << rows[4] << "\n"
                                                                            << rows[5];
  EXPECT_EQ(rows[6].substr(1, 36), indent + " Strike any key...");
  EXPECT_EQ(WinCount, 0) << "a key closed it";
  EXPECT_EQ(Cells(11, 7, 1), " ") << "the screen under it came back";
}

TEST_F(CommandKeyTest, AltWClearsAndResetsAndEnds) {
  // Sets a scroll region of rows 5 to 10, bold and some text, so that each of the checks below has
  // something to be reset.
  for (char c : std::string("\x1b[5;10r\x1b[1mhello")) TermPutChar(static_cast<uint8_t>(c));
  SplitScreen = 0;
  EXPECT_EQ(Run(17), 1);
  EXPECT_EQ(Cells(1, 1, 80), Blanks(80));
  EXPECT_EQ(ScrollTop, 1);
  EXPECT_EQ(ScrollBottom, 24);
  EXPECT_EQ(Bold, 0);
  EXPECT_EQ(Cells(18, 25, 14), "\xB3 Alt-H=Help \xB3");
  int col, row;
  GetCursorAbs(&col, &row);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 1);
}

TEST_F(CommandKeyTest, AltSevenTogglesTheSplitLayoutWithoutEnding) {
  EXPECT_EQ(Run(126), 0);
  EXPECT_EQ(SplitScreen, 1);
  EXPECT_EQ(Cells(37, 1, 10), "[ Remote ]");
  EXPECT_EQ(Run(126), 0);
  EXPECT_EQ(SplitScreen, 0);
  // Leaving the split layout must also wipe its title from row 1.
  EXPECT_EQ(Cells(1, 1, 80), Blanks(80));
}

struct ToggleCase {
  const char* name;
  uint8_t code;
  // A function rather than a value, so that the flag is read anew before and after each key.
  std::function<int()> flag;
  // 0 marks a toggle without a field on the status line; its text is then not checked.
  int statusCol;
  std::string statusOn;
};

class ToggleKeyTest : public CommandKeyTest, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(ToggleKeyTest, TogglesAndRefreshesTheStatus) {
  const ToggleCase& c = GetParam();
  // The test compares with the starting value, so it does not depend on whether a flag starts on
  // or off.
  const int before = c.flag();
  Run(c.code);
  EXPECT_NE(c.flag(), before);
  // The status line is read after a background poll, which gives it the chance to be redrawn.
  BackgroundPoll(0);
  if (c.statusCol > 0) {
    EXPECT_EQ(Cells(c.statusCol, 25, static_cast<int>(c.statusOn.size())), c.statusOn);
  }
  Run(c.code);
  EXPECT_EQ(c.flag(), before);
}

const ToggleCase kToggles[] = {
    {"AltEHalfDuplex", 18, [] { return int(HalfDuplex); }, 52, "HDX"},
    {"AltZShowControls", 44, [] { return int(ShowControls); }, 0, ""},
    {"CtrlPrtScPrinterEcho", 114, [] { return int(PrinterEcho); }, 58, "PR"},
    {"Alt5Checksum", 124, [] { return int(ChecksumMode); }, 64, "Chk"},
    {"Alt9Quiet", 128, [] { return int(Quiet); }, 56, "Q"},
};

INSTANTIATE_TEST_SUITE_P(Toggles, ToggleKeyTest, ::testing::ValuesIn(kToggles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandKeyTest, PrinterEchoRestartsThePageCount) {
  PrintedLines = 17;
  Run(114);
  EXPECT_EQ(PrintedLines, 0);
}

TEST_F(CommandKeyTest, FreezeKeepsTheStatusLine) {
  Run(156);
  EXPECT_EQ(StatusFrozen, 1);
  // The same change would show "HDX" in column 52, as in the toggle table; frozen, the field stays
  // blank even after a refresh.
  HalfDuplex = 1;
  StatusRefresh();
  BackgroundPoll(0);
  EXPECT_EQ(Cells(52, 25, 3), "   ");
}

TEST_F(CommandKeyTest, CtrlHomeTogglesTheStatusLine) {
  Run(119, 224);
  // With the status line off the terminal gains row 25; the second key gives the row back.
  EXPECT_EQ(TermBottomRow, 25);
  Run(119, 224);
  EXPECT_EQ(TermBottomRow, 24);
}

}  // namespace

namespace {

class SettingsApplyTest : public CommandKeyTest {};

TEST_F(SettingsApplyTest, ChangedSettingsAreAppliedAfterTheCommand) {
  Settings.onlineFg = 14;
  Settings.onlineBg = 1;
  SettingsChanged = 1;
  DispatchKey("\x1b\x2c");  // Alt-Z, any command
  EXPECT_EQ(SettingsChanged, 0);
  // Background 1 in the high four bits and foreground 14 in the low four: 1 * 16 + 14 = 0x1E.
  EXPECT_EQ(CurrentAttr, 0x1E) << "the online colours are current again";
  SettingsChanged = 0;
  // Applied, this colour would give 0x17. It must wait, because SettingsChanged is what tells
  // DispatchKey to apply the settings.
  Settings.onlineFg = 7;
  DispatchKey("\x1b\x2c");
  EXPECT_EQ(CurrentAttr, 0x1E) << "nothing re-applied without a change";
}

}  // namespace

namespace {

class RemoteKeyModeTest : public CommandKeyTest {};

TEST_F(RemoteKeyModeTest, CtrlDownAndCode150ToggleTheModeAndTheStatusLine) {
  // Starting from 0 makes the switch to VT100 visible, and also the return to the earlier
  // emulation when the mode ends.
  Emulation = 0;
  Run(164);
  EXPECT_EQ(RemoteKeys, 1);
  EXPECT_EQ(Emulation, 1) << "VT100 while remote keys are on";
  EXPECT_EQ(TermBottomRow, 25) << "the status line made way: Ctrl-Home ran, was not sent";
  EXPECT_EQ(TakeSent(), "");
  // Remote keys are still on here, and other commands are sent to the line in that state. The key
  // that ends the mode must be exempt, or there would be no way out by keyboard.
  Run(150);
  EXPECT_EQ(RemoteKeys, 0) << "150 behaves as 164, and is not sent either";
  EXPECT_EQ(Emulation, 0);
  EXPECT_EQ(TermBottomRow, 24);
  EXPECT_EQ(Cells(18, 25, 14), "\xB3 Alt-H=Help \xB3");
  EXPECT_EQ(TakeSent(), "");
}

}  // namespace

namespace {

class OwnerCommandTest : public CommandKeyTest {};

TEST_F(OwnerCommandTest, AltCStartsTheCaptureAndAlt4SuspendsIt) {
  Run(46);
  EXPECT_EQ(CaptureState, 1);
  Run(123);
  EXPECT_EQ(CaptureState, 2);
  // The same key resumes the capture, so the state goes from 1 to 2 and back.
  Run(123);
  EXPECT_EQ(CaptureState, 1);
}

TEST_F(OwnerCommandTest, AltUShowsTheTimers) {
  Run(22);
  EXPECT_EQ(Cells(13, 2, 18), "Time Fix   Session");
}

TEST_F(OwnerCommandTest, AltBHoldsTheLineInBreak) {
  Run(48);
  EXPECT_EQ(line.breaks, 1);
  EXPECT_EQ(WinCount, 0);
}

TEST_F(OwnerCommandTest, AltQHangsUp) {
  Settings.hangupString[0] = 0;
  const int before = line.dtrDrops;
  Run(16);
  // Compared with a count taken just before the key, so that earlier drops do not matter.
  EXPECT_GT(line.dtrDrops, before) << "DTR dropped to hang up";
  EXPECT_EQ(WinCount, 0);
}

}  // namespace
