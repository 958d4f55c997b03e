// The script interpreter on a loop of five lines (label, ADD, CASE, the branch condition,
// GOTO) run 10,000 times: every GOTO rewinds and rereads the file, every line is expanded,
// tokenised and looked up, and the keyboard is polled between lines, as in the program.
// Prints the time of the whole run (best of five, and the slowest); the target is under 1 s.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/flags.h"
#include "console/keyboard.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "script/script.h"
#include "serial/uart.h"
#include "terminal/terminal.h"
#include "transfer/headless.h"

namespace {

struct Timing {
  double wallMs;
  double cpuMs;
};

Timing RunOnce(const std::string& name) {
  ScriptReset();
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpuStart = std::clock();
  QuitRequested = 0;
  RunScript(name.c_str());
  if (QuitRequested != 1) {
    std::fprintf(stderr, "the loop did not reach 10,000\n");
    std::exit(1);
  }
  QuitRequested = 0;
  const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
  return Timing{wall.count(),
                1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC};
}

}  // namespace

int main() {
  PcSetClock(RealClock());
  HeadlessTransferReset(false);
  consoleHooks.backgroundPoll = [](int activity) { return BackgroundPoll(activity); };
  ComOpen();
  char pattern[] = "/tmp/kxbench-script-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) return 1;
  const std::string name = std::string(dir) + "/LOOP.SCR";
  if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
    // The two lines after the loop are read once, at its end: they prove it ran to 10,000.
    std::fputs(":LOOP\r\nV1 ADD %1 1\r\nCASE %1\r\n< 010000\r\nGOTO LOOP\r\n= 010000\r\nEXIT\r\n",
               f);
    std::fclose(f);
  }
  RunOnce(name);  // warm-up
  Timing best{1e30, 1e30}, worst{0, 0};
  for (int run = 0; run < 5; ++run) {
    const Timing t = RunOnce(name);
    if (t.wallMs < best.wallMs) best = t;
    if (t.wallMs > worst.wallMs) worst = t;
  }
  std::printf(
      "script loop: 10,000 iterations of 5 lines (50,000 lines read): %.1f ms wall, %.1f ms "
      "processor time (best of 5, slowest %.1f ms wall; target under 1000 ms)\n",
      best.wallMs, best.cpuMs, worst.wallMs);
  std::remove(name.c_str());
  std::remove(dir);
  ComClose();
  return 0;
}
