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

TEST_F(TransferTest, ExternalProtocolThatCannotRunSetsFail) {
  // Slot 0 is Jmodem; give it a program name that exists nowhere.
  CopyBounded(Settings.externalProtocols[0].batCode, "QQ");
  RunLines({"jmodem RECV FILE.TXT", "SEND %FAIL"});
  EXPECT_EQ(TakeSent().back(), '1');
}

}  // namespace
