// kxreplay: feeds a capture (or any file of received bytes) through the terminal emulation
// headless and prints the screen the remote would have left.
//
//   kxreplay [-e 0|1|2] [-a] FILE
//     -e  emulation: 0 TTY/ANSI (default), 1 VT100, 2 VT52
//     -a  also print the attribute plane (two hex digits a cell)
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app.h"
#include "platform/screen.h"
#include "terminal/emulation.h"
#include "terminal/emulation_headless.h"
#include "terminal/terminal.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: kxreplay [-e 0|1|2] [-a] FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int emulation = 0;
  bool attrs = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-e") == 0 && i + 1 < argc) {
      const char* e = argv[++i];
      if (e[0] < '0' || e[0] > '2' || e[1] != 0) return Usage();
      emulation = e[0] - '0';
    } else if (std::strcmp(argv[i], "-a") == 0) {
      attrs = true;
    } else if (argv[i][0] == '-' || path) {
      return Usage();
    } else {
      path = argv[i];
    }
  }
  if (!path) return Usage();
  FILE* in = std::fopen(path, "rb");
  if (!in) {
    std::fprintf(stderr, "kxreplay: cannot open %s\n", path);
    return 1;
  }
  HeadlessEmulatorStart(emulation);
  InstallCoreHooks();
  unsigned char block[4096];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, in)) > 0) {
    TermPutBlock(block, static_cast<int>(got));
  }
  std::fclose(in);
  std::fputs(ScreenText(TermBottomRow).c_str(), stdout);
  if (attrs) std::fputs(ScreenAttrs(TermBottomRow).c_str(), stdout);
  return 0;
}
