// The macro player through the keyboard poll, and the macro file.
#include <cstring>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "terminal/remotekeys.h"
#include "tests/config/config_fixture.h"

namespace {

// A key text as a short word: printable characters as they are, CR, ESC, TAB, BS, and
// extended keys as "x" and the code in decimal ("x72" is Up).
std::string Describe(const char* key) {
  uint8_t a = uint8_t(key[0]), b = uint8_t(key[1]);
  // Tested before the switch, because a plain ESC also begins with 27: bytes 27, 72 give "x72",
  // while 27, 0 falls through to "ESC".
  if ((a == 27 || a == 224) && b != 0) return "x" + std::to_string(b);
  switch (a) {
    case 13:
      return "CR";
    case 27:
      return "ESC";
    case 9:
      return "TAB";
    case 8:
      return "BS";
    default:
      // Codes outside 32 to 126 print as a number, so an unexpected byte shows up in a failed
      // comparison; 200 gives "#200".
      return a >= 32 && a < 127 ? std::string(1, char(a)) : "#" + std::to_string(a);
  }
}

class MacroTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    KeyboardHooksInstall();
  }
  // Polls until five polls in a row bring nothing (or the limit); the keys seen, blank-joined.
  static std::string Poll(int limit = 2000) {
    std::string out;
    int empty = 0;
    // The limit bounds macros that keep producing keys; tests of endless macros pass a small one.
    for (int i = 0; i < limit && empty < 5; ++i) {
      // Cleared for every poll, so a poll that stores nothing counts as empty instead of repeating
      // the last key.
      char key[kKeyTextSize] = "";
      KeyPoll(key);
      if (key[0] == '\0') {
        ++empty;
        continue;
      }
      // Only consecutive empty polls end the loop; a single gap, such as a function key that
      // starts a macro, does not cut the result short.
      empty = 0;
      if (!out.empty()) out += ' ';
      out += Describe(key);
    }
    return out;
  }
};

struct NotationCase {
  const char* name;
  const char* macro;
  const char* keys;
};

// Each row becomes one test. The name must be unique and made of letters and digits, as GoogleTest
// requires of parameter names.
const NotationCase kNotation[] = {
    {"PlainTextAndBarIsEnter", "ATDT5551212|", "A T D T 5 5 5 1 2 1 2 CR"},
    {"CommentCharEndsTheMacro", "abc;def", "a b c"},
    {"PercentNumberIsACharacterCode", "%13", "CR"},
    {"PercentNumberTakesAllDigits", "%065x", "A x"},
    {"PercentTwentySevenIsEsc", "%27", "ESC"},
    {"PercentUnknownIsPercent", "%Q", "% Q"},
    {"PercentAtTheEnd", "a%", "a %"},
    {"PercentPIsThePassword", "%P|", "p w d CR"},
    {"PercentPLowerCase", "%p", "p w d"},
    {"PercentNOneIsTheFirstComment", "%N1", "c o m 1"},
    {"PercentNTwoIsTheSecondComment", "%n2", "c 2"},
    {"PercentNThreeIsText", "%N3", "% N 3"},
    {"PercentBIsTheLineRate", "%B|", "2 4 0 0 CR"},
    {"PercentCIsThePort", "%C", "2"},
    {"InsertedTextIsPlayedWithTheNotation", "%N2x", "c 2 x"},
    {"CursorNames", "{UP}{down}{Left}{RIGHT}{HOME}{END}{PGUP}{PGDN}{INS}{DEL}",
     "x72 x80 x75 x77 x71 x79 x73 x81 x82 x83"},
    {"CharacterNames", "{BS}{ESC}{TAB}", "BS ESC TAB"},
    {"ControlNames", "{BTAB}{^END}{^PRT}{^DOWN}{^HOME}", "x15 x117 x114 x164 x119"},
    {"NulName", "{NUL}", "x255"},
    // A function key delivered by a macro starts that key's macro ("s" and the slot here).
    {"FunctionKeyStartsItsSlot", "ab{F1}cd", "a b s 0"},
    {"TenthKey", "{f10}", "s 9"},
    {"ShiftedKey", "{$F1}", "s 1 0"},
    {"ShiftedTenth", "{$F10}", "s 1 9"},
    {"CtrlKey", "{^F1}", "s 2 0"},
    {"AltTenth", "{@F10}", "s 3 9"},
    {"Eleventh", "{F11}", "s 4 0"},
    {"Twelfth", "{F12}", "s 4 1"},
    {"ShiftedEleventh", "{$F11}", "s 4 2"},
    {"CtrlTwelfth", "{^F12}", "s 4 5"},
    {"AltTwelfth", "{@F12}", "s 4 7"},
    {"FunctionKeyOutOfRangeIsSkipped", "a{F13}{F0}b", "a b"},
    {"AltLetters", "{@A}{@z}{@D}{@d}", "x30 x44 x32 x32"},
    {"AltDigitsAndSigns", "{@1}{@9}{@0}{@-}{@=}{@ }", "x120 x128 x129 x130 x131 x27"},
    {"ProgramCommands", "{@>}{@.}{@<}{@/}{@;}", "x152 x153 x154 x155 x156"},
    {"UnknownNameIsText", "{FOO}", "{ F O O }"},
    {"EmptyBracesAreText", "{}", "{ }"},
    {"LongNameIsText", "{ABCDEFG}", "{ A B C D E F G }"},
    {"UnclosedBraceIsText", "{UP", "{ U P"},
    {"AltWithOtherCharIsText", "{@!}", "{ @ ! }"},
};

class MacroNotation : public MacroTest, public ::testing::WithParamInterface<NotationCase> {};

TEST_P(MacroNotation, Plays) {
  // The three answers differ so that a row shows which text was asked for: the password, the first
  // comment, or anything else.
  configHooks.callText = [](int which) -> const char* {
    return which == 'P' ? "pwd" : which == '1' ? "com1" : "c2";
  };
  comPort.lineRate = 2400;
  Settings.comPort = 2;
  // Every slot holds its own number, so a key that starts a macro reveals its slot: {$F10} plays
  // slot 19 and reads "s 1 9".
  for (int slot = 0; slot < kMacroSlots; ++slot)
    FormatText(MacroTable[slot], kMacroSlotSize, "s%d", slot);
  MacroStart(0, 0, GetParam().macro);
  EXPECT_EQ(Poll(), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(Notation, MacroNotation, ::testing::ValuesIn(kNotation),
                         [](const auto& info) { return std::string(info.param.name); });

// The codes the function-key names deliver, taken from the player itself (the keyboard poll
// would turn them into macro starts).
TEST_F(MacroTest, FunctionKeyNamesDeliverTheirCodes) {
  MacroStart(0, 0,
             "{F1}{F10}{$F1}{$F10}{^F1}{^F10}{@F1}{@F10}{F11}{F12}{$F11}{$F12}{^F11}"
             "{^F12}{@F11}{@F12}");
  std::string keys;
  // Sixteen names need sixteen keys; the spare calls run past the end of the macro, and their
  // empty results are skipped.
  for (int i = 0; i < 40; ++i) {
    char key[kKeyTextSize];
    // The buffer is not cleared here, so the loop relies on MacroNextKey setting key[0] on every
    // call.
    MacroNextKey(key);
    if (key[0] == 0) continue;
    keys += (keys.empty() ? "" : " ") + Describe(key);
  }
  EXPECT_EQ(keys, "x59 x68 x84 x93 x94 x103 x104 x113 x167 x168 x169 x170 x171 x172 x173 x174");
}

TEST_F(MacroTest, CharacterDelayFollowsEachKey) {
  Settings.macroCharDelayMs = 10;
  int64_t start = PcNowMs();
  MacroStart(0, 0, "ATDT5551212|");
  EXPECT_EQ(Poll(), "A T D T 5 5 5 1 2 1 2 CR");
  int64_t spent = PcNowMs() - start;
  // Eleven characters and the CR make 12 keys at 10 ms each, 120 ms, so the last key has its delay
  // too.
  EXPECT_GE(spent, 120);
  EXPECT_LT(spent, 200);
}

TEST_F(MacroTest, TildePausesTheTildeDelay) {
  int64_t start = PcNowMs();
  MacroStart(0, 0, "login~~|");
  EXPECT_EQ(Poll(), "l o g i n CR");
  int64_t spent = PcNowMs() - start;
  // Two tildes add up to two seconds and deliver no key. They must not appear as five empty polls
  // in a row, or Poll would stop before the CR.
  EXPECT_GE(spent, 2000);
  EXPECT_LT(spent, 2100);
}

TEST_F(MacroTest, OtherCommentCharacter) {
  Settings.macroCommentChar = '#';
  MacroStart(0, 0, "a;b#c");
  EXPECT_EQ(Poll(), "a ; b");
}

TEST_F(MacroTest, TextIsCutTo255) {
  MacroStart(0, 0, std::string(300, 'z').c_str());
  std::string keys = Poll();
  // n one-character keys joined by blanks take 2n - 1 characters, so 509 characters mean 255 keys.
  EXPECT_EQ((keys.size() + 1) / 2, 255u);
}

TEST_F(MacroTest, InsertionBeyondTheBufferIsCut) {
  configHooks.callText = [](int) -> const char* { return "0123456789012345678901234567890"; };
  std::string text(250, 'a');
  text += "%Pb";
  MacroStart(0, 0, text.c_str());
  std::string keys = Poll();
  // 250 letters, then "%P" played, then what fits of the insertion: 255 - 252 = 3 characters.
  EXPECT_EQ((keys.size() + 1) / 2, 253u);
  // The last seven characters are four keys with their blanks. The b after %P is gone: the
  // insertion took all the room that was left.
  EXPECT_EQ(keys.substr(keys.size() - 7), "a 0 1 2");
}

TEST_F(MacroTest, FunctionKeyPlaysItsSlot) {
  CopyBounded(MacroTable[0], "hi|");
  TypeKeys("\x1bOP");  // F1
  EXPECT_EQ(Poll(), "h i CR");
}

TEST_F(MacroTest, ShiftedAndF11KeysUseTheirSlots) {
  CopyBounded(MacroTable[12], "s3");
  CopyBounded(MacroTable[40], "f11");
  CopyBounded(MacroTable[47], "af12");
  // F1 to F10 sit in groups of ten, so F3 with offset 10 is 10 + 3 - 1 = 12. F11 and F12 go in
  // pairs from 40, so F12 with offset 30 is 40 + 2 * 3 + 1 = 47.
  EXPECT_EQ(MacroSlot(3, 10), 12);
  EXPECT_EQ(MacroSlot(11, 0), 40);
  EXPECT_EQ(MacroSlot(12, 30), 47);
  EXPECT_EQ(MacroSlot(12, 20), 45);
  // The high byte 0x56 is 86; Shift-F1 is 84, so this is the third shifted key.
  PushKeyWord(0x5600, 0x02);  // Shift-F3
  EXPECT_EQ(Poll(), "s 3");
  PcSetKeyboardHook(KeyboardHook);  // installed with the serial port in the program
  PressKey(87, 0);                  // F11: no BIOS word, the keyboard hook makes its code
  EXPECT_EQ(Poll(), "f 1 1");
  PressKey(88, 0, 0x08);  // Alt-F12
  EXPECT_EQ(Poll(), "a f 1 2");
}

TEST_F(MacroTest, EmptySlotSwallowsTheKey) {
  PushKeyWord(0x5600, 0x02);  // Shift-F3, slot 12 empty
  EXPECT_EQ(Poll(), "");
}

TEST_F(MacroTest, RemoteKeysModePassesFunctionKeysOn) {
  CopyBounded(MacroTable[0], "hi");
  // Slot 0 is filled to show that it is not played: the key's own code, 59, comes through instead.
  RemoteKeys = 1;
  TypeKeys("\x1bOP");
  EXPECT_EQ(Poll(), "x59");
}

TEST_F(MacroTest, MacroStartingItselfEnds) {
  CopyBounded(MacroTable[0], "{F1}");
  TypeKeys("\x1bOP");
  EXPECT_EQ(Poll(100), "");
  // An empty result alone would not prove the end, since Poll also gives up after five empty
  // polls.
  EXPECT_FALSE(MacroPlayer.playing);
}

TEST_F(MacroTest, CycleOfMacrosEnds) {
  // Neither slot names itself, so the loop shows only across both macros.
  CopyBounded(MacroTable[0], "{F2}");
  CopyBounded(MacroTable[1], "{F1}");
  TypeKeys("\x1bOP");
  EXPECT_EQ(Poll(100), "");
  EXPECT_FALSE(MacroPlayer.playing);
}

TEST_F(MacroTest, ChainShorterThanTheLimitStillPlays) {
  // Slots 0 to 8 each start the next key, {F2} up to {F10}, so F1 reaches the text in slot 9 after
  // nine hops.
  for (int k = 0; k < 9; ++k) FormatText(MacroTable[k], kMacroSlotSize, "{F%d}", k + 2);
  CopyBounded(MacroTable[9], "end");
  TypeKeys("\x1bOP");
  EXPECT_EQ(Poll(), "e n d");
}

TEST_F(MacroTest, EscStopsAMacroThatKeepsTyping) {
  // Each round delivers an "a" before restarting, so this macro is not ended like the silent loops
  // above and runs until Esc.
  CopyBounded(MacroTable[0], "a{F1}");
  TypeKeys("\x1bOP");
  std::string first = Poll(20);
  EXPECT_EQ(first.substr(0, 5), "a a a");
  TypeKeys("\x1b");
  // Keys from these polls are ignored; what matters is that the player has stopped and nothing
  // follows.
  Poll(20);
  EXPECT_FALSE(MacroPlayer.playing);
  EXPECT_EQ(Poll(), "");
}

TEST_F(MacroTest, QuestionMarkWaitsForALine) {
  char text[40] = "";
  MacroStart(0, 0, "ab{?}cd|");
  // The typed CR ends only the wait at {?}. The macro then supplies "cd", and its own bar finishes
  // the input line; otherwise the text would stop at "abX".
  TypeLater({"X", "\r"});
  LineInput(text, 30, 0);
  EXPECT_STREQ(text, "abXcd");
}

class MacroFileTest : public ConfigTest {
 protected:
  std::string KeyPath(const char* name = "KX.KEY") { return TempPath(name); }
};

TEST_F(MacroFileTest, MissingFileIsCreatedWithEmptyLines) {
  ASSERT_EQ(MacroLoad(), 0);
  std::string expected;
  for (int i = 0; i < 48; ++i) expected += "\r\n";
  EXPECT_EQ(ReadFile(KeyPath()), expected);
  for (const auto& slot : MacroTable) EXPECT_STREQ(slot, "");
}

TEST_F(MacroFileTest, FiftyLinesLoadTheFirst48) {
  std::string file;
  for (int i = 0; i < 50; ++i) file += "line" + std::to_string(i) + "\r\n";
  WriteTempFile("KX.KEY", file);
  ASSERT_EQ(MacroLoad(), 0);
  EXPECT_STREQ(MacroTable[0], "line0");
  EXPECT_STREQ(MacroTable[47], "line47");
}

TEST_F(MacroFileTest, ThreeLinesFillThreeSlots) {
  WriteTempFile("KX.KEY", "a\r\nb\r\nc\r\n");
  // Stale text in a slot beyond the file's three lines must be cleared by the load.
  CopyBounded(MacroTable[5], "old");
  ASSERT_EQ(MacroLoad(), 0);
  EXPECT_STREQ(MacroTable[2], "c");
  EXPECT_STREQ(MacroTable[3], "");
  EXPECT_STREQ(MacroTable[5], "");
}

TEST_F(MacroFileTest, LongLinesAreCutAndCtrlZLinesSkipped) {
  // The rest of an overlong line is dropped, not carried into the next slot. The Ctrl-Z line takes
  // no slot, so "next" lands in slot 1, and a bare LF ends a line as well.
  WriteTempFile("KX.KEY", std::string(400, 'q') + "\r\n\x1a junk\r\nnext\n");
  ASSERT_EQ(MacroLoad(), 0);
  EXPECT_EQ(std::string(MacroTable[0]), std::string(73, 'q'));
  EXPECT_STREQ(MacroTable[1], "next");
}

TEST_F(MacroFileTest, LoadingNormalisesTheSettings) {
  // Loading the macros also trims and upper-cases this setting.
  CopyBounded(Settings.keepLog, " true ");
  ASSERT_EQ(MacroLoad(), 0);
  EXPECT_STREQ(Settings.keepLog, "TRUE");
}

TEST_F(MacroFileTest, SaveWritesOnlyAfterAChange) {
  ASSERT_EQ(MacroSave(), 0);
  EXPECT_EQ(ReadFile(KeyPath()), "") << "nothing changed: nothing written";
  CopyBounded(MacroTable[1], "two");
  // Writing to the table directly does not mark it changed, so the flag is set by hand; a
  // successful save clears it.
  MacroPlayer.tableChanged = 1;
  ASSERT_EQ(MacroSave(), 0);
  std::string expected = "\r\ntwo\r\n";
  for (int i = 2; i < 48; ++i) expected += "\r\n";
  EXPECT_EQ(ReadFile(KeyPath()), expected);
  EXPECT_EQ(MacroPlayer.tableChanged, 0);
}

TEST_F(MacroFileTest, FailedSaveKeepsTheOldFile) {
  WriteTempFile("KX.KEY", "keep\r\n");
  CopyBounded(MacroTable[0], "new");
  MacroPlayer.tableChanged = 1;
  DosTestLimitWrites(10);
  // EXPECT, not ASSERT: a failed ASSERT would leave the test before the write limit is reset
  // below.
  EXPECT_LT(MacroSave(), 0);
  DosTestLimitWrites(-1);
  EXPECT_EQ(ReadFile(KeyPath()), "keep\r\n");
  // The flag survives the failure, so a later save still has the change to write.
  EXPECT_EQ(MacroPlayer.tableChanged, 1);
}

TEST_F(MacroFileTest, FileNameComesFromTheSetting) {
  // The setting holds the name without its extension; ".KEY" is added to it.
  CopyBounded(Settings.macroFileName, "ALT");
  WriteTempFile("ALT.KEY", "alt\r\n");
  ASSERT_EQ(MacroLoad(), 0);
  EXPECT_STREQ(MacroTable[0], "alt");
}

}  // namespace
