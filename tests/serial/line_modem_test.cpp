// The virtual Hayes modem on COM1, driven through the UART driver, against TCP servers and
// callers on the loopback interface of this machine.
#include "platform/line_modem.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "tests/serial/serial_fixture.h"

namespace {

// Bytes by value, so that telnet commands read as numbers.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  // The list holds int because 0xFF in braces does not fit a signed char without a narrowing
  // error. Numbers also avoid a trap of string literals: in "\xffb" the b would be read as one
  // more hex digit of the escape.
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// A TCP socket of the test on 127.0.0.1, non-blocking.
int ListenLocal(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, so no fixed number can collide with another program;
  // getsockname below then tells which one it picked.
  a.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || listen(fd, 4) < 0) return -1;
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// Connects while the socket still blocks and only then makes it non-blocking, so the caller gets
// either a finished connection or -1. On loopback the kernel completes the connection once the
// listener has queued it, so this can return before anybody calls accept.
int ConnectLocal(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// Plays both ends of a call: the UART driver types into the modem and reads its replies, while
// peer_ is the remote side. For an outgoing call peer_ comes from AcceptPeer, for an incoming one
// from ConnectLocal.
class VirtualModemTest : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    server_ = ListenLocal(&serverPort_);
    ASSERT_GE(server_, 0);
  }
  void TearDown() override {
    // A test that closes peer_ itself must set it back to -1, or the same descriptor number would
    // be closed twice.
    if (peer_ >= 0) close(peer_);
    if (server_ >= 0) close(server_);
    SerialTest::TearDown();
  }
  // Puts a virtual modem with these options on COM1 and opens the port.
  void StartModem(ModemOptions options = {}) {
    std::string error;
    LineBackEnd* modem = CreateVirtualModem(options, &error);
    // The assertion returns from this helper only, not from the test that called it: a null modem
    // is never attached, but the test body still goes on.
    ASSERT_NE(modem, nullptr) << error;
    PcUartAttach(1, modem, true);
    modem_ = modem;
    Open();
  }
  void Type(const std::string& text) {
    for (char c : text) ComPutByte(static_cast<uint8_t>(c));
    // Lets the fake clock run a little so that the modem can act on the typed bytes.
    DelayMs(2);
  }
  // Collects received bytes until the text has arrived or the clock budget is spent; true
  // when it came. Loopback sockets deliver at once, so the fake clock is enough.
  bool WaitFor(const std::string& text, int64_t budgetMs = 5000) {
    // got_ is searched before the port is read, so text left from an earlier step counts as a
    // match; clear got_ first when a fresh reply is needed. Reading stops at the byte that
    // completes the text, and whatever follows it waits for the next read.
    int64_t until = PcNowMs() + budgetMs;
    for (;;) {
      if (got_.find(text) != std::string::npos) return true;
      int b = ComGetByte();
      if (b >= 0) {
        got_ += static_cast<char>(b);
        continue;
      }
      // The deadline is looked at only when no byte is waiting, so bytes already received are
      // collected even with the budget spent.
      if (PcNowMs() >= until) return false;
      DelayMs(1);
    }
  }
  // Waits for either result of a failed dial.
  bool WaitForFailedDial(int64_t budgetMs) {
    int64_t until = PcNowMs() + budgetMs;
    while (PcNowMs() < until) {
      // WaitFor does the reading, a millisecond at a time, and BUSY is then looked up in what it
      // has collected.
      if (WaitFor("NO CARRIER", 1) || got_.find("BUSY") != std::string::npos) return true;
    }
    return false;
  }
  // Takes what the server side has received so far.
  std::string PeerRead() {
    std::string s;
    char buf[8192];
    // With no data at all this gives up after 200 polls of 1 ms. Each block received restarts the
    // count, and from then on about 21 quiet polls end the read, so pieces with short gaps between
    // them are joined.
    for (int i = 0; i < 200; ++i) {
      // On Linux a socket from accept does not inherit O_NONBLOCK from the listener, so
      // MSG_DONTWAIT is what keeps this call from blocking.
      ssize_t n = recv(peer_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        s.append(buf, static_cast<size_t>(n));
        i = 0;
        continue;
      }
      if (n == 0) {
        peerClosed_ = true;
        break;
      }
      DelayMs(1);
      if (!s.empty() && i > 20) break;
    }
    return s;
  }
  bool PeerSeesEnd() {
    for (int i = 0; i < 2000; ++i) {
      char c;
      ssize_t n = recv(peer_, &c, 1, MSG_DONTWAIT);
      // recv gives 0 for an orderly close, and an error such as a reset counts as the end too.
      // Data still queued is dropped one byte per turn, because the end only shows behind it.
      if (n == 0) return true;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return true;
      DelayMs(1);
    }
    return false;
  }
  void PeerSend(const std::string& s) {
    // MSG_NOSIGNAL turns a send on a broken connection into an error the assertion can report,
    // instead of a SIGPIPE that would kill the test program.
    ASSERT_EQ(send(peer_, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
  }
  void AcceptPeer() {
    // A new call is taken only while peer_ is -1. The listener is non-blocking, so accept fails at
    // once until a call is queued, and the delay lets the modem get on with it.
    for (int i = 0; i < 5000 && peer_ < 0; ++i) {
      peer_ = accept(server_, nullptr, nullptr);
      if (peer_ < 0) DelayMs(1);
    }
    ASSERT_GE(peer_, 0);
  }
  // Dials the test's server and takes the call there.
  void DialServer(const std::string& prefix = "ATDT") {
    Type(prefix + "127.0.0.1:" + std::to_string(serverPort_) + "\r");
    ASSERT_TRUE(WaitFor("CONNECT")) << got_;
    // The rest of the CONNECT line (its rate and CR LF) belongs to the dial, not the data.
    for (int i = 0; i < 200 && got_.find("\r\n", got_.find("CONNECT")) == std::string::npos; ++i) {
      // The search for CR LF starts at the word CONNECT, since one that came earlier in got_ must
      // not end the loop.
      int b = ComGetByte();
      if (b >= 0) {
        got_ += static_cast<char>(b);
      } else {
        DelayMs(1);
      }
    }
    AcceptPeer();
    // Tests that compare got_ exactly after a dial rely on it being empty here.
    got_.clear();
  }
  // The bytes the peer got after the telnet negotiation: every IAC command is removed.
  static std::string WithoutNegotiation(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (static_cast<uint8_t>(s[i]) == 0xFF && i + 2 < s.size() &&
          static_cast<uint8_t>(s[i + 1]) >= 0xFB && static_cast<uint8_t>(s[i + 1]) <= 0xFE) {
        // Together with the loop's own step this skips three bytes: IAC, one of WILL, WONT, DO or
        // DONT (0xFB to 0xFE), and the option. FF FB 03 'a' leaves 'a'. A doubled FF stays
        // doubled, so tests can see how a data byte of 0xFF was escaped.
        i += 2;
        continue;
      }
      out += s[i];
    }
    return out;
  }

  // Kept so that the answering tests can ask the modem for its listening port.
  LineBackEnd* modem_ = nullptr;
  int server_ = -1, serverPort_ = 0, peer_ = -1;
  bool peerClosed_ = false;
  std::string got_;
};

// ---- Command mode ----------------------------------------------------------------------

TEST_F(VirtualModemTest, AtGivesOkWithEcho) {
  StartModem();
  Type("AT\r");
  ASSERT_TRUE(WaitFor("OK\r\n")) << got_;
  // The first CR is the echo of the typed one; the reply then has its own CR LF on both sides.
  EXPECT_EQ(got_, "AT\r\r\nOK\r\n");
  EXPECT_EQ(ComCarrier(), 0);
}

TEST_F(VirtualModemTest, EchoOffNumericAndQuiet) {
  StartModem();
  Type("ATE0V0\r");
  // The command line itself is still echoed, as E0 works only on what is typed after it. V0
  // already shapes this reply: a digit and CR, with no line feeds.
  ASSERT_TRUE(WaitFor("ATE0V0\r0\r"));
  got_.clear();
  Type("AT\r");
  ASSERT_TRUE(WaitFor("0\r"));
  EXPECT_EQ(got_, "0\r");
  got_.clear();
  Type("ATQ1\r");
  Type("AT\r");
  // Q1 suppresses the result and E0 the echo, so not a single byte may come back.
  EXPECT_FALSE(WaitFor("0", 300));
  EXPECT_EQ(got_, "");
}

TEST_F(VirtualModemTest, SRegisters) {
  StartModem();
  struct Case {
    const char* command;
    const char* reply;
  };
  // The cases share one modem and depend on their order: S7 is set to 30 and then read back as
  // 030. WaitFor stops at the match, so the "OK" after a register value lands in got_ of the next
  // case. A case that expects OK must therefore not directly follow a query.
  const Case cases[] = {
      {"ATS7=30\r", "OK"},     {"ATS7?\r", "030"},      {"ATS2?\r", "043"},
      {"ATS12?\r", "050"},     {"ATS0=1 S0?\r", "001"}, {"ATS300=1\r", "ERROR"},
      {"ATS7=300\r", "ERROR"}, {"ATJ\r", "ERROR"},      {"ATI\r", "KX Relay virtual modem"},
      {"ATX9\r", "ERROR"},     {"AT&C1&D2&K0\r", "OK"}, {"at\r", "OK"},
  };
  for (const Case& c : cases) {
    got_.clear();
    Type(c.command);
    EXPECT_TRUE(WaitFor(c.reply, 500)) << c.command << " gave " << got_;
  }
}

TEST_F(VirtualModemTest, ResetRestoresTheDefaults) {
  StartModem();
  Type("ATE0S2=33\r");
  ASSERT_TRUE(WaitFor("OK"));
  got_.clear();
  Type("ATZ\r");
  // Waiting for the line end as well keeps it out of the exact comparison below.
  ASSERT_TRUE(WaitFor("OK\r\n"));
  got_.clear();
  Type("ATS2?\r");
  ASSERT_TRUE(WaitFor("OK\r\n"));
  EXPECT_EQ(got_, "ATS2?\r\r\n043\r\n\r\nOK\r\n");  // echo is back on, S2 is 43 again
}

TEST_F(VirtualModemTest, RepeatLastCommand) {
  StartModem();
  Type("ATS7?\r");
  ASSERT_TRUE(WaitFor("OK"));
  got_.clear();
  // No CR is typed: the slash alone sets off the repeat.
  Type("A/");
  ASSERT_TRUE(WaitFor("OK"));
  EXPECT_NE(got_.find("050"), std::string::npos) << got_;
}

// ---- Dialing ---------------------------------------------------------------------------

TEST_F(VirtualModemTest, DialConnectsAndCarriesDataBothWays) {
  StartModem();
  DialServer();
  EXPECT_EQ(ComCarrier(), 1);
  std::string negotiation = PeerRead();
  // Binary both ways, suppress go-ahead, and the remote to echo.
  EXPECT_NE(negotiation.find("\xff\xfb\x00", 0, 3), std::string::npos);
  // The length 3 is needed because option 0 (binary) is a NUL byte, at which a plain literal would
  // end. FB is WILL and FD is DO.
  EXPECT_NE(negotiation.find("\xff\xfd\x00", 0, 3), std::string::npos);
  EXPECT_NE(negotiation.find("\xff\xfb\x03"), std::string::npos);
  EXPECT_NE(negotiation.find("\xff\xfd\x03"), std::string::npos);
  EXPECT_NE(negotiation.find("\xff\xfd\x01"), std::string::npos);
  // The server agrees to binary both ways.
  PeerSend(std::string("\xff\xfd\x00\xff\xfb\x00", 6));
  PeerSend("hello from the server\r\n");
  ASSERT_TRUE(WaitFor("hello from the server\r\n")) << got_;
  // In telnet a data byte of 0xFF must be doubled, or the remote would take it for IAC: six typed
  // bytes arrive as seven. The send further down checks the reverse, two FF becoming one.
  Type(std::string("typed\xff", 6));
  DelayMs(5);
  EXPECT_EQ(WithoutNegotiation(PeerRead()), std::string("typed\xff\xff", 7));
  PeerSend(Bytes({'a', 0xFF, 0xFF, 'b'}));
  ASSERT_TRUE(WaitFor(Bytes({'a', 0xFF, 'b'}))) << got_;
}

TEST_F(VirtualModemTest, TheConnectionIsTheLineDescriptor) {
  StartModem();
  EXPECT_EQ(PcUartLineDescriptor(1), -1);
  DialServer();
  int fd = PcUartLineDescriptor(1);
  ASSERT_GE(fd, 0);
  // Writing to the descriptor goes past the UART. The peer may have the negotiation in front of
  // the text, hence the search instead of a comparison.
  ASSERT_EQ(send(fd, "direct", 6, MSG_NOSIGNAL), 6);
  EXPECT_NE(PeerRead().find("direct"), std::string::npos);
}

TEST_F(VirtualModemTest, RemoteCloseGivesNoCarrierAndDropsDcd) {
  StartModem();
  DialServer();
  close(peer_);
  peer_ = -1;
  ASSERT_TRUE(WaitFor("\r\nNO CARRIER\r\n")) << got_;
  EXPECT_EQ(ComCarrier(), 0);
  got_.clear();
  Type("AT\r");
  EXPECT_TRUE(WaitFor("OK"));  // back in command mode
}

TEST_F(VirtualModemTest, EscapeWithGuardTimeAndBackOnline) {
  StartModem();
  DialServer();
  // The escape needs silence before it as well as after it; 1100 ms is just over the guard time of
  // one second.
  DelayMs(1100);
  Type("+++");
  EXPECT_FALSE(WaitFor("OK", 500));  // the guard time after "+++" has not passed yet
  ASSERT_TRUE(WaitFor("OK", 1000)) << got_;
  EXPECT_EQ(ComCarrier(), 1);  // the connection stays while in command mode
  got_.clear();
  Type("ATO\r");
  ASSERT_TRUE(WaitFor("CONNECT"));
  // Empties the peer's queue so that the next read shows only what is typed after going back
  // online.
  PeerRead();
  Type("more");
  DelayMs(5);
  EXPECT_EQ(WithoutNegotiation(PeerRead()), "more");
  DelayMs(1100);
  Type("+++");
  DelayMs(1100);
  ASSERT_TRUE(WaitFor("OK"));
  Type("ATH\r");
  ASSERT_TRUE(WaitFor("OK"));
  EXPECT_TRUE(PeerSeesEnd());
  EXPECT_EQ(ComCarrier(), 0);
}

TEST_F(VirtualModemTest, PlusSignsWithoutGuardTimeAreData) {
  StartModem();
  DialServer();
  DelayMs(1100);
  // The "a" directly in front breaks the silence the escape needs, so the long pause afterwards
  // changes nothing and all four characters go out as data.
  Type("a+++");
  DelayMs(1500);
  EXPECT_FALSE(WaitFor("OK", 200));
  EXPECT_EQ(WithoutNegotiation(PeerRead()), "a+++");
  EXPECT_EQ(ComCarrier(), 1);
}

TEST_F(VirtualModemTest, EscapeCharacterIsRegisterTwo) {
  StartModem();
  // 42 is the code of '*'. "+++" with correct guard times must then do nothing, while "***"
  // escapes.
  Type("ATS2=42\r");
  ASSERT_TRUE(WaitFor("OK"));
  DialServer();
  DelayMs(1100);
  Type("+++");
  DelayMs(1100);
  EXPECT_FALSE(WaitFor("OK", 200));
  DelayMs(1100);
  Type("***");
  DelayMs(1100);
  EXPECT_TRUE(WaitFor("OK"));
}

TEST_F(VirtualModemTest, DroppedDtrHangsUp) {
  StartModem();
  DialServer();
  // Dropping DTR ends the call without any escape or command; it is raised again before the next
  // command is typed.
  ComDropDtr();
  EXPECT_TRUE(PeerSeesEnd());
  EXPECT_EQ(ComCarrier(), 0);
  ComRaiseDtr();
  got_.clear();
  Type("AT\r");
  EXPECT_TRUE(WaitFor("OK"));
}

TEST_F(VirtualModemTest, RawDialSendsNoNegotiation) {
  StartModem();
  DialServer("ATDTraw:");
  Type(std::string("x\xffy", 3));
  DelayMs(5);
  // The exact comparison proves two things: no negotiation came first, and the FF was not doubled.
  // In the other direction FF FB 01 must likewise arrive as three data bytes.
  EXPECT_EQ(PeerRead(), std::string("x\xffy", 3));
  PeerSend(std::string("\xff\xfb\x01", 3));
  ASSERT_TRUE(WaitFor(std::string("\xff\xfb\x01", 3)));
}

TEST_F(VirtualModemTest, MalformedTelnetSequencesDoNotStopTheData) {
  StartModem();
  DialServer();
  PeerRead();
  PeerSend(Bytes({'A', 0xFF, 0xF0, 'B'}));                     // SE without SB
  PeerSend(Bytes({0xFF, 0x01, 'C'}));                          // a command that does not exist
  PeerSend(Bytes({0xFF, 0xFA, 0x18, 0x01, 0xFF, 0xF0, 'D'}));  // terminal-type request
  PeerSend(Bytes({0xFF, 0xFA, 0x18}) + std::string(5000, 'z') + Bytes({0xFF, 0xF0, 'E'}));
  PeerSend(Bytes({'F', 0xFF}));  // IAC split over two sends
  // The pause lets the modem read the first half by itself, so it has to remember the pending IAC
  // between two reads.
  DelayMs(5);
  PeerSend(Bytes({0xFF, 'G'}));
  // "G" is the last byte sent and occurs nowhere earlier, so once it is here everything before it
  // has been collected for the comparison.
  ASSERT_TRUE(WaitFor("G")) << got_;
  std::string expect = "ABCDE" + Bytes({'F', 0xFF, 'G'});
  EXPECT_EQ(got_, expect);
  EXPECT_EQ(ComCarrier(), 1);
}

TEST_F(VirtualModemTest, ACompressionStartNobodyAskedForLeavesTheDataAsItIs) {
  StartModem();
  DialServer();
  PeerRead();
  got_.clear();
  // A host that starts its compression unasked: what follows is still plain data.
  PeerSend(Bytes({0xFF, 0xFA, 86, 0xFF, 0xF0}) + "plain text");
  ASSERT_TRUE(WaitFor("text")) << testing::PrintToString(got_);
  // An exact match shows that the subnegotiation was removed and that the text behind it was not
  // run through a decompressor.
  EXPECT_EQ(got_, "plain text");
}

TEST_F(VirtualModemTest, DialToAClosedPortGivesBusyOrNoCarrier) {
  int port = 0;
  int fd = ListenLocal(&port);
  close(fd);  // nobody listens there now
  StartModem();
  int64_t start = PcNowMs();
  Type("ATDT127.0.0.1:" + std::to_string(port) + "\r");
  ASSERT_TRUE(WaitFor("BUSY")) << got_;
  // A refused connection must be reported at once, not after the 50 seconds that S7 allows by
  // default.
  EXPECT_LT(PcNowMs() - start, 50000);
  got_.clear();
  // X0 limits the result codes, so the same refusal now reads NO CARRIER. It stands in one command
  // line with the dial.
  Type("ATX0DT127.0.0.1:" + std::to_string(port) + "\r");
  EXPECT_TRUE(WaitFor("NO CARRIER")) << got_;
}

TEST_F(VirtualModemTest, DialToAnUnreachableHostEndsWithinS7) {
  StartModem();
  Type("ATS7=3\r");
  ASSERT_TRUE(WaitFor("OK"));
  got_.clear();
  // A host that never answers, kept on this machine: a listener whose accept queue is full
  // drops every further connection request, so the dial hangs as towards a dead host.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 0), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);
  int fillers[2] = {ConnectLocal(port), -1};
  // This connect may never finish, so unlike the first filler it must not block.
  fillers[1] = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  connect(fillers[1], reinterpret_cast<sockaddr*>(&a), sizeof a);  // queue now full
  int64_t start = PcNowMs();
  Type("ATDT127.0.0.1:" + std::to_string(port) + "\r");
  EXPECT_TRUE(WaitForFailedDial(10000)) << got_;
  // S7 allows three seconds; the rest is slack. The wait above runs to ten seconds, so a dial that
  // ends late is still seen and fails here.
  EXPECT_LE(PcNowMs() - start, 3100 + 1000);
  for (int f : fillers) close(f);
  close(fd);
}

TEST_F(VirtualModemTest, DialByNameIsLookedUpInTheBackground) {
  StartModem();
  // "localhost" may be ::1 first, where nobody listens: the next address is tried.
  Type("ATDTlocalhost:" + std::to_string(serverPort_) + "\r");
  ASSERT_TRUE(WaitFor("CONNECT", 60000)) << got_;
  AcceptPeer();
}

TEST_F(VirtualModemTest, UnknownHostNameGivesAResultCode) {
  StartModem();
  // A DNS label may have 63 characters at most, so a name with 70 is invalid before any server is
  // asked.
  Type("ATDT" + std::string(70, 'x') + ".invalid\r");  // refused without a query
  int64_t until = PcNowMs() + 60000;
  while (PcNowMs() < until && got_.find("NO DIAL TONE") == std::string::npos &&
         !WaitFor("NO CARRIER", 1)) {
  }
  EXPECT_TRUE(got_.find("NO DIAL TONE") != std::string::npos ||
              got_.find("NO CARRIER") != std::string::npos)
      << got_;
}

TEST_F(VirtualModemTest, KeyDuringDialAbortsIt) {
  StartModem();
  Type("ATDT192.0.2.1:23\r");
  DelayMs(100);
  Type(" ");
  EXPECT_TRUE(WaitForFailedDial(500)) << got_;
}

TEST_F(VirtualModemTest, PhoneBookNumber) {
  // The book writes the number with a hyphen and the dial below leaves it out; both must mean the
  // same entry.
  std::string book = WriteTempFile(
      "PHONE.TXT", "# test numbers\n555-1212 = 127.0.0.1:" + std::to_string(serverPort_) + "\n");
  ModemOptions o;
  o.phonebook = book;
  StartModem(o);
  Type("ATDT5550000\r");  // no such number
  EXPECT_TRUE(WaitFor("NO CARRIER")) << got_;
  got_.clear();
  Type("ATDT5551212\r");
  ASSERT_TRUE(WaitFor("CONNECT")) << got_;
  AcceptPeer();
}

TEST_F(VirtualModemTest, ConnectionSurvivesClosingThePort) {
  StartModem();
  DialServer();
  ComClose();  // as around a DOS shell or a door: the line itself stays up
  PeerSend("while closed");
  // The data reaches the modem while the port is closed and must be kept until it is opened again.
  DelayMs(50);
  Open();
  ASSERT_TRUE(WaitFor("while closed")) << got_;
  EXPECT_EQ(ComCarrier(), 1);
}

// ---- Answering -------------------------------------------------------------------------

TEST_F(VirtualModemTest, AnswerModeRingsAndAnswers) {
  ModemOptions o;
  o.listenAddress = "127.0.0.1:0";
  StartModem(o);
  // The modem was told to listen on port 0, so the real port has to be asked for.
  int port = VirtualModemListenPort(modem_);
  ASSERT_GT(port, 0);
  peer_ = ConnectLocal(port);
  ASSERT_GE(peer_, 0);
  ASSERT_TRUE(WaitFor("\r\nRING\r\n")) << got_;
  got_.clear();
  DelayMs(6100);
  EXPECT_TRUE(WaitFor("RING", 100));  // every six seconds while the caller waits
  Type("ATA\r");
  ASSERT_TRUE(WaitFor("CONNECT"));
  EXPECT_EQ(ComCarrier(), 1);
  got_.clear();
  PeerRead();
  PeerSend(std::string("\xff\xfb\x00\xff\xfd\x00", 6));
  PeerSend("caller says hi");
  ASSERT_TRUE(WaitFor("caller says hi")) << got_;
  Type("answer");
  DelayMs(5);
  EXPECT_EQ(WithoutNegotiation(PeerRead()), "answer");
}

TEST_F(VirtualModemTest, AutoAnswerAfterS0Rings) {
  ModemOptions o;
  o.listenAddress = "127.0.0.1:0";
  StartModem(o);
  Type("ATS0=2\r");
  ASSERT_TRUE(WaitFor("OK"));
  got_.clear();
  peer_ = ConnectLocal(VirtualModemListenPort(modem_));
  ASSERT_TRUE(WaitFor("RING"));
  // The first RING comes at once and the second six seconds later. With S0=2 the answer must
  // therefore fall after the first five seconds but within the two that follow.
  EXPECT_FALSE(WaitFor("CONNECT", 5000));
  ASSERT_TRUE(WaitFor("CONNECT", 2000)) << got_;
  EXPECT_EQ(ComCarrier(), 1);
}

TEST_F(VirtualModemTest, SecondCallerWhileConnectedIsTurnedAway) {
  ModemOptions o;
  o.listenAddress = "127.0.0.1:0";
  StartModem(o);
  // This call keeps the line busy, so the caller below gets the word BUSY over its own connection.
  DialServer();
  int other = ConnectLocal(VirtualModemListenPort(modem_));
  ASSERT_GE(other, 0);
  std::string reply;
  for (int i = 0; i < 3000 && reply.find("BUSY") == std::string::npos; ++i) {
    char buf[64];
    ssize_t n = recv(other, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) reply.append(buf, static_cast<size_t>(n));
    DelayMs(1);
  }
  close(other);
  EXPECT_NE(reply.find("BUSY"), std::string::npos);
  EXPECT_EQ(got_.find("RING"), std::string::npos);
}

// ---- Pacing ----------------------------------------------------------------------------

TEST_F(VirtualModemTest, PacingHoldsTheLineRate) {
  ModemOptions o;
  // 2400 bits a second at ten bits per character make 240 characters a second. Telnet is off so
  // that no negotiation bytes are mixed into the counted data.
  o.paceRate = 2400;
  o.telnet = false;
  StartModem(o);
  DialServer();
  PeerSend(std::string(480, 'p'));  // two seconds at 240 characters a second
  int64_t start = PcNowMs();
  ASSERT_TRUE(WaitFor(std::string(480, 'p'), 5000));
  EXPECT_GE(PcNowMs() - start, 1900);
  EXPECT_LE(PcNowMs() - start, 2300);
}

TEST_F(VirtualModemTest, PacingHoldsTheRateTowardsTheRemoteToo) {
  ModemOptions o;
  o.paceRate = 2400;
  o.telnet = false;
  StartModem(o);
  DialServer();
  int64_t start = PcNowMs();
  for (int i = 0; i < 240; ++i) ComPutByte('q');
  // Without the drain the clock could be read while characters are still queued. 240 of them at
  // 240 a second should take one second.
  ComDrainTx();
  EXPECT_GE(PcNowMs() - start, 900);
  EXPECT_LE(PcNowMs() - start, 1200);
  EXPECT_EQ(PeerRead(), std::string(240, 'q'));
}

}  // namespace
