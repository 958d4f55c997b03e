// Line editor and prompts: keys typed -> resulting text, cursor index and screen.
#include <cstring>
#include <string>
#include <vector>

#include "console_fixture.h"

namespace {

// Types keys ahead into the emulated keyboard, calls the line editor or one of the prompts built
// around it, and checks the returned value, the edited text, the editor's globals and the screen
// cells. The keys have to be queued before the call, because the call returns only when the field
// or question is finished. EditPos and ExitKey tell where and how a field was left, and an empty
// buffer afterwards shows that no key was left over. Some tests replace consoleHooks entries to
// watch the cursor while a key is awaited or to let a paused macro go on typing.
class LineEditTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    // The window starts away from the corner, so that relative and absolute positions differ:
    // column c, row r of the window is c + 10, r + 5 on the screen. A field at 5, 3 is therefore
    // looked for at 15, 8.
    SetWindow(11, 6, 60, 15);
  }
};

// A key in a case: a BIOS key word, or (character < 256) an ordinary character.
struct EditCase {
  const char* name;
  const char* offered;
  // Counts characters without the terminator, so the caller's array needs at least one byte more.
  int maxLen;
  // 0-based index at which editing begins. With 2, "hello" keeps "he" and the first typed
  // character replaces the rest.
  int start;
  std::vector<uint16_t> keys;  // Enter is added unless the last key ends the field
  const char* text;            // resulting text
  // Counts from 1, so a cursor behind the last character gives the length plus 1.
  int pos;                     // EditPos when Enter was pressed
};

constexpr uint16_t C(char c) {
  // The cast to uint8_t keeps a character above 127 from being sign-extended over the scan code.
  return static_cast<uint16_t>(0x3900 | static_cast<uint8_t>(c));
}

// With start index 0 an ordinary first key throws the offered value away, while a cursor key keeps
// it: "hello" with a, b gives "ab", but with Right, X it gives "hXllo". A full field refuses
// whatever would lengthen it, so X at the end or in insert mode is ignored, while overwriting
// inside still works. An extended key with no editing meaning enters its scan code with bit 7 set,
// as PgUp does with 0x49 | 0x80 = 0xC9.
const EditCase kEditCases[] = {
    {"FirstKeyReplacesOfferedValue", "hello", 10, 0, {C('a'), C('b')}, "ab", 3},
    {"EnterKeepsOfferedValue", "hello", 10, 0, {}, "hello", 1},
    {"RightKeepsOfferedValue", "hello", 10, 0, {kRightKey, C('X')}, "hXllo", 3},
    {"EndKeepsOfferedValueAndAppends", "hello", 10, 0, {kEndKey, C('!')}, "hello!", 7},
    {"GreyRightKeepsOfferedValue", "hello", 10, 0, {kGreyRightKey, C('Y')}, "hYllo", 3},
    {"StartIndexKeepsTheTextBeforeIt", "hello", 10, 2, {C('X')}, "heX", 4},
    {"BackspaceDeletesLeft", "abc", 10, 0, {kEndKey, kBackspace, kBackspace}, "a", 2},
    {"BackspaceAtStartDoesNothing", "abc", 10, 0, {kHomeKey, kBackspace}, "abc", 1},
    {"HomeThenOverwrite", "abc", 10, 0, {kEndKey, kHomeKey, C('X')}, "Xbc", 2},
    {"LeftStopsAtFirstPosition",
     "abc",
     10,
     0,
     {kEndKey, kLeftKey, kLeftKey, kLeftKey, kLeftKey, kLeftKey, C('Z')},
     "Zbc",
     2},
    {"RightStopsAfterTheEnd",
     "ab",
     10,
     0,
     {kRightKey, kRightKey, kRightKey, kRightKey, C('c')},
     "abc",
     4},
    {"InsertModeInserts", "abc", 10, 0, {kRightKey, kInsKey, C('X'), C('Y')}, "aXYbc", 4},
    {"InsTwiceBackToOverwrite", "abc", 10, 0, {kRightKey, kInsKey, kInsKey, C('X')}, "aXc", 3},
    {"InsertAtEndAppends", "abc", 10, 0, {kEndKey, kInsKey, C('d')}, "abcd", 5},
    {"FullFieldInsertModeIgnoresTyping", "abc", 3, 0, {kRightKey, kInsKey, C('X')}, "abc", 2},
    {"FullFieldOverwriteInsideReplaces", "abc", 3, 0, {kRightKey, C('X')}, "aXc", 3},
    {"FullFieldOverwriteAtEndIgnored", "abc", 3, 0, {kEndKey, C('X')}, "abc", 4},
    {"DelRemovesAtCursor", "abcd", 10, 0, {kRightKey, kDelKey}, "acd", 2},
    {"DelAtEndDoesNothing", "ab", 10, 0, {kEndKey, kDelKey}, "ab", 3},
    {"CtrlEndCutsToTheEnd", "abcd", 10, 0, {kRightKey, kRightKey, kCtrlEndKey}, "ab", 3},
    {"CtrlHomeClearsTheField", "abcd", 10, 0, {kEndKey, kCtrlHomeKey, C('z')}, "z", 2},
    {"DownEndsLikeEnter", "ab", 10, 0, {kDownKey}, "ab", 1},
    {"UpEndsLikeEnter", "ab", 10, 0, {kEndKey, C('c'), kUpKey}, "abc", 4},
    {"OtherExtendedKeyEntersCodeOr80", "", 10, 0, {kPgUpKey}, "\xC9", 2},
    {"EscWithoutEscAllowedIsACharacter", "", 10, 0, {kEsc}, "\x1b", 2},
    {"EmptyFieldTyping", "", 4, 0, {C('1'), C('2'), C('3'), C('4'), C('5')}, "1234", 5},
};

class LineEditCaseTest : public LineEditTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(LineEditCaseTest, KeysGiveTextAndCursor) {
  const EditCase& tc = GetParam();
  char text[80];
  std::strcpy(text, tc.offered);
  // The offered value is on the screen where the field is; the cursor at the start index.
  ConPrintAt(5, 3, "%s", text);
  // LineInput is given no position and works from the cursor, so the cursor must stand on the cell
  // of the start index.
  GotoXY(5 + tc.start, 3);
  for (uint16_t k : tc.keys) Key(k);
  // Down and Up end the field themselves; an Enter after them would stay in the buffer and fail
  // the check at the end. The test for an empty list has to come first, because back() needs an
  // element.
  if (tc.keys.empty() || (tc.keys.back() != kDownKey && tc.keys.back() != kUpKey)) Key(kEnter);
  LineInput(text, tc.maxLen, tc.start);
  EXPECT_EQ(std::string(text), tc.text);
  EXPECT_EQ(EditPos, tc.pos);
  EXPECT_EQ(ExitKey, 0);
  // The screen shows the text, and nothing of the old value after it.
  const int len = static_cast<int>(std::strlen(tc.text));
  EXPECT_EQ(RowText(8, 15, len), tc.text);
  const int oldLen = static_cast<int>(std::strlen(tc.offered));
  // A shorter result must blank the tail of the old value: "hello" edited to "ab" leaves columns
  // 17 to 19 to be cleared.
  if (oldLen > len) {
    EXPECT_EQ(RowText(8, 15 + len, oldLen - len), std::string(oldLen - len, ' '));
  }
  EXPECT_EQ(KeyAvail(), 0);
  EXPECT_EQ(pcVideo.cursorShape, 0x0607);  // normal cursor after the edit
}

INSTANTIATE_TEST_SUITE_P(Keys, LineEditCaseTest, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineEditTest, InsertModeShowsTheBlockCursor) {
  char text[8] = "ab";
  // The block cursor is shown while the next key is awaited: seen by the background poll.
  static uint16_t seenShape;
  consoleHooks.backgroundPoll = [](int) {
    // Overwritten at each poll, so the value left is the one from the last key wait, after Ins had
    // taken effect.
    seenShape = pcVideo.cursorShape;
    return 0;
  };
  Keys({kRightKey, kInsKey});
  Key(kEnter);
  LineInput(text, 7, 0);
  EXPECT_EQ(seenShape, 0x0007);
  EXPECT_EQ(pcVideo.cursorShape, 0x0607);
  EXPECT_EQ(CursorMode, 0);
}

TEST_F(LineEditTest, InputAtLeavesWithEscOrTab) {
  char text[16] = "";
  Type("ab");
  Key(kEsc);
  EXPECT_EQ(InputAt(3, 2, text, 10, 0), 1);
  EXPECT_EQ(ExitKey, 27);
  EXPECT_EQ(std::string(text), "ab");
  EXPECT_EQ(RowText(7, 13, 2), "ab");
  // Esc ends a field only while this is set. Left on, it would change how a later plain LineInput
  // treats Esc, which is to enter it as a character.
  EXPECT_EQ(EscAllowed, 0);
  Key(kTab);
  EXPECT_EQ(InputAt(3, 2, text, 10, 0), 0);
  EXPECT_EQ(ExitKey, 9);
  // The field was offered "ab" from the call before, and leaving it at once keeps that value.
  EXPECT_EQ(std::string(text), "ab");  // Tab first: nothing typed over
  Type("z");
  Key(kEnter);
  EXPECT_EQ(InputAt(3, 2, text, 10, 0), 0);
  EXPECT_EQ(ExitKey, 0);
  EXPECT_EQ(std::string(text), "z");
}

TEST_F(LineEditTest, EscClearsTheMacroPause) {
  char text[16] = "";
  MacroPauseForInput = 1;
  static int continued = 0;
  // Statics outlive the test body, so the count is set back in case the test runs more than once
  // in a process.
  continued = 0;
  consoleHooks.macroContinue = [] { ++continued; };
  Key(kEsc);
  EXPECT_EQ(InputEmpty(text, 10, 0), 1);
  EXPECT_EQ(MacroPauseForInput, 0);
  // Esc ends the pause without letting the macro go on.
  EXPECT_EQ(continued, 0);
}

TEST_F(LineEditTest, MacroPauseGoesOnAfterEnterAndKeepsTheText) {
  char text[32] = "";
  MacroPauseForInput = 1;
  static std::vector<std::string> replay;
  replay.clear();
  static int continued = 0;
  continued = 0;
  // The player stays quiet while paused; once continued it types "xy" and Enter.
  consoleHooks.macroContinue = [] {
    ++continued;
    replay = {"x", "y", "\r"};
  };
  consoleHooks.macroNextKey = [](char* key) {
    if (replay.empty()) return;
    std::strcpy(key, replay.front().c_str());
    replay.erase(replay.begin());
  };
  Type("ab");
  // This Enter ends only the pause. The field stays open with "ab" in it, takes "xy" from the
  // player and is closed by the player's own Enter.
  Key(kEnter);
  EXPECT_EQ(InputEmpty(text, 20, 0), 0);
  EXPECT_EQ(continued, 1);
  EXPECT_EQ(std::string(text), "abxy");
  EXPECT_EQ(MacroPauseForInput, 0);
}

TEST_F(LineEditTest, InputEmptyEmptiesFirst) {
  char text[16] = "old";
  Type("n");
  Key(kEnter);
  EXPECT_EQ(InputEmpty(text, 10, 0), 0);
  EXPECT_EQ(std::string(text), "n");
}

TEST_F(LineEditTest, InputShownWritesTheValueFirst) {
  char text[16] = "value";
  GotoXY(2, 4);
  Keys({kEndKey, C('s')});
  Key(kEnter);
  InputShown(text, 10, 0);
  EXPECT_EQ(std::string(text), "values");
  EXPECT_EQ(RowText(9, 12, 6), "values");
}

TEST_F(LineEditTest, InputShownCutsATextLongerThanTheField) {
  char text[16] = "abcdefgh";
  GotoXY(1, 1);
  Key(kEnter);
  InputShown(text, 4, 0);
  // The caller's text is cut as well as the display, though Enter was the only key.
  EXPECT_EQ(std::string(text), "abcd");
  EXPECT_EQ(RowText(6, 11, 5), "abcd ");
}

TEST_F(LineEditTest, InputNumberEditsTheDecimalText) {
  GotoXY(1, 1);
  // The number is edited as text: "120", End and 5 give "1205". An empty field, or one that does
  // not begin with a digit such as "x1", counts as 0.
  Keys({kEndKey, C('5')});
  Key(kEnter);
  EXPECT_EQ(InputNumber(120, 5), 1205);
  GotoXY(1, 2);
  Type("77");
  Key(kEnter);
  EXPECT_EQ(InputNumber(9, 3), 77);
  GotoXY(1, 3);
  Key(kCtrlHomeKey);
  Key(kEnter);
  EXPECT_EQ(InputNumber(42, 3), 0);
  GotoXY(1, 4);
  Type("x1");
  Key(kEnter);
  EXPECT_EQ(InputNumber(42, 3), 0);
}

TEST_F(LineEditTest, AskKeyAtUpperCasesAndEchoes) {
  Type("q");
  EXPECT_EQ(AskKeyAt(4, 2), 'Q');
  EXPECT_EQ(CharAt(14, 7), 'Q');
}

TEST_F(LineEditTest, AskYesNoAsksUntilEscNOrY) {
  ConPrintAt(1, 1, "Sure? ");
  // The six characters of the prompt end at column 16, so this text lies just where the answer
  // will be echoed.
  ConWriteAt(17, 6, "junk");
  // The wrong keys x and z are swallowed, and y is taken at once without Enter.
  Type("xzy");
  EXPECT_EQ(AskYesNo(), 'Y');
  EXPECT_EQ(RowText(6, 17, 4), "Y   ");  // the rest of the line was cleared, the answer echoed
  EXPECT_EQ(KeyAvail(), 0);
  Type("n");
  GotoXY(7, 1);
  EXPECT_EQ(AskYesNo(), 'N');
  Key(kEsc);
  GotoXY(7, 1);
  EXPECT_EQ(AskYesNo(), 27);
}

struct YesNoCase {
  const char* name;
  std::vector<uint16_t> keys;
  int result;
  bool keysLeft;
};
// Here the answer is a line closed with Enter, and its first letter decides in either case. An
// empty line gives 13, the code of Enter, so that the caller can apply its default; any other word
// asks again.
const YesNoCase kYesNoCases[] = {
    {"EmptyAnswerIs13", {kEnter}, 13, false},
    {"EscIs27", {kEsc}, 27, false},
    {"LowerYes", {C('y'), kEnter}, 'Y', false},
    {"WordNo", {C('N'), C('o'), kEnter}, 'N', false},
    {"OtherAnswerAsksAgain", {C('q'), kEnter, C('y'), C('e'), C('s'), kEnter}, 'Y', false},
    {"AskAgainThenEmpty", {C('x'), C('x'), kEnter, kEnter}, 13, false},
};

class YesNoDefaultTest : public LineEditTest, public ::testing::WithParamInterface<YesNoCase> {};

TEST_P(YesNoDefaultTest, Answers) {
  const YesNoCase& tc = GetParam();
  ConPrintAt(1, 2, "Go on? ");
  // Covers columns 18 to 25. The longest answer, "yes", ends at column 20, so blanks from 21 on
  // show that the prompt cleared the line.
  ConWriteAt(18, 7, "leftover");
  for (uint16_t k : tc.keys) Key(k);
  EXPECT_EQ(AskYesNoDefault(), tc.result);
  EXPECT_EQ(KeyAvail(), tc.keysLeft ? 1 : 0);
  // Each question starts at the same place with the line cleared.
  EXPECT_EQ(RowText(7, 21, 5), "     ");
}

INSTANTIATE_TEST_SUITE_P(Keys, YesNoDefaultTest, ::testing::ValuesIn(kYesNoCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineEditTest, AskYesNoDefaultAsksAgainAtTheSamePlace) {
  ConPrintAt(1, 2, "Go on? ");
  // The rejected "abc" has to be wiped before the second question, or "nbc" would remain.
  Keys({C('a'), C('b'), C('c'), kEnter, C('n'), kEnter});
  EXPECT_EQ(AskYesNoDefault(), 'N');
  EXPECT_EQ(RowText(7, 18, 3), "n  ");
}

}  // namespace

namespace {

// Keys as the host terminal sends them, through the platform's decoder.
TEST_F(LineEditTest, TerminalSequencesDriveTheEditor) {
  for (const char* setting : {"TRUE", "FALSE"}) {
    std::strcpy(Settings.biosKeyboard, setting);
    char text[16] = "hello";
    GotoXY(1, 1);
    // "hello!" has the cursor behind the "!". Two steps left put it on the "o", which Del removes,
    // leaving "hell!".
    TypeKeys("\x1b[F!\x1b[D\x1b[D\x1b[3~\r");  // End, "!", Left, Left, Del, Enter
    LineInput(text, 10, 0);
    EXPECT_EQ(std::string(text), "hell!") << setting;
  }
}

}  // namespace
