// kx in tmux over a loopback telnet call: the command shell (Alt-1) and back with the call up,
// a door through the door runner and back connected, and an ASCII upload with line pacing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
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

constexpr unsigned char kIac = 255, kWill = 251, kWont = 252, kDo = 253, kDont = 254;
constexpr unsigned char kBinary = 0, kSga = 3;

// Types like a person: the type-ahead buffer of the PC holds only fifteen keys.
void TypeSlowly(const KxSession& kx, const std::string& text) {
  for (char c : text) {
    kx.Type(std::string(1, c));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  kx.Keys({"Enter"});
}

// A telnet server on loopback that agrees to binary mode both ways (and suppress go-ahead),
// refuses everything else, and keeps the data bytes it receives; it can echo them back.
class TelnetServer {
 public:
  TelnetServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 1);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~TelnetServer() {
    if (peer_ >= 0) close(peer_);
    close(fd_);
  }
  int Port() const { return port_; }
  bool Accept() {
    return KxSession::WaitFor([&] {
      peer_ = accept(fd_, nullptr, nullptr);
      return peer_ >= 0;
    });
  }
  void Send(const std::string& s) { send(peer_, s.data(), s.size(), MSG_NOSIGNAL); }
  // Reads what has come; false once the caller hung up.
  bool Pump() {
    unsigned char buf[4096];
    for (;;) {
      ssize_t n = recv(peer_, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) {
        hungUp_ = true;
        return false;
      }
      if (n < 0) return true;
      for (ssize_t i = 0; i < n; ++i) Byte(buf[i]);
    }
  }
  bool Received(const std::string& text, int ms = 10000) {
    return KxSession::WaitFor(
        [&] {
          Pump();
          return data_.find(text) != std::string::npos;
        },
        ms);
  }
  const std::string& Data() const { return data_; }
  // Waits until binary mode is agreed both ways (the caller's requests answered).
  bool Negotiated() {
    return KxSession::WaitFor([&] {
      Pump();
      int binary = 0;
      for (int k : answered_)
        if (k == kWill * 256 + kBinary || k == kDo * 256 + kBinary) ++binary;
      return binary == 2;
    });
  }
  bool HungUp() {
    Pump();
    return hungUp_;
  }
  bool echo = false;

 private:
  void Byte(unsigned char b) {
    if (state_ == 1) {
      if (b == kIac) {
        Data(b);
        state_ = 0;
      } else if (b >= kWill && b <= kDont) {
        verb_ = b;
        state_ = 2;
      } else {
        state_ = 0;
      }
      return;
    }
    if (state_ == 2) {
      state_ = 0;
      Answer(verb_, b);
      return;
    }
    if (b == kIac) {
      state_ = 1;
      return;
    }
    Data(b);
  }
  void Data(unsigned char b) {
    data_.push_back(static_cast<char>(b));
    if (echo) {
      std::string out(1, static_cast<char>(b));
      if (b == kIac) out.push_back(static_cast<char>(kIac));
      Send(out);
    }
  }
  void Answer(unsigned char verb, unsigned char option) {
    const bool ok = option == kBinary || option == kSga;
    unsigned char reply = 0;
    if (verb == kWill) reply = ok ? kDo : kDont;
    if (verb == kDo) reply = ok ? kWill : kWont;
    if (reply == 0) return;
    // Answer each request once (an answer to our own answer is not asked again).
    const int key = verb * 256 + option;
    for (int k : answered_)
      if (k == key) return;
    answered_.push_back(key);
    const char msg[3] = {static_cast<char>(kIac), static_cast<char>(reply),
                         static_cast<char>(option)};
    Send(std::string(msg, 3));
  }

  int fd_ = -1, port_ = 0, peer_ = -1;
  int state_ = 0;
  unsigned char verb_ = 0;
  std::string data_;
  bool hungUp_ = false;
  std::vector<int> answered_;
};

std::string Hex(const std::string& s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x ", c);
    out += b;
  }
  return out;
}

// kx started with the virtual modem and a telnet call to the server, on the terminal screen.
bool Call(KxSession& kx, TelnetServer& server, const std::string& config = "") {
  kx.WriteFile("KX.CNF", "WN=TRUE\r\n" + config);
  if (!kx.StartToTerminal(kxe2e::kModem)) return false;
  TypeSlowly(kx, "ATDT127.0.0.1:" + std::to_string(server.Port()));
  if (!kx.WaitScreen("CONNECT")) return false;
  if (!server.Accept()) return false;
  if (!server.Negotiated()) return false;
  return kx.WaitFor([&] { return kx.Row(25).find("CD\u2502") != std::string::npos; });
}

// KX.DIR with one entry that calls the server: the directory screen opens at start and Enter
// dials it, so the call has its name on the status line and its timer.
bool CallFromDirectory(KxSession& kx, TelnetServer& server) {
  uint8_t file[kDirHeaderSize + kDirEntrySize];
  DirHeaderBuild(file);
  DirHeaderScramble(file);
  DirEntry entry;
  std::strcpy(entry.name, "Loop BBS");
  std::strcpy(entry.phone, ("127.0.0.1:" + std::to_string(server.Port())).c_str());
  entry.protocol = kProtocolNone;
  DirEncodeEntry(entry, file + kDirHeaderSize);
  kx.WriteFile("KX.DIR", std::string(reinterpret_cast<char*>(file), sizeof file));
  kx.WriteFile("KX.CNF", "WN=TRUE\r\n");
  if (!kx.Start(kxe2e::kModem)) return false;
  if (!kx.WaitScreen("Speed Index")) return false;
  kx.Keys({"Space"});
  if (!kx.WaitScreen("Loop BBS")) return false;
  kx.Keys({"Enter"});
  if (!server.Accept()) return false;
  if (!server.Negotiated()) return false;
  return kx.WaitFor([&] {
    return kx.Row(25).find("Loop BBS") != std::string::npos &&
           kx.Row(25).find("CD\u2502") != std::string::npos;
  });
}

TEST(UtilityEndToEnd, AltOneShellAndExitComeBackToTheSameScreenAndTheSameCall) {
  REQUIRE_KX();
  TelnetServer server;
  KxSession kx;
  ASSERT_TRUE(Call(kx, server)) << kx.Screen();
  server.Send("before the shell\r\n");
  ASSERT_TRUE(kx.WaitScreen("before the shell")) << kx.Screen();
  kx.Keys({"M-1"});
  // The shell has the host terminal; the call waits meanwhile.
  ASSERT_TRUE(kx.WaitGone("before the shell")) << kx.Screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kx.Type("echo shell-was-here");
  kx.Keys({"Enter"});
  ASSERT_TRUE(kx.WaitScreen("shell-was-here")) << kx.Screen();
  server.Send("during the shell\r\n");
  kx.Type("exit");
  kx.Keys({"Enter"});
  ASSERT_TRUE(kx.WaitScreen("before the shell")) << kx.Screen();
  // What the remote sent meanwhile waited on the line and comes now; the call stayed up.
  EXPECT_TRUE(kx.WaitScreen("during the shell")) << kx.Screen();
  EXPECT_NE(kx.Row(25).find("CD\u2502"), std::string::npos) << kx.Row(25);
  EXPECT_FALSE(server.HungUp());
  TypeSlowly(kx, "typed after");
  EXPECT_TRUE(server.Received("typed after\r")) << server.Data();
}

TEST(UtilityEndToEnd, ADoorRunsThroughTheDoorRunnerAndKxComesBackConnected) {
  REQUIRE_KX();
  TelnetServer server;
  KxSession kx;
  // F1 plays the door key {@/}.
  std::string macros = "{@/}\r\n";
  for (int slot = 1; slot < 48; ++slot) macros += "\r\n";
  kx.WriteFile("KX.KEY", macros);
  kx.WriteFile("door.sh",
               "#!/bin/sh\n"
               "printf 'door says hello\\r\\n'\n"
               "read line\n"
               "printf 'door got %s\\r\\n' \"$line\"\n"
               "printf '\\377 high byte\\r\\n'\n");
  chmod((kx.Dir() + "/door.sh").c_str(), 0755);
  ASSERT_TRUE(CallFromDirectory(kx, server)) << kx.Screen();
  kx.Keys({"M-c"});  // capture on: the status line shows its count
  ASSERT_TRUE(kx.WaitFor([&] { return kx.Row(25).find("CAPTURE: 0") != std::string::npos; }))
      << kx.Row(25);
  kx.Keys({"F1"});
  ASSERT_TRUE(kx.WaitScreen("Enter name of child:")) << kx.Screen();
  TypeSlowly(kx, kx.Dir() + "/door.sh");
  ASSERT_TRUE(server.Received("door says hello\r\n")) << server.Data();
  server.Send("hi door\n");
  ASSERT_TRUE(server.Received("door got hi door\r\n")) << Hex(server.Data());
  // The byte FFh went out doubled, as telnet wants it, and arrived as one.
  ASSERT_TRUE(server.Received("\xff high byte\r\n")) << server.Data();
  // kx again, in exec mode: the sign-on, then the terminal with the call and capture back.
  ASSERT_TRUE(kx.WaitScreen("Speed Index")) << kx.Screen();
  ASSERT_TRUE(kx.WaitFor([&] { return kx.Row(25).find("CAPTURE: 0") != std::string::npos; }))
      << kx.Screen();
  EXPECT_TRUE(kx.WaitFor([&] { return kx.Row(25).find("CD\u2502") != std::string::npos; }))
      << kx.Row(25);
  // The timer of the call (0:00, at most a minute in) is back; the name shows again once the
  // capture field gives way (capture ended without saving).
  EXPECT_NE(kx.Row(25).find("\u2502 0:0"), std::string::npos) << kx.Row(25);
  kx.Keys({"M-c"});
  ASSERT_TRUE(kx.WaitScreen("Save the captured text")) << kx.Screen();
  kx.Type("n");
  kx.Keys({"Enter"});
  EXPECT_TRUE(kx.WaitFor([&] { return kx.Row(25).find("Loop BBS") != std::string::npos; }))
      << kx.Screen();
  EXPECT_FALSE(server.HungUp());
  EXPECT_EQ(kx.Screen().find("kx-exit="), std::string::npos) << kx.Screen();
  server.Send("after the door\r\n");
  EXPECT_TRUE(kx.WaitScreen("after the door")) << kx.Screen();
  TypeSlowly(kx, "typed after the door");
  EXPECT_TRUE(server.Received("typed after the door\r")) << server.Data();
  const std::string drop = kxe2e::Run("head -1 " + kx.Dir() + "/KXDOOR.DAT");
  EXPECT_EQ(drop, kx.Dir() + "/door.sh\r\n");
}

TEST(UtilityEndToEnd, AMissingDoorStillBringsKxBackConnected) {
  REQUIRE_KX();
  TelnetServer server;
  KxSession kx;
  std::string macros = "{@/}\r\n";
  for (int slot = 1; slot < 48; ++slot) macros += "\r\n";
  kx.WriteFile("KX.KEY", macros);
  ASSERT_TRUE(Call(kx, server)) << kx.Screen();
  kx.Keys({"F1"});
  ASSERT_TRUE(kx.WaitScreen("Enter name of child:")) << kx.Screen();
  TypeSlowly(kx, "no-such-door-program");
  ASSERT_TRUE(kx.WaitScreen("cannot start the door")) << kx.Screen();
  ASSERT_TRUE(kx.WaitScreen("Speed Index")) << kx.Screen();
  EXPECT_TRUE(kx.WaitFor([&] { return kx.Row(25).find("CD\u2502") != std::string::npos; }))
      << kx.Row(25);
  server.Send("still here\r\n");
  EXPECT_TRUE(kx.WaitScreen("still here")) << kx.Screen();
  EXPECT_FALSE(server.HungUp());
}

TEST(UtilityEndToEnd, ADoorThatCrashesStillBringsKxBackConnected) {
  REQUIRE_KX();
  TelnetServer server;
  KxSession kx;
  std::string macros = "{@/}\r\n";
  for (int slot = 1; slot < 48; ++slot) macros += "\r\n";
  kx.WriteFile("KX.KEY", macros);
  kx.WriteFile("crash.sh", "#!/bin/sh\nprintf 'about to crash\\r\\n'\nkill -SEGV $$\n");
  chmod((kx.Dir() + "/crash.sh").c_str(), 0755);
  ASSERT_TRUE(Call(kx, server)) << kx.Screen();
  kx.Keys({"F1"});
  ASSERT_TRUE(kx.WaitScreen("Enter name of child:")) << kx.Screen();
  TypeSlowly(kx, kx.Dir() + "/crash.sh");
  ASSERT_TRUE(server.Received("about to crash\r\n")) << server.Data();
  ASSERT_TRUE(kx.WaitScreen("Speed Index")) << kx.Screen();
  EXPECT_TRUE(kx.WaitFor([&] { return kx.Row(25).find("CD\u2502") != std::string::npos; }))
      << kx.Row(25);
  server.Send("after the crash\r\n");
  EXPECT_TRUE(kx.WaitScreen("after the crash")) << kx.Screen();
  EXPECT_FALSE(server.HungUp());
}

TEST(UtilityEndToEnd, AsciiUploadWithPacingCrArrivesByteForByte) {
  REQUIRE_KX();
  TelnetServer server;
  server.echo = true;
  KxSession kx;
  std::string file;
  for (int i = 1; i <= 40; ++i) file += "upload line " + std::to_string(i) + " \xe9\xff\r\n";
  kx.WriteFile("up.txt", file);
  ASSERT_TRUE(Call(kx, server, "PC=CR\r\nEL=CR\r\nBA=19200\r\n")) << kx.Screen();
  const auto start = std::chrono::steady_clock::now();
  kx.Keys({"M-a"});
  ASSERT_TRUE(kx.WaitScreen("Enter Filename:")) << kx.Screen();
  TypeSlowly(kx, kx.Dir() + "/up.txt");
  std::string expected;
  for (int i = 1; i <= 40; ++i) expected += "upload line " + std::to_string(i) + " \xe9\xff\r";
  ASSERT_TRUE(server.Received(expected, 30000)) << Hex(server.Data());
  // Each line left once the echo of the one before had come back, not after five seconds.
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(25));
  EXPECT_EQ(server.Data().substr(server.Data().find("upload line 1 ")), expected);
  EXPECT_TRUE(kx.WaitScreen("upload line 40")) << kx.Screen();
}

}  // namespace
