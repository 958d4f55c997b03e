// The sender in conversation with a scripted receiver.
#include <cstring>
#include <string>
#include <vector>

#include "tests/transfer/xfer_fixture.h"

namespace {

const std::string kAckS = "\x06";
const std::string kEotS = "\x04";
// SEAlink replies naming block n.
std::string SeaAck(int n) {
  return PairedReply(0x06, n);
}
std::string SeaNak(int n) {
  return PairedReply(0x15, n);
}

std::string Pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += char((i * 31 + 7) & 0xFF);
  return s;
}

class SenderTest : public XferTest {
 protected:
  void Send(const std::string& name, const std::string& contents) {
    SendListClear();
    SendListAdd(WriteTempFile(name, contents).c_str());
    SendFiles();
  }

  // One send against steps, with the fixed DTE rate on or off: the milliseconds from the end
  // of step `from` to the end of the step after it.
  int64_t GapAfterStep(const std::vector<Step>& steps, size_t from, bool fixed, void (*mode)(),
                       const std::string& data, int result) {
    ScriptLine* line = Converse(steps);
    std::strcpy(Settings.fixedDteRate, fixed ? "TRUE" : "FALSE");
    ModeReset();
    mode();
    Send(fixed ? "fixed.bin" : "follow.bin", data);
    ExpectConversationDone();
    EXPECT_EQ(sender.result, result);
    const int64_t gap = line->DoneAt(from + 1) - line->DoneAt(from);
    ResetTransfer();
    return gap;
  }
};

TEST_F(SenderTest, XmodemCrcSendsBlocksThenEot) {
  const std::string data = Pattern(200);
  Converse({WaitMs(500),
            {Rx, "C"},
            {Tx, Block(kSoh, 1, data.substr(0, 128))},
            {Rx, kAckS},
            {Tx, Block(kSoh, 2, data.substr(128))},
            {Rx, kAckS},
            {Tx, kEotS},
            {Rx, kAckS}});
  ModeReset();
  Send("data.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 0);
  EXPECT_NE(Messages().find("File transmission complete."), std::string::npos);
}

TEST_F(SenderTest, XmodemNakStartsChecksumMode) {
  const std::string data = Pattern(100);
  Converse({WaitMs(500),
            {Rx, "\x15"},
            {Tx, Block(kSoh, 1, data, false)},
            {Rx, kAckS},
            {Tx, kEotS},
            {Rx, kAckS}});
  ModeReset();
  Send("data.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 0);
}

TEST_F(SenderTest, NakResendsTheSameBlock) {
  const std::string data = Pattern(128);
  Converse({WaitMs(500),
            {Rx, "C"},
            {Tx, Block(kSoh, 1, data)},
            {Rx, "\x15"},
            {Tx, Block(kSoh, 1, data)},
            {Rx, kAckS},
            {Tx, kEotS},
            {Rx, kAckS}});
  ModeReset();
  Send("data.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 0);
  EXPECT_EQ(sender.errorsTotal, 1);
}

TEST_F(SenderTest, FileOfWholeBlocksEndsAtBoundary) {
  const std::string data = Pattern(256);
  Converse({WaitMs(500),
            {Rx, "C"},
            {Tx, Block(kSoh, 1, data.substr(0, 128))},
            {Rx, kAckS},
            {Tx, Block(kSoh, 2, data.substr(128))},
            {Rx, kAckS},
            {Tx, kEotS},
            {Rx, kAckS}});
  ModeReset();
  Send("data.bin", data);
  ExpectConversationDone();
}

TEST_F(SenderTest, EmptyFileSendsOneSubBlock) {
  Converse(
      {WaitMs(500), {Rx, "C"}, {Tx, Block(kSoh, 1, "")}, {Rx, kAckS}, {Tx, kEotS}, {Rx, kAckS}});
  ModeReset();
  Send("empty.bin", "");
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 0);
}

TEST_F(SenderTest, OneKXmodemSendsStxBlocksPaddedWithSub) {
  const std::string data = Pattern(1500);
  Converse({WaitMs(500),
            {Rx, "C"},
            {Tx, Block(kStx, 1, data.substr(0, 1024))},
            {Rx, kAckS},
            {Tx, Block(kStx, 2, data.substr(1024))},
            {Rx, kAckS},
            {Tx, kEotS},
            {Rx, kAckS}});
  ModeReset();
  TransferMode.oneK = true;
  Send("data.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 0);
  EXPECT_STREQ(sender.protocolLabel, "YMODEM");
}

TEST_F(SenderTest, ReceiverAnsweringWMakesWxmodem) {
  const std::string data = Pattern(128);
  Converse({WaitMs(500),
            {Rx, "W"},
            {Tx, Wx(Block(kSoh, 1, data))},
            {Rx, "\x06\x01"},
            {Tx, kEotS},
            {Rx, "\x06\x00"}});
  ModeReset();
  Send("data.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 0);
  EXPECT_STREQ(sender.protocolLabel, "WXMODM");
}

TEST_F(SenderTest, TwoCansCancelTheFile) {
  const std::string data = Pattern(300);
  Converse({WaitMs(500), {Rx, "C"}, {Tx, Block(kSoh, 1, data.substr(0, 128))}, {Rx, "\x18\x18"}});
  ModeReset();
  Send("data.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 1);
  EXPECT_NE(Messages().find("File transfer canceled!"), std::string::npos);
}

TEST_F(SenderTest, CarrierLossSendsCancelSequence) {
  const std::string data = Pattern(300);
  Converse({WaitMs(500),
            {Rx, "C"},
            {Tx, Block(kSoh, 1, data.substr(0, 128))},
            {Drop, ""},
            {Tx, kCancelS}});
  TypeKeysAt(PcNowMs() + 60000, "x");  // ends the carrier-loss alarm
  ModeReset();
  Send("data.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 1);
}

TEST_F(SenderTest, EscThenNSendsCancelSequence) {
  const std::string data = Pattern(300);
  transferHooks.ask = nullptr;
  // Esc is seen when the next read of the reply begins (after the 10-second wait of the
  // first); the answer comes after the question is on the screen.
  Converse({WaitMs(500), {Rx, "C"}, {Tx, Block(kSoh, 1, data.substr(0, 128))}, {Tx, kCancelS}});
  TypeKeysAt(PcNowMs() + 1000, "\x1b");
  TypeKeysAt(PcNowMs() + 15000, "n");
  ModeReset();
  Send("data.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 1);
}

TEST_F(SenderTest, ModemSevenNameIsEightPlusThree) {
  const std::string data = Pattern(10);
  std::vector<Step> steps = {WaitMs(500), {Rx, "\x15"}, {Tx, kAckS}};
  const std::string m7 = "longfiletex";
  unsigned sum = 0x1A;
  for (char c : m7) {
    steps.push_back({Tx, std::string(1, c)});
    steps.push_back({Rx, kAckS});
    sum += uint8_t(c);
  }
  steps.push_back({Tx, "\x1A"});
  steps.push_back({Rx, std::string(1, char(sum & 0xFF))});
  steps.push_back({Tx, kAckS});
  steps.push_back(WaitMs(100));
  steps.push_back({Rx, "C"});
  steps.push_back(TxBytes(132));  // the Telink header block, checksum
  steps.push_back({Rx, kAckS});
  steps.push_back({Tx, Block(kSoh, 1, data)});
  steps.push_back({Rx, kAckS});
  steps.push_back({Tx, kEotS});
  steps.push_back({Rx, kAckS});
  steps.push_back({Rx, "\x15"});
  steps.push_back({Tx, kEotS});
  steps.push_back({Rx, kAckS});
  Converse(steps);
  ModeReset();
  TransferMode.batch = true;
  Send("longfilename.text", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 0);
  ASSERT_EQ(line_->AnyBytes().size(), 1u);
  const std::string header = line_->AnyBytes()[0];
  EXPECT_EQ(uint8_t(header[0]), kSyn);
  EXPECT_EQ(header.substr(3, 4), std::string("\x0A\x00\x00\x00", 4));      // size 10
  EXPECT_EQ(header.substr(11, 16), std::string("longfilename.te\0", 16));  // 15 at most
  EXPECT_EQ(header.substr(28, 9), std::string("KX 16.00\0", 9));
}

TEST_F(SenderTest, YmodemBatchHeaderCarriesNameSizeAndOctalTime) {
  const std::string data = Pattern(200);
  const std::string path = WriteTempFile("Data.Bin", data);
  ASSERT_EQ(DosSetFileUnixTime(path.c_str(), 1700000000), 0);
  const std::string fields = std::string("data.bin\0", 9) + "200 14524770400";  // octal time
  Converse({WaitMs(500),
            {Rx, "C"},
            {Tx, Header0(kSoh, fields)},
            {Rx, kAckS},
            {Rx, "C"},
            {Tx, Block(kStx, 1, data)},
            {Rx, kAckS},
            {Tx, kEotS},
            {Rx, kAckS},
            {Rx, "C"},
            {Tx, Header0(kSoh, "")},
            {Rx, kAckS}});
  ModeReset();
  ModeYmodemBatch();
  SendListClear();
  SendListAdd(path.c_str());
  SendFiles();
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 0);
  EXPECT_STREQ(sender.protocolLabel, "BYMODM");
}

TEST_F(SenderTest, ReceiverAnsweringGKeepsBlocksWithinTheirBuffers) {
  // A 1024-byte Xmodem send whose receiver asks for Ymodem-G: the send goes on as Ymodem-G,
  // every block at most 1029 bytes.
  const std::string data = Pattern(2100);
  Converse({WaitMs(500),
            {Rx, "G"},
            WaitMs(100),
            {Rx, "G"},
            TxBytes(133),
            WaitMs(1000),
            {Rx, "G"},
            {Tx, Block(kStx, 1, data.substr(0, 1024))},
            {Tx, Block(kStx, 2, data.substr(1024, 1024))},
            {Tx, Block(kStx, 3, data.substr(2048))},
            {Tx, kEotS},
            {Rx, kAckS},
            {Rx, "G"},
            {Tx, Header0(kSoh, "")}});
  ModeReset();
  TransferMode.oneK = true;
  Send("data.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 0);
  EXPECT_STREQ(sender.protocolLabel, "YMDM-G") << Messages();
}

// A Ymodem-G receiver whose ring fills sends XOFF, XOFF and, as it drains, XON: the stream
// goes on at once with nothing lost, and the flow control is never taken for a reply.
TEST_F(SenderTest, YmodemGStreamGoesOnThroughTheReceiversXoffXoffXon) {
  const std::string data = Pattern(3000);
  Converse({WaitMs(500),
            {Rx, "G"},
            TxBytes(133),
            WaitMs(1000),
            {Rx, "G"},
            {Tx, Block(kStx, 1, data.substr(0, 1024))},
            {Rx, "\x13\x13"},
            WaitMs(20),
            {Rx, "\x11"},
            {Tx, Block(kStx, 2, data.substr(1024, 1024))},
            {Tx, Block(kStx, 3, data.substr(2048))},
            {Tx, kEotS},
            {Rx, kAckS},
            {Rx, "G"},
            {Tx, Header0(kSoh, "")}});
  ModeReset();
  ModeYmodemG();
  const int64_t start = PcNowMs();
  Send("data.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 0) << Messages();
  // No reply was waited for: the whole send takes the handshake's time, not a reply timeout.
  EXPECT_LT(PcNowMs() - start, 5000);
}

// A streaming sender reads no reply after its last block; a receiver that cancels then must
// still make the file fail, never count as sent.
TEST_F(SenderTest, YmodemGReceiverCancellingAfterTheLastBlockFailsTheSend) {
  const std::string data = Pattern(1500);
  Converse({WaitMs(500),
            {Rx, "G"},
            TxBytes(133),
            WaitMs(1000),
            {Rx, "G"},
            {Tx, Block(kStx, 1, data.substr(0, 1024))},
            {Tx, Block(kStx, 2, data.substr(1024))},
            {Rx, kCancelS},
            {Tx, kCancelS}});
  ModeReset();
  ModeYmodemG();
  Send("data.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(line_->Extra(), "");  // neither an EOT nor the end of the batch
  EXPECT_EQ(sender.result, 1);
  EXPECT_NE(Messages().find("File transfer canceled!"), std::string::npos);
  EXPECT_EQ(Messages().find("File transmission complete."), std::string::npos);
}

// A streaming sender that cancels behind a modem with a fixed DTE rate first lets the
// modem's buffer run out for 5 seconds, so that the cancel sequence is not lost behind it.
TEST_F(SenderTest, FixedDteRateDelaysAStreamingCancelByFiveSeconds) {
  const std::string data = Pattern(1500);
  int64_t took[2] = {};
  for (const bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "fixed DTE rate" : "DTE rate follows the modem");
    std::vector<Step> steps = {WaitMs(500),
                               {Rx, "G"},
                               TxBytes(133),
                               WaitMs(1000),
                               {Rx, "G"},
                               {Tx, Block(kStx, 1, data.substr(0, 1024))},
                               {Tx, Block(kStx, 2, data.substr(1024))},
                               {Rx, kCancelS}};
    const size_t peerCancel = steps.size() - 1;
    steps.push_back({Tx, kCancelS});
    took[fixed] = GapAfterStep(steps, peerCancel, fixed, ModeYmodemG, data, 1);  // to ours
  }
  EXPECT_LT(took[0], 1000);
  EXPECT_GE(took[1] - took[0], 5000);
  EXPECT_LT(took[1] - took[0], 5200);
}

// Once the last block of a windowed send is out, the window closes to one block; behind a
// modem with a fixed DTE rate the sender then lets the modem's buffer run out for a second
// before it takes the acknowledgement.
TEST_F(SenderTest, FixedDteRatePausesASecondWhenTheWindowClosesToOne) {
  const std::string data = Pattern(128);
  int64_t took[2] = {};
  for (const bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "fixed DTE rate" : "DTE rate follows the modem");
    std::vector<Step> steps = {WaitMs(500),     {Rx, std::string("C\x01\xFE")}, TxBytes(133),
                               {Rx, SeaAck(0)}, {Tx, Block(kSoh, 1, data)},     {Rx, SeaAck(1)}};
    const size_t lastAck = steps.size() - 1;
    steps.insert(steps.end(), {{Tx, kEotS},
                               {Rx, SeaAck(0)},
                               {Rx, std::string("C\x01\xFE")},
                               {Tx, kEotS},
                               {Rx, SeaAck(0)}});
    took[fixed] = GapAfterStep(steps, lastAck, fixed, ModeSeaLink, data, 0);  // to the EOT
  }
  EXPECT_LT(took[0], 500);
  EXPECT_GE(took[1] - took[0], 1000);
  EXPECT_LT(took[1] - took[0], 1200);
}

// The EOT is the receiver's last word on the file: answered by a cancel, or not at all, the
// file is not sent.
struct EotCase {
  const char* name;
  std::vector<Step> afterLastBlock;
};

TEST_F(SenderTest, EotNotAcknowledgedFailsTheSend) {
  const EotCase cases[] = {
      {"NeverAnswered", {{Tx, kEotS}, {Tx, kEotS}, {Tx, kEotS}, {Tx, kCancelS}}},
      {"AnsweredByCancel", {{Tx, kEotS}, {Rx, "\x18\x18"}, {Tx, kCancelS}}},
  };
  const std::string data = Pattern(100);
  for (const EotCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::vector<Step> steps = {WaitMs(500), {Rx, "C"}, {Tx, Block(kSoh, 1, data)}, {Rx, kAckS}};
    steps.insert(steps.end(), c.afterLastBlock.begin(), c.afterLastBlock.end());
    Converse(steps);
    ModeReset();
    Send("data.bin", data);
    ExpectConversationDone();
    EXPECT_EQ(sender.result, 1);
    EXPECT_NE(Messages().find("File transfer canceled!"), std::string::npos);
    EXPECT_EQ(Messages().find("File transmission complete."), std::string::npos);
  }
}

TEST_F(SenderTest, SeaLinkNakResendsFromRefusedBlock) {
  const std::string data = Pattern(128 * 3);
  std::string header;
  Converse({WaitMs(500),
            {Rx, std::string("C\x01\xFE")},
            TxBytes(133),
            {Rx, SeaAck(0)},
            {Tx, Block(kSoh, 1, data.substr(0, 128))},
            {Tx, Block(kSoh, 2, data.substr(128, 128))},
            {Tx, Block(kSoh, 3, data.substr(256))},
            {Rx, SeaNak(2)},
            WaitMs(300),
            {Tx, Block(kSoh, 2, data.substr(128, 128))},
            {Rx, SeaAck(2)},
            {Tx, Block(kSoh, 3, data.substr(256))},
            {Rx, SeaAck(3)},
            {Tx, kEotS},
            {Rx, SeaAck(0)},
            {Rx, std::string("C\x01\xFE")},
            {Tx, kEotS},
            {Rx, SeaAck(0)}});
  ModeReset();
  ModeSeaLink();
  Send("data.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 0);
  EXPECT_STREQ(sender.protocolLabel, "SEALNK");
}

TEST_F(SenderTest, MissingFileReportsAccess) {
  Converse({});
  ModeReset();
  SendListClear();
  SendListAdd(TempPath("nothere.bin").c_str());
  SendFiles();
  EXPECT_EQ(sender.result, 3);
}

}  // namespace
