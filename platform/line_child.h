// A child program that speaks on the line: an external protocol program started with an
// argument vector (no shell), whose standard input and output are the line of a COM port and
// whose standard error is the user's terminal while the screen is handed over.
//
// A serial device is handed over as the descriptor itself. Every other line (the virtual
// modem's call, a program on a pseudo-terminal, a descriptor pair) is relayed: the child gets
// one end of a socket pair and the relay moves bytes between it and the line's back end, so
// the telnet escaping of a call stays with the modem both ways and the connection stays up.
// Received bytes the program had not read yet are given to the child first; nothing is lost
// or duplicated. While the child runs the program itself reads nothing from the line.
//
// Esc or Ctrl-C at the user's terminal ends the child (its process group gets SIGTERM, then
// SIGKILL two seconds later).
#pragma once
#include <cstddef>
#include <cstdint>

struct LineChildRun {
  int port = 1;                      // COM port whose line the child gets
  const uint8_t* pending = nullptr;  // received bytes not read yet, given to the child first
  size_t pendingCount = 0;
  const char* const* environment = nullptr;  // "NAME=value" texts set for the child, nullptr-ended
  // Descriptor watched for Esc and Ctrl-C: -2 the renderer's terminal input, -1 none.
  int keyFd = -2;
};

struct LineChildResult {
  int status = -1;           // exit status, 128 + signal, or -1 when it could not be started
  bool endedByUser = false;  // Esc or Ctrl-C ended it
  bool relayed = false;      // the line went through the relay (not handed over)
  bool lineLost = false;     // the line ended (carrier lost) while the child ran
  uint64_t toChild = 0;      // bytes the relay gave the child
  uint64_t fromChild = 0;    // bytes the relay put on the line
};

// Starts the program (argv[0] is shown, program is the path) on COMn's line, waits for it and
// gives the screen back. On a start failure status is -1 and DosLastError says why (2 not
// found, 5 not executable or no line on the port).
LineChildResult DosExecOnLine(const char* program, const char* const* argv,
                              const LineChildRun& run);

// Looks for a program of that name (or the name with ".BAT") in each directory of dirs (a
// nullptr-ended list), then in each directory of PATH, matching letters of either case.
// Returns 0 with the path in out when it is found and executable, 1 with the path when the
// first one found is not executable, -1 when none is found.
int DosFindProgram(const char* name, const char* const* dirs, char* out, size_t size);
