// File services of the program: create, open, read and write with retries (files on a shared
// drive are often briefly locked), region locks, the uniform error reports, the fatal-abort
// path, the memory check, program-directory paths, and the critical-error handler.
//
// Conventions: paths are DOS-style (a backslash is a separator, a drive letter is accepted);
// handles are DOS handles of platform/dos.h. A failing operation returns -1 (or a negative
// value, or nullptr) and leaves the DOS error code in LastError; the operations that report
// say so below, the others leave reporting to the caller. Messages go to the active window.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/dos.h"

// DOS error code of the last failed file call (2 not found, 4 too many open files, 5 denied).
extern uint16_t LastError;
// DOS major version; 3 and later enables the share modes.
extern uint8_t DosMajor;
// The critical-error record: repeats of the same error in a row, and that error's code and AX.
extern uint16_t CritRepeat;
extern uint16_t CritLastCode, CritLastAx;
// Stack given to the program; with StackBase (base/flags.h) gives the stack left.
constexpr uint16_t StackSize = 16384;

// Clears LastError and the critical-error record (start-up, tests).
void FilesReset();

// Calls from the floor up into the layers above it. app/ installs them (InstallHooks); a null
// slot does nothing, so with no console installed the reports are simply not shown.
struct BaseHooks {
  // Writes a text in the active window as the console's ConPuts does: every message of the
  // reports and the critical-error handler goes through it.
  void (*write)(const char* text) = nullptr;
  // Blanks the rest of the cursor's row in the active window (the console's ClearToEol).
  void (*clearToEol)() = nullptr;
  // Makes the cursor visible again before a fatal message (the console's CursorShow).
  void (*showCursor)() = nullptr;
  // Closes the serial port and removes its interrupt; FatalAbort and the critical-error abort
  // call it before anything is printed (the serial layer's ComClose).
  void (*serialClose)() = nullptr;
};
extern BaseHooks baseHooks;
void BaseHooksReset();

// Formats like printf, cut at kSayBytes, and writes through baseHooks.write.
constexpr size_t kSayBytes = 1936;
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// baseHooks.clearToEol when installed.
void SayClearToEol();

// Access code (kDosRead, kDosWrite, kDosReadWrite) plus deny-none sharing on DOS 3 and later.
int ShareMode(int access);
// 1 when the path names a file (read-only, hidden and system files included), else 0.
int FileExists(const char* path);
// 1 when the path names a directory with something in it that a search finds, else 0.
int DirExists(const char* path);

// Creates (truncates) the file, retrying once a second while another program holds it locked
// (32 attempts); any other failure (a missing path, too many open files, access the system
// denies) fails at once. Reports "create" on failure and returns -1; else the handle.
int CreateRetry(const char* path);
// Closes the handle; reports "close" on failure. 0 or -1.
int CloseReport(int handle, const char* path);
// Opens a text stream for reading; retries for 30 s while another program holds the file
// locked. A missing file returns nullptr silently; other failures (access the system denies
// among them) are reported at once.
FILE* OpenTextRetry(const char* path);
// Reads up to count bytes straight into the buffer, in as few calls as the system takes,
// retrying a failing call (20 errors, 500 ms apart). A transfer moves its whole disk buffer in
// one call rather than in small pieces, which would double the system calls of every block.
// Returns the bytes read: less than count means end of file, and a caller that needs the
// whole count (a record) treats less as a failure. Negative: the read kept failing.
int ReadRetry(int handle, void* buffer, int count);
// Writes count bytes the same way. Returns count, or -1 when the data did not all reach the
// file (a hard error that kept failing, or a write that fell short: disk full,
// LastError = kDosErrDiskFull). Never prints.
int WriteRetry(int handle, const void* buffer, int count);
// Seeks (origin 0 start, 1 current, 2 end); 0, or -1 when the position would be negative or
// the seek failed.
int SeekCheck(int handle, int32_t offset, int origin);
// Region locks with up to 20 attempts a second apart while DOS suggests a retry. 0 on
// success, else the DOS error code of the last attempt.
int LockRegion(int handle, uint32_t offset, uint32_t length);
int UnlockRegion(int handle, uint32_t offset, uint32_t length);

// A path as messages show it: one that is a host path (it holds a "/") shows every separator
// as "/", so a name joined to it with "\\" does not read as part of the directory's name.
void DisplayPath(char* out, size_t size, const char* path);
template <size_t N>
void DisplayPath(char (&out)[N], const char* path) {
  DisplayPath(out, N, path);
}
// "\r\n\nERROR: unable to %s: %s\r\n\n\a" with the verb and the path (as DisplayPath shows
// it), then a 5 s wait.
void ReportFileError(const char* verb, const char* path);
// "\r\n ERROR: %s" and the rest of the line and the next cleared.
void ShowError(const char* text);
// ShowError of "cannot %s".
void ShowCannot(const char* text);
// ShowCannot of "access %s" with the name upper-cased.
void ShowCannotAccess(const char* name);
// The one orderly way out on an unrecoverable error: closes the serial port, shows the
// cursor, prints "\r\n\nProgram aborted!  %s\r\n\n", waits 1 s and ends with status 1.
[[noreturn]] void FatalAbort(const char* text);
// Free far memory in KB (the emulated DOS free memory).
int FreeMemoryKb();
// Stack bytes left below StackBase (the host stack is not limited: reports StackSize).
int StackLeft();
// Aborts with "Out of memory!" after the memory report when less than limitKb KB are free or
// fewer than 1280 bytes of stack are left.
void OutOfMemoryCheck(int limitKb);

// "%s\\%s" of a directory and a name, bounded by the output size.
void PathJoin(char* out, size_t size, const char* directory, const char* name);
template <size_t N>
void PathJoin(char (&out)[N], const char* directory, const char* name) {
  PathJoin(out, N, directory, name);
}
// PathJoin with ProgramDirectory.
void ProgramFile(char* out, size_t size, const char* name);
template <size_t N>
void ProgramFile(char (&out)[N], const char* name) {
  ProgramFile(out, N, name);
}
// "%s\\%s.DIR" of the phone-directory path (the DP setting) and "KX".
void DefaultDirectoryFile(char* out, size_t size);
template <size_t N>
void DefaultDirectoryFile(char (&out)[N]) {
  DefaultDirectoryFile(out, N);
}

// Changes the current directory (a drive letter and colon is accepted; a drive alone means
// its root). An empty path succeeds with nothing done. 1 ok; 0 failed, back where it was.
int ChangeDirectory(const char* path);
// Prints "   Current Directory: %s\r\n"; returns the current drive letter.
char ShowCurrentDirectory();
// The mark of a directory entry: "\\" directory, "v" volume, "s" system, "h" hidden,
// "r" read-only (first that applies), else a blank.
char AttrChar(uint8_t attribute);

// The critical-error handler DOS calls on a hard error: reports the error, waits 5 s, and
// answers retry (1) until the same error came 15 times in a row, then abort (2) after closing
// the serial port. Installed by the serial port's opening code.
int CriticalErrorHandler(uint16_t errorCode, uint16_t ax, const DosDeviceHeader* device);
void InstallCriticalHandler();
