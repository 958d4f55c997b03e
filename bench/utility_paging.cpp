// The capture review and the file viewer, step by step: a step is one key, from the moment it
// is typed until the program waits for the next one (headless screen, fake clock, so only the
// work of the step is measured). Prints the slowest and the mean step of each; the target is
// every step under 50 ms.
//
//   review: a full capture buffer (256 pages of 1 KB, the largest CL) opened at its end,
//           paged back to the start and forward again, Home, End, and a search that finds its
//           text only in the first line (the whole buffer read, the wrap-around pass included)
//   viewer: a 10 MB text file paged from start to end, and a file of one 100 KB line
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/settings.h"
#include "console/video.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/video.h"
#include "terminal/capture.h"
#include "utility/utility.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Key {
  uint8_t scan;
  uint16_t word;
};
constexpr Key kSpace{0x39, 0x3920}, kEsc{0x01, 0x011B}, kPgUp{0x49, 0x4900}, kPgDn{0x51, 0x5100},
    kHome{0x47, 0x4700}, kEnd{0x4F, 0x4F00}, kEnter{0x1C, 0x1C0D};

Key Letter(char c) {
  static const char kRow[] = "qwertyuiop";
  const char* at = std::strchr(kRow, c);
  const uint8_t scan = at ? static_cast<uint8_t>(0x10 + (at - kRow)) : 0x26;  // 'l' is 26h
  return {scan, static_cast<uint16_t>(scan * 256 + static_cast<uint8_t>(c))};
}

// Types the keys one at a time, each when the program waits for a key, and times the steps.
class Stepper : public PcEventSource {
 public:
  explicit Stepper(std::vector<Key> keys) : keys_(std::move(keys)) {}
  void Start() { last_ = Clock::now(); }
  void Service() override {
    if (BiosDataWord(kBiosKbHead) != BiosDataWord(kBiosKbTail)) return;  // not taken yet
    const auto now = Clock::now();
    if (next_ > keys_.size()) {
      // Keys ran out: Esc until the operation ends (not counted).
      PcKeyEvent(kEsc.scan, kEsc.word, 0);
      return;
    }
    steps_.push_back(std::chrono::duration<double, std::milli>(now - last_).count());
    if (next_ == keys_.size()) {
      ++next_;
      return;
    }
    // The screen as the last step left it, before the key that ends the operation.
    if (next_ + 1 == keys_.size()) lastScreenRow2_ = ScreenRow(2);
    const Key k = keys_[next_++];
    last_ = Clock::now();
    PcKeyEvent(k.scan, k.word, 0);
  }
  const std::vector<double>& Steps() const { return steps_; }
  const std::string& LastRow2() const { return lastScreenRow2_; }

 private:
  std::vector<Key> keys_;
  size_t next_ = 0;
  Clock::time_point last_;
  std::vector<double> steps_;
  std::string lastScreenRow2_;
};

void Report(const char* what, const std::vector<double>& steps) {
  double worst = 0, sum = 0;
  for (double s : steps) {
    worst = std::max(worst, s);
    sum += s;
  }
  std::printf("%-44s %6zu steps  slowest %8.3f ms  mean %8.3f ms  %s\n", what, steps.size(), worst,
              steps.empty() ? 0.0 : sum / static_cast<double>(steps.size()),
              worst < 50.0 ? "ok" : "OVER 50 ms");
}

void Prepare(FakeClock* clock) {
  PcSetClock(clock);
  HeadlessRenderer()->Open();
  PcSetRenderer(HeadlessRenderer());
  PcVideoReset();
  PcKeyboardReset();
  ResetAll();
  UtilityReset();
  VideoInit();
  std::strcpy(Settings.stopWindowWhistle, "TRUE");
}

void ReviewBench() {
  FakeClock clock;
  Prepare(&clock);
  Settings.captureKb = 256;
  CaptureStart(1);
  // 256 full pages less a little, so that nothing spills: lines of 40 to 79 characters.
  const size_t total = static_cast<size_t>(kCapturePageText) * 256 - 100;
  std::string text = "FINDME first line\r\n";
  uint32_t seed = 7;
  while (text.size() < total) {
    seed = seed * 1103515245u + 12345u;
    const int len = 40 + static_cast<int>((seed >> 16) % 40);
    for (int i = 0; i < len; ++i) text.push_back(static_cast<char>('a' + (i + seed) % 26));
    text += "\r\n";
  }
  text.resize(total);
  for (char c : text) CaptureChar(static_cast<uint8_t>(c));
  std::vector<Key> keys;
  const int pages = static_cast<int>(total / 60 / 22) + 2;
  for (int i = 0; i < pages; ++i) keys.push_back(kPgUp);
  for (int i = 0; i < 50; ++i) keys.push_back(kPgDn);
  keys.push_back(kEnd);
  keys.push_back(kHome);
  keys.push_back(kEnd);
  // L, "findme", Enter: the search from the end view finds it only by wrapping around.
  keys.push_back(Letter('l'));
  for (char c : std::string("findme")) keys.push_back(Letter(c));
  keys.push_back(kEnter);
  keys.push_back(kEsc);
  Stepper stepper(keys);
  PcAddEventSource(&stepper);
  const auto start = Clock::now();
  stepper.Start();
  ReviewCapture();
  const double all = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  PcRemoveEventSource(&stepper);
  std::printf(
      "capture review of %zu bytes in %u pages, %s\n", text.size(), PagesInMemory,
      stepper.LastRow2().rfind("FINDME", 0) == 0 ? "search found the first line" : "SEARCH MISSED");
  Report("review: open at the end (first step)", {stepper.Steps().front()});
  Report("review: every step (PgUp, PgDn, Home, End, L)", stepper.Steps());
  std::printf("review: whole session %.1f ms\n", all);
  CaptureReset();
}

void ViewBench(const char* label, const std::string& contents) {
  FakeClock clock;
  Prepare(&clock);
  char path[] = "/tmp/kxbench-view-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return;
  size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = write(fd, contents.data() + written, contents.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(fd);
  FILE* f = std::fopen(path, "rb");
  // Enough Space keys for every page and the key at the end of the file.
  std::vector<Key> keys(contents.size() / 300 + 10, kSpace);
  Stepper stepper(keys);
  PcAddEventSource(&stepper);
  stepper.Start();
  const auto start = Clock::now();
  ViewStream(f, path);
  const double all = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  PcRemoveEventSource(&stepper);
  std::fclose(f);
  unlink(path);
  std::printf("%s: %zu bytes, whole file %.1f ms\n", label, contents.size(), all);
  Report(label, stepper.Steps());
}

}  // namespace

int main() {
  ReviewBench();
  std::string big;
  big.reserve(10u << 20);
  uint32_t seed = 11;
  while (big.size() < (10u << 20)) {
    seed = seed * 1103515245u + 12345u;
    const int len = static_cast<int>((seed >> 16) % 100);
    for (int i = 0; i < len; ++i)
      big.push_back(static_cast<char>(i % 9 == 8 ? '\t' : 'a' + i % 26));
    big += "\r\n";
  }
  ViewBench("viewer: 10 MB text file, page by page", big);
  ViewBench("viewer: one line of 100 KB", std::string(100 * 1024, 'x') + "\r\n");
  return 0;
}
