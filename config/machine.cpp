// The defaults that depend on the machine the program finds at start-up.
#include <cstring>

#include "base/flags.h"
#include "base/settings.h"
#include "base/text.h"
#include "config/config.h"
#include "platform/dos.h"

void SettingsMachineDefaults(int videoMode) {
  if (videoMode == 7) {
    // Monochrome adapter: attributes that read well without colour.
    Settings.windowFg = 15;
    Settings.windowBg = 0;
    Settings.frameFg = 7;
    Settings.frameBg = 0;
    Settings.titleFg = 0;
    Settings.titleBg = 7;
    Settings.dirHiliteFg = 0;
    Settings.dirHiliteBg = 7;
    Settings.chatRemoteFg = 11;
    Settings.chatLocalFg = 2;
    Settings.hiliteFg = 15;
    Settings.hiliteBg = 0;
    Settings.loliteFg = 7;
    Settings.loliteBg = 0;
    Settings.statusFg = 0;
    Settings.statusBg = 7;
  }
  CopyBounded(Settings.directoryPath, ProgramDirectory);
  CopyBounded(Settings.capturePath, ProgramDirectory);
  CopyBounded(Settings.logPath, ProgramDirectory);
  // The PCjr cannot take serial bytes while its disk is busy.
  if (PcMachineModel() == 0xFD) CopyBounded(Settings.dmaMode, "SLOW");
}
