// Scripts through the built kx in an 80 x 25 tmux pane, on the virtual modem, against a
// loopback server that plays a BBS: a welcome, a name and password prompt, "More?" pauses, a
// menu. The start-up script named on the command line dials the board and logs on with
// WAIT, WHEN and SENDLN, captures the file list, writes LOG lines, decides by CASE on the
// received text, calls and chains other scripts; Esc cancels a called script; DDIAL finds a
// directory entry by name; a refused call is redialed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "directory/directory.h"
#include "tests/integration/terminal_session.h"

namespace {

using kxe2e::KxSession;

#define REQUIRE_KX()                                                 \
  do {                                                               \
    if (!kxe2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed"; \
    if (!kxe2e::HaveKx()) GTEST_SKIP() << "kx has not been built";   \
  } while (0)

// One step of the board: wait until the caller has sent `expect` (after what earlier steps
// matched; empty: at once), then send `reply`.
struct Step {
  std::string expect;
  std::string reply;
  // A program run on the connection after the reply (its standard input and output), with
  // its arguments, in the directory `dir`: a sender of lrzsz offering a file.
  std::vector<std::string> run = {};
  std::string dir = {};
};

// A loopback BBS. Every call plays the steps from the first; the caller's bytes are kept.
// Until Listen() is called the port refuses calls (bound but not listening).
class BbsServer {
 public:
  explicit BbsServer(std::vector<Step> steps, bool listenNow = true) : steps_(std::move(steps)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (listenNow) Listen();
  }
  ~BbsServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  void Listen() {
    listen(fd_, 4);
    thread_ = std::thread([this] { Serve(); });
  }
  int Port() const { return port_; }
  int Calls() const { return calls_; }
  std::string Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  void Serve() {
    while (!stop_) {
      const int peer = accept(fd_, nullptr, nullptr);
      if (peer < 0) return;
      ++calls_;
      Play(peer);
      close(peer);
    }
  }
  void Play(int peer) {
    std::string call;
    size_t matched = 0;
    for (const Step& step : steps_) {
      while (!step.expect.empty() && call.find(step.expect, matched) == std::string::npos) {
        char buf[512];
        const ssize_t n = recv(peer, buf, sizeof buf, 0);
        if (n <= 0) return;
        call.append(buf, static_cast<size_t>(n));
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buf, static_cast<size_t>(n));
      }
      if (!step.expect.empty()) matched = call.find(step.expect, matched) + step.expect.size();
      // A person's board sends its prompts in pieces.
      for (size_t at = 0; at < step.reply.size(); at += 7) {
        const std::string piece = step.reply.substr(at, 7);
        if (send(peer, piece.data(), piece.size(), MSG_NOSIGNAL) <= 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
      if (!step.run.empty()) RunOn(peer, step);
    }
    // Keep the line until the caller hangs up.
    char buf[256];
    while (recv(peer, buf, sizeof buf, 0) > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.append(buf);
    }
  }

  static void RunOn(int peer, const Step& step) {
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(peer, 0);
      dup2(peer, 1);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
      if (!step.dir.empty() && chdir(step.dir.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      for (const std::string& a : step.run) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
  }

  std::vector<Step> steps_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> calls_{0};
  std::mutex mutex_;
  std::string received_;
};

// The board: welcome, name, password, two news pages with "More?", a menu with a file list.
std::vector<Step> Board() {
  return {
      {"", "\r\nWelcome to KX Test BBS\r\nEnter your name: "},
      {"SYSOP\r", "\r\nPassword: "},
      {"secret\r", "\r\nNews page 1\r\nMore? "},
      {"\r", "\r\nNews page 2\r\nMore? "},
      {"\r", "\r\nMain menu: [F]iles [G]oodbye\r\nCommand: "},
      {"F\r", "\r\nFile list: README.TXT KXFILES.ZIP\r\nCommand: "},
      {"G\r", "\r\nGoodbye from KX Test BBS\r\n"},
  };
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The configuration: scripts in the program directory, logging on, short dial timings.
void Configure(const KxSession& kx) {
  kx.WriteFile("KX.CNF", "SP " + kx.Dir() + "\r\nLG TRUE\r\nCT 5\r\nRT 3\r\n");
}

// Starts kx with the start-up script and the virtual modem (raw TCP), quiet.
bool StartScript(KxSession& kx, const std::string& script) {
  return kx.Start({"COM1=modem", "MODEM1_TELNET=no", "SPEAKER=silent"}, "-Q " + script);
}

bool WaitEnded(const KxSession& kx, int ms) {
  return KxSession::WaitFor([&] { return kx.Ended(); }, ms);
}

TEST(ScriptEndToEnd, LogonWithWaitWhenAndSendLnCaptureAndLog) {
  REQUIRE_KX();
  BbsServer bbs(Board());
  KxSession kx;
  Configure(kx);
  const std::string number = "raw:127.0.0.1:" + std::to_string(bbs.Port());
  kx.WriteFile("LOGON.SCR", Lines({
                                "; logon to the test board",
                                "WHEN \"More?\" |",
                                "DIAL " + number,
                                "WAIT 20 FOR \"name:\"",
                                "SENDLN SYSOP",
                                "WAIT 20 FOR \"Password:\"",
                                "SENDLN secret",
                                "WAIT 20 FOR \"Command:\"",
                                "LOG \"logged on, fail\" %FAIL",
                                "CAPTURE",
                                "SENDLN F",
                                "GETLN 2",
                                "CAPTURE FILES.CAP",
                                "CASE %2",
                                "~ KXFILES.ZIP",
                                "LOG \"the board has\" KXFILES.ZIP",
                                "?",
                                "LOG \"no such file\"",
                                "ESAC",
                                "WAIT 20 FOR \"Command:\"",
                                "SENDLN G",
                                "WAIT 20 FOR Goodbye",
                                "WRITELN \"Script done\"",
                                "EXIT",
                            }));
  ASSERT_TRUE(StartScript(kx, "LOGON"));
  ASSERT_TRUE(WaitEnded(kx, 60000)) << kx.Screen();
  EXPECT_EQ(kx.ExitStatus(), 0) << kx.Screen();
  const std::string sent = bbs.Received();
  EXPECT_NE(sent.find("SYSOP\rsecret\r\r\rF\rG\r"), std::string::npos) << sent;
  const std::string log = ReadAll(kx.Dir() + "/KX.LOG");
  EXPECT_NE(log.find("  ; logged on, fail 0"), std::string::npos) << log;
  EXPECT_NE(log.find("  ; the board has KXFILES.ZIP"), std::string::npos) << log;
  EXPECT_EQ(log.find("no such file"), std::string::npos) << log;
  const std::string capture = ReadAll(kx.Dir() + "/FILES.CAP");
  EXPECT_NE(capture.find("File list: README.TXT KXFILES.ZIP"), std::string::npos) << capture;
  EXPECT_EQ(capture.find("Password"), std::string::npos) << capture;
}

TEST(ScriptEndToEnd, EscCancelsACalledScriptAndTheCallerGoesOnThenChains) {
  REQUIRE_KX();
  KxSession kx;
  Configure(kx);
  kx.WriteFile("OUTER.SCR", Lines({"CALL inner", "WRITELN \"outer goes on\"", "CHAIN last"}));
  kx.WriteFile("INNER.SCR", Lines({"WRITELN \"inner waits\"", "WAIT 60 FOR never",
                                   "WRITELN \"inner not reached\""}));
  kx.WriteFile("LAST.SCR", Lines({"WRITELN \"chained script\"", "TWAIT 2000", "EXIT"}));
  ASSERT_TRUE(StartScript(kx, "OUTER"));
  ASSERT_TRUE(kx.WaitScreen("inner waits", 15000)) << kx.Screen();
  // The status line marks the running script.
  EXPECT_NE(kx.Row(25).find("SCR"), std::string::npos) << kx.Row(25);
  kx.Keys({"Escape"});
  ASSERT_TRUE(kx.WaitScreen("inner script canceled.", 10000)) << kx.Screen();
  ASSERT_TRUE(kx.WaitScreen("outer goes on", 10000)) << kx.Screen();
  ASSERT_TRUE(kx.WaitScreen("chained script", 10000)) << kx.Screen();
  EXPECT_EQ(kx.Screen().find("inner not reached"), std::string::npos);
  ASSERT_TRUE(WaitEnded(kx, 20000)) << kx.Screen();
}

TEST(ScriptEndToEnd, CycleEndedByEsc) {
  REQUIRE_KX();
  KxSession kx;
  Configure(kx);
  // The wait passes keys on: Esc cancels the script there (TWAIT would drop it).
  kx.WriteFile("LOOP.SCR",
               Lines({"V1 ADD %1 1", "WRITELN \"round\" %1", "WAIT 1 FOR nothing", "CYCLE 1000"}));
  ASSERT_TRUE(StartScript(kx, "LOOP"));
  ASSERT_TRUE(kx.WaitScreen("round000003", 15000)) << kx.Screen();
  kx.Keys({"Escape"});
  ASSERT_TRUE(kx.WaitScreen("LOOP script canceled.", 10000)) << kx.Screen();
  // The terminal takes over again: the status line no longer marks a script.
  ASSERT_TRUE(KxSession::WaitFor([&] { return kx.Row(25).find("SCR") == std::string::npos; }))
      << kx.Row(25);
  kx.Keys({"M-x"});
  ASSERT_TRUE(kx.WaitScreen("Exit Program?", 10000)) << kx.Screen();
  kx.Keys({"y"});
  ASSERT_TRUE(WaitEnded(kx, 10000)) << kx.Screen();
}

// Writes a directory file with the entries given (name, phone number) in the program
// directory, through the program's own record encoder.
void WriteDirectory(const KxSession& kx,
                    const std::vector<std::pair<std::string, std::string>>& entries) {
  uint8_t header[kDirHeaderSize] = {};
  DirHeaderBuild(header);
  DirHeaderScramble(header);
  std::string file(reinterpret_cast<const char*>(header), kDirHeaderSize);
  for (const auto& [name, phone] : entries) {
    DirEntry e;
    e.status = 0;
    std::strncpy(e.name, name.c_str(), sizeof e.name - 1);
    std::strncpy(e.phone, phone.c_str(), sizeof e.phone - 1);
    std::strncpy(e.password, "secret", sizeof e.password - 1);
    e.baud = 2400;
    uint8_t record[kDirEntrySize];
    DirEncodeEntry(e, record);
    file.append(reinterpret_cast<const char*>(record), kDirEntrySize);
  }
  kx.WriteFile("KX.DIR", file);
}

TEST(ScriptEndToEnd, DdialByNameFetchAndTheCallWords) {
  REQUIRE_KX();
  BbsServer bbs(std::vector<Step>{{"", "\r\nWelcome to KX Test BBS\r\nEnter your name: "}});
  KxSession kx;
  Configure(kx);
  const std::string number = "raw:127.0.0.1:" + std::to_string(bbs.Port());
  WriteDirectory(kx, {{"Other Board", "555-0100"}, {"KX Test BBS", number}});
  kx.WriteFile("DD.SCR", Lines({
                             "FETCH 2",
                             "LOG fetched %FAIL %NAME",
                             "FETCH 9",
                             "LOG \"fetch 9\" %FAIL",
                             "DDIAL \"test bbs\"",
                             "WAIT 20 FOR \"name:\"",
                             "LOG \"connected to\" %NAME %FAIL",
                             "HANG-UP",
                             "DDIAL \"no such board\"",
                             "LOG \"not skipped\"",
                             "END",
                             "LOG \"after end\"",
                             "EXIT",
                         }));
  ASSERT_TRUE(StartScript(kx, "DD"));
  ASSERT_TRUE(WaitEnded(kx, 60000)) << kx.Screen();
  const std::string log = ReadAll(kx.Dir() + "/KX.LOG");
  EXPECT_NE(log.find("  ; fetched 0 KX Test BBS"), std::string::npos) << log;
  EXPECT_NE(log.find("  ; fetch 9 1"), std::string::npos) << log;
  EXPECT_NE(log.find("  ; connected to KX Test BBS 0"), std::string::npos) << log;
  EXPECT_NE(log.find("CONNECT"), std::string::npos) << log;
  EXPECT_EQ(log.find("not skipped"), std::string::npos) << log;
  EXPECT_NE(log.find("  ; after end"), std::string::npos) << log;
  EXPECT_EQ(bbs.Calls(), 1);
}

TEST(ScriptEndToEnd, DialWithRedialKeepsDialingUntilTheBoardAnswers) {
  REQUIRE_KX();
  BbsServer bbs(std::vector<Step>{{"", "\r\nWelcome to KX Test BBS\r\nEnter your name: "}}, false);
  KxSession kx;
  Configure(kx);
  const std::string number = "raw:127.0.0.1:" + std::to_string(bbs.Port());
  kx.WriteFile("RD.SCR", Lines({
                             "DIAL " + number + " R",
                             "WAIT 20 FOR \"name:\"",
                             "LOG \"redialed, fail\" %FAIL",
                             "EXIT",
                         }));
  ASSERT_TRUE(StartScript(kx, "RD"));
  // The first call is refused; the redial loop's countdown shows, then the board answers.
  ASSERT_TRUE(kx.WaitScreen("Redial Every", 30000)) << kx.Screen();
  bbs.Listen();
  ASSERT_TRUE(WaitEnded(kx, 60000)) << kx.Screen();
  const std::string log = ReadAll(kx.Dir() + "/KX.LOG");
  EXPECT_NE(log.find("  ; redialed, fail 0"), std::string::npos) << log;
  EXPECT_EQ(bbs.Calls(), 1);
}

bool HaveLrzsz() {
  return std::system(
             "command -v sb >/dev/null 2>&1 && command -v sz >/dev/null 2>&1 && "
             "command -v rz >/dev/null 2>&1") == 0;
}

TEST(ScriptEndToEnd, DownloadsByYmodemInsideAndByZmodemOutside) {
  REQUIRE_KX();
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz is not installed";
  KxSession kx;
  const std::string files = kx.Dir() + "/board";
  const std::string down = kx.Dir() + "/down";
  std::filesystem::create_directory(files);
  std::filesystem::create_directory(down);
  std::string one, two;
  for (int i = 0; i < 3000; ++i) one += "line " + std::to_string(i) + " of the first file\r\n";
  for (int i = 0; i < 40000; ++i) two += static_cast<char>((i * 7919) % 256);
  std::ofstream(files + "/ONE.TXT", std::ios::binary) << one;
  std::ofstream(files + "/TWO.BIN", std::ios::binary) << two;
  BbsServer bbs(std::vector<Step>{
      {"", "\r\nWelcome to KX Test BBS\r\nCommand: "},
      {"D ONE.TXT\r", "\r\nStarting Ymodem batch\r\n", {"sb", "-q", "ONE.TXT"}, files},
      {"", "\r\nCommand: "},
      {"D TWO.BIN\r", "\r\nStarting Zmodem\r\n", {"sz", "-q", "TWO.BIN"}, files},
      {"", "\r\nCommand: "},
  });
  kx.WriteFile("KX.CNF", "SP " + kx.Dir() + "\r\nLG TRUE\r\nCT 5\r\nTP " + down + "\r\n");
  const std::string number = "raw:127.0.0.1:" + std::to_string(bbs.Port());
  kx.WriteFile("GET.SCR", Lines({
                              "DIAL " + number,
                              "WAIT 20 FOR \"Command:\"",
                              "SENDLN \"D ONE.TXT\"",
                              "WAIT 20 FOR \"Ymodem batch\"",
                              "BATCH-YMDM RECV",
                              "LOG \"ymodem fail\" %FAIL",
                              "WAIT 20 FOR \"Command:\"",
                              "SENDLN \"D TWO.BIN\"",
                              "WAIT 20 FOR \"Zmodem\"",
                              "ZMODEM RECV",
                              "LOG \"zmodem fail\" %FAIL",
                              "EXIT",
                          }));
  ASSERT_TRUE(StartScript(kx, "GET"));
  ASSERT_TRUE(WaitEnded(kx, 60000)) << kx.Screen() << ReadAll(kx.Dir() + "/KX.LOG");
  EXPECT_EQ(ReadAll(down + "/ONE.TXT"), one);
  EXPECT_EQ(ReadAll(down + "/TWO.BIN"), two);
  const std::string log = ReadAll(kx.Dir() + "/KX.LOG");
  EXPECT_NE(log.find("  ; ymodem fail 0"), std::string::npos) << log;
  EXPECT_NE(log.find("  ; zmodem fail 0"), std::string::npos) << log;
}

}  // namespace
