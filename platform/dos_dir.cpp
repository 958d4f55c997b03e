// Emulated DOS directory services: find first/next with wild cards and attributes, the current
// directory, make and remove directory, disk free space, file times and attributes, the
// environment and free memory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace {

// Created by DosFindFirst and carried between calls in DosFindData::state. DosFindClose frees it
// together with the directory stream; NextMatch calls that itself when the entries run out, so a
// search given up earlier needs an explicit DosFindClose.
struct FindState {
  DIR* dir = nullptr;
  std::string hostDir;  // directory searched, as a host path
  std::string pattern;  // last part of the pattern, as given
  uint8_t attributes = 0;
};

// Matches the whole name, not a prefix: both strings must end together. A star is handled by
// recursion, trying the rest of the pattern on every tail of the name. For "A*C" and "abbc", "C"
// is tried on "abbc", "bbc", "bc" and then "c", which matches.
bool GlobMatch(const char* p, const char* n) {
  for (; *p; ++p, ++n) {
    if (*p == '*') {
      for (const char* rest = n;; ++rest) {
        if (GlobMatch(p + 1, rest)) return true;
        // The empty tail is tried before giving up, so a star can also match nothing.
        if (!*rest) return false;
      }
    }
    if (*p == '?') {
      // At the end of the name a run of '?' also matches nothing, as in "FILE????".
      if (!*n) {
        while (*p == '?') ++p;
        return *p == 0;
      }
      continue;
    }
    // When the name is shorter than the pattern, its terminator differs from *p here, so the loop
    // never steps past the end of the name.
    if (std::tolower(static_cast<unsigned char>(*p)) !=
        std::tolower(static_cast<unsigned char>(*n)))
      return false;
  }
  return *n == 0;
}

uint8_t AttributesOf(const std::string& path, const char* name, const struct stat& st) {
  uint8_t attr = 0;
  if (S_ISDIR(st.st_mode))
    attr |= kAttrDirectory;
  else
    attr |= kAttrArchive;
  if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
    attr |= kAttrHidden;
  // Asks whether this process may write the file instead of reading the mode bits, so the result
  // depends on the user running the program.
  if (access(path.c_str(), W_OK) != 0) attr |= kAttrReadOnly;
  return attr;
}

// Hidden, system and directory entries show only when asked for; ordinary files always do.
bool AttributesWanted(uint8_t attr, uint8_t wanted) {
  // The wanted bits add to the ordinary files rather than select among entries. With wanted 0x10 a
  // directory named ".cfg" (0x12) stays out because the hidden bit was not asked for.
  if ((attr & kAttrDirectory) && !(wanted & kAttrDirectory)) return false;
  if ((attr & kAttrHidden) && !(wanted & kAttrHidden)) return false;
  if ((attr & kAttrSystem) && !(wanted & kAttrSystem)) return false;
  return true;
}

// Shared by find first and find next. Entries come in the order readdir gives them, unsorted.
// After the last one the state is null, so further calls keep answering 18.
int NextMatch(DosFindData* found) {
  FindState* s = static_cast<FindState*>(found->state);
  if (!s) {
    DosSetLastError(kDosErrNoMoreFiles);
    return kDosErrNoMoreFiles;
  }
  while (dirent* e = readdir(s->dir)) {
    if (!DosWildMatch(s->pattern.c_str(), e->d_name)) continue;
    std::string path = s->hostDir + "/" + e->d_name;
    struct stat st {};
    // stat follows links, so a link without a target, or an entry deleted since it was read, is
    // passed over instead of ending the search.
    if (stat(path.c_str(), &st) != 0) continue;
    uint8_t attr = AttributesOf(path, e->d_name, st);
    if (!AttributesWanted(attr, s->attributes)) continue;
    std::snprintf(found->name, sizeof found->name, "%s", e->d_name);
    found->attr = attr;
    // Sizes beyond 32 bits are held at the maximum; a plain cast would show a 5 GiB file as 1 GiB.
    found->size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    DosPackTime(st.st_mtime, &found->date, &found->time);
    return 0;
  }
  DosFindClose(found);
  DosSetLastError(kDosErrNoMoreFiles);
  return kDosErrNoMoreFiles;
}

}  // namespace

// "*.*" against "README" fails the first match for want of a dot; with ".*" cut off, the remaining
// "*" matches. Names that contain a dot get only the first, literal match.
bool DosWildMatch(const char* pattern, const char* name) {
  if (GlobMatch(pattern, name)) return true;
  if (std::strchr(name, '.')) return false;
  // A name without an extension matches "NAME.*" and "NAME." as DOS's blank extension does.
  std::string p = pattern;
  if (p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0)
    return GlobMatch(p.substr(0, p.size() - 2).c_str(), name);
  if (!p.empty() && p.back() == '.') return GlobMatch(p.substr(0, p.size() - 1).c_str(), name);
  return false;
}

int DosFindFirst(const char* pattern, uint8_t attributes, DosFindData* found) {
  // The old state is overwritten, not closed, so a search still open in this structure must be
  // closed before it is reused.
  found->state = nullptr;
  std::string p = pattern ? pattern : "";
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') p.erase(0, 2);
  for (char& c : p)
    if (c == '\\') c = '/';
  size_t slash = p.find_last_of('/');
  // The slash stays with the directory part, so "\*.TXT" searches the root; without it the part
  // would be empty and mean the current directory.
  std::string dirPart = slash == std::string::npos ? "" : p.substr(0, slash + 1);
  std::string leaf = slash == std::string::npos ? p : p.substr(slash + 1);
  if (leaf.empty()) leaf = "*.*";
  std::string hostDir = dirPart.empty() ? "." : DosHostPath(dirPart.c_str());
  if (hostDir.empty()) hostDir = "/";
  DIR* d = opendir(hostDir.c_str());
  if (!d) {
    int code = errno == ENOENT || errno == ENOTDIR ? kDosErrPathNotFound
                                                   : DosErrorFromErrno(errno, hostDir);
    DosSetLastError(code);
    return code;
  }
  // The directory stream now belongs to the state. If nothing matches, NextMatch releases both and
  // returns 18.
  found->state = new FindState{d, hostDir, leaf, attributes};
  return NextMatch(found);
}

int DosFindNext(DosFindData* found) {
  return NextMatch(found);
}

void DosFindClose(DosFindData* found) {
  FindState* s = static_cast<FindState*>(found->state);
  if (!s) return;
  closedir(s->dir);
  delete s;
  // Clearing the pointer makes a second close harmless.
  found->state = nullptr;
}

bool DosGetCurrentDirectory(char* out, size_t size) {
  if (!out || size == 0) return false;
  if (!getcwd(out, size)) {
    out[0] = 0;
    return false;
  }
  return true;
}

int DosChangeDirectory(const char* path) {
  std::string host = DosHostPath(path);
  if (chdir(host.c_str()) != 0) {
    DosSetLastError(errno == ENOENT ? kDosErrPathNotFound : DosErrorFromErrno(errno, host));
    return -1;
  }
  return 0;
}

bool DosIsCharDevice(const char* path) {
  struct stat st {};
  return path != nullptr && stat(DosHostPath(path).c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

int DosMakeDirectories(const char* path) {
  std::string host = DosHostPath(path);
  struct stat st {};
  // Each prefix that ends before a slash or at the end of the path is made in turn: "/a/b" gives
  // "/a", then "/a/b". Starting at 1 skips the root.
  for (size_t at = 1; at <= host.size(); ++at) {
    if (at < host.size() && host[at] != '/') continue;
    std::string part = host.substr(0, at);
    if (stat(part.c_str(), &st) == 0) continue;
    // EEXIST is tolerated because another process may create the directory between the stat and
    // the mkdir.
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      DosSetLastError(DosErrorFromErrno(errno, part));
      return -1;
    }
  }
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

std::string DosProgramFileDirectory() {
  char link[4096];
  ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
  if (n <= 0) return "";
  // readlink does not terminate its result, so the returned length sets the end of the string.
  std::string path(link, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  // No trailing slash is kept, except that a program directly in the root yields "/".
  return slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
}

int DosMakeDirectory(const char* path) {
  std::string host = DosHostPath(path);
  if (mkdir(host.c_str(), 0777) != 0) {
    DosSetLastError(errno == EEXIST   ? kDosErrAccessDenied
                    : errno == ENOENT ? kDosErrPathNotFound
                                      : DosErrorFromErrno(errno, host));
    return -1;
  }
  return 0;
}

int DosRemoveDirectory(const char* path) {
  std::string host = DosHostPath(path);
  if (rmdir(host.c_str()) != 0) {
    DosSetLastError(errno == ENOENT ? kDosErrPathNotFound : DosErrorFromErrno(errno, host));
    return -1;
  }
  return 0;
}

char DosCurrentDrive() {
  return 'C';
}
int DosSelectDrive(char) {
  return 0;
}

int64_t DosDiskFree(const char* path) {
  std::string host = path && *path ? DosHostPath(path) : ".";
  struct statvfs vfs {};
  if (statvfs(host.c_str(), &vfs) != 0) {
    DosSetLastError(DosErrorFromErrno(errno, host));
    return -1;
  }
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. Both are widened
  // first so that the product is formed in 64 bits.
  return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

// 1995-03-14 13:45:31 local time packs to date 0x1E6E (15, 3, 14) and time 0x6DAF (13, 45, 15).
// Seconds are stored halved, so an odd second is lost.
void DosPackTime(int64_t secondsSince1970, uint16_t* date, uint16_t* time) {
  time_t t = static_cast<time_t>(secondsSince1970);
  struct tm local {};
  localtime_r(&t, &local);
  int year = local.tm_year + 1900;
  if (year < 1980) {
    *date = (1 << 5) | 1;  // 1980-01-01, the earliest date DOS can hold
    *time = 0;
    return;
  }
  // The year field has seven bits, so 1980 + 127 is the last year; month and day are kept as they
  // are.
  if (year > 2107) year = 2107;
  *date = static_cast<uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  *time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
}

int64_t DosUnpackTime(uint16_t date, uint16_t time) {
  struct tm local {};
  local.tm_year = (date >> 9) + 80;
  local.tm_mon = ((date >> 5) & 15) - 1;
  local.tm_mday = date & 31;
  local.tm_hour = time >> 11;
  local.tm_min = (time >> 5) & 63;
  local.tm_sec = (time & 31) * 2;
  // Lets mktime decide whether daylight saving time applied on that date.
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}

int DosGetFileTime(int handle, uint16_t* date, uint16_t* time) {
  int fd = DosHostFd(handle);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    DosSetLastError(kDosErrInvalidHandle);
    return -1;
  }
  DosPackTime(st.st_mtime, date, time);
  return 0;
}

int DosSetFileTime(int handle, uint16_t date, uint16_t time) {
  int fd = DosHostFd(handle);
  if (fd < 0) {
    DosSetLastError(kDosErrInvalidHandle);
    return -1;
  }
  struct timespec times[2] = {};
  // Leaves the access time untouched; only the modification time in times[1] is set.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(DosUnpackTime(date, time));
  if (futimens(fd, times) != 0) {
    DosSetLastError(DosErrorFromErrno(errno, ""));
    return -1;
  }
  return 0;
}

int DosSetFileUnixTime(const char* path, int64_t secondsSince1970) {
  std::string host = DosHostPath(path);
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(secondsSince1970);
  if (utimensat(AT_FDCWD, host.c_str(), times, 0) != 0) {
    DosSetLastError(DosErrorFromErrno(errno, host));
    return -1;
  }
  return 0;
}

int64_t DosGetFileUnixTime(const char* path) {
  std::string host = DosHostPath(path);
  struct stat st {};
  if (stat(host.c_str(), &st) != 0) {
    DosSetLastError(DosErrorFromErrno(errno, host));
    return -1;
  }
  return st.st_mtime;
}

int DosGetAttributes(const char* path) {
  std::string host = DosHostPath(path);
  struct stat st {};
  if (stat(host.c_str(), &st) != 0) {
    DosSetLastError(DosErrorFromErrno(errno, host));
    return -1;
  }
  // Only the last component decides the hidden bit: a file "DATA" inside ".kx" is not hidden.
  size_t slash = host.find_last_of('/');
  std::string leaf = slash == std::string::npos ? host : host.substr(slash + 1);
  return AttributesOf(host, leaf.c_str(), st);
}

uint32_t DosFreeMemory() {
  // 576 * 1024 bytes.
  return 589824;
}  // what a 640K machine has left with DOS loaded

const char* DosGetEnv(const char* name) {
  return name ? std::getenv(name) : nullptr;
}

// The text must have a name before the "=". setenv copies both parts, so the caller may reuse its
// buffer afterwards.
int DosPutEnv(const char* nameEqualsValue) {
  if (!nameEqualsValue) return -1;
  const char* eq = std::strchr(nameEqualsValue, '=');
  if (!eq || eq == nameEqualsValue) return -1;
  std::string name(nameEqualsValue, eq);
  // "NAME=" removes the variable, as the DOS SET command does.
  if (eq[1] == 0) return unsetenv(name.c_str());
  return setenv(name.c_str(), eq + 1, 1);
}
