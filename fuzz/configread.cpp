// libFuzzer target: arbitrary bytes as KX.CNF. Reading, normalising and writing back must
// never crash, and the values that size buffers or index tables must come out in range.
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
#include "config/config.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "platform/video.h"

namespace {

FakeClock fuzzClock;
std::string directory;

void Setup() {
  // The file services report on the headless screen, as in the program.
  InstallCoreHooks();
  PcSetClock(&fuzzClock);  // error reports wait: under the fake clock they cost nothing
  PcSetRenderer(HeadlessRenderer());
  PcVideoReset();
  VideoReset();
  VideoInit();
  WinReset();
  char pattern[] = "/tmp/kxfuzz-cnf-XXXXXX";
  if (char* made = mkdtemp(pattern)) directory = made;
}

void Check() {
  const SettingsRecord& s = Settings;
  bool ok = s.comPort >= 1 && s.comPort <= 4 && s.parity >= 0 && s.parity <= 3 &&
            (s.dataBits == 7 || s.dataBits == 8) && (s.stopBits == 1 || s.stopBits == 2) &&
            s.captureKb >= 8 && s.captureKb <= 256 && s.xmodemBuffers >= 4 &&
            s.xmodemBuffers <= 255 && SettingsDerivedValues.emulation <= 2;
  for (const auto& code : s.resultCodes) ok = ok && std::strlen(code) <= 52;
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (directory.empty()) return 0;
  std::string path = directory + "/KX.CNF";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  CopyBounded(ProgramDirectory, directory.c_str());
  FilesReset();
  SettingsReset();
  ConfigRead("KX.CNF");
  Check();
  ConfigNormalise();
  Check();
  // A path loses one trailing separator at each normalising, as the program has it: a value
  // with several loses one a load. The round trip below starts from values that no longer change.
  for (int pass = 0; pass < 200; ++pass) {
    const std::string before = ConfigImage();
    ConfigNormalise();
    if (ConfigImage() == before) break;
  }
  ConfigWrite();
  // What was written reads back to the same image.
  std::string first = ConfigImage();
  SettingsReset();
  ConfigRead("KX.CNF");
  ConfigNormalise();
  if (ConfigImage() != first) __builtin_trap();
  return 0;
}
