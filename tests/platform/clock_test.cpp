// The fake clock and the calendar arithmetic (day counts checked against Python's datetime).
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "tests/support/pc_fixture.h"

namespace {

TEST(Calendar, DaysFromCivil) {
  struct {
    int y, m, d;
    int64_t days;
  } cases[] = {
      {1970, 1, 1, 0},    {2000, 2, 29, 11016},  {2026, 12, 18, 20805},
      {1980, 1, 1, 3652}, {2107, 12, 31, 50402},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PcDaysFromCivil(c.y, c.m, c.d), c.days) << c.y << "-" << c.m;
}

class ClockTest : public PcTest {};

TEST_F(ClockTest, FixtureStartsOnFridayMorning) {
  PcDateTime now = PcLocalNow();
  EXPECT_EQ(now.year, 2026);
  EXPECT_EQ(now.month, 12);
  EXPECT_EQ(now.day, 18);
  EXPECT_EQ(now.hour, 10);
  EXPECT_EQ(now.minute, 0);
  EXPECT_EQ(now.weekday, 5);
  EXPECT_EQ(PcTimeOfDayHundredths(), 10u * 3600 * 100);
}

TEST_F(ClockTest, AdvanceMovesTimeOfDayInHundredths) {
  clock.Advance(90 * 60 * 1000 + 1234);
  PcDateTime now = PcLocalNow();
  EXPECT_EQ(now.hour, 11);
  EXPECT_EQ(now.minute, 30);
  EXPECT_EQ(now.second, 1);
  EXPECT_EQ(now.hundredths, 23);
  EXPECT_EQ(PcTimeOfDayHundredths(), (11u * 3600 + 30 * 60 + 1) * 100 + 23);
}

TEST_F(ClockTest, MidnightRollsTheDate) {
  clock.Advance(14LL * 3600 * 1000);
  PcDateTime now = PcLocalNow();
  EXPECT_EQ(now.day, 19);
  EXPECT_EQ(now.hour, 0);
  EXPECT_EQ(now.weekday, 6);
  EXPECT_EQ(PcTimeOfDayHundredths(), 0u);
}

TEST_F(ClockTest, SetTimeMovesTheWallClockNotMonotonic) {
  int64_t mono = PcNowMs();
  clock.SetTime(PcDateTime{2027, 1, 1, 23, 59, 59, 50, 5});
  EXPECT_EQ(PcNowMs(), mono);
  clock.Advance(600);
  PcDateTime now = PcLocalNow();
  EXPECT_EQ(now.year, 2027);
  EXPECT_EQ(now.month, 1);
  EXPECT_EQ(now.day, 2);
  EXPECT_EQ(now.hour, 0);
  EXPECT_EQ(now.hundredths, 10);
}

TEST(RealClock, IsMonotonicAndNotFake) {
  PcSetClock(nullptr);
  EXPECT_FALSE(PcGetClock()->IsFake());
  int64_t a = PcNowMs();
  int64_t b = PcNowMs();
  EXPECT_LE(a, b);
  PcDateTime now = PcLocalNow();
  EXPECT_GE(now.year, 2020);
}

}  // namespace
