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
// Sets a value for this process (the command line's long options, tests); it wins over the
// environment and the file.
void HostSettingSet(const char* key, const char* value);
void HostSettingsReset();

// Installs the back ends the settings name: SCREEN (curses, the default, or headless), SPEAKER
// (bell, the default, silent or sound) and PRINTER (see platform/printer_sinks.h). False when
// the curses renderer cannot take the terminal; the headless one is installed instead.
bool HostOpenDevices(const char* programDirectory);
// Gives the terminal back and closes the printer sink (shutdown; safe to call twice).
void HostCloseDevices();

// One host setting, and the long option of the command line that sets it for one run. The
// list is the one the README's table, `kx --help` and the option parser walk, in that order.
struct HostKey {
  const char* key;     // "SCREEN"; a "%d" stands for the COM port number (COM%d, MODEM%d_PACE)
  const char* values;  // what the setting takes, as the help shows it
  const char* help;    // one line on what it does
  const char* option;  // long option without its "--" (nullptr: none)
  const char* arg;     // the option's value as the help names it (nullptr: it takes none)
  const char* set;     // the value the option sets: a format of the option's value ("device:%s")
                       // or a fixed value for an option without one ("headless")
};
extern const HostKey kHostKeys[];
extern const int kHostKeyCount;
// The entry of a long option ("device" for --device), nullptr when there is none.
const HostKey* HostKeyByOption(const char* option);

// For a tool that must end its work cleanly when asked to stop: SIGINT, SIGTERM and SIGHUP are
// caught (a wait they interrupt ends early) and SIGPIPE is ignored (a write to a line whose
// reader is gone fails instead). HostEndSignal tells which of the three came first (0: none).
void HostCatchEndSignals();
int HostEndSignal();
