// The fake clock and the calendar arithmetic (day counts checked against Python's datetime).
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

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

// The real clock's local time of a host second, against the C library's conversion of that
// same second, in a zone with summer time. The seconds asked for go forward within a second,
// across a minute, midnight, the year's end and both summer-time changes, and backwards.
class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    hadTz_ = tz != nullptr;
    if (hadTz_) savedTz_ = tz;
    // Central European time without a zone file: one hour east, two in summer, changing on
    // the last Sundays of March (02:00) and October (03:00).
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", savedTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void ExpectLocal(int64_t seconds, int64_t nanoseconds) {
    const time_t t = time_t(seconds);
    tm want{};
    localtime_r(&t, &want);
    const PcDateTime got = PcLocalFromEpoch(seconds, nanoseconds);
    const std::string what = "second " + std::to_string(seconds);
    EXPECT_EQ(got.year, want.tm_year + 1900) << what;
    EXPECT_EQ(got.month, want.tm_mon + 1) << what;
    EXPECT_EQ(got.day, want.tm_mday) << what;
    EXPECT_EQ(got.hour, want.tm_hour) << what;
    EXPECT_EQ(got.minute, want.tm_min) << what;
    EXPECT_EQ(got.second, want.tm_sec) << what;
    EXPECT_EQ(got.weekday, want.tm_wday) << what;
    EXPECT_EQ(got.hundredths, int(nanoseconds / 10000000)) << what;
  }
  bool hadTz_ = false;
  std::string savedTz_;
};

TEST_F(LocalTimeTest, EverySecondReadsAsTheLibraryConversion) {
  // 2026-03-29 00:59:55 UTC (summer time begins at 01:00 UTC), 2026-10-25 00:59:55 UTC (it
  // ends), 2026-12-31 22:59:55 UTC (local midnight of the new year), 2026-12-18 09:00:00.
  const int64_t starts[] = {1774745995, 1792889995, 1798757995, 1797584400};
  for (const int64_t start : starts) {
    for (int64_t s = start; s < start + 12; ++s) {
      for (const int64_t ns :
           {int64_t(0), int64_t(9999999), int64_t(500000000), int64_t(999999999)}) {
        ExpectLocal(s, ns);
      }
    }
  }
}

TEST_F(LocalTimeTest, SummerTimeBeginsBetweenTwoSecondsOfTheSameMinuteCount) {
  // 01:59:59 winter time is followed by 03:00:00 summer time.
  const PcDateTime before = PcLocalFromEpoch(1774745999, 0);
  EXPECT_EQ(before.hour, 1);
  EXPECT_EQ(before.minute, 59);
  EXPECT_EQ(before.second, 59);
  const PcDateTime after = PcLocalFromEpoch(1774746000, 0);
  EXPECT_EQ(after.hour, 3);
  EXPECT_EQ(after.minute, 0);
  EXPECT_EQ(after.second, 0);
  EXPECT_EQ(after.day, 29);
}

TEST_F(LocalTimeTest, AClockSetBackIsSeenAtOnce) {
  const std::vector<int64_t> seconds = {1797584400,         1797584401,         1797584400,
                                        1797584400 - 86400, 1797584400 - 86400, 1797584401,
                                        1792893595,         1792889995,         1792893595};
  for (const int64_t s : seconds) ExpectLocal(s, 250000000);
}

// A clock whose precise and coarse readings the test sets apart, counting precise readings.
class SteppedClock : public PcClock {
 public:
  int64_t MonoMs() override {
    ++readings;
    return mono;
  }
  int64_t CoarseMs() override { return coarse; }
  PcDateTime LocalNow() override { return {}; }
  bool IsFake() const override { return true; }
  int64_t mono = 1000, coarse = 1000;
  int readings = 0;
};

// The poll clock reads the precise clock at the first call on a clock, then at the eighth
// call after a reading, or at once when the coarse clock has moved.
TEST(PollClock, ReadsThePreciseClockEveryEighthCallOrWhenTheCoarseOneMoves) {
  SteppedClock clock;
  PcSetClock(&clock);
  EXPECT_EQ(PcPollNowMs(), 1000);
  EXPECT_EQ(clock.readings, 1);
  clock.mono = 1003;  // the precise clock moves on within one coarse step
  for (int call = 1; call <= 7; ++call) EXPECT_EQ(PcPollNowMs(), 1000) << "call " << call;
  EXPECT_EQ(PcPollNowMs(), 1003);
  EXPECT_EQ(clock.readings, 2);
  clock.mono = 1005;
  clock.coarse = 1004;
  EXPECT_EQ(PcPollNowMs(), 1005);
  EXPECT_EQ(clock.readings, 3);
  SteppedClock other;
  other.mono = other.coarse = 1004;  // a new clock with the same coarse time is read at once
  PcSetClock(&other);
  EXPECT_EQ(PcPollNowMs(), 1004);
  EXPECT_EQ(other.readings, 1);
  PcSetClock(nullptr);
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
