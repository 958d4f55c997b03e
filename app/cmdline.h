// The command line of this host, in two dialects. The program's own letter options follow a
// "-" (-C, -D, -E ..., applied by ParseCommandLine once the screen texts are loaded, before the
// port opens). The long options of the Linux habit ("--device PATH" or "--device=PATH") each
// stand for one host setting of kHostKeys (platform/host.h) and are put into force for this
// run before anything else starts, so the screen, the lines and the program directory already
// follow them. An argument that begins with "/" is a path, never an option: a character device
// becomes the line of the COM port in use, anything else is the start-up script, as a name
// without "/" is.
#pragma once
#include <cstddef>
#include <string>

enum CommandLineAction {
  kCommandLineRun,      // start the program
  kCommandLineHelp,     // --help, -h: print the usage, exit 0
  kCommandLineVersion,  // --version: print the version, exit 0
  kCommandLineError,    // an unknown long option or a bad value: usage to stderr, exit 2
};

// Reads the long options and the paths of the command line (argv[0] is the program) and sets
// the host settings they stand for (--program-dir sets KXPATH in the environment). On an error
// the reason ("unknown option --x") is left in *error.
CommandLineAction CommandLineHostOptions(int argc, const char* const* argv, std::string* error);
// The usage: the options of both dialects; with full set (--help) also every host setting with
// the long option that sets it.
std::string CommandLineUsage(bool full);
// "KXO RELAY 16.00" and a line on what the program is.
std::string CommandLineVersion();

// How many arguments from this one a long option takes (1, or 2 with its value apart); 0 for
// an argument that is not a long option. ParseCommandLine steps over them.
int CommandLineLongOptionLength(const char* argument, const char* next);
// A path argument that names a character device: taken as a line, not as a script.
bool CommandLineDevicePath(const char* argument);

// The run settings, after KX.CNF is read: the PORT setting chooses the COM port, BAUD the
// default rate (the highest rate raised, the lowest lowered, to let it through). KX.CNF on
// disk is not changed.
void CommandLineRunSettings();
// Sends the DIAL setting's dial command ("ATD" and the target) to the port's modem; called once
// the terminal screen shows, which then shows the modem's answers. Nothing when DIAL is unset.
void CommandLineDial();
