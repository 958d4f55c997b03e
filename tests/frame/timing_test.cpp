// The clock, the delays and the time texts, on the fake clock.
#include "frame/timing.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/clock.h"
#include "tests/support/pc_fixture.h"

namespace {

// These tests put the fake clock at a chosen time, call a timing function and compare the number
// or text it returns. No real time passes, so delays can be checked exactly. ElapsedSeconds is
// shared state: ElapsedString sets it as a by-product and RateFigures reads it, so a test of the
// rates has to set it first.
class TimingTest : public PcTest {
 protected:
  void SetUp() override {
    PcTest::SetUp();
    TimingReset();
  }
  // The day is a parameter so that a test can step past midnight, from the 18th to the 19th.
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
  // The start is 8639900 and the end 100; adding a day of 8640000 to the negative difference gives
  // 200.
  EXPECT_EQ(ElapsedHundredths(start), 200u);
}

TEST_F(TimingTest, ElapsedSameDay) {
  At(12, 0, 0, 0);
  uint32_t start = ClockHundredths();
  // The clock advances in milliseconds, so 2500 are 250 hundredths.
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
  // The bounds allow 1 to 14 doublings of 2250, at most 36864000.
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
  // The month is filled with a blank, but day and year with zeros.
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

// Zeros are replaced by blanks up to the first figure that counts, so the length stays the same.
// The seconds are never blanked, and any hour other than 0 leaves the text alone.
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
    // The text is changed in place, so it is copied out of the constant first. Its 8 characters
    // and the end mark fit in 16.
    std::strcpy(text, c.in);
    BlankLeadingZeros(text);
    EXPECT_STREQ(text, c.out) << c.name;
  }
}

TEST_F(TimingTest, ElapsedStringAcrossMidnight) {
  At(0, 0, 20, 0, 19);
  // From 86390 to 20 seconds is negative, and a day of 86400 brings it to 30.
  EXPECT_STREQ(ElapsedString("23:59.50"), " 0:00.30");
  EXPECT_EQ(ElapsedSeconds, 30u);
}

TEST_F(TimingTest, ElapsedStringFromAnHour24Start) {
  At(0, 10, 30);
  // Hour 24 in the start is read as hour 0, so 0:10.00 to 0:10.30 is 30 seconds.
  EXPECT_STREQ(ElapsedString("24:10.00"), " 0:00.30");
  At(13, 20, 5);
  EXPECT_STREQ(ElapsedString("11:05.00"), " 2:15.05");
  EXPECT_EQ(ElapsedSeconds, 2u * 3600 + 15 * 60 + 5);
}

TEST_F(TimingTest, RateFigures) {
  int32_t cps = -1, efficiency = -1;
  ElapsedSeconds = 10;
  // 2400 bytes in 10 seconds are 240 a second; at 10 bits each that is the full 2400 baud, so 100
  // percent.
  RateFigures(2400, 2400, &cps, &efficiency);
  EXPECT_EQ(cps, 240);
  EXPECT_EQ(efficiency, 100);
  // A large transfer does not overflow the efficiency product.
  ElapsedSeconds = 1000;
  // Bytes times 10 bits times 100 percent is 11520000000, more than 32 bits can hold.
  RateFigures(11520000, 115200, &cps, &efficiency);
  EXPECT_EQ(cps, 11520);
  EXPECT_EQ(efficiency, 100);
  ElapsedSeconds = 0;
  // With no time elapsed there is nothing to divide by. Both results must be set to 0, since they
  // still hold 11520 and 100 from the call before.
  RateFigures(5000, 2400, &cps, &efficiency);
  EXPECT_EQ(cps, 0);
  EXPECT_EQ(efficiency, 0);
}

}  // namespace
