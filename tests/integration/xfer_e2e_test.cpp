// Transfers from the keyboard, end to end: kx in tmux (its own server, socket "xferfront")
// dials a loopback telnet server over the virtual modem; the server runs lrzsz, gkermit or
// kxfer on its side of the call when the test asks. Automatic Zmodem download with a
// duplicate, Zmodem send of an awkward name, Kermit both ways, every internal protocol from
// Alt-R and Alt-T (and PgDn/PgUp), the pick list, and programs that are missing, not
// executable, fail at once or hang.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/terminal_session.h"

namespace {

namespace fs = std::filesystem;
using kxe2e::KxSession;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string RandomText(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(rng() & 0xFF);
  return s;
}

bool HaveProgram(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Quotes one argument for the tmux command line (single quotes, as the shell takes them).
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// kx in a tmux pane of the server "xferfront", with a program directory of its own, the
// download and upload directories in it, and the loopback telnet server dialed.
class XferSession {
 public:
  XferSession() {
    std::string tmpl = (fs::temp_directory_path() / "kxxfer-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data()) != nullptr) dir_ = buf.data();
    name_ = fs::path(dir_).filename().string();
    fs::create_directories(dir_ + "/down");
    fs::create_directories(dir_ + "/up");
    fs::create_directories(dir_ + "/srv/files");
  }
  ~XferSession() {
    Tmux("kill-session -t " + name_);
    std::ofstream(dir_ + "/srv/stop") << "";
    if (server_.joinable()) server_.join();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const std::string& Dir() const { return dir_; }
  std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }
  void Write(const std::string& rel, const std::string& text) const {
    std::ofstream(Path(rel), std::ios::binary) << text;
  }

  int Tmux(const std::string& args) const {
    return std::system(("tmux -L xferfront " + args + " >/dev/null 2>&1").c_str());
  }
  std::string Screen() const { return kxe2e::Run("tmux -L xferfront capture-pane -p -t " + name_); }
  void Keys(const std::string& keys) const { Tmux("send-keys -t " + name_ + " " + keys); }
  void Type(const std::string& text) const { Tmux("send-keys -t " + name_ + " -l " + Quote(text)); }
  bool WaitScreen(const std::string& text, int ms = 15000) const {
    return KxSession::WaitFor([&] { return Screen().find(text) != std::string::npos; }, ms);
  }
  bool WaitFile(const std::string& rel, const std::string& contents, int ms = 30000) const {
    return KxSession::WaitFor(
        [&] { return fs::exists(Path(rel)) && ReadAll(Path(rel)) == contents; }, ms);
  }

  // The configuration, the server, kx in its pane, the call. extraConfig: more KX.CNF lines;
  // wrap: a shell line run before kx (a limit, for instance).
  bool Start(const std::string& extraConfig = "", const std::string& wrap = "",
             const std::string& extraEnv = "") {
    Write("KX.CNF", "TP=" + Path("down") + "\r\nUP=" + Path("up") + "\r\nLG=TRUE\r\nLO=" + dir_ +
                        "\r\n" + extraConfig);
    server_ = std::thread([this] {
      std::system(("python3 " KX_SOURCE_DIR "/tests/integration/xfer_server.py " + Path("srv") +
                   " >/dev/null 2>&1")
                      .c_str());
    });
    if (!KxSession::WaitFor([&] { return fs::exists(Path("srv/port")); }, 10000)) return false;
    const std::string port = ReadAll(Path("srv/port"));
    Write("run.sh", "unset KX_SCREEN\n" + wrap + "\ncd " + dir_ + "\n" + kxe2e::KxBinary() +
                        " -Q\necho kx-exit=$?\nexec sleep 120\n");
    const std::string env = " -e KXPATH=" + dir_ + " -e KX_COM1=modem -e LANG=C.UTF-8" +
                            " -e LC_ALL=C.UTF-8" + extraEnv;
    if (Tmux("-f /dev/null new-session -d -x 80 -y 25 -s " + name_ + env + " 'sh " + dir_ +
             "/run.sh'") != 0)
      return false;
    if (!WaitScreen("Speed Index")) return false;
    Keys("Space");
    // The dialing directory opens at start-up: Esc leaves it for the terminal.
    if (WaitScreen("Phone Dir", 5000)) Keys("Escape");
    if (!KxSession::WaitFor([&] { return Screen().find("Phone Dir") == std::string::npos; }))
      return false;
    if (!WaitScreen("Alt-H=Help")) return false;
    Type("ATDT127.0.0.1:" + port + "\r");
    return WaitScreen("CONNECT");
  }

  // Runs a program on the server's side of the call; it starts once the ones before ended.
  void Serve(const std::vector<std::string>& argv) {
    std::string line = "[";
    for (size_t i = 0; i < argv.size(); ++i) line += (i ? "," : "") + JsonString(argv[i]);
    std::ofstream(Path("srv/queue"), std::ios::app) << line << "]\n";
    ++served_;
  }
  // Waits until every program given to Serve has ended; true when all of them ended with 0.
  bool ServedAll(int ms = 60000) const {
    std::vector<std::string> lines;
    const bool done = KxSession::WaitFor(
        [&] {
          std::istringstream in(ReadAll(Path("srv/done")));
          lines.clear();
          for (std::string l; std::getline(in, l);) lines.push_back(l);
          return int(lines.size()) >= served_;
        },
        ms);
    if (!done) return false;
    for (const std::string& l : lines)
      if (l.substr(l.find(' ') + 1) != "0") return false;
    return true;
  }
  std::string Log() const { return ReadAll(Path("KX.LOG")); }
  // The terminal is back: the status line shows, no transfer window is open.
  bool BackInTerminal(int ms = 20000) const {
    return KxSession::WaitFor(
        [&] {
          const std::string s = Screen();
          return s.find("Alt-H=Help") != std::string::npos &&
                 s.find("Receive") == std::string::npos &&
                 s.find("Transmit") == std::string::npos &&
                 s.find("Select Protocol") == std::string::npos;
        },
        ms);
  }

 private:
  std::string dir_, name_;
  std::thread server_;
  int served_ = 0;
};

bool Ready() {
  return kxe2e::HaveTmux() && kxe2e::HaveKx() && HaveProgram("sz") && HaveProgram("python3");
}

TEST(XferE2e, ZmodemDownloadStartsByItselfAndADuplicateGoesToDups) {
  if (!Ready()) GTEST_SKIP() << "needs tmux, kx, lrzsz and python3";
  XferSession s;
  ASSERT_TRUE(s.Start()) << s.Screen();
  const std::string first = RandomText(60000, 1), second = RandomText(30000, 2);
  s.Write("srv/files/report.bin", first);
  s.Serve({"sz", "--binary", "report.bin"});
  ASSERT_TRUE(s.WaitFile("down/report.bin", first)) << s.Screen();
  ASSERT_TRUE(s.ServedAll());
  ASSERT_TRUE(s.BackInTerminal()) << s.Screen();
  s.Write("srv/files/report.bin", second);
  s.Serve({"sz", "--binary", "report.bin"});
  ASSERT_TRUE(s.WaitFile("down/DUPS/report.bin", second)) << s.Screen();
  ASSERT_TRUE(s.ServedAll());
  EXPECT_EQ(ReadAll(s.Path("down/report.bin")), first);
  EXPECT_FALSE(fs::exists(s.Path("down/KX$WORK$")));
  ASSERT_TRUE(s.BackInTerminal()) << s.Screen();
  const std::string log = s.Log();
  EXPECT_NE(log.find("  ZMODEM RX: 1 FILES  60000 BYTES  "), std::string::npos) << log;
  EXPECT_NE(log.find("    report.bin      60000\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  ZMODEM RX: 1 FILES  30000 BYTES  "), std::string::npos) << log;
  EXPECT_NE(log.find("    report.bin      30000  DUP\r\n"), std::string::npos) << log;
}

TEST(XferE2e, ZmodemSendsAnAwkwardNameAndRunsNothingElse) {
  if (!Ready()) GTEST_SKIP() << "needs tmux, kx, lrzsz and python3";
  XferSession s;
  ASSERT_TRUE(s.Start()) << s.Screen();
  const std::string name = "my file 'q' \"d\";x $(touch PWNED).txt";
  const std::string data = RandomText(40000, 3);
  s.Write("up/" + name, data);
  s.Serve({"rz", "--binary"});
  s.Keys("M-t");
  ASSERT_TRUE(s.WaitScreen("Select Protocol")) << s.Screen();
  s.Type("z");
  ASSERT_TRUE(s.WaitScreen("ZMODEM selected.")) << s.Screen();
  ASSERT_TRUE(s.WaitScreen("Enter filename:")) << s.Screen();
  s.Type("my*\r");
  ASSERT_TRUE(s.WaitFile("srv/files/" + name, data)) << s.Screen();
  ASSERT_TRUE(s.ServedAll());
  ASSERT_TRUE(s.BackInTerminal()) << s.Screen();
  for (const char* where : {"", "up/", "srv/files/", "down/"})
    EXPECT_FALSE(fs::exists(s.Path(std::string(where) + "PWNED"))) << where;
  const std::string log = s.Log();
  EXPECT_NE(log.find("  ZMODEM TX: 1 FILES  40000 BYTES  "), std::string::npos) << log;
}

TEST(XferE2e, KermitBothWaysWithTheShippedScripts) {
  if (!Ready() || !HaveProgram("gkermit")) GTEST_SKIP() << "needs gkermit";
  XferSession s;
  ASSERT_TRUE(s.Start()) << s.Screen();
  const std::string down = RandomText(50000, 4), up = RandomText(45000, 5);
  s.Write("srv/files/from-server.bin", down);
  s.Write("up/to-server.bin", up);
  // Receive: the disk-space question, the menu, Kermit asks no name.
  s.Serve({"gkermit", "-X", "-q", "-i", "-s", "from-server.bin"});
  s.Keys("M-r");
  ASSERT_TRUE(s.WaitScreen("Bytes Available:")) << s.Screen();
  s.Type("y");
  ASSERT_TRUE(s.WaitScreen("Select Protocol")) << s.Screen();
  s.Type("k");
  ASSERT_TRUE(s.WaitScreen("KERMIT selected.")) << s.Screen();
  EXPECT_EQ(s.Screen().find("Enter filename"), std::string::npos);
  s.Keys("Enter");
  ASSERT_TRUE(s.WaitFile("down/from-server.bin", down)) << s.Screen();
  ASSERT_TRUE(s.ServedAll());
  ASSERT_TRUE(s.BackInTerminal()) << s.Screen();
  // Send.
  s.Serve({"gkermit", "-X", "-q", "-i", "-r"});
  s.Keys("M-t");
  ASSERT_TRUE(s.WaitScreen("Select Protocol")) << s.Screen();
  s.Type("k");
  ASSERT_TRUE(s.WaitScreen("Enter filename:")) << s.Screen();
  s.Type("to-server.bin\r");
  ASSERT_TRUE(s.WaitFile("srv/files/to-server.bin", up)) << s.Screen();
  ASSERT_TRUE(s.ServedAll());
  ASSERT_TRUE(s.BackInTerminal()) << s.Screen();
  const std::string log = s.Log();
  EXPECT_NE(log.find("  KERMIT RX: 1 FILES  50000 BYTES  "), std::string::npos) << log;
  EXPECT_NE(log.find("  KERMIT TX: 1 FILES  45000 BYTES  "), std::string::npos) << log;
}

// One internal protocol both ways: its menu key, whether the receive asks a name, and the
// server's programs that send a file and receive one.
struct InternalCase {
  const char* label;
  const char* key;
  bool nameOnReceive;
  std::vector<std::string> serverSends;     // the file "peer.bin" is appended
  std::vector<std::string> serverReceives;  // receives into the server's directory
  const char* receivedName;                 // the name the server's receiver writes
};

std::string Kxfer() {
  return std::string(KX_BINARY_DIR) + "/tools/kxfer";
}

std::vector<InternalCase> InternalCases() {
  const std::string k = Kxfer();
  auto kx = [&](const char* dir, const char* proto, const char* target) {
    std::vector<std::string> v = {k, "-q", "-t", "30"};
    if (std::string(dir) == "receive") v.push_back("-o");
    v.push_back(dir);
    v.push_back(proto);
    if (target != nullptr) v.push_back(target);
    return v;
  };
  return {
      {"Xmodem", "x", true, {"sx"}, {"rx", "got.bin"}, "got.bin"},
      {"Ymodem1K", "y", true, {"sx", "-k"}, kx("receive", "xmodem-1k", "got.bin"), "got.bin"},
      {"YmodemBatch", "b", false, {"sb"}, {"rb"}, "kx.bin"},
      {"YmodemG", "g", false, kx("send", "ymodem-g", nullptr), kx("receive", "ymodem-g", "."),
       "kx.bin"},
      {"Telink", "t", false, kx("send", "telink", nullptr), kx("receive", "telink", "."), "kx.bin"},
      {"Telink1K", "1", false, kx("send", "telink-1k", nullptr), kx("receive", "telink-1k", "."),
       "kx.bin"},
      {"SEAlink", "s", false, kx("send", "sealink", nullptr), kx("receive", "sealink", "."),
       "kx.bin"},
      {"MegaLink", "m", false, kx("send", "megalink", nullptr), kx("receive", "megalink", "."),
       "kx.bin"},
      {"WXmodem", "w", true, kx("send", "wxmodem", nullptr), kx("receive", "wxmodem", "got.bin"),
       "got.bin"},
  };
}

void PrintTo(const InternalCase& c, std::ostream* os) {
  *os << c.label;
}

class InternalProtocol : public ::testing::TestWithParam<InternalCase> {};

TEST_P(InternalProtocol, ReceivesAndSendsFromTheKeyboard) {
  if (!Ready() || !fs::exists(Kxfer())) GTEST_SKIP() << "needs kxfer";
  const InternalCase& c = GetParam();
  XferSession s;
  ASSERT_TRUE(s.Start("CK=FALSE\r\n")) << s.Screen();
  // Xmodem pads its last block: a size of whole blocks arrives as it is.
  const std::string down = RandomText(32768, 6), up = RandomText(16384, 7);
  s.Write("srv/files/peer.bin", down);
  s.Write("up/kx.bin", up);
  std::vector<std::string> sends = c.serverSends;
  sends.push_back("peer.bin");
  s.Serve(sends);
  // Receive, by Alt-R for most, by PgDn (TTY/ANSI) for Xmodem.
  s.Keys(std::string(c.label) == "Xmodem" ? "PageDown" : "M-r");
  ASSERT_TRUE(s.WaitScreen("Select Protocol")) << s.Screen();
  s.Type(c.key);
  ASSERT_TRUE(s.WaitScreen("selected.")) << s.Screen();
  const bool asked = s.Screen().find("Enter filename") != std::string::npos;
  EXPECT_EQ(asked, c.nameOnReceive) << s.Screen();
  if (asked) s.Type("peer.bin");
  s.Keys("Enter");
  ASSERT_TRUE(s.WaitFile("down/peer.bin", down)) << s.Screen();
  ASSERT_TRUE(s.ServedAll());
  ASSERT_TRUE(s.WaitScreen("Strike any key")) << s.Screen();
  s.Keys("Space");
  ASSERT_TRUE(s.BackInTerminal()) << s.Screen();
  // Send, by Alt-T for most, by PgUp for Xmodem.
  s.Serve(c.serverReceives);
  s.Keys(std::string(c.label) == "Xmodem" ? "PageUp" : "M-t");
  ASSERT_TRUE(s.WaitScreen("Select Protocol")) << s.Screen();
  s.Type(c.key);
  ASSERT_TRUE(s.WaitScreen("Enter filename:")) << s.Screen();
  s.Type("kx.bin\r");
  ASSERT_TRUE(s.WaitFile(std::string("srv/files/") + c.receivedName, up)) << s.Screen();
  ASSERT_TRUE(s.ServedAll());
  ASSERT_TRUE(s.WaitScreen("Strike any key")) << s.Screen();
  s.Keys("Space");
  ASSERT_TRUE(s.BackInTerminal()) << s.Screen();
}

INSTANTIATE_TEST_SUITE_P(Protocols, InternalProtocol, ::testing::ValuesIn(InternalCases()),
                         [](const ::testing::TestParamInfo<InternalCase>& info) {
                           return std::string(info.param.label);
                         });

TEST(XferE2e, TheTransferWindowShowsProgress) {
  if (!Ready()) GTEST_SKIP() << "needs tmux, kx, lrzsz and python3";
  XferSession s;
  // The call carries 115200 bit/s, so the file takes some seconds.
  ASSERT_TRUE(s.Start("CK=FALSE\r\n", "", " -e KX_MODEM1_PACE=115200")) << s.Screen();
  // Ymodem announces the size: the status line and the progress bar follow the file.
  const std::string data = RandomText(64 * 1024, 8);
  s.Write("srv/files/slow.bin", data);
  s.Serve({"sb", "-k", "slow.bin"});
  s.Keys("M-r");
  ASSERT_TRUE(s.WaitScreen("Select Protocol")) << s.Screen();
  s.Type("b");
  ASSERT_TRUE(s.WaitScreen("selected.")) << s.Screen();
  s.Keys("Enter");
  ASSERT_TRUE(s.WaitFile("down/slow.bin", data, 90000)) << s.Screen();
  ASSERT_TRUE(s.WaitScreen("Strike any key")) << s.Screen();
  const std::string screen = s.Screen();
  EXPECT_NE(screen.find("Blocks    Errors"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[Esc] to exit transfer"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  512  "), std::string::npos) << screen;  // 128-byte units received
  EXPECT_NE(screen.find("\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592"),
            std::string::npos)
      << screen;
  s.Keys("Space");
  ASSERT_TRUE(s.BackInTerminal()) << s.Screen();
}

TEST(XferE2e, ThePickListTagsTheFilesToSend) {
  if (!Ready()) GTEST_SKIP() << "needs tmux, kx, lrzsz and python3";
  XferSession s;
  ASSERT_TRUE(s.Start()) << s.Screen();
  for (const char* n : {"a.dat", "b.dat", "c.dat"}) s.Write(std::string("up/") + n, n);
  s.Serve({"rb"});
  s.Keys("M-t");
  ASSERT_TRUE(s.WaitScreen("Select Protocol")) << s.Screen();
  s.Type("b");
  ASSERT_TRUE(s.WaitScreen("Pick List")) << s.Screen();
  s.Type("*.dat");
  s.Keys("Tab");
  ASSERT_TRUE(s.WaitScreen("[Esc] Exit")) << s.Screen();
  // Tag a.dat, then c.dat (End), and finish.
  s.Keys("Space");
  s.Keys("End");
  s.Keys("Space");
  s.Keys("Escape");
  ASSERT_TRUE(s.WaitFile("srv/files/c.dat", "c.dat")) << s.Screen();
  ASSERT_TRUE(s.WaitFile("srv/files/a.dat", "a.dat")) << s.Screen();
  ASSERT_TRUE(s.ServedAll());
  EXPECT_FALSE(fs::exists(s.Path("srv/files/b.dat")));
}

TEST(XferE2e, ProgramsThatAreMissingBrokenFailingOrHangingLeaveTheTerminalWorking) {
  if (!Ready()) GTEST_SKIP() << "needs tmux, kx, lrzsz and python3";
  XferSession s;
  // A fifth external protocol, Q, whose programs the test provides (or not).
  ASSERT_TRUE(s.Start("CK=FALSE\r\nE4=Q,Y,N,N,QQ,Quirky\r\n")) << s.Screen();
  auto receiveWith = [&](const char* key, const char* name = "") {
    s.Keys("M-r");
    ASSERT_TRUE(s.WaitScreen("Select Protocol")) << s.Screen();
    s.Type(key);
    ASSERT_TRUE(s.WaitScreen("selected.")) << s.Screen();
    if (name[0] != 0) s.Type(name);
    s.Keys("Enter");
  };
  // Missing.
  receiveWith("q");
  EXPECT_TRUE(s.WaitScreen("cannot find the protocol program QQRX")) << s.Screen();
  ASSERT_TRUE(s.BackInTerminal()) << s.Screen();
  // Not executable.
  s.Write("QQRX", "#!/bin/sh\nexit 0\n");
  receiveWith("q");
  EXPECT_TRUE(s.WaitScreen("is not executable")) << s.Screen();
  ASSERT_TRUE(s.BackInTerminal()) << s.Screen();
  // Exits at once: Jmodem's shipped script says why and fails (Jmodem asks a name).
  receiveWith("j", "wanted.bin");
  EXPECT_TRUE(s.WaitScreen("JMRX ended with status 1")) << s.Screen();
  ASSERT_TRUE(s.BackInTerminal()) << s.Screen();
  // Hangs: Esc ends it, and the far side is told.
  s.Write("QQRX", "#!/bin/sh\nprintf x > early.bin\nexec sleep 600\n");
  chmod(s.Path("QQRX").c_str(), 0755);
  receiveWith("q");
  ASSERT_TRUE(
      KxSession::WaitFor([&] { return fs::exists(s.Path("down/KX$WORK$/early.bin")); }, 15000));
  s.Keys("Escape");
  EXPECT_TRUE(s.WaitScreen("QQRX ended.")) << s.Screen();
  ASSERT_TRUE(s.BackInTerminal()) << s.Screen();
  // What it had received is kept.
  EXPECT_EQ(ReadAll(s.Path("down/early.bin")), "x");
  // A work directory that cannot be made.
  s.Write("down/KX$WORK$", "in the way");
  receiveWith("z");
  EXPECT_TRUE(s.WaitScreen("unable to create")) << s.Screen();
  ASSERT_TRUE(s.BackInTerminal()) << s.Screen();
  fs::remove(s.Path("down/KX$WORK$"));
  // The call is still up: a download still works.
  const std::string data = RandomText(20000, 9);
  s.Write("srv/files/after.bin", data);
  s.Serve({"sz", "--binary", "after.bin"});
  EXPECT_TRUE(s.WaitFile("down/after.bin", data)) << s.Screen();
}

TEST(XferE2e, AFullDownloadDiskIsReportedAndKeepsWhatArrived) {
  if (!Ready()) GTEST_SKIP() << "needs tmux, kx, lrzsz and python3";
  XferSession s;
  // No file can grow beyond 64 KiB: the download disk is full for the receiver.
  ASSERT_TRUE(s.Start("CK=FALSE\r\n", "ulimit -f 128")) << s.Screen();
  s.Write("srv/files/huge.bin", RandomText(300000, 10));
  s.Serve({"sb", "huge.bin"});
  s.Keys("M-r");
  ASSERT_TRUE(s.WaitScreen("Select Protocol")) << s.Screen();
  s.Type("b");
  ASSERT_TRUE(s.WaitScreen("selected.")) << s.Screen();
  s.Keys("Enter");
  ASSERT_TRUE(s.WaitScreen("cannot write to disk", 60000)) << s.Screen();
  // The alarm waits for a key, then the strike-any-key wait does.
  ASSERT_TRUE(KxSession::WaitFor(
      [&] {
        s.Keys("Space");
        return s.Screen().find("Alt-H=Help") != std::string::npos &&
               s.Screen().find("Receive") == std::string::npos;
      },
      20000))
      << s.Screen();
  ASSERT_TRUE(fs::exists(s.Path("down/huge.bin")));
  EXPECT_GT(fs::file_size(s.Path("down/huge.bin")), 0u);
  EXPECT_LE(fs::file_size(s.Path("down/huge.bin")), 65536u);
}

}  // namespace
