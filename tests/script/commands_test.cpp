// Commands that bridge to other features: EXCH of macros, configuration and directory, SET of
// the line, ONLINE with the terminal's exit key, FUNCTION playing a macro, the switches.
#include <string>

#include "base/flags.h"
#include "base/settings.h"
#include "config/config.h"
#include "config/macros.h"
#include "directory/directory.h"
#include "serial/uart.h"
#include "terminal/remotekeys.h"
#include "tests/script/script_fixture.h"

namespace {

class CommandTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    DirectoryReset();
    MacroReset();
    KeyboardHooksInstall();
    CopyBounded(ProgramDirectory, TempDir().c_str());
    CopyBounded(Settings.directoryPath, TempDir().c_str());
  }
};

TEST_F(CommandTest, ExchangeMacrosTakesAnExistingKeyFile) {
  WriteTempFile("OTHER.KEY", "hello macro|\r\n");
  RunLines({"EXCH MAC other.txt", "SEND ok"});
  // The name as the script gave it, cut at its "."; the file was found ignoring case.
  EXPECT_STREQ(Settings.macroFileName, "other");
  EXPECT_TRUE(Has(ReadFile(TempPath("KX.CNF")), "KY=other")) << ReadFile(TempPath("KX.CNF"));
  EXPECT_EQ(TakeSent(), "ok");
}

TEST_F(CommandTest, ExchangeOfAMissingFileCancelsTheScript) {
  RunLines({"EXCH MACROS NONE", "SEND no"}, "X.SCR");
  EXPECT_EQ(TakeSent(), "");
  EXPECT_TRUE(Has(ScreenText(), "X.SCR script canceled.")) << ScreenText();
  EXPECT_STREQ(Settings.macroFileName, "KX");
}

TEST_F(CommandTest, ExchangeConfigReadsTheOtherFile) {
  WriteTempFile("FAST.CNF", "BA 9600\r\n");
  RunLines({"EXCH CONFIG fast"});
  EXPECT_EQ(Settings.defaultBaud, 9600);
  EXPECT_STREQ(ConfigFileName, "fast.CNF");
}

TEST_F(CommandTest, ExchangeDirectoryByNameAlone) {
  WriteTempFile("BOARDS.DIR", std::string(128, '\0'));
  RunLines({"EXCH boards.dir"});
  EXPECT_STREQ(Settings.directoryName, "boards");
}

TEST_F(CommandTest, SetChangesTheLine) {
  RunLines({"SET 2400 E 7 2"});
  EXPECT_EQ(comPort.lineRate, 2400u);
  EXPECT_EQ(comPort.lineParity, 1);
  EXPECT_EQ(comPort.lineDataBits, 7);
  EXPECT_EQ(comPort.lineStopBits, 2);
}

TEST_F(CommandTest, SetWithComSelectsThePort) {
  RunLines({"SET COM2 2400 N 8 1"});
  EXPECT_EQ(Settings.comPort, 2);
  EXPECT_EQ(comPort.lineRate, 2400u);
}

TEST_F(CommandTest, SetOnlineReportsToTheDirectoryAndEndsTheScript) {
  RunLines({"SET ONLINE ON", "SEND no"});
  EXPECT_EQ(dirState.status, kDirConnected);
  EXPECT_EQ(TakeSent(), "");
}

TEST_F(CommandTest, OnlineRunsTheTerminalUntilTheExitKey) {
  TypeKeysAt(PcNowMs() + 1000, "typed");
  TypeKeysAt(PcNowMs() + 2000, "\x1bx");  // Alt-X
  RunLines({"ONLINE", "SEND after"});
  EXPECT_EQ(TakeSent(), "typedafter");
  EXPECT_EQ(QuitRequested, 0);
}

TEST_F(CommandTest, FunctionPlaysAMacroTextAsTyped) {
  RunLines({"FUNCTION I \"ab|\"", "SEND !"});
  EXPECT_EQ(TakeSent(), "ab\r!");
}

TEST_F(CommandTest, FunctionPlaysAFunctionKeysMacro) {
  CopyBounded(MacroTable[MacroSlot(5, 30)], "alt5|");
  RunLines({"FUNCTION KEY ALT F5", "SEND !"});
  EXPECT_EQ(TakeSent(), "alt5\r!");
}

TEST_F(CommandTest, FunctionWithANumberOutsideOneToTwelveDoesNothing) {
  RunLines({"FUNCTION 13", "SEND !"});
  EXPECT_EQ(TakeSent(), "!");
}

TEST_F(CommandTest, EmulateAndScreenAndCursor) {
  RunLines({"EMULATE vt52", "SCREEN OFF", "CURSOR OFF"});
  EXPECT_EQ(Emulation, 2);
  EXPECT_EQ(scriptState.screen, 0);
  RunLines({"EMULATE 100"});
  EXPECT_EQ(Emulation, 1);
  RunLines({"EMULATE none"});
  EXPECT_EQ(Emulation, 0);
}

}  // namespace
