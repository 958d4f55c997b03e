// The receiver in conversation with a scripted sender, and the parsing of header names.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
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
  for (int i = 0; i < 4; ++i) h[size_t(i)] = char(size >> (8 * i));
  h[4] = char(time & 0xFF);
  h[5] = char(time >> 8);
  h[6] = char(date & 0xFF);
  h[7] = char(date >> 8);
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
      if (rts == rtsNow) return;
      rtsNow = rts;
      struct stat st {};
      changes.emplace_back(rts, stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1L);
    };
    std::strcpy(Settings.rtsFlow, rtsFlow ? "TRUE" : "FALSE");
    Settings.xmodemBuffers = 4;  // a disk write every 4 blocks of 128 bytes
    ModeReset();
    ReceiveFiles(path.c_str());
    line->onControl = nullptr;
    ExpectConversationDone();
    EXPECT_EQ(receiver.result, 0);
    EXPECT_EQ(ReadFile(path).size(), 9u * 128);
    if (rtsFlow) {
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
  Converse({{Tx, "C\x01\xFE"},
            {Rx, SeaLinkHeader("dated.bin", 128, time, date)},
            {Tx, SeaAck(0)},
            {Rx, Block(kSoh, 1, Pattern(128, 1))},
            {Tx, SeaAck(1)},
            {Rx, kEotS},
            {Tx, SeaAck(1)},
            {Tx, "C\x01\xFE"},
            {Rx, SeaLinkHeader("undated.bin", 128)},
            {Tx, SeaAck(0)},
            {Rx, Block(kSoh, 1, Pattern(128, 2))},
            {Tx, SeaAck(1)},
            {Rx, kEotS},
            {Tx, SeaAck(1)},
            {Tx, "C\x01\xFE"},
            {Rx, kEotS},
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
  int64_t when = -1;
  ASSERT_TRUE(YmodemHeaderParse(reinterpret_cast<const uint8_t*>(data.data()), 128, name,
                                sizeof name, &size, &when));
  EXPECT_STREQ(name, GetParam().wantName);
  EXPECT_EQ(size, GetParam().wantSize);
  EXPECT_EQ(when, GetParam().wantTime);
}
INSTANTIATE_TEST_SUITE_P(Headers, HeaderParseTest, ::testing::ValuesIn(kHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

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
  char name[80];
  int32_t size = 0;
  int64_t when = 0;
  ASSERT_TRUE(YmodemHeaderParse(reinterpret_cast<const uint8_t*>(data.data()), 128, name,
                                sizeof name, &size, &when));
  EXPECT_EQ(std::string(name), std::string(16, 'n'));
  EXPECT_EQ(size, kUnknownSize);
}

TEST(HeaderParse, EmptyNameEndsTheBatch) {
  const std::string data(128, '\0');
  char name[80];
  int32_t size = 0;
  int64_t when = 0;
  EXPECT_FALSE(YmodemHeaderParse(reinterpret_cast<const uint8_t*>(data.data()), 128, name,
                                 sizeof name, &size, &when));
}

}  // namespace
