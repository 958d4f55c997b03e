// kx with its virtual modem in tmux: AT and OK, a call to a TCP server of the test with text
// both ways, the server hanging up, Alt-Q; and two kx programs calling each other.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/integration/terminal_session.h"

namespace {

using kxe2e::KxSession;

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body,
// before a session is started.
#define REQUIRE_KX()                                                 \
  do {                                                               \
    if (!kxe2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed"; \
    if (!kxe2e::HaveKx()) GTEST_SKIP() << "kx has not been built";   \
  } while (0)

// Types like a person: the type-ahead buffer of the PC holds only fifteen keys.
void TypeSlowly(const KxSession& kx, const std::string& text) {
  for (char c : text) {
    kx.Type(std::string(1, c));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  kx.Keys({"Enter"});
}

// Listens on loopback for one caller. Accept has to succeed before Send or Received, which use the
// peer_ socket it sets. The object owns both sockets and closes them.
class TcpServer {
 public:
  TcpServer() {
    // Non-blocking, so accept returns -1 at once while nobody has called and WaitFor can poll
    // again.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0, so the kernel picks a free port; getsockname then reads which one.
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 1);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~TcpServer() {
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
  // Without MSG_NOSIGNAL a send to a closed connection would raise SIGPIPE and end the test
  // program.
  void Send(const std::string& s) { send(peer_, s.data(), s.size(), MSG_NOSIGNAL); }
  // Waits until the text has arrived (telnet negotiation and all).
  bool Received(const std::string& text) {
    // got_ keeps growing over polls and calls, because TCP may deliver the text in pieces. Text
    // that came in during an earlier call is found again.
    return KxSession::WaitFor([&] {
      char buf[512];
      ssize_t n = recv(peer_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) got_.append(buf, static_cast<size_t>(n));
      return got_.find(text) != std::string::npos;
    });
  }
  void HangUp() {
    // Keeps the destructor from closing the same descriptor number a second time.
    close(peer_);
    peer_ = -1;
  }

 private:
  int fd_ = -1, port_ = 0, peer_ = -1;
  std::string got_;
};

TEST(ModemEndToEnd, DialATcpServerTalkAndHangUp) {
  REQUIRE_KX();
  TcpServer server;
  KxSession kx;
  ASSERT_TRUE(kx.StartToTerminal(kxe2e::kModem));
  EXPECT_NE(kx.Screen().find("(virtual modem)"), std::string::npos) << kx.Screen();
  TypeSlowly(kx, "AT");
  ASSERT_TRUE(kx.WaitScreen("OK")) << kx.Screen();
  TypeSlowly(kx, "ATDT127.0.0.1:" + std::to_string(server.Port()));
  ASSERT_TRUE(kx.WaitScreen("CONNECT 1200")) << kx.Screen();
  // The kernel completes the connection from the listen queue, so the caller can show CONNECT
  // before it is accepted here.
  ASSERT_TRUE(server.Accept());
  EXPECT_TRUE(kx.WaitFor([&] { return kx.Row(25).find("CD\u2502") != std::string::npos; }))
      << kx.Row(25);
  server.Send("Hello from the server\r\n");
  EXPECT_TRUE(kx.WaitScreen("Hello from the server")) << kx.Screen();
  TypeSlowly(kx, "typed here");
  EXPECT_TRUE(server.Received("typed here\r"));
  server.HangUp();
  EXPECT_TRUE(kx.WaitScreen("NO CARRIER")) << kx.Screen();
  EXPECT_TRUE(kx.WaitFor([&] { return kx.Row(25).find("CD\u2502") == std::string::npos; }))
      << kx.Row(25);
  kx.Keys({"M-q"});
  // The message must be seen before its end is awaited: WaitGone alone would also pass if it had
  // never appeared.
  EXPECT_TRUE(kx.WaitScreen("Hanging Up")) << kx.Screen();
  EXPECT_TRUE(kx.WaitGone("Hanging Up")) << kx.Screen();
}

TEST(ModemEndToEnd, TwoProgramsCallEachOther) {
  REQUIRE_KX();
  // A free port for the answering side.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string port = std::to_string(ntohs(a.sin_port));
  // The port has to be released before the answerer starts, or its own bind to it would fail.
  close(probe);

  KxSession answerer, caller;
  ASSERT_TRUE(answerer.StartToTerminal({"COM1=modem", "MODEM1_LISTEN=127.0.0.1:" + port}));
  ASSERT_TRUE(caller.StartToTerminal(kxe2e::kModem));
  EXPECT_NE(answerer.Screen().find("answers on port " + port), std::string::npos);
  TypeSlowly(caller, "ATDT127.0.0.1:" + port);
  // ATA needs a call to answer, so the ring is awaited first.
  ASSERT_TRUE(answerer.WaitScreen("RING")) << answerer.Screen();
  TypeSlowly(answerer, "ATA");
  ASSERT_TRUE(answerer.WaitScreen("CONNECT")) << answerer.Screen();
  ASSERT_TRUE(caller.WaitScreen("CONNECT")) << caller.Screen();
  TypeSlowly(caller, "hello answerer");
  EXPECT_TRUE(answerer.WaitScreen("hello answerer")) << answerer.Screen();
  TypeSlowly(answerer, "hello caller");
  EXPECT_TRUE(caller.WaitScreen("hello caller")) << caller.Screen();
}

}  // namespace
