// A scripted line for the serial tests and the fixture that opens COM1 on it. The line
// delivers bytes and modem-line changes at given fake-clock times and records what the UART
// sent (with the time of each byte) and every control change as short text lines.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/timing.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/host.h"
#include "platform/screen.h"
#include "platform/uart_model.h"
#include "serial/modem.h"
#include "serial/uart.h"
#include "tests/support/pc_fixture.h"

class ScriptedLine : public LineBackEnd {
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

  // Bytes that arrive from the remote at a clock time (now when atMs is in the past).
  void ArriveAt(int64_t atMs, const std::string& bytes) { arrivals.push_back({atMs, bytes}); }
  void Arrive(const std::string& bytes) { rx += bytes; }
  void LinesAt(int64_t atMs, uint8_t l) { changes.push_back({atMs, l}); }

  std::string SentText() const {
    std::string s;
    for (const Sent& x : sent) s += static_cast<char>(x.byte);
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
    Log(std::string("dtr ") + (dtr ? "on" : "off") + " rts " + (rts ? "on" : "off"));
  }
  void SetFormat(const LineFormat& f) override {
    static const char kParity[] = "NEOMS";
    char buf[64];
    std::snprintf(buf, sizeof buf, "format %u %d%c%d", f.rate, f.dataBits, kParity[f.parity],
                  f.stopBits);
    Log(buf);
  }
  void SetBreak(bool on) override { Log(on ? "break on" : "break off"); }
  std::string Describe() override { return "scripted line"; }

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
  std::string rx;
  std::vector<Sent> sent;
  std::vector<std::string> log;
  std::vector<int64_t> logMs;
  uint8_t lines = kLineCts | kLineDsr | kLineDcd;
  int64_t acceptFromMs = std::numeric_limits<int64_t>::min();
  size_t acceptLimit = std::numeric_limits<size_t>::max();
  size_t writeRoom = 0;  // what the line promises to take (0: it cannot say)
};

// The emulated PC with COM1 on a scripted line, opened at 2400 bit/s 8-N-1.
class SerialTest : public PcTest {
 protected:
  void SetUp() override {
    PcTest::SetUp();
    ResetAll();
    PcUartAttach(1, &line, false);
    comPort.lineRate = 2400;
  }
  void TearDown() override {
    ComClose();
    PcUartReset();
    ComReset();
    PcTest::TearDown();
  }
  void ResetAll() {
    PcUartReset();
    ::ResetAll();
    Quiet = 1;
  }
  void Open() {
    ComOpen();
    line.log.clear();
    line.logMs.clear();
  }
  // Takes every received byte that waits now.
  std::string Drain() {
    std::string s;
    for (int b; (b = ComGetByte()) >= 0;) s += static_cast<char>(b);
    return s;
  }
  // Polls ComGetByte, 1 ms apart, for up to ms of clock time.
  std::string ReadFor(int64_t ms) {
    std::string s;
    int64_t until = PcNowMs() + ms;
    while (PcNowMs() < until) {
      int b = ComGetByte();
      if (b >= 0) {
        s += static_cast<char>(b);
      } else {
        DelayMs(1);
      }
    }
    return s;
  }
  bool ScreenHas(const std::string& text) { return ScreenText().find(text) != std::string::npos; }

  ScriptedLine line;
};
