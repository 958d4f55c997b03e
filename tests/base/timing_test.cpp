// The clock, the delays and the time texts, on the fake clock.
#include "base/timing.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "tests/support/pc_fixture.h"

namespace {

class TimingTest : public PcTest {
 protected:
  void SetUp() override {
    PcTest::SetUp();
    TimingReset();
  }
  void At(int hour, int minute, int second, int hundredths = 0, int day = 18) {
    clock.SetTime(PcDateTime{2026, 12, day, hour, minute, second, hundredths, 5});
  }
};

TEST_F(TimingTest, ClockIsHundredthsSinceMidnight) {
  At(10, 30, 15, 42);
  EXPECT_EQ(ClockHundredths(), 10u * 360000 + 30 * 6000 + 15 * 100 + 42);
}

TEST_F(TimingTest, ElapsedAcrossMidnightAddsADay) {
  At(23, 59, 59, 0);
  uint32_t start = ClockHundredths();
  At(0, 0, 1, 0, 19);
  EXPECT_EQ(ElapsedHundredths(start), 200u);
}

TEST_F(TimingTest, ElapsedSameDay) {
  At(12, 0, 0, 0);
  uint32_t start = ClockHundredths();
  clock.Advance(2500);
  EXPECT_EQ(ElapsedHundredths(start), 250u);
}

TEST_F(TimingTest, DelayMsSleepsOnTheClockInsteadOfSpinning) {
  int64_t before = PcNowMs();
  DelayMs(1500);
  EXPECT_EQ(PcNowMs() - before, 1500);
  DelaySeconds(3);
  EXPECT_EQ(PcNowMs() - before, 4500);
}

TEST_F(TimingTest, CalibrationEndsOnAClockThatStandsStill) {
  // The fake clock does not move while the loop counts: the doubling must stop on its own.
  CalibrateDelay();
  EXPECT_GT(LoopsPerMs, 2250u);
  EXPECT_LE(LoopsPerMs, 2250u << 14);
}

TEST_F(TimingTest, TimeStringShowsHourZeroAs24) {
  At(0, 5, 3);
  EXPECT_STREQ(TimeString(), "24:05.03");
  At(9, 7, 0);
  EXPECT_STREQ(TimeString(), " 9:07.00");
}

TEST_F(TimingTest, DateHasATwoDigitYear) {
  EXPECT_STREQ(DateString(), "12-18-26");
  EXPECT_STREQ(FormatDate(1, 2, 1999), " 1-02-99");
  EXPECT_STREQ(FormatDate(3, 4, 2000), " 3-04-00");
}

TEST_F(TimingTest, FormatHmsPads) {
  EXPECT_STREQ(FormatHms(1, 2, 3), " 1:02.03");
}

struct TimeTextCase {
  const char* name;
  const char* in;
  const char* out;
};

TEST_F(TimingTest, NormalizeTimeFillsBlanksWithZeros) {
  const TimeTextCase cases[] = {
      {"BlankHourDigit", " 9:05.03", "09:05.03"},
      {"BlankMinuteDigit", "12: 5.03", "12:05.03"},
      {"ColonForced", "12x05.03", "12:05.03"},
  };
  for (const TimeTextCase& c : cases) EXPECT_STREQ(NormalizeTime(c.in), c.out) << c.name;
}

TEST_F(TimingTest, BlankLeadingZerosOfHourZero) {
  const TimeTextCase cases[] = {
      {"HourZero", " 0:15.03", "   15.03"},
      {"HourAndTensOfMinutes", " 0:05.03", "    5.03"},
      {"AllMinutesZero", " 0:00.30", "     .30"},
      {"OtherHoursUntouched", " 1:00.30", " 1:00.30"},
      {"TwoDigitHourUntouched", "10:00.00", "10:00.00"},
  };
  for (const TimeTextCase& c : cases) {
    char text[16];
    std::strcpy(text, c.in);
    BlankLeadingZeros(text);
    EXPECT_STREQ(text, c.out) << c.name;
  }
}

TEST_F(TimingTest, ElapsedStringAcrossMidnight) {
  At(0, 0, 20, 0, 19);
  EXPECT_STREQ(ElapsedString("23:59.50"), " 0:00.30");
  EXPECT_EQ(ElapsedSeconds, 30u);
}

TEST_F(TimingTest, ElapsedStringFromAnHour24Start) {
  At(0, 10, 30);
  EXPECT_STREQ(ElapsedString("24:10.00"), " 0:00.30");
  At(13, 20, 5);
  EXPECT_STREQ(ElapsedString("11:05.00"), " 2:15.05");
  EXPECT_EQ(ElapsedSeconds, 2u * 3600 + 15 * 60 + 5);
}

// One start buffer filled with one start text after another (as the next file of a batch
// does), each read afresh; texts that end early count the missing fields as zero.
TEST_F(TimingTest, ElapsedStringFollowsANewStartTextInTheSameBuffer) {
  At(12, 0, 0);
  struct {
    const char* start;
    const char* elapsed;
    uint32_t seconds;
  } cases[] = {
      {"11:00.00", " 1:00.00", 3600},  {"11:30.00", " 0:30.00", 1800},
      {"11:30.01", " 0:29.59", 1799},  {"11:00.00", " 1:00.00", 3600},
      {"11:30", " 0:30.00", 1800},     {"11", " 1:00.00", 3600},
      {"11:30.0", " 0:30.00", 1800},   {"", "12:00.00", 43200},
      {"11:59.59xyz", " 0:00.01", 1},  {"11:59.59abc", " 0:00.01", 1},
      {" 9:05.00", " 2:55.00", 10500}, {"12:00.00", " 0:00.00", 0},
  };
  char start[16];
  for (const auto& c : cases) {
    std::snprintf(start, sizeof start, "%s", c.start);
    EXPECT_STREQ(ElapsedString(start), c.elapsed) << "from \"" << c.start << "\"";
    EXPECT_EQ(ElapsedSeconds, c.seconds) << "from \"" << c.start << "\"";
  }
}

// Numbers built by hand for the status lines read exactly as the C library's formatted print
// makes them, for every width used and the edges of the types.
TEST(PutDecimal, ReadsAsTheFormattedPrint) {
  const int64_t values[] = {0,         1,         -1,        9,         10,           -9,
                            -10,       99,        100,       -99,       999,          1000,
                            12345,     -12345,    99999,     100000,    123456,       1048576,
                            INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN, INT64_MIN + 1};
  for (const int64_t v : values) {
    for (int width = 0; width <= 7; ++width) {
      for (const bool zero : {false, true}) {
        char want[64], got[64];
        std::snprintf(want, sizeof want, zero ? "%0*lld" : "%*lld", width, (long long)v);
        std::memset(got, 'x', sizeof got);
        char* end = PutDecimal(got, v, width, zero);
        EXPECT_STREQ(got, want) << v << " width " << width << (zero ? " zeros" : "");
        EXPECT_EQ(end, got + std::strlen(want)) << v << " width " << width;
      }
    }
  }
}

TEST(PutDecimal, PiecesFollowOneAnother) {
  char text[32];
  char* p = PutDecimal(text, 7, 3);
  *p++ = ':';
  PutDecimal(p, 5, 2, true);
  EXPECT_STREQ(text, "  7:05");
}

// Every hour, minute and second a time text can carry, and values outside them, against the
// formatted print (cut to the 15 characters the text holds).
TEST(FormatHmsText, ReadsAsTheFormattedPrint) {
  auto check = [](int h, int m, int s) {
    char want[64];
    std::snprintf(want, sizeof want, "%2d:%02d.%02d", h, m, s);
    want[15] = 0;
    ASSERT_STREQ(FormatHms(h, m, s), want) << h << " " << m << " " << s;
  };
  for (int h = -2; h <= 101; ++h) {
    for (int m = -1; m <= 100; ++m) check(h, m, (h * 7 + m) % 102 - 1);
  }
  for (int s = -2; s <= 101; ++s) check(23, 59, s);
  check(INT_MAX, INT_MIN, 5);
  check(123456, 7, 8);
}

TEST_F(TimingTest, RateFigures) {
  int32_t cps = -1, efficiency = -1;
  ElapsedSeconds = 10;
  RateFigures(2400, 2400, &cps, &efficiency);
  EXPECT_EQ(cps, 240);
  EXPECT_EQ(efficiency, 100);
  // A large transfer does not overflow the efficiency product.
  ElapsedSeconds = 1000;
  RateFigures(11520000, 115200, &cps, &efficiency);
  EXPECT_EQ(cps, 11520);
  EXPECT_EQ(efficiency, 100);
  ElapsedSeconds = 0;
  RateFigures(5000, 2400, &cps, &efficiency);
  EXPECT_EQ(cps, 0);
  EXPECT_EQ(efficiency, 0);
}

}  // namespace
