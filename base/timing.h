// The clock, the delays and the time and date texts. Times of day are hundredths of a second
// since midnight; short pauses are milliseconds. Every reading of the time goes through the
// platform clock (platform/clock.h), and every pause through the platform's sleep, which
// keeps the line and the keyboard serviced (no busy waiting). The delay loop is still
// calibrated at start-up: its count per millisecond is shown as the "Speed Index".
//
// The text operations return static buffers that the next call of the same operation
// overwrites (each operation has its own buffer).
#pragma once
#include <cstdint>

// Delay-loop count that takes one millisecond; 2250 until CalibrateDelay has run.
extern uint32_t LoopsPerMs;
// Seconds of the last ElapsedString result, for RateFigures.
extern uint32_t ElapsedSeconds;

// LoopsPerMs and ElapsedSeconds back to their starting values.
void TimingReset();

// Hundredths of a second since midnight.
uint32_t ClockHundredths();
// Hundredths since a ClockHundredths value; a midnight in between is allowed for.
uint32_t ElapsedHundredths(uint32_t start);
// Counts the delay loop up to LoopsPerMs once (the measuring step of CalibrateDelay).
void DelayOneMs();
// Spends ms milliseconds, servicing the line and the keyboard meanwhile.
void DelayMs(uint32_t ms);
void DelaySeconds(uint32_t seconds);
// Waits for the clock to change and returns the new value.
uint32_t WaitTickEdge();
// Sets LoopsPerMs by timing the delay loop against the clock.
void CalibrateDelay();

// Writes a number as printf's "%*ld" (blanks in front) or, with zeroPad, "%0*ld" (zeros after
// the sign) would, with width the least number of characters; terminates the text and returns
// the place of the terminator, so that texts can be built piece after piece. The buffer must
// hold the number (up to 20 characters and the sign) or the width, whichever is longer.
char* PutDecimal(char* out, int64_t value, int width, bool zeroPad = false);

// "%2d:%02d.%02d" of three numbers.
const char* FormatHms(int hours, int minutes, int seconds);
// The time of day as FormatHms; the hour 0 is shown as 24.
const char* TimeString();
// "%2d-%02d-%02d" of month, day and the year as two digits.
const char* FormatDate(int month, int day, int year);
// FormatDate of today.
const char* DateString();
// A copy of a time text with ":" at position 3 and "0" for a blank at positions 1 and 4.
const char* NormalizeTime(const char* text);
// In a time text of hour 0 (" 0:..."), blanks that "0" and the ":", then the minute digits
// while they are "0".
void BlankLeadingZeros(char* text);
// Time from a start text "hh:mm.ss" until now, as FormatHms (hours wrap at 24); the total in
// seconds goes to ElapsedSeconds.
const char* ElapsedString(const char* start);
// From a byte count and the line speed in bits per second: characters per second
// (bytes / ElapsedSeconds) and efficiency in per cent (bytes * 1000 / (ElapsedSeconds *
// speed)); both 0 when ElapsedSeconds (or the speed) is 0.
void RateFigures(int32_t bytes, int32_t lineSpeed, int32_t* charsPerSecond, int32_t* efficiency);
