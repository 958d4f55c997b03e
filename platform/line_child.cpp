// A child program on the line: the hand-over of a device's descriptor, or the relay between a
// socket pair and the line's back end, with the user's Esc watched meanwhile.
#include "platform/line_child.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/events.h"
#include "platform/line_device.h"
#include "platform/line_fd.h"
#include "platform/screen.h"
#include "platform/uart_model.h"

namespace {

constexpr size_t kRelayBuffer = 64 * 1024;
constexpr int64_t kKillGraceMs = 2000;
constexpr int64_t kFlushLimitMs = 10000;  // the line's last bytes after the child ended
constexpr int kCheckMs = 100;             // longest sleep of the relay between looks at the child

// The relay's own time-outs run on the host's monotonic clock: they are about the child and
// the user, which a test's fake clock does not move.
int64_t RealMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool SetBlocking(int fd, bool blocking) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  const int want = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return want == flags || fcntl(fd, F_SETFL, want) == 0;
}

bool IsBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && !(flags & O_NONBLOCK);
}

// The user's terminal in a mode where Esc and Ctrl-C arrive as bytes at once (no echo, no
// line editing, no signals); output processing stays as it is for the child's messages.
class KeyWatch {
 public:
  explicit KeyWatch(int fd) : fd_(fd) {
    if (fd_ < 0) return;
    if (isatty(fd_) && tcgetattr(fd_, &saved_) == 0) {
      termios raw = saved_;
      raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG);
      raw.c_cc[VMIN] = 0;
      raw.c_cc[VTIME] = 0;
      restore_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
    }
    wasBlocking_ = IsBlocking(fd_);
    SetBlocking(fd_, false);
  }
  ~KeyWatch() {
    if (fd_ < 0) return;
    if (restore_) tcsetattr(fd_, TCSANOW, &saved_);
    if (wasBlocking_) SetBlocking(fd_, true);
  }
  int Fd() const { return fd_; }
  // Reads what was typed; true when it holds Esc on its own (not the start of a key's
  // sequence) or Ctrl-C.
  bool EndAsked() {
    uint8_t buf[64];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) {
      if (n == 0) fd_ = -1;  // the terminal went away: nothing more to watch
      return false;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == 3) return true;
      if (buf[i] != 27) continue;
      if (i + 1 == n) return true;
      const uint8_t next = buf[i + 1];
      if (next != '[' && next != 'O') return true;
      // A cursor or function key: its sequence is skipped.
      ++i;
      while (i + 1 < n && !(buf[i + 1] >= 0x40 && buf[i + 1] <= 0x7E)) ++i;
      ++i;
    }
    return false;
  }

 private:
  int fd_;
  termios saved_{};
  bool restore_ = false;
  bool wasBlocking_ = false;
};

// fork and exec with the line as standard input and output; -1 when the program could not
// be started (DosLastError set). A close-on-exec pipe carries a failed exec's errno back.
pid_t StartChild(const char* program, const char* const* argv, const char* const* environment,
                 int lineIn, int lineOut, int closeInChild) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    DosSetLastError(kDosErrTooManyOpen);
    return -1;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    DosSetLastError(8);
    return -1;
  }
  if (pid == 0) {
    close(report[0]);
    setpgid(0, 0);
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    if (closeInChild >= 0) close(closeInChild);
    if (dup2(lineIn, 0) < 0 || dup2(lineOut, 1) < 0) _exit(126);
    if (lineIn > 2) close(lineIn);
    if (lineOut > 2 && lineOut != lineIn) close(lineOut);
    for (const char* const* e = environment; e != nullptr && *e != nullptr; ++e)
      putenv(const_cast<char*>(*e));
    execv(program, const_cast<char* const*>(argv));
    const int err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  setpgid(pid, pid);
  close(report[1]);
  int childErr = 0;
  ssize_t got;
  do got = read(report[0], &childErr, sizeof childErr);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == ssize_t(sizeof childErr)) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    DosSetLastError(childErr == ENOENT ? kDosErrFileNotFound : kDosErrAccessDenied);
    return -1;
  }
  return pid;
}

int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits for the child, ending it when the user asks; the hand-over case.
void WaitHandedOver(pid_t pid, KeyWatch* keys, LineChildResult* result) {
  int64_t killAt = -1;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      result->status = StatusOf(status);
      return;
    }
    if (r < 0 && errno != EINTR) return;
    pollfd p{keys->Fd(), POLLIN, 0};
    poll(&p, p.fd >= 0 ? 1 : 0, kCheckMs);
    if (p.fd >= 0 && (p.revents & POLLIN) && keys->EndAsked() && killAt < 0) {
      result->endedByUser = true;
      kill(-pid, SIGTERM);
      killAt = RealMs() + kKillGraceMs;
    }
    if (killAt >= 0 && RealMs() >= killAt) {
      kill(-pid, SIGKILL);
      killAt = RealMs() + 3600 * 1000;
    }
  }
}

// Moves bytes between the child's socket and the line until the child has ended and its last
// bytes are on the line.
void Relay(pid_t pid, int sock, LineBackEnd* line, const LineChildRun& run, KeyWatch* keys,
           LineChildResult* result) {
  ByteQueue toChild(kRelayBuffer), toLine(kRelayBuffer);
  if (run.pendingCount > 0) toChild.Push(run.pending, run.pendingCount);
  bool childEnded = false, sockEof = false, sockClosedWrite = false;
  // A line without carrier at the start (a direct cable) never counts as lost.
  const bool hadCarrier = (line->ModemLines() & kLineDcd) != 0;
  int64_t killAt = -1, endedAt = -1;
  uint8_t buf[16 * 1024];
  bool lineReady = true;
  int busyRounds = 0;
  for (;;) {
    const uint64_t movedBefore = result->toChild + result->fromChild;
    if (lineReady)
      PcServiceReady(line);
    else
      line->Service();
    // The line's received bytes, as far as the child's queue has room.
    while (toChild.Space() > 0 && line->Available() > 0) {
      const size_t n = line->Read(buf, std::min(sizeof buf, toChild.Space()));
      if (n == 0) break;
      toChild.Push(buf, n);
    }
    if (hadCarrier && !result->lineLost && !(line->ModemLines() & kLineDcd))
      result->lineLost = true;
    // To the child.
    while (!toChild.Empty() && !sockClosedWrite) {
      size_t n = 0;
      const uint8_t* data = toChild.DataSpan(&n);
      const ssize_t w = send(sock, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0) {
        toChild.Consume(size_t(w));
        result->toChild += uint64_t(w);
        continue;
      }
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
      sockClosedWrite = true;  // the child closed its input: what is left is not wanted
      toChild.Clear();
    }
    // A line that ended is told to the child as the end of its input.
    if (result->lineLost && toChild.Empty() && !sockClosedWrite) {
      shutdown(sock, SHUT_WR);
      sockClosedWrite = true;
    }
    // From the child.
    while (!sockEof && toLine.Space() > 0) {
      uint8_t* free = nullptr;
      size_t room = 0;
      free = toLine.FreeSpan(&room);
      const ssize_t r = recv(sock, free, room, MSG_DONTWAIT);
      if (r > 0) {
        toLine.Commit(size_t(r));
        continue;
      }
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
      sockEof = true;
    }
    while (!toLine.Empty()) {
      size_t n = 0;
      const uint8_t* data = toLine.DataSpan(&n);
      const size_t w = line->Write(data, n);
      if (w == 0) break;
      toLine.Consume(w);
      result->fromChild += w;
    }
    line->BeforeWait();
    // The child's end.
    if (!childEnded) {
      int status = 0;
      const pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        childEnded = true;
        result->status = StatusOf(status);
        endedAt = RealMs();
      }
    }
    if (childEnded) {
      // Its last bytes reach the line; a program it left behind holding the socket, or a
      // line that takes nothing more, is not waited for long.
      const bool drained = sockEof && toLine.Empty();
      if (drained || result->lineLost || RealMs() - endedAt > kFlushLimitMs) return;
    }
    if (killAt >= 0 && !childEnded && RealMs() >= killAt) {
      kill(-pid, SIGKILL);
      killAt = RealMs() + 3600 * 1000;
    }
    // While bytes flow, another round goes at once (the descriptors are read until they are
    // empty); only a round that moved nothing waits. A wait now and then keeps the key watch
    // and the child's end in view.
    if (result->toChild + result->fromChild != movedBefore && ++busyRounds < 64) {
      lineReady = true;
      continue;
    }
    busyRounds = 0;
    // Wait for any of them.
    pollfd fds[3];
    int count = 0;
    const int lineFd = line->Fd();
    if (lineFd >= 0) {
      short events = POLLIN;
      if (line->WantWrite()) events |= POLLOUT;
      fds[count++] = pollfd{lineFd, events, 0};
    }
    short sockEvents = 0;
    if (!sockEof && toLine.Space() > 0) sockEvents |= POLLIN;
    if (!toChild.Empty() && !sockClosedWrite) sockEvents |= POLLOUT;
    const int sockIndex = count;
    fds[count++] = pollfd{sock, sockEvents, 0};
    const int keyIndex = count;
    if (keys->Fd() >= 0 && killAt < 0) fds[count++] = pollfd{keys->Fd(), POLLIN, 0};
    int timeout = kCheckMs;
    if (childEnded) timeout = 10;
    // Bytes the line could not take yet, or a back end's own deadline (pacing, guard times).
    if (!toLine.Empty()) timeout = std::min(timeout, 2);
    const int64_t due = line->NextDueMs();
    if (due >= 0) {
      const int64_t wait = due - PcNowMs();
      timeout = int(std::max<int64_t>(1, std::min<int64_t>(timeout, wait)));
    }
    poll(fds, nfds_t(count), timeout);
    (void)sockIndex;
    lineReady = lineFd >= 0 && fds[0].revents != 0;
    if (keyIndex < count && (fds[keyIndex].revents & POLLIN) && keys->EndAsked() && !childEnded) {
      result->endedByUser = true;
      kill(-pid, SIGTERM);
      killAt = RealMs() + kKillGraceMs;
    }
  }
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The entry of dir whose name is name or name + ".BAT", either case; "" when none. An exact
// spelling wins over another one.
std::string FindIn(const std::string& dir, const char* name) {
  if (dir.empty()) return "";
  const std::string bat = std::string(name) + ".BAT";
  for (const std::string& exact : {std::string(name), bat}) {
    const std::string p = dir + "/" + exact;
    if (IsFile(p)) return p;
  }
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return "";
  std::string found;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name) == 0 || strcasecmp(e->d_name, bat.c_str()) == 0) {
      const std::string p = dir + "/" + e->d_name;
      if (IsFile(p)) {
        found = p;
        break;
      }
    }
  }
  closedir(d);
  return found;
}

}  // namespace

int DosFindProgram(const char* name, const char* const* dirs, char* out, size_t size) {
  if (name == nullptr || *name == 0 || std::strchr(name, '/') != nullptr) return -1;
  std::vector<std::string> places;
  for (const char* const* d = dirs; d != nullptr && *d != nullptr; ++d)
    places.push_back(DosHostPath(*d));
  if (const char* path = std::getenv("PATH")) {
    std::string all = path, part;
    for (size_t start = 0;;) {
      const size_t colon = all.find(':', start);
      part = all.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      places.push_back(part.empty() ? "." : part);
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  for (const std::string& place : places) {
    const std::string found = FindIn(place, name);
    if (found.empty()) continue;
    std::snprintf(out, size, "%s", found.c_str());
    return IsExecutableFile(found) ? 0 : 1;
  }
  return -1;
}

LineChildResult DosExecOnLine(const char* program, const char* const* argv,
                              const LineChildRun& run) {
  LineChildResult result;
  LineBackEnd* line = PcUartBackEnd(run.port);
  if (program == nullptr || *program == 0) {
    DosSetLastError(kDosErrFileNotFound);
    return result;
  }
  if (line == nullptr) {
    DosSetLastError(kDosErrAccessDenied);
    return result;
  }
  ScreenRenderer* screen = PcRenderer();
  int keyFd = run.keyFd;
  if (keyFd == -2) keyFd = screen != nullptr ? screen->InputFd() : -1;
  // Ctrl-C belongs to the child's end through the key watch; the program waits it out.
  struct sigaction ignore {
  }, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  if (screen != nullptr) screen->Suspend();
  {
    KeyWatch keys(keyFd);
    // A device is handed over as it is when nothing received waits for the child; the
    // output the program queued goes first.
    auto* device = dynamic_cast<DeviceLine*>(line);
    if (device != nullptr && run.pendingCount == 0 && device->Available() == 0) {
      for (int i = 0; i < 500 && device->Pending() > 0; ++i) {
        device->BeforeWait();
        if (device->Pending() > 0) usleep(2000);
      }
      const int fd = device->LineDescriptor();
      const bool wasBlocking = IsBlocking(fd);
      SetBlocking(fd, true);
      const pid_t pid = StartChild(program, argv, run.environment, fd, fd, -1);
      if (pid > 0) WaitHandedOver(pid, &keys, &result);
      if (!wasBlocking) SetBlocking(fd, false);
    } else {
      int pair[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        DosSetLastError(kDosErrTooManyOpen);
      } else {
        result.relayed = true;
        // The child's end is made inheritable by dup2 in the child.
        const pid_t pid = StartChild(program, argv, run.environment, pair[1], pair[1], pair[0]);
        close(pair[1]);
        if (pid > 0) Relay(pid, pair[0], line, run, &keys, &result);
        close(pair[0]);
      }
    }
  }
  if (screen != nullptr) screen->Resume();
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return result;
}
