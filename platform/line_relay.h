// A program run with the line as its standard input and output (a door, from the door
// runner). The line is one a program handed over (LineBackEnd::HandOver, the COMn setting
// text): a descriptor line, a device or a pseudo-terminal is given to the program as the
// descriptor itself; a virtual-modem call in telnet is relayed through two pipes, IAC doubled
// towards the remote and the telnet commands taken out of what it sends, so the program sees
// plain bytes both ways and never meets the connection itself.
#pragma once
#include <string>
#include <vector>

// The telnet coding of a relayed call, one direction each, kept across pieces of data.
struct TelnetDecoder {
  bool remoteBinary = true;
  int state = 0;  // 0 data, 1 after IAC, 2 option byte, 3 subnegotiation, 4 IAC inside it
  bool lastWasCr = false;
  // Appends the data bytes of a piece received from the remote to out.
  void Decode(const unsigned char* data, size_t count, std::string* out);
};
struct TelnetEncoder {
  bool localBinary = true;
  // Appends a piece for the remote to out: IAC doubled, a CR outside binary mode followed by
  // NUL unless LF follows it (in this piece or the next).
  void Encode(const unsigned char* data, size_t count, std::string* out);
  bool pendingCr = false;
  // What is still owed at the end of the data (a CR held back to see what follows it).
  void Finish(std::string* out);
};

// Runs the program (argv[0] found on PATH) with the handed-over line (lineSetting "" : the
// program keeps the standard input and output of this one) and waits for it. Returns its
// exit status (128 + the signal for a program killed by one), or -1 when it could not be
// started, with the reason in *error. The relay ends when the program has ended and its
// output is delivered, or when the remote hangs up (the program then sees the end of its
// input).
int LineRunProgram(const std::string& lineSetting, const std::vector<std::string>& argv,
                   std::string* error);
