// ASCII upload (Alt-A and the script's ASCII command).
#include "utility/ascii.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/files.h"
#include "base/settings.h"
#include "base/timing.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/events.h"
#include "serial/modem.h"
#include "serial/uart.h"
#include "terminal/emulation.h"
#include "terminal/terminal.h"
#include "transfer/framing.h"
#include "utility/fileutil.h"

namespace {

constexpr uint32_t kPacingWait = 500;  // hundredths: the longest wait for the pacing character
constexpr char kEndOfFileMark = 0x1A;  // SUB

std::string Upper(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Waits while more than limit bytes are queued for the line, showing the remote's echo
// meanwhile; at once on a port that does not answer.
void RingWait(int limit) {
  if (comPort.uartKind == kUartInoperative) return;
  while (transferAlive) {
    const int queued = (comPort.txHead + kTxRingSize - comPort.txTail) % kTxRingSize;
    if (queued <= limit) return;
    ComCtsWait();
    RxDrain();
    TransferAbortCheck();
    if ((comPort.txHead + kTxRingSize - comPort.txTail) % kTxRingSize > limit) PcIdleMs(2);
  }
}

// Waits up to five seconds for the pacing character, every received byte shown.
void PacingWait(int pacing) {
  RingWait(5);
  ComDrainTx();
  const uint32_t start = ClockHundredths();
  while (transferAlive && ElapsedHundredths(start) <= kPacingWait) {
    const int b = ComGetByte();
    if (b < 0) {
      TransferAbortCheck();
      PcIdleMs(5);
      continue;
    }
    TermPutChar(static_cast<uint8_t>(b));
    TransferAbortCheck();
    if (b == pacing) return;
  }
}

void SendChar(uint8_t c, bool echo) {
  if (!transferAlive) return;
  if (Settings.asciiCharDelayMs > 0) {
    ComDrainTx();
    DelayMs(static_cast<uint32_t>(Settings.asciiCharDelayMs));
  }
  ComPutByte(c);
  if (echo) TermPutChar(c);
  TransferAbortCheck();
}

// Shows what the remote still sends until the line has been quiet for half a second.
void ShowUntilQuiet() {
  RxDrain();
  int empty = 0;
  while (empty < 125) {
    if (ComRxCount() > 0) {
      RxDrain();
      empty = 0;
    } else {
      DelayMs(4);
      ++empty;
    }
  }
}

}  // namespace

int AsciiPacingChar(const char* setting) {
  const std::string s = Upper(setting);
  if (s.empty()) return -1;
  if (s == "CR" || s == "|") return '\r';
  if (s == "LF") return '\n';
  return static_cast<uint8_t>(setting[0]);
}

std::string AsciiEndOfLine(const char* setting) {
  const std::string s = Upper(setting);
  std::string eol;
  if (s.find("CR") != std::string::npos || s.find('|') != std::string::npos) eol = "\r";
  if (s.find("LF") != std::string::npos) eol += "\n";
  return eol.empty() ? "\n" : eol;
}

void AsciiTransmit(const char* fileName) {
  const int pacing = AsciiPacingChar(Settings.pacingChar);
  const std::string eol = AsciiEndOfLine(Settings.asciiEolMode);
  WinOpen(15, 6, 62, 10, "Transmit ASCII File");
  transferAlive = 1;
  FILE* stream = nullptr;
  if (fileName != nullptr && fileName[0] != '\0') {
    stream = OpenTextRetry(fileName);
  } else {
    char name[512];
    stream = AskFileName("", "", name, sizeof name);
  }
  WinClose();
  if (stream == nullptr) return;

  ComXoffPause(1);
  ComDrainFlush();
  const bool echo = Settings.asciiLocalEcho[0] == 'T' || HalfDuplex != 0;
  const bool pad = Settings.padEmptyLines[0] == 'T';
  // A line is sent whole however long it is: cutting it would put an end of line into the
  // remote's copy that the file does not have.
  TextLineReader reader(stream, static_cast<size_t>(-1) >> 1);
  std::string line;
  bool first = true;
  while (transferAlive && reader.Next(&line)) {
    if (!first && Settings.asciiLineDelayMs > 0)
      DelayMs(static_cast<uint32_t>(Settings.asciiLineDelayMs));
    first = false;
    if (!line.empty() && line[0] == kEndOfFileMark) continue;
    if (line.empty() && pad) line = "  ";
    for (char c : line) SendChar(static_cast<uint8_t>(c), echo);
    for (char c : eol) SendChar(static_cast<uint8_t>(c), echo);
    RingWait(40);
    if (pacing >= 0) PacingWait(pacing);
  }
  std::fclose(stream);
  CursorShow();
  ShowUntilQuiet();
  ComXoffPause(0);
  Alarm(0);
}
