// The network serial port: the COM-PORT-OPTION payloads, the line's answers to what a server
// says (through the receive path without a socket), and the line over loopback TCP against a
// server played by the test.
#include "platform/rfc2217.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/line_rfc2217.h"
#include "tests/support/pc_fixture.h"

namespace {

// Turns each int into one byte, so 255 becomes 0xFF. Zero bytes survive because the string grows
// by single chars and is not read from a C literal, which matters for payloads such as the rate
// 9600 = 1, 0, 0, 0x25, 0x80.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}
constexpr int IAC = 255, SB = 250, SE = 240, DO = 253, DONT = 254, WILL = 251;
// A subnegotiation of option 44 as it travels (values written out from the RFC's tables).
std::string Sub(std::initializer_list<int> payload) {
  std::string s = Bytes({IAC, SB, 44});
  for (int v : payload) {
    s += static_cast<char>(v);
    // A payload byte of 255 has to travel doubled, or the receiver would read it as the start of a
    // command. Sub({11, 0xFF}) gives 255 250 44 11 255 255 255 240; the closing IAC SE is added
    // after the loop and stays single.
    if (v == IAC) s += static_cast<char>(IAC);
  }
  return s + Bytes({IAC, SE});
}
// Matches anywhere in the stream, so other negotiation around the wanted bytes does not matter.
// Tests that must rule out extra bytes compare with EXPECT_EQ instead.
bool Has(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST(ComPortPayloadTest, CommandsAreTheCodeAndTheValueAndTheRateInNetworkOrder) {
  // 9600 is 0x2580 and 115200 is 0x1C200, each sent as four bytes with the highest first.
  EXPECT_EQ(ComPortBaudBytes(9600), Bytes({1, 0, 0, 0x25, 0x80}));
  EXPECT_EQ(ComPortBaudBytes(115200), Bytes({1, 0, 1, 0xC2, 0x00}));
  EXPECT_EQ(ComPortCommandBytes(kCpoSetControl, kCpoDtrOff), Bytes({5, 9}));
  // The UART's parity 0 none, 1 even, 2 odd, 3 mark, 4 space; the option's 1 none, 2 odd,
  // 3 even, 4 mark, 5 space.
  const int want[5] = {1, 3, 2, 4, 5};
  // The mapping is not simply p + 1: even and odd change places, so 1 becomes 3 while 2 stays 2.
  for (int p = 0; p < 5; ++p) EXPECT_EQ(ComPortParityValue(p), want[p]) << p;
  EXPECT_EQ(ComPortStopValue(1), 1);
  EXPECT_EQ(ComPortStopValue(2), 2);
}

struct PayloadCase {
  const char* name;
  // The code and its value only, without the IAC SB 44 in front, the IAC SE behind or any doubling
  // of 255.
  std::string payload;
  bool taken;
};

// A server's codes are the client's plus 100, which is why 107 with one byte is taken and 7 with
// the same byte is not.
const PayloadCase kPayloads[] = {
    {"RateAnswerHasFourBytes", Bytes({101, 0, 0, 0x25, 0x80}), true},
    {"ShortRateAnswerIsIgnored", Bytes({101, 0, 0x25}), false},
    {"ModemStateHasOneByte", Bytes({107, 0xB0}), true},
    {"ModemStateWithTwoBytesIsIgnored", Bytes({107, 0xB0, 1}), false},
    {"ClientCodeFromTheServerIsIgnored", Bytes({7, 0xB0}), false},
    {"UnknownAnswerIsIgnored", Bytes({150, 1}), false},
    {"EmptyPayloadIsIgnored", std::string(), false},
    {"SuspendHasNoValue", Bytes({108}), true},
    {"SignatureIsAnyText", Bytes({100}) + "ser2net 4.3", true},
};

class ComPortParseTest : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(ComPortParseTest, PayloadIsTakenOrIgnored) {
  ComPortState state;
  const PayloadCase& c = GetParam();
  EXPECT_EQ(ComPortServerPayload(&state, reinterpret_cast<const uint8_t*>(c.payload.data()),
                                 c.payload.size()),
            c.taken);
  // The state is fresh for each case, so one rejected payload must count exactly once and a taken
  // one not at all.
  EXPECT_EQ(state.ignored, c.taken ? 0 : 1);
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Payloads, ComPortParseTest, ::testing::ValuesIn(kPayloads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ComPortParseTest, AnswersAreKept) {
  ComPortState state;
  // 0x0960 is 2400. The modem byte 0x30 is DSR (0x20) plus CTS (0x10), without carrier.
  const std::string rate = Bytes({101, 0, 0, 0x09, 0x60}), modem = Bytes({107, 0x30});
  ComPortServerPayload(&state, reinterpret_cast<const uint8_t*>(rate.data()), rate.size());
  ComPortServerPayload(&state, reinterpret_cast<const uint8_t*>(modem.data()), modem.size());
  EXPECT_EQ(state.baudRate, 2400u);
  EXPECT_TRUE(state.haveModemState);
  EXPECT_EQ(state.modemState, 0x30);
}

// --- The line's answers, through its receive path ------------------------------------------

class Rfc2217ProbeTest : public PcTest {
 protected:
  // An empty string is useful too: it gives the line a turn, after which the tests look in Sent()
  // for what SetFormat, SetBreak or Write left to go out.
  void Server(const std::string& bytes) {
    probe.Receive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // Everything sent since the probe was made, not just the latest piece; a test that wants only
  // the new bytes remembers the size first and cuts there.
  std::string Sent() { return probe.Sent(); }
  Rfc2217Probe probe;
};

TEST_F(Rfc2217ProbeTest, OffersTheOptionAndSendsThePortOnceTheServerTakesIt) {
  LineBackEnd* line = probe.Line();
  // The order is rate, data bits, parity, stop bits, with the parity in the UART's numbering: 1 is
  // even and goes out as 3.
  line->SetFormat(LineFormat{2400, 7, 1, 2});
  line->SetControl(true, false);
  Server("");
  EXPECT_TRUE(Has(Sent(), Bytes({IAC, WILL, 44})));
  EXPECT_FALSE(Has(Sent(), Sub({1, 0, 0, 0x09, 0x60}))) << "nothing before the server's DO";
  Server(Bytes({IAC, DO, 44}));
  EXPECT_TRUE(probe.OptionActive());
  // In order: rate 2400, 7 data bits, even parity, 2 stop bits, DTR on, RTS off, and a modem state
  // mask asking for every bit.
  for (const std::string& want : {Sub({1, 0, 0, 0x09, 0x60}), Sub({2, 7}), Sub({3, 3}), Sub({4, 2}),
                                  Sub({5, 8}), Sub({5, 12}), Sub({11, 0xFF})})
    EXPECT_TRUE(Has(Sent(), want)) << testing::PrintToString(want);
}

TEST_F(Rfc2217ProbeTest, ChangesAfterwardsSendOnlyWhatChanged) {
  LineBackEnd* line = probe.Line();
  line->SetFormat(LineFormat{9600, 8, 0, 1});
  Server(Bytes({IAC, DO, 44}));
  const size_t before = Sent().size();
  line->SetFormat(LineFormat{19200, 8, 0, 1});
  line->SetBreak(true);
  line->SetBreak(false);
  Server("");
  const std::string after = Sent().substr(before);
  // Equality shows that the unchanged data bits, parity and stop bits are not repeated. Break on
  // and break off both go out, in order, although they were set before a single turn: sending just
  // the final state would lose the break. 19200 is 0x4B00.
  EXPECT_EQ(after, Sub({1, 0, 0, 0x4B, 0x00}) + Sub({5, 5}) + Sub({5, 6}));
}

TEST_F(Rfc2217ProbeTest, ModemStateNotificationsDriveTheModemLines) {
  Server(Bytes({IAC, DO, 44}));
  LineBackEnd* line = probe.Line();
  EXPECT_EQ(line->ModemLines(), kLineCts | kLineDsr | kLineDcd) << "present until told";
  // 0xB0 is 0x80 (carrier) + 0x20 (DSR) + 0x10 (CTS).
  Server(Sub({107, 0xB0}));  // DCD, DSR, CTS
  EXPECT_EQ(line->ModemLines(), kLineCts | kLineDsr | kLineDcd);
  // 0x38 lacks 0x80, so carrier drops; its 0x08 only reports that carrier changed and must not be
  // taken for a line level.
  Server(Sub({107, 0x38}));  // carrier gone (and its delta bit)
  EXPECT_EQ(line->ModemLines(), kLineCts | kLineDsr);
}

TEST_F(Rfc2217ProbeTest, ARefusedOptionLeavesAPlainTelnetLineThatSaysSo) {
  Server(Bytes({IAC, DONT, 44}));
  EXPECT_TRUE(probe.OptionRefused());
  EXPECT_TRUE(Has(probe.Line()->Describe(), "plain telnet"));
  probe.Line()->SetFormat(LineFormat{2400, 8, 0, 1});
  Server("");
  EXPECT_FALSE(Has(Sent(), Sub({1, 0, 0, 0x09, 0x60})));
  const uint8_t data[] = {'o', 'k', 0xFF};
  // The count is of the caller's bytes, 3, although four go out once 0xFF is doubled.
  EXPECT_EQ(probe.Line()->Write(data, 3), 3u);
  Server("");
  EXPECT_TRUE(Has(Sent(), Bytes({'o', 'k', IAC, IAC}))) << "data still escaped";
}

TEST_F(Rfc2217ProbeTest, SuspendHoldsTheDataUntilResume) {
  Server(Bytes({IAC, DO, 44}));
  Server(Sub({108}));
  const uint8_t data[] = {'h', 'e', 'l', 'd'};
  // A suspended line still accepts the bytes; they are held and counted by Unsent().
  EXPECT_EQ(probe.Line()->Write(data, 4), 4u);
  Server("");
  EXPECT_FALSE(Has(Sent(), "held"));
  EXPECT_EQ(probe.Line()->Unsent(), 4u);
  // The resume itself releases the held bytes, with no further turn needed.
  Server(Sub({109}));
  EXPECT_TRUE(Has(Sent(), "held"));
}

TEST_F(Rfc2217ProbeTest, BadOptionBytesLeaveTheLineUsable) {
  Server(Bytes({IAC, DO, 44}));
  // A payload far longer than any answer, a short one, an unknown one, and a subnegotiation
  // that never ends before the data goes on with a fresh IAC SE.
  Server(Bytes({IAC, SB, 44, 101}) + std::string(20000, 'x') + Bytes({IAC, SE}));
  // A modem state code without its one value byte.
  Server(Sub({107}));
  Server(Sub({199, 1, 2, 3}));
  Server(Bytes({IAC, SB, 44, 107, 0x30}));
  // Completes the subnegotiation begun in the previous call, so the parser has to keep its state
  // from one receive to the next.
  Server(Bytes({IAC, SE}));
  Server("data" + Bytes({IAC, IAC}) + "more");
  const std::string got = probe.TakeReceived();
  EXPECT_TRUE(Has(got, "data\xFFmore")) << testing::PrintToString(got);
  // The short 107 and the unknown 199 make two; the lower bound leaves open how the overlong
  // payload is counted.
  EXPECT_GE(probe.State().ignored, 2);
}

TEST_F(Rfc2217ProbeTest, ACompressionStartNobodyAskedForLeavesTheDataAsItIs) {
  Server(Bytes({IAC, DO, 44}));
  // A server that starts its compression unasked: what follows is still plain data.
  Server(Bytes({IAC, SB, 86, IAC, SE}) + "plain text");
  EXPECT_EQ(probe.TakeReceived(), "plain text");
}

// --- Over loopback TCP --------------------------------------------------------------------

int ListenLocal(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and the system picks a free one; getsockname then tells which.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || listen(fd, 4) < 0) return -1;
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  // The caller owns the descriptor and closes it.
  return fd;
}

class Rfc2217TcpTest : public PcTest {
 protected:
  void SetUp() override {
    PcTest::SetUp();
    listener_ = ListenLocal(&port_);
    ASSERT_GE(listener_, 0);
  }
  void TearDown() override {
    // The guards allow for a test that never connected, or that closed its end itself and set
    // peer_ to -1.
    if (line_) PcUartDetach(1);
    if (peer_ >= 0) close(peer_);
    close(listener_);
    PcTest::TearDown();
  }
  // The line on COM1 connected to the test's server, which has accepted the connection.
  void Connect() {
    std::string error;
    line_ = OpenRfc2217Line("127.0.0.1:" + std::to_string(port_), &error, 2000, 0);
    ASSERT_NE(line_, nullptr) << error;
    PcUartAttach(1, line_, true);
    // One thread can play both ends because the system completes the connection in the listen
    // queue, before accept is called.
    peer_ = accept(listener_, nullptr, nullptr);
    ASSERT_GE(peer_, 0);
    fcntl(peer_, F_SETFL, fcntl(peer_, F_GETFL) | O_NONBLOCK);
    // Every piece leaves at once: the fake clock does not wait for a delayed acknowledgement.
    const int on = 1;
    setsockopt(peer_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  void PeerSend(const std::string& s) {
    ASSERT_EQ(send(peer_, s.data(), s.size(), 0), ssize_t(s.size()));
  }
  // What the line sent the server, read after the program polled a while.
  std::string PeerRead() {
    for (int i = 0; i < 20; ++i) PcSleepMs(1);
    std::string s;
    char buf[4096];
    // Ends when nothing more is waiting or the line has closed. Unlike the probe's Sent(), each
    // call returns only what came since the last one.
    for (ssize_t n; (n = recv(peer_, buf, sizeof buf, MSG_DONTWAIT)) > 0;) s.append(buf, size_t(n));
    return s;
  }
  void Poll() {
    for (int i = 0; i < 20; ++i) PcSleepMs(1);
  }
  int listener_ = -1, port_ = 0, peer_ = -1;
  LineBackEnd* line_ = nullptr;
};

TEST_F(Rfc2217TcpTest, TheServerHearsThePortAndTheLineFollowsTheCarrier) {
  Connect();
  EXPECT_TRUE(Has(PeerRead(), Bytes({IAC, WILL, 44})));
  line_->SetFormat(LineFormat{4800, 8, 2, 1});
  PeerSend(Bytes({IAC, DO, 44}));
  Poll();
  const std::string heard = PeerRead();
  // 4800 is 0x12C0. The format was set before the server's DO, so it is sent once the option is
  // agreed.
  EXPECT_TRUE(Has(heard, Sub({1, 0, 0, 0x12, 0xC0}))) << testing::PrintToString(heard);
  EXPECT_TRUE(Has(heard, Sub({3, 2})));
  PeerSend(Sub({107, 0x30}));
  Poll();
  EXPECT_EQ(line_->ModemLines() & kLineDcd, 0);
  // Notification and data travel in one send; the later Read must give the 5 bytes of "hello" and
  // none of the notification.
  PeerSend(Sub({107, 0xB0}) + "hello");
  Poll();
  EXPECT_NE(line_->ModemLines() & kLineDcd, 0);
  uint8_t buf[16] = {};
  EXPECT_EQ(line_->Read(buf, sizeof buf), 5u);
}

TEST_F(Rfc2217TcpTest, TheEndOfTheConnectionDropsEveryLineAndRefusesTypedBytes) {
  Connect();
  close(peer_);
  peer_ = -1;
  Poll();
  EXPECT_EQ(line_->ModemLines(), 0);
  EXPECT_TRUE(Has(line_->Describe(), "connection closed"));
  const uint8_t data[] = {'x'};
  // The byte is reported as taken, so a caller that repeats until everything is accepted does not
  // get stuck on a dead line.
  EXPECT_EQ(line_->Write(data, 1), 1u);
  EXPECT_EQ(line_->Unsent(), 0u) << "dropped, not queued";
}

TEST(Rfc2217OpenTest, BadAddressesAndRefusedConnectionsAreReported) {
  std::string error;
  EXPECT_EQ(OpenRfc2217Line("no-port-here", &error), nullptr);
  EXPECT_TRUE(Has(error, "HOST:PORT"));
  int port = 0;
  // Opening and closing a listener yields a port number that was free a moment ago, so the
  // connection attempt is refused.
  const int fd = ListenLocal(&port);
  close(fd);  // nobody listens there now
  EXPECT_EQ(OpenRfc2217Line("127.0.0.1:" + std::to_string(port), &error, 1000, 0), nullptr);
  EXPECT_TRUE(Has(error, "refused")) << error;
}

}  // namespace
