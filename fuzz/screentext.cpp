// libFuzzer target: arbitrary bytes as KX.WIN. Reading must never crash or write past a
// section's buffer; every section kept is terminated within its length, and the protocol
// tables are either whole or the file is refused.
#include "config/screentext.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "base/files.h"
#include "console/video.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "platform/video.h"

namespace {

FakeClock fuzzClock;
std::string path;

void Setup() {
  // The file services report on the headless screen, as in the program.
  InstallCoreHooks();
  PcSetClock(&fuzzClock);
  PcSetRenderer(HeadlessRenderer());
  PcVideoReset();
  VideoReset();
  char pattern[] = "/tmp/kxfuzz-win-XXXXXX";
  if (char* made = mkdtemp(pattern)) path = std::string(made) + "/KX.WIN";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (path.empty()) return 0;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  FilesReset();
  ScreenTextResult result = ScreenTextReadFile(path.c_str());
  for (int n = 0; n < kScreenSections; ++n) {
    if (ScreenSections[n] == nullptr) continue;
    if (ScreenSectionLength[n] >= kScreenSectionBuffer) __builtin_trap();
    if (ScreenSections[n][ScreenSectionLength[n]] != '\0') __builtin_trap();
  }
  if (result == kScreenTextOk && (ProtocolNameSlot(kProtocolSlots - 1) == nullptr ||
                                  ProtocolMenuSlot(kProtocolSlots - 1) == nullptr))
    __builtin_trap();
  ShowScreenText(kSectionHelp);
  ScreenTextFree();
  return 0;
}
