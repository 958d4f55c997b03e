// libFuzzer target: arbitrary bytes as a macro file, then every slot played through the
// macro player. Loading and playing must never crash or run away, and the player's held
// text must stay inside its buffer.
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
#include "config/macros.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/video.h"
#include "terminal/remotekeys.h"

namespace {

FakeClock fuzzClock;
std::string directory;

void Setup() {
  // The file services report on the headless screen, as in the program.
  InstallCoreHooks();
  PcSetClock(&fuzzClock);
  PcSetRenderer(HeadlessRenderer());
  PcVideoReset();
  PcKeyboardReset();
  VideoReset();
  VideoInit();
  WinReset();
  char pattern[] = "/tmp/kxfuzz-key-XXXXXX";
  if (char* made = mkdtemp(pattern)) directory = made;
}

void Check() {
  const MacroPlayerRecord& p = MacroPlayer;
  if (p.length < 0 || p.length > kMacroBufferMax || p.position < 0 || p.position > p.length + 1)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (directory.empty()) return 0;
  std::string path = directory + "/KX.KEY";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  CopyBounded(ProgramDirectory, directory.c_str());
  FilesReset();
  SettingsReset();
  MacroReset();
  KeyboardReset();
  KeyboardHooksInstall();
  Settings.tildeDelayMs = 1;
  MacroLoad();
  for (int slot = 0; slot < kMacroSlots; ++slot) {
    if (std::strlen(MacroTable[slot]) > size_t(kMacroTextMax)) __builtin_trap();
    MacroStart(slot, -1, "");
    // A slot plays at most its 255 characters plus what escapes insert; a macro that keeps
    // starting itself is ended by the player, so a bounded number of polls always suffices.
    for (int poll = 0; poll < 4000 && MacroPlayer.playing; ++poll) {
      char key[kKeyTextSize];
      KeyPoll(key);
      Check();
      if (MacroPlayer.pausedForInput) MacroContinue();
    }
    MacroStop();
  }
  // The same bytes played back as a keyboard recording.
  int handle = DosOpen(path.c_str(), kDosRead);
  if (handle >= 0) {
    PlaybackHandle = int16_t(handle);
    PlaybackFile = 1;
    for (int poll = 0; poll < 20000 && (PlaybackFile || MacroPlayer.playing); ++poll) {
      char key[kKeyTextSize];
      KeyPoll(key);
      Check();
      if (MacroPlayer.pausedForInput) MacroContinue();
    }
    PlaybackStop();
  }
  return 0;
}
