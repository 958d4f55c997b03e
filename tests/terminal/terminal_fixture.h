// Fixture of the terminal-loop tests: the emulated PC (fake clock, headless screen) with every
// component reset, COM1 open on a scripted line whose received bytes, sent bytes and carrier
// the test controls, and helpers to read cells of the screen.
#pragma once
#include <deque>
#include <string>

#include "app/app.h"
#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/timing.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/events.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "platform/uart_model.h"
#include "platform/video.h"
#include "serial/uart.h"
#include "terminal/capture.h"
#include "terminal/emulation.h"
#include "terminal/terminal.h"
#include "tests/support/pc_fixture.h"

// A line whose far end is the test: bytes to receive, bytes sent, and the modem lines.
class ScriptedLine : public LineBackEnd {
 public:
  size_t Write(const uint8_t* data, size_t count) override {
    sent.append(reinterpret_cast<const char*>(data), count);
    return count;
  }
  size_t Available() override { return incoming.size(); }
  size_t Read(uint8_t* data, size_t max) override {
    size_t n = 0;
    while (n < max && !incoming.empty()) {
      data[n++] = incoming.front();
      incoming.pop_front();
    }
    return n;
  }
  uint8_t ModemLines() override { return lines; }
  void SetControl(bool dtr, bool) override {
    if (!dtr) ++dtrDrops;
  }
  void SetBreak(bool on) override {
    if (on) ++breaks;
  }
  // No description: the UART status line is then the same on every machine.
  std::string Describe() override { return ""; }
  void Service() override {}

  std::deque<uint8_t> incoming;
  std::string sent;
  uint8_t lines = kLineCts | kLineDsr;
  int dtrDrops = 0, breaks = 0;
};

class TerminalTest : public PcTest {
 protected:
  void SetUp() override {
    PcTest::SetUp();
    ResetAll();
    PcUartReset();
    ResetEmulation();
    PcUartAttach(1, &line, false);
    ComOpen();
    consoleHooks.backgroundPoll = [](int activity) { return BackgroundPoll(activity); };
    consoleHooks.remoteKeys = [] { return RemoteKeys != 0; };
    Pump();
    line.sent.clear();
    PendingStart = 0;
    OpenDirectoryAtStart = 0;
    TerminalScreenReset();
  }
  void TearDown() override {
    ComClose();
    PcUartReset();
    KeyboardReset();
    CaptureReset();
    PcTest::TearDown();
  }

  // Lets the UART model move bytes both ways.
  void Pump() {
    for (int i = 0; i < 8; ++i) PcSleepMs(5);
  }
  // Bytes arriving from the remote, taken into the receive ring.
  void Receive(const std::string& bytes) {
    for (char c : bytes) line.incoming.push_back(static_cast<uint8_t>(c));
    for (int i = 0; i < 100 && !line.incoming.empty(); ++i) PcSleepMs(2);
    Pump();
  }
  // What went out on the line so far (and forgets it).
  std::string TakeSent() {
    Pump();
    std::string s = line.sent;
    line.sent.clear();
    return s;
  }

  // Cells of the screen, 1-based column and row.
  static std::string Cells(int col, int row, int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
      s += static_cast<char>(pcVideo.mem[static_cast<size_t>((row - 1) * 160 + (col - 1 + i) * 2)]);
    return s;
  }
  static uint8_t AttrAt(int col, int row) {
    return pcVideo.mem[static_cast<size_t>((row - 1) * 160 + (col - 1) * 2 + 1)];
  }
  static std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

  ScriptedLine line;
};

// Scan codes and BIOS words of the keys the tests press.
constexpr uint16_t kKeyY = 0x1559, kKeyN = 0x314E, kKeyEsc = 0x011B, kKeyEnter = 0x1C0D,
                   kKeySpace = 0x3920, kKeyBackspace = 0x0E08;
