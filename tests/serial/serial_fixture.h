// The fixture of the serial tests: COM1 opened on the shared fake line (tests/support), which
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
#include "tests/support/fake_line.h"
#include "tests/support/pc_fixture.h"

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

  FakeLine line;
};
