// The estimate, the status tail, the performance rating and the log line of a file.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/text.h"
#include "base/timing.h"
#include "platform/video.h"
#include "tests/transfer/xfer_fixture.h"

namespace {

class StatsTest : public XferTest {
 protected:
  void SetUp() override {
    XferTest::SetUp();
    Converse({});
  }
  void Rate(uint32_t bits) { comPort.linkRate = bits; }
};

TEST_F(StatsTest, OneByteIsOneBlock) {
  Rate(2400);
  ShowEstimate(1);
  EXPECT_NE(Messages().find("1 Blocks.  0.00 Transfer Time."), std::string::npos) << Messages();
}

TEST_F(StatsTest, EstimateCountsEightyFourBitsABlockByte) {
  // 10080 bytes at 2400 bit/s: 10080 * 1000 / (2400 * 84) = 50 seconds, shown as 0.50.
  Rate(2400);
  ShowEstimate(10080);
  EXPECT_NE(Messages().find("79 Blocks.  0.50 Transfer Time."), std::string::npos) << Messages();
}

TEST_F(StatsTest, UnknownSizeHasNoTimeLeftAndNoBar) {
  Rate(2400);
  progressColumn = 6;
  char tail[80];
  StatusTail(tail, sizeof tail, kUnknownSize, kUnknownSize - 5000, TimeString());
  EXPECT_NE(std::string(tail).find("     n/a    "), std::string::npos) << tail;
  EXPECT_EQ(progressColumn, 6);
}

TEST_F(StatsTest, HalfDoneDrawsHalfTheBar) {
  Rate(2400);
  progressColumn = 6;
  // Started 10 seconds ago: 500 of 1000 bytes at 50 cps, 10 seconds left.
  clock.Advance(0);
  char start[16];
  CopyBounded(start, TimeString(), sizeof start);
  clock.Advance(10000);
  char tail[80];
  StatusTail(tail, sizeof tail, 1000, 500, start);
  EXPECT_EQ(progressColumn, (500 * 69 + 1) / 1000 + 6);
  EXPECT_NE(std::string(tail).find("   50 "), std::string::npos) << tail;
  EXPECT_NE(std::string(tail).find(".10"), std::string::npos) << tail;  // 10 seconds left
}

// The window of a transfer (columns 5-76, rows 1-16 of the screen): the divider on its row 14
// joins the side frames, the bar fills its bottom edge between the corners, and drawing either
// moves nothing else in the window.
TEST_F(StatsTest, DividerJoinsTheFrameAndTheBarFillsTheBottomEdge) {
  auto cell = [](int col, int row) { return pcVideo.mem[((row - 1) * kVideoCols + col - 1) * 2]; };
  Rate(2400);
  GotoXY(1, 2);
  ConPuts("field labels");
  ShowEstimate(1000);
  DrawTransferDivider();
  EXPECT_EQ(cell(5, 15), 0xC6);
  EXPECT_EQ(cell(6, 15), 0xCD);
  EXPECT_EQ(cell(75, 15), 0xCD);
  EXPECT_EQ(cell(76, 15), 0xB5);
  EXPECT_EQ(cell(33, 15), 0x11);  // " [Esc] to exit transfer " from column 28 of the window
  const uint8_t corner = cell(5, 16), edge = cell(40, 16), rightCorner = cell(76, 16);
  progressColumn = 6;
  clock.Advance(0);
  char start[16];
  CopyBounded(start, TimeString(), sizeof start);
  clock.Advance(10000);
  char tail[80];
  StatusTail(tail, sizeof tail, 1000, 500, start);  // half done: up to column 40
  ASSERT_EQ(progressColumn, 40);
  for (int col = 6; col <= 40; ++col) EXPECT_EQ(cell(col, 16), 0xB1) << col;
  EXPECT_EQ(cell(41, 16), edge);
  EXPECT_EQ(cell(5, 16), corner);
  EXPECT_EQ(cell(76, 16), rightCorner);
  StatusTail(tail, sizeof tail, 1000, 0, start);  // all done: up to column 75
  for (int col = 6; col <= 75; ++col) EXPECT_EQ(cell(col, 16), 0xB1) << col;
  EXPECT_EQ(cell(76, 16), rightCorner);
  // Nothing scrolled: the labels, the estimate and the divider are where they were put.
  EXPECT_EQ(cell(6, 3), 'f');
  EXPECT_EQ(cell(7, 13), '8');  // "8 Blocks." at column 2 of row 12
  EXPECT_EQ(cell(5, 15), 0xC6);
}

// A window as wide as the screen has no side frames: the divider runs from edge to edge.
TEST_F(StatsTest, DividerOfAFullWidthWindowStopsAtTheScreenEdges) {
  SetWindow(1, 1, 80, 25);
  DrawTransferDivider();
  const auto cell = [](int col, int row) {
    return pcVideo.mem[((row - 1) * kVideoCols + col - 1) * 2];
  };
  EXPECT_EQ(cell(1, 14), 0xC6);
  EXPECT_EQ(cell(2, 14), 0xCD);
  EXPECT_EQ(cell(79, 14), 0xCD);
  EXPECT_EQ(cell(80, 14), 0xB5);
}

TEST_F(StatsTest, FullRateIsAHundredPerCent) {
  Rate(2400);
  const std::string path = WriteTempFile("rated.bin", std::string(240, 'r'));
  const int handle = DosOpen(path.c_str(), kDosRead);
  ASSERT_GE(handle, 0);
  bool sent = false;
  int32_t counted = 0;
  static bool* sentAt = nullptr;
  static int32_t* countedAt = nullptr;
  sentAt = &sent;
  countedAt = &counted;
  transferHooks.countBytes = [](bool s, int32_t bytes) {
    *sentAt = s;
    *countedAt = bytes;
  };
  ElapsedSeconds = 1;
  EXPECT_EQ(FileResult(handle, "XMODEM TX: rated.bin"), 240);
  DosClose(handle);
  EXPECT_NE(Messages().find(" Performance Rating:    100 %.  240 cps."), std::string::npos)
      << Messages();
  EXPECT_TRUE(sent);
  EXPECT_EQ(counted, 240);
}

TEST_F(StatsTest, UnderASecondRatesUnknownButStillCounts) {
  Rate(2400);
  const std::string path = WriteTempFile("quick.bin", std::string(100, 'q'));
  const int handle = DosOpen(path.c_str(), kDosRead);
  ASSERT_GE(handle, 0);
  static int32_t counted = 0;
  static bool sent = true;
  transferHooks.countBytes = [](bool s, int32_t bytes) {
    sent = s;
    counted = bytes;
  };
  ElapsedSeconds = 0;
  EXPECT_EQ(FileResult(handle, "ymodem rx: quick.bin"), 0);
  DosClose(handle);
  EXPECT_NE(Messages().find(" Performance Rating:     ??  .  0 cps."), std::string::npos)
      << Messages();
  EXPECT_FALSE(sent);
  EXPECT_EQ(counted, 100);
}

// A line of a two-way protocol's log that describes a file: a space, ten characters, the
// direction letter at position 11, the size from position 12, padded past 45 characters,
// then the path.
std::string LogEntry(char direction, const std::string& size, const std::string& path) {
  std::string line = " 2026121810";
  line += direction;
  line += size;
  line.resize(46, ' ');
  return line + path;
}

TEST_F(StatsTest, ExternalLogListsTheFilesOfATwoWayLog) {
  std::strcpy(Settings.keepLog, "TRUE");
  std::strcpy(Settings.logPath, TempDir().c_str());
  const std::string plain = LogEntry('R', "50", "PLAIN");
  const std::string log =
      "BiModem session\r\n" + LogEntry('S', "12345", "C:\\UP\\FILE.ZIP") + "\r\n" +
      LogEntry('R', "2000", "D:NEWS.TXT") + "\r\n" + LogEntry('X', "300", "\\ODD.BIN") + "\r\n" +
      LogEntry('S', "0", "C:\\EMPTY.DAT") + "\r\n" + " 2026121810S99 SHORT.TXT\r\n" +
      LogEntry('S', "77", "").substr(0, 35) + "EDGE45.TXT\r\n" + plain + "\r\n";
  const std::string path = WriteTempFile("BIMODEM.LOG", log);
  static int32_t sentBytes = 0;
  static int sentCalls = 0;
  transferHooks.countBytes = [](bool sent, int32_t bytes) {
    EXPECT_TRUE(sent);
    sentBytes += bytes;
    ++sentCalls;
  };
  ElapsedSeconds = 10;
  ExternalLog(path.c_str(), "BiModem BI: ");
  const std::string kept = ReadFile(TempPath("KX.LOG"));
  auto logged = [&](const std::string& entry) {
    return kept.find(" " + entry + "\r\n") != std::string::npos;
  };
  EXPECT_TRUE(logged("  BiModem LOG")) << kept;
  EXPECT_TRUE(logged("    TX: FILE.ZIP        12345")) << kept;
  EXPECT_TRUE(logged("    RX: NEWS.TXT         2000")) << kept;
  EXPECT_TRUE(logged("    ??: ODD.BIN           300")) << kept;
  // Without a backslash or colon the name is the line from its second character.
  EXPECT_TRUE(logged("    RX: " + plain.substr(1) + "       50")) << kept;
  EXPECT_EQ(kept.find("EMPTY.DAT"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("SHORT.TXT"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("EDGE45.TXT"), std::string::npos) << kept;  // 45 characters: not a file
  EXPECT_EQ(kept.find("session"), std::string::npos) << kept;
  // 12345 + 2000 + 300 + 50 bytes in 10 seconds.
  EXPECT_TRUE(logged(std::string("  BiModem: 4 FILES  14695 BYTES  ") + FormatHms(0, 0, 10) +
                     " TIME  1469 CPS"))
      << kept;
  EXPECT_NE(Messages().find("\r\n\nBiModem: 4 files, 1469 cps.\r\n"), std::string::npos)
      << Messages();
  EXPECT_EQ(sentCalls, 1);
  EXPECT_EQ(sentBytes, 12345);
}

// The status lines drawn for a run of blocks, compared with a model written from the line
// formats: the texts made with the formatted print, the elapsed and left times worked out
// from the fake clock here, the bar cells and the line put on the screen one character after
// the other with ConPutc. Before each block the screen, the cursor and the bar column are
// saved; the model and the program each draw the block from that same state, and the whole
// screen, the cursor, the bar column, ElapsedSeconds and the observed line must agree.

// Seconds since midnight of a "hh:mm.ss" text, as the elapsed time reads it: blanks before
// the digits of a field are skipped, the hours are taken modulo 24.
int ModelSeconds(const char* text) {
  auto field = [&](size_t from) {
    const size_t n = std::strlen(text);
    if (from >= n) return 0;
    int value = 0;
    std::sscanf(std::string(text + from, std::min<size_t>(2, n - from)).c_str(), "%d", &value);
    return value;
  };
  return (field(0) % 24) * 3600 + field(3) * 60 + field(6);
}

// " 0:0m.ss" loses the hour, the colon and then the minute zeros.
std::string ModelBlank(std::string t) {
  if (t.size() >= 5 && t[0] == ' ' && t[1] == '0') {
    t[1] = t[2] = ' ';
    if (t[3] == '0') {
      t[3] = ' ';
      if (t[4] == '0') t[4] = ' ';
    }
  }
  return t;
}

struct ModelTail {
  std::string text;
  int barFrom = 0, barTo = -1;  // bar cells to draw (none when barTo < barFrom)
  uint32_t seconds = 0;
};

ModelTail ModelStatusTail(int32_t fileSize, int32_t bytesLeft, const char* start, int bar) {
  ModelTail m;
  if (bytesLeft < 0) bytesLeft = 0;
  const PcDateTime now = PcLocalNow();
  const int nowSeconds = now.hour * 3600 + now.minute * 60 + now.second;
  const int total = ((nowSeconds - ModelSeconds(start)) % 86400 + 86400) % 86400;
  m.seconds = uint32_t(total);
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%2d:%02d.%02d", total / 3600, total / 60 % 60,
                total % 60);
  const int32_t done = fileSize > bytesLeft ? fileSize - bytesLeft : 0;
  const int32_t rate = total != 0 ? done / total : 0;
  std::string left = "     n/a    ";
  if (fileSize <= 1000000000 && rate >= 15) {
    const int32_t secs = bytesLeft / rate;
    char hms[32];
    std::snprintf(hms, sizeof hms, "%2d:%02d.%02d", secs / 3600, secs / 60 % 60, secs % 60);
    left = " " + ModelBlank(hms) + "   ";
    if (fileSize > 0) {
      int end = int((int64_t(done) * 69 + 1) / fileSize + 6);
      if (end > 75) end = 75;
      m.barFrom = bar;
      m.barTo = end;
    }
  }
  char rateText[32] = "      ";
  if (rate >= 15) std::snprintf(rateText, sizeof rateText, "%5d ", rate);
  m.text = ModelBlank(elapsed) + left + rateText + "\r\n";
  return m;
}

// What one block leaves behind.
struct Drawn {
  PcVideo video;
  int col = 0, row = 0;
  int16_t bar = 0;
  uint32_t seconds = 0;
  std::string observed;
};

std::string observedLine;

class StatusLineRunTest : public StatsTest {
 protected:
  void SetUp() override {
    StatsTest::SetUp();
    transferHooks.status = [](const char* line) { observedLine = line; };
    Rate(9600);
  }
  // Draws a block the model's way from the saved state.
  Drawn Model(const std::string& head, const ModelTail& tail) {
    for (int col = tail.barFrom; col <= tail.barTo; ++col) {
      const char cell[] = {char(0xB1), 0};
      ConWriteAt(col, WinTop + 14, cell);
    }
    if (tail.barTo > progressColumn) progressColumn = int16_t(tail.barTo);
    GotoXY(5, 6);
    const std::string line = head + tail.text;
    for (unsigned char c : line) ConPutc(c);
    observedLine = line;
    ElapsedSeconds = tail.seconds;
    return Take();
  }
  Drawn Take() {
    Drawn d;
    d.video = pcVideo;
    GetCursorAbs(&d.col, &d.row);
    d.bar = progressColumn;
    d.seconds = ElapsedSeconds;
    d.observed = observedLine;
    return d;
  }
  void Put(const Drawn& d) {
    pcVideo = d.video;
    GotoAbs(d.col, d.row);
    progressColumn = d.bar;
    ElapsedSeconds = d.seconds;
    observedLine = d.observed;
  }
  void ExpectSame(const Drawn& want, const Drawn& got, const std::string& what) {
    EXPECT_TRUE(want.video.mem == got.video.mem) << what << "\n" << ScreenDiff(want, got);
    EXPECT_EQ(want.col, got.col) << what;
    EXPECT_EQ(want.row, got.row) << what;
    EXPECT_EQ(want.bar, got.bar) << what;
    EXPECT_EQ(want.seconds, got.seconds) << what;
    EXPECT_EQ(want.observed, got.observed) << what;
  }
  static std::string ScreenDiff(const Drawn& want, const Drawn& got) {
    std::string out;
    for (int row = 0; row < 25; ++row) {
      std::string a, b;
      for (int col = 0; col < 80; ++col) {
        a += char(want.video.mem[size_t(row * 160 + col * 2)]);
        b += char(got.video.mem[size_t(row * 160 + col * 2)]);
      }
      if (a != b)
        out += "row " + std::to_string(row + 1) + " want [" + a + "]\n       got  [" + b + "]\n";
    }
    return out;
  }
  // A small deterministic sequence of choices.
  uint32_t Next() {
    seed_ = seed_ * 1103515245u + 12345u;
    return (seed_ >> 8) & 0xFFFF;
  }
  // The clock moves on between blocks: mostly a little, now and then a long way, across
  // midnight or backwards.
  void MoveClock(int step) {
    const uint32_t pick = Next() % 40;
    if (pick == 0) {
      clock.SetTime(PcDateTime{2026, 12, 18, 23, 59, 57, 0, 5});
    } else if (pick == 1) {
      clock.SetTime(PcDateTime{2026, 12, 18, 9, 58, int(Next() % 60), 0, 5});
    } else if (pick == 2) {
      clock.Advance(int64_t(Next() % 5) * 3600 * 1000 + 61 * 1000);
    } else {
      clock.Advance(int64_t(Next() % 1500) + (step % 7 == 0 ? 999 : 0));
    }
  }
  uint32_t seed_ = 1;
};

struct RunCase {
  const char* name;
  int32_t fileSize;
  const char* startTime;  // nullptr: the time of day when the run starts
  const char* biosVideo;
  bool fullScreen;  // the status drawn in a window of the whole screen instead
};

const RunCase kRuns[] = {
    {"MegabyteInTheTransferWindow", 1048576, nullptr, "FALSE", false},
    {"MegabyteThroughTheBios", 1048576, nullptr, "TRUE", false},
    {"MegabyteOnTheWholeScreen", 1048576, nullptr, "FALSE", true},
    {"UnknownSize", kUnknownSize, nullptr, "FALSE", false},
    {"SmallFile", 3000, nullptr, "FALSE", false},
    {"EmptyFile", 0, nullptr, "FALSE", false},
    {"StartedJustBeforeMidnight", 1048576, "23:59.50", "FALSE", true},
    {"StartedInTheHourAfterMidnight", 1048576, "24:00.05", "FALSE", false},
    {"OddStartText", 1048576, " 9:5", "FALSE", true},
};

void PrintTo(const RunCase& c, std::ostream* os) {
  *os << c.name;
}

class StatusLineRunCaseTest : public StatusLineRunTest,
                              public ::testing::WithParamInterface<RunCase> {
 protected:
  void Prepare(const RunCase& c) {
    std::snprintf(Settings.biosVideo, sizeof Settings.biosVideo, "%s", c.biosVideo);
    if (c.fullScreen) SetWindow(1, 1, 80, 25);
    clock.SetTime(PcDateTime{2026, 12, 18, 10, 0, 0, 0, 5});
    progressColumn = 6;
  }
};

TEST_P(StatusLineRunCaseTest, SendLinesMatchTheFormats) {
  const RunCase& c = GetParam();
  Prepare(c);
  CopyBounded(sender.startTime, c.startTime != nullptr ? c.startTime : TimeString(),
              sizeof sender.startTime);
  sender.fileSize = c.fileSize;
  sender.bytesLeft = c.fileSize == kUnknownSize ? c.fileSize : c.fileSize + 2560;
  sender.blocksSent = 0;
  sender.errorsTotal = 0;
  lastBlockSent = 0;
  for (int step = 0; step < 1200; ++step) {
    MoveClock(step);
    sender.bytesLeft -= int32_t(Next() % 3) * 512;
    sender.blocksSent += 8;
    if (Next() % 50 == 0) sender.errorsTotal = int16_t(sender.errorsTotal + 1 + Next() % 300);
    outstanding = int16_t(Next() % 13);
    lastBlockSent = uint8_t(lastBlockSent + 1);
    const Drawn before = Take();
    char head[160];
    int n = std::snprintf(head, sizeof head, "%6ld     %4d     ", long(sender.blocksSent),
                          int(sender.errorsTotal));
    if (outstanding < 9) {
      n += std::snprintf(head + n, sizeof head - size_t(n), "%4d       ", int(outstanding));
    } else {
      n += std::snprintf(head + n, sizeof head - size_t(n), "STREAM     ");
    }
    std::snprintf(head + n, sizeof head - size_t(n), "%3u  ", unsigned(lastBlockSent));
    const ModelTail tail =
        ModelStatusTail(sender.fileSize, sender.bytesLeft, sender.startTime, progressColumn);
    const Drawn want = Model(head, tail);
    Put(before);
    SendStatus();
    ExpectSame(want, Take(), std::string(c.name) + " block " + std::to_string(step));
    if (HasFailure()) return;
  }
}

TEST_P(StatusLineRunCaseTest, ReceiveLinesMatchTheFormats) {
  const RunCase& c = GetParam();
  Prepare(c);
  CopyBounded(receiver.startTime, c.startTime != nullptr ? c.startTime : TimeString(),
              sizeof receiver.startTime);
  receiver.fileSize = c.fileSize;
  receiver.bytesLeft = c.fileSize;
  receiver.blocksReceived = 0;
  receiver.errorsTotal = 0;
  receiver.expectedBlock = 1;
  for (int step = 0; step < 1200; ++step) {
    MoveClock(step);
    receiver.bytesLeft -= int32_t(Next() % 3) * 512;
    receiver.blocksReceived += 8;
    if (Next() % 50 == 0) receiver.errorsTotal = int16_t(receiver.errorsTotal + 1 + Next() % 300);
    receiver.receivedNumber = receiver.expectedBlock;
    // The wanted number is shown in 8 bits; the number received as it came.
    receiver.expectedBlock += Next() % 20 == 0 ? -3 : 1;
    if (step == 600) receiver.receivedNumber = -1234;
    const Drawn before = Take();
    char head[160];
    std::snprintf(head, sizeof head, "%6ld     %4d       %3d      %3d  ",
                  long(receiver.blocksReceived), int(receiver.errorsTotal),
                  int(receiver.expectedBlock & 0xFF), int(receiver.receivedNumber));
    const ModelTail tail =
        ModelStatusTail(receiver.fileSize, receiver.bytesLeft, receiver.startTime, progressColumn);
    const Drawn want = Model(head, tail);
    Put(before);
    ReceiveStatus();
    ExpectSame(want, Take(), std::string(c.name) + " block " + std::to_string(step));
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, StatusLineRunCaseTest, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusLineRunTest, TailIsCutToTheCallersSize) {
  // Two hours and a minute into a megabyte with half of it left, cut to 12 characters.
  clock.SetTime(PcDateTime{2026, 12, 18, 12, 1, 0, 0, 5});
  progressColumn = 6;
  char tail[12];
  std::memset(tail, 'x', sizeof tail);
  StatusTail(tail, sizeof tail, 1048576, 524288, "10:00.00");
  EXPECT_STREQ(tail, " 2:01.00  2") << "elapsed 2:01.00, then the first characters of 2:01.21 left";
  EXPECT_EQ(ElapsedSeconds, 7260u);
}

}  // namespace
