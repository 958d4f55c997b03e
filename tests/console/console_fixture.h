// Fixture of the console tests: the emulated PC of PcTest (headless screen, empty type-ahead
// buffer, fake clock, recording speaker) and every console, settings and terminal global reset.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "app/app.h"
#include "base/flags.h"
#include "base/settings.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/speaker.h"
#include "platform/video.h"
#include "terminal/emulation.h"
#include "terminal/terminal.h"
#include "tests/support/pc_fixture.h"

class ConsoleTest : public PcTest {
 protected:
  void SetUp() override {
    PcTest::SetUp();
    ResetAll();
    VideoInit();
    SetWindow(1, 1, 80, 25);
  }

  // Types one key: the BIOS key word (scan * 256 + character) with the shifts held.
  static void Key(uint16_t word, uint8_t shift = 0) {
    PcKeyEvent(static_cast<uint8_t>(word >> 8), word, shift);
  }
  static void Keys(std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) Key(w);
  }
  // Types ordinary characters (the scan code does not matter to the program).
  static void Type(const std::string& text) {
    for (unsigned char c : text) Key(static_cast<uint16_t>(0x3900 | c));
  }
  // Fills every cell of the 25-row screen with a pattern of characters and attributes that
  // differs from cell to cell, so a restored area shows any misplaced cell.
  static void FillPattern() {
    uint8_t* mem = VideoMemory();
    for (int i = 0; i < 80 * 25; ++i) {
      mem[i * 2] = static_cast<uint8_t>('!' + i % 90);
      mem[i * 2 + 1] = static_cast<uint8_t>(1 + i % 127);
    }
  }
  static uint16_t CellAt(int col, int row) {  // 1-based absolute
    const uint8_t* p = VideoMemory() + (row - 1) * 160 + (col - 1) * 2;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  static uint8_t CharAt(int col, int row) { return static_cast<uint8_t>(CellAt(col, row)); }
  static uint8_t AttrAt(int col, int row) { return static_cast<uint8_t>(CellAt(col, row) >> 8); }
  // Characters col..col+len-1 of a row.
  static std::string RowText(int row, int col, int len) {
    std::string s;
    for (int c = col; c < col + len; ++c) s += static_cast<char>(CharAt(c, row));
    return s;
  }
};

// Key words of the keys the tests type.
constexpr uint16_t kEnter = 0x1C0D, kBackspace = 0x0E08, kEsc = 0x011B, kTab = 0x0F09;
constexpr uint16_t kHomeKey = 0x4700, kUpKey = 0x4800, kPgUpKey = 0x4900, kLeftKey = 0x4B00;
constexpr uint16_t kRightKey = 0x4D00, kEndKey = 0x4F00, kDownKey = 0x5000, kInsKey = 0x5200;
constexpr uint16_t kDelKey = 0x5300, kCtrlEndKey = 0x7500, kCtrlHomeKey = 0x7700;
constexpr uint16_t kGreyRightKey = 0x4DE0, kF1Key = 0x3B00;
