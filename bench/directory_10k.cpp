// The dialing directory on a file of 10,000 entries, headless, by the real clock: opening the
// directory screen (open, check, first page drawn, closed with Esc), paging to its end with
// End and with PgDn page after page, locating the last entry from the first page, and
// sorting the whole file by name from reverse order. Prints the median and the slowest of
// several runs of each in milliseconds; the targets are under 50 ms each, 200 ms for the
// sort. The window whistle is off (it plays for a time of its own as each window opens).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/files.h"
#include "base/settings.h"
#include "base/text.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "directory/directory.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/video.h"

namespace {

constexpr int kEntries = 10000;
constexpr uint16_t kEsc = 0x011B, kEnd = 0x4F00, kPgDn = 0x5100;

std::string directory;

void WriteFile() {
  std::vector<uint8_t> image(size_t(kDirHeaderSize) + size_t(kEntries) * kDirEntrySize);
  DirHeaderBuild(image.data());
  DirHeaderScramble(image.data());
  for (int i = 0; i < kEntries; ++i) {
    DirEntry e = DirNewEntry();
    // Names in reverse order, so the sort moves every entry.
    FormatText(e.name, sizeof e.name, "System %05d", kEntries - i);
    FormatText(e.phone, sizeof e.phone, "555%05d", i);
    FormatText(e.lastDate, sizeof e.lastDate, "%2d-%02d-%02d", i % 12 + 1, i % 28 + 1, i % 100);
    e.calls = uint16_t(i % 500);
    DirEncodeEntry(e, image.data() + kDirHeaderSize + size_t(i) * kDirEntrySize);
  }
  const std::string path = directory + "/KX.DIR";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(image.data(), 1, image.size(), f) != image.size()) std::exit(1);
  std::fclose(f);
}

double Ms(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void Report(const char* what, std::vector<double> ms, double target) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-44s median %8.2f ms   slowest %8.2f ms   (target %.0f ms)\n", what,
              ms[ms.size() / 2], ms.back(), target);
}

// The directory screen with the keys already typed; the last one is Esc.
void Screen(const std::vector<uint16_t>& keys) {
  for (uint16_t k : keys) KeyStuff(k);
  int exitKey = 0;
  DirectoryScreen(&exitKey);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/kxbench-dir-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  directory = pattern;
  InstallCoreHooks();
  PcSetRenderer(HeadlessRenderer());
  PcVideoReset();
  PcKeyboardReset();
  VideoReset();
  VideoInit();
  WinReset();
  KeyboardReset();
  SettingsReset();
  DirectoryReset();
  CopyBounded(Settings.directoryPath, directory.c_str());
  // The window whistle is a sound of its own length, not work of the screen.
  CopyBounded(Settings.stopWindowWhistle, "TRUE");
  WriteFile();
  constexpr int kRuns = 15;
  std::vector<double> open, end, pgdn, locate, sort;
  for (int run = 0; run < kRuns; ++run) {
    dirState.page = 0;
    dirState.position = 1;
    open.push_back(Ms([] { Screen({kEsc}); }));
    dirState.page = 0;
    end.push_back(Ms([] { Screen({kEnd, kEsc}); }));
    if (dirState.page != kEntries / 16 - 1) return 3;  // End reached the last page
  }
  for (int run = 0; run < 3; ++run) {
    dirState.page = 0;
    // The type-ahead buffer holds 15 keys: the PgDn keys go in as the screen reads them.
    pgdn.push_back(Ms([] {
      const int pages = kEntries / 16;
      for (int sent = 0; sent < pages;) {
        const int batch = std::min(14, pages - sent);
        std::vector<uint16_t> keys(size_t(batch), kPgDn);
        keys.push_back(kEsc);
        Screen(keys);
        sent += batch;
      }
    }));
  }
  for (int run = 0; run < kRuns; ++run) {
    DirOpen(false);
    dirState.page = 0;
    dirState.locatePosition = 0;
    locate.push_back(Ms([] {
      if (!DirSearch("SYSTEM 00001")) std::exit(2);  // the last entry of the file
    }));
    if (dirState.page != kEntries / 16 - 1) return 3;  // found on the last page
    DirCloseFile();
  }
  for (int run = 0; run < 5; ++run) {
    WriteFile();
    sort.push_back(Ms([] {
      if (!DirSortFile(1)) std::exit(4);
    }));
  }
  Report("open the screen (and close it with Esc)", open, 50);
  Report("End: open, last page, close", end, 50);
  Report(
      "PgDn through all 625 pages (per page)",
      [&] {
        std::vector<double> per;
        for (double m : pgdn) per.push_back(m / (kEntries / 16));
        return per;
      }(),
      50);
  Report("locate the last entry from page 0", locate, 50);
  Report("sort 10,000 entries by name", sort, 200);
  std::string cleanup = directory + "/KX.DIR";
  std::remove(cleanup.c_str());
  std::remove(directory.c_str());
  return 0;
}
