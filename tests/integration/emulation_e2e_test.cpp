// End-to-end: ANSI art of our own making is served by a loopback TCP server, kx dials it
// through the virtual modem in an 80 x 25 tmux pane, and the pane must show the art as a BBS
// terminal shows it: code-page-437 blocks and frames as their Unicode glyphs, colours, cursor
// moves and the wrap at column 80.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/integration/terminal_session.h"

using kxe2e::KxSession;

namespace {

// The art: a framed title in bright yellow on blue, red text inside, a green shaded bar put
// in place by a cursor move, a row of 80 lower half blocks (the wrap at column 80 must not
// leave an empty row before the upper half block that follows CR LF), and cyan text near the
// right edge.
std::string Art() {
  return std::string("\x1b[2J\x1b[1;1H") + "\x1b[1;33;44m\xC9" + std::string(10, '\xCD') +
         "\xBB\x1b[0m\r\n" + "\x1b[1;33;44m\xBA\x1b[0;31m  KX BBS  \x1b[1;33;44m\xBA\x1b[0m\r\n" +
         "\x1b[1;33;44m\xC8" + std::string(10, '\xCD') + "\xBC\x1b[0m\r\n" +
         "\x1b[5;20H\x1b[32m\xDB\xDB\xB2\xB1\xB0\x1b[0m" + "\x1b[7;1H" + std::string(80, '\xDC') +
         "\r\n\xDF" + "\x1b[10;70H\x1b[1;36mDone";
}

std::string Repeat(const std::string& glyph, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += glyph;
  return out;
}

// A one-connection loopback server (python3) that sends a file and keeps the line open.
class ArtServer {
 public:
  explicit ArtServer(const std::string& file) {
    const std::string script =
        "import socket,sys,time\n"
        "s=socket.socket();s.bind(('127.0.0.1',0));s.listen(1)\n"
        "import os\n"
        "print(s.getsockname()[1],os.getpid(),flush=True)\n"
        "s.settimeout(60)\n"
        "c,_=s.accept();c.sendall(open(sys.argv[1],'rb').read());time.sleep(60)\n";
    scriptPath_ = file + ".py";
    std::FILE* f = std::fopen(scriptPath_.c_str(), "w");
    if (f) {
      std::fputs(script.c_str(), f);
      std::fclose(f);
    }
    pipe_ = popen(("exec python3 " + scriptPath_ + " " + file).c_str(), "r");
    char line[64] = {};
    if (pipe_ && std::fgets(line, sizeof line, pipe_)) std::sscanf(line, "%d %d", &port_, &pid_);
  }
  ~ArtServer() {
    if (pid_ > 0) std::system(("kill " + std::to_string(pid_) + " >/dev/null 2>&1").c_str());
    if (pipe_) pclose(pipe_);
    std::remove(scriptPath_.c_str());
  }
  int Port() const { return port_; }

 private:
  std::FILE* pipe_ = nullptr;
  std::string scriptPath_;
  int port_ = 0;
  int pid_ = 0;
};

TEST(EmulationEndToEnd, AnsiArtFromLoopbackServerShowsInPane) {
  if (!kxe2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  if (!kxe2e::HaveKx()) GTEST_SKIP() << "kx has not been built";
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  KxSession kx;
  kx.WriteFile("art.ans", Art());
  ArtServer server(kx.Dir() + "/art.ans");
  ASSERT_GT(server.Port(), 0);
  ASSERT_TRUE(kx.StartToTerminal({"COM1=modem"}));
  // The BIOS type-ahead buffer holds 15 keys: the dial command goes in a few keys at a time.
  const std::string dial = "ATDTraw:127.0.0.1:" + std::to_string(server.Port());
  for (size_t at = 0; at < dial.size(); at += 8) {
    kx.Type(dial.substr(at, 8));
    KxSession::WaitFor([] { return false; }, 300);
  }
  kx.Keys({"Enter"});
  ASSERT_TRUE(kx.WaitScreen("Done", 15000)) << kx.Screen();
  const auto rows = kx.Rows();
  EXPECT_EQ("\u2554" + Repeat("\u2550", 10) + "\u2557", rows[0]);
  EXPECT_EQ("\u2551  KX BBS  \u2551", rows[1]);
  EXPECT_EQ("\u255A" + Repeat("\u2550", 10) + "\u255D", rows[2]);
  EXPECT_EQ(std::string(19, ' ') + "\u2588\u2588\u2593\u2592\u2591", rows[4]);
  EXPECT_EQ(Repeat("\u2584", 80), rows[6]);
  EXPECT_EQ("\u2580", rows[7]);
  EXPECT_EQ(std::string(69, ' ') + "Done", rows[9]);
  // Colours as tmux reports them: the frame bright yellow (93) on blue (44), the title red
  // (31) on black, the bar green (32).
  std::vector<std::string> coloured;
  {
    const std::string text = kx.TmuxOut("capture-pane -p -e -t kx");
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      coloured.push_back(text.substr(start, end - start));
  }
  ASSERT_GE(coloured.size(), 5u);
  EXPECT_EQ(0u, coloured[0].find("\x1b[93m\x1b[44m\u2554")) << coloured[0];
  EXPECT_NE(std::string::npos, coloured[1].find("\x1b[31m\x1b[40m  KX BBS  \x1b[93m\x1b[44m"))
      << coloured[1];
  EXPECT_NE(std::string::npos, coloured[4].find("\x1b[32m\u2588\u2588")) << coloured[4];
}

}  // namespace
