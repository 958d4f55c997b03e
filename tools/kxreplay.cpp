// kxreplay: feeds a capture (or any file of received bytes) through the terminal emulation
// headless and prints the screen the remote would have left, and on request where the cursor
// stands, what the emulation sent back, and the status line.
//
//   kxreplay [-e EMULATION] [-a] [-c] [-r] [-s] FILE
//     -e  emulation: 0 or ansi (TTY/ANSI, the default), 1 or vt100, 2 or vt52
//     -a  also print the attribute plane (two hex digits a cell)
//     -c  also print the cursor: "cursor row R column C" (1-based, on the whole screen)
//     -r  also print what the emulation sent back to the remote (cursor reports,
//         identification, ACK), C-escaped: "replies \033[5;10R"
//     -s  the whole screen of 25 rows with the status line under the terminal area (the
//         attribute plane then covers 25 rows too)
// The parts come in the order screen, attributes, cursor, replies.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app.h"
#include "console/video.h"
#include "platform/screen.h"
#include "terminal/emulation.h"
#include "terminal/emulation_headless.h"
#include "terminal/terminal.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: kxreplay [-e 0|1|2|ansi|vt100|vt52] [-a] [-c] [-r] [-s] FILE\n");
  return 2;
}

// The emulation named by a number or a name (case ignored); -1 when it is neither.
int EmulationOf(const char* text) {
  static const char* const kNames[3][2] = {{"0", "ansi"}, {"1", "vt100"}, {"2", "vt52"}};
  std::string lower;
  for (const char* p = text; *p != 0; ++p)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  for (int e = 0; e < 3; ++e)
    if (lower == kNames[e][0] || lower == kNames[e][1]) return e;
  return -1;
}

// The bytes as a C string literal's inside: printable ASCII as it is (backslash and quote
// escaped), the usual escapes for BS, TAB, LF, CR, and three octal digits for the rest
// (so "\033[5;10R" reads as it would be written in C).
std::string CEscaped(const std::string& bytes) {
  std::string out;
  char octal[8];
  for (unsigned char c : bytes) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c >= 32 && c < 127) {
          out += static_cast<char>(c);
        } else {
          std::snprintf(octal, sizeof octal, "\\%03o", c);
          out += octal;
        }
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int emulation = 0;
  bool attrs = false, cursor = false, replies = false, status = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-e") == 0 && i + 1 < argc) {
      emulation = EmulationOf(argv[++i]);
      if (emulation < 0) return Usage();
    } else if (std::strcmp(argv[i], "-a") == 0) {
      attrs = true;
    } else if (std::strcmp(argv[i], "-c") == 0) {
      cursor = true;
    } else if (std::strcmp(argv[i], "-r") == 0) {
      replies = true;
    } else if (std::strcmp(argv[i], "-s") == 0) {
      status = true;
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
  unsigned char block[4096];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, in)) > 0) {
    TermPutBlock(block, static_cast<int>(got));
  }
  std::fclose(in);
  // Where the cursor stands after the last byte, before the status line is drawn.
  int col = 0, row = 0;
  GetCursorAbs(&col, &row);
  const std::string sent = HeadlessEmulatorReplies();
  int rows = TermBottomRow;
  if (status) {
    HeadlessEmulatorStatusLine();
    rows = ScreenRows;
  }
  std::fputs(ScreenText(rows).c_str(), stdout);
  if (attrs) std::fputs(ScreenAttrs(rows).c_str(), stdout);
  if (cursor) std::printf("cursor row %d column %d\n", row, col);
  if (replies) std::printf("replies %s\n", CEscaped(sent).c_str());
  return 0;
}
