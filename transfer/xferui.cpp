// Transfer window output and the small questions of a transfer.
#include "transfer/xferui.h"

#include <cctype>
#include <cstdio>

#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "serial/modem.h"
#include "transfer/framing.h"
#include "transfer/stats.h"

namespace {

void Observe(const char* text) {
  if (transferHooks.message != nullptr && text[0] != 0) transferHooks.message(text);
}

}  // namespace

void XferAt(int col, int row, const char* format, ...) {
  char text[200];
  va_list args;
  va_start(args, format);
  // Text beyond 199 characters is cut off, so a long path cannot overrun the buffer.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  GotoXY(col, row);
  ConPuts(text);
  // Clearing after the text removes the tail of a longer message printed on this row before.
  ClearToEol();
  Observe(text);
}

void XferPrint(const char* format, ...) {
  char text[200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ConPuts(text);
  Observe(text);
}

void XferClearRow(int row) {
  GotoXY(1, row);
  ClearToEol();
}

void XferCrcMode() {
  GotoXY(1, 10);
  ConPuts(" CRC");
  if (TransferMode.megaLink) {
    ConPuts("-32");
    if (crcStart == 0xFFFF) ConPuts("f");
  }
  ConPuts(" Mode. ");
}

// The format is filled at run time with name as its sole argument, so it may hold one %s and no
// other conversion.
void XferBanner(const char* format, const char* name) {
  char text[120];
  std::snprintf(text, sizeof text, format, name);
  ConPuts(text);
  Observe(text);
}

int XferAsk(int left, int top, int right, int bottom, const char* title, const char* text,
            const char* question, bool alarmFirst, TransferQuestion kind, const char* path) {
  if (transferHooks.ask != nullptr) {
    const int answer = transferHooks.ask(kind, path);
    if (answer != 0) return answer;
  }
  WinOpen(left, top, right, bottom, title);
  CursorShow();
  if (text != nullptr) ConPuts(text);
  if (alarmFirst) AlarmUntilKey(0);
  ConPuts(question);
  KeyFlush(0);
  int answer = 0;
  while (answer != 'Y' && answer != 'N' && answer != 27) {
    char key[8] = {};
    answer = std::toupper(KeyGet(key));
  }
  CursorHide();
  WinClose();
  return answer;
}

namespace {

uint8_t AskContinue(TransferQuestion kind) {
  if (ContinueResetErrors != nullptr) ContinueResetErrors();
  const int answer =
      XferAsk(60, 18, 80, 22, "", nullptr, "\r\n Continue? y/n ", false, kind, nullptr);
  if (answer == 'N') {
    transferAlive = 0;
    return kCan;
  }
  return kNak;
}

}  // namespace

uint8_t ContinuePrompt() {
  return AskContinue(kAskContinue);
}

uint8_t StopPrompt() {
  return AskContinue(kAskStop);
}
