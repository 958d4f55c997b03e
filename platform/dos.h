// Emulated DOS services on the host file system. Handles are small integers like DOS handles;
// a failed call returns -1 (or a negative value) and leaves the DOS error code in
// DosLastError(). Paths are DOS-style or host paths: a backslash is a separator, a leading
// drive letter is accepted, and the last component of a path that names an existing file is
// found case-insensitively (the program's own files keep their upper-case 8.3 names).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// DOS error codes (function 59h extended error / C-level errno of the DOS library).
constexpr int kDosErrFileNotFound = 2;
constexpr int kDosErrPathNotFound = 3;
constexpr int kDosErrTooManyOpen = 4;
constexpr int kDosErrAccessDenied = 5;
constexpr int kDosErrInvalidHandle = 6;
constexpr int kDosErrDiskFull = 39;  // reported by the write that fell short
constexpr int kDosErrLockViolation = 33;
constexpr int kDosErrSharing = 32;
constexpr int kDosErrGeneral = 31;  // a hard I/O error
constexpr int kDosErrNotSameDevice = 17;
constexpr int kDosErrNoMoreFiles = 18;
constexpr int kDosErrSeek = 25;
constexpr int kDosErrFileExists = 80;

// Access codes of the open call, as the program's file layer names them; kDosShareDenyNone
// added by ShareMode on DOS 3 and later.
constexpr int kDosRead = 1, kDosWrite = 2, kDosReadWrite = 4;
constexpr int kDosShareDenyNone = 0x40;

// File attributes.
constexpr uint8_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrVolume = 0x08,
                  kAttrDirectory = 0x10, kAttrArchive = 0x20;

int DosLastError();
void DosSetLastError(int code);
int DosMajorVersion();  // 6

// Translates a DOS-style path to the host path it names (see above).
std::string DosHostPath(const char* path);

int DosCreate(const char* path);                          // create or truncate, normal attributes
int DosCreateNew(const char* path);                       // fails when the file exists
int DosOpen(const char* path, int accessAndShare);        // access code 1/2/4, share bits ignored
int DosRead(int handle, void* buffer, int count);         // bytes read (0 at end) or -1
int DosWrite(int handle, const void* buffer, int count);  // bytes written (short: disk full) or -1
int64_t DosSeek(int handle, int64_t offset, int origin);  // origin 0 set, 1 current, 2 end; -1
int DosClose(int handle);
// Closes every handle the program opened and clears the error state, the critical-error
// handler and the fault injection (start-up and test fixtures).
void DosResetHandles();
// The host descriptor behind a handle, or -1 (for the platform's own back ends).
int DosHostFd(int handle);
int DosCommit(int handle);  // flush to disk
int64_t DosFileSize(int handle);
int DosTruncate(int handle);  // at the current position
int DosDelete(const char* path);
int DosRename(const char* from, const char* to);
// Puts the file from in the place of to in one step, replacing what stands there (a file, or
// a link itself rather than its target); 0 or -1.
int DosReplace(const char* from, const char* to);
bool DosHandleOpen(int handle);
// 1 when both paths name the same existing file (whatever the spelling, hard or symbolic
// links included), 0 when they do not, -1 when either does not exist.
int DosSameFile(const char* a, const char* b);
// Renames from over to, replacing a file that is there in one step (the DOS rename refuses).
int DosReplaceFile(const char* from, const char* to);
// A text stream for reading on an open handle (the handle belongs to the stream afterwards).
FILE* DosTextStream(int handle, const char* mode);

// Region locks (function 5Ch): 0 on success, else the DOS error code.
int DosLockRegion(int handle, uint32_t offset, uint32_t length);
int DosUnlockRegion(int handle, uint32_t offset, uint32_t length);
// Extended error (function 59h) of the last failure.
struct DosExtendedError {
  int code;
  int errorClass;
  int action;
  int locus;
};
DosExtendedError DosGetExtendedError();

// Directory search (functions 4Eh/4Fh) with DOS wild cards "*" and "?" in the last part.
struct DosFindData {
  char name[256] = {};  // the host name as found
  uint8_t attr = 0;
  uint32_t size = 0;
  uint16_t date = 0, time = 0;  // DOS packed date and time
  void* state = nullptr;        // search handle, released by DosFindClose
};
// 0 when an entry was found, else the DOS error (18 no more files, 3 path not found); the
// search state is released when nothing more is found.
int DosFindFirst(const char* pattern, uint8_t attributes, DosFindData* found);
int DosFindNext(DosFindData* found);
// DOS wild-card match of one name (case ignored; "*.*" also matches a name without a dot).
bool DosWildMatch(const char* pattern, const char* name);
// DOS packed date and time of seconds since 1970 in local time, and back.
void DosPackTime(int64_t secondsSince1970, uint16_t* date, uint16_t* time);
int64_t DosUnpackTime(uint16_t date, uint16_t time);
void DosFindClose(DosFindData* found);

// Current directory as a DOS-style path of the host ("/home/user/kx"); drives are accepted
// and ignored on input.
bool DosGetCurrentDirectory(char* out, size_t size);
int DosChangeDirectory(const char* path);  // 0 or -1
int DosMakeDirectory(const char* path);
int DosRemoveDirectory(const char* path);
char DosCurrentDrive();                 // always 'C'
int DosSelectDrive(char drive);         // accepted, no effect
int64_t DosDiskFree(const char* path);  // bytes free on the file system holding the path
// File date and time in DOS packed form (function 57h) and as seconds since 1970.
int DosGetFileTime(int handle, uint16_t* date, uint16_t* time);
int DosSetFileTime(int handle, uint16_t date, uint16_t time);
int DosSetFileUnixTime(const char* path, int64_t secondsSince1970);
int64_t DosGetFileUnixTime(const char* path);  // -1 when missing
int DosGetAttributes(const char* path);        // attribute byte or -1
// True when the path names a character device (a serial adapter, a terminal).
bool DosIsCharDevice(const char* path);
// Makes the directory and any missing parents above it (mode 0700 for those it makes); 0 when
// the directory exists afterwards, -1 otherwise.
int DosMakeDirectories(const char* path);
// The directory that holds the running program's file ("" when the host does not say), so an
// installed tree finds its shipped data beside it, wherever it was installed.
std::string DosProgramFileDirectory();
// Free memory in bytes, reported as the DOS free far memory (the host's is not limited).
uint32_t DosFreeMemory();

// Environment.
const char* DosGetEnv(const char* name);  // nullptr when unset
int DosPutEnv(const char* nameEqualsValue);

// Child programs. The screen is handed to the host terminal around the child and redrawn
// after it. DosExec runs a program with an argument vector (argv[0] is the program, the list
// ends with nullptr) and no shell; DosShell runs a command line through COMSPEC, else SHELL,
// else /bin/sh, and an empty line starts the shell itself. Both wait and return the exit
// status, or -1 when the program could not be started.
int DosExec(const char* program, const char* const* argv);
int DosShell(const char* commandLine);
// Ends the process at once with the status (no clean-up of the libraries).
[[noreturn]] void DosExit(int status);
// Replaces the program by another one (argv[0] is its name, the list ends with nullptr): the
// host terminal is handed over first; descriptors without close-on-exec (the line) are
// inherited. Returns -1 only when the program could not be started (the terminal is taken
// back, the DOS error set).
int DosReplaceProgram(const char* program, const char* const* argv);
// The host path of the running program's own file ("" when unknown).
std::string DosOwnProgramPath();

// The critical-error handler (interrupt 24h): called when a file operation meets a hard I/O
// error; answers 0 ignore, 1 retry, 2 abort, 3 fail. Device header attribute bit 15 marks a
// character device; name is its 8-character name.
struct DosDeviceHeader {
  uint16_t attribute;
  char name[8];
};
using DosCriticalHandler = int (*)(uint16_t errorCode, uint16_t ax, const DosDeviceHeader* device);
void DosSetCriticalHandler(DosCriticalHandler handler);

// The Ctrl-Break handler (interrupt 23h). The host's interrupt signal (SIGINT: Ctrl-C where
// the terminal is not in raw mode, or a kill) stands for Ctrl-Break: with a handler installed
// it is taken at the next poll and the handler runs; an answer of 1 continues the program, 0
// ends it with status 1. nullptr gives the signal its host default back. While a child
// program runs the signal belongs to the child alone.
using DosBreakHandler = int (*)();
void DosSetBreakHandler(DosBreakHandler handler);

// Fault injection for tests: the next writes put at most this many more bytes on disk (then
// fall short, as on a full disk); -1 removes the limit. Hard I/O errors for the next n calls.
void DosTestLimitWrites(int64_t bytes);
void DosTestHardErrors(int calls);
// Fault injection for tests: the next n opens and creates fail with a sharing violation, as
// on a file another program holds locked (the host itself never refuses an open that way).
void DosTestLockedOpens(int calls);
// The machine model byte at F000:FFFE (FCh AT; FDh PCjr).
uint8_t PcMachineModel();
