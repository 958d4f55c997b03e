// hatch: the door runner. kx replaces itself by it to run a door program:
//
//   hatch d -exl KX PORT RATE PARITY DATA STOP LETTERS LINK
//
// It runs the door named in line 1 of KXDOOR.DAT (in the program directory, KXPATH) with the
// line kx handed over (the KX_COMn setting of the port in PORT) as the door's standard input
// and output, and then starts KX again as "KX -exl PORT RATE PARITY DATA STOP LETTERS LINK",
// which takes the line back and reads KXDOOR.DAT. kx is started again whatever became of the
// door (missing, failed, crashed), so the user always comes back to the terminal.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/timing.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/line_pty.h"
#include "platform/line_relay.h"
#include "utility/fileutil.h"

namespace {

constexpr int kArgumentCount = 11;  // argument 0 and the ten of the door interface

// Line 1 of KXDOOR.DAT, "" when it cannot be read.
std::string DoorCommand(std::string* error) {
  const char* kxpath = DosGetEnv("KXPATH");
  std::string path = std::string(kxpath && kxpath[0] ? kxpath : ".") + "/KXDOOR.DAT";
  const int handle = DosOpen(path.c_str(), kDosRead);
  FILE* stream = handle >= 0 ? DosTextStream(handle, "rb") : nullptr;
  if (stream == nullptr) {
    *error = "cannot read " + path;
    return std::string();
  }
  TextLineReader reader(stream, 512);
  std::string line;
  if (!reader.Next(&line)) line.clear();
  std::fclose(stream);
  if (line.empty()) *error = "no door is named in " + path;
  return line;
}

void Say(const std::string& text) {
  std::fprintf(stderr, "\r\nhatch: %s\r\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != kArgumentCount || std::strcmp(argv[1], "d") != 0 ||
      std::strcmp(argv[2], "-exl") != 0) {
    std::fprintf(stderr,
                 "usage: hatch d -exl PROGRAM PORT RATE PARITY DATA STOP LETTERS LINK\n"
                 "(kx starts it to run the door named in KXDOOR.DAT)\n");
    return 2;
  }
  std::string error;
  const std::string command = DoorCommand(&error);
  const std::vector<std::string> words = LineSplitWords(command);
  if (words.empty()) {
    Say(error);
    DelayMs(1500);
  } else {
    // The port number is the first character of the exec-port text.
    const std::string key = std::string("COM") + argv[4][0];
    Say("running " + command);
    const int status = LineRunProgram(HostSetting(key.c_str()), words, &error);
    if (status < 0) {
      Say("cannot start the door: " + error);
      DelayMs(1500);
    } else if (status != 0) {
      Say("the door ended with status " + std::to_string(status));
    }
  }
  std::vector<const char*> again = {argv[3], "-exl"};
  for (int i = 4; i < kArgumentCount; ++i) again.push_back(argv[i]);
  again.push_back(nullptr);
  DosReplaceProgram(argv[3], again.data());
  std::fprintf(stderr, "hatch: cannot start %s again\n", argv[3]);
  return 1;
}
