// The transfer commands when nothing can be transferred: no file matches the send, a receive
// without a name, a protocol program that does not exist. Each sets FAIL.
#include <string>

#include "base/settings.h"
#include "tests/script/script_fixture.h"
#include "transfer/frontend.h"

namespace {

class TransferTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    TransferFrontReset();
    CopyBounded(Settings.uploadPath, TempDir().c_str());
    CopyBounded(Settings.downloadPath, TempDir().c_str());
  }
};

TEST_F(TransferTest, SendThatFindsNoFileSetsFail) {
  RunLines({"XMIT NOSUCH.*", "SEND %FAIL"});
  EXPECT_EQ(TakeSent(), "1");
}

TEST_F(TransferTest, ProtocolCommandThatFindsNoFileSetsFail) {
  RunLines({"YMODEM SEND GONE.TXT", "SEND %FAIL"});
  EXPECT_EQ(TakeSent(), "1");
}

TEST_F(TransferTest, ReceiveWithoutANameSetsFail) {
  scriptState.fail = 0;
  RunLines({"RECV", "SEND %FAIL"});
  EXPECT_EQ(TakeSent(), "1");
}

TEST_F(TransferTest, FailedReceiveSetsFail) {
  // Nobody sends: the receiver gives up after its retries.
  RunLines({"RECV FILE.TXT", "SEND \"|\" %FAIL"});
  const std::string sent = TakeSent();
  EXPECT_EQ(sent.substr(sent.size() - 2), "|1") << sent;
}

// A receiver on a noisy line refuses the block twelve times, past the ten errors in a row
// at which "Continue?" is asked, before it takes it. By default the script's send goes on;
// with SET ERRORS 5 it gives up with the cancel sequence.
TEST_F(TransferTest, ScriptTransferGoesOnPastTheErrorLimitUnlessTheScriptSetsOne) {
  struct Case {
    const char* setLine;
    const char* fail;
    bool canceled;
  };
  for (const Case& c : {Case{"V1 = x", "0", false}, Case{"SET ERRORS 0", "0", false},
                        Case{"SET ERRORS 5", "1", true}}) {
    SCOPED_TRACE(c.setLine);
    WriteTempFile("NOISY.BIN", std::string(100, 'n'));
    remote.rules.clear();
    remote.next = remote.seen = 0;
    remote.dueMs = -1;
    remote.rules.push_back({"", "\x15", 100});  // the checksum start
    for (int i = 0; i < 12; ++i) remote.rules.push_back({"\x01\x01\xFE", "\x15", 100});
    remote.rules.push_back({"\x01\x01\xFE", "\x06", 100});
    remote.rules.push_back({"\x04", "\x06", 100});
    RunLines({c.setLine, "XMIT NOISY.BIN", "SEND \"|\" %FAIL"});
    const std::string sent = TakeSent();
    EXPECT_EQ(sent.substr(sent.size() - 2), std::string("|") + c.fail);
    EXPECT_EQ(sent.find("\x18\x18\x18\x18\x18") != std::string::npos, c.canceled);
  }
}

TEST_F(TransferTest, ExternalProtocolThatCannotRunSetsFail) {
  // Slot 0 is Jmodem; give it a program name that exists nowhere.
  CopyBounded(Settings.externalProtocols[0].batCode, "QQ");
  RunLines({"jmodem RECV FILE.TXT", "SEND %FAIL"});
  EXPECT_EQ(TakeSent().back(), '1');
}

}  // namespace
