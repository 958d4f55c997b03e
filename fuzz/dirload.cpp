// libFuzzer target: arbitrary bytes as a dialing-directory file. The first byte picks the
// sort key and the locate text; the rest is the file. Opening, loading every page, reading
// every entry, locating, marking and sorting must never crash, every record read must come
// out safe (texts terminated, line settings in range), a decoded record must encode and
// decode to itself, and a sort must keep every entry in use.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/text.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "directory/directory.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/video.h"

namespace {

FakeClock fuzzClock;
std::string directory;

void Setup() {
  InstallCoreHooks();
  PcSetClock(&fuzzClock);
  PcSetRenderer(HeadlessRenderer());
  PcVideoReset();
  PcKeyboardReset();
  VideoReset();
  VideoInit();
  WinReset();
  char pattern[] = "/tmp/kxfuzz-dir-XXXXXX";
  if (char* made = mkdtemp(pattern)) directory = made;
}

template <size_t N>
void CheckText(const char (&text)[N]) {
  if (std::memchr(text, 0, N) == nullptr) __builtin_trap();
}

// A record read from the file; the free slots a page adds after the file's end are all zeros
// (their line settings are never used: Add starts from a new entry).
void CheckEntry(const DirEntry& e, bool read = true) {
  CheckText(e.name);
  CheckText(e.hours);
  CheckText(e.password);
  CheckText(e.phone);
  CheckText(e.lastDate);
  CheckText(e.lastTime);
  CheckText(e.logonScript);
  CheckText(e.comment1);
  CheckText(e.comment2);
  CheckText(e.cityCode);
  CheckText(e.dialScript);
  if (read && (e.parity > 3 || (e.dataBits != 7 && e.dataBits != 8) ||
               (e.stopBits != 1 && e.stopBits != 2)))
    __builtin_trap();
  if (!read) return;
  uint8_t again[kDirEntrySize];
  DirEncodeEntry(e, again);
  DirEntry back;
  DirDecodeEntry(again, &back);
  uint8_t twice[kDirEntrySize];
  DirEncodeEntry(back, twice);
  if (std::memcmp(again, twice, sizeof again) != 0) __builtin_trap();
}

// Entries in use, counted through the pages (a last record cut short counts, as the page
// shows it); every entry read whole is checked on the way.
int InUse() {
  int count = 0;
  const int slots = DirSlotCount();
  for (int n = 1; n <= slots; ++n) {
    DirEntry e;
    if (!DirReadEntry(n, &e)) __builtin_trap();
    CheckEntry(e);
  }
  const int pages = DirPageCount();
  for (int p = 0; p < pages; ++p) {
    DirLoadPage(p);
    for (int i = 0; i < dirState.entriesPerPage; ++i)
      if (dirState.entries[size_t(i)].status == 0) ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (directory.empty() || size < 1 || size > 64 * 1024) return 0;
  const uint8_t control = data[0];
  const std::string path = directory + "/KX.DIR";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  }
  FilesReset();
  SettingsReset();
  DirectoryReset();
  CopyBounded(Settings.directoryPath, directory.c_str());
  DirSetScreenRows(25 + (control & 31));
  if (!DirOpen(false) && !DirOpenFile()) return 0;
  const int pages = DirPageCount();
  for (int p = 0; p <= pages && p < 200; ++p) {
    DirLoadPage(p);
    for (int i = 0; i < dirState.entriesPerPage; ++i) {
      const int n = p * dirState.entriesPerPage + i + 1;
      CheckEntry(dirState.entries[size_t(i)], n <= DirSlotCount());
    }
  }
  const char* texts[4] = {"", "a", "BBS", "\xff"};
  dirState.page = 0;
  dirState.locatePosition = 0;
  while (DirSearch(texts[control >> 6 & 3]) && dirState.page < pages) {
  }
  DirMarkAnswer((control & 0x20) ? "1-3,7 9;12" : "A");
  const int before = InUse();
  DirCloseFile();
  if (DirSortFile((control >> 4) % 9) && DirOpenFile()) {
    if (InUse() != before || DirSlotCount() != before) __builtin_trap();
    DirCloseFile();
  }
  DosDelete(path.c_str());
  return 0;
}
