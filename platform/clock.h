// The one clock of the program. Production uses the host's monotonic clock and local time;
// tests install a fake clock that moves only when the program sleeps or waits, so a 40-second
// time-out runs in microseconds and the same way every time.
#pragma once
#include <cstdint>

struct PcDateTime {
  int year = 2026, month = 1, day = 1;  // full year, 1-12, 1-31
  int hour = 0, minute = 0, second = 0, hundredths = 0;
  int weekday = 4;  // 0 = Sunday
};

class PcClock {
 public:
  virtual ~PcClock() = default;
  virtual int64_t MonoMs() = 0;  // milliseconds since an arbitrary start
  // The same clock read cheaply, a few milliseconds behind at most: for pacing that only
  // needs to know roughly when it last ran (screen refreshes), read at every poll.
  virtual int64_t CoarseMs() { return MonoMs(); }
  virtual PcDateTime LocalNow() = 0;  // wall-clock date and time of day
  virtual bool IsFake() const = 0;
};

class FakeClock : public PcClock {
 public:
  explicit FakeClock(PcDateTime start = {});
  int64_t MonoMs() override { return nowMs_; }
  PcDateTime LocalNow() override;
  bool IsFake() const override { return true; }
  void Advance(int64_t ms) { nowMs_ += ms; }
  void SetTime(PcDateTime when);  // the wall clock jumps; MonoMs does not

 private:
  int64_t nowMs_ = 0;
  int64_t baseMs_ = 0;  // MonoMs at which start_ held
  PcDateTime start_;
};

PcClock* PcGetClock();
void PcSetClock(PcClock* clock);  // nullptr: the real clock
PcClock* RealClock();
int64_t PcNowMs();
int64_t PcCoarseNowMs();  // PcClock::CoarseMs of the current clock
// The clock for a rule looked at in every poll: the precise clock, read again only once the
// coarse one has moved or at the eighth call since the last reading. It is behind by at most
// seven calls or one step of the coarse clock. A transfer polls for every few bytes it sends,
// and on some hosts a precise reading costs more than the rest of the poll's bookkeeping.
int64_t PcPollNowMs();
PcDateTime PcLocalNow();
// Hundredths since midnight, the DOS get-time value.
uint32_t PcTimeOfDayHundredths();
// The local date and time of a host time (seconds since 1970-01-01 UTC and the nanoseconds
// of that second), as the real clock reports it; hundredths from the nanoseconds.
PcDateTime PcLocalFromEpoch(int64_t seconds, int64_t nanoseconds);
// Days from 1970-01-01 to the date, and back (proleptic Gregorian), for file dates.
int64_t PcDaysFromCivil(int year, int month, int day);
