// The program's outer frame: the command line, the program directory from KXPATH, start-up in
// its fixed order, the outer loop and the shutdown. The flags they set are base/flags.h.
#pragma once
#include <cstddef>

// Applies the program's letter options, the "$" port addresses and the script name (argv[0] is
// the program); the long options and device paths, put into force before start-up
// (app/cmdline.h), are stepped over, and after "--" every argument is a name. Returns 0, or -1
// when an exec-mode argument is out of range (reported; the port values are then left at their
// defaults).
int ParseCommandLine(int argc, const char* const* argv);
// The arguments main was given, read by InitializeAll's command-line step.
void SetCommandLine(int argc, const char* const* argv);

// The program directory from KXPATH (trimmed, one trailing separator removed, a drive letter
// alone given its colon); when it names no directory, the message, one key, and the current
// directory instead. Nothing when KXPATH is not set.
void ProgramDirectoryFromKxpath();
// The program directory when KXPATH is not set: the current directory when it holds KX.CNF (as
// a DOS user kept it), otherwise $XDG_CONFIG_HOME/kx, else ~/.config/kx, made (with its
// parents) when create is set, so a Linux user's home stays clean. The current directory when
// neither variable names one; false, with the current directory, when the directory is too long
// to keep or cannot be made.
bool ProgramDirectoryDefault(char* out, size_t size, bool create);
// A key that answers a message shown during start-up: one typed after the message (keys typed
// before it are kept back for the terminal, platform/keyboard.h).
void StartupKeyGet(char* key);
// The start-up sequence, the outer loop and the shutdown.
void RunProgram();
// Start-up steps that prepare settings, memory, the port and the modem; 1 when exec mode must
// resume the pre-door state, else 0.
int InitializeAll();
// The start-up information screen, until a key or 5 s (1 s in exec mode).
void ShowSignOn();
// Restores port, files, screen and directory.
void Shutdown();
// Shutdown's port step: OUT2 dropped, DTR and RTS too unless KeepDtr, the port closed.
void PortDown();
