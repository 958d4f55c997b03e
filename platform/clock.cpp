// The real clock (monotonic milliseconds and local time) and the fake clock of the tests.
#include "platform/clock.h"

#include <time.h>

namespace {

class HostClock : public PcClock {
 public:
  int64_t MonoMs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
  // The coarse clock is the monotonic one as of the last timer tick, read without the
  // time stamp counter.
  int64_t CoarseMs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
  PcDateTime LocalNow() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return PcLocalFromEpoch(static_cast<int64_t>(ts.tv_sec), static_cast<int64_t>(ts.tv_nsec));
  }
  bool IsFake() const override { return false; }
};

HostClock hostClock;
PcClock* currentClock = &hostClock;

// PcPollNowMs: the last precise reading, the coarse time it was taken at (none yet: the
// lowest value) and the calls since.
int64_t pollNowMs = 0;
int64_t pollCoarseMs = INT64_MIN;
unsigned pollCalls = 0;

// Civil date from days since 1970-01-01 (the inverse of PcDaysFromCivil).
void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(y + (m <= 2));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

}  // namespace

PcDateTime PcLocalFromEpoch(int64_t seconds, int64_t nanoseconds) {
  // The time of day is read many times a second (every time-out check, every status line);
  // the conversion to local time is done once per second value. Any other second, earlier
  // or later, is converted afresh, so midnight, a time-zone change of the season and a
  // clock set back are all seen at once.
  static bool known = false;
  static int64_t knownSeconds = 0;
  static PcDateTime knownTime;
  if (!known || seconds != knownSeconds) {
    time_t secs = static_cast<time_t>(seconds);
    tm local{};
    localtime_r(&secs, &local);
    knownTime.year = local.tm_year + 1900;
    knownTime.month = local.tm_mon + 1;
    knownTime.day = local.tm_mday;
    knownTime.hour = local.tm_hour;
    knownTime.minute = local.tm_min;
    knownTime.second = local.tm_sec;
    knownTime.weekday = local.tm_wday;
    knownSeconds = seconds;
    known = true;
  }
  PcDateTime when = knownTime;
  when.hundredths = static_cast<int>(nanoseconds / 10000000);
  return when;
}

int64_t PcDaysFromCivil(int year, int month, int day) {
  int64_t y = month <= 2 ? year - 1 : year;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t mp = month > 2 ? month - 3 : month + 9;
  int64_t doy = (153 * mp + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

FakeClock::FakeClock(PcDateTime start) : start_(start) {}

PcDateTime FakeClock::LocalNow() {
  int64_t startMs =
      ((static_cast<int64_t>(start_.hour) * 60 + start_.minute) * 60 + start_.second) * 1000 +
      start_.hundredths * 10;
  int64_t total = startMs + (nowMs_ - baseMs_);
  int64_t days = PcDaysFromCivil(start_.year, start_.month, start_.day);
  int64_t dayMs = 86400000;
  int64_t extraDays = total >= 0 ? total / dayMs : -((-total + dayMs - 1) / dayMs);
  total -= extraDays * dayMs;
  days += extraDays;
  PcDateTime when;
  CivilFromDays(days, &when.year, &when.month, &when.day);
  when.hour = static_cast<int>(total / 3600000);
  when.minute = static_cast<int>(total / 60000 % 60);
  when.second = static_cast<int>(total / 1000 % 60);
  when.hundredths = static_cast<int>(total / 10 % 100);
  // 1970-01-01 was a Thursday.
  when.weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);
  return when;
}

void FakeClock::SetTime(PcDateTime when) {
  start_ = when;
  baseMs_ = nowMs_;
}

PcClock* PcGetClock() {
  return currentClock;
}
void PcSetClock(PcClock* clock) {
  currentClock = clock ? clock : &hostClock;
  pollCoarseMs = INT64_MIN;  // the next poll reads the new clock
}
PcClock* RealClock() {
  return &hostClock;
}
int64_t PcNowMs() {
  return currentClock->MonoMs();
}

int64_t PcCoarseNowMs() {
  return currentClock->CoarseMs();
}

int64_t PcPollNowMs() {
  const int64_t coarse = currentClock->CoarseMs();
  if (coarse != pollCoarseMs || ++pollCalls >= 8) {
    pollCoarseMs = coarse;
    pollCalls = 0;
    pollNowMs = currentClock->MonoMs();
  }
  return pollNowMs;
}
PcDateTime PcLocalNow() {
  return currentClock->LocalNow();
}

uint32_t PcTimeOfDayHundredths() {
  PcDateTime now = PcLocalNow();
  return static_cast<uint32_t>(((now.hour * 60 + now.minute) * 60 + now.second) * 100 +
                               now.hundredths);
}
