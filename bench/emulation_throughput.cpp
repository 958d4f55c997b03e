// Headless emulator throughput: a 10 MB mixed stream (plain text, colour changes, cursor
// moves, erases and code-page-437 block art, wrapping at column 80) through TermPutChar in
// TTY/ANSI and VT100. Prints MB/s for each; the target is at least 50 MB/s.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "terminal/emulation.h"
#include "terminal/emulation_headless.h"

namespace {

// A deterministic stream in the proportions of a BBS session.
std::string MixedStream(size_t bytes) {
  std::string out;
  out.reserve(bytes + 256);
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  static const char* kWords[] = {"the ", "quick ", "message ", "base ", "file ", "area ",
                                 "sysop ", "download ", "node ", "chat "};
  static const char kArt[] = "\xDB\xDB\xB2\xB1\xB0\xDC\xDF\xC4\xCD\xBA\xC9\xBB\xC8\xBC";
  char seq[32];
  while (out.size() < bytes) {
    const uint32_t kind = next() % 100;
    if (kind < 55) {
      out += kWords[next() % 10];
    } else if (kind < 70) {
      std::snprintf(seq, sizeof seq, "\x1b[%u;%um", next() % 2, 30 + next() % 8);
      out += seq;
    } else if (kind < 80) {
      for (int i = 0; i < 12; ++i) out += kArt[next() % (sizeof kArt - 1)];
    } else if (kind < 88) {
      out += "\r\n";
    } else if (kind < 94) {
      std::snprintf(seq, sizeof seq, "\x1b[%u;%uH", 1 + next() % 24, 1 + next() % 80);
      out += seq;
    } else if (kind < 97) {
      out += "\x1b[K";
    } else {
      std::snprintf(seq, sizeof seq, "\x1b[%uC\x1b[44m  \x1b[0m", 1 + next() % 10);
      out += seq;
    }
  }
  return out;
}

double Run(const std::string& stream, int emulation) {
  HeadlessEmulatorStart(emulation);
  PcClock* real = RealClock();
  const int64_t start = real->MonoMs();
  for (unsigned char b : stream) TermPutChar(b);
  const int64_t ms = real->MonoMs() - start;
  return ms > 0 ? static_cast<double>(stream.size()) / 1e6 / (static_cast<double>(ms) / 1000.0) : 0;
}

}  // namespace

int main() {
  const std::string stream = MixedStream(10u * 1000u * 1000u);
  for (int emulation = 0; emulation <= 1; ++emulation) {
    Run(stream, emulation);  // warm-up
    const double rate = Run(stream, emulation);
    std::printf("emulation %d: %zu bytes, %.1f MB/s (target 50)\n", emulation, stream.size(), rate);
  }
  return 0;
}
