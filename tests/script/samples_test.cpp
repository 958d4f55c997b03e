// The sample scripts shipped with the program, run against a remote that plays a board and
// a modem: the logon answers the prompts and types the entry's password, the dial script
// reports its connection to the dialing directory, or gives up after five attempts.
#include <string>

#include "base/flags.h"
#include "base/settings.h"
#include "config/config.h"
#include "config/macros.h"
#include "directory/directory.h"
#include "terminal/remotekeys.h"
#include "tests/script/script_fixture.h"

namespace {

class SampleTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    DirectoryReset();
    MacroReset();
    KeyboardHooksInstall();
    configHooks.callText = DirCallText;
    FlagSet(Settings.keepLog, true);
    CopyBounded(Settings.logPath, TempDir().c_str());
    CopyBounded(CurrentCall.name, "KX Test BBS");
    CopyBounded(CurrentCall.password, "pw123");
    CopyBounded(CurrentCall.dialString, "ATDT5550100|");
  }
  void TearDown() override {
    LogReset();
    ScriptTest::TearDown();
  }
  // Copies a shipped script into the test's directory.
  void Ship(const std::string& name) {
    WriteTempFile(name, ReadFile(std::string(KX_SOURCE_DIR) + "/data/scripts/" + name));
  }
  std::string Log() { return ReadFile(TempPath("KX.LOG")); }
};

TEST_F(SampleTest, LogonAnswersThePromptsWithTheEntrysPassword) {
  Ship("LOGON.SCR");
  remote.rules = {{"", "Welcome\r\nMore? ", 200},
                  {"\r", "Your name: ", 200},
                  {"Your Name\r", "Password: ", 200},
                  {"pw123\r", "Main Command: ", 200}};
  RunScript("LOGON");
  EXPECT_EQ(TakeSent(), "\rYour Name\rpw123\r");
  LogReset();
  EXPECT_TRUE(Has(Log(), "  ; Logged on to KX Test BBS")) << Log();
}

TEST_F(SampleTest, LogonGivesUpWithoutANamePrompt) {
  Ship("LOGON.SCR");
  RunScript("LOGON");
  EXPECT_EQ(TakeSent(), "");
  LogReset();
  EXPECT_TRUE(Has(Log(), "  ; No name prompt from KX Test BBS")) << Log();
}

TEST_F(SampleTest, DialScriptReportsTheConnection) {
  Ship("DIAL.SCR");
  remote.rules = {{"ATDT5550100\r", "\r\nCONNECT 2400\r\n", 1500}};
  RunScript("DIAL");
  EXPECT_EQ(dirState.status, kDirConnected);
  LogReset();
  EXPECT_TRUE(Has(Log(), "  ; Connected by DIAL.SCR to KX Test BBS")) << Log();
}

TEST_F(SampleTest, DialScriptGivesUpAfterFiveAttempts) {
  Ship("DIAL.SCR");
  dirState.status = kDirConnected;
  RunScript("DIAL");
  EXPECT_EQ(dirState.status, kDirNone);
  const std::string sent = line.SentText();
  size_t dials = 0;
  for (size_t at = 0; (at = sent.find("ATDT5550100", at)) != std::string::npos; ++at) ++dials;
  EXPECT_EQ(dials, 5u);
  LogReset();
  EXPECT_TRUE(Has(Log(), "  ; DIAL.SCR gave up on KX Test BBS")) << Log();
}

}  // namespace
