// UUCP lock files of the serial devices.
#include "platform/line_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/host.h"

namespace {

// The devices this process has locked, released at exit (not across the replacement of the
// program, which keeps them: the exec runs no exit handlers).
std::set<std::string>& HeldLocks() {
  // Never destroyed: the exit handler that reads it may run after the static destructors.
  static auto* held = new std::set<std::string>;
  return *held;
}

void ReleaseAll() {
  for (const std::string& path : HeldLocks()) {
    // Only a file that still names this process is removed.
    char buf[32] = {};
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    long pid = n > 0 ? std::strtol(buf, nullptr, 10) : 0;
    if (pid == static_cast<long>(getpid())) unlink(path.c_str());
  }
}

// The PID a lock file names, 0 when it names none (empty, damaged, or the binary form of old
// programs, which is read too).
long LockOwner(const std::string& path) {
  char buf[32] = {};
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n == 4) {
    int32_t binary = 0;
    std::memcpy(&binary, buf, 4);
    if (binary > 0) return binary;
  }
  const char* p = buf;
  while (*p == ' ') ++p;
  long pid = 0;
  auto [end, ec] = std::from_chars(p, buf + (n > 0 ? n : 0), pid);
  (void)end;
  return ec == std::errc() && pid > 0 ? pid : 0;
}

bool ProcessAlive(long pid) {
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string ProcessName(long pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/comm", pid);
  char name[64] = {};
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  const ssize_t n = read(fd, name, sizeof name - 1);
  close(fd);
  std::string s(name, n > 0 ? static_cast<size_t>(n) : 0);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

bool Writable(const std::string& dir) {
  return !dir.empty() && access(dir.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string LineLockDirectory() {
  const std::string set = HostSetting("LOCKDIR");
  if (!set.empty()) return Writable(set) ? set : std::string();
  for (const char* dir : {"/var/lock", "/run/lock"})
    if (Writable(dir)) return dir;
  return std::string();
}

std::string LineLockPath(const std::string& device) {
  const std::string dir = LineLockDirectory();
  if (dir.empty()) return std::string();
  char real[PATH_MAX];
  std::string name = realpath(device.c_str(), real) ? real : device;
  // The name below /dev, a deeper one with "_" for "/" ("LCK..ttyUSB0", "LCK..pts_3").
  if (name.rfind("/dev/", 0) == 0) {
    name = name.substr(5);
  } else if (const size_t slash = name.rfind('/'); slash != std::string::npos) {
    name = name.substr(slash + 1);
  }
  for (char& c : name)
    if (c == '/') c = '_';
  return dir + "/LCK.." + name;
}

bool LineLockAcquire(const std::string& device, std::string* error) {
  const std::string path = LineLockPath(device);
  if (path.empty()) return true;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      char text[16];
      const int n = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
      const bool written = write(fd, text, static_cast<size_t>(n)) == n;
      close(fd);
      if (!written) {
        unlink(path.c_str());
        *error = path + ": the lock file cannot be written";
        return false;
      }
      static std::once_flag registered;
      std::call_once(registered, [] { std::atexit(ReleaseAll); });
      HeldLocks().insert(path);
      return true;
    }
    if (errno != EEXIST) {
      *error = path + ": " + std::strerror(errno);
      return false;
    }
    const long owner = LockOwner(path);
    if (owner == static_cast<long>(getpid())) {
      HeldLocks().insert(path);
      return true;
    }
    if (owner > 0 && ProcessAlive(owner)) {
      const std::string name = ProcessName(owner);
      *error = device + " is in use by process " + std::to_string(owner) +
               (name.empty() ? std::string() : " (" + name + ")") + ", lock file " + path;
      return false;
    }
    // The process that left the lock is gone (or the file names none): the lock is stale.
    unlink(path.c_str());
  }
  *error = path + ": the stale lock file cannot be replaced";
  return false;
}

void LineLockReleaseAll() {
  ReleaseAll();
  HeldLocks().clear();
}

void LineLockRelease(const std::string& device) {
  const std::string path = LineLockPath(device);
  if (path.empty() || HeldLocks().erase(path) == 0) return;
  if (LockOwner(path) == static_cast<long>(getpid())) unlink(path.c_str());
}
