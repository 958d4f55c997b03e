// What a person sees of the status row: kx in an 80 x 25 tmux pane, the virtual modem's
// answers and a flood from a loopback TCP server scroll the terminal area only, from the
// first pass after the sign-on on.
#include <arpa/inet.h>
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

#define REQUIRE_KX()                                                 \
  do {                                                               \
    if (!kxe2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed"; \
    if (!kxe2e::HaveKx()) GTEST_SKIP() << "kx has not been built";   \
  } while (0)

// Types like a person: the type-ahead buffer of the PC holds only fifteen keys.
void TypeSlowly(const KxSession& kx, const std::string& text) {
  for (char c : text) {
    kx.Type(std::string(1, c));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  kx.Keys({"Enter"});
}

// The status row is the last row and nothing of it stands in the terminal area.
void ExpectStatusRowOnlyAtTheBottom(const KxSession& kx, const std::string& what) {
  const std::vector<std::string> rows = kx.Rows();
  EXPECT_NE(rows[24].find("Alt-H=Help"), std::string::npos) << what << "\n" << kx.Screen();
  for (int row = 0; row < 24; ++row) {
    const std::string& r = rows[static_cast<size_t>(row)];
    EXPECT_EQ(r.find("Alt-H=Help"), std::string::npos) << what << " row " << row + 1 << "\n"
                                                       << kx.Screen();
    EXPECT_EQ(r.find("OFF LINE"), std::string::npos) << what << " row " << row + 1 << "\n"
                                                     << kx.Screen();
    EXPECT_EQ(r.find("\u2502 "), std::string::npos) << what << " row " << row + 1 << "\n"
                                                    << kx.Screen();
  }
}

// A loopback server that sends its text to the first caller and then keeps the line open.
class FloodServer {
 public:
  explicit FloodServer(std::string text) : text_(std::move(text)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 1);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      peer_ = accept(fd_, nullptr, nullptr);
      if (peer_ < 0) return;
      size_t at = 0;
      while (at < text_.size()) {
        const ssize_t n = send(peer_, text_.data() + at, text_.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
    });
  }
  ~FloodServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
    if (peer_ >= 0) close(peer_);
  }
  int Port() const { return port_; }

 private:
  std::string text_;
  int fd_ = -1, port_ = 0, peer_ = -1;
  std::thread thread_;
};

TEST(StatusRowEndToEnd, TerminalAreaIsTheTerminalWindowFromTheFirstPass) {
  REQUIRE_KX();
  KxSession kx;
  ASSERT_TRUE(kx.StartToTerminal(kxe2e::kModem));
  // No Alt-W: the first passes after the sign-on already scroll only the terminal area.
  for (int i = 0; i < 10; ++i) {
    TypeSlowly(kx, "ATI");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(kx.WaitFor([&] {
    const std::string s = kx.Screen();
    size_t count = 0;
    for (size_t at = s.find("virtual modem"); at != std::string::npos;
         at = s.find("virtual modem", at + 1))
      ++count;
    return count >= 5;
  })) << kx.Screen();
  ExpectStatusRowOnlyAtTheBottom(kx, "after ATI typed ten times");
}

TEST(StatusRowEndToEnd, TheStatusRowIsNeverWrittenByTerminalText) {
  REQUIRE_KX();
  std::string flood;
  for (int i = 0; i < 5000; ++i)
    flood += "line " + std::to_string(i) + " of the flood, text to fill the row out a bit.\r\n";
  flood += "FLOOD-DONE\r\n";
  FloodServer server(flood);
  KxSession kx;
  // A typed CR is echoed as CR LF, so the echoed lines scroll the area as well.
  kx.WriteFile("KX.CNF", "LF=TRUE\r\n");
  ASSERT_TRUE(kx.StartToTerminal(kxe2e::kModem));
  TypeSlowly(kx, "ATDraw:127.0.0.1:" + std::to_string(server.Port()));
  ASSERT_TRUE(kx.WaitScreen("FLOOD-DONE", 30000)) << kx.Screen();
  ExpectStatusRowOnlyAtTheBottom(kx, "after the flood");
  // The screen the program keeps, drawn again in full, is the same.
  kx.Tmux("refresh-client -t kx");
  ExpectStatusRowOnlyAtTheBottom(kx, "after a full redraw");
  // Typed text echoed locally (Alt-E) at the bottom of the area scrolls the area too.
  kx.Keys({"M-e"});
  for (int i = 0; i < 30; ++i) TypeSlowly(kx, "echo" + std::to_string(i));
  ASSERT_TRUE(kx.WaitScreen("echo29")) << kx.Screen();
  EXPECT_TRUE(kx.WaitFor([&] { return kx.Row(25).find("HDX") != std::string::npos; }))
      << kx.Screen();
  ExpectStatusRowOnlyAtTheBottom(kx, "after echoed typing");
}

}  // namespace
