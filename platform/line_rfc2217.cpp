// The network serial port: telnet with the COM-PORT-OPTION over TCP.
#include "platform/line_rfc2217.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/line_fd.h"
#include "platform/telnet_state.h"

#ifdef KX_HAVE_LIBTELNET
#include <libtelnet.h>

namespace {

// Carries a remote serial port over a TCP connection, using libtelnet for the telnet coding.
// Received bytes pass from ReadNet through Receive into libtelnet, whose events fill fromNet_ with
// data or state_ with the server's reports. Written bytes wait in dataOut_ until Pump passes them
// through libtelnet, which queues the coded form in toNet_ for the socket. Port settings are
// remembered and sent once the server accepts the COM-PORT-OPTION; otherwise the line works as
// plain telnet. A probe drives the same class without a socket, and a build without libtelnet has
// an opener that just reports an error.
constexpr size_t kDataQueue = 64 * 1024;
// Room for the data queue after telnet doubled every byte of it, and the commands beside it.
constexpr size_t kNetQueue = 2 * kDataQueue + 4096;
// Data bytes given to libtelnet at a time. Doubled they make at most 8192, which is why Pump asks
// for 8256 free bytes in toNet_.
constexpr size_t kSendPiece = 4096;

// Each row gives the option, our answer for our own side, and our answer for the server's side.
// The COM-PORT-OPTION is offered by us but declined if the server offers it. The row with -1 ends
// the table.
const telnet_telopt_t kTelopts[] = {{TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                    {kTelnetComPortOption, TELNET_WILL, TELNET_DONT},
                                    {-1, 0, 0}};

}  // namespace

// Two states have sock_ at -1: a probe, where closed_ is false and coding still works, and an
// ended connection, where closed_ is true and nothing more is sent.
class Rfc2217Line : public LineBackEnd {
 public:
  Rfc2217Line(int sock, std::string address)
      : sock_(sock),
        address_(std::move(address)),
        fromNet_(kDataQueue),
        dataOut_(kDataQueue),
        toNet_(kNetQueue) {
    // libtelnet keeps this pointer for its callbacks, so the object must stay at one address. The
    // offers below reach Event during construction and land in toNet_, which therefore has to be
    // set up in the initialiser list.
    telnet_ = telnet_init(kTelopts, Handler, 0, this);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_WILL, kTelnetComPortOption);
  }
  ~Rfc2217Line() override {
    telnet_free(telnet_);
    if (sock_ >= 0) close(sock_);
  }

  int Fd() override { return sock_; }
  bool WantWrite() override { return sock_ >= 0 && !toNet_.Empty(); }
  void Service() override {
    ReadNet();
    // Pumping after reading lets replies that libtelnet just queued, and data released by a resume
    // from the server, leave in the same call.
    Pump();
  }
  void BeforeWait() override { Pump(); }
  size_t Write(const uint8_t* data, size_t count) override {
    // Bytes for a connection that has ended are refused: taken and dropped, never queued.
    if (closed_) return count;
    const size_t n = dataOut_.Push(data, count);
    if (n > 0) Pump();
    return n;
  }
  // A closed line reports a whole queue of room, matching Write, so a writer does not wait for
  // space on a dead connection.
  size_t WriteRoom() override { return closed_ ? kDataQueue : dataOut_.Space(); }
  size_t Unsent() override { return dataOut_.Size(); }
  size_t Available() override { return fromNet_.Size(); }
  size_t Read(uint8_t* data, size_t max) override { return fromNet_.Pop(data, max); }
  uint8_t ModemLines() override {
    if (closed_) return 0;
    // Until the server has reported its modem state, CTS, DSR and carrier count as present, so a
    // plain telnet server is usable too.
    if (active_ && state_.haveModemState)
      return static_cast<uint8_t>(state_.modemState & (kLineCts | kLineDsr | kLineRi | kLineDcd));
    return kLineCts | kLineDsr | kLineDcd;
  }
  void SetControl(bool dtr, bool rts) override {
    dtr_ = dtr;
    rts_ = rts;
    SendControl(false);
  }
  void SetFormat(const LineFormat& format) override {
    format_ = format;
    haveFormat_ = true;
    SendFormat(false);
  }
  void SetBreak(bool on) override {
    // Unlike the format and the control lines, a break is not remembered: one set before the
    // option is active is not sent later.
    if (active_) SendCommand(kCpoSetControl, on ? kCpoBreakOn : kCpoBreakOff);
  }
  std::string Describe() override {
    std::string s = "rfc2217 " + address_;
    if (closed_) return s + ", connection closed";
    if (refused_) return s + ", plain telnet: the server refused the COM-PORT-OPTION";
    if (!active_) return s + ", plain telnet: no answer to the COM-PORT-OPTION";
    return s;
  }

  // The server's bytes, as read from the socket.
  void Receive(const uint8_t* data, size_t size) {
    for (size_t done = 0; done < size;) {
      uint8_t piece[4096];
      const size_t n = size - done < sizeof piece ? size - done : sizeof piece;
      std::memcpy(piece, data + done, n);
      // libtelnet says nothing when the server refuses an option we offered.
      if (watch_.Scan(piece, n, kTelnetComPortOption)) {
        // With active_ cleared, format, control and break commands stop, and ModemLines returns to
        // its assumed lines.
        refused_ = true;
        active_ = false;
      }
      telnet_recv(telnet_, reinterpret_cast<const char*>(piece), n);
      done += n;
    }
  }
  // Reads until the server answered the option or the time is up.
  // The wait is on the socket itself (poll's own timeout, in steps of 20 ms), not on the
  // program's clock, which a test may hold still.
  void AwaitAnswer(int ms) {
    // Each pass counts as 20 ms, so an ms of 50 allows at most three passes (0, 20 and 40).
    for (int waited = 0; !active_ && !refused_ && !closed_ && waited < ms; waited += 20) {
      Pump();
      // POLLOUT is asked for only with bytes queued; a writable socket would otherwise end each
      // poll at once.
      pollfd p{sock_, static_cast<short>(POLLIN | (toNet_.Empty() ? 0 : POLLOUT)), 0};
      if (poll(&p, 1, 20) > 0) ReadNet();
    }
    // An accepting answer makes Activate queue its commands; this starts them on their way without
    // waiting for the next Service.
    Pump();
  }
  const ComPortState& State() const { return state_; }
  bool Active() const { return active_; }
  bool Refused() const { return refused_; }
  // What went to the network, for the probe (no socket): the queue is read out.
  std::string TakeNet() {
    std::string s;
    uint8_t buf[4096];
    for (size_t n; (n = toNet_.Pop(buf, sizeof buf)) > 0;)
      s.append(reinterpret_cast<char*>(buf), n);
    return s;
  }

 private:
  // The C library needs a plain function, so the object comes back through the user pointer given
  // to telnet_init.
  static void Handler(telnet_t*, telnet_event_t* ev, void* user) {
    static_cast<Rfc2217Line*>(user)->Event(ev);
  }
  void Event(telnet_event_t* ev) {
    switch (ev->type) {
      case TELNET_EV_DATA:
        TakeData(reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size);
        break;
      case TELNET_EV_SEND:
        // These bytes are already telnet coded and must not go through telnet_send again. They are
        // only queued here; Pump does the socket writes.
        toNet_.Push(reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size);
        break;
      case TELNET_EV_DO:
        // DO is the server's acceptance of our WILL. The test on active_ keeps a repeated DO from
        // sending the whole port state again.
        if (ev->neg.telopt == kTelnetComPortOption && !active_) Activate();
        TelnetNoteBinary(ev, &remoteBinary_, &localBinary_);
        break;
      case TELNET_EV_DONT:
      case TELNET_EV_WILL:
      case TELNET_EV_WONT:
        TelnetNoteBinary(ev, &remoteBinary_, &localBinary_);
        break;
      case TELNET_EV_SUBNEGOTIATION:
        if (ev->sub.telopt == kTelnetComPortOption)
          ComPortServerPayload(&state_, reinterpret_cast<const uint8_t*>(ev->sub.buffer),
                               ev->sub.size);
        break;
      default:
        break;  // warnings and errors of a malformed sequence: the parser resynchronises
    }
  }
  void TakeData(const uint8_t* p, size_t size) {
    TelnetTakeData(p, size, remoteBinary_, &lastWasCr_, &fromNet_);
    PcSignalActivity();
  }
  // The server takes the option: it hears the whole state of the port at once.
  void Activate() {
    // This must be set first, since SendFormat and SendControl return at once while it is false.
    // The masks then ask for all modem state changes and no line state reports.
    active_ = true;
    refused_ = false;
    SendCommand(kCpoSetModemStateMask, 0xFF);
    SendCommand(kCpoSetLineStateMask, 0);
    SendCommand(kCpoSetControl, kCpoFlowNone);
    SendFormat(true);
    SendControl(true);
  }
  void SendCommand(ComPortCommand command, uint8_t value) {
    const std::string b = ComPortCommandBytes(command, value);
    telnet_subnegotiation(telnet_, kTelnetComPortOption, b.data(), b.size());
  }
  // Sends the fields that differ from sent_, or the whole format when all is set. Going from 9600
  // to 19200 with the rest unchanged sends just the rate. Nothing goes out before SetFormat has
  // been called once.
  void SendFormat(bool all) {
    if (!active_ || !haveFormat_) return;
    if (all || format_.rate != sent_.rate) {
      // The rate has its own builder because it travels as a four-byte number, while SendCommand
      // carries a single byte.
      const std::string b = ComPortBaudBytes(format_.rate);
      telnet_subnegotiation(telnet_, kTelnetComPortOption, b.data(), b.size());
    }
    if (all || format_.dataBits != sent_.dataBits)
      SendCommand(kCpoSetDataSize, static_cast<uint8_t>(format_.dataBits));
    if (all || format_.parity != sent_.parity)
      SendCommand(kCpoSetParity, ComPortParityValue(format_.parity));
    if (all || format_.stopBits != sent_.stopBits)
      SendCommand(kCpoSetStopSize, ComPortStopValue(format_.stopBits));
    sent_ = format_;
  }
  void SendControl(bool all) {
    if (!active_) return;
    // Both the wanted and the sent values start as false, so without all a line that was never
    // raised would not be announced.
    if (all || dtr_ != sentDtr_) SendCommand(kCpoSetControl, dtr_ ? kCpoDtrOn : kCpoDtrOff);
    if (all || rts_ != sentRts_) SendCommand(kCpoSetControl, rts_ ? kCpoRtsOn : kCpoRtsOff);
    sentDtr_ = dtr_;
    sentRts_ = rts_;
  }
  void ReadNet() {
    if (sock_ < 0 || closed_) return;
    uint8_t buf[16384];
    // Decoding does not lengthen the data, so room for a full buffer means fromNet_ can take all
    // of it. An empty queue of 65536 holds four full reads of 16384; further bytes stay in the
    // kernel, where TCP slows the server down.
    for (int rounds = 0; rounds < 8 && fromNet_.Space() >= sizeof buf; ++rounds) {
      const ssize_t got = recv(sock_, buf, sizeof buf, MSG_DONTWAIT);
      if (got > 0) {
        Receive(buf, static_cast<size_t>(got));
        continue;
      }
      // A result of 0 is the server's orderly end and falls through to Close, as do real errors.
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
      Close();
      return;
    }
  }
  // Data through telnet while the server lets it flow, then the queue to the socket.
  void Pump() {
    if (closed_) return;
    uint8_t piece[kSendPiece];
    // Suspension holds back only data: commands already in toNet_ still go out below. Held data
    // stays in dataOut_, so WriteRoom shrinks and the writer feels the pause.
    while (!state_.suspended && !dataOut_.Empty() && toNet_.Space() >= 2 * kSendPiece + 64) {
      const size_t n = dataOut_.Pop(piece, sizeof piece);
      telnet_send(telnet_, reinterpret_cast<const char*>(piece), n);
    }
    // A probe stops here, leaving the coded bytes for TakeNet.
    if (sock_ < 0) return;
    while (!toNet_.Empty()) {
      size_t n = 0;
      const uint8_t* span = toNet_.DataSpan(&n);
      // MSG_NOSIGNAL turns a write to a broken connection into an error return instead of a
      // SIGPIPE. A send may take only part of the span, so just the bytes it reports are consumed.
      const ssize_t put = send(sock_, span, n, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (put > 0) {
        toNet_.Consume(static_cast<size_t>(put));
        continue;
      }
      if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
      Close();
      return;
    }
  }
  // Drops what was still to be sent but keeps fromNet_, so data that arrived before the end can
  // still be read. Setting sock_ to -1 keeps the destructor from closing the same number again.
  void Close() {
    closed_ = true;
    if (sock_ >= 0) close(sock_);
    sock_ = -1;
    dataOut_.Clear();
    toNet_.Clear();
    PcSignalActivity();
  }

  int sock_;
  std::string address_;
  telnet_t* telnet_ = nullptr;
  // Decoded data from the server, data not yet coded, and coded bytes for the socket, in that
  // order.
  ByteQueue fromNet_, dataOut_, toNet_;
  ComPortState state_;
  bool active_ = false, refused_ = false, closed_ = false;
  bool localBinary_ = false, remoteBinary_ = false, lastWasCr_ = false;
  TelnetCommandWatch watch_;
  // The format wanted, and the one last sent to the server; sent_ is updated on sending, without
  // waiting for a reply.
  LineFormat format_, sent_;
  bool haveFormat_ = false;
  bool dtr_ = false, rts_ = false, sentDtr_ = false, sentRts_ = false;
};

namespace {

// "HOST:PORT" or "[V6]:PORT" into its parts.
bool SplitAddress(const std::string& address, std::string* host, std::string* port) {
  // Brackets keep the colons of an IPv6 address apart from the one before the port: [::1]:2217
  // gives ::1 and 2217.
  if (!address.empty() && address[0] == '[') {
    const size_t close = address.find(']');
    if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':')
      return false;
    *host = address.substr(1, close - 1);
    *port = address.substr(close + 2);
  } else {
    // The last colon separates the port, so earlier ones stay in the host.
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos) return false;
    *host = address.substr(0, colon);
    *port = address.substr(colon + 1);
  }
  return !host->empty() && !port->empty();
}

// A connected socket, waited for up to ms; -1 with the reason.
int ConnectTcp(const std::string& host, const std::string& port, int ms, std::string* error) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    *error = host + ": " + gai_strerror(rc);
    return -1;
  }
  int sock = -1;
  *error = host + ":" + port + ": no address to connect to";
  // Tries the addresses in order until one connects; ms applies to each, and the last failure is
  // the one reported. The error text is filled in beforehand, so success must be judged by the
  // returned socket, not by an empty text.
  for (addrinfo* a = list; a && sock < 0; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int c = connect(fd, a->ai_addr, a->ai_addrlen);
    // A non-blocking connect finishes later. The socket turning writable only says that the
    // attempt is over; SO_ERROR tells whether it worked.
    if (c < 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int soError = 0;
      socklen_t len = sizeof soError;
      if (poll(&p, 1, ms) <= 0) {
        soError = ETIMEDOUT;
      } else {
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
      }
      c = soError == 0 ? 0 : -1;
      // The failure message below is built from errno, so the outcome of the wait is put there.
      errno = soError;
    }
    if (c == 0) {
      // Typed keys and short answers leave at once, as on a serial line.
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      sock = fd;
    } else {
      *error = host + ":" + port + ": " + std::strerror(errno);
      close(fd);
    }
  }
  freeaddrinfo(list);
  return sock;
}

}  // namespace

// A server that refuses the option or does not answer in time still yields a line, working as
// plain telnet. Only a malformed address or a failed connection gives nullptr.
LineBackEnd* OpenRfc2217Line(const std::string& address, std::string* error, int connectMs,
                             int answerMs) {
  std::string host, port;
  if (!SplitAddress(address, &host, &port)) {
    *error = "rfc2217: \"" + address + "\" is not HOST:PORT";
    return nullptr;
  }
  const int sock = ConnectTcp(host, port, connectMs, error);
  if (sock < 0) return nullptr;
  auto* line = new Rfc2217Line(sock, address);
  line->AwaitAnswer(answerMs);
  return line;
}

// For another kind of line the result is nullptr and *optionActive is left untouched. The returned
// pointer refers into the line and is valid only as long as the line is.
const ComPortState* Rfc2217LineState(LineBackEnd* line, bool* optionActive) {
  auto* l = dynamic_cast<Rfc2217Line*>(line);
  if (l == nullptr) return nullptr;
  *optionActive = l->Active();
  return &l->State();
}

class Rfc2217Probe::Impl {
 public:
  Rfc2217Line line{-1, "probe:0"};
  std::string sent, received;
};

Rfc2217Probe::Rfc2217Probe() : impl_(new Impl) {}
Rfc2217Probe::~Rfc2217Probe() {
  delete impl_;
}
// Feeds bytes in as if from the server, then collects what the line would have sent. The opening
// offers, and data written through Line(), therefore show up in Sent() only after a call to this.
void Rfc2217Probe::Receive(const uint8_t* data, size_t size) {
  impl_->line.Receive(data, size);
  impl_->line.BeforeWait();
  impl_->sent += impl_->line.TakeNet();
}
const std::string& Rfc2217Probe::Sent() const {
  return impl_->sent;
}
// Reading empties the line's queue, so each call returns only what arrived since the last one.
std::string Rfc2217Probe::TakeReceived() {
  std::string s;
  uint8_t buf[4096];
  for (size_t n; (n = impl_->line.Read(buf, sizeof buf)) > 0;)
    s.append(reinterpret_cast<char*>(buf), n);
  return s;
}
LineBackEnd* Rfc2217Probe::Line() {
  return &impl_->line;
}
const ComPortState& Rfc2217Probe::State() const {
  return impl_->line.State();
}
bool Rfc2217Probe::OptionActive() const {
  return impl_->line.Active();
}
bool Rfc2217Probe::OptionRefused() const {
  return impl_->line.Refused();
}

#else

// Without libtelnet opening fails whatever the address, and the two unnamed time limits are
// ignored.
LineBackEnd* OpenRfc2217Line(const std::string& address, std::string* error, int, int) {
  *error = "rfc2217 " + address + ": this program was built without libtelnet";
  return nullptr;
}

const ComPortState* Rfc2217LineState(LineBackEnd*, bool*) {
  return nullptr;
}

#endif
