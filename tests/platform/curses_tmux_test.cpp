// The curses renderer and the terminal keyboard, seen from a real terminal: tmux runs this test
// program in its child mode, capture-pane shows what the renderer drew, send-keys types keys
// that the decoder turns into BIOS words the child writes on its screen.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/video.h"

namespace {

void PutText(int col, int row, const char* text, uint8_t attr) {
  for (int i = 0; text[i]; ++i) {
    BiosSetCursorPos(col + i, row);
    BiosWriteCharAttr(static_cast<uint8_t>(text[i]), attr, 1);
  }
}

// The child: a box in yellow on blue, white on red text, and the last key word read, until 'q'.
TEST(CursesChild, Run) {
  if (!std::getenv("KX_CURSES_CHILD")) GTEST_SKIP() << "runs only inside tmux";
  PcSetClock(nullptr);
  PcVideoReset();
  PcKeyboardReset();
  ScreenRenderer* screen = CursesRenderer();
  ASSERT_TRUE(screen->Open());
  PcSetRenderer(screen);
  PutText(0, 0, "\xC9\xCD\xCD\xBB", 0x1E);
  PutText(0, 1,
          "\xBA"
          "KX\xBA",
          0x1E);
  PutText(0, 2, "\xC8\xCD\xCD\xBC", 0x1E);
  PutText(10, 3, "ALERT", 0x4F);
  PutText(10, 4, "\x01\x7F\xB0\xDB", 0x07);
  // Open drew the blank screen: the box and texts are 21 changed cells; a present with
  // nothing changed draws nothing; one changed cell draws one.
  screen->Present(false);
  int drawn = CursesCellsDrawn();
  screen->Present(false);
  int unchanged = CursesCellsDrawn();
  PutText(79, 24, "*", 0x07);
  screen->Present(false);
  int oneCell = CursesCellsDrawn();
  char diff[32];
  std::snprintf(diff, sizeof diff, "DIFF %d %d %d", drawn, unchanged, oneCell);
  PutText(20, 6, diff, 0x07);
  PutText(0, 23, "ROW24", 0x07);
  PutText(0, 24, "STATUS\xB3LINE", 0x70);
  PutText(0, 6, "READY", 0x07);
  std::string typed = "TYPED ";
  for (;;) {
    uint16_t word = BiosKeyRead();
    char ch = static_cast<char>(word & 0xFF);
    if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
      typed += ch;
      PutText(0, 9, typed.c_str(), 0x07);
    }
    char text[32];
    std::snprintf(text, sizeof text, "KEY %04X %02X", word, BiosData()[kBiosShiftFlags]);
    PutText(0, 7, text, 0x07);
    if (word == 0x1071) {
      // Leave with the cursor hidden: closing must show it again.
      BiosSetCursorShape(0x2000);
      PcPresent(true);
      break;
    }
    // 'f' loads the 8x8 font and writes on the last row it gives.
    if (word == 0x2166) {
      BiosLoad8x8Font();
      char last[32];
      std::snprintf(last, sizeof last, "LAST ROW %d", pcVideo.rows);
      PutText(0, pcVideo.rows - 1, last, 0x07);
    }
    // 's' runs a shell command that talks to the terminal, as a DOS shell would.
    if (word == 0x1F73)
      DosShell("printf 'SHELL-RAN\\n'; read line; printf 'GOT %s\\n' \"$line\"; sleep 0.5");
  }
  screen->Close();
  PcSetRenderer(nullptr);
}

class Tmux {
 public:
  // One server per test and process, so tests run one after another or in parallel never
  // meet a server that is still going away.
  Tmux() : socket_("kxplat" + std::to_string(getpid()) + "_" + std::to_string(++serial_)) {}
  ~Tmux() { Run("kill-server >/dev/null 2>&1"); }
  int Run(const std::string& args) {
    return std::system(("tmux -L " + socket_ + " " + args).c_str());
  }
  std::string Capture(bool escapes) {
    std::string cmd = "tmux -L " + socket_ + " capture-pane -p " + (escapes ? "-e " : "") + "-t kx";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
  }
  std::string Format(const std::string& format) {
    std::string out;
    std::string cmd = "tmux -L " + socket_ + " display -p -t kx '" + format + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Waits (up to five seconds of real time) for the pane to show the text.
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 250; ++i) {
      if (Capture(false).find(text) != std::string::npos) return true;
      usleep(20000);
    }
    return false;
  }

 private:
  static inline int serial_ = 0;
  std::string socket_;
};

std::string SelfPath() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = 0;
  return path;
}

// brightYellow and brightWhite: how tmux writes the bright foregrounds for that terminal.
void RunInTmux(const char* term, const char* brightYellow, const char* brightWhite) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux;
  std::string cmd = std::string("-u -f /dev/null new-session -d -s kx -x 80 -y 25 ") +
                    "\"env KX_CURSES_CHILD=1 TERM=" + term + " LC_ALL=C.UTF-8 " + SelfPath() +
                    " --gtest_filter=CursesChild.Run; sleep 5\"";
  ASSERT_EQ(tmux.Run(cmd), 0);
  ASSERT_TRUE(tmux.WaitFor("READY")) << tmux.Capture(false);
  std::string plain = tmux.Capture(false);
  EXPECT_NE(plain.find("DIFF 21 0 1"), std::string::npos) << plain;
  EXPECT_NE(plain.find("╔══╗"), std::string::npos) << plain;
  EXPECT_NE(plain.find("║KX║"), std::string::npos) << plain;
  EXPECT_NE(plain.find("╚══╝"), std::string::npos) << plain;
  EXPECT_NE(plain.find("☺⌂░█"), std::string::npos) << plain;
  std::string coloured = tmux.Capture(true);
  // Red background (41) under the bright white text, blue (44) under the box.
  EXPECT_NE(coloured.find("41m"), std::string::npos) << coloured;
  EXPECT_NE(coloured.find("44m"), std::string::npos) << coloured;
  EXPECT_NE(coloured.find(brightYellow), std::string::npos) << coloured;
  EXPECT_NE(coloured.find(std::string(brightWhite) + "\x1b[41mALERT"), std::string::npos)
      << coloured;

  tmux.Run("send-keys -t kx F1");
  EXPECT_TRUE(tmux.WaitFor("KEY 3B00 00")) << tmux.Capture(false);
  // A burst longer than the type-ahead buffer arrives whole.
  tmux.Run("send-keys -t kx ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  EXPECT_TRUE(tmux.WaitFor("TYPED ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) << tmux.Capture(false);
  tmux.Run("send-keys -t kx C-Left");
  EXPECT_TRUE(tmux.WaitFor("KEY 7300 04")) << tmux.Capture(false);
  tmux.Run("send-keys -t kx M-x");
  EXPECT_TRUE(tmux.WaitFor("KEY 2D00 08")) << tmux.Capture(false);
  tmux.Run("send-keys -t kx Escape");
  EXPECT_TRUE(tmux.WaitFor("KEY 011B 00")) << tmux.Capture(false);
  tmux.Run("send-keys -t kx S-F2");
  EXPECT_TRUE(tmux.WaitFor("KEY 5500 02")) << tmux.Capture(false);
  tmux.Run("send-keys -t kx q");
  EXPECT_TRUE(tmux.WaitFor("[  PASSED  ] 1 test")) << tmux.Capture(false);
}

TEST(CursesRenderer, SmallTerminalGetsAMessageAndGrowingRedraws) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux;
  std::string cmd = std::string("-u -f /dev/null new-session -d -s kx -x 60 -y 20 ") +
                    "\"env KX_CURSES_CHILD=1 TERM=tmux-256color LC_ALL=C.UTF-8 " + SelfPath() +
                    " --gtest_filter=CursesChild.Run; sleep 5\"";
  ASSERT_EQ(tmux.Run(cmd), 0);
  ASSERT_TRUE(tmux.WaitFor("of at least 80 x 24 characters.")) << tmux.Capture(false);
  std::string small = tmux.Capture(false);
  EXPECT_EQ(small.find("READY"), std::string::npos);
  // Centred: the second line starts (60 - 31) / 2 = 14 columns in, on the middle row.
  EXPECT_NE(small.find("\n" + std::string(14, ' ') + "of at least"), std::string::npos) << small;
  tmux.Run("resize-window -t kx -x 80 -y 25");
  EXPECT_TRUE(tmux.WaitFor("READY")) << tmux.Capture(false);
  EXPECT_EQ(tmux.Capture(false).find("of at least"), std::string::npos);
  EXPECT_NE(tmux.Capture(false).find("║KX║"), std::string::npos);
  tmux.Run("send-keys -t kx q");
  EXPECT_TRUE(tmux.WaitFor("[  PASSED  ] 1 test")) << tmux.Capture(false);
}

TEST(CursesRenderer, FiftyRowsOnATallTerminal) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux;
  std::string cmd = std::string("-u -f /dev/null new-session -d -s kx -x 80 -y 50 ") +
                    "\"env KX_CURSES_CHILD=1 TERM=tmux-256color LC_ALL=C.UTF-8 " + SelfPath() +
                    " --gtest_filter=CursesChild.Run; sleep 5\"";
  ASSERT_EQ(tmux.Run(cmd), 0);
  ASSERT_TRUE(tmux.WaitFor("READY")) << tmux.Capture(false);
  tmux.Run("send-keys -t kx f");
  ASSERT_TRUE(tmux.WaitFor("LAST ROW 50")) << tmux.Capture(false);
  std::string screen = tmux.Capture(false);
  size_t lines = std::count(screen.begin(), screen.end(), '\n');
  EXPECT_EQ(lines, 50u);
  EXPECT_EQ(screen.rfind("LAST ROW 50"), screen.rfind('\n', screen.size() - 2) + 1) << screen;
  // Shrunk below the mode's rows: the message names them; grown again: the screen is back.
  tmux.Run("resize-window -t kx -x 80 -y 30");
  EXPECT_TRUE(tmux.WaitFor("of at least 80 x 49 characters.")) << tmux.Capture(false);
  tmux.Run("resize-window -t kx -x 80 -y 50");
  EXPECT_TRUE(tmux.WaitFor("LAST ROW 50")) << tmux.Capture(false);
  tmux.Run("send-keys -t kx q");
  EXPECT_TRUE(tmux.WaitFor("[  PASSED  ] 1 test")) << tmux.Capture(false);
}

// One row short of the screen: every row above the status line shows, the status line is the
// terminal's title, and Alt-Home puts it over the bottom row and takes it away again.
TEST(CursesRenderer, TerminalOneRowShortShowsTheStatusLineInTheTitle) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux;
  std::string cmd = std::string("-u -f /dev/null new-session -d -s kx -x 80 -y 24 ") +
                    "\"env KX_CURSES_CHILD=1 TERM=tmux-256color LC_ALL=C.UTF-8 " + SelfPath() +
                    " --gtest_filter=CursesChild.Run; sleep 5\"";
  ASSERT_EQ(tmux.Run(cmd), 0);
  ASSERT_TRUE(tmux.WaitFor("READY")) << tmux.Capture(false);
  std::string screen = tmux.Capture(false);
  EXPECT_NE(screen.find("\nROW24"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("STATUS"), std::string::npos) << screen;
  for (int i = 0; i < 100 && tmux.Format("#{pane_title}").rfind("STATUS", 0) != 0; ++i)
    usleep(20000);
  EXPECT_EQ(tmux.Format("#{pane_title}").substr(0, 13), "STATUS│LINE");
  tmux.Run("send-keys -t kx M-Home");
  EXPECT_TRUE(tmux.WaitFor("\nSTATUS│LINE")) << tmux.Capture(false);
  EXPECT_EQ(tmux.Capture(false).find("ROW24"), std::string::npos);
  tmux.Run("send-keys -t kx M-Home");
  EXPECT_TRUE(tmux.WaitFor("\nROW24")) << tmux.Capture(false);
  EXPECT_EQ(tmux.Capture(false).find("STATUS"), std::string::npos);
  tmux.Run("send-keys -t kx F1");  // Alt-Home never reached the program
  EXPECT_TRUE(tmux.WaitFor("KEY 3B00 00")) << tmux.Capture(false);
  tmux.Run("send-keys -t kx q");
  EXPECT_TRUE(tmux.WaitFor("[  PASSED  ] 1 test")) << tmux.Capture(false);
}

// A wider terminal has the 80 columns in its middle.
TEST(CursesRenderer, WideTerminalCentresTheColumns) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux;
  std::string cmd = std::string("-u -f /dev/null new-session -d -s kx -x 132 -y 25 ") +
                    "\"env KX_CURSES_CHILD=1 TERM=tmux-256color LC_ALL=C.UTF-8 " + SelfPath() +
                    " --gtest_filter=CursesChild.Run; sleep 5\"";
  ASSERT_EQ(tmux.Run(cmd), 0);
  ASSERT_TRUE(tmux.WaitFor("READY")) << tmux.Capture(false);
  std::string screen = tmux.Capture(false);
  EXPECT_EQ(screen.rfind(std::string(26, ' ') + "╔══╗", 0), 0u) << screen;
  EXPECT_NE(screen.find("\n" + std::string(26, ' ') + "READY"), std::string::npos) << screen;
  tmux.Run("send-keys -t kx q");
  EXPECT_TRUE(tmux.WaitFor("[  PASSED  ] 1 test")) << tmux.Capture(false);
}

// Without UTF-8 in the locale the box is the terminal's own line drawing (shifted out to its
// graphics set), the other glyphs the nearest ASCII, and no byte above 127 is written.
TEST(CursesRenderer, LocaleWithoutUtf8GetsTheTerminalsLineDrawing) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux;
  std::string out = "/tmp/kxplat-raw-" + std::to_string(getpid());
  std::remove(out.c_str());
  std::string cmd = std::string("-u -f /dev/null new-session -d -s kx -x 80 -y 25 ") +
                    "\"sleep 0.3; env KX_CURSES_CHILD=1 TERM=tmux-256color LANG=C LC_ALL=C " +
                    SelfPath() + " --gtest_filter=CursesChild.Run; sleep 5\"";
  ASSERT_EQ(tmux.Run(cmd), 0);
  tmux.Run("pipe-pane -t kx -o 'cat >> " + out + "'");
  ASSERT_TRUE(tmux.WaitFor("READY")) << tmux.Capture(false);
  std::string coloured = tmux.Capture(true);
  EXPECT_NE(coloured.find("\x0elqqk"), std::string::npos) << coloured;
  EXPECT_NE(coloured.find("o^\x0e"
                          "a0"),
            std::string::npos)
      << coloured;
  tmux.Run("send-keys -t kx q");
  EXPECT_TRUE(tmux.WaitFor("[  PASSED  ] 1 test")) << tmux.Capture(false);
  FILE* f = std::fopen(out.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  int high = 0, c = 0;
  size_t total = 0;
  while ((c = std::fgetc(f)) != EOF) {
    ++total;
    if (c >= 0x80) ++high;
  }
  std::fclose(f);
  std::remove(out.c_str());
  EXPECT_GT(total, 100u);
  EXPECT_EQ(high, 0);
}

TEST(CursesRenderer, ChildProgramGetsTheTerminalAndTheScreenComesBack) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux;
  std::string cmd = std::string("-u -f /dev/null new-session -d -s kx -x 80 -y 25 ") +
                    "\"env KX_CURSES_CHILD=1 COMSPEC=/bin/sh TERM=tmux-256color LC_ALL=C.UTF-8 " +
                    SelfPath() + " --gtest_filter=CursesChild.Run; sleep 5\"";
  ASSERT_EQ(tmux.Run(cmd), 0);
  ASSERT_TRUE(tmux.WaitFor("READY")) << tmux.Capture(false);
  tmux.Run("send-keys -t kx s");
  ASSERT_TRUE(tmux.WaitFor("SHELL-RAN")) << tmux.Capture(false);
  EXPECT_EQ(tmux.Capture(false).find("READY"), std::string::npos);
  tmux.Run("send-keys -t kx 'hello there' Enter");
  // The shell read a whole line in the terminal's normal mode, then the screen came back.
  EXPECT_TRUE(tmux.WaitFor("GOT hello there")) << tmux.Capture(false);
  EXPECT_TRUE(tmux.WaitFor("READY")) << tmux.Capture(false);
  EXPECT_NE(tmux.Capture(false).find("╔══╗"), std::string::npos);
  tmux.Run("send-keys -t kx F1");
  EXPECT_TRUE(tmux.WaitFor("KEY 3B00 00")) << tmux.Capture(false);
  tmux.Run("send-keys -t kx q");
  EXPECT_TRUE(tmux.WaitFor("[  PASSED  ] 1 test")) << tmux.Capture(false);
  // The terminal is given back: normal screen, cursor shown.
  EXPECT_EQ(tmux.Format("#{alternate_on} #{cursor_flag}"), "0 1");
}

TEST(CursesRenderer, DrawsGlyphsColoursAndReadsKeysInTmux256) {
  RunInTmux("tmux-256color", "\x1b[93m\x1b[44m", "\x1b[97m");
}
TEST(CursesRenderer, DrawsGlyphsColoursAndReadsKeysInEightColourTerminal) {
  RunInTmux("screen", "\x1b[1m\x1b[33m\x1b[44m", "\x1b[1m");
}

}  // namespace
