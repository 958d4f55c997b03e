// The ways into a script: the execute-script command (its window, and a pending logon script),
// the start-up script at the first keyboard poll, a dial script after the directory screen;
// and DIAL's failure path.
#include <string>

#include "base/flags.h"
#include "base/settings.h"
#include "directory/directory.h"
#include "script/links.h"
#include "tests/script/script_fixture.h"

namespace {

class EntryTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    DirectoryReset();
  }
};

TEST_F(EntryTest, ExecuteScriptRunsAPendingLogonScriptAndClearsTheRequest) {
  WriteTempFile("BOARD.SCR", "SEND logon\r\n");
  CopyBounded(CurrentCall.logonScript, "board");
  LogonScriptPending = 1;
  EXPECT_EQ(ExecuteScriptCommand("\033\x7a", 0), 1);
  EXPECT_EQ(LogonScriptPending, 0);
  EXPECT_EQ(TakeSent(), "logon");
}

TEST_F(EntryTest, ExecuteScriptAsksUntilTheFileIsFound) {
  WriteTempFile("REAL.SCR", "SEND real\r\n");
  TypeKeys("nosuch\r");
  TypeKeys("\x7f\x7f\x7f\x7f\x7f\x7freal\r");
  EXPECT_EQ(ExecuteScriptCommand("\033\x7a", 0), 1);
  EXPECT_EQ(TakeSent(), "real");
}

// The report of a name not found stays inside the window: the question is asked again in
// its place, not once more below a copy scrolled up.
TEST_F(EntryTest, ExecuteScriptReportsAMissingFileWithoutScrollingTheWindow) {
  static std::string seen;
  seen.clear();
  consoleHooks.backgroundPoll = [](int) {
    if (WinCount > 0) seen = ScreenText();
    return 0;
  };
  TypeKeys("nosuch\r");
  TypeKeys("\x1b");
  EXPECT_EQ(ExecuteScriptCommand("\033\x7a", 0), 0);
  EXPECT_NE(seen.find("ERROR: cannot access"), std::string::npos) << seen;
  const size_t first = seen.find("Enter Filename:");
  ASSERT_NE(first, std::string::npos) << seen;
  EXPECT_EQ(seen.find("Enter Filename:", first + 1), std::string::npos) << seen;
}

TEST_F(EntryTest, ExecuteScriptWithEscRunsNothing) {
  TypeKeys("\x1b");
  EXPECT_EQ(ExecuteScriptCommand("\033\x7a", 0), 0);
  EXPECT_EQ(WinCount, 0);
  EXPECT_EQ(scriptState.depth, 0);
}

TEST_F(EntryTest, StartupScriptRunsAtTheFirstKeyboardPoll) {
  WriteTempFile("START.SCR", "SEND started\r\n");
  CopyBounded(StartupScript, "start");
  StartupScriptPending = 1;
  PendingStart = 1;
  OpenDirectoryAtStart = 1;
  terminalHooks.runStartupScript = RunStartupScript;
  char key[kKeyTextSize] = {};
  TermKeyPoll(key);
  EXPECT_EQ(TakeSent(), "started");
  EXPECT_EQ(StartupScriptPending, 0);
  EXPECT_EQ(OpenDirectoryAtStart, 0);
}

TEST_F(EntryTest, DialScriptAfterTheDirectoryReportsItsConnection) {
  WriteTempFile("VIA.SCR", "SEND dialing\r\nSET ONLINE ON\r\nSEND notreached\r\n");
  CopyBounded(CurrentCall.dialScript, "via");
  directoryHooks.runDialScript = ScriptRunDialScript;
  PostDial(kDirScript);
  EXPECT_EQ(TakeSent(), "dialing");
  EXPECT_EQ(dirState.status, kDirConnected);
}

TEST_F(EntryTest, DialWithoutAnswerSaysSoAndSkipsToEnd) {
  Settings.carrierTimeout = 10;
  const int64_t start = PcNowMs();
  RunLines({"DIAL 5551234", "SEND skipped", "END", "SEND %FAIL"});
  // No answer: the wait lasts at least 40 s whatever the carrier time-out says.
  EXPECT_GE(PcNowMs() - start, 40000);
  const std::string sent = TakeSent();
  EXPECT_NE(sent.find("ATDT5551234\r"), std::string::npos) << sent;
  EXPECT_EQ(sent.substr(sent.size() - 1), "1");
  EXPECT_EQ(sent.find("skipped"), std::string::npos);
  EXPECT_TRUE(Has(ScreenText(), "Cannot make connection with 5551234")) << ScreenText();
}

TEST_F(EntryTest, DialConnects) {
  remote.rules = {{"ATDT5551234\r", "\r\nCONNECT 2400\r\n", 1500}};
  RunLines({"DIAL 5551234", "SEND %FAIL %NAME"});
  EXPECT_TRUE(Has(TakeSent(), "05551234")) << ScreenText();
  EXPECT_TRUE(Has(ScreenText(), "CONNECT with 5551234"));
}

}  // namespace
