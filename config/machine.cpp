// The defaults that depend on the machine the program finds at start-up.
#include <cstring>

#include "config/settings.h"
#include "frame/startup.h"
#include "platform/dos.h"

namespace {

template <size_t N>
void Store(char (&field)[N], const char* text) {
    size_t n = std::strlen(text);
    if (n > N - 1) n = N - 1;
    std::memcpy(field, text, n);
    field[n] = '\0';
}

}  // namespace

void SettingsMachineDefaults(int videoMode) {
    if (videoMode == 7) {
        // Monochrome adapter: attributes that read well without colour.
        Settings.windowFg = 15;     Settings.windowBg = 0;
        Settings.frameFg = 7;       Settings.frameBg = 0;
        Settings.titleFg = 0;       Settings.titleBg = 7;
        Settings.dirHiliteFg = 0;   Settings.dirHiliteBg = 7;
        Settings.chatRemoteFg = 11; Settings.chatLocalFg = 2;
        Settings.hiliteFg = 15;     Settings.hiliteBg = 0;
        Settings.loliteFg = 7;      Settings.loliteBg = 0;
        Settings.statusFg = 0;      Settings.statusBg = 7;
    }
    Store(Settings.directoryPath, ProgramDirectory);
    Store(Settings.capturePath, ProgramDirectory);
    Store(Settings.logPath, ProgramDirectory);
    // The PCjr cannot take serial bytes while its disk is busy.
    if (PcMachineModel() == 0xFD) Store(Settings.dmaMode, "SLOW");
}
