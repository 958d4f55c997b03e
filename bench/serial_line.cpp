// Throughput of the line layer (UART model, interrupt routine, rings, back end) in both
// directions over loopback TCP through the virtual modem and over a pseudo-terminal pair
// through the termios back end, the CPU the program's thread uses meanwhile, and the CPU of
// an idle connected session; and the cost of the model alone over a line without a host.
// Prints one line per figure.
//
//   bench_serial_line [megabytes]     (default 64)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "base/settings.h"
#include "base/timing.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/host.h"
#include "platform/line_modem.h"
#include "platform/uart_model.h"
#include "serial/uart.h"

namespace {

using Clock = std::chrono::steady_clock;

double ThreadCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Measure {
  Clock::time_point start = Clock::now();
  double cpu0 = ThreadCpuSeconds();
  void Report(const char* what, size_t bytes) {
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    double cpu = ThreadCpuSeconds() - cpu0;
    if (bytes) {
      std::printf("%-34s %8.1f MB/s  program thread %5.1f%% of a core\n", what,
                  static_cast<double>(bytes) / wall / 1e6, 100.0 * cpu / wall);
    } else {
      std::printf("%-34s %8.2f%% of a core over %.1f s\n", what, 100.0 * cpu / wall, wall);
    }
  }
};

void ResetMachine() {
  PcUartReset();
  ComReset();
  SettingsReset();
  comPort.lineRate = 115200;
}

// Reads received bytes until count have arrived.
void Receive(size_t count) {
  size_t got = 0;
  while (got < count) {
    int b = ComGetByte();
    if (b >= 0) {
      ++got;
    } else {
      PcIdleMs(5);
    }
  }
}

void Transmit(size_t count) {
  for (size_t i = 0; i < count; ++i) ComPutByte(static_cast<uint8_t>(i));
  ComDrainTx();
}

bool WaitText(const char* text, int ms) {
  std::string got;
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < until) {
    int b = ComGetByte();
    if (b < 0) {
      PcIdleMs(5);
      continue;
    }
    got += static_cast<char>(b);
    if (got.find(text) != std::string::npos) return true;
  }
  return false;
}

void Sink(int fd, size_t count, std::atomic<bool>* done) {
  static char buf[1 << 16];
  size_t got = 0;
  while (got < count) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) got += static_cast<size_t>(n);
    if (n == 0) break;
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    if (n < 0) usleep(100);
  }
  done->store(true);
}

// Writes count bytes; with a rate (bytes a second) no faster than that.
void Source(int fd, size_t count, double rate) {
  static char buf[1 << 16];
  std::memset(buf, 'x', sizeof buf);
  size_t sent = 0;
  auto start = Clock::now();
  while (sent < count) {
    if (rate > 0) {
      auto due = start + std::chrono::duration<double>(static_cast<double>(sent) / rate);
      std::this_thread::sleep_until(std::chrono::time_point_cast<Clock::duration>(due));
    }
    size_t n = std::min(sizeof buf, count - sent);
    ssize_t w = write(fd, buf, n);
    if (w > 0)
      sent += static_cast<size_t>(w);
    else if (w < 0 && errno != EAGAIN && errno != EINTR)
      break;
    else
      usleep(100);
  }
}

void OverTcp(size_t bytes, bool telnet) {
  ResetMachine();
  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(server, 1);
  socklen_t len = sizeof a;
  getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
  ModemOptions o;
  o.telnet = telnet;
  std::string error;
  PcUartAttach(1, CreateVirtualModem(o, &error), true);
  ComOpen();
  std::string dial = "ATDT127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "\r";
  for (char c : dial) ComPutByte(static_cast<uint8_t>(c));
  if (!WaitText("CONNECT", 5000)) {
    std::printf("no CONNECT over TCP\n");
    return;
  }
  int peer = accept(server, nullptr, nullptr);
  const char* kind = telnet ? "telnet" : "raw TCP";
  // The telnet negotiation the modem sent is read by the sink with the data.
  {
    std::thread t(Source, peer, bytes, 0.0);
    Measure m;
    Receive(bytes);
    m.Report((std::string("receive, ") + kind).c_str(), bytes);
    t.join();
  }
  {
    std::atomic<bool> done{false};
    std::thread t(Sink, peer, bytes, &done);
    Measure m;
    Transmit(bytes);
    while (!done.load()) PcIdleMs(1);
    m.Report((std::string("transmit, ") + kind).c_str(), bytes);
    t.join();
  }
  if (!telnet) {
    // The same at 10 MB/s: how much of a core the program needs for that rate.
    std::thread t(Source, peer, bytes, 10e6);
    Measure m;
    Receive(bytes);
    m.Report("receive at 10 MB/s, raw TCP", bytes);
    t.join();
  }
  if (!telnet) {
    Measure m;
    auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until) {
      if (ComGetByte() < 0) PcIdleMs(10);
    }
    m.Report("idle connected session", 0);
  }
  close(peer);
  close(server);
  ComClose();
  PcUartReset();
}

void OverPty(size_t bytes) {
  ResetMachine();
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(master);
  unlockpt(master);
  HostSettingSet("COM1", (std::string("device:") + ptsname(master)).c_str());
  ComOpen();
  {
    std::thread t(Source, master, bytes, 0.0);
    Measure m;
    Receive(bytes);
    m.Report("receive, pseudo-terminal", bytes);
    t.join();
  }
  {
    std::atomic<bool> done{false};
    std::thread t(Sink, master, bytes, &done);
    Measure m;
    Transmit(bytes);
    while (!done.load()) PcIdleMs(1);
    m.Report("transmit, pseudo-terminal", bytes);
    t.join();
  }
  ComClose();
  PcUartReset();
  close(master);
}

// A line without a host behind it: takes every byte and has an endless supply to deliver, so
// the figures are the cost of the UART model, the interrupt routine and the rings alone.
class NullLine : public LineBackEnd {
 public:
  void Service() override {}
  size_t Write(const uint8_t*, size_t count) override {
    written += count;
    return count;
  }
  size_t Available() override { return supply; }
  size_t Read(uint8_t* data, size_t max) override {
    size_t n = std::min(max, supply);
    std::memset(data, 'x', n);
    supply -= n;
    return n;
  }
  uint8_t ModemLines() override { return kLineCts | kLineDsr | kLineDcd; }
  void SetControl(bool, bool) override {}
  std::string Describe() override { return "null line"; }
  size_t written = 0, supply = 0;
};

void OverNullLine(size_t bytes) {
  ResetMachine();
  NullLine* line = new NullLine;
  PcUartAttach(1, line, true);
  ComOpen();
  {
    // As a transfer sends a 1024-byte block: a poll (the carrier and Esc check) every 66
    // bytes, then a wait for the transmit ring to empty.
    Measure m;
    for (size_t sent = 0; sent < bytes;) {
      for (int i = 0; i < 1029; ++i, ++sent) {
        ComPutByte(static_cast<uint8_t>(sent));
        if (i % 66 == 65) PcPoll();
      }
      ComDrainTx();
    }
    m.Report("transmit, model alone", bytes);
  }
  {
    line->supply = bytes;
    Measure m;
    Receive(bytes);
    m.Report("receive, model alone", bytes);
  }
  ComClose();
  PcUartReset();
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  size_t mb = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 64;
  if (mb == 0) mb = 64;
  size_t bytes = mb * 1000 * 1000;
  PcSetClock(nullptr);
  std::printf("%zu MB each way\n", mb);
  OverNullLine(bytes);
  OverTcp(bytes, false);
  OverTcp(bytes, true);
  OverPty(bytes / 4);
  return 0;
}
