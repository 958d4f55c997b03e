// The session log "KX.LOG" in the log directory, its printer copy, and the Alt-U timers.
#include <cstdio>
#include <cstring>

#include "base/files.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/timing.h"
#include "console/video.h"
#include "platform/dos.h"
#include "terminal/capture.h"
#include "terminal/emulation.h"

// Appends dated one-line entries to the session log and, while LogPrinter is set, copies them to
// the printer. LogWrite opens the log on first use and leaves it open until LogClose or LogReset,
// of which only LogReset also ends the printer copy. LogOpen and LogHandle change together: a
// failed open leaves them at 0 and -1, so the next entry tries again. The start times kept here
// feed the timer display.
uint8_t LogOpen = 0;
int16_t LogHandle = -1;
uint8_t LogPrinter = 0;
char TimeFixStart[12] = {};
char CallStart[12] = {};

namespace {

void LogPath(char (&out)[128]) {
  if (Settings.logPath[0] == 0) {
    CopyBounded(out, "KX.LOG");
  } else {
    PathJoin(out, Settings.logPath, "KX.LOG");
  }
}

// Creates the log with its first line; false when it could not be created or written.
bool CreateLog(const char* path) {
  const int handle = CreateRetry(path);
  if (handle < 0) return false;
  char line[64];
  const int length = std::snprintf(line, sizeof line, "\r\nLOG STARTED: %s\r\n\r\n", DateString());
  // A short write or a failed close counts as a failure, so the caller reports an error instead of
  // using the file.
  const bool written = WriteRetry(handle, line, length) == length;
  const bool closed = DosClose(handle) == 0;
  return written && closed;
}

int OpenShared(const char* path) {
  const int handle = DosOpen(path, ShareMode(kDosReadWrite));
  // Entries must go after the existing text. If the seek to the end fails, the file is closed
  // again, since writing from the start would overwrite older entries.
  if (handle >= 0 && DosSeek(handle, 0, 2) < 0) {
    DosClose(handle);
    return -1;
  }
  return handle;
}

}  // namespace

void LogReset() {
  if (LogOpen && LogHandle >= 0) DosClose(LogHandle);
  LogOpen = 0;
  LogHandle = -1;
  LogPrinter = 0;
}

void LogClose() {
  if (LogOpen && LogHandle >= 0) DosClose(LogHandle);
  LogOpen = 0;
  LogHandle = -1;
}

// Only a log that does not exist yet is created, and only once: any other failure to open it
// is reported without touching the file.
void LogOpenFile() {
  LogOpen = 1;
  char path[128];
  LogPath(path);
  int handle = OpenShared(path);
  // The error code is read straight after the failed open, before another DOS call can replace it.
  if (handle < 0 && DosLastError() == kDosErrFileNotFound && CreateLog(path)) {
    handle = OpenShared(path);
  }
  if (handle < 0) {
    ConPrintf("ERROR: Cannot open log: %s", Settings.logPath);
    LogOpen = 0;
    LogHandle = -1;
    return;
  }
  LogHandle = static_cast<int16_t>(handle);
}

void LogWrite(const char* text) {
  if (Settings.keepLog[0] == 'F' || Settings.keepLog[0] == 'f') return;
  if (!LogOpen) LogOpenFile();
  if (!LogOpen) return;
  char entry[256];
  CopyBounded(entry, text ? text : "");
  for (char* p = entry; *p; ++p) {
    // CR and LF become "_" too, which keeps each entry on one line. The unsigned comparison leaves
    // characters from 128 up unchanged.
    if (static_cast<unsigned char>(*p) < 32) *p = '_';
  }
  // Six bytes hold the first five characters and the terminator, so a time "hh:mm.ss" is logged as
  // "hh:mm".
  char date[6];
  char time[6];
  CopyBounded(date, DateString());
  CopyBounded(time, TimeString());
  char line[300];
  const int length = std::snprintf(line, sizeof line, "%s %s %s\r\n", date, time, entry);
  // snprintf returns the length it needed, not the length stored. The longest entry gives 5 + 1 +
  // 5 + 1 + 255 + 2 = 269 characters, so the limit is only a guard.
  const int count =
      length < static_cast<int>(sizeof line) ? length : static_cast<int>(sizeof line) - 1;
  WriteRetry(LogHandle, line, count);
  if (LogPrinter) {
    for (int i = 0; i < count; ++i) PrintByte(static_cast<uint8_t>(line[i]));
  }
}

void ShowTimers() {
  char now[12];
  char usedFix[12];
  char usedCall[12];
  // Each text is copied before the next time function is called, so all of them can be printed
  // together afterwards.
  CopyBounded(now, TimeString());
  CopyBounded(usedFix, ElapsedString(TimeFixStart));
  CopyBounded(usedCall, ElapsedString(CallStart));
  ConPuts("\r\n            Time Fix   Session");
  ConPuts("\r\n            --------   --------");
  ConPrintf("\r\nStarting :  %s   %s", TimeFixStart, CallStart);
  ConPrintf("\r\nCurrent  :  %s   %s", now, now);
  ConPuts("\r\n            --------   --------");
  ConPrintf("\r\nUsed     :  %s   %s\r\n", usedFix, usedCall);
}
