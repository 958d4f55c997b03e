// Host settings: what the emulated PC is attached to (renderer, speaker, printer sink, the back
// end of each COM port). They live outside KX.CNF, in the file "KXHOST.INI" of the program
// directory (lines "KEY=value", '#' starts a comment), and each can be overridden by the
// environment variable KX_<KEY>. Keys and their meanings are listed in the README.
#pragma once
#include <string>

// Reads KXHOST.INI from the directory (once the program directory is known); safe to call again.
void HostSettingsLoad(const char* directory);
// The value of a key ("" when unset); the environment wins over the file.
std::string HostSetting(const char* key);
// Sets a value for this process (tests).
void HostSettingSet(const char* key, const char* value);
void HostSettingsReset();

// Installs the back ends the settings name: SCREEN (curses, the default, or headless), SPEAKER
// (bell, the default, silent or sound) and PRINTER (see platform/printer_sinks.h). False when
// the curses renderer cannot take the terminal; the headless one is installed instead.
bool HostOpenDevices(const char* programDirectory);
// Gives the terminal back and closes the printer sink (shutdown; safe to call twice).
void HostCloseDevices();

// For a tool that must end its work cleanly when asked to stop: SIGINT, SIGTERM and SIGHUP are
// caught (a wait they interrupt ends early) and SIGPIPE is ignored (a write to a line whose
// reader is gone fails instead). HostEndSignal tells which of the three came first (0: none).
void HostCatchEndSignals();
int HostEndSignal();
