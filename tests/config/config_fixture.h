// Shared fixture of the config tests: the emulated PC, a program directory in the test's
// temporary directory, and every state the configuration code touches reset.
#pragma once
#include <string>
#include <vector>

#include "app/app.h"
#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/text.h"
#include "config/config.h"
#include "config/macros.h"
#include "config/menus.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/screen.h"
#include "serial/uart.h"
#include "terminal/terminal.h"
#include "tests/support/pc_fixture.h"

class ConfigTest : public PcTest {
 private:
  struct Sampler : PcEventSource {
    std::string* out = nullptr;
    int64_t at = 0;
    bool done = true;
    void Service() override {
      if (!done && PcNowMs() >= at) {
        *out = ScreenText(25);
        done = true;
      }
    }
    int64_t NextDueMs() override { return done ? -1 : at; }
  };
  Sampler sampler_;

 protected:
  void SetUp() override {
    PcTest::SetUp();
    ResetAll();
    VideoInit();
    CopyBounded(ProgramDirectory, TempDir().c_str());
    PcAddEventSource(&sampler_);
  }
  // No whistle while windows open: the screen samples of a test are taken on a quiet screen.
  static void QuietWindows() { CopyBounded(Settings.stopWindowWhistle, "TRUE"); }
  void TearDown() override {
    PcRemoveEventSource(&sampler_);
    PcTest::TearDown();
  }
  // The whole screen as text, rows joined by newlines.
  static std::string Screen() { return ScreenText(25); }
  // len characters of the screen at the absolute column and row (1-based).
  static std::string At(int col, int row, int len) {
    std::string line = ScreenRow(row);
    line.resize(80, ' ');
    return line.substr(size_t(col - 1), size_t(len));
  }
  // Keys as the host terminal sends them, one stroke each, arriving 50 ms apart from now on
  // while the program waits ("\r" Enter, "\x1b" Esc, "\x1b[A" Up ...).
  void TypeLater(const std::vector<std::string>& strokes) {
    int64_t at = PcNowMs();
    for (const std::string& s : strokes) TypeKeysAt(at += 50, s);
  }
  // Copies the screen text into out when the clock reaches atMs (while the program waits).
  void SampleScreenAt(int64_t atMs, std::string* out) {
    sampler_.out = out;
    sampler_.at = atMs;
    sampler_.done = false;
  }
  // Each character of the text as its own stroke.
  static std::vector<std::string> Chars(const std::string& text) {
    std::vector<std::string> out;
    for (char c : text) out.push_back(std::string(1, c));
    return out;
  }
};
