// The unthrottled link of the transfer benchmark: two programs, each with its own
// pseudo-terminal (raw mode) as standard input and output, and the bytes relayed between the
// two masters as soon as they arrive. It does what tests/transfer/kxlink.py does without a
// rate, a latency or noise, at native speed: on a fast pseudo-terminal pair the Python relay
// takes longer per chunk than the programs it carries, so the benchmark would time the relay.
//
//   bench_pty_link [--timeout S] [--cwd-a DIR] [--cwd-b DIR] [--trace FILE]
//                  [--delay-a S] [--delay-b S] [--split-a] [--split-b]
//                  -- PROGRAM_A ARGS... -- PROGRAM_B ARGS...
//
// Options, trace and result line are kxlink's: the trace has one line per read from a
// program (seconds since the start, A>B or B>A, the byte count, the first 48 bytes in hex),
// kept in memory and written when both programs have ended, so that the relay does no file
// work meanwhile. Prints "a=RC b=RC seconds=T span=S bytes=N damaged=0" and exits 0 when
// both programs exited 0, 1 otherwise, 3 on a timeout (the programs killed).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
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

namespace {

// Bytes held for a program before the relay stops reading its peer, like a modem's buffers:
// a sender that runs ahead waits in its own output.
constexpr size_t kLinkBuffer = 4096;
// A program that ended hangs up its end; this long after its last bytes were delivered the
// other end loses its line too, as a modem drops carrier.
constexpr double kHangUpSeconds = 2.0;

struct Options {
  double timeout = 300.0;
  const char* cwd[2] = {nullptr, nullptr};
  const char* trace = nullptr;
  double delay[2] = {0.0, 0.0};
  bool split[2] = {false, false};
  std::vector<char*> argv[2];
};

struct End {
  pid_t pid = -1;
  int outFd = -1;  // the program's output: its pty master, or the read end of a pipe
  int inFd = -1;   // the program's input: its pty master
  bool readable = true;
  bool writable = true;
  std::string pending;  // bytes due for the program, not yet written
  int status = 0;
  bool ended = false;
  double endedAt = -1.0;  // when its peer's direction was last found drained after it ended
};

struct TraceRecord {
  double at;
  int direction;  // 0: A>B, 1: B>A
  size_t count;
  unsigned char head[48];
};

volatile sig_atomic_t childEnded = 0;

void OnChild(int) {
  childEnded = 1;
}

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

[[noreturn]] void Usage(const char* why) {
  fprintf(stderr,
          "bench_pty_link: %s\n"
          "usage: bench_pty_link [--timeout S] [--cwd-a DIR] [--cwd-b DIR] "
          "[--trace FILE] [--delay-a S] [--delay-b S] [--split-a] [--split-b] "
          "-- PROGRAM_A ARGS... -- PROGRAM_B ARGS...\n",
          why);
  exit(2);
}

Options Parse(int argc, char** argv) {
  Options o;
  int i = 1;
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    const std::string opt = argv[i];
    if (opt == "--split-a" || opt == "--split-b") {
      o.split[opt.back() - 'a'] = true;
      continue;
    }
    if (i + 1 >= argc) Usage("an option without its value");
    const char* val = argv[++i];
    if (opt == "--timeout") {
      o.timeout = atof(val);
    } else if (opt == "--cwd-a" || opt == "--cwd-b") {
      o.cwd[opt.back() - 'a'] = val;
    } else if (opt == "--delay-a" || opt == "--delay-b") {
      o.delay[opt.back() - 'a'] = atof(val);
    } else if (opt == "--trace") {
      o.trace = val;
    } else {
      Usage(("unknown option " + opt + " (a rate, latency or noise needs kxlink.py)").c_str());
    }
  }
  int side = -1;
  for (; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0 && side < 1) {
      ++side;
      continue;
    }
    o.argv[side].push_back(argv[i]);
  }
  if (o.argv[0].empty() || o.argv[1].empty()) Usage("two programs are needed");
  for (auto& a : o.argv) a.push_back(nullptr);
  return o;
}

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

End Spawn(const Options& o, int side) {
  End e;
  int master, slave;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    perror("bench_pty_link: openpty");
    exit(2);
  }
  termios raw;
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  int pipeFds[2] = {master, slave};
  if (o.split[side] && pipe(pipeFds) != 0) {
    perror("bench_pty_link: pipe");
    exit(2);
  }
  e.pid = fork();
  if (e.pid == 0) {
    setsid();
    dup2(slave, 0);
    dup2(pipeFds[1], 1);
    for (int fd : {master, slave, pipeFds[0], pipeFds[1]})
      if (fd > 1) close(fd);
    if (o.cwd[side] && chdir(o.cwd[side]) != 0) _exit(127);
    if (o.delay[side] > 0) usleep(useconds_t(o.delay[side] * 1e6));
    signal(SIGCHLD, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(o.argv[side][0], o.argv[side].data());
    _exit(127);
  }
  close(slave);
  if (o.split[side]) close(pipeFds[1]);
  e.outFd = pipeFds[0];
  e.inFd = master;
  SetNonBlocking(e.outFd);
  SetNonBlocking(e.inFd);
  return e;
}

void HangUp(End* e) {
  close(e->outFd);
  if (e->inFd != e->outFd) close(e->inFd);
  e->readable = e->writable = false;
}

// Writes what is pending for the program; a full pseudo-terminal keeps the rest.
void Deliver(End* e) {
  while (e->writable && !e->pending.empty()) {
    const ssize_t n = write(e->inFd, e->pending.data(), e->pending.size());
    if (n > 0) {
      e->pending.erase(0, size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0 && errno != EAGAIN) e->writable = false;
      return;
    }
  }
}

void Reap(End* ends) {
  for (int side = 0; side < 2; ++side) {
    End& e = ends[side];
    int st;
    if (!e.ended && waitpid(e.pid, &st, WNOHANG) == e.pid) {
      e.ended = true;
      e.status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  // SIGCHLD is held except inside the wait, so that a program's end always ends a wait.
  struct sigaction sa = {};
  sa.sa_handler = OnChild;
  sigaction(SIGCHLD, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  sigset_t held, waiting;
  sigemptyset(&held);
  sigaddset(&held, SIGCHLD);
  sigprocmask(SIG_BLOCK, &held, &waiting);
  sigdelset(&waiting, SIGCHLD);

  const double start = Now();
  End ends[2] = {Spawn(o, 0), Spawn(o, 1)};
  std::vector<TraceRecord> trace;
  if (o.trace) trace.reserve(1 << 16);
  double first = -1.0, last = -1.0;  // the first and last time A's bytes were read
  size_t countA = 0;
  bool timedOut = false;
  std::vector<char> buffer(65536);

  while (true) {
    if (childEnded) {
      childEnded = 0;
      Reap(ends);
    }
    if (ends[0].ended && ends[1].ended) break;
    double now = Now();
    if (now - start > o.timeout) {
      timedOut = true;
      for (End& e : ends) {
        if (e.ended) continue;
        kill(e.pid, SIGKILL);
        waitpid(e.pid, nullptr, 0);
        e.ended = true;
        e.status = -9;
      }
      break;
    }
    for (int side = 0; side < 2; ++side) {
      End& src = ends[side];
      End& dst = ends[1 - side];
      if (!src.ended || !dst.writable || !dst.pending.empty()) continue;
      if (src.endedAt < 0) src.endedAt = now;
      if (now - src.endedAt > kHangUpSeconds) HangUp(&dst);
    }

    pollfd fds[4];
    int sideOf[4];
    int n = 0;
    for (int side = 0; side < 2; ++side) {
      const End& src = ends[side];
      if (src.readable && ends[1 - side].pending.size() < kLinkBuffer) {
        fds[n] = {src.outFd, POLLIN, 0};
        sideOf[n++] = side;
      }
    }
    for (int side = 0; side < 2; ++side) {
      if (ends[side].writable && !ends[side].pending.empty()) {
        fds[n] = {ends[side].inFd, POLLOUT, 0};
        sideOf[n++] = side + 2;
      }
    }
    // A program that ended is looked at again soon, for its hang-up; otherwise the relay
    // sleeps until a byte moves or a program ends (the signal ends the wait).
    const bool hangUpDue = ends[0].ended || ends[1].ended;
    const timespec wait = {0, hangUpDue ? 50000000L : 500000000L};
    if (ppoll(fds, nfds_t(n), &wait, &waiting) < 0) continue;
    now = Now();
    for (int k = 0; k < n; ++k) {
      if (fds[k].revents == 0) continue;
      if (sideOf[k] >= 2) {
        Deliver(&ends[sideOf[k] - 2]);
        continue;
      }
      const int side = sideOf[k];
      End& src = ends[side];
      const ssize_t got = read(src.outFd, buffer.data(), buffer.size());
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0) {
        src.readable = false;
        continue;
      }
      if (o.trace) {
        TraceRecord r;
        r.at = now - start;
        r.direction = side;
        r.count = size_t(got);
        memcpy(r.head, buffer.data(), std::min<size_t>(size_t(got), sizeof r.head));
        trace.push_back(r);
      }
      if (side == 0) {
        if (first < 0) first = now;
        last = now;
        countA += size_t(got);
      }
      End& dst = ends[1 - side];
      dst.pending.append(buffer.data(), size_t(got));
      Deliver(&dst);
    }
  }

  const double elapsed = Now() - start;
  if (o.trace) {
    FILE* f = fopen(o.trace, "w");
    if (!f) {
      perror("bench_pty_link: trace");
    } else {
      for (const TraceRecord& r : trace) {
        fprintf(f, "%.6f %s %zu", r.at, r.direction == 0 ? "A>B" : "B>A", r.count);
        for (size_t i = 0; i < std::min<size_t>(r.count, sizeof r.head); ++i)
          fprintf(f, " %02x", r.head[i]);
        fputc('\n', f);
      }
      fclose(f);
    }
  }
  printf("a=%d b=%d seconds=%.3f span=%.3f bytes=%zu damaged=0\n", ends[0].status, ends[1].status,
         elapsed, first < 0 ? 0.0 : last - first, countA);
  if (timedOut) return 3;
  return ends[0].status == 0 && ends[1].status == 0 ? 0 : 1;
}
