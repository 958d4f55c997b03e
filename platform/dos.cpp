// Emulated DOS file services on the host file system: path translation, handles with DOS
// error codes, region locks, the critical-error handler and its fault injection.
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos_internal.h"
#include "platform/events.h"

namespace {

// Each open file is a slot in a table indexed by its DOS handle. Opens and creates translate the
// path, open the host file and take the lowest free slot from 5 to 254, so at most 250 files are
// open at once. Later calls turn the handle back into a host descriptor. Failures leave a DOS code
// in lastError, which successful calls do not clear, so it means something only right after a
// failure.
constexpr int kMaxHandles = 255;
constexpr int kFirstUserHandle = 5;  // 0-4: standard input, output, error, aux, printer

// A slot is free exactly when fd is negative. The access mode is kept because DosLockRegion picks
// its lock type from it.
struct HandleSlot {
  int fd = -1;
  int access = 0;  // O_RDONLY, O_WRONLY or O_RDWR
};

HandleSlot handles[kMaxHandles];
int lastError = 0;
DosCriticalHandler criticalHandler = nullptr;
// Bytes that may still be written, counted over all handles together; negative means no limit.
int64_t writeLimit = -1;
int hardErrors = 0;
int lockedOpens = 0;

// Uses lstat, so a link whose target is missing still counts as an existing name.
bool PathExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Follows links, so a link to a directory counts as a directory.
bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of dir whose name equals name ignoring case (the smallest when several do).
bool FindIgnoringCase(const std::string& dir, const std::string& name, std::string* found) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
    // Keeping the smallest name in byte order makes the answer independent of the order readdir
    // gives: of "readme" and "README" it is "README".
    if (!any || std::strcmp(e->d_name, found->c_str()) < 0) *found = e->d_name;
    any = true;
  }
  closedir(d);
  return any;
}

std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Handles 0 to 2 map straight to the host descriptors of the same number; 3 and 4 have no host
// counterpart and give -1, as does a free slot.
int HandleFd(int handle) {
  if (handle >= 0 && handle < kFirstUserHandle) return handle <= 2 ? handle : -1;
  if (handle < 0 || handle >= kMaxHandles) return -1;
  return handles[handle].fd;
}

// Takes ownership of fd: when the table is full it is closed here, so the caller must not close it
// again.
int NewHandle(int fd, int access) {
  for (int h = kFirstUserHandle; h < kMaxHandles; ++h)
    if (handles[h].fd < 0) {
      handles[h].fd = fd;
      handles[h].access = access;
      return h;
    }
  close(fd);
  lastError = kDosErrTooManyOpen;
  return -1;
}

int BadHandle() {
  lastError = kDosErrInvalidHandle;
  return -1;
}

// Asks the critical-error handler what to do about a hard error; 1 retry, 3 fail, 0 ignore.
int AskCriticalHandler(bool writing) {
  // With no handler installed every hard error fails the call.
  if (!criticalHandler) return 3;
  DosDeviceHeader device{0x0000, {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}};
  // AH: a disk error (bit 7 clear) in the data area (bits 1-2 = 3), retry, fail and ignore
  // allowed (bits 3-5), bit 0 set for a write; AL: drive C.
  uint16_t ax = static_cast<uint16_t>((0x3E | (writing ? 1 : 0)) << 8 | 2);
  uint16_t code = writing ? 0x0A : 0x0B;  // write fault, read fault
  int answer = criticalHandler(code, ax, &device);
  if (answer == 2) DosExit(1);
  return answer;
}

// Uses up one injected error per attempt, not per call. With two injected and a handler that
// answers retry, the third attempt reaches the host. Setting EIO sends the caller down the same
// path as a real device error.
bool HardErrorNow() {
  if (hardErrors > 0) {
    --hardErrors;
    errno = EIO;
    return true;
  }
  return false;
}

}  // namespace

int DosErrorFromErrno(int err, const std::string& hostPath) {
  switch (err) {
    case ENOENT:
      // The host has one code for both cases, so the parent decides: if the directory is there
      // only the file is missing, otherwise the path is.
      return IsDirectory(ParentOf(hostPath)) ? kDosErrFileNotFound : kDosErrPathNotFound;
    case ENOTDIR:
      return kDosErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosErrTooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return kDosErrAccessDenied;
    case EEXIST:
      return kDosErrFileExists;
    case EBADF:
      return kDosErrInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDosErrDiskFull;
    case EAGAIN:
      return kDosErrLockViolation;
    case ENOTEMPTY:
      return kDosErrAccessDenied;
    case EXDEV:
      return kDosErrNotSameDevice;
    default:
      return kDosErrGeneral;
  }
}

int DosLastError() {
  return lastError;
}
void DosSetLastError(int code) {
  lastError = code;
}
int DosMajorVersion() {
  return 6;
}

// Drops a drive letter, turns backslashes into slashes and matches each part against the disk, the
// exact spelling first and then ignoring case. With a host directory /data and no such file in it,
// "C:\DATA\New.txt" becomes "/data/New.txt". Repeated and trailing slashes vanish, "C:" alone is
// the current directory, and an empty path stays empty.
std::string DosHostPath(const char* path) {
  std::string p = path ? path : "";
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
    p.erase(0, 2);
    if (p.empty()) return ".";
  }
  std::replace(p.begin(), p.end(), '\\', '/');
  bool absolute = !p.empty() && p[0] == '/';
  std::string out = absolute ? "/" : "";
  bool known = true;  // the part built so far exists, so its entries can be looked up
  size_t pos = 0;
  // The bound includes p.size() so that the last part, which has no slash after it, is handled;
  // pos then becomes size + 1 and the loop ends.
  while (pos <= p.size()) {
    size_t slash = p.find('/', pos);
    if (slash == std::string::npos) slash = p.size();
    std::string part = p.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty()) continue;
    if (known && part != "." && part != "..") {
      std::string dir = out.empty() ? "." : out;
      std::string full = (out.empty() ? "" : (out.back() == '/' ? out : out + "/")) + part;
      if (!PathExists(full)) {
        std::string found;
        if (FindIgnoringCase(dir, part, &found))
          part = found;
        else
          known = false;
      }
    }
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
  }
  return out;
}

// A file-size limit (ulimit -f) reached by a write is a full disk to the program: the write
// falls short and its caller reports it. The signal the host sends then would end the process
// instead, so it is ignored from the first file the program opens (a child program gets the
// default back).
void IgnoreFileSizeSignal() {
  static bool ignored = false;
  if (ignored) return;
  ignored = true;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

int DosOpenHost(const std::string& host, int flags, int access) {
  IgnoreFileSizeSignal();
  // Checked before open, so an injected sharing error neither creates nor truncates the file.
  if (lockedOpens > 0) {
    --lockedOpens;
    lastError = kDosErrSharing;
    return -1;
  }
  // O_CLOEXEC keeps the descriptor out of programs started by exec.
  int fd = open(host.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    lastError = DosErrorFromErrno(errno, host);
    return -1;
  }
  struct stat st {};
  // The host lets a directory be opened for reading, so it has to be refused here.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    lastError = kDosErrAccessDenied;
    return -1;
  }
  return NewHandle(fd, access);
}

int DosCreate(const char* path) {
  return DosOpenHost(DosHostPath(path), O_RDWR | O_CREAT | O_TRUNC, O_RDWR);
}

// Fails with kDosErrFileExists if the name is taken. As the path is matched ignoring case first,
// an existing "foo" also blocks creating "FOO".
int DosCreateNew(const char* path) {
  return DosOpenHost(DosHostPath(path), O_RDWR | O_CREAT | O_EXCL, O_RDWR);
}

int DosOpen(const char* path, int accessAndShare) {
  int access = O_RDONLY;
  if (accessAndShare & kDosReadWrite)
    access = O_RDWR;
  else if (accessAndShare & kDosWrite)
    access = O_WRONLY;
  // The mode goes in twice: as the host's open flags and as the access remembered in the slot. The
  // sharing bits are not used.
  return DosOpenHost(DosHostPath(path), access, access);
}

// Returns the bytes read, possibly fewer than count, or -1 with lastError set. Zero means end of
// file, a count of zero or less, or a hard error the handler chose to ignore.
int DosRead(int handle, void* buffer, int count) {
  int fd = HandleFd(handle);
  if (fd < 0) return BadHandle();
  if (count <= 0) return 0;
  PcFlushHeldOutput();
  for (;;) {
    ssize_t n = HardErrorNow() ? -1 : read(fd, buffer, static_cast<size_t>(count));
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno != EIO) {
      lastError = DosErrorFromErrno(errno, "");
      return -1;
    }
    int answer = AskCriticalHandler(false);
    if (answer == 1) continue;
    if (answer == 0) return 0;
    lastError = kDosErrGeneral;
    return -1;
  }
}

// A full disk is reported as a short count with kDosErrDiskFull, not as -1, so callers must
// compare the result with count.
int DosWrite(int handle, const void* buffer, int count) {
  int fd = HandleFd(handle);
  if (fd < 0) return BadHandle();
  if (count <= 0) return 0;
  PcFlushHeldOutput();
  int want = count;
  // With a limit of 10 and a count of 16, ten bytes are written, 10 is returned and the limit
  // falls to 0. The next write then skips the host call and returns 0.
  if (writeLimit >= 0 && want > writeLimit) want = static_cast<int>(writeLimit);
  for (;;) {
    ssize_t n = HardErrorNow() ? -1 : (want > 0 ? write(fd, buffer, static_cast<size_t>(want)) : 0);
    if (n >= 0) {
      if (writeLimit >= 0) writeLimit -= n;
      if (n < count) lastError = kDosErrDiskFull;
      return static_cast<int>(n);
    }
    if (errno == EINTR) continue;
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
      lastError = kDosErrDiskFull;
      return 0;
    }
    if (errno != EIO) {
      lastError = DosErrorFromErrno(errno, "");
      return -1;
    }
    int answer = AskCriticalHandler(true);
    if (answer == 1) continue;
    // Ignoring the error reports the whole count as written, so the program carries on as if the
    // data had gone out.
    if (answer == 0) return count;
    lastError = kDosErrGeneral;
    return -1;
  }
}

int64_t DosSeek(int handle, int64_t offset, int origin) {
  int fd = HandleFd(handle);
  if (fd < 0) return BadHandle();
  // An origin other than 1 or 2 counts from the start of the file.
  int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  off_t pos = lseek(fd, static_cast<off_t>(offset), whence);
  if (pos < 0) {
    lastError = errno == EINVAL ? kDosErrSeek : DosErrorFromErrno(errno, "");
    return -1;
  }
  return pos;
}

int DosClose(int handle) {
  // Handles 0 to 4 cannot be closed through here, so the process keeps its standard streams.
  if (handle < kFirstUserHandle || handle >= kMaxHandles || handles[handle].fd < 0)
    return BadHandle();
  close(handles[handle].fd);
  handles[handle] = HandleSlot{};
  return 0;
}

int DosCommit(int handle) {
  int fd = HandleFd(handle);
  if (fd < 0) return BadHandle();
  // EINVAL and EROFS come from objects that cannot be synchronised, such as a pipe or terminal;
  // there is nothing to commit, so the call succeeds.
  if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    lastError = DosErrorFromErrno(errno, "");
    return -1;
  }
  return 0;
}

int64_t DosFileSize(int handle) {
  int fd = HandleFd(handle);
  if (fd < 0) return BadHandle();
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    lastError = DosErrorFromErrno(errno, "");
    return -1;
  }
  return st.st_size;
}

// Sets the file's length to the current position: after a seek to 100, a 300-byte file keeps 100
// bytes, while a position past the end extends it.
int DosTruncate(int handle) {
  int fd = HandleFd(handle);
  if (fd < 0) return BadHandle();
  off_t pos = lseek(fd, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(fd, pos) != 0) {
    lastError = DosErrorFromErrno(errno, "");
    return -1;
  }
  return 0;
}

int DosDelete(const char* path) {
  std::string host = DosHostPath(path);
  if (IsDirectory(host)) {
    lastError = kDosErrAccessDenied;
    return -1;
  }
  if (unlink(host.c_str()) != 0) {
    lastError = DosErrorFromErrno(errno, host);
    return -1;
  }
  return 0;
}

int DosRename(const char* from, const char* to) {
  std::string src = DosHostPath(from);
  std::string dst = DosHostPath(to);
  struct stat a {
  }, b{};
  if (lstat(src.c_str(), &a) != 0) {
    lastError = DosErrorFromErrno(errno, src);
    return -1;
  }
  if (lstat(dst.c_str(), &b) == 0) {
    // DOS refuses to rename onto an existing file; a new spelling of the same name is allowed.
    if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) {
      lastError = kDosErrAccessDenied;
      return -1;
    }
    // Path translation has already turned the new name back into the existing spelling. For a
    // rename of "readme" to "README" both paths read "readme" and the host would change nothing,
    // so the last part is taken again from the caller's text.
    std::string literal = to ? to : "";
    std::replace(literal.begin(), literal.end(), '\\', '/');
    size_t slash = literal.find_last_of('/');
    std::string leaf = slash == std::string::npos ? literal : literal.substr(slash + 1);
    // Without a slash the text can still begin with a drive, as in "C:README".
    if (leaf.size() >= 2 && leaf[1] == ':') leaf.erase(0, 2);
    dst = ParentOf(dst) + "/" + leaf;
  }
  if (rename(src.c_str(), dst.c_str()) != 0) {
    // The source was found above, so a missing path is judged by the destination.
    lastError = DosErrorFromErrno(errno, dst);
    return -1;
  }
  return 0;
}

int DosReplace(const char* from, const char* to) {
  std::string src = DosHostPath(from);
  std::string dst = DosHostPath(to);
  if (IsDirectory(dst)) {
    lastError = kDosErrAccessDenied;
    return -1;
  }
  // rename(2) puts the new file in the old one's place in one step; a link standing there is
  // replaced itself, never its target.
  if (rename(src.c_str(), dst.c_str()) != 0) {
    lastError = DosErrorFromErrno(errno, dst);
    return -1;
  }
  return 0;
}

bool DosHandleOpen(int handle) {
  return HandleFd(handle) >= 0;
}

int DosHostFd(int handle) {
  return HandleFd(handle);
}

// On success the stream owns the descriptor and the handle is given up: close it with fclose, not
// DosClose. On failure the handle stays open and still belongs to the caller.
FILE* DosTextStream(int handle, const char* mode) {
  if (handle < kFirstUserHandle || HandleFd(handle) < 0) {
    BadHandle();
    return nullptr;
  }
  FILE* f = fdopen(handles[handle].fd, mode);
  if (!f) {
    lastError = DosErrorFromErrno(errno, "");
    return nullptr;
  }
  handles[handle] = HandleSlot{};
  return f;
}

// Region locks are open-file-description locks, so two handles of this process conflict with
// each other as two DOS programs sharing a file would.
int DosLockRegion(int handle, uint32_t offset, uint32_t length) {
  int fd = HandleFd(handle);
  if (fd < 0) return BadHandle(), kDosErrInvalidHandle;
  struct flock fl {};
  // A handle opened for reading only can hold only a shared lock on the host.
  fl.l_type = handle >= kFirstUserHandle && handles[handle].access == O_RDONLY ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;
  // The host reads a length of 0 as "to the end of the file", so an empty region must return
  // before fcntl.
  if (length == 0) return 0;
  if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    lastError =
        (errno == EAGAIN || errno == EACCES) ? kDosErrLockViolation : DosErrorFromErrno(errno, "");
    return lastError;
  }
  return 0;
}

int DosUnlockRegion(int handle, uint32_t offset, uint32_t length) {
  int fd = HandleFd(handle);
  if (fd < 0) return BadHandle(), kDosErrInvalidHandle;
  if (length == 0) return 0;
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;
  if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    lastError = DosErrorFromErrno(errno, "");
    return lastError;
  }
  return 0;
}

// Reads lastError without clearing it, so asking twice gives the same answer.
DosExtendedError DosGetExtendedError() {
  // Class, suggested action and locus as DOS function 59h reports them.
  switch (lastError) {
    case 0:
      return {0, 0, 0, 0};
    case kDosErrFileNotFound:
    case kDosErrPathNotFound:
      return {lastError, 8, 3, 2};
    case kDosErrTooManyOpen:
      return {lastError, 1, 4, 1};
    case kDosErrAccessDenied:
      return {lastError, 3, 3, 2};
    case kDosErrInvalidHandle:
      return {lastError, 7, 4, 1};
    case kDosErrSharing:
    case kDosErrLockViolation:
      return {lastError, 10, 2, 2};
    case kDosErrDiskFull:
      return {lastError, 1, 4, 2};
    case kDosErrFileExists:
      return {lastError, 12, 3, 2};
    case kDosErrGeneral:
      return {lastError, 11, 7, 2};
    default:
      return {lastError, 13, 4, 1};
  }
}

void DosSetCriticalHandler(DosCriticalHandler handler) {
  criticalHandler = handler;
}
void DosTestLimitWrites(int64_t bytes) {
  writeLimit = bytes;
}
// The count covers creates as well as opens, since both go through DosOpenHost.
void DosTestLockedOpens(int calls) {
  lockedOpens = calls;
}
void DosTestHardErrors(int calls) {
  hardErrors = calls;
}
uint8_t PcMachineModel() {
  return 0xFC;
}

// Returns the services to their starting state, including the injected faults and the handler.
// Streams made by DosTextStream have left the table and are not closed here.
void DosResetHandles() {
  for (int h = kFirstUserHandle; h < kMaxHandles; ++h)
    if (handles[h].fd >= 0) {
      close(handles[h].fd);
      handles[h] = HandleSlot{};
    }
  lastError = 0;
  writeLimit = -1;
  hardErrors = 0;
  lockedOpens = 0;
  criticalHandler = nullptr;
}

// Gives 1 for the same file, 0 for different ones and -1 if either cannot be examined; lastError
// is left alone. Links are followed, so a link and its target are the same file.
int DosSameFile(const char* a, const char* b) {
  struct stat sa {
  }, sb{};
  if (stat(DosHostPath(a).c_str(), &sa) != 0 || stat(DosHostPath(b).c_str(), &sb) != 0) return -1;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
}

// Differs from DosReplace in making no directory check of its own: the host's rename decides, and
// it lets a directory take the place of an empty one.
int DosReplaceFile(const char* from, const char* to) {
  std::string src = DosHostPath(from);
  std::string dst = DosHostPath(to);
  if (rename(src.c_str(), dst.c_str()) != 0) {
    lastError = DosErrorFromErrno(errno, dst);
    return -1;
  }
  return 0;
}
