// Headless emulator throughput: a 10 MB mixed stream (plain text, colour changes, cursor
// moves, erases and code-page-437 block art, wrapping at column 80) through TermPutChar in
// TTY/ANSI, VT100 and VT52, byte by byte (TermPutChar, as the terminal loop feeds it) and in blocks
// of 4 KB (TermPutBlock, as kxreplay feeds it). Prints MB/s for each; the target is at least
// 50 MB/s.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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
  static const char* kWords[] = {"the ",  "quick ", "message ",  "base ", "file ",
                                 "area ", "sysop ", "download ", "node ", "chat "};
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

struct Rate {
  double wallMBs;  // by the program's clock
  double cpuMBs;   // by the processor time this process used (less disturbed by a busy host)
};

Rate Run(const std::string& stream, int emulation, bool blocks) {
  HeadlessEmulatorStart(emulation);
  PcClock* real = RealClock();
  const int64_t start = real->MonoMs();
  const std::clock_t cpuStart = std::clock();
  if (blocks) {
    const auto* data = reinterpret_cast<const uint8_t*>(stream.data());
    for (size_t at = 0; at < stream.size(); at += 4096) {
      const size_t left = stream.size() - at;
      TermPutBlock(data + at, static_cast<int>(left < 4096 ? left : 4096));
    }
  } else {
    for (unsigned char b : stream) TermPutChar(b);
  }
  const double ms = static_cast<double>(real->MonoMs() - start);
  const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  const double mb = static_cast<double>(stream.size()) / 1e6;
  return Rate{ms > 0 ? mb / (ms / 1000.0) : 0, cpuMs > 0 ? mb / (cpuMs / 1000.0) : 0};
}

}  // namespace

int main(int argc, char** argv) {
  // "--write FILE SIZE" only writes the stream to a file (for the tmux benchmark). Otherwise
  // an optional first argument sets the stream size in bytes and an optional second one,
  // "char" or "block", runs only that entry point (for profiling runs).
  if (argc == 4 && std::string(argv[1]) == "--write") {
    const std::string stream = MixedStream(static_cast<size_t>(std::atol(argv[3])));
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 1;
    const bool ok = std::fwrite(stream.data(), 1, stream.size(), out) == stream.size();
    return std::fclose(out) == 0 && ok ? 0 : 1;
  }
  const size_t size = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 10u * 1000u * 1000u;
  const std::string only = argc > 2 ? argv[2] : "";
  const std::string stream = MixedStream(size);
  constexpr int kRuns = 3;
  for (int blocks = 0; blocks <= 1; ++blocks) {
    if ((only == "char" && blocks) || (only == "block" && !blocks)) continue;
    for (int emulation = 0; emulation <= 2; ++emulation) {
      Run(stream, emulation, blocks);  // warm-up
      // The best of a few runs, and the slowest, show how much a busy host disturbed them.
      Rate best{0, 0}, worst{1e30, 1e30};
      for (int run = 0; run < kRuns; ++run) {
        const Rate rate = Run(stream, emulation, blocks);
        if (rate.cpuMBs > best.cpuMBs) best = rate;
        if (rate.cpuMBs < worst.cpuMBs) worst = rate;
      }
      std::printf(
          "%s emulation %d: %zu bytes, %.1f MB/s wall, %.1f MB/s processor time"
          " (best of %d, slowest %.1f; target 50)\n",
          blocks ? "TermPutBlock" : "TermPutChar ", emulation, stream.size(), best.wallMBs,
          best.cpuMBs, kRuns, worst.cpuMBs);
    }
  }
  return 0;
}
