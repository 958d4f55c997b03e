// The test fixture of the emulated PC: a fake clock at 2026-12-18 10:00:00, the headless
// renderer (50 host rows), video and keyboard reset, DOS handles and host settings cleared,
// a recording speaker, and a unique temporary directory removed afterwards. Keys are typed as
// the host terminal would send them (through the decoder and the keyboard hook), as single
// BIOS words, or scheduled to arrive at a clock time while the program waits.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/keydecode.h"
#include "platform/speaker.h"

class PcTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Terminal bytes ("\x1b[A", "abc", "\x1bx") decoded into strokes; each stroke goes through
  // PcKeyEvent, so the keyboard hook runs as for a real key. A lone ESC at the end is Esc.
  // Strokes that do not fit the type-ahead buffer are held and given at the next polls as
  // the program reads keys, as the host keyboard does with a burst.
  void TypeKeys(const std::string& terminalBytes);
  // One key event: hardware scan, BIOS word (0 for none) and shift flags.
  void PressKey(uint8_t scan, uint16_t biosWord, uint8_t shift = 0);
  // A BIOS key word as a key event with the word's high byte as the scan code.
  void PushKeyWord(uint16_t biosWord, uint8_t shift = 0);
  // Terminal bytes that arrive when the clock reaches atMs (PcNowMs time), while the program
  // sleeps or waits.
  void TypeKeysAt(int64_t atMs, const std::string& terminalBytes);

  // The temporary directory of this test (no trailing slash) and a path inside it.
  const std::string& TempDir() const { return tempDir_; }
  std::string TempPath(const std::string& name) const { return tempDir_ + "/" + name; }
  // Makes the temporary directory the current one until the test ends.
  void EnterTempDir();
  // Writes a file in the temporary directory; returns its path.
  std::string WriteTempFile(const std::string& name, const std::string& contents);
  // The contents of a file ("" when missing).
  static std::string ReadFile(const std::string& path);

  FakeClock clock{PcDateTime{2026, 12, 18, 10, 0, 0, 0, 5}};
  RecordingSpeaker speaker;

 private:
  class ScheduledKeys : public PcEventSource {
   public:
    void Service() override;
    int64_t NextDueMs() override;
    void GiveHeld();
    std::vector<PcKeyStroke> held;
    struct Entry {
      int64_t atMs;
      std::string bytes;
    };
    std::vector<Entry> entries;
  };
  ScheduledKeys scheduled_;
  std::string tempDir_;
  std::string savedCwd_;
};
