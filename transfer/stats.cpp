// Transfer window rows, status lines, progress bar, estimate, rating and log lines.
#include "transfer/stats.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "base/timing.h"
#include "config/screentext.h"
#include "console/video.h"
#include "platform/dos.h"
#include "serial/uart.h"
#include "terminal/capture.h"
#include "transfer/receiver.h"
#include "transfer/sender.h"
#include "transfer/xferui.h"

constinit int16_t progressColumn = 6;

namespace {

constexpr int kBarRow = 15;
constexpr int kBarLast = 75;

int32_t LinkRate() {
  const uint32_t rate = comPort.linkRate != 0 ? comPort.linkRate : comPort.lineRate;
  return rate == 0 ? 2400 : int32_t(rate);
}

// ConPuts of a text, with each run of ordinary characters handed to the console as one run
// of cells (the same cells, cursor and scrolling as one character after the other).
void PutText(const char* text) {
  for (;;) {
    const size_t run = std::strcspn(text, "\b\n\r");
    if (run != 0) ConPutGlyphs(reinterpret_cast<const uint8_t*>(text), int(run));
    text += run;
    if (*text == 0) return;
    ConPutc(uint8_t(*text++));
  }
}

void ShowStatusLine(const char* line) {
  GotoXY(5, 6);
  PutText(line);
  if (transferHooks.status != nullptr) transferHooks.status(line);
}

// Appends a text and returns the place of its terminator.
char* PutString(char* out, const char* text) {
  const size_t n = std::strlen(text);
  std::memcpy(out, text, n + 1);
  return out + n;
}

// The same for a fixed text, whose length is known here.
template <size_t N>
char* PutFixed(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N);
  return out + N - 1;
}

}  // namespace

void StatsReset() {
  progressColumn = 6;
}

void DrawTransferDivider() {
  // Across the whole window on its row 14: the junctions stand on the side frames and join
  // them. Without a frame around it (a window as wide as the screen) it stops at the edges.
  const int left = WinLeft > 1 ? WinLeft - 1 : 1;
  const int right = WinRight < kVideoCols ? WinRight + 1 : kVideoCols;
  if (right - left < 1) return;
  char line[kVideoCols + 1];
  const int width = right - left + 1;
  line[0] = char(0xC6);
  for (int i = 1; i < width - 1; ++i) line[i] = char(0xCD);
  line[width - 1] = char(0xB5);
  line[width] = 0;
  ConWriteAt(left, WinTop + 13, line);
  char label[40];
  std::snprintf(label, sizeof label, "%c [Esc] to exit transfer %c", 0x11, 0x10);
  ConWriteAt(WinLeft + 27, WinTop + 13, label);
}

void DrawFieldLabels(bool sending) {
  GotoXY(1, 2);
  ShowScreenText(sending ? kSectionSendFields : kSectionReceiveFields);
}

void ShowEstimate(int32_t size) {
  const int32_t blocks = (size + 127) / 128;
  const int64_t seconds = int64_t(size) * 1000 / (int64_t(LinkRate()) * 84);
  char time[24];
  std::snprintf(time, sizeof time, "%ld.%02ld", long(seconds / 60), long(seconds % 60));
  XferAt(2, 12, "%ld Blocks.  %s Transfer Time.", long(blocks), time);
}

void StatusTail(char* out, size_t size, int32_t fileSize, int32_t bytesLeft,
                const char* startTime) {
  if (bytesLeft < 0) bytesLeft = 0;
  // The tail is built here piece after piece (elapsed, time left, rate, CR LF) and then cut
  // to the caller's size; every piece is short, so text has room for all of them.
  char text[96];
  CopyBounded(text, ElapsedString(startTime), 16);
  BlankLeadingZeros(text);
  char* p = text + std::strlen(text);
  const int32_t done = fileSize > bytesLeft ? fileSize - bytesLeft : 0;
  const int32_t rate = ElapsedSeconds != 0 ? int32_t(done / int32_t(ElapsedSeconds)) : 0;
  if (fileSize > 1000000000 || rate < 15) {
    p = PutFixed(p, "     n/a    ");
  } else {
    const int32_t secs = bytesLeft / rate;
    char hms[24];
    char* h = PutDecimal(hms, secs / 3600, 2);
    *h++ = ':';
    h = PutDecimal(h, secs / 60 % 60, 2, true);
    *h++ = '.';
    PutDecimal(h, secs % 60, 2, true);
    BlankLeadingZeros(hms);
    *p++ = ' ';
    p = PutString(p, hms);
    p = PutFixed(p, "   ");
    if (fileSize > 0) {
      int end = int((int64_t(done) * 69 + 1) / fileSize + 6);
      if (end > kBarLast) end = kBarLast;
      // The bar runs along the window's row 15, its bottom edge, between the corners
      // (screen columns 6 to 75): written in place, so nothing in the window moves.
      char cells[kBarLast + 1];
      int n = 0;
      for (int col = progressColumn; col <= end; ++col) cells[n++] = char(0xB1);
      cells[n] = 0;
      if (n > 0) ConWriteAt(progressColumn, WinTop + kBarRow - 1, cells);
      if (end > progressColumn) progressColumn = int16_t(end);
    }
  }
  if (rate < 15) {
    p = PutFixed(p, "      ");
  } else {
    p = PutDecimal(p, rate, 5);
    *p++ = ' ';
  }
  p = PutFixed(p, "\r\n");
  const size_t length = size_t(p - text);
  if (length < size) {
    std::memcpy(out, text, length + 1);
  } else {
    CopyBounded(out, text, size);
  }
}

void SendStatus() {
  char tail[80];
  StatusTail(tail, sizeof tail, sender.fileSize, sender.bytesLeft, sender.startTime);
  // "%6ld     %4d     ", then "%4d       " or "STREAM     ", then "%3u  %s".
  char line[240];
  char* p = PutDecimal(line, sender.blocksSent, 6);
  p = PutFixed(p, "     ");
  p = PutDecimal(p, sender.errorsTotal, 4);
  p = PutFixed(p, "     ");
  if (outstanding < 9) {
    p = PutDecimal(p, outstanding, 4);
    p = PutFixed(p, "       ");
  } else {
    p = PutFixed(p, "STREAM     ");
  }
  p = PutDecimal(p, lastBlockSent, 3);
  p = PutFixed(p, "  ");
  PutString(p, tail);
  ShowStatusLine(line);
}

void ReceiveStatus() {
  char tail[80];
  StatusTail(tail, sizeof tail, receiver.fileSize, receiver.bytesLeft, receiver.startTime);
  // "%6ld     %4d       %3d      %3d  %s".
  char line[240];
  char* p = PutDecimal(line, receiver.blocksReceived, 6);
  p = PutFixed(p, "     ");
  p = PutDecimal(p, receiver.errorsTotal, 4);
  p = PutFixed(p, "       ");
  p = PutDecimal(p, receiver.expectedBlock & 0xFF, 3);
  p = PutFixed(p, "      ");
  p = PutDecimal(p, receiver.receivedNumber, 3);
  p = PutFixed(p, "  ");
  PutString(p, tail);
  ShowStatusLine(line);
}

void ShowTransferMessage(const char* text) {
  XferAt(2, 8, "%s", text);
}

int32_t FileResult(int handle, const char* logText) {
  ClearToEol();
  char text[120];
  CopyBounded(text, logText, sizeof text);
  for (char* p = text; *p != 0; ++p) *p = char(std::toupper(uint8_t(*p)));
  const int64_t size = DosFileSize(handle);
  const int32_t length = size < 0 ? 0 : int32_t(size);
  if (length == 0) return 0;
  int32_t cps = 0, efficiency = 0;
  RateFigures(length, LinkRate(), &cps, &efficiency);
  char rating[24], sizeText[24];
  int32_t byteResult = length;
  if (efficiency == 0 || efficiency > 500) {
    CopyBounded(rating, "    ??  ", sizeof rating);
    CopyBounded(sizeText, "    ??  ", sizeof sizeText);
    cps = 0;
    byteResult = 0;
  } else {
    std::snprintf(rating, sizeof rating, "%6ld %%", long(efficiency));
    std::snprintf(sizeText, sizeof sizeText, "%8ld", long(length));
  }
  XferPrint(" Performance Rating: %s.  %ld cps.\r\n", rating, long(cps));
  const char* tx = std::strstr(text + 1, "TX:");
  if (transferHooks.countBytes != nullptr) transferHooks.countBytes(tx != nullptr, length);
  char elapsed[16];
  FormatText(elapsed, sizeof elapsed, "%s",
             FormatHms(int(ElapsedSeconds / 3600), int(ElapsedSeconds / 60 % 60),
                       int(ElapsedSeconds % 60)));
  char line[200];
  std::snprintf(line, sizeof line, "  %-23s%s  %s  %s", text, sizeText, elapsed, rating);
  LogWrite(line);
  return byteResult;
}

void ExternalLog(const char* logFile, const char* title) {
  char name[80];
  CopyBounded(name, title, sizeof name);
  const size_t len = std::strlen(name);
  name[len > 5 ? len - 5 : 0] = 0;
  char line[300];
  std::snprintf(line, sizeof line, "  %s LOG", name);
  LogWrite(line);
  const int handle = DosOpen(logFile, kDosRead);
  if (handle < 0) return;
  FILE* f = DosTextStream(handle, "r");
  if (f == nullptr) return;
  int files = 0;
  int64_t bytes = 0;
  char text[256];
  while (std::fgets(text, sizeof text, f) != nullptr) {
    size_t n = std::strcspn(text, "\r\n");
    text[n] = 0;
    if (text[0] != ' ' || n <= 45) continue;
    long size = 0;
    std::sscanf(text + 12, "%ld", &size);
    if (size <= 0) continue;
    const char dir = text[11];
    const char* way = dir == 'S' ? "TX:" : dir == 'R' ? "RX:" : "??:";
    const char* base = text + 1;
    for (const char* p = text; *p != 0; ++p) {
      if (*p == '\\' || *p == ':') base = p + 1;
    }
    std::snprintf(line, sizeof line, "    %s %-12s%9ld", way, base, size);
    LogWrite(line);
    if (dir == 'S' && transferHooks.countBytes != nullptr)
      transferHooks.countBytes(true, int32_t(size));
    ++files;
    bytes += size;
  }
  std::fclose(f);
  int32_t cps = 0, efficiency = 0;
  RateFigures(int32_t(bytes), LinkRate(), &cps, &efficiency);
  char elapsed[16];
  CopyBounded(elapsed,
              FormatHms(int(ElapsedSeconds / 3600), int(ElapsedSeconds / 60 % 60),
                        int(ElapsedSeconds % 60)),
              sizeof elapsed);
  XferPrint("\r\n\n%s: %d files, %ld cps.\r\n", name, files, long(cps));
  std::snprintf(line, sizeof line, "  %s: %d FILES  %ld BYTES  %s TIME  %ld CPS", name, files,
                long(bytes), elapsed, long(cps));
  LogWrite(line);
}
