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

// WXmodem replies: ACK or NAK, then the block number AND 3.
std::string WxAck(int n) {
  return std::string{char(0x06), char(n & 3)};
}
std::string WxNak(int n) {
  return std::string{char(0x15), char(n & 3)};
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

// An Xmodem receiver has no size to cut a block of padding to: an empty file is its EOT alone.
TEST_F(SenderTest, EmptyFileSendsOnlyEot) {
  for (const bool oneK : {false, true}) {
    SCOPED_TRACE(oneK ? "1024-byte Xmodem" : "Xmodem");
    ResetTransfer();
    Converse({WaitMs(500), {Rx, "C"}, {Tx, kEotS}, {Rx, kAckS}});
    ModeReset();
    TransferMode.oneK = oneK;
    Send("empty.bin", "");
    ExpectConversationDone();
    EXPECT_EQ(line_->Extra(), "");
    EXPECT_EQ(sender.result, 0);
  }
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
            {Rx, WxAck(1)},
            {Tx, kEotS},
            {Rx, WxAck(0)}});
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

// MegaLink streams its blocks and keeps the last 32 for a refusal: a NAK for block 1 once 34
// blocks have gone cannot be served, and the file ends with the cancel sequence rather than a
// later block in its place or a receiver left waiting.
TEST_F(SenderTest, MegaLinkRefusalOfABlockThatLeftTheRingCancelsTheFile) {
  std::string data;
  for (int i = 0; i < 512 * 40; ++i) data += char('a' + i % 26);  // nothing to escape
  // A block on the line: at least 519 bytes, at most 6 more for an escaped number,
  // complement or check byte; 34 blocks have certainly gone after 34 x 525 bytes.
  Converse({WaitMs(500),
            {Rx, std::string("C\x01\xFE")},
            TxBytes(133),
            {Rx, SeaAck(0)},
            TxBytes(34 * 525),
            {Rx, SeaNak(1)}});
  ModeReset();
  ModeMegaLink();
  Send("mega.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 1);
  const std::string& after = line_->Extra();
  ASSERT_GE(after.size(), kCancelS.size());
  EXPECT_EQ(after.substr(after.size() - kCancelS.size()), kCancelS) << Hex(after.substr(0, 40));
  EXPECT_NE(std::string(transferFailure).find("left the ring"), std::string::npos)
      << transferFailure;
}

// --- Lines as users meet them ------------------------------------------------------------

// Headless, "Continue?" after ten errors in a row is answered yes: a noisy line costs
// retries, not the file.
TEST_F(SenderTest, HeadlessSendGoesOnPastTheErrorLimit) {
  const std::string data = Pattern(128);
  std::vector<Step> steps = {WaitMs(500), {Rx, "C"}, {Tx, Block(kSoh, 1, data)}};
  for (int i = 0; i < 45; ++i) {
    steps.push_back({Rx, "\x15"});
    steps.push_back({Tx, Block(kSoh, 1, data)});
  }
  steps.insert(steps.end(), {{Rx, kAckS}, {Tx, kEotS}, {Rx, kAckS}});
  Converse(steps);
  transferHooks.ask = HeadlessAnswer;
  headlessAnswers = HeadlessAnswers{};
  ModeReset();
  Send("noisy.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 0) << Messages();
  EXPECT_EQ(transferErrorsAll, 45);
}

// With a limit of errors, the first "Continue?" at or past it is No: the cancel sequence goes
// out and the reason is kept.
TEST_F(SenderTest, HeadlessErrorLimitGivesUpWithTheCancelSequence) {
  const std::string data = Pattern(128);
  std::vector<Step> steps = {WaitMs(500), {Rx, "C"}, {Tx, Block(kSoh, 1, data)}};
  for (int i = 0; i < 9; ++i) {
    steps.push_back({Rx, "\x15"});
    steps.push_back({Tx, Block(kSoh, 1, data)});
  }
  steps.insert(steps.end(), {{Rx, "\x15"}, {Tx, kCancelS}});
  Converse(steps);
  transferHooks.ask = HeadlessAnswer;
  headlessAnswers = HeadlessAnswers{};
  headlessAnswers.errorLimit = 10;
  ModeReset();
  Send("noisy.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 1);
  EXPECT_NE(std::string(transferFailure).find("10 errors"), std::string::npos) << transferFailure;
}

// A receiver started before the sender has its start request waiting when the send begins:
// it is answered at once, not at the receiver's next try seconds later.
struct EarlyStartCase {
  const char* name;
  void (*mode)();
  std::vector<Step> steps;  // the first Tx step is what answers the waiting request
};

TEST_F(SenderTest, StartRequestWaitingBeforeTheSendIsAnsweredAtOnce) {
  const std::string data = Pattern(100);
  const std::string ymodemFields = std::string("early.bin\0", 10) + "100 0";
  const EarlyStartCase cases[] = {
      {"Xmodem",
       [] { ModeReset(); },
       {{Rx, "C"}, {Tx, Block(kSoh, 1, data)}, {Rx, kAckS}, {Tx, kEotS}, {Rx, kAckS}}},
      {"YmodemBatch",
       [] {
         ModeReset();
         ModeYmodemBatch();
       },
       {{Rx, "C"},
        TxBytes(133),
        {Rx, kAckS},
        {Rx, "C"},
        {Tx, Block(kStx, 1, data)},
        {Rx, kAckS},
        {Tx, kEotS},
        {Rx, kAckS},
        {Rx, "C"},
        {Tx, Header0(kSoh, "")},
        {Rx, kAckS}}},
      {"YmodemG",
       [] {
         ModeReset();
         ModeYmodemG();
       },
       {{Rx, "G"},
        TxBytes(133),
        WaitMs(100),
        {Rx, "G"},
        {Tx, Block(kStx, 1, data)},
        {Tx, kEotS},
        {Rx, kAckS},
        {Rx, "G"},
        {Tx, Header0(kSoh, "")}}},
      {"SeaLink",
       [] {
         ModeReset();
         ModeSeaLink();
       },
       {{Rx, std::string("C\x01\xFE")},
        TxBytes(133),
        {Rx, SeaAck(0)},
        {Tx, Block(kSoh, 1, data)},
        {Rx, SeaAck(1)},
        {Tx, kEotS},
        {Rx, SeaAck(0)},
        {Rx, std::string("C\x01\xFE")},
        {Tx, kEotS},
        {Rx, SeaAck(0)}}},
  };
  for (const EarlyStartCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTransfer();
    const int64_t start = PcNowMs();
    ScriptLine* line = Converse(c.steps);
    c.mode();
    Send("early.bin", data);
    ExpectConversationDone();
    EXPECT_EQ(sender.result, 0) << Messages();
    EXPECT_LT(line->DoneAt(1) - start, 1000);
  }
}

// In a batch the receiver asks for the next file's header with its acknowledgement of the
// last EOT: that request is answered at once too.
TEST_F(SenderTest, NextFilesStartRequestArrivingWithTheLastAckIsAnsweredAtOnce) {
  const std::string one = Pattern(100), two = Pattern(50);
  std::vector<Step> steps = {WaitMs(500), {Rx, "C"},   TxBytes(133),
                             {Rx, kAckS}, {Rx, "C"},   {Tx, Block(kStx, 1, one)},
                             {Rx, kAckS}, {Tx, kEotS}, {Rx, std::string(kAckS) + "C"}};
  const size_t askedAt = steps.size() - 1;
  steps.insert(steps.end(), {TxBytes(133),
                             {Rx, kAckS},
                             {Rx, "C"},
                             {Tx, Block(kStx, 1, two)},
                             {Rx, kAckS},
                             {Tx, kEotS},
                             {Rx, std::string(kAckS) + "C"},
                             {Tx, Header0(kSoh, "")},
                             {Rx, kAckS}});
  ScriptLine* line = Converse(steps);
  ModeReset();
  ModeYmodemBatch();
  SendListClear();
  SendListAdd(WriteTempFile("one.bin", one).c_str());
  SendListAdd(WriteTempFile("two.bin", two).c_str());
  SendFiles();
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 0) << Messages();
  EXPECT_LT(line->DoneAt(askedAt + 1) - line->DoneAt(askedAt), 1000);
}

// A receiver that asks again with "C" after a damaged first block wants that block again.
TEST_F(SenderTest, RepeatedStartRequestBeforeTheFirstAckResendsBlockOne) {
  const std::string data = Pattern(100);
  ScriptLine* line = Converse({WaitMs(500),
                               {Rx, "C"},
                               {Tx, Block(kSoh, 1, data)},
                               WaitMs(100),
                               {Rx, "C"},
                               {Tx, Block(kSoh, 1, data)},
                               {Rx, kAckS},
                               {Tx, kEotS},
                               {Rx, kAckS}});
  ModeReset();
  Send("again.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 0);
  EXPECT_LT(line->DoneAt(5) - line->DoneAt(4), 1000);
}

// An acknowledgement the line doubles is not taken for the next block's: the send stays in
// step with the receiver, which refuses that block here and gets it again.
TEST_F(SenderTest, DoubledAcknowledgementIsNotTakenForTheNextBlock) {
  const std::string data = Pattern(256);
  Converse({WaitMs(500),
            {Rx, "C"},
            {Tx, Block(kSoh, 1, data.substr(0, 128))},
            {Rx, "\x06\x06"},
            {Tx, Block(kSoh, 2, data.substr(128))},
            WaitMs(100),
            {Rx, "\x15"},
            {Tx, Block(kSoh, 2, data.substr(128))},
            {Rx, kAckS},
            {Tx, kEotS},
            {Rx, kAckS}});
  ModeReset();
  Send("doubled.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 0) << Messages();
}

// The header of an empty file says its size is 0; no block of padding follows it.
TEST_F(SenderTest, EmptyYmodemGFileIsItsHeaderAndEot) {
  Converse({WaitMs(500),
            {Rx, "G"},
            TxBytes(133),
            WaitMs(100),
            {Rx, "G"},
            {Tx, kEotS},
            {Rx, kAckS},
            {Rx, "G"},
            {Tx, Header0(kSoh, "")}});
  ModeReset();
  ModeYmodemG();
  Send("empty.bin", "");
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 0) << Messages();
}

// Linux paths and names are sent whole: a path of any length, a name too long for the 128
// bytes of an SOH block 0 in a 1024-byte one.
TEST_F(SenderTest, LongPathAndNameAreSentWhole) {
  const std::string data = Pattern(60);
  const std::string name = std::string(150, 'n') + ".dat";
  std::string dir = TempDir();
  for (int i = 0; i < 4; ++i) {
    dir += "/" + std::string(30, char('a' + i));
    ASSERT_EQ(DosMakeDirectory(dir.c_str()), 0);
  }
  const std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
  ASSERT_GT(path.size(), 250u);
  Converse({WaitMs(500),
            {Rx, "C"},
            TxBytes(1029),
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
  ASSERT_TRUE(SendListAdd(path.c_str()));
  SendFiles();
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 0) << Messages();
  ASSERT_EQ(line_->AnyBytes().size(), 1u);
  const std::string header = line_->AnyBytes()[0];
  EXPECT_EQ(uint8_t(header[0]), kStx);
  EXPECT_EQ(header.substr(3, name.size() + 4), name + std::string("\0"
                                                                  "60 ",
                                                                  4));
  const uint16_t crc = RefCrc16(header.substr(3, 1024));
  EXPECT_EQ(uint8_t(header[1027]), crc >> 8);
  EXPECT_EQ(uint8_t(header[1028]), crc & 0xFF);
}

// A receiver that cancels is answered with the cancel sequence.
TEST_F(SenderTest, SenderAnswersTheReceiversCancelWithTheCancelSequence) {
  const std::string data = Pattern(300);
  Converse({WaitMs(500),
            {Rx, "C"},
            {Tx, Block(kSoh, 1, data.substr(0, 128))},
            WaitMs(100),
            {Rx, "\x18\x18"},
            {Tx, kCancelS}});
  ModeReset();
  Send("data.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 1);
  EXPECT_NE(std::string(transferFailure).find("receiver canceled"), std::string::npos);
}

// Headless, the tool's own give-up (a signal, or silence) answers "Continue?" No: the
// transfer ends with the cancel sequence and the reason.
TEST_F(SenderTest, HeadlessSignalCancelsTheTransfer) {
  const std::string data = Pattern(300);
  Converse({WaitMs(500), {Rx, "C"}, {Tx, Block(kSoh, 1, data.substr(0, 128))}, {Tx, kCancelS}});
  transferHooks.ask = HeadlessAnswer;
  headlessAnswers = HeadlessAnswers{};
  headlessAnswers.giveUp = HeadlessAnswers::kSignal;
  headlessAnswers.signal = 15;
  TypeKeysAt(PcNowMs() + 2000, "\x1b");
  ModeReset();
  Send("data.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 1);
  EXPECT_STREQ(transferFailure, "stopped by signal 15");
}

// WXmodem replies name only the block number AND 3. An ACK for block 1 that the line turns
// into one naming block 3 makes the sender count blocks 2 and 3 as received; the receiver,
// which lost block 2, refuses that slot, and the block now in it (6) is one it ignores. The
// refusal coming again for the same slot sends the blocks again from block 2, one at a time.
TEST_F(SenderTest, WxmodemGoesBackWhenADamagedAckSkippedALostBlock) {
  const std::string data = Pattern(128 * 6);
  auto B = [&](int n) { return Wx(Block(kSoh, n, data.substr(size_t(n - 1) * 128, 128))); };
  Converse({WaitMs(500),    {Rx, "W"},      {Tx, B(1)},     {Tx, B(2)},     {Tx, B(3)},
            {Tx, B(4)},     {Rx, WxAck(3)}, {Tx, B(5)},     {Tx, B(6)},     {Rx, WxNak(2)},
            {Tx, B(6)},     WaitMs(10000),  {Rx, WxNak(2)}, {Tx, B(2)},     {Rx, WxAck(2)},
            {Tx, B(3)},     {Rx, WxAck(3)}, {Tx, B(4)},     {Rx, WxAck(0)}, {Tx, B(5)},
            {Rx, WxAck(1)}, {Tx, B(6)},     {Rx, WxAck(2)}, {Tx, kEotS},    {Rx, WxAck(0)}});
  transferHooks.ask = HeadlessAnswer;
  headlessAnswers = HeadlessAnswers{};
  ModeReset();
  Send("wx.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 0) << Messages();
}

// The same slot refused twice can also be a block the line damaged twice: the earlier block
// tried in its place is refused too, and the block of the window goes again.
TEST_F(SenderTest, WxmodemEarlierGuessRefusedSendsTheWindowsBlockAgain) {
  const std::string data = Pattern(128 * 6);
  auto B = [&](int n) { return Wx(Block(kSoh, n, data.substr(size_t(n - 1) * 128, 128))); };
  Converse({WaitMs(500),
            {Rx, "W"},
            {Tx, B(1)},
            {Tx, B(2)},
            {Tx, B(3)},
            {Tx, B(4)},
            {Rx, WxAck(1) + WxAck(2) + WxAck(3) + WxAck(0)},
            {Tx, B(5)},
            {Tx, B(6)},
            {Rx, WxAck(1) + WxNak(2)},
            {Tx, B(6)},
            {Rx, WxNak(2)},
            {Tx, B(2)},
            {Rx, WxNak(2)},
            {Tx, B(6)},
            {Rx, WxAck(2)},
            {Tx, kEotS},
            {Rx, WxAck(0)}});
  ModeReset();
  Send("wx.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 0) << Messages();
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
