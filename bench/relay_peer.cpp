// The receiving end of the relay benchmark: a program started as an external protocol is,
// with the line as its standard input and output through the relay of the program.
//
//   bench_relay_peer [--modem | --telnet-direct] PROGRAM ARGS...
//
// The line is this process's standard input and output. Without --modem it is a descriptor
// line, as kxfer's, and PROGRAM runs through the relay on it. With --modem the line reaches
// the program the way a call does: a telnet bridge here takes standard input and output to a
// loopback TCP port (escaping both ways), the virtual modem dials it, and PROGRAM runs
// through the relay on the modem's call. With --telnet-direct the same call carries the line,
// but PROGRAM is joined to it directly (a plain telnet client here, no modem, no relay): the
// baseline of the call. Exits with PROGRAM's status.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/line_child.h"
#include "platform/line_modem.h"
#include "platform/uart_model.h"

namespace {

// Moves bytes between standard input/output and a TCP connection as a telnet server would:
// 0xFF doubled towards the net, IAC commands taken out of what comes from it and answered
// (binary and suppress-go-ahead agreed, everything else refused).
void TelnetBridge(int listener) {
  const int net = accept(listener, nullptr, nullptr);
  if (net < 0) return;
  // Pending bytes each way; the sent part at the front is dropped once all of it went.
  struct Pending {
    std::vector<uint8_t> bytes;
    size_t sent = 0;
    bool empty() const { return sent == bytes.size(); }
    const uint8_t* data() const { return bytes.data() + sent; }
    size_t size() const { return bytes.size() - sent; }
    void Consume(size_t n) {
      sent += n;
      if (sent == bytes.size()) {
        bytes.clear();
        sent = 0;
      }
    }
  } toNet, toOut;
  int state = 0, verb = 0;
  bool inOpen = true, netOpen = true;
  uint8_t buf[16384];
  auto answer = [&](int v, int option) {
    const bool agreed = option == 0 || option == 3;
    uint8_t reply[3] = {255, 0, uint8_t(option)};
    if (v == 253) reply[1] = agreed ? 251 : 252;  // DO -> WILL/WONT
    if (v == 251) reply[1] = agreed ? 253 : 254;  // WILL -> DO/DONT
    if (reply[1] != 0) toNet.bytes.insert(toNet.bytes.end(), reply, reply + 3);
  };
  while (netOpen) {
    pollfd p[4];
    int n = 0;
    p[n++] = pollfd{net, short(POLLIN | (toNet.empty() ? 0 : POLLOUT)), 0};
    const int inIndex = n;
    if (inOpen) p[n++] = pollfd{0, POLLIN, 0};
    const int outIndex = n;
    if (!toOut.empty()) p[n++] = pollfd{1, POLLOUT, 0};
    if (poll(p, nfds_t(n), 1000) < 0 && errno != EINTR) break;
    if (p[0].revents & (POLLIN | POLLHUP)) {
      const ssize_t r = read(net, buf, sizeof buf);
      if (r <= 0) {
        netOpen = false;
      } else {
        for (ssize_t i = 0; i < r; ++i) {
          const uint8_t b = buf[i];
          if (state == 0) {
            if (b == 255)
              state = 1;
            else
              toOut.bytes.push_back(b);
          } else if (state == 1) {
            if (b == 255) {
              toOut.bytes.push_back(255);
              state = 0;
            } else if (b >= 251 && b <= 254) {
              verb = b;
              state = 2;
            } else {
              state = b == 250 ? 3 : 0;
            }
          } else if (state == 2) {
            answer(verb, b);
            state = 0;
          } else if (state == 3) {
            if (b == 255) state = 4;
          } else {
            state = b == 240 ? 0 : 3;
          }
        }
      }
    }
    if (inOpen && inIndex < n && (p[inIndex].revents & (POLLIN | POLLHUP))) {
      const ssize_t r = read(0, buf, sizeof buf);
      if (r <= 0) {
        inOpen = false;
      } else {
        for (ssize_t i = 0; i < r; ++i) {
          toNet.bytes.push_back(buf[i]);
          if (buf[i] == 255) toNet.bytes.push_back(255);
        }
      }
    }
    if (!toNet.empty() && (p[0].revents & POLLOUT)) {
      const ssize_t w = write(net, toNet.data(), toNet.size());
      if (w > 0) toNet.Consume(size_t(w));
    }
    if (outIndex < n && (p[outIndex].revents & POLLOUT)) {
      const ssize_t w = write(1, toOut.data(), toOut.size());
      if (w > 0) toOut.Consume(size_t(w));
    }
  }
  while (!toOut.empty()) {
    const ssize_t w = write(1, toOut.data(), toOut.size());
    if (w <= 0) break;
    toOut.Consume(size_t(w));
  }
  close(net);
}

// PROGRAM joined to a telnet call directly: data bytes of the call (IAC commands taken out)
// to its input, its output to the call with IAC doubled.
int TelnetDirect(int port, char** argv) {
  const int net = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (connect(net, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 1;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pair[1], 0);
    dup2(pair[1], 1);
    close(pair[0]);
    close(pair[1]);
    close(net);
    execvp(argv[0], argv);
    _exit(127);
  }
  close(pair[1]);
  std::vector<uint8_t> toChild, toNet;
  int state = 0;
  bool childOpen = true;
  uint8_t buf[16384];
  for (;;) {
    pollfd p[2] = {{net, short(POLLIN | (toNet.empty() ? 0 : POLLOUT)), 0},
                   {pair[0], short((childOpen ? POLLIN : 0) | (toChild.empty() ? 0 : POLLOUT)), 0}};
    if (poll(p, 2, 1000) < 0 && errno != EINTR) break;
    if (p[0].revents & (POLLIN | POLLHUP)) {
      const ssize_t r = read(net, buf, sizeof buf);
      if (r <= 0) break;
      for (ssize_t i = 0; i < r; ++i) {
        const uint8_t b = buf[i];
        if (state == 0) {
          if (b == 255)
            state = 1;
          else
            toChild.push_back(b);
        } else if (state == 1) {
          if (b == 255) toChild.push_back(255);
          state = b == 255 ? 0 : (b >= 251 && b <= 254) ? 2 : b == 250 ? 3 : 0;
        } else if (state == 2) {
          state = 0;
        } else if (state == 3) {
          if (b == 255) state = 4;
        } else {
          state = b == 240 ? 0 : 3;
        }
      }
    }
    if (childOpen && (p[1].revents & (POLLIN | POLLHUP))) {
      const ssize_t r = read(pair[0], buf, sizeof buf);
      if (r <= 0) {
        childOpen = false;
      } else {
        for (ssize_t i = 0; i < r; ++i) {
          toNet.push_back(buf[i]);
          if (buf[i] == 255) toNet.push_back(255);
        }
      }
    }
    if (!toNet.empty() && (p[0].revents & POLLOUT)) {
      const ssize_t w = write(net, toNet.data(), toNet.size());
      if (w > 0) toNet.erase(toNet.begin(), toNet.begin() + w);
    }
    if (!toChild.empty() && (p[1].revents & POLLOUT)) {
      const ssize_t w = write(pair[0], toChild.data(), toChild.size());
      if (w > 0) toChild.erase(toChild.begin(), toChild.begin() + w);
    }
    if (!childOpen && toNet.empty()) break;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(pair[0]);
  close(net);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Sends an AT command to the modem and services it until the text comes back.
bool ModemSay(LineBackEnd* modem, const std::string& command, const char* want) {
  modem->Write(reinterpret_cast<const uint8_t*>(command.data()), command.size());
  std::string got;
  for (int i = 0; i < 10000; ++i) {
    PcPoll();
    modem->Service();
    uint8_t b[256];
    const size_t n = modem->Read(b, sizeof b);
    got.append(reinterpret_cast<const char*>(b), n);
    if (got.find(want) != std::string::npos) return true;
    if (n == 0) PcSleepMs(1);
  }
  std::fprintf(stderr, "bench_relay_peer: the modem said %s\n", got.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool modem = argc > 1 && std::strcmp(argv[1], "--modem") == 0;
  const bool direct = argc > 1 && std::strcmp(argv[1], "--telnet-direct") == 0;
  if (modem || direct) ++first;
  if (argc - first < 1) {
    std::fprintf(stderr, "usage: bench_relay_peer [--modem | --telnet-direct] PROGRAM ARGS...\n");
    return 2;
  }
  std::thread bridge;
  if (direct) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0)
      return 1;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    bridge = std::thread(TelnetBridge, listener);
    const int status = TelnetDirect(ntohs(a.sin_port), argv + first);
    close(0);
    bridge.join();
    return status;
  }
  if (!modem) {
    if (!PcUartAttachFds(1, 0, 1)) return 1;
  } else {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0)
      return 1;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    bridge = std::thread(TelnetBridge, listener);
    std::string error;
    LineBackEnd* m = CreateVirtualModem(ModemOptions{}, &error);
    if (m == nullptr) {
      std::fprintf(stderr, "bench_relay_peer: %s\n", error.c_str());
      return 1;
    }
    PcUartAttach(1, m, true);
    m->SetControl(true, true);
    // No dial-tone wait: the call is up before the sender's first byte matters.
    if (!ModemSay(m, "ATS6=0\r", "OK")) return 1;
    if (!ModemSay(m, "ATDT127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "\r", "CONNECT"))
      return 1;
    // The rest of the CONNECT line.
    for (int i = 0; i < 50; ++i) {
      PcPoll();
      uint8_t b[64];
      m->Read(b, sizeof b);
      PcSleepMs(1);
    }
  }
  std::string path = argv[first];
  if (path.find('/') == std::string::npos) {
    char found[4096];
    if (DosFindProgram(path.c_str(), nullptr, found, sizeof found) != 0) {
      std::fprintf(stderr, "bench_relay_peer: %s not found\n", path.c_str());
      return 1;
    }
    path = found;
  }
  LineChildRun run;
  run.keyFd = -1;
  const LineChildResult result = DosExecOnLine(path.c_str(), argv + first, run);
  if (modem) {
    PcUartReset();  // hangs up: the bridge sees the end of the call
    close(0);
    bridge.join();
  }
  return result.status < 0 ? 1 : result.status;
}
