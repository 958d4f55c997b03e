// The clock, the delays and the time and date texts.
#include "base/timing.h"

#include <charconv>
#include <cstring>

#include "base/text.h"
#include "platform/clock.h"
#include "platform/events.h"

uint32_t LoopsPerMs = 2250;
uint32_t ElapsedSeconds = 0;

namespace {

constexpr uint32_t kStartLoops = 2250;
constexpr uint32_t kHundredthsPerDay = 8640000;
constexpr int kSecondsPerDay = 86400;
// The buffer of a time text; TimeString and ElapsedString take the whole of FormatHms's.
constexpr size_t kTimeTextSize = 16;
// The calibration doubles the loop count until it runs for 10 milliseconds of the platform
// clock (a finer clock than the hundredths of the time of day, so start-up is not held up by
// it). It stops after 20 doublings whatever happens, which keeps the count within 32 bits,
// and already after 14 when the clock has not moved at all (tens of millions of counts take
// longer than a millisecond on any machine; a clock that stands still while the loop runs is
// the fake clock of the tests).
constexpr int64_t kCalibrationMs = 10;
constexpr int kMaxDoublings = 20;
constexpr int kStillClockDoublings = 14;

// WaitTickEdge gives up after this many sleeps of 1 ms (a clock that stands still).
constexpr int kMaxEdgeWaits = 100;

// The loop counter is volatile so that the compiler keeps the loop it is asked to time.
volatile uint32_t delaySink = 0;

// "hh" of a time text field: digits, blanks allowed in front.
int FieldNumber(const char* text, size_t from, size_t length) {
  size_t n = std::strlen(text);
  if (from >= n) return 0;
  if (from + length > n) length = n - from;
  const char* first = text + from;
  const char* last = first + length;
  while (first < last && *first == ' ') ++first;
  int value = 0;
  std::from_chars(first, last, value);
  return value;
}

// Whether two time texts agree in their first eight characters (or up to an end of text
// that both have in the same place).
bool SameTimeFields(const char* a, const char* b) {
  for (int i = 0; i < 8; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

}  // namespace

void TimingReset() {
  LoopsPerMs = kStartLoops;
  ElapsedSeconds = 0;
}

uint32_t ClockHundredths() {
  return PcTimeOfDayHundredths();
}

uint32_t ElapsedHundredths(uint32_t start) {
  uint32_t now = ClockHundredths();
  if (now < start) now += kHundredthsPerDay;
  return now - start;
}

void DelayOneMs() {
  uint32_t inner = 0;
  for (uint32_t count = 0; count < LoopsPerMs; ++count) {
    inner = inner == 999 ? 0 : inner + 1;
    delaySink = inner;
  }
}

void DelayMs(uint32_t ms) {
  // The host does not busy-wait: the platform sleep spends the time and keeps the line and
  // the keyboard serviced meanwhile.
  if (ms > 0) PcSleepMs(ms);
}

void DelaySeconds(uint32_t seconds) {
  for (uint32_t i = 0; i < seconds; ++i) DelayMs(1000);
}

uint32_t WaitTickEdge() {
  uint32_t start = ClockHundredths();
  for (int wait = 0; wait < kMaxEdgeWaits; ++wait) {
    for (int spin = 0; spin < 50; ++spin) delaySink = static_cast<uint32_t>(spin);
    uint32_t now = ClockHundredths();
    if (now != start) return now;
    PcSleepMs(1);
  }
  return ClockHundredths();
}

void CalibrateDelay() {
  LoopsPerMs = kStartLoops;
  int64_t elapsed = 0;
  for (int doubling = 0;; ++doubling) {
    // No wait for a clock edge: a millisecond of error in at least ten does not matter.
    int64_t start = PcNowMs();
    DelayOneMs();
    elapsed = PcNowMs() - start;
    if (elapsed >= kCalibrationMs || doubling >= kMaxDoublings) break;
    if (elapsed == 0 && doubling >= kStillClockDoublings) break;
    LoopsPerMs *= 2;
  }
  // With a clock that never moved there is nothing to divide by: the count reached stays.
  if (elapsed > 0) LoopsPerMs = static_cast<uint32_t>(LoopsPerMs / elapsed);
  if (LoopsPerMs == 0) LoopsPerMs = 1;
}

char* PutDecimal(char* out, int64_t value, int width, bool zeroPad) {
  // The digits are made from the right, two at a time from a table of the pairs 00 to 99.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char digits[24];
  char* first = digits + sizeof digits;
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  while (magnitude >= 100) {
    const size_t pair = static_cast<size_t>(magnitude % 100) * 2;
    magnitude /= 100;
    first -= 2;
    first[0] = kPairs[pair];
    first[1] = kPairs[pair + 1];
  }
  if (magnitude >= 10) {
    first -= 2;
    first[0] = kPairs[magnitude * 2];
    first[1] = kPairs[magnitude * 2 + 1];
  } else {
    *--first = static_cast<char>('0' + magnitude);
  }
  const int count = static_cast<int>(digits + sizeof digits - first);
  int pad = width - count - (value < 0 ? 1 : 0);
  if (!zeroPad) {
    for (; pad > 0; --pad) *out++ = ' ';
  }
  if (value < 0) *out++ = '-';
  for (; pad > 0; --pad) *out++ = '0';
  std::memcpy(out, first, static_cast<size_t>(count));
  out += count;
  *out = 0;
  return out;
}

const char* FormatHms(int hours, int minutes, int seconds) {
  static char text[kTimeTextSize];
  if (hours < 0 || hours > 99 || minutes < 0 || minutes > 99 || seconds < 0 || seconds > 99) {
    // Only a time of day or a duration of a day is ever shown; anything else is cut to the
    // buffer as the formatted print cuts it.
    FormatText(text, sizeof text, "%2d:%02d.%02d", hours, minutes, seconds);
    return text;
  }
  // Two characters a field, built by hand: this text is made for every status line.
  text[0] = hours >= 10 ? static_cast<char>('0' + hours / 10) : ' ';
  text[1] = static_cast<char>('0' + hours % 10);
  text[2] = ':';
  text[3] = static_cast<char>('0' + minutes / 10);
  text[4] = static_cast<char>('0' + minutes % 10);
  text[5] = '.';
  text[6] = static_cast<char>('0' + seconds / 10);
  text[7] = static_cast<char>('0' + seconds % 10);
  text[8] = 0;
  return text;
}

const char* TimeString() {
  static char text[kTimeTextSize];
  PcDateTime now = PcLocalNow();
  // FormatHms leaves a terminated text in a buffer of the same size: all of it is taken.
  std::memcpy(text, FormatHms(now.hour == 0 ? 24 : now.hour, now.minute, now.second), sizeof text);
  return text;
}

const char* FormatDate(int month, int day, int year) {
  static char text[16];
  // Two digits of the year: 2026 is shown as 26, as 1999 was shown as 99.
  int shortYear = year % 100;
  if (shortYear < 0) shortYear = -shortYear;
  FormatText(text, sizeof text, "%2d-%02d-%02d", month, day, shortYear);
  return text;
}

const char* DateString() {
  static char text[16];
  PcDateTime now = PcLocalNow();
  CopyBounded(text, FormatDate(now.month, now.day, now.year));
  return text;
}

const char* NormalizeTime(const char* in) {
  static char text[16];
  CopyBounded(text, in);
  PadRight(text, 8);
  text[2] = ':';
  if (text[0] == ' ') text[0] = '0';
  if (text[3] == ' ') text[3] = '0';
  return text;
}

void BlankLeadingZeros(char* text) {
  if (std::strlen(text) < 5 || text[0] != ' ' || text[1] != '0') return;
  text[1] = ' ';
  text[2] = ' ';
  if (text[3] != '0') return;
  text[3] = ' ';
  if (text[4] == '0') text[4] = ' ';
}

const char* ElapsedString(const char* start) {
  static char text[kTimeTextSize];
  // The start text of a transfer is read again for every status line: its seconds are kept
  // with its first eight characters, which are all the fields look at.
  static char knownStart[9] = {};
  static int knownSeconds = 0;
  static bool known = false;
  if (!known || !SameTimeFields(knownStart, start)) {
    knownSeconds = (FieldNumber(start, 0, 2) % 24) * 3600 + FieldNumber(start, 3, 2) * 60 +
                   FieldNumber(start, 6, 2);
    size_t n = 0;
    for (; n < 8 && start[n] != 0; ++n) knownStart[n] = start[n];
    knownStart[n] = 0;
    known = true;
  }
  const int startSeconds = knownSeconds;
  PcDateTime now = PcLocalNow();
  int nowSeconds = now.hour * 3600 + now.minute * 60 + now.second;
  int total = ((nowSeconds - startSeconds) % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
  ElapsedSeconds = static_cast<uint32_t>(total);
  std::memcpy(text, FormatHms(total / 3600, (total / 60) % 60, total % 60), sizeof text);
  return text;
}

void RateFigures(int32_t bytes, int32_t lineSpeed, int32_t* charsPerSecond, int32_t* efficiency) {
  *charsPerSecond = 0;
  *efficiency = 0;
  if (ElapsedSeconds == 0) return;
  *charsPerSecond = static_cast<int32_t>(bytes / static_cast<int64_t>(ElapsedSeconds));
  if (lineSpeed <= 0) return;
  int64_t per = static_cast<int64_t>(ElapsedSeconds) * lineSpeed;
  *efficiency = static_cast<int32_t>(static_cast<int64_t>(bytes) * 1000 / per);
}
