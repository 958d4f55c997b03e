// The one fake line of the tests: a back end whose far end is the test. It delivers bytes now
// or at given fake-clock times, changes the modem lines at given times, records every byte
// the UART sent (with the time it was sent), every control change as a short text line
// ("dtr off rts on", "format 2400 8N1", "break on") and the last word format, and can be told
// to take bytes only from a time on or only so many. FakeLinePoll is the poll helper: the
// program sleeps in small steps, so the UART model moves bytes both ways, until a condition
// holds or the time is up.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/uart_model.h"

class FakeLine : public LineBackEnd {
 public:
  struct Arrival {
    int64_t atMs;
    std::string bytes;
  };
  struct LineChange {
    int64_t atMs;
    uint8_t lines;
  };
  struct Sent {
    int64_t atMs;
    uint8_t byte;
  };

  // Bytes that arrive from the remote at a clock time (now when atMs is in the past), or now.
  void ArriveAt(int64_t atMs, const std::string& bytes) { arrivals.push_back({atMs, bytes}); }
  void Arrive(const std::string& bytes) { rx += bytes; }
  // The modem lines (kLine* bits) from a clock time on.
  void LinesAt(int64_t atMs, uint8_t l) { changes.push_back({atMs, l}); }

  // What the UART sent so far, as text; TakeSent also forgets it.
  std::string SentText() const {
    std::string s;
    for (const Sent& x : sent) s += static_cast<char>(x.byte);
    return s;
  }
  std::string TakeSent() {
    std::string s = SentText();
    sent.clear();
    return s;
  }

  void Service() override {
    int64_t now = PcNowMs();
    for (size_t i = 0; i < arrivals.size();) {
      if (arrivals[i].atMs <= now) {
        rx += arrivals[i].bytes;
        arrivals.erase(arrivals.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
    for (size_t i = 0; i < changes.size();) {
      if (changes[i].atMs <= now) {
        lines = changes[i].lines;
        changes.erase(changes.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
  }
  int64_t NextDueMs() override {
    int64_t due = -1;
    for (const Arrival& a : arrivals)
      if (due < 0 || a.atMs < due) due = a.atMs;
    for (const LineChange& c : changes)
      if (due < 0 || c.atMs < due) due = c.atMs;
    return due;
  }
  size_t Write(const uint8_t* data, size_t count) override {
    int64_t now = PcNowMs();
    if (now < acceptFromMs) return 0;
    size_t n = std::min(count, acceptLimit);
    for (size_t i = 0; i < n; ++i) sent.push_back({now, data[i]});
    acceptLimit -= std::min(acceptLimit, n);
    return n;
  }
  size_t WriteRoom() override { return writeRoom; }
  size_t Available() override { return rx.size(); }
  size_t Read(uint8_t* data, size_t max) override {
    size_t n = std::min(max, rx.size());
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(rx[i]);
    rx.erase(0, n);
    return n;
  }
  uint8_t ModemLines() override { return lines; }
  void SetControl(bool dtr, bool rts) override {
    if (!dtr) ++dtrDrops;
    Log(std::string("dtr ") + (dtr ? "on" : "off") + " rts " + (rts ? "on" : "off"));
  }
  void SetFormat(const LineFormat& f) override {
    static const char kParity[] = "NEOMS";
    format = f;
    char buf[64];
    std::snprintf(buf, sizeof buf, "format %u %d%c%d", f.rate, f.dataBits, kParity[f.parity],
                  f.stopBits);
    Log(buf);
  }
  void SetBreak(bool on) override {
    if (on) ++breaks;
    Log(on ? "break on" : "break off");
  }
  std::string Describe() override { return describe; }
  bool Absent() override { return absent; }

  void Log(const std::string& s) {
    log.push_back(s);
    logMs.push_back(PcNowMs());
  }
  bool Logged(const std::string& s) const {
    return std::find(log.begin(), log.end(), s) != log.end();
  }
  int64_t LoggedAt(const std::string& s) const {
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i] == s) return logMs[i];
    return -1;
  }

  std::vector<Arrival> arrivals;
  std::vector<LineChange> changes;
  std::string rx;  // bytes the remote sent that the UART has not taken yet
  std::vector<Sent> sent;
  std::vector<std::string> log;
  std::vector<int64_t> logMs;
  LineFormat format;  // the last word format the UART was programmed for
  uint8_t lines = kLineCts | kLineDsr | kLineDcd;
  int dtrDrops = 0, breaks = 0;  // DTR drops and breaks started
  int64_t acceptFromMs = std::numeric_limits<int64_t>::min();
  size_t acceptLimit = std::numeric_limits<size_t>::max();
  bool absent = false;                 // the device is gone (unplugged) until set back
  size_t writeRoom = 0;                // what the line promises to take (0: it cannot say)
  std::string describe = "fake line";  // the sign-on line's name of the line
};

// Sleeps stepMs at a time (the UART model and every event source run meanwhile) until done
// returns true or maxMs of clock time have passed; true when done held.
inline bool FakeLinePoll(const std::function<bool()>& done, int64_t maxMs, int stepMs = 1) {
  const int64_t until = PcNowMs() + maxMs;
  while (!done()) {
    if (PcNowMs() >= until) return false;
    PcSleepMs(static_cast<uint32_t>(stepMs));
  }
  return true;
}
