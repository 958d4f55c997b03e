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
#include "tests/support/fake_line.h"
#include "tests/support/pc_fixture.h"

class TerminalTest : public PcTest {
 protected:
  void SetUp() override {
    PcTest::SetUp();
    ResetAll();
    PcUartReset();
    ResetEmulation();
    // No DCD, and no description: the UART status line is then the same on every machine.
    line.lines = kLineCts | kLineDsr;
    line.describe = "";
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
    line.Arrive(bytes);
    FakeLinePoll([&] { return line.rx.empty(); }, 200, 2);
    Pump();
  }
  // What went out on the line so far (and forgets it).
  std::string TakeSent() {
    Pump();
    return line.TakeSent();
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

  FakeLine line;
};

// Scan codes and BIOS words of the keys the tests press.
constexpr uint16_t kKeyY = 0x1559, kKeyN = 0x314E, kKeyEsc = 0x011B, kKeyEnter = 0x1C0D,
                   kKeySpace = 0x3920, kKeyBackspace = 0x0E08;
