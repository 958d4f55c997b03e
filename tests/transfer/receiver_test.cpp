// The receiver in conversation with a scripted sender, and the parsing of header names.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/transfer/xfer_fixture.h"

namespace {

const std::string kAckS = "\x06";
const std::string kNakS = "\x15";
const std::string kEotS = "\x04";
// SEAlink replies naming block n.
std::string SeaAck(int n) {
  return PairedReply(0x06, n);
}
std::string SeaNak(int n) {
  return PairedReply(0x15, n);
}

std::string Pattern(size_t n, int seed = 7) {
  std::string s;
  // 31 is odd, so 256 bytes pass before the pattern repeats, and two seeds below 256 differ at
  // each position: a lost, swapped or repeated block shows in the file.
  for (size_t i = 0; i < n; ++i) s += char((i * 31 + seed) & 0xFF);
  return s;
}

class ReceiverTest : public XferTest {
 protected:
  // A Modem7 batch received into the test's directory from the scripted sender.
  void ReceiveModemSevenBatch(std::vector<Step> steps) {
    Converse(std::move(steps));
    ModeReset();
    TransferMode.batch = true;
    ReceiveFiles((TempDir() + "/*").c_str());
    ExpectConversationDone();
    EXPECT_EQ(receiver.result, 0);
  }
  // For the test on a descriptor line below: the far end of the line, what each abort check
  // found there, and the fixture (to type the next Esc).
  static int lineIn, lineOut;
  static int fedAtCheck;  // the check at which the block went onto the line, or -1
  static std::vector<std::string> seenAtChecks;
  static ReceiverTest* self;
  // Every abort check asks whether to go on (an Esc is typed for the next one). The answer
  // hook notes what has reached the far end since the last check; once the start character
  // is there, the sender's block and EOT go onto the line.
  static uint8_t NoteLineAtCheck() {
    char got[256];
    const ssize_t n = read(lineOut, got, sizeof got);
    seenAtChecks.emplace_back(got, n > 0 ? size_t(n) : 0);
    if (fedAtCheck < 0 && seenAtChecks.back().find('C') != std::string::npos) {
      const std::string sent = Block(kSoh, 1, "hello") + "\x04";
      EXPECT_EQ(write(lineIn, sent.data(), sent.size()), ssize_t(sent.size()));
      fedAtCheck = int(seenAtChecks.size()) - 1;
    }
    self->TypeKeys("\x1b");
    return kNak;
  }
};
int ReceiverTest::lineIn = -1;
int ReceiverTest::lineOut = -1;
int ReceiverTest::fedAtCheck = -1;
std::vector<std::string> ReceiverTest::seenAtChecks;
ReceiverTest* ReceiverTest::self = nullptr;

// A SEAlink file header: size, DOS time and date (least significant bytes first), the name.
std::string SeaLinkHeader(const char* name, uint32_t size, uint16_t time = 0, uint16_t date = 0) {
  std::string h(128, '\0');
  // The cast keeps the low byte of each shift: 384 is 0x180 and becomes 80 01 00 00.
  for (int i = 0; i < 4; ++i) h[size_t(i)] = char(size >> (8 * i));
  h[4] = char(time & 0xFF);
  h[5] = char(time >> 8);
  h[6] = char(date & 0xFF);
  h[7] = char(date >> 8);
  // The name starts at offset 8 and is ended by the zeros already in h, so it must be shorter than
  // 120 characters.
  std::memcpy(&h[8], name, std::strlen(name));
  return Header0(kSoh, h);
}

// An Xmodem CRC sender of blocks 128-byte blocks (block n holds Pattern(128, n)), each
// acknowledged, then an EOT that the receiver answers with eotReply.
std::vector<Step> XmodemSteps(int blocks, const std::string& eotReply) {
  std::vector<Step> steps = {{Tx, "C"}};
  for (int n = 1; n <= blocks; ++n) {
    steps.push_back({Rx, Block(kSoh, n, Pattern(128, n))});
    steps.push_back({Tx, kAckS});
  }
  steps.push_back({Rx, kEotS});
  steps.push_back({Tx, eotReply});
  return steps;
}

TEST_F(ReceiverTest, XmodemKeepsTheWholeLastBlockWithPadding) {
  Converse({{Tx, "C"}, {Rx, Block(kSoh, 1, "hello")}, {Tx, kAckS}, {Rx, kEotS}, {Tx, kAckS}});
  ModeReset();
  ReceiveFiles(TempPath("got.bin").c_str());
  ExpectConversationDone();
  EXPECT_EQ(receiver.result, 0);
  // Xmodem announces no size, so the receiver cannot tell padding from data and keeps all 128
  // bytes: 5 + 123.
  EXPECT_EQ(ReadFile(TempPath("got.bin")), "hello" + std::string(123, '\x1A'));
}

// On a line that holds output back until the program waits, the receiver's reply leaves as
// soon as it is given: the abort check before the next block finds the ACK already there.
TEST_F(ReceiverTest, ReplyIsOnTheLineBeforeTheNextBlockIsAwaited) {
  ASSERT_TRUE(OpenPipeLine());
  WinOpen(5, 1, 76, 16, "Transfer");
  lineIn = PipeIn();
  lineOut = PipeOut();
  fedAtCheck = -1;
  seenAtChecks.clear();
  self = this;
  serialHooks.continuePrompt = NoteLineAtCheck;
  TypeKeys("\x1b");
  ModeReset();
  ReceiveFiles(TempPath("got.bin").c_str());
  serialHooks.continuePrompt = nullptr;
  EXPECT_EQ(receiver.result, 0);
  EXPECT_EQ(ReadFile(TempPath("got.bin")), "hello" + std::string(123, '\x1A'));
  // The check after the one that sent the block finds its ACK last on the line (after a
  // repeated start character that was still held back when the block came).
  ASSERT_GE(fedAtCheck, 0);
  ASSERT_GT(seenAtChecks.size(), size_t(fedAtCheck + 1));
  const std::string& next = seenAtChecks[size_t(fedAtCheck + 1)];
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next.back(), '\x06');
  EXPECT_EQ(next.find('\x06'), next.size() - 1);
  ClosePipeLine();
}

TEST_F(ReceiverTest, ChecksumToggleStartsWithNak) {
  ChecksumMode = 1;
  Converse(
      {{Tx, kNakS}, {Rx, Block(kSoh, 1, "abc", false)}, {Tx, kAckS}, {Rx, kEotS}, {Tx, kAckS}});
  ModeReset();
  ReceiveFiles(TempPath("got.bin").c_str());
  ExpectConversationDone();
  EXPECT_EQ(receiver.result, 0);
  EXPECT_EQ(ReadFile(TempPath("got.bin")).substr(0, 3), "abc");
}

TEST_F(ReceiverTest, SilentSenderGetsCThreeTimesThenNak) {
  Converse({{Tx, "C"},
            {Tx, "C"},
            {Tx, "C"},
            {Tx, kNakS},
            {Rx, Block(kSoh, 1, "x", false)},
            {Tx, kAckS},
            {Rx, kEotS},
            {Tx, kAckS}});
  ModeReset();
  ReceiveFiles(TempPath("got.bin").c_str());
  ExpectConversationDone();
  EXPECT_EQ(receiver.result, 0);
}

TEST_F(ReceiverTest, DamagedBlockIsRefusedThenAccepted) {
  std::string bad = Block(kSoh, 1, "data");
  bad[20] ^= 0x40;
  Converse({{Tx, "C"},
            {Rx, bad},
            {Tx, kNakS},
            {Rx, Block(kSoh, 1, "data")},
            {Tx, kAckS},
            {Rx, kEotS},
            {Tx, kAckS}});
  ModeReset();
  ReceiveFiles(TempPath("got.bin").c_str());
  ExpectConversationDone();
  EXPECT_EQ(receiver.result, 0);
  EXPECT_NE(Messages().find("Checksum/CRC Error at block #0"), std::string::npos);
  EXPECT_EQ(ReadFile(TempPath("got.bin")).substr(0, 4), "data");
}

TEST_F(ReceiverTest, RepeatedBlockIsAcknowledgedAgain) {
  const std::string b1 = Block(kSoh, 1, Pattern(128));
  Converse({{Tx, "C"},
            {Rx, b1},
            {Tx, kAckS},
            {Rx, b1},
            {Tx, kAckS},
            {Rx, Block(kSoh, 2, "end")},
            {Tx, kAckS},
            {Rx, kEotS},
            {Tx, kAckS}});
  ModeReset();
  ReceiveFiles(TempPath("got.bin").c_str());
  ExpectConversationDone();
  EXPECT_NE(Messages().find("Duplicate Block Received"), std::string::npos);
  EXPECT_EQ(ReadFile(TempPath("got.bin")).size(), 256u);
}

TEST_F(ReceiverTest, YmodemHeaderGivesSizeDateAndPlainName) {
  const std::string data = Pattern(1024);
  const std::string fields = std::string("a/b\\c\0", 6) + "1000 14524770400";
  Converse({{Tx, "C"},
            {Rx, Header0(kSoh, fields)},
            {Tx, kAckS},
            {Tx, "C"},
            {Rx, Block(kStx, 1, data)},
            {Tx, kAckS},
            {Rx, kEotS},
            {Tx, kAckS},
            {Tx, "C"},
            {Rx, Header0(kSoh, "")},
            {Tx, kAckS}});
  ModeReset();
  ModeYmodemBatch();
  ReceiveFiles((TempDir() + "/*").c_str());
  ExpectConversationDone();
  EXPECT_EQ(receiver.result, 0);
  EXPECT_EQ(ReadFile(TempPath("c")), data.substr(0, 1000));
  EXPECT_EQ(DosGetFileUnixTime(TempPath("c").c_str()), 1700000000);
}

TEST_F(ReceiverTest, YmodemZeroSizeMakesAnEmptyFile) {
  const std::string fields = std::string("zero\0", 5) + "0 14524770400";
  Converse({{Tx, "C"},
            {Rx, Header0(kSoh, fields)},
            {Tx, kAckS},
            {Tx, "C"},
            {Rx, Block(kStx, 1, "")},
            {Tx, kAckS},
            {Rx, kEotS},
            {Tx, kAckS},
            {Tx, "C"},
            {Rx, Header0(kSoh, "")},
            {Tx, kAckS}});
  ModeReset();
  ModeYmodemBatch();
  ReceiveFiles((TempDir() + "/*").c_str());
  ExpectConversationDone();
  EXPECT_EQ(receiver.result, 0);
  EXPECT_EQ(ReadFile(TempPath("zero")), "");
}

TEST_F(ReceiverTest, YmodemGErrorEndsTheTransfer) {
  const std::string fields = std::string("g.bin\0", 6) + "2048";
  std::string bad = Block(kStx, 1, Pattern(1024));
  bad[500] ^= 1;
  Converse({{Tx, "G"},
            {Rx, Header0(kSoh, fields)},
            {Tx, "G"},
            {Rx, bad},
            {Tx, kCancelS},
            {Tx, kCancelS}});
  ModeReset();
  ModeYmodemG();
  ReceiveFiles((TempDir() + "/*").c_str());
  ExpectConversationDone();
  EXPECT_EQ(receiver.result, 1);
  EXPECT_NE(Messages().find("File transfer canceled!"), std::string::npos);
}

// Eight requests go unanswered before the receiver gives up. No file has arrived, so this is a
// failure, unlike a header missing after a complete file.
TEST_F(ReceiverTest, FirstHeaderNeverArrivingFailsTheBatch) {
  Converse({});
  ModeReset();
  ModeYmodemBatch();
  ReceiveFiles((TempDir() + "/*").c_str());
  EXPECT_EQ(receiver.result, 1);
  EXPECT_EQ(line_->Sent(), "CCCCCCCC");
}

// The sender's end mark of the batch may be lost and the line hang up after the last file:
// every file has arrived, so the batch has ended well.
TEST_F(ReceiverTest, LaterHeaderLostToAHangUpEndsTheBatchWell) {
  const std::string data = Pattern(100);
  const std::string fields = std::string("g.bin\0", 6) + "100";
  Converse({{Tx, "G"},
            {Rx, Header0(kSoh, fields)},
            {Tx, "G"},
            {Rx, Block(kStx, 1, data)},
            {Rx, kEotS},
            {Tx, kAckS},
            {Tx, "G"},
            WaitMs(2000),
            {Drop, ""}});
  TypeKeysAt(PcNowMs() + 60000, "x");  // ends the carrier-loss alarm
  ModeReset();
  ModeYmodemG();
  ReceiveFiles((TempDir() + "/*").c_str());
  ExpectConversationDone();
  EXPECT_EQ(receiver.result, 0);
  EXPECT_EQ(ReadFile(TempPath("g.bin")), data);
}

TEST_F(ReceiverTest, CancelFromSenderEndsTheFile) {
  Converse({{Tx, "C"}, {Rx, Block(kSoh, 1, "x")}, {Tx, kAckS}, {Rx, "\x18\x18\x18"}});
  ModeReset();
  ReceiveFiles(TempPath("got.bin").c_str());
  EXPECT_EQ(receiver.result, 1);
  EXPECT_NE(Messages().find("File transfer canceled!"), std::string::npos);
}

TEST_F(ReceiverTest, FullDiskAtTheEndIsReportedNotReceived) {
  // 10 blocks, 8 written at the first flush; the last two units no longer fit.
  Converse(XmodemSteps(10, kCancelS));
  ModeReset();
  // The first 8 blocks are 1024 bytes and fit; with the last two the file would be 1280. That
  // write comes after the EOT, when all ten blocks have been acknowledged, so the EOT is the last
  // chance to refuse and gets the cancel sequence instead of an ACK.
  DosTestLimitWrites(1100);
  ReceiveFiles(TempPath("got.bin").c_str());
  DosTestLimitWrites(-1);
  ExpectConversationDone();
  EXPECT_EQ(receiver.result, 1);
  EXPECT_NE(Messages().find("cannot write to disk"), std::string::npos);
  EXPECT_EQ(Messages().find("File transfer complete."), std::string::npos);
}

// With RTS flow control the sender is held back by a lowered RTS while the write-behind
// buffer goes to disk, and only then; without it RTS stays up.
TEST_F(ReceiverTest, RtsFlowLowersRtsAroundEachDiskWrite) {
  for (const bool rtsFlow : {true, false}) {
    SCOPED_TRACE(rtsFlow ? "RTS flow on" : "RTS flow off");
    const std::string path = TempPath(rtsFlow ? "rts.bin" : "plain.bin");
    ScriptLine* line = Converse(XmodemSteps(9, kAckS));
    // Each change of RTS with the length the file had on disk at that moment.
    std::vector<std::pair<bool, long>> changes;
    bool rtsNow = true;
    line->onControl = [&](bool, bool rts) {
      // Only changes count; repeated calls with the same level would blur the sequence.
      if (rts == rtsNow) return;
      rtsNow = rts;
      struct stat st {};
      // The length on disk shows on which side of a write the change fell; -1 would mean that the
      // file did not exist yet.
      changes.emplace_back(rts, stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1L);
    };
    std::strcpy(Settings.rtsFlow, rtsFlow ? "TRUE" : "FALSE");
    Settings.xmodemBuffers = 4;  // a disk write every 4 blocks of 128 bytes
    ModeReset();
    ReceiveFiles(path.c_str());
    // The callback holds references to path and changes, which end with this pass of the loop, so
    // it is taken off the line first.
    line->onControl = nullptr;
    ExpectConversationDone();
    EXPECT_EQ(receiver.result, 0);
    EXPECT_EQ(ReadFile(path).size(), 9u * 128);
    if (rtsFlow) {
      // Each lowering shows the length before a write and each raising the length after it. The
      // first write brings blocks 1 to 4, the second 5 to 8. Block 9 is written at the end without
      // touching RTS.
      const std::vector<std::pair<bool, long>> want = {
          {false, 0}, {true, 512}, {false, 512}, {true, 1024}};
      EXPECT_EQ(changes, want);
    } else {
      EXPECT_TRUE(changes.empty());
    }
    ResetTransfer();
  }
}

// With the slow disk setting a windowed receiver holds the sender with XOFF while the
// write-behind buffer goes to disk and lets it go with XON; the fourth block is answered only
// after that.
TEST_F(ReceiverTest, SlowDiskHoldsAWxmodemSenderWithXoffDuringTheWrite) {
  std::vector<Step> steps = {{Tx, "W"}};
  for (int n = 1; n <= 5; ++n) {
    steps.push_back({Rx, Wx(Block(kSoh, n, Pattern(128, n)))});
    if (n == 4) {
      steps.push_back({Tx, "\x13"});
      steps.push_back({Tx, "\x11"});
    }
    steps.push_back({Tx, std::string("\x06") + char(n & 3)});  // numbered within the window
  }
  // The end of the file is asked for again before it is taken.
  steps.push_back({Rx, kEotS});
  steps.push_back({Tx, std::string("\x15\x02", 2)});
  steps.push_back(WaitMs(100));
  steps.push_back({Rx, kEotS});
  steps.push_back({Tx, std::string("\x06\x01", 2)});
  ScriptLine* line = Converse(steps);
  std::strcpy(Settings.dmaMode, "SLOW");
  Settings.xmodemBuffers = 4;
  ModeReset();
  ModeWxmodem();
  ReceiveFiles(TempPath("wx.bin").c_str());
  ExpectConversationDone();
  EXPECT_EQ(line->Extra(), "");
  EXPECT_EQ(receiver.result, 0);
  EXPECT_EQ(
      ReadFile(TempPath("wx.bin")).substr(0, 5 * 128),
      Pattern(128, 1) + Pattern(128, 2) + Pattern(128, 3) + Pattern(128, 4) + Pattern(128, 5));
}

TEST_F(ReceiverTest, FullDiskAtAnnouncedSizeIsReported) {
  const std::string fields = std::string("full.bin\0", 9) + "1500";
  Converse({{Tx, "C"},
            {Rx, Header0(kSoh, fields)},
            {Tx, kAckS},
            {Tx, "C"},
            {Rx, Block(kStx, 1, Pattern(1024))},
            {Tx, kAckS},
            {Rx, Block(kStx, 2, Pattern(476))},
            {Tx, kAckS},
            {Tx, kCancelS}});
  ModeReset();
  ModeYmodemBatch();
  DosTestLimitWrites(1200);
  ReceiveFiles((TempDir() + "/*").c_str());
  DosTestLimitWrites(-1);
  ExpectConversationDone();
  EXPECT_EQ(receiver.result, 1);
  EXPECT_NE(Messages().find("cannot write to disk"), std::string::npos);
}

TEST_F(ReceiverTest, AnsweringNoToFileExistsLeavesItUntouched) {
  const std::string path = WriteTempFile("keep.bin", "precious");
  transferHooks.ask = [](TransferQuestion, const char*) { return int('N'); };
  Converse({});
  ModeReset();
  ReceiveFiles(path.c_str());
  EXPECT_EQ(receiver.result, 1);
  EXPECT_EQ(ReadFile(path), "precious");
  EXPECT_EQ(line_->Sent(), "");
}

// The receiver's NAK asking for a Modem7 name, the sender's go-ahead, each character
// acknowledged, and SUB answered with the checksum.
std::vector<Step> ModemSevenNameSteps(const std::string& sent) {
  std::vector<Step> steps = {{Tx, kNakS}, {Rx, kAckS}};
  unsigned sum = 0x1A;
  for (char c : sent) {
    steps.push_back({Rx, std::string(1, c)});
    steps.push_back({Tx, kAckS});
    sum += uint8_t(c);
  }
  steps.push_back({Rx, "\x1A"});
  steps.push_back({Tx, std::string(1, char(sum & 0xFF))});
  return steps;
}

// After the accepted name: one block of data and the end of the file and of the batch.
void AppendModemSevenFile(std::vector<Step>& steps, const std::string& data) {
  steps.push_back({Rx, kAckS});
  steps.push_back({Tx, "C"});
  steps.push_back({Rx, Block(kSoh, 1, data)});
  steps.push_back({Tx, kAckS});
  steps.push_back({Rx, kEotS});
  steps.push_back({Tx, kAckS});
  steps.push_back({Tx, kNakS});
  steps.push_back({Rx, kEotS});
  steps.push_back({Tx, kAckS});
}

TEST_F(ReceiverTest, ModemSevenNameBecomesTheFileName) {
  struct Case {
    const char* sent;
    const char* file;
  };
  const Case cases[] = {
      {"ABCDEFGHIJKLMN", "ABCDEFGH.IJK"},  // more than the 11 of a Modem7 name
      {"output  txt", "output.txt"},       // a lower-case "u" is a letter, not a refusal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    ResetTransfer();
    std::vector<Step> steps = ModemSevenNameSteps(c.sent);
    AppendModemSevenFile(steps, "m7");
    ReceiveModemSevenBatch(steps);
    EXPECT_EQ(ReadFile(TempPath(c.file)).substr(0, 2), "m7");
    EXPECT_STREQ(receiver.protocolLabel, "MODEM7");
  }
}

TEST_F(ReceiverTest, ModemSevenNameRefusedAfterTheChecksumIsAskedForAgain) {
  std::vector<Step> steps = ModemSevenNameSteps("AB");
  steps.push_back({Rx, "u"});
  for (const Step& step : ModemSevenNameSteps("AB")) steps.push_back(step);
  AppendModemSevenFile(steps, "again");
  ReceiveModemSevenBatch(steps);
  EXPECT_EQ(ReadFile(TempPath("AB")).substr(0, 5), "again");
}

// A windowed receiver takes the end of the file only when the sender says it again, and a
// cancel only from a run of CANs: a piece of a damaged block that begins with an EOT or a
// single CAN, with the sender pausing after it, is refused, and the sender's answer to the
// refusal is the block that is wanted. The real EOT is refused once, then taken.
TEST_F(ReceiverTest, WxmodemPieceLikeAnEotOrACancelIsRefusedNotTakenForTheEnd) {
  for (const std::string& piece : {kEotS, std::string("\x18z")}) {
    SCOPED_TRACE(Hex(piece));
    Converse({{Tx, "W"},
              {Rx, Wx(Block(kSoh, 1, Pattern(128, 1)))},
              {Tx, std::string("\x06\x01", 2)},
              {Rx, piece},  // the end of a damaged block 2, then a pause
              {Tx, std::string("\x15\x02", 2)},
              WaitMs(100),
              {Rx, Wx(Block(kSoh, 2, Pattern(128, 2)))},
              {Tx, std::string("\x06\x02", 2)},
              {Rx, kEotS},
              {Tx, std::string("\x15\x03", 2)},
              WaitMs(100),
              {Rx, kEotS},
              {Tx, std::string("\x06\x02", 2)}});
    ModeReset();
    ModeWxmodem();
    ReceiveFiles(TempPath("wx.bin").c_str());
    ExpectConversationDone();
    EXPECT_EQ(receiver.result, 0);
    EXPECT_EQ(ReadFile(TempPath("wx.bin")), Pattern(128, 1) + Pattern(128, 2));
    std::remove(TempPath("wx.bin").c_str());
    ResetTransfer();
  }
}

// The sender's cancel in the middle of a windowed file ends it as canceled: the run of CANs is
// not slid away as noise before a block.
TEST_F(ReceiverTest, WxmodemSendersCancelEndsTheFile) {
  Converse({{Tx, "W"},
            {Rx, Wx(Block(kSoh, 1, Pattern(128, 1)))},
            {Tx, std::string("\x06\x01", 2)},
            {Rx, kCancelS}});
  ModeReset();
  ModeWxmodem();
  ReceiveFiles(TempPath("wx.bin").c_str());
  ExpectConversationDone();
  EXPECT_EQ(receiver.result, 1);
  EXPECT_EQ(line_->Extra().find('\x15'), std::string::npos) << Hex(line_->Extra());
}

TEST_F(ReceiverTest, SeaLinkSkipsBlocksInFlightAfterNak) {
  std::string bad2 = Block(kSoh, 2, Pattern(128, 2));
  bad2[40] ^= 4;
  Converse({{Tx, "C\x01\xFE"},
            {Rx, SeaLinkHeader("sea.bin", 384)},
            {Tx, SeaAck(0)},
            {Rx, Block(kSoh, 1, Pattern(128, 1))},
            {Tx, SeaAck(1)},
            {Rx, bad2},
            {Tx, SeaNak(2)},
            WaitMs(100),
            {Rx, Block(kSoh, 3, Pattern(128, 3))},
            {Rx, Block(kSoh, 2, Pattern(128, 2))},
            {Tx, SeaAck(2)},
            {Rx, Block(kSoh, 3, Pattern(128, 3))},
            {Tx, SeaAck(3)},
            {Rx, kEotS},
            {Tx, SeaNak(4)},
            WaitMs(100),
            {Rx, kEotS},
            {Tx, SeaAck(3)},
            {Tx, "C\x01\xFE"},
            {Rx, kEotS},
            {Tx, SeaAck(0)}});
  ModeReset();
  ModeSeaLink();
  ReceiveFiles((TempDir() + "/*").c_str());
  ExpectConversationDone();
  EXPECT_EQ(receiver.result, 0);
  EXPECT_EQ(ReadFile(TempPath("sea.bin")), Pattern(128, 1) + Pattern(128, 2) + Pattern(128, 3));
}

// A SEAlink header names its file's DOS time and date; one whose year bits are 0 carries
// none, and that file keeps the date of its writing, not the date of the file before it.
TEST_F(ReceiverTest, SeaLinkHeaderDateIsGivenOnlyWhenItHasAYear) {
  // 14 November 2023, 22:13:20 local time.
  const uint16_t date = uint16_t((2023 - 1980) << 9 | 11 << 5 | 14);
  const uint16_t time = uint16_t(22 << 11 | 13 << 5 | 20 / 2);
  std::tm when{};
  when.tm_year = 123;
  when.tm_mon = 10;
  when.tm_mday = 14;
  when.tm_hour = 22;
  when.tm_min = 13;
  when.tm_sec = 20;
  when.tm_isdst = -1;
  const int64_t dated = int64_t(std::mktime(&when));
  Converse({{Tx, "C\x01\xFE"}, {Rx, SeaLinkHeader("dated.bin", 128, time, date)},
            {Tx, SeaAck(0)},   {Rx, Block(kSoh, 1, Pattern(128, 1))},
            {Tx, SeaAck(1)},   {Rx, kEotS},
            {Tx, SeaNak(2)},   WaitMs(100),
            {Rx, kEotS},       {Tx, SeaAck(1)},
            {Tx, "C\x01\xFE"}, {Rx, SeaLinkHeader("undated.bin", 128)},
            {Tx, SeaAck(0)},   {Rx, Block(kSoh, 1, Pattern(128, 2))},
            {Tx, SeaAck(1)},   {Rx, kEotS},
            {Tx, SeaNak(2)},   WaitMs(100),
            {Rx, kEotS},       {Tx, SeaAck(1)},
            {Tx, "C\x01\xFE"}, {Rx, kEotS},
            {Tx, SeaAck(0)}});
  ModeReset();
  ModeSeaLink();
  ReceiveFiles((TempDir() + "/*").c_str());
  ExpectConversationDone();
  EXPECT_EQ(receiver.result, 0);
  EXPECT_EQ(ReadFile(TempPath("undated.bin")), Pattern(128, 2));
  EXPECT_EQ(DosGetFileUnixTime(TempPath("dated.bin").c_str()), dated);
  const int64_t now = int64_t(std::time(nullptr));
  const int64_t written = DosGetFileUnixTime(TempPath("undated.bin").c_str());
  EXPECT_GT(written, now - 600);
  EXPECT_LE(written, now + 1);
}

// --- Lines and names as users meet them -------------------------------------------------

// Headless, "Continue?" is answered yes: a file behind a noisy line arrives after 45 errors.
TEST_F(ReceiverTest, HeadlessReceiveGoesOnPastTheErrorLimit) {
  std::string bad = Block(kSoh, 1, Pattern(128, 1));
  bad[10] ^= 0x40;
  std::vector<Step> steps = {{Tx, "C"}};
  for (int i = 0; i < 45; ++i) {
    steps.push_back({Rx, bad});
    steps.push_back({Tx, kNakS});
  }
  steps.insert(steps.end(),
               {{Rx, Block(kSoh, 1, Pattern(128, 1))}, {Tx, kAckS}, {Rx, kEotS}, {Tx, kAckS}});
  Converse(steps);
  transferHooks.ask = HeadlessAnswer;
  headlessAnswers = HeadlessAnswers{};
  ModeReset();
  ReceiveFiles(TempPath("noisy.bin").c_str());
  ExpectConversationDone();
  EXPECT_EQ(receiver.result, 0) << Messages();
  EXPECT_EQ(ReadFile(TempPath("noisy.bin")), Pattern(128, 1));
}

// An EOT in place of the first block is an empty file, in every Xmodem and Ymodem form.
struct EmptyCase {
  const char* name;
  void (*mode)();
  std::vector<Step> steps;
};

TEST_F(ReceiverTest, EotInPlaceOfTheFirstBlockIsAnEmptyFile) {
  const std::string fields = std::string("empty.bin\0", 10) + "0 14524770400";
  const EmptyCase cases[] = {
      {"Xmodem", [] { ModeReset(); }, {{Tx, "C"}, {Rx, kEotS}, {Tx, kAckS}}},
      {"YmodemBatch",
       [] {
         ModeReset();
         ModeYmodemBatch();
       },
       {{Tx, "C"},
        {Rx, Header0(kSoh, fields)},
        {Tx, kAckS},
        {Tx, "C"},
        {Rx, kEotS},
        {Tx, kAckS},
        {Tx, "C"},
        {Rx, Header0(kSoh, "")},
        {Tx, kAckS}}},
      {"YmodemG",
       [] {
         ModeReset();
         ModeYmodemG();
       },
       {{Tx, "G"},
        {Rx, Header0(kSoh, fields)},
        {Tx, "G"},
        {Rx, kEotS},
        {Tx, kAckS},
        {Tx, "G"},
        {Rx, Header0(kSoh, "")}}},
  };
  for (const EmptyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTransfer();
    Converse(c.steps);
    c.mode();
    const bool batch = TransferMode.batch;
    ReceiveFiles(batch ? (TempDir() + "/*").c_str() : TempPath("empty.bin").c_str());
    ExpectConversationDone();
    EXPECT_EQ(receiver.result, 0) << Messages();
    struct stat st {};
    ASSERT_EQ(stat(TempPath("empty.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    unlink(TempPath("empty.bin").c_str());
  }
}

// The steps of a one-file Ymodem batch whose block 0 is `header`, with 1024 bytes of data.
std::vector<Step> YmodemOneFile(const std::string& header, const std::string& data) {
  return {{Tx, "C"},   {Rx, header}, {Tx, kAckS}, {Tx, "C"}, {Rx, Block(kStx, 1, data)},
          {Tx, kAckS}, {Rx, kEotS},  {Tx, kAckS}, {Tx, "C"}, {Rx, Header0(kSoh, "")},
          {Tx, kAckS}};
}

// A Ymodem name is a Linux name: spaces and all, its directory part removed before any limit
// of length, as long as a host name may be (here in a 1024-byte block 0).
TEST_F(ReceiverTest, YmodemNameKeepsItsSpacesItsLengthAndLosesItsDirectory) {
  struct Case {
    const char* name;
    std::string sentName;
    std::string file;
  };
  const std::string longName = std::string(200, 'l') + ".txt";
  const Case cases[] = {
      {"Spaces", "name with spaces.dat", "name with spaces.dat"},
      {"DirectoryBeforeLength", "/home/someone/projects/sub/report.txt", "report.txt"},
      {"Long", "dir/" + longName, longName},
  };
  const std::string data = Pattern(1024);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTransfer();
    std::string fields = c.sentName + std::string("\0", 1) + "300 0";
    std::string header;
    if (fields.size() < 120) {
      header = Header0(kSoh, fields);
    } else {
      fields.resize(1024, '\0');
      header = std::string("\x02\x00\xFF", 3) + fields;
      const uint16_t crc = RefCrc16(fields);
      header += char(crc >> 8);
      header += char(crc & 0xFF);
    }
    Converse(YmodemOneFile(header, data));
    ModeReset();
    ModeYmodemBatch();
    ReceiveFiles((TempDir() + "/*").c_str());
    ExpectConversationDone();
    EXPECT_EQ(receiver.result, 0) << Messages();
    EXPECT_EQ(ReadFile(TempPath(c.file)), data.substr(0, 300));
  }
}

// The receive window shows the time estimate only for announced sizes below 4,096,000 bytes.
TEST_F(ReceiverTest, ReceiveWindowShowsTheEstimateOnlyBelow4096000Bytes) {
  for (const int32_t size : {4095999, 4096000, 5000000}) {
    SCOPED_TRACE(size);
    ResetTransfer();
    Messages().clear();
    const std::string fields = std::string("big.bin\0", 8) + std::to_string(size) + " 0";
    // The sender cancels after the header: the estimate is shown (or not) by then.
    Converse({{Tx, "C"},
              {Rx, Header0(kSoh, fields)},
              {Tx, kAckS},
              {Tx, "C"},
              {Rx, "\x18\x18\x18\x18\x18"}});
    ModeReset();
    ModeYmodemBatch();
    ReceiveFiles((TempDir() + "/*").c_str());
    ExpectConversationDone();
    const bool shown = Messages().find("Transfer Time.") != std::string::npos;
    EXPECT_EQ(shown, size < 4096000) << Messages();
  }
}

// A Telink size that does not fit 31 bits is unknown, as a Ymodem one is: the data are kept,
// never an empty file reported as received.
TEST_F(ReceiverTest, TelinkSizeOf2To31OrMoreIsUnknown) {
  for (const uint32_t size : {0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(size);
    ResetTransfer();
    std::string header(128, '\0');
    for (int i = 0; i < 4; ++i) header[size_t(i)] = char(size >> (8 * i));
    std::memcpy(&header[8], "BIG.BIN", 7);
    std::vector<Step> steps = ModemSevenNameSteps("BIG     BIN");
    steps.insert(steps.end(), {{Rx, kAckS},
                               {Tx, "C"},
                               {Rx, Block(kSyn, 0, header, false)},
                               {Tx, kAckS},
                               {Rx, Block(kSoh, 1, "telink data")},
                               {Tx, kAckS},
                               {Rx, kEotS},
                               {Tx, kAckS},
                               {Tx, kNakS},
                               {Rx, kEotS},
                               {Tx, kAckS}});
    ReceiveModemSevenBatch(steps);
    EXPECT_EQ(ReadFile(TempPath("BIG.BIN")).substr(0, 11), "telink data");
    unlink(TempPath("BIG.BIN").c_str());
  }
}

// Whatever stands at the path of a received file, a file or a link (even one that points
// nowhere), counts as existing and is never written through.
TEST_F(ReceiverTest, ReceivedFileIsNeverWrittenThroughALink) {
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "overwrite" : "keep");
    ResetTransfer();
    const std::string link = TempPath("got.bin"), target = TempPath("elsewhere.bin");
    unlink(link.c_str());
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    static int asked;
    asked = 0;
    transferHooks.ask = overwrite ? +[](TransferQuestion q, const char*) {
      asked += q == kAskOverwrite;
      return int('Y');
    }
                                : +[](TransferQuestion q, const char*) {
                                    asked += q == kAskOverwrite;
                                    return int('N');
                                  };
    if (overwrite) {
      Converse({{Tx, "C"}, {Rx, Block(kSoh, 1, "hello")}, {Tx, kAckS}, {Rx, kEotS}, {Tx, kAckS}});
    } else {
      Converse({});
    }
    ModeReset();
    ReceiveFiles(link.c_str());
    ExpectConversationDone();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(access(target.c_str(), F_OK), -1) << "written through the link";
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), !overwrite);
    if (overwrite) {
      EXPECT_EQ(ReadFile(link).substr(0, 5), "hello");
    }
  }
}

// A confirmed overwrite is received under another name: the old file goes only when the new
// one is complete, and a canceled one leaves it whole (and nothing else behind).
TEST_F(ReceiverTest, CanceledOverwriteLeavesTheOldFileWhole) {
  const std::string old(1400, 'o');
  for (const bool complete : {false, true}) {
    SCOPED_TRACE(complete ? "complete" : "canceled");
    ResetTransfer();
    const std::string path = WriteTempFile("report.txt", old);
    std::vector<Step> steps = {{Tx, "C"}, {Rx, Block(kSoh, 1, "new")}, {Tx, kAckS}};
    if (complete) {
      steps.insert(steps.end(), {{Rx, kEotS}, {Tx, kAckS}});
    } else {
      steps.push_back({Rx, "\x18\x18\x18\x18\x18"});
    }
    Converse(steps);
    ModeReset();
    ReceiveFiles(path.c_str());
    ExpectConversationDone();
    EXPECT_EQ(receiver.result, complete ? 0 : 1);
    if (complete) {
      EXPECT_EQ(ReadFile(path).substr(0, 3), "new");
    } else {
      EXPECT_EQ(ReadFile(path), old);
    }
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(TempDir())) {
      ++files;
    }
    EXPECT_EQ(files, 1);
  }
}

// A file that is not received says why (for a headless run) and, headless, the sender is
// told with the cancel sequence, so that it does not go on retrying.
TEST_F(ReceiverTest, HeadlessRefusalSaysWhyAndSendsTheCancelSequence) {
  struct Case {
    const char* name;
    bool exists;
    const char* target;
    const char* why;
  };
  const Case cases[] = {
      {"FileExists", true, "there.bin", "the file exists"},
      {"NoDirectory", false, "missing/dir/got.bin", "cannot create the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTransfer();
    Messages().clear();
    if (c.exists) WriteTempFile(c.target, "old");
    Converse({{Tx, kCancelS}});
    transferHooks.ask = HeadlessAnswer;
    headlessAnswers = HeadlessAnswers{};
    ModeReset();
    ReceiveFiles(TempPath(c.target).c_str());
    HeadlessEndTransfer(receiver.result);
    ExpectConversationDone();
    EXPECT_EQ(line_->Extra(), "");
    EXPECT_EQ(receiver.result, 1);
    EXPECT_NE(std::string(transferFailure).find(c.why), std::string::npos) << transferFailure;
    EXPECT_NE(Messages().find(std::string("ERROR: ") + c.why), std::string::npos) << Messages();
  }
}

// Wildcard and shell characters in a received name become "_": a later pattern, list file or
// command line never sees them.
TEST(ReceivedName, GlobAndShellCharactersBecomeUnderscores) {
  ReceiverReset();
  char out[80];
  ReceiveSafeName("a*b?c[d]e$f`g|h<i>j;k&l'm\"n.txt", out, sizeof out);
  EXPECT_STREQ(out, "a_b_c_d_e_f_g_h_i_j_k_l_m_n.txt");
}

struct NameCase {
  const char* name;
  const char* from;
  const char* want;
};
const NameCase kNames[] = {
    {"PlainNameStays", "report.txt", "report.txt"},
    {"DirectoriesGo", "a/b\\c", "c"},
    {"DriveGoes", "C:autoexec.bat", "autoexec.bat"},
    {"DotDotGoes", "../../etc/passwd", "passwd"},
    {"OnlyDotsIsGenerated", "..", "KXRECV01.DAT"},
    {"LeadingDotsGo", "...profile", "profile"},
    {"ControlsGo",
     "ba\x01"
     "d\x1b.txt",
     "bad.txt"},
    {"EmptyIsGenerated", "", "KXRECV01.DAT"},
    {"TrailingSlashIsGenerated", "dir/", "KXRECV01.DAT"},
};

class SafeNameTest : public ::testing::TestWithParam<NameCase> {};
TEST_P(SafeNameTest, BecomesPlainNameInsideTarget) {
  // The generated names are expected with number 01, so each case starts from a reset receiver.
  ReceiverReset();
  char out[80];
  ReceiveSafeName(GetParam().from, out, sizeof out);
  EXPECT_STREQ(out, GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(Names, SafeNameTest, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

struct HeaderCase {
  const char* name;
  std::string data;
  const char* wantName;
  int32_t wantSize;
  int64_t wantTime;
};
const HeaderCase kHeaders[] = {
    {"NameSizeTime",
     std::string("f.txt\0"
                 "1000 17\0",
                 14),
     "f.txt", 1000, 15},
    {"NameOnly", std::string("f.txt\0\0", 7), "f.txt", kUnknownSize, 0},
    {"NegativeSizeUnknown", std::string("f\0-5 17\0", 8), "f", kUnknownSize, 15},
    {"HugeSizeUnknown",
     std::string("f\0"
                 "4294967296 0\0",
                 15),
     "f", kUnknownSize, 0},
    {"SizeAbove2To31Unknown",
     std::string("f\0"
                 "2147483648\0",
                 13),
     "f", kUnknownSize, 0},
    {"SizeWithLetterUnknown",
     std::string("f\0"
                 "12x4\0",
                 7),
     "f", kUnknownSize, 0},
    {"ZeroSizeKnown",
     std::string("f\0"
                 "0\0",
                 4),
     "f", 0, 0},
    {"LrzszModeAndSerialIgnored",
     std::string("f\0"
                 "7 14524770400 100644 0 1 7\0",
                 29),
     "f", 7, 1700000000},
    {"PathInNameStripped",
     std::string("x/y/z.c\0"
                 "3\0",
                 10),
     "z.c", 3, 0},
};

class HeaderParseTest : public ::testing::TestWithParam<HeaderCase> {};
TEST_P(HeaderParseTest, ParsesOnlyInsideTheBlock) {
  ReceiverReset();
  std::string data = GetParam().data;
  data.resize(128, '\0');
  char name[80];
  int32_t size = -1;
  // No case expects -1, so a time that the parser left unset would show.
  int64_t when = -1;
  ASSERT_TRUE(YmodemHeaderParse(reinterpret_cast<const uint8_t*>(data.data()), 128, name,
                                sizeof name, &size, &when));
  EXPECT_STREQ(name, GetParam().wantName);
  EXPECT_EQ(size, GetParam().wantSize);
  EXPECT_EQ(when, GetParam().wantTime);
}
INSTANTIATE_TEST_SUITE_P(Headers, HeaderParseTest, ::testing::ValuesIn(kHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

// The two bytes "f" and NUL and 126 digits fill the 128 exactly. A number cut off by the end of
// the block cannot be trusted, but the name is whole, so the header still counts.
TEST(HeaderParse, SizeRunningPastTheBlockIsUnknown) {
  // Name, then digits up to the last data byte with no terminator inside the block.
  std::string data = std::string("f\0", 2) + std::string(126, '9');
  char name[80];
  int32_t size = 0;
  int64_t when = 0;
  ASSERT_TRUE(YmodemHeaderParse(reinterpret_cast<const uint8_t*>(data.data()), 128, name,
                                sizeof name, &size, &when));
  EXPECT_EQ(size, kUnknownSize);
}

TEST(HeaderParse, NameFillingTheBlockStaysInside) {
  const std::string data(128, 'n');
  char name[256];
  int32_t size = 0;
  int64_t when = 0;
  ASSERT_TRUE(YmodemHeaderParse(reinterpret_cast<const uint8_t*>(data.data()), 128, name,
                                sizeof name, &size, &when));
  EXPECT_EQ(std::string(name), std::string(128, 'n'));
  EXPECT_EQ(size, kUnknownSize);
}

// A false return is the end mark of the batch, not an error.
TEST(HeaderParse, EmptyNameEndsTheBatch) {
  const std::string data(128, '\0');
  char name[80];
  int32_t size = 0;
  int64_t when = 0;
  EXPECT_FALSE(YmodemHeaderParse(reinterpret_cast<const uint8_t*>(data.data()), 128, name,
                                 sizeof name, &size, &when));
}

}  // namespace
