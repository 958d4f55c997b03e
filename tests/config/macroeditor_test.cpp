// The Alt-M macro editor on the headless screen: layout, editing, sets, exchange of files.
#include <string>

#include "tests/config/config_fixture.h"

namespace {

// Drives the macro editor with queued keystrokes and checks the screen, MacroTable and the files
// left behind. Loading in SetUp creates KX.KEY and empties the slots, so what a test finds there
// comes from its own steps. MacroEditor returns once Esc leaves it, so strokes and screen samples
// must be queued before the call.
class MacroEditorTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    QuietWindows();
    ASSERT_EQ(MacroLoad(), 0);  // KX.KEY with 48 empty lines
  }
  // n counts from 1 and the file must have at least n lines ended by CR LF, because the search
  // steps over n - 1 line ends without checking for a miss.
  std::string Line(const std::string& path, int n) {
    std::string all = ReadFile(path);
    size_t pos = 0;
    for (int i = 1; i < n; ++i) pos = all.find("\r\n", pos) + 2;
    return all.substr(pos, all.find("\r\n", pos) - pos);
  }
};

TEST_F(MacroEditorTest, LayoutWhileOpen) {
  CopyBounded(MacroTable[0], "first macro");
  CopyBounded(MacroTable[41], "twelfth");  // F12
  std::string screen;
  SampleScreenAt(PcNowMs() + 20, &screen);
  TypeLater({"\x1b"});
  MacroEditor();
  ASSERT_FALSE(screen.empty());
  // Rows count from 1. Padding to 80 columns lets the fixed-width comparisons below work on a row
  // whose trailing blanks are absent.
  auto row = [&](int r) {
    size_t pos = 0;
    for (int i = 1; i < r; ++i) pos = screen.find('\n', pos) + 1;
    std::string line = screen.substr(pos, screen.find('\n', pos) - pos);
    line.resize(80, ' ');
    return line;
  };
  EXPECT_NE(row(2).find("Function Keys: | = CR, ~ = delay, ; = comment, %P = password."),
            std::string::npos)
      << row(2);
  EXPECT_EQ(row(4).substr(2, 13), "[ Unshifted ]");
  EXPECT_EQ(row(6).substr(1, 18), "  1. first macro  ");
  EXPECT_EQ(row(17).substr(1, 14), " 12. twelfth  ");
  const std::string help = " [#] Chg  [E]xchg files  [->] forward  [<-] backward  [Esc] Exit.  ";
  EXPECT_EQ(row(20).substr(1, help.size()), help);
}

TEST_F(MacroEditorTest, EnterEditsTheLineAndEscSaves) {
  TypeLater({"\x1b[B", "\r", "h", "e", "y", "|", "\r", "\x1b"});
  MacroEditor();
  EXPECT_STREQ(MacroTable[1], "hey|");
  EXPECT_EQ(Line(TempPath("KX.KEY"), 2), "hey|");
}

TEST_F(MacroEditorTest, TwoDigitNumberEditsThatLine) {
  TypeLater({"1", "2", "\r", "z", "\r", "\x1b"});
  MacroEditor();
  EXPECT_STREQ(MacroTable[41], "z") << "F12";
}

// The set has twelve lines, so 13 opens no field and the Esc that follows leaves the editor.
TEST_F(MacroEditorTest, NumberOutsideTheKeysIsIgnored) {
  TypeLater({"1", "3", "\r", "\x1b"});
  MacroEditor();
  for (const auto& slot : MacroTable) EXPECT_STREQ(slot, "");
}

TEST_F(MacroEditorTest, ForwardAndBackwardChangeTheSet) {
  // Right twice: Ctrl; line 1 is Ctrl-F1, slot 20. Then "b" back to Shifted, line 1 slot 10.
  TypeLater({"\x1b[C", "F", "\r", "c", "\r", "b", "\r", "s", "\r", "\x1b"});
  MacroEditor();
  EXPECT_STREQ(MacroTable[20], "c");
  EXPECT_STREQ(MacroTable[10], "s");
}

TEST_F(MacroEditorTest, UpWrapsToLineTwelve) {
  TypeLater({"\x1b[A", "\x1b[C", "\x1b[C", "\x1b[C", "\r", "a", "\r", "\x1b"});
  MacroEditor();
  EXPECT_STREQ(MacroTable[47], "a") << "Alt-F12";
}

// The first Esc ends the field and the second leaves the editor. Typing replaced "old" as a whole
// rather than adding to it.
TEST_F(MacroEditorTest, EscapedEditIsKept) {
  CopyBounded(MacroTable[0], "old");
  TypeLater({"\r", "n", "e", "w", "\x1b", "\x1b"});
  MacroEditor();
  EXPECT_STREQ(MacroTable[0], "new");
  EXPECT_EQ(Line(TempPath("KX.KEY"), 1), "new");
}

// The file has a single line on purpose: a save would write 48 lines, so unchanged contents show
// that none took place.
TEST_F(MacroEditorTest, LeavingWithoutEditsWritesNothing) {
  WriteTempFile("KX.KEY", "untouched\r\n");
  ASSERT_EQ(MacroLoad(), 0);
  TypeLater({"\x1b[B", "\x1b"});
  MacroEditor();
  EXPECT_EQ(ReadFile(TempPath("KX.KEY")), "untouched\r\n");
}

// The typed "other.k" loses its extension and is put in capitals before it becomes the setting.
TEST_F(MacroEditorTest, ExchangeLoadsAnotherFileAndSavesTheName) {
  WriteTempFile("OTHER.KEY", "from other\r\n");
  TypeLater({"\r", "m", "\r", "e", "o", "t", "h", "e", "r", ".", "k", "\r", "\x1b"});
  MacroEditor();
  EXPECT_EQ(Line(TempPath("KX.KEY"), 1), "m") << "the old table is saved first";
  EXPECT_STREQ(Settings.macroFileName, "OTHER");
  EXPECT_STREQ(MacroTable[0], "from other");
  EXPECT_NE(ReadFile(TempPath("KX.CNF")).find("\r\nKY=OTHER\r\n"), std::string::npos);
}

TEST_F(MacroEditorTest, ExchangeToANewFileCreatesIt) {
  TypeLater({"E", "N", "E", "W", "\r", "\x1b"});
  MacroEditor();
  EXPECT_STREQ(Settings.macroFileName, "NEW");
  // 48 empty lines of CR LF make 96 bytes.
  EXPECT_EQ(ReadFile(TempPath("NEW.KEY")).size(), 96u);
}

TEST_F(MacroEditorTest, InvalidNameIsRefusedUntilEsc) {
  std::string screen;
  TypeLater({"E", "b", "*", "d", "\r", "\x1b", "\x1b"});
  // With strokes 50 ms apart, 270 ms falls after the Enter at 250 and before the first Esc at 300,
  // while the message is still up.
  SampleScreenAt(PcNowMs() + 270, &screen);
  MacroEditor();
  EXPECT_NE(screen.find(" Invalid character in filename."), std::string::npos) << screen;
  EXPECT_STREQ(Settings.macroFileName, "KX");
  EXPECT_EQ(ReadFile(TempPath("KX.CNF")), "") << "no exchange: the configuration is not written";
}

}  // namespace
