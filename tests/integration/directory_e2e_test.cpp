// The dialing directory end to end: kx in tmux on the virtual modem, whose phone book maps one
// number to a loopback server and another to a port nobody listens on. The directory opens
// at start; entries are added and dialed with Enter; CONNECT is logged; the hang-up puts the
// call into the entry on disk; BUSY starts the redial loop with its countdown; circular
// dialing goes over the marked entries and stops at the first connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/terminal_session.h"

namespace {

using kxe2e::KxSession;

#define REQUIRE_KX()                                                             \
  do {                                                                           \
    if (!kxe2e::HaveTmux() || !kxe2e::HaveKx()) GTEST_SKIP() << "no tmux or kx"; \
  } while (0)

// A loopback server that greets each caller.
class Greeter {
 public:
  Greeter() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 4);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Greeter() {
    for (int p : peers_) close(p);
    close(fd_);
  }
  int Port() const { return port_; }
  // Takes the next caller and greets it.
  bool Answer() {
    return KxSession::WaitFor(
        [&] {
          const int peer = accept(fd_, nullptr, nullptr);
          if (peer < 0) return false;
          const std::string hello = "\r\nWelcome to the Test BBS\r\n";
          send(peer, hello.data(), hello.size(), MSG_NOSIGNAL);
          peers_.push_back(peer);
          return true;
        },
        20000);
  }
  size_t Calls() const { return peers_.size(); }

 private:
  int fd_ = -1, port_ = 0;
  std::vector<int> peers_;
};

// A loopback port with nobody listening: a call to it is refused, which the modem reports as
// BUSY.
int RefusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

void Slowly(const KxSession& kx, const std::string& text) {
  for (char c : text) {
    kx.Type(std::string(1, c));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}
void Key(const KxSession& kx, const std::string& key) {
  kx.Keys({key});
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

struct Disk {
  uint16_t calls = 0;
  uint32_t minutes = 0, up = 0, down = 0;
  uint8_t mark = 0, status = 1;
  std::string name, date, time;
};
Disk Entry(const std::string& path, int n) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Disk d;
  const size_t at = 128 + size_t(n - 1) * 256;
  if (bytes.size() < at + 256) return d;
  const auto* e = reinterpret_cast<const uint8_t*>(bytes.data() + at);
  auto u32 = [&](int o) {
    return uint32_t(e[o] | e[o + 1] << 8 | e[o + 2] << 16 | e[o + 3] << 24);
  };
  d.status = e[0];
  d.mark = e[1];
  d.name = reinterpret_cast<const char*>(e + 2);
  d.calls = uint16_t(e[76] | e[77] << 8);
  d.minutes = u32(78);
  d.up = u32(82);
  d.down = u32(86);
  d.date = reinterpret_cast<const char*>(e + 115);
  d.time = reinterpret_cast<const char*>(e + 124);
  return d;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Adds an entry with the screen's Add: name, no hours, the number, then Esc at the baud rate
// (the entry is written with what was typed).
void Add(const KxSession& kx, const std::string& name, const std::string& number) {
  Key(kx, "a");
  Slowly(kx, name);
  Key(kx, "Enter");
  Key(kx, "Enter");
  Slowly(kx, number);
  Key(kx, "Enter");
  ASSERT_TRUE(kx.WaitScreen("Baud Rate")) << kx.Screen();
  Key(kx, "Escape");
  ASSERT_TRUE(kx.WaitGone("Misc Fields")) << kx.Screen();
}

TEST(DirectoryEndToEnd, AddDialHangUpRedialOnBusyAndCircularDialing) {
  REQUIRE_KX();
  Greeter bbs;
  KxSession kx;
  kx.WriteFile("PHONES.TXT", "5551000=127.0.0.1:" + std::to_string(bbs.Port()) +
                                 "\n5552000=127.0.0.1:" + std::to_string(RefusedPort()) + "\n");
  kx.WriteFile("KX.CNF", "LG=TRUE\r\nAR=TRUE\r\nRT=10\r\nCT=13\r\n");
  ASSERT_TRUE(
      kx.Start({"COM1=modem", "MODEM1_PHONEBOOK=" + kx.Dir() + "/PHONES.TXT", "MODEM1_TELNET=no"}));
  ASSERT_TRUE(kx.WaitScreen("Speed Index"));
  kx.Keys({"Space"});
  // The first keyboard poll opens the directory, which the first start creates.
  ASSERT_TRUE(kx.WaitScreen("Phone Dir: KX")) << kx.Screen();
  const std::string dir = kx.Dir() + "/KX.DIR";
  EXPECT_EQ(ReadAll(dir).size(), 128u);

  Add(kx, "Test BBS", "5551000");
  Add(kx, "Busy BBS", "5552000");
  ASSERT_TRUE(kx.WaitScreen("  2 Busy BBS")) << kx.Screen();
  EXPECT_EQ(Entry(dir, 1).name, "Test BBS");
  EXPECT_EQ(Entry(dir, 2).name, "Busy BBS");

  // Enter dials the highlighted entry: CONNECT, logged, and the call counted.
  Key(kx, "Up");
  Key(kx, "Enter");
  ASSERT_TRUE(kx.WaitScreen("Call Progress")) << kx.Screen();
  ASSERT_TRUE(bbs.Answer());
  ASSERT_TRUE(kx.WaitScreen("Welcome to the Test BBS", 15000)) << kx.Screen();
  EXPECT_TRUE(kx.WaitFor([&] { return kx.Row(25).find("Test BBS") != std::string::npos; }))
      << kx.Row(25);
  const std::string log = ReadAll(kx.Dir() + "/KX.LOG");
  EXPECT_NE(log.find(" CONNECT 1200 Test BBS                        ATDT5551000|~\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(Entry(dir, 1).calls, 1);
  EXPECT_EQ(Entry(dir, 1).date.size(), 8u);
  EXPECT_EQ(Entry(dir, 1).time.size(), 5u);

  // The hang-up ends the call: DISCONNECT logged, the entry's statistics written.
  Key(kx, "M-q");
  ASSERT_TRUE(kx.WaitScreen("Hanging Up")) << kx.Screen();
  ASSERT_TRUE(kx.WaitGone("Hanging Up", 15000)) << kx.Screen();
  EXPECT_NE(ReadAll(kx.Dir() + "/KX.LOG").find(" DISCONNECT   0:00."), std::string::npos)
      << ReadAll(kx.Dir() + "/KX.LOG");
  EXPECT_EQ(Entry(dir, 1).minutes, 0u);
  EXPECT_EQ(Entry(dir, 1).mark, 0x20);

  // BUSY with AR set: the redial loop starts at once and counts down.
  Key(kx, "M-d");
  ASSERT_TRUE(kx.WaitScreen("Phone Dir: KX")) << kx.Screen();
  Key(kx, "Down");
  Key(kx, "Enter");
  ASSERT_TRUE(kx.WaitScreen("Redial Every 10 Seconds", 20000)) << kx.Screen();
  ASSERT_TRUE(kx.WaitScreen(" Countdown: ", 20000)) << kx.Screen();
  EXPECT_NE(kx.Screen().find("Busy BBS"), std::string::npos);
  Key(kx, "Escape");
  // Without a connection the directory opens again.
  ASSERT_TRUE(kx.WaitScreen("Phone Dir: KX", 15000)) << kx.Screen();

  // Circular dialing over entries 1 and 2, from the highlighted entry 2: the busy one first,
  // then the one that answers, where it stops.
  Key(kx, "g");
  Slowly(kx, "1,2");
  Key(kx, "Enter");
  ASSERT_TRUE(kx.WaitFor([&] { return Entry(dir, 1).mark == 0x10 && Entry(dir, 2).mark == 0x10; }))
      << kx.Screen();
  Key(kx, "M-6");
  ASSERT_TRUE(kx.WaitScreen("Circular Dialing")) << kx.Screen();
  ASSERT_TRUE(kx.WaitScreen("ATDT5552000", 15000)) << kx.Screen();
  ASSERT_TRUE(bbs.Answer());
  ASSERT_TRUE(kx.WaitScreen("CONNECT with Test BBS", 20000)) << kx.Screen();
  EXPECT_EQ(bbs.Calls(), 2u);
  Key(kx, "Space");
  EXPECT_TRUE(kx.WaitFor([&] { return Entry(dir, 1).calls == 2; })) << kx.Screen();
  EXPECT_EQ(Entry(dir, 1).mark, 0x20) << "the entry that answered is unmarked";
  EXPECT_EQ(Entry(dir, 2).mark, 0x10);
  EXPECT_EQ(Entry(dir, 2).calls, 0);

  Key(kx, "M-q");
  ASSERT_TRUE(kx.WaitGone("Hanging Up", 15000));
  Key(kx, "M-x");
  ASSERT_TRUE(kx.WaitScreen("Exit Program?")) << kx.Screen();
  kx.Type("y");
  ASSERT_TRUE(KxSession::WaitFor([&] { return kx.Ended(); }));
  EXPECT_EQ(kx.ExitStatus(), 0);
}

}  // namespace
