// The virtual Hayes modem's connection: look-up and connect, answering, telnet, pacing, and
// the event-source side that the platform's poll drives.
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/line_modem_impl.h"

namespace virtual_modem {

#ifdef KX_HAVE_LIBTELNET
// The columns are the option, what this side offers and what it lets the remote do. Echo is
// refused here but accepted from the remote; the -1 row ends the table.
const telnet_telopt_t kTelopts[] = {{TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
                                    {-1, 0, 0}};

void TelnetHandler(telnet_t*, telnet_event_t* ev, void* user) {
  static_cast<VirtualModem*>(user)->TelnetEvent(ev);
}

// libtelnet calls this from inside telnet_recv, telnet_send and telnet_negotiate. Received data
// goes to the program's queue and bytes to send only into toNet_, so a caller must run FlushNet to
// get them out.
void VirtualModem::TelnetEvent(telnet_event_t* ev) {
  switch (ev->type) {
    case TELNET_EV_DATA:
      TelnetTakeData(reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size,
                     remoteBinary_, &lastNetWasCr_, &toDte_);
      PcSignalActivity();
      break;
    case TELNET_EV_SEND:
      toNet_.Push(reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size);
      break;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
    case TELNET_EV_DO:
    case TELNET_EV_DONT:
      TelnetNoteBinary(ev, &remoteBinary_, &localBinary_);
      break;
    default:
      break;  // warnings and errors of a malformed sequence: the parser resynchronises
  }
}
#endif

void VirtualModem::FreeLookup() {
  if (lookup_) {
    // A request the resolver is still working on must not be freed. If it cannot be cancelled and
    // is still in progress, the pointer is just let go.
    if (resolving_ && gai_cancel(&lookup_->request) != EAI_CANCELED &&
        gai_error(&lookup_->request) == EAI_INPROGRESS) {
      // The resolver still works on the request: it is left to it (a few bytes).
      lookup_ = nullptr;
      resolving_ = false;
    } else {
      if (lookup_->request.ar_result) freeaddrinfo(lookup_->request.ar_result);
      delete lookup_;
      lookup_ = nullptr;
    }
  }
  resolving_ = false;
  if (addresses_) freeaddrinfo(addresses_);
  addresses_ = nullptr;
  // This points into the list freed above, so it has to be cleared with it.
  tryAddress_ = nullptr;
}

void VirtualModem::StartConnect() {
  int lastError = 0;
  while (tryAddress_) {
    addrinfo* a = tryAddress_;
    // Moved on before the attempt, so that a later call from CheckDial continues with the next
    // address.
    tryAddress_ = a->ai_next;
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int rc = connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc == 0 || errno == EINPROGRESS) {
      sock_ = fd;
      connecting_ = true;
      // A connection made at once takes the same path through CheckDial as one that completes
      // later.
      if (rc == 0) CheckDial(PcNowMs());
      return;
    }
    lastError = errno;
    close(fd);
  }
  FreeLookup();
  // A refused call is the far end being busy; anything else is no carrier.
  Drop(lastError == ECONNREFUSED && xLevel_ >= 3 ? kBusy : kNoCarrier);
}

void VirtualModem::CheckDial(int64_t now) {
  // A dial passes through three stages, tone wait, name look-up and connect, and the flags show
  // which one is current. Service calls this again until the dial ends.
  if (waitingTone_) {
    if (now < dialToneUntilMs_) return;
    waitingTone_ = false;
    DialNow(pendingDial_);
    return;
  }
  if (resolving_) {
    int rc = gai_error(&lookup_->request);
    if (rc == EAI_INPROGRESS) {
      if (now >= deadlineMs_) {
        FreeLookup();
        Drop(kNoCarrier);
      }
      return;
    }
    resolving_ = false;
    if (rc != 0) {
      FreeLookup();
      Drop(xLevel_ >= 2 ? kNoDialTone : kNoCarrier);
      return;
    }
    // The address list moves from the request to addresses_, where FreeLookup releases it, and the
    // request itself is no longer needed.
    addresses_ = lookup_->request.ar_result;
    lookup_->request.ar_result = nullptr;
    delete lookup_;
    lookup_ = nullptr;
    tryAddress_ = addresses_;
    StartConnect();
    return;
  }
  if (!connecting_) return;
  // The zero timeout keeps this from blocking. A socket becomes writable when the connect
  // succeeded and also when it failed, so SO_ERROR decides.
  pollfd p{sock_, POLLOUT, 0};
  if (poll(&p, 1, 0) > 0) {
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(sock_, SOL_SOCKET, SO_ERROR, &err, &len);
    connecting_ = false;
    if (err == 0) {
      int fd = sock_;
      sock_ = -1;
      FreeLookup();
      Connected(fd);
      return;
    }
    close(sock_);
    sock_ = -1;
    // A refused address: try the next one (IPv4 after IPv6 for "localhost").
    bool refused = err == ECONNREFUSED;
    // The deadline is not renewed for the next address: S7 covers them all together, and once it
    // has passed the remaining ones are not tried.
    if (tryAddress_) {
      StartConnect();
      return;
    }
    FreeLookup();
    Drop(refused && xLevel_ >= 3 ? kBusy : kNoCarrier);
    return;
  }
  if (now >= deadlineMs_) {
    connecting_ = false;
    close(sock_);
    sock_ = -1;
    FreeLookup();
    Drop(kNoCarrier);
  }
}

// Both an outgoing dial and an answered call come on line here. useTelnet_ must be set by then, as
// it decides whether a parser is made.
void VirtualModem::Connected(int fd) {
  sock_ = fd;
  LineCloseOnExec(fd);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  // Cleared before the negotiation, whose opening bytes are queued in toNet_ and would otherwise
  // be lost.
  toNet_.Clear();
  remoteBinary_ = localBinary_ = false;
  lastNetWasCr_ = false;
  plusCount_ = 0;
  plusDoneMs_ = -1;
#ifdef KX_HAVE_LIBTELNET
  watch_ = TelnetCommandWatch{};
  if (useTelnet_) {
    telnet_ = telnet_init(kTelopts, TelnetHandler, 0, this);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_ECHO);
  }
#else
  remoteBinary_ = localBinary_ = true;
#endif
  // A raw call has no options to agree on, so both directions count as binary.
  if (!useTelnet_) remoteBinary_ = localBinary_ = true;
  state_ = kOnline;
  // CONNECT is queued before ReadNet can add data, so the program sees it ahead of the remote's
  // first bytes.
  ConnectResult();
  FlushNet();
}

void VirtualModem::AdoptCall(int fd, bool telnet, bool remoteBinary, bool localBinary) {
  sock_ = fd;
  LineCloseOnExec(fd);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  toNet_.Clear();
  lastNetWasCr_ = false;
  plusCount_ = 0;
  plusDoneMs_ = -1;
  useTelnet_ = telnet;
  remoteBinary_ = remoteBinary;
  localBinary_ = localBinary;
#ifdef KX_HAVE_LIBTELNET
  // The options were agreed with the previous program: no negotiation is sent again, the
  // parser only takes the commands out of the data and doubles IAC on the way out.
  watch_ = TelnetCommandWatch{};
  if (useTelnet_) telnet_ = telnet_init(kTelopts, TelnetHandler, 0, this);
#else
  remoteBinary_ = localBinary_ = true;
#endif
  if (!useTelnet_) remoteBinary_ = localBinary_ = true;
  // On line without ConnectResult, since the program's call was already up.
  state_ = kOnline;
  PcSignalActivity();
}

void VirtualModem::TakeBack() {
  if (sock_ >= 0) LineCloseOnExec(sock_);
}

std::string VirtualModem::HandOver() {
  // Only an established call can be handed over; a dial or an unanswered call gives an empty
  // string.
  if (!Connectedish() || sock_ < 0) return std::string();
  FlushNet();
  // The socket is non-blocking: what the network does not take at once is waited for here.
  LineWriteAll(sock_, &toNet_, 2000);
  LineKeepAcrossExec(sock_);
  bool telnet = false;
#ifdef KX_HAVE_LIBTELNET
  telnet = telnet_ != nullptr;
#endif
  // For descriptor 7 with telnet and only the remote in binary mode this is "call:7:1:1:0". The
  // fields after "call:" are in the order that AdoptVirtualModemCall reads.
  return "call:" + std::to_string(sock_) + ":" + (telnet ? "1" : "0") + ":" +
         (remoteBinary_ ? "1" : "0") + ":" + (localBinary_ ? "1" : "0");
}

// Gives no result code, which is left to the callers. The program's queue and a waiting call are
// kept, so received bytes can still be read and Answer can hang up first.
void VirtualModem::HangUp() {
  if (sock_ >= 0) close(sock_);
  sock_ = -1;
  connecting_ = false;
  waitingTone_ = false;
#ifdef KX_HAVE_LIBTELNET
  if (telnet_) telnet_free(telnet_);
  telnet_ = nullptr;
#endif
  FreeLookup();
  toNet_.Clear();
  plusCount_ = 0;
  plusDoneMs_ = -1;
  state_ = kIdle;
}

void VirtualModem::Drop(int result) {
  HangUp();
  Result(result);
  PcSignalActivity();
}

void VirtualModem::Answer() {
  HangUp();
  if (callFd_ >= 0) {
    int fd = callFd_;
    // The descriptor passes to Connected, so it is cleared here to keep it from being closed
    // twice.
    callFd_ = -1;
    rings_ = 0;
    lastRingMs_ = -1;
    useTelnet_ = opt_.telnet;
    Connected(fd);
    return;
  }
  if (listenFd_ < 0) {
    Result(kNoCarrier);
    return;
  }
  // No call is waiting yet. Ringing calls this method again when one arrives, and Service ends the
  // wait after S7 seconds, a 0 counting as 1.
  state_ = kAnswering;
  deadlineMs_ = PcNowMs() + static_cast<int64_t>(S_[7] ? S_[7] : 1) * 1000;
}

// ---- Network side ----------------------------------------------------------------------

void VirtualModem::ReadNet() {
  // In online command mode nothing is read, so the remote's data waits in the socket until ATO.
  while (sock_ >= 0 && state_ == kOnline) {
    // Telnet never makes data longer, so a read of half the free room always fits.
    size_t room = toDte_.Space();
    if (room < 512) return;
    uint8_t buf[16384];
    size_t want = std::min(sizeof buf, room / 2);
    ssize_t got = recv(sock_, buf, want, 0);
    if (got > 0) {
#ifdef KX_HAVE_LIBTELNET
      if (telnet_) {
        watch_.Scan(buf, static_cast<size_t>(got));
        telnet_recv(telnet_, reinterpret_cast<const char*>(buf), static_cast<size_t>(got));
        // The parser may have queued replies to the remote's option requests; they are sent at
        // once.
        FlushNet();
      } else
#endif
      {
        toDte_.Push(buf, static_cast<size_t>(got));
      }
      PcSignalActivity();
      // A short read means the socket is empty for now, which saves another recv.
      if (static_cast<size_t>(got) < want) return;
    } else if (got == 0) {
      Drop(kNoCarrier);  // the remote closed the connection
      return;
    } else {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
      Drop(kNoCarrier);
      return;
    }
  }
}

void VirtualModem::FlushNet() {
  while (sock_ >= 0 && !connecting_ && !toNet_.Empty()) {
    size_t n = 0;
    const uint8_t* span = toNet_.DataSpan(&n);
    ssize_t put = send(sock_, span, n, MSG_NOSIGNAL);
    if (put > 0) {
      toNet_.Consume(static_cast<size_t>(put));
    } else {
      // A full socket buffer leaves the rest queued for the next call. On other errors the queue
      // is discarded, and ReadNet drops the call when its own recv fails.
      if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
      toNet_.Clear();
      return;
    }
  }
}

void VirtualModem::AcceptCalls(int64_t now) {
  if (listenFd_ < 0) return;
  bool busy = state_ != kIdle && state_ != kAnswering;
  // Fd does not offer the listening socket during a dial or a call, so callers are then looked for
  // every half second.
  if (busy && now < nextAcceptMs_) return;
  for (;;) {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) break;  // nothing more waiting: the next look is due in half a second
    // One caller can wait at a time; a further one is told BUSY and closed, even when both arrive
    // in the same loop.
    if (busy || callFd_ >= 0) {
      static const char kBusyText[] = "BUSY\r\n";
      ssize_t ignored = send(fd, kBusyText, sizeof kBusyText - 1, MSG_NOSIGNAL);
      (void)ignored;
      close(fd);
      continue;
    }
    callFd_ = fd;
    rings_ = 0;
    // Service runs Ringing right after this, so the first RING is given in the same pass if the
    // modem is idle.
    nextRingMs_ = now;
  }
  nextAcceptMs_ = now + 500;
}

void VirtualModem::Ringing(int64_t now) {
  if (callFd_ < 0) return;
  // A caller that hung up before the answer stops the ringing.
  char c;
  // Peeking leaves the caller's first byte in the socket for ReadNet to deliver after the answer.
  ssize_t peek = recv(callFd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  if (peek == 0 || (peek < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
    close(callFd_);
    callFd_ = -1;
    rings_ = 0;
    lastRingMs_ = -1;
    return;
  }
  if (state_ == kAnswering) {
    Answer();
    return;
  }
  if (state_ != kIdle || now < nextRingMs_) return;
  ++rings_;
  S_[1] = static_cast<uint8_t>(rings_ > 255 ? 255 : rings_);
  lastRingMs_ = now;
  nextRingMs_ = now + kRingIntervalMs;
  Result(kRing);
  PcSignalActivity();
  // With S0 at 2 the call is answered on the second RING, 6 seconds after the first.
  if (S_[0] > 0 && rings_ >= S_[0]) Answer();
}

void VirtualModem::Pace(int64_t now) {
  if (!opt_.paceRate) return;
  if (paceMs_ < 0) paceMs_ = now;
  // Ten bits are counted for a byte: at 9600, 10 ms add 10 * 9600 / 10000 = 9.6 bytes. The cap of
  // 16 below limits the burst after a pause.
  double add = static_cast<double>(now - paceMs_) * opt_.paceRate / 10000.0;
  paceMs_ = now;
  rxCredit_ = std::min(rxCredit_ + add, 16.0);
  txCredit_ = std::min(txCredit_ + add, 16.0);
}

void VirtualModem::Service() {
  int64_t now = PcNowMs();
  Pace(now);
  if (state_ == kDialing) CheckDial(now);
  if (state_ == kAnswering && now >= deadlineMs_ && callFd_ < 0) {
    state_ = kIdle;
    Result(kNoCarrier);
  }
  if (state_ == kOnline || state_ == kOnlineCommand) {
    FlushNet();
    ReadNet();
    // The escape completes when the guard time has passed since the third character and no byte
    // came after it. The state is tested again because ReadNet may have dropped the call.
    if (state_ == kOnline && plusDoneMs_ >= 0 && now - plusDoneMs_ >= GuardMs() &&
        lastDteMs_ <= plusDoneMs_) {
      plusDoneMs_ = -1;
      plusCount_ = 0;
      state_ = kOnlineCommand;
      Result(kOk);
    }
  }
  AcceptCalls(now);
  Ringing(now);
}

int VirtualModem::Fd() {
  if (state_ == kDialing && connecting_) return sock_;
  // With too little room ReadNet would leave the data unread and a poll would return at once again
  // and again, so no descriptor is offered.
  if (state_ == kOnline && sock_ >= 0 && toDte_.Space() >= 512) return sock_;
  if ((state_ == kIdle || state_ == kAnswering) && callFd_ < 0) return listenFd_;
  return -1;
}

bool VirtualModem::WantWrite() {
  // The end of a connect shows as the socket becoming writable.
  if (state_ == kDialing && connecting_) return true;
  return state_ == kOnline && sock_ >= 0 && !toNet_.Empty() && toDte_.Space() >= 512;
}

int64_t VirtualModem::NextDueMs() {
  int64_t now = PcNowMs();
  int64_t due = -1;
  // Keeps the earliest of the times offered; -1 remains when nothing is due.
  auto want = [&](int64_t t) {
    if (due < 0 || t < due) due = t;
  };
  if (state_ == kDialing)
    want(waitingTone_ ? dialToneUntilMs_ : resolving_ ? now + 20 : deadlineMs_);
  if (state_ == kAnswering) want(deadlineMs_);
  if (plusDoneMs_ >= 0) want(plusDoneMs_ + GuardMs());
  // A waiting call is looked at every 250 ms at the latest, so that Ringing soon notices a caller
  // who gave up.
  if (callFd_ >= 0) want(std::min(nextRingMs_, now + 250));
  if (lastRingMs_ >= 0 && now - lastRingMs_ < kRingOnMs) want(lastRingMs_ + kRingOnMs);
  if (listenFd_ >= 0 && state_ != kIdle && state_ != kAnswering) want(nextAcceptMs_);
  if (opt_.paceRate && !toDte_.Empty()) want(now + 1);
  // Fd returns -1 in this case, so a short timer keeps the output moving.
  if (state_ == kOnline && !toNet_.Empty() && toDte_.Space() < 512) want(now + 2);
  return due;
}

size_t VirtualModem::Available() {
  size_t n = toDte_.Size();
  if (opt_.paceRate) {
    Pace(PcNowMs());
    // Only whole credits count, so 2.9 allows two bytes. Read spends them and leaves the fraction.
    n = std::min(n, static_cast<size_t>(rxCredit_));
  }
  return n;
}

size_t VirtualModem::Read(uint8_t* data, size_t max) {
  if (opt_.paceRate) max = std::min(max, Available());
  size_t got = toDte_.Pop(data, max);
  if (opt_.paceRate) rxCredit_ -= static_cast<double>(got);
  return got;
}

uint8_t VirtualModem::ModemLines() {
  uint8_t lines = kLineCts | kLineDsr;
  // Carrier stays on in online command mode, because the call is still up.
  if (Connectedish()) lines |= kLineDcd;
  // The ring line is on for the first 2 seconds of each 6-second ring interval and goes off as
  // soon as the call is answered.
  if (lastRingMs_ >= 0 && PcNowMs() - lastRingMs_ < kRingOnMs && callFd_ >= 0) lines |= kLineRi;
  return lines;
}

void VirtualModem::SetControl(bool dtr, bool rts) {
  rts_ = rts;
  // Only the change from on to off hangs up, so the old value is compared before it is replaced.
  // An idle modem gives no result.
  if (dtr_ && !dtr && (Connectedish() || state_ == kDialing || state_ == kAnswering)) {
    HangUp();  // DTR dropped: hang up and return to command mode
    Result(kNoCarrier);
  }
  dtr_ = dtr;
  if (dtr) dtrSeen_ = true;
}

}  // namespace virtual_modem
