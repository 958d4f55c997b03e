// The block checks over runs of bytes and the block reads that take the data of a block a
// run at a time: the same registers and the same blocks as one byte at a time.
#include <random>
#include <string>
#include <vector>

#include "tests/transfer/xfer_fixture.h"

namespace {

// The reflected CRC-32 without start or final inversion, bit by bit, written out here.
uint32_t RefCrc32(const std::string& data, uint32_t start) {
  uint32_t crc = start;
  for (unsigned char c : data) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

std::string RandomBytes(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = char(rng() & 0xFF);
  return s;
}

const uint8_t* U(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

struct CheckCase {
  const char* name;
  uint8_t checkType;
  uint16_t start;
};
const CheckCase kCheckCases[] = {
    {"Checksum", 0, 0},
    {"Crc16", 1, 0},
    {"Crc32ZeroStart", 2, 0},
    {"Crc32AllOnesStart", 2, 0xFFFF},
};

class CheckRunTest : public ::testing::TestWithParam<CheckCase> {
 protected:
  void SetUp() override {
    FramingReset();
    TransferMode.checkType = GetParam().checkType;
    crcStart = GetParam().start;
  }
  void TearDown() override { FramingReset(); }
};

// Random data in random pieces: after every piece the registers equal those of the same bytes
// passed one at a time.
TEST_P(CheckRunTest, RunsLeaveTheRegistersOfByteByByte) {
  std::mt19937 rng(1234u + GetParam().checkType * 7u + GetParam().start);
  for (int trial = 0; trial < 50; ++trial) {
    const std::string data = RandomBytes(rng, 1 + rng() % 1100);
    CheckStart();
    std::vector<std::pair<uint16_t, uint16_t>> single;
    for (size_t i = 0; i < data.size(); ++i) {
      CheckUpdate(uint8_t(data[i]));
      single.push_back({checkHigh, checkLow});
    }
    CheckStart();
    size_t at = 0;
    while (at < data.size()) {
      const size_t n = std::min(data.size() - at, size_t(rng() % 200));
      CheckUpdateRun(U(data) + at, n);
      at += n;
      if (n > 0) {
        ASSERT_EQ(checkHigh, single[at - 1].first) << "trial " << trial << " after " << at;
        ASSERT_EQ(checkLow, single[at - 1].second) << "trial " << trial << " after " << at;
      }
    }
  }
}

// A 1024-byte block built from runs checks out against the value computed here bit by bit.
TEST_P(CheckRunTest, RunsThenFinishGiveTheIndependentCheck) {
  std::mt19937 rng(99u + GetParam().checkType);
  const std::string data = RandomBytes(rng, 1024);
  TransferBlock block;
  block.length = 1029;
  CheckStart();
  CheckUpdateRun(U(data), 300);
  CheckUpdateRun(U(data) + 300, 0);
  CheckUpdateRun(U(data) + 300, 724);
  CheckFinish(&block);
  if (GetParam().checkType == 0) {
    unsigned sum = 0;
    for (unsigned char c : data) sum += c;
    EXPECT_EQ(checkHigh, sum & 0xFF);
  } else if (GetParam().checkType == 1) {
    EXPECT_EQ(checkHigh, RefCrc16(data));
  } else {
    // The register is linear: the data's part is the plain CRC from 0, and an all-ones
    // start adds that start shifted through the data and the four finishing zero bytes.
    const uint32_t want =
        RefCrc32(data, 0) ^
        (GetParam().start ? RefCrc32(std::string(data.size() + 4, '\0'), 0xFFFFFFFFu) : 0u);
    EXPECT_EQ((uint32_t(checkHigh) << 16) | checkLow, want);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CheckRunTest, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CheckRun, PublishedVectorsThroughRuns) {
  FramingReset();
  const std::string nine = "123456789";
  TransferBlock block;
  block.length = 12;
  TransferMode.checkType = 1;
  CheckStart();
  CheckUpdateRun(U(nine), 4);
  CheckUpdateRun(U(nine) + 4, 5);
  CheckFinish(&block);
  EXPECT_EQ(checkHigh, 0x31C3);
  TransferMode.checkType = 2;
  CheckStart();
  CheckUpdateRun(U(nine), 9);
  CheckFinish(&block);
  EXPECT_EQ((uint32_t(checkHigh) << 16) | checkLow, 0x2DFD2D88u);
  crcStart = 0xFFFF;
  CheckStart();
  CheckUpdateRun(U(nine), 2);
  CheckUpdateRun(U(nine) + 2, 7);
  CheckFinish(&block);
  EXPECT_EQ((uint32_t(checkHigh) << 16) | checkLow, 0xDD7694F5u);
  FramingReset();
}

// ---- Block reads whose data arrive in pieces --------------------------------------------

class PiecewiseReceiveTest : public XferTest {
 protected:
  TransferBlock block;
  void Start(std::vector<Step> steps) {
    steps.insert(steps.begin(), WaitMs(10));
    Converse(std::move(steps));
    ModeReset();
    transferAlive = 1;
  }
  // The block in pieces of the given sizes, a few milliseconds apart.
  static std::vector<Step> Pieces(const std::string& b, const std::vector<size_t>& sizes) {
    std::vector<Step> steps;
    size_t at = 0;
    for (size_t n : sizes) {
      steps.push_back({Rx, b.substr(at, n)});
      steps.push_back(WaitMs(7));
      at += n;
    }
    if (at < b.size()) steps.push_back({Rx, b.substr(at)});
    return steps;
  }
  std::string Got() const {
    return std::string(reinterpret_cast<const char*>(block.bytes), block.length);
  }
};

TEST_F(PiecewiseReceiveTest, StxBlockInPiecesIsReadWholeAndChecksOut) {
  std::mt19937 rng(7);
  const std::string b = Block(kStx, 3, RandomBytes(rng, 1024));
  Start(Pieces(b, {1, 2, 1, 500, 1, 300, 220, 1}));
  TransferMode.checkType = 1;
  BlockReceive(&block, 133, 1000);
  ASSERT_EQ(block.length, 1029);
  EXPECT_EQ(Got(), b);
  EXPECT_EQ(checkHigh, receivedHigh);
  EXPECT_EQ(checkHigh, RefCrc16(b.substr(3, 1024)));
}

TEST_F(PiecewiseReceiveTest, DamagedByteInsideARunFailsTheCheck) {
  std::mt19937 rng(8);
  std::string b = Block(kStx, 3, RandomBytes(rng, 1024));
  b[700] = char(b[700] ^ 0x40);
  Start(Pieces(b, {3, 600, 426}));
  TransferMode.checkType = 1;
  BlockReceive(&block, 133, 1000);
  ASSERT_EQ(block.length, 1029);
  EXPECT_NE(checkHigh, receivedHigh);
}

TEST_F(PiecewiseReceiveTest, ChecksumBlockStopsBeforeItsCheckByte) {
  std::mt19937 rng(9);
  const std::string b = Block(kSoh, 1, RandomBytes(rng, 128), false);
  Start(Pieces(b, {4, 127}));
  TransferMode.checkType = 0;
  BlockReceive(&block, 132, 1000);
  ASSERT_EQ(block.length, 132);
  EXPECT_EQ(Got(), b);
  EXPECT_EQ(checkHigh, receivedHigh);
}

TEST_F(PiecewiseReceiveTest, MegaBlockDataInPiecesChecksOutWithCrc32) {
  std::mt19937 rng(10);
  const std::string data = RandomBytes(rng, 512);
  std::string b = std::string("\x19\x01\xFE") + data;
  const uint32_t crc = RefCrc32(data, 0);
  for (int shift = 24; shift >= 0; shift -= 8) b += char((crc >> shift) & 0xFF);
  // SEAlink framing reads raw, as the 512-byte block is read here.
  Start(Pieces(b, {3, 100, 100, 312, 2}));
  TransferMode.checkType = 2;
  BlockReceive(&block, 133, 1000);
  ASSERT_EQ(block.length, 519);
  EXPECT_EQ(Got(), b);
  EXPECT_EQ(checkHigh, receivedHigh);
  EXPECT_EQ(checkLow, receivedLow);
}

// A block that stops halfway ends after the time allowed between two bytes, with what came.
TEST_F(PiecewiseReceiveTest, BlockCutShortEndsAfterTheInterCharTimeout) {
  std::mt19937 rng(11);
  const std::string b = Block(kStx, 1, RandomBytes(rng, 1024));
  Start({{Rx, b.substr(0, 400)}});
  TransferMode.checkType = 1;
  const int64_t before = PcNowMs();
  BlockReceive(&block, 133, 1000);
  EXPECT_EQ(block.length, 400);
  EXPECT_EQ(Got(), b.substr(0, 400));
  EXPECT_GE(PcNowMs() - before, 2000);
  EXPECT_LT(PcNowMs() - before, 2600);
}

// With the terminal's background poll on the driver, a block read in runs leaves the
// terminal's poll count, activity, carrier and status-line state as a read one byte at a time
// (the run's quiet polls switched off) does: the same polls at the same places.
TEST_F(PiecewiseReceiveTest, BackgroundPollsOfARunReadAreThoseOfOneByteAtATime) {
  std::mt19937 rng(12);
  const std::string b = Block(kStx, 1, RandomBytes(rng, 1024));
  std::string seen[2];
  for (int quiet = 0; quiet < 2; ++quiet) {
    ComClose();
    PcUartReset();
    ComReset();
    TerminalReset();
    Start(Pieces(b, {3, 700, 1, 325}));
    serialHooks.backgroundPoll = [](int activity) { BackgroundPoll(activity); };
    if (quiet) serialHooks.backgroundPollQuiet = BackgroundPollQuiet;
    PollCount = 400;  // a tick falls inside the block
    Activity = 0;
    TransferMode.checkType = 1;
    BlockReceive(&block, 133, 1000);
    char text[160];
    std::snprintf(text, sizeof text,
                  "length %u PollCount %u Activity %u CarrierState %u LastDrawnFlags %u "
                  "check %04X/%04X",
                  block.length, PollCount, Activity, CarrierState, LastDrawnFlags, checkHigh,
                  receivedHigh);
    seen[quiet] = std::string(text) + "\n" + Got();
  }
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_NE(seen[1].find("length 1029 "), std::string::npos);
}

}  // namespace
