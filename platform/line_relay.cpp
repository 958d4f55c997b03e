// A program on the line: the descriptor handed to it, or a telnet call relayed through pipes.
#include "platform/line_relay.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

#include "platform/line_fd.h"

namespace {

constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;
constexpr size_t kRelayHold = 64 * 1024;  // bytes held for a side that does not take them

int Number(const std::string& text) {
  int value = -1;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

void Blocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// The line of the setting: the descriptors to give the program, and whether it is a telnet
// call to relay (with its binary modes).
struct LineDescriptors {
  int readFd = -1, writeFd = -1;
  bool relay = false, remoteBinary = true, localBinary = true;
};

bool ParseLine(const std::string& setting, LineDescriptors* line, std::string* error) {
  if (setting.empty()) return true;
  const size_t colon = setting.find(':');
  const std::string kind = setting.substr(0, colon);
  const std::string rest = colon == std::string::npos ? std::string() : setting.substr(colon + 1);
  if (kind == "fd") {
    const size_t comma = rest.find(',');
    line->readFd = Number(rest.substr(0, comma));
    line->writeFd = comma == std::string::npos ? line->readFd : Number(rest.substr(comma + 1));
  } else if (kind == "devfd" || kind == "ptyfd") {
    line->readFd = line->writeFd = Number(LineHandOverParts(rest, 2)[0]);
  } else if (kind == "call") {
    const std::vector<std::string> parts = LineHandOverParts(rest, 4);
    if (parts.size() == 4) {
      line->readFd = line->writeFd = Number(parts[0]);
      line->relay = parts[1] == "1";
      line->remoteBinary = parts[2] == "1";
      line->localBinary = parts[3] == "1";
    }
  }
  if (line->readFd < 0 || line->writeFd < 0 || fcntl(line->readFd, F_GETFD) < 0 ||
      fcntl(line->writeFd, F_GETFD) < 0) {
    *error = "the line \"" + setting + "\" was not handed over";
    return false;
  }
  return true;
}

// Starts the program with the descriptors as its standard input and output (-1 keeps this
// program's); the others given are closed in it. The pid, or -1 with the reason.
pid_t Start(const std::vector<std::string>& words, int in, int out, const int* closeInChild,
            int closeCount, std::string* error) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *error = std::strerror(errno);
    return -1;
  }
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    *error = std::strerror(errno);
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (pid == 0) {
    close(report[0]);
    signal(SIGPIPE, SIG_DFL);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) dup2(out, 1);
    for (int i = 0; i < closeCount; ++i)
      if (closeInChild[i] > 2) close(closeInChild[i]);
    execvp(argv[0], argv.data());
    int err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int childErr = 0;
  ssize_t got;
  do got = read(report[0], &childErr, sizeof childErr);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof childErr)) {
    waitpid(pid, nullptr, 0);
    *error = words[0] + ": " + std::strerror(childErr);
    return -1;
  }
  return pid;
}

int ExitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Writes what it can of pending to fd; false when fd has gone.
bool WriteSome(int fd, std::string* pending) {
  while (!pending->empty()) {
    const ssize_t put = write(fd, pending->data(), pending->size());
    if (put > 0) {
      pending->erase(0, static_cast<size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    return put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

// The relay of a telnet call: the program's pipes on one side, the connection on the other.
int Relay(const LineDescriptors& line, const std::vector<std::string>& words, std::string* error) {
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) {
    *error = std::strerror(errno);
    return -1;
  }
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    *error = std::strerror(errno);
    close(toChild[0]);
    close(toChild[1]);
    return -1;
  }
  // The program must not hold the connection itself.
  const int closeInChild[] = {line.readFd, line.writeFd};
  const pid_t pid = Start(words, toChild[0], fromChild[1], closeInChild, 2, error);
  close(toChild[0]);
  close(fromChild[1]);
  if (pid < 0) {
    close(toChild[1]);
    close(fromChild[0]);
    return -1;
  }
  LineSetNonBlocking(toChild[1]);
  LineSetNonBlocking(fromChild[0]);
  LineSetNonBlocking(line.readFd);
  TelnetDecoder decoder;
  decoder.remoteBinary = line.remoteBinary;
  TelnetEncoder encoder;
  encoder.localBinary = line.localBinary;
  std::string childIn, netOut;
  int childInFd = toChild[1], childOutFd = fromChild[0];
  bool remoteGone = false;
  int status = 0;
  bool exited = false;
  for (;;) {
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    if (childOutFd < 0 && exited) break;
    pollfd p[3];
    int n = 0;
    int netAt = -1, outAt = -1, inAt = -1;
    if (!remoteGone && (childIn.size() < kRelayHold || !netOut.empty())) {
      p[n] = {line.readFd, 0, 0};
      if (childIn.size() < kRelayHold) p[n].events |= POLLIN;
      if (!netOut.empty()) p[n].events |= POLLOUT;
      netAt = n++;
    }
    if (childOutFd >= 0 && netOut.size() < kRelayHold) {
      p[n] = {childOutFd, POLLIN, 0};
      outAt = n++;
    }
    if (childInFd >= 0 && !childIn.empty()) {
      p[n] = {childInFd, POLLOUT, 0};
      inAt = n++;
    }
    // A program that has ended but left its output open to a process of its own is not
    // waited for longer than its output keeps coming.
    const int wait = exited ? 200 : 100;
    const int ready = poll(p, static_cast<nfds_t>(n), wait);
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0 && exited) break;
    if (netAt >= 0 && (p[netAt].revents & (POLLIN | POLLHUP | POLLERR))) {
      unsigned char buf[4096];
      const ssize_t got = recv(line.readFd, buf, sizeof buf, MSG_DONTWAIT);
      if (got > 0) {
        decoder.Decode(buf, static_cast<size_t>(got), &childIn);
      } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        remoteGone = true;
      }
    }
    if (netAt >= 0 && (p[netAt].revents & POLLOUT) && !WriteSome(line.writeFd, &netOut))
      remoteGone = true;
    if (remoteGone) netOut.clear();
    if (outAt >= 0 && (p[outAt].revents & (POLLIN | POLLHUP | POLLERR))) {
      unsigned char buf[4096];
      const ssize_t got = read(childOutFd, buf, sizeof buf);
      if (got > 0) {
        if (!remoteGone) encoder.Encode(buf, static_cast<size_t>(got), &netOut);
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(childOutFd);
        childOutFd = -1;
      }
    }
    if (inAt >= 0 && (p[inAt].revents & (POLLOUT | POLLERR | POLLHUP)) &&
        !WriteSome(childInFd, &childIn)) {
      childIn.clear();
      close(childInFd);
      childInFd = -1;
    }
    // The remote hung up: the program sees the end of its input.
    if (remoteGone && childIn.empty() && childInFd >= 0) {
      close(childInFd);
      childInFd = -1;
    }
  }
  if (childInFd >= 0) close(childInFd);
  if (childOutFd >= 0) close(childOutFd);
  if (!remoteGone) {
    encoder.Finish(&netOut);
    // What the program said last reaches the remote before the terminal takes the line back.
    Blocking(line.writeFd);
    WriteSome(line.writeFd, &netOut);
    LineSetNonBlocking(line.writeFd);
  }
  if (!exited) {
    waitpid(pid, &status, 0);
  }
  return ExitStatus(status);
}

}  // namespace

void TelnetDecoder::Decode(const unsigned char* data, size_t count, std::string* out) {
  for (size_t i = 0; i < count; ++i) {
    const unsigned char b = data[i];
    switch (state) {
      case 0:
        if (b == kIac) {
          state = 1;
        } else if (!remoteBinary && lastWasCr && b == 0) {
          lastWasCr = false;  // the NUL that keeps a CR bare
        } else {
          lastWasCr = b == '\r';
          out->push_back(static_cast<char>(b));
        }
        break;
      case 1:
        if (b == kIac) {
          out->push_back(static_cast<char>(kIac));
          lastWasCr = false;
          state = 0;
        } else if (b >= kWill && b <= kDont) {
          state = 2;
        } else if (b == kSb) {
          state = 3;
        } else {
          state = 0;  // a two-byte command: nothing for the program
        }
        break;
      case 2:
        state = 0;  // the option of a negotiation; the terminal answers them after the door
        break;
      case 3:
        if (b == kIac) state = 4;
        break;
      default:
        state = b == kSe ? 0 : 3;
        break;
    }
  }
}

void TelnetEncoder::Encode(const unsigned char* data, size_t count, std::string* out) {
  for (size_t i = 0; i < count; ++i) {
    const unsigned char b = data[i];
    if (pendingCr) {
      pendingCr = false;
      if (b != '\n') out->push_back('\0');
    }
    out->push_back(static_cast<char>(b));
    if (b == kIac) out->push_back(static_cast<char>(kIac));
    if (b == '\r' && !localBinary) pendingCr = true;
  }
}

void TelnetEncoder::Finish(std::string* out) {
  if (pendingCr) out->push_back('\0');
  pendingCr = false;
}

int LineRunProgram(const std::string& lineSetting, const std::vector<std::string>& argv,
                   std::string* error) {
  if (argv.empty() || argv[0].empty()) {
    *error = "no program named";
    return -1;
  }
  LineDescriptors line;
  if (!ParseLine(lineSetting, &line, error)) return -1;
  if (line.relay) return Relay(line, argv, error);
  // The program reads and writes the line itself, in the blocking way programs expect.
  if (line.readFd >= 0) Blocking(line.readFd);
  if (line.writeFd >= 0) Blocking(line.writeFd);
  const pid_t pid = Start(argv, line.readFd, line.writeFd, nullptr, 0, error);
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ExitStatus(status);
}
