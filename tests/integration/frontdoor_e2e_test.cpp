// kx as a new user meets it, in tmux: a terminal of 80 x 24, one too small, a tall and wide
// one, a locale without UTF-8, keys typed while it starts, and a start without KXPATH from an
// empty home.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/terminal_session.h"

namespace {

namespace fs = std::filesystem;
using kxe2e::KxSession;

class FrontDoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kxe2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(kxe2e::HaveKx()) << "build the kx target first";
  }
  // Starts kx in a pane of cols x rows, from the directory cwd (the session's directory when
  // empty), with the environment given as "NAME=value" words; KXPATH is the session's
  // directory unless the words say "-u KXPATH".
  static bool Start(KxSession& kx, int cols, int rows, const std::string& env,
                    const std::string& cwd = "", const std::string& args = "") {
    // env takes its "-u NAME" words before the assignments.
    std::string words = env + " KX_KEYTRACE=" + kx.TracePath();
    if (env.find("-u KXPATH") == std::string::npos) words += " KXPATH=" + kx.Dir();
    kx.WriteFile("run.sh", "cd '" + (cwd.empty() ? kx.Dir() : cwd) + "'\nenv -u KX_SCREEN " +
                               words + " " + kxe2e::KxBinary() + " " + args +
                               "\necho kx-exit=$?\nexec sleep 120\n");
    return kx.Tmux("-f /dev/null new-session -d -x " + std::to_string(cols) + " -y " +
                   std::to_string(rows) + " -s kx 'sh " + kx.Dir() + "/run.sh'") == 0;
  }
  // Alt-X and "y"; true when the program ended with status 0.
  static bool Leave(KxSession& kx) {
    kx.Keys({"M-x"});
    if (!kx.WaitScreen("Exit Program?")) {
      ADD_FAILURE() << "no exit question:\n" << kx.Screen();
      return false;
    }
    kx.Type("y");
    if (!KxSession::WaitFor([&] { return kx.Ended(); }, 15000)) {
      ADD_FAILURE() << "still running:\n" << kx.Screen();
      return false;
    }
    return kx.ExitStatus() == 0;
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
      size_t nl = text.find('\n', at);
      if (nl == std::string::npos) nl = text.size();
      lines.push_back(text.substr(at, nl - at));
      at = nl + 1;
    }
    return lines;
  }
};

const char kUtf8[] = "LANG=C.UTF-8 LC_ALL=C.UTF-8 KX_COM1=none";

TEST_F(FrontDoorTest, At80x24EveryTerminalRowAndTheStatusLineShow) {
  KxSession kx;
  ASSERT_TRUE(Start(kx, 80, 24, kUtf8));
  ASSERT_TRUE(kx.WaitScreen("Speed Index: ")) << kx.Screen();
  std::vector<std::string> rows = Lines(kx.Screen());
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows[0].substr(0, 15), "KXO RELAY 16.00");
  EXPECT_EQ(kx.Screen().find("Alt-H=Help"), std::string::npos) << "row 24 is the terminal's";
  EXPECT_TRUE(KxSession::WaitFor([&] {
    return kx.Format("#{pane_title}").find("Alt-H=Help") != std::string::npos;
  })) << kx.Format("#{pane_title}");
  kx.Keys({"M-Home"});  // the status line over the bottom row
  EXPECT_TRUE(KxSession::WaitFor([&] {
    return Lines(kx.Screen())[23].find("Alt-H=Help") != std::string::npos;
  })) << kx.Screen();
  kx.Keys({"M-Home"});
  EXPECT_TRUE(kx.WaitGone("Alt-H=Help")) << kx.Screen();
  kx.Keys({"Space"});
  ASSERT_TRUE(kx.WaitTrace(1));
  EXPECT_TRUE(Leave(kx));
}

TEST_F(FrontDoorTest, TooSmallATerminalGetsAMessageThatAltXLeaves) {
  KxSession kx;
  ASSERT_TRUE(Start(kx, 79, 20, kUtf8));
  ASSERT_TRUE(kx.WaitScreen("Alt-X or Ctrl-C leaves.")) << kx.Screen();
  EXPECT_NE(kx.Screen().find("of at least 80 x 24 characters."), std::string::npos);
  kx.Keys({"M-x"});
  ASSERT_TRUE(KxSession::WaitFor([&] { return kx.Ended(); }, 5000)) << kx.Screen();
  EXPECT_EQ(kx.ExitStatus(), 0);
}

TEST_F(FrontDoorTest, TooSmallATerminalGetsAMessageThatCtrlCLeaves) {
  KxSession kx;
  ASSERT_TRUE(Start(kx, 100, 12, kUtf8));
  ASSERT_TRUE(kx.WaitScreen("Alt-X or Ctrl-C leaves.")) << kx.Screen();
  kx.Keys({"C-c"});
  ASSERT_TRUE(KxSession::WaitFor([&] { return kx.Ended(); }, 5000)) << kx.Screen();
  EXPECT_EQ(kx.ExitStatus(), 0);
}

TEST_F(FrontDoorTest, At132x50TheProgramStartsInTheFiftyLineScreen) {
  KxSession kx;
  ASSERT_TRUE(Start(kx, 132, 50, kUtf8));
  ASSERT_TRUE(kx.WaitScreen("Speed Index: ")) << kx.Screen();
  kx.Keys({"Space"});
  ASSERT_TRUE(kx.WaitTrace(1));
  // The first keyboard poll opens the dialing directory over the sign-on; Esc leaves it.
  ASSERT_TRUE(kx.WaitScreen("Phone Dir:")) << kx.Screen();
  kx.Keys({"Escape"});
  ASSERT_TRUE(kx.WaitGone("Phone Dir:")) << kx.Screen();
  std::vector<std::string> rows = Lines(kx.Screen());
  ASSERT_EQ(rows.size(), 50u);
  // The 80 columns in the middle of 132, the status line on the fiftieth row.
  EXPECT_EQ(rows[0].substr(0, 26 + 15), std::string(26, ' ') + "KXO RELAY 16.00") << rows[0];
  EXPECT_NE(rows[49].find("Alt-H=Help"), std::string::npos) << kx.Screen();
  EXPECT_TRUE(Leave(kx));
}

TEST_F(FrontDoorTest, UnderLangCTheBoxDrawingIsTheTerminalsOwn) {
  KxSession kx;
  ASSERT_TRUE(Start(kx, 80, 25, "LANG=C LC_ALL=C KX_COM1=none"));
  ASSERT_TRUE(kx.WaitScreen("Speed Index: ")) << kx.Screen();
  ASSERT_TRUE(kx.WaitScreen("Alt-H=Help")) << kx.Screen();
  // The status line's separators: the terminal's graphics set (shifted out), never UTF-8.
  std::string coloured = kx.TmuxOut("capture-pane -e -p -t kx");
  EXPECT_NE(coloured.find("\x0ex\x0f Alt-H=Help"), std::string::npos) << coloured;
  EXPECT_EQ(coloured.find("\xe2\x94\x82"), std::string::npos) << coloured;
  kx.Keys({"Space"});
  ASSERT_TRUE(kx.WaitTrace(1));
  EXPECT_TRUE(Leave(kx));
}

TEST_F(FrontDoorTest, AtiTypedInTheFirstSecondReachesTheModemWhole) {
  KxSession kx;
  ASSERT_TRUE(Start(kx, 80, 25, "LANG=C.UTF-8 LC_ALL=C.UTF-8 KX_COM1=modem"));
  // Esc first: the first keyboard poll opens the dialing directory, which the Esc leaves. A
  // moment apart from the next key, or the two would be read as an Alt key.
  kx.Keys({"Escape"});
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  kx.Type("ATI");
  kx.Keys({"Enter"});
  // The sign-on screen still waits its time (the keys typed before it showed do not end it),
  // then the start-up actions run, then the four keys.
  ASSERT_TRUE(kx.WaitTrace(5, 15000)) << kx.Screen();
  std::vector<std::string> trace = kx.Trace();
  ASSERT_GE(trace.size(), 5u);
  EXPECT_EQ(trace[0], "key 27 32");  // the dialing-directory key of the start-up actions
  EXPECT_EQ(trace[1], "key 65");
  EXPECT_EQ(trace[2], "key 84");
  EXPECT_EQ(trace[3], "key 73");
  EXPECT_EQ(trace[4], "key 13");
  EXPECT_TRUE(kx.WaitScreen("virtual modem\n")) << kx.Screen();  // the modem's ATI answer
  EXPECT_TRUE(Leave(kx));
}

TEST_F(FrontDoorTest, WithoutKxpathNothingIsWrittenOutsideTheConfigurationDirectory) {
  KxSession kx;
  const std::string home = kx.Dir() + "/home", cwd = kx.Dir() + "/cwd";
  fs::create_directories(home);
  fs::create_directories(cwd);
  ASSERT_TRUE(Start(kx, 80, 25,
                    "-u KXPATH -u XDG_CONFIG_HOME HOME=" + home + " " + std::string(kUtf8), cwd));
  ASSERT_TRUE(kx.WaitScreen("Speed Index: ")) << kx.Screen();
  kx.Keys({"Space"});
  ASSERT_TRUE(kx.WaitTrace(1));
  ASSERT_TRUE(Leave(kx));
  EXPECT_TRUE(fs::is_empty(cwd));
  EXPECT_TRUE(fs::exists(home + "/.config/kx/KX.CNF"));
  EXPECT_TRUE(fs::exists(home + "/.config/kx/KX.KEY"));
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (entry.is_directory()) continue;
    std::string relative = fs::relative(entry.path(), home).string();
    EXPECT_EQ(relative.rfind(".config/kx/", 0), 0u) << relative;
  }
}

// Reads what arrives on a descriptor within the time, up to the text wanted.
std::string ReadUntil(int fd, const std::string& wanted, int ms) {
  std::string got;
  for (int waited = 0; waited < ms && got.find(wanted) == std::string::npos; waited += 50) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

TEST_F(FrontDoorTest, DialOptionCallsTheHostOnceTheTerminalShows) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(server, 1), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string port = std::to_string(ntohs(addr.sin_port));
  KxSession kx;
  kx.WriteFile("KXHOST.INI", "MODEM1_TELNET=no\n");
  ASSERT_TRUE(Start(kx, 80, 25, "LANG=C.UTF-8 LC_ALL=C.UTF-8 KX_COM1=modem", "",
                    "--dial 127.0.0.1:" + port));
  pollfd p{server, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 15000), 1) << kx.Screen();
  int call = accept(server, nullptr, nullptr);
  ASSERT_GE(call, 0);
  ASSERT_TRUE(kx.WaitScreen("CONNECT")) << kx.Screen();
  const char hello[] = "HELLO FROM THE HOST\r\n";
  ASSERT_EQ(write(call, hello, sizeof hello - 1), static_cast<ssize_t>(sizeof hello - 1));
  EXPECT_TRUE(kx.WaitScreen("HELLO FROM THE HOST")) << kx.Screen();
  kx.Type("hi");
  EXPECT_NE(ReadUntil(call, "hi", 5000).find("hi"), std::string::npos);
  // The dial took the place of the dialing directory: the first keys were the typed ones.
  std::vector<std::string> trace = kx.Trace();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace[0], "key 104");
  close(call);
  close(server);
  EXPECT_TRUE(Leave(kx));
}

TEST_F(FrontDoorTest, ADevicePathIsTheLineAndTheRateOptionRaisesTheHighest) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  KxSession kx;
  ASSERT_TRUE(Start(kx, 80, 25, kUtf8, "", slave + " --baud 115200"));
  ASSERT_TRUE(kx.WaitScreen("Speed Index: ")) << kx.Screen();
  EXPECT_NE(kx.Screen().find(slave), std::string::npos) << kx.Screen();
  kx.Keys({"Space"});
  ASSERT_TRUE(kx.WaitTrace(1));
  // The first keyboard poll opens the dialing directory over the sign-on; Esc leaves it.
  ASSERT_TRUE(kx.WaitScreen("Phone Dir:")) << kx.Screen();
  kx.Keys({"Escape"});
  ASSERT_TRUE(kx.WaitGone("Phone Dir:")) << kx.Screen();
  ASSERT_TRUE(kx.WaitScreen("115k")) << kx.Screen();  // the status line's speed
  const char hello[] = "HELLO FROM THE DEVICE\r\n";
  ASSERT_EQ(write(master, hello, sizeof hello - 1), static_cast<ssize_t>(sizeof hello - 1));
  EXPECT_TRUE(kx.WaitScreen("HELLO FROM THE DEVICE")) << kx.Screen();
  kx.Type("AT");
  EXPECT_NE(ReadUntil(master, "AT", 5000).find("AT"), std::string::npos);
  // A key typed in UTF-8 reaches the line as its CP437 byte.
  kx.Type("é");
  EXPECT_NE(ReadUntil(master, "\x82", 5000).find('\x82'), std::string::npos);
  // KX.CNF keeps its own rates.
  std::ifstream cnf(kx.Dir() + "/KX.CNF");
  std::string text((std::istreambuf_iterator<char>(cnf)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("MB=19200"), std::string::npos) << text;
  EXPECT_TRUE(Leave(kx));
  close(master);
}

}  // namespace
