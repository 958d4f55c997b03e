// The estimate, the status tail, the performance rating and the log line of a file.
#include <string>

#include "frame/timing.h"
#include "frame/text.h"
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
  TransferCountHook = [](bool s, int32_t bytes) {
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
  TransferCountHook = [](bool s, int32_t bytes) {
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

}  // namespace
