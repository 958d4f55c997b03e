// The emulation's test fixture: the emulated PC with a 25-row screen, the terminal area rows
// 1-24 (status line shown), the settings' defaults, and COM1 attached to a line that records
// what the program sends. Screens are read back as text rows and attributes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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
#include "platform/printer.h"
#include "platform/screen.h"
#include "platform/uart_model.h"
#include "platform/video.h"
#include "serial/uart.h"
#include "terminal/capture.h"
#include "terminal/emulation.h"
#include "terminal/music.h"
#include "terminal/terminal.h"
#include "tests/support/fake_line.h"
#include "tests/support/pc_fixture.h"

// A printer that keeps what it was given.
class RecordingPrinter : public PrinterBackend {
 public:
  uint8_t Write(uint8_t byte) override {
    printed += static_cast<char>(byte);
    return 0x90;
  }
  std::string printed;
};

class EmuTest : public PcTest {
 protected:
  void SetUp() override {
    PcTest::SetUp();
    ResetCase();
  }
  // Everything back to the start of a case: screen, settings, terminal, capture, log, line.
  void ResetCase() {
    if (comPort.vectorsInstalled) ComClose();
    PcVideoReset();
    PcUartReset();
    ResetAll();
    line.sent.clear();
    printer.printed.clear();
    PcUartAttach(1, &line, false);
    Settings.comPort = 1;
    ComOpen();
    PcSetPrinter(&printer);
    Emulation = 0;
    TermBottomRow = 24;
    PrintedLines = 0;
    ResetEmulation();
    ClearWindow();
  }
  void TearDown() override {
    CaptureReset();
    LogReset();
    if (comPort.vectorsInstalled) ComClose();
    PcUartDetach(1);
    PcSetPrinter(nullptr);
    PcTest::TearDown();
  }

  void Feed(const std::string& bytes) {
    for (unsigned char b : bytes) TermPutChar(b);
  }
  // Everything sent to the line so far.
  std::string Sent() {
    ComDrainTx();
    for (int i = 0; i < 10; ++i) PcPoll();
    return line.SentText();
  }
  static std::string Row(int row) { return ScreenRow(row); }
  static int CursorCol() {
    int col = 0, row = 0;
    GetCursorAbs(&col, &row);
    return col;
  }
  static int CursorRow() {
    int col = 0, row = 0;
    GetCursorAbs(&col, &row);
    return row;
  }
  static std::string CursorText() {
    int col = 0, row = 0;
    GetCursorAbs(&col, &row);
    return "cursor " + std::to_string(col) + "," + std::to_string(row);
  }
  // Character and attribute of a cell (1-based, absolute).
  static uint8_t CellChar(int col, int row) { return pcVideo.mem[(row - 1) * 160 + (col - 1) * 2]; }
  static uint8_t CellAttr(int col, int row) {
    return pcVideo.mem[(row - 1) * 160 + (col - 1) * 2 + 1];
  }
  static std::string Hex(uint8_t v) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", v);
    return text;
  }

  FakeLine line;
  RecordingPrinter printer;
};

// Checks on the screen after a case's bytes, written as short text lines:
//   "cursor C,R"          the cursor (absolute)
//   "row R TEXT"          the row's text, trailing blanks removed
//   "attr C,R XX"         the attribute of a cell, two hex digits
//   "char C,R XX"         the character of a cell, two hex digits
//   "sent TEXT"           the bytes sent to the line (C escapes allowed in the case text)
struct EmuCase {
  const char* name;
  int emulation;
  std::string input;
  std::vector<std::string> checks;
};
