// File services with retries, the uniform error reports, the fatal-abort path and the memory
// check. The critical-error handler is in critical.cpp.
#include "base/files.h"

#include <cstdarg>
#include <cstring>

#include "base/flags.h"
#include "base/text.h"
#include "base/timing.h"

uint16_t LastError = 0;
uint8_t DosMajor = 0;
constinit BaseHooks baseHooks{};

namespace {

constexpr int kMaxCallErrors = 20;      // a failing read or write is retried this often
constexpr int kCreateAttempts = 32;     // the 32nd failed create is reported
constexpr int kOpenLockedRetries = 30;  // a file locked elsewhere: 30 retries a second apart
constexpr int kLockAttempts = 20;
constexpr uint8_t kAttrFile = kAttrReadOnly | kAttrHidden | kAttrSystem;

void NoteError() {
  LastError = static_cast<uint16_t>(DosLastError());
}

// A missing file, or a directory of its path that does not exist.
bool NotFound(int code) {
  return code == kDosErrFileNotFound || code == kDosErrPathNotFound;
}

// A file another program holds locked for a while: worth waiting for. Access the system
// denies (permissions, a read-only file system, a directory in the way) stays denied however
// long the program waits, so it is reported at once.
bool LockedForNow(int code) {
  return code == kDosErrSharing || code == kDosErrLockViolation;
}

}  // namespace

void Say(const char* format, ...) {
  if (baseHooks.write == nullptr) return;
  char text[kSayBytes];
  va_list args;
  va_start(args, format);
  FormatTextV(text, sizeof text, format, args);
  va_end(args);
  baseHooks.write(text);
}

void SayClearToEol() {
  if (baseHooks.clearToEol != nullptr) baseHooks.clearToEol();
}

void BaseHooksReset() {
  baseHooks = BaseHooks{};
}

void FilesReset() {
  LastError = 0;
  DosMajor = static_cast<uint8_t>(DosMajorVersion());
  CritRepeat = 0;
  CritLastCode = 0;
  CritLastAx = 0;
}

int ShareMode(int access) {
  if (DosMajor == 0) DosMajor = static_cast<uint8_t>(DosMajorVersion());
  return DosMajor >= 3 ? access | kDosShareDenyNone : access;
}

int FileExists(const char* path) {
  DosFindData found;
  int result = DosFindFirst(path, kAttrFile, &found);
  DosFindClose(&found);
  return result == 0 ? 1 : 0;
}

int DirExists(const char* path) {
  char directory[256];
  CopyBounded(directory, path);
  size_t n = std::strlen(directory);
  if (n > 0 && directory[n - 1] == '\\') directory[n - 1] = '\0';
  char pattern[270];
  FormatText(pattern, sizeof pattern, "%s\\*.*", directory);
  DosFindData found;
  int result = DosFindFirst(pattern, kAttrFile | kAttrDirectory, &found);
  DosFindClose(&found);
  if (result == 0) return 1;
  // DOS finds "." in every directory but the root; a host directory that is empty has no
  // entry to find, so its attributes decide.
  int attributes = DosGetAttributes(directory[0] == '\0' ? "\\" : directory);
  return attributes >= 0 && (attributes & kAttrDirectory) != 0 ? 1 : 0;
}

int CreateRetry(const char* path) {
  for (int failures = 1;; ++failures) {
    int handle = DosCreate(path);
    if (handle >= 0) return handle;
    NoteError();
    if (failures >= kCreateAttempts || !LockedForNow(LastError)) {
      ReportFileError("create", path);
      return -1;
    }
    DelayMs(1000);
  }
}

int CloseReport(int handle, const char* path) {
  if (DosClose(handle) == 0) return 0;
  NoteError();
  ReportFileError("close", path);
  return -1;
}

FILE* OpenTextRetry(const char* path) {
  for (int retries = 0;; ++retries) {
    int handle = DosOpen(path, ShareMode(kDosRead));
    if (handle >= 0) {
      FILE* stream = DosTextStream(handle, "r");
      if (stream == nullptr) DosClose(handle);
      return stream;
    }
    NoteError();
    if (LockedForNow(LastError) && retries < kOpenLockedRetries) {
      DelayMs(1000);
      continue;
    }
    if (!NotFound(LastError)) ReportFileError("open", path);
    return nullptr;
  }
}

int ReadRetry(int handle, void* buffer, int count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int done = 0, errors = 0;
  while (done < count) {
    int got = DosRead(handle, out + done, count - done);
    if (got < 0) {
      NoteError();
      if (++errors > kMaxCallErrors) return got;
      DelayMs(500);
      continue;
    }
    if (got == 0) break;  // end of file
    done += got;
  }
  return done;
}

int WriteRetry(int handle, const void* buffer, int count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  int done = 0, errors = 0;
  while (done < count) {
    const int want = count - done;
    int put = DosWrite(handle, in + done, want);
    if (put < 0) {
      NoteError();
      if (++errors > kMaxCallErrors) return -1;
      DelayMs(500);
      continue;
    }
    done += put;
    // A write that falls short is a full disk: what is missing will not get there.
    if (put < want) break;
  }
  if (done < count) {
    LastError = kDosErrDiskFull;
    return -1;
  }
  return done;
}

int SeekCheck(int handle, int32_t offset, int origin) {
  int64_t position = DosSeek(handle, offset, origin);
  if (position < 0) {
    NoteError();
    return -1;
  }
  return 0;
}

namespace {

int RegionRetry(int (*operation)(int, uint32_t, uint32_t), int handle, uint32_t offset,
                uint32_t length) {
  int result = 0;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    result = operation(handle, offset, length);
    if (result == 0) return 0;
    LastError = static_cast<uint16_t>(result);
    // Only "retry" and "delay and retry" (actions 1 and 2) are worth waiting for.
    if (DosGetExtendedError().action > 2) return result;
    DelayMs(1000);
  }
  return result;
}

}  // namespace

int LockRegion(int handle, uint32_t offset, uint32_t length) {
  return RegionRetry(DosLockRegion, handle, offset, length);
}

int UnlockRegion(int handle, uint32_t offset, uint32_t length) {
  return RegionRetry(DosUnlockRegion, handle, offset, length);
}

void DisplayPath(char* out, size_t size, const char* path) {
  CopyBounded(out, path, size);
  if (std::strchr(out, '/') == nullptr) return;
  for (char* p = out; *p != '\0'; ++p)
    if (*p == '\\') *p = '/';
}

void ReportFileError(const char* verb, const char* path) {
  char shown[300];
  DisplayPath(shown, sizeof shown, path);
  Say("\r\n\nERROR: unable to %s: %s\r\n\n\a", verb, shown);
  DelayMs(5000);
}

void ShowError(const char* text) {
  Say("\r\n ERROR: %s", text);
  SayClearToEol();
  Say("\r\n");
  SayClearToEol();
}

void ShowCannot(const char* text) {
  char line[300];
  FormatText(line, sizeof line, "cannot %s", text);
  ShowError(line);
}

void ShowCannotAccess(const char* name) {
  char upper[256];
  CopyBounded(upper, name);
  UpperText(upper);
  char line[280];
  FormatText(line, sizeof line, "access %s", upper);
  ShowCannot(line);
}

void FatalAbort(const char* text) {
  // The port goes first, so its interrupt is removed whatever happens after.
  if (baseHooks.serialClose != nullptr) baseHooks.serialClose();
  if (baseHooks.showCursor != nullptr) baseHooks.showCursor();
  Say("\r\n\nProgram aborted!  %s\r\n\n", text);
  SayClearToEol();
  char reason[200];
  FormatText(reason, sizeof reason, "Program aborted!  %s", text);
  ExitMessage(reason);
  DelayMs(1000);
  ProgramExit(1);
}

int FreeMemoryKb() {
  return static_cast<int>(DosFreeMemory() / 1024);
}

int StackLeft() {
  volatile char here = 0;
  auto low = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&here));
  // The stack grows down from StackBase; only the distance in the low 16 bits is meaningful.
  auto used = static_cast<uint16_t>(StackBase - low);
  if (StackBase == 0 || used > StackSize) return StackSize;
  return StackSize - used;
}

void OutOfMemoryCheck(int limitKb) {
  int freeKb = FreeMemoryKb();
  int stackLeft = StackLeft();
  if (freeKb >= limitKb && stackLeft >= 1280) return;
  Say("\r\nMemory left = %d  Memory limit = %d  Stack left = %d", freeKb, limitKb, stackLeft);
  FatalAbort("Out of memory!");
}

void PathJoin(char* out, size_t size, const char* directory, const char* name) {
  FormatText(out, size, "%s\\%s", directory, name);
}

void ProgramFile(char* out, size_t size, const char* name) {
  PathJoin(out, size, ProgramDirectory, name);
}

int ChangeDirectory(const char* path) {
  if (path == nullptr || path[0] == '\0') return 1;
  char previous[256];
  if (!DosGetCurrentDirectory(previous, sizeof previous)) previous[0] = '\0';
  char target[256];
  CopyBounded(target, path);
  if (std::strlen(target) >= 2 && target[1] == ':' &&
      ((target[0] >= 'A' && target[0] <= 'Z') || (target[0] >= 'a' && target[0] <= 'z'))) {
    char drive = target[0];
    if (drive >= 'a') drive = static_cast<char>(drive - 'a' + 'A');
    DosSelectDrive(drive);
    // A drive alone means its root.
    if (target[2] == '\0') CopyBounded(target + 2, "\\", sizeof target - 2);
  }
  if (DosChangeDirectory(target) != 0) {
    NoteError();
    if (previous[0] != '\0') DosChangeDirectory(previous);
    return 0;
  }
  return 1;
}

char ShowCurrentDirectory() {
  char current[256];
  if (!DosGetCurrentDirectory(current, sizeof current)) current[0] = '\0';
  Say("   Current Directory: %s\r\n", current);
  return DosCurrentDrive();
}

char AttrChar(uint8_t attribute) {
  if (attribute & kAttrDirectory) return '\\';
  if (attribute & kAttrVolume) return 'v';
  if (attribute & kAttrSystem) return 's';
  if (attribute & kAttrHidden) return 'h';
  if (attribute & kAttrReadOnly) return 'r';
  return ' ';
}
