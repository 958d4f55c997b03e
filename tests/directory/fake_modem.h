// A Hayes modem for the dialing tests: each dial command ("ATD..." ended by CR) takes the next
// scripted reply, which arrives after its delay on the fake clock; a CONNECT raises carrier.
// Everything the program sent is kept, and each dial command with the time it was ended.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/uart_model.h"

class FakeModem : public LineBackEnd {
 public:
  struct Reply {
    std::string text;        // "CONNECT 2400", "BUSY", ...; "" for none at all
    int64_t afterMs = 3000;  // after the postfix pause and the flush that ends a command
  };
  struct Dial {
    std::string command;
    int64_t atMs;
  };

  // Replies for the next dials in order; once they are used up, dials get no reply.
  void Script(const std::vector<Reply>& replies) {
    for (const Reply& r : replies) script.push_back(r);
  }
  void Hangup() { lines = kLineCts | kLineDsr; }

  size_t Write(const uint8_t* data, size_t count) override {
    for (size_t i = 0; i < count; ++i) {
      const char c = static_cast<char>(data[i]);
      sent += c;
      if (c != '\r') {
        command += c;
        continue;
      }
      if (command.rfind("ATD", 0) == 0) {
        dials.push_back({command, PcNowMs()});
        if (!script.empty()) {
          Reply r = script.front();
          script.pop_front();
          if (!r.text.empty()) pending.push_back({PcNowMs() + r.afterMs, r.text});
        }
      }
      command.clear();
    }
    return count;
  }
  size_t Available() override { return rx.size(); }
  size_t Read(uint8_t* data, size_t max) override {
    size_t n = rx.size() < max ? rx.size() : max;
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(rx[i]);
    rx.erase(0, n);
    return n;
  }
  uint8_t ModemLines() override { return lines; }
  void SetControl(bool, bool) override {}
  std::string Describe() override { return "fake modem"; }
  void Service() override {
    const int64_t now = PcNowMs();
    for (size_t i = 0; i < pending.size();) {
      if (pending[i].atMs > now) {
        ++i;
        continue;
      }
      rx += "\r\n" + pending[i].text + "\r\n";
      if (pending[i].text.rfind("CONNECT", 0) == 0) lines = kLineCts | kLineDsr | kLineDcd;
      pending.erase(pending.begin() + static_cast<long>(i));
    }
  }
  int64_t NextDueMs() override {
    int64_t due = -1;
    for (const Pending& p : pending)
      if (due < 0 || p.atMs < due) due = p.atMs;
    return due;
  }

  struct Pending {
    int64_t atMs;
    std::string text;
  };
  std::deque<Reply> script;
  std::vector<Pending> pending;
  std::vector<Dial> dials;
  std::string sent, command, rx;
  uint8_t lines = kLineCts | kLineDsr;
};
