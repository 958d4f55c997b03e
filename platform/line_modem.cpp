// The virtual Hayes modem: command interpreter, dialing and answering over TCP, telnet.
#include "platform/line_modem.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef KX_HAVE_LIBTELNET
#include <libtelnet.h>
#endif

#include "platform/clock.h"
#include "platform/host.h"

namespace {

constexpr size_t kToDteSize = 64 * 1024;
constexpr size_t kToNetSize = 128 * 1024;
constexpr size_t kCommandMax = 255;
constexpr int64_t kRingIntervalMs = 6000;
constexpr int64_t kRingOnMs = 2000;

// Result codes of the default table, numeric and verbal.
enum ModemResult { kOk = 0, kConnect = 1, kRing = 2, kNoCarrier = 3, kError = 4,
                   kNoDialTone = 6, kBusy = 7, kNoAnswer = 8 };
const char* const kResultWords[] = {"OK", "CONNECT", "RING", "NO CARRIER", "ERROR", "",
                                    "NO DIAL TONE", "BUSY", "NO ANSWER"};

// Numeric CONNECT codes of the default table by rate.
int ConnectCode(uint32_t rate) {
  switch (rate) {
    case 1200: return 5;
    case 2400: return 10;
    case 4800: return 9;
    case 9600: return 13;
    default: return rate >= 19200 ? 18 : 1;
  }
}

bool IsPhoneNumber(const std::string& s) {
  bool digit = false;
  for (char c : s) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else if (!std::strchr("-()#*,!W@ ", c)) {
      return false;
    }
  }
  return digit;
}

std::string DigitsOf(const std::string& s) {
  std::string d;
  for (char c : s)
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#') d += c;
  return d;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Splits "host", "host:port", "[v6]:port" into host and port (default 23).
void SplitHostPort(const std::string& text, std::string* host, std::string* port) {
  *port = "23";
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    *host = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < text.size() && text[close + 1] == ':')
      *port = text.substr(close + 2);
    return;
  }
  size_t colon = text.find(':');
  if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
    *host = text.substr(0, colon);
    *port = text.substr(colon + 1);
  } else {
    *host = text;
  }
}

class VirtualModem : public LineBackEnd {
 public:
  explicit VirtualModem(const ModemOptions& options) : opt_(options), toDte_(kToDteSize),
                                                       toNet_(kToNetSize) {
    Defaults();
  }
  ~VirtualModem() override;
  bool StartListening(std::string* error);
  int ListenPort() const { return listenPort_; }

  int Fd() override;
  bool WantWrite() override;
  int64_t NextDueMs() override;
  void Service() override;
  size_t Write(const uint8_t* data, size_t count) override;
  size_t Available() override;
  size_t Read(uint8_t* data, size_t max) override;
  uint8_t ModemLines() override;
  void SetControl(bool dtr, bool rts) override;
  void SetFormat(const LineFormat& format) override { dteRate_ = format.rate; }
  std::string Describe() override;

#ifdef KX_HAVE_LIBTELNET
  void TelnetEvent(telnet_event_t* ev);
#endif

 private:
  enum State { kIdle, kDialing, kAnswering, kOnline, kOnlineCommand };

  void Defaults();
  void ToDte(const char* text) { toDte_.Push(reinterpret_cast<const uint8_t*>(text),
                                             std::strlen(text)); PcSignalActivity(); }
  void ToDteByte(uint8_t b) { toDte_.Push(&b, 1); }
  void Result(int code);
  void ConnectResult();
  void InfoLine(const std::string& text);
  void CommandByte(uint8_t b);
  void Execute(const std::string& line);
  void OnlineByte(uint8_t b, int64_t now);
  size_t WriteOnline(const uint8_t* data, size_t count, int64_t now);
  void EscapeWatch(uint8_t b, int64_t now);
  void NetSend(const uint8_t* data, size_t count);
  void Dial(const std::string& dialString);
  void StartConnect();
  void CheckDial(int64_t now);
  void Connected(int fd);
  void HangUp();
  void Drop(int result);
  void Answer();
  void ReadNet();
  void FlushNet();
  void AcceptCalls(int64_t now);
  void Ringing(int64_t now);
  bool LookUpNumber(const std::string& number, std::string* target);
  void FreeLookup();
  void Pace(int64_t now);
  bool Connectedish() const { return state_ == kOnline || state_ == kOnlineCommand; }
  int GuardMs() const { return S_[12] * 20; }

  ModemOptions opt_;
  ByteQueue toDte_, toNet_;
  uint8_t S_[256] = {};
  bool echo_ = true, verbose_ = true, quiet_ = false;
  int xLevel_ = 4;
  int selectedReg_ = 0;
  State state_ = kIdle;
  std::string line_;      // the command being typed (after "AT")
  int atState_ = 0;       // 0 waiting for A, 1 seen A, 2 in a command
  std::string lastCommand_;
  bool dtr_ = false, rts_ = false, dtrSeen_ = false;
  uint32_t dteRate_ = 0;
  int sock_ = -1;
  int listenFd_ = -1;
  int listenPort_ = 0;
  int callFd_ = -1;        // an incoming call not yet answered
  int rings_ = 0;
  int64_t nextRingMs_ = 0, lastRingMs_ = -1;
  int64_t deadlineMs_ = 0;  // dial or answer wait
  int64_t nextAcceptMs_ = 0;
  // Name look-up and connect of a dial.
  bool resolving_ = false;
  struct Lookup {
    gaicb request{};
    std::string name, service;
    addrinfo hints{};
  };
  Lookup* lookup_ = nullptr;
  addrinfo* addresses_ = nullptr;
  addrinfo* tryAddress_ = nullptr;
  std::string dialHost_, dialPort_;
  bool connecting_ = false;
  bool useTelnet_ = true;
  // "+++": count of escape characters, time of the last DTE byte and of the third "+".
  int plusCount_ = 0;
  int64_t lastDteMs_ = -1000000;
  int64_t plusDoneMs_ = -1;
  // Pacing credits in bytes, and the time they were last topped up.
  double rxCredit_ = 0, txCredit_ = 0;
  int64_t paceMs_ = -1;
#ifdef KX_HAVE_LIBTELNET
  telnet_t* telnet_ = nullptr;
#endif
  bool remoteBinary_ = false, localBinary_ = false;
  bool lastNetWasCr_ = false;
};

#ifdef KX_HAVE_LIBTELNET
const telnet_telopt_t kTelopts[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {-1, 0, 0}};

void TelnetHandler(telnet_t*, telnet_event_t* ev, void* user) {
  static_cast<VirtualModem*>(user)->TelnetEvent(ev);
}

void VirtualModem::TelnetEvent(telnet_event_t* ev) {
  switch (ev->type) {
    case TELNET_EV_DATA: {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(ev->data.buffer);
      if (remoteBinary_) {
        toDte_.Push(p, ev->data.size);
        PcSignalActivity();
        break;
      }
      for (size_t i = 0; i < ev->data.size; ++i) {
        // Without binary mode a bare CR travels as CR NUL: the NUL is padding.
        if (!remoteBinary_ && lastNetWasCr_ && p[i] == 0) {
          lastNetWasCr_ = false;
          continue;
        }
        lastNetWasCr_ = p[i] == '\r';
        toDte_.Push(p + i, 1);
      }
      PcSignalActivity();
      break;
    }
    case TELNET_EV_SEND:
      toNet_.Push(reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size);
      break;
    case TELNET_EV_WILL:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) remoteBinary_ = true;
      break;
    case TELNET_EV_WONT:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) remoteBinary_ = false;
      break;
    case TELNET_EV_DO:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) localBinary_ = true;
      break;
    case TELNET_EV_DONT:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) localBinary_ = false;
      break;
    default:
      break;  // warnings and errors of a malformed sequence: the parser resynchronises
  }
}
#endif

VirtualModem::~VirtualModem() {
  HangUp();
  FreeLookup();
  if (callFd_ >= 0) close(callFd_);
  if (listenFd_ >= 0) close(listenFd_);
}

void VirtualModem::Defaults() {
  std::memset(S_, 0, sizeof S_);
  S_[0] = 0;    // rings to auto-answer (0: off)
  S_[2] = 43;   // escape character "+"
  S_[3] = 13;   // carriage return
  S_[4] = 10;   // line feed
  S_[5] = 8;    // backspace
  S_[6] = 2;    // wait for dial tone, seconds
  S_[7] = 50;   // wait for carrier, seconds
  S_[8] = 2;    // comma pause, seconds
  S_[9] = 6;    // carrier detect time, tenths
  S_[10] = 14;  // carrier loss time, tenths
  S_[11] = 95;  // tone duration, ms
  S_[12] = 50;  // escape guard time, fiftieths
  echo_ = true;
  verbose_ = true;
  quiet_ = false;
  xLevel_ = 4;
  selectedReg_ = 0;
}

bool VirtualModem::StartListening(std::string* error) {
  if (opt_.listenAddress.empty()) return true;
  std::string host = "127.0.0.1", port = opt_.listenAddress;
  size_t colon = opt_.listenAddress.rfind(':');
  if (colon != std::string::npos) {
    host = opt_.listenAddress.substr(0, colon);
    port = opt_.listenAddress.substr(colon + 1);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res);
  if (rc != 0) {
    *error = "answer address " + opt_.listenAddress + ": " + gai_strerror(rc);
    return false;
  }
  int fd = socket(res->ai_family, res->ai_socktype | SOCK_NONBLOCK, 0);
  int one = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (fd < 0 || bind(fd, res->ai_addr, res->ai_addrlen) < 0 || listen(fd, 4) < 0) {
    *error = "answer port " + opt_.listenAddress + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    freeaddrinfo(res);
    return false;
  }
  freeaddrinfo(res);
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  listenPort_ = sa.ss_family == AF_INET6
                    ? ntohs(reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port)
                    : ntohs(reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
  listenFd_ = fd;
  return true;
}

void VirtualModem::Result(int code) {
  if (quiet_) return;
  char buf[64];
  if (verbose_) {
    std::snprintf(buf, sizeof buf, "%c%c%s%c%c", S_[3], S_[4], kResultWords[code], S_[3], S_[4]);
  } else {
    std::snprintf(buf, sizeof buf, "%d%c", code, S_[3]);
  }
  ToDte(buf);
}

void VirtualModem::ConnectResult() {
  if (quiet_) return;
  uint32_t rate = opt_.paceRate ? opt_.paceRate : dteRate_;
  char buf[64];
  if (xLevel_ == 0 || rate == 0) {
    Result(kConnect);
    return;
  }
  if (verbose_) {
    std::snprintf(buf, sizeof buf, "%c%cCONNECT %u%c%c", S_[3], S_[4], rate, S_[3], S_[4]);
  } else {
    std::snprintf(buf, sizeof buf, "%d%c", ConnectCode(rate), S_[3]);
  }
  ToDte(buf);
}

void VirtualModem::InfoLine(const std::string& text) {
  char crlf[3] = {static_cast<char>(S_[3]), static_cast<char>(S_[4]), 0};
  ToDte(crlf);
  ToDte(text.c_str());
  ToDte(crlf);
}

std::string VirtualModem::Describe() {
  std::string d = "virtual modem";
  if (listenPort_) d += ", answers on port " + std::to_string(listenPort_);
  if (opt_.paceRate) d += ", paced at " + std::to_string(opt_.paceRate);
  return d;
}

// ---- DTE side --------------------------------------------------------------------------

size_t VirtualModem::Write(const uint8_t* data, size_t count) {
  int64_t now = PcNowMs();
  Pace(now);
  if (!dtr_) return count;  // a modem does not listen while DTR is low
  if (state_ == kOnline && !opt_.paceRate) return WriteOnline(data, count, now);
  size_t i = 0;
  for (; i < count; ++i) {
    uint8_t b = data[i];
    switch (state_) {
      case kIdle:
      case kOnlineCommand:
        CommandByte(b);
        break;
      case kDialing:
      case kAnswering:
        // Any character breaks off a dial or an answer in progress.
        HangUp();
        Result(kNoCarrier);
        break;
      case kOnline:
        if (opt_.paceRate) {
          if (txCredit_ < 1) return i;
          txCredit_ -= 1;
        }
        if (toNet_.Space() < 4) return i;
        OnlineByte(b, now);
        break;
    }
    lastDteMs_ = now;
  }
  return i;
}

size_t VirtualModem::WriteOnline(const uint8_t* data, size_t count, int64_t now) {
  // Room for the worst case of telnet escaping (every byte doubled, CR NUL).
  size_t room = toNet_.Space() / 2;
  if (count > room) count = room;
  for (size_t i = 0; i < count; ++i) EscapeWatch(data[i], now);
  lastDteMs_ = now;
  NetSend(data, count);
  return count;
}

void VirtualModem::OnlineByte(uint8_t b, int64_t now) {
  EscapeWatch(b, now);
  NetSend(&b, 1);
}

void VirtualModem::EscapeWatch(uint8_t b, int64_t now) {
  if (b == S_[2] && S_[2] < 128) {
    if (plusCount_ == 0 ? now - lastDteMs_ >= GuardMs() : now - lastDteMs_ < GuardMs()) {
      ++plusCount_;
    } else {
      plusCount_ = 0;
    }
    if (plusCount_ == 3) plusDoneMs_ = now;
  } else {
    plusCount_ = 0;
    plusDoneMs_ = -1;
  }
  if (plusCount_ > 3) {
    plusCount_ = 0;
    plusDoneMs_ = -1;
  }
  lastDteMs_ = now;
}

void VirtualModem::NetSend(const uint8_t* data, size_t count) {
#ifdef KX_HAVE_LIBTELNET
  if (telnet_) {
    // libtelnet doubles IAC; outside binary mode a CR is followed by NUL so the far end
    // keeps it bare.
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
      if (data[i] == '\r' && !localBinary_) {
        telnet_send(telnet_, reinterpret_cast<const char*>(data + start), i + 1 - start);
        static const char nul = 0;
        telnet_send(telnet_, &nul, 1);
        start = i + 1;
      }
    }
    if (start < count)
      telnet_send(telnet_, reinterpret_cast<const char*>(data + start), count - start);
    return;
  }
#endif
  toNet_.Push(data, count);
}

void VirtualModem::CommandByte(uint8_t raw) {
  uint8_t b = raw & 0x7F;
  if (echo_) ToDteByte(raw);
  if (atState_ == 0) {
    if (b == 'A' || b == 'a') atState_ = 1;
    return;
  }
  if (atState_ == 1) {
    if (b == 'T' || b == 't') {
      atState_ = 2;
      line_.clear();
    } else if (b == '/') {
      atState_ = 0;
      Execute(lastCommand_);
    } else if (b != 'A' && b != 'a') {
      atState_ = 0;
    }
    return;
  }
  if (b == S_[3]) {
    atState_ = 0;
    lastCommand_ = line_;
    Execute(line_);
    return;
  }
  if (b == S_[5] || b == 127) {
    if (!line_.empty()) {
      line_.pop_back();
    }
    return;
  }
  if (b < 0x20) return;
  if (line_.size() < kCommandMax) line_ += static_cast<char>(b);
}

// ---- Commands --------------------------------------------------------------------------

void VirtualModem::Execute(const std::string& line) {
  size_t i = 0;
  auto number = [&](int* value) {
    int v = 0;
    bool any = false;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
      if (v < 100000) v = v * 10 + (line[i] - '0');
      ++i;
      any = true;
    }
    *value = v;
    return any;
  };
  while (i < line.size()) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i++])));
    int n = 0;
    switch (c) {
      case ' ':
        break;
      case 'D':
        Dial(line.substr(i));
        return;
      case 'A':
        Answer();
        return;
      case 'O':
        number(&n);
        if (state_ == kOnlineCommand) {
          state_ = kOnline;
          plusCount_ = 0;
          ConnectResult();
        } else {
          Result(kNoCarrier);
        }
        return;
      case 'H':
        number(&n);
        if (n == 0) HangUp();
        break;
      case 'Z':
        number(&n);
        HangUp();
        Defaults();
        break;
      case 'E': number(&n); echo_ = n != 0; break;
      case 'V': number(&n); verbose_ = n != 0; break;
      case 'Q': number(&n); quiet_ = n == 1; break;
      case 'X':
        number(&n);
        if (n > 4) { Result(kError); return; }
        xLevel_ = n;
        break;
      case 'I':
        number(&n);
        if (n == 4) {
          InfoLine(Describe());
        } else {
          InfoLine("KX Relay virtual modem");
        }
        break;
      case 'S': {
        if (!number(&n) || n > 255) { Result(kError); return; }
        selectedReg_ = n;
        if (i < line.size() && line[i] == '=') {
          ++i;
          int v = 0;
          number(&v);
          if (v > 255) { Result(kError); return; }
          S_[selectedReg_] = static_cast<uint8_t>(v);
        } else if (i < line.size() && line[i] == '?') {
          ++i;
          char buf[8];
          std::snprintf(buf, sizeof buf, "%03d", S_[selectedReg_]);
          InfoLine(buf);
        }
        break;
      }
      case '=': {
        int v = 0;
        number(&v);
        if (v > 255) { Result(kError); return; }
        S_[selectedReg_] = static_cast<uint8_t>(v);
        break;
      }
      case '?': {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%03d", S_[selectedReg_]);
        InfoLine(buf);
        break;
      }
      case '&': {
        if (i >= line.size()) { Result(kError); return; }
        char c2 = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i++])));
        number(&n);
        if (c2 == 'F') Defaults();
        // &C, &D, &K, &S, &W, &V and the like are accepted: the link needs no setting.
        break;
      }
      case '\\':
      case '%':
        if (i < line.size()) ++i;
        number(&n);
        break;
      case 'B': case 'C': case 'L': case 'M': case 'N': case 'P': case 'T': case 'W':
      case 'Y':
        number(&n);
        break;
      default:
        Result(kError);
        return;
    }
  }
  Result(kOk);
}

bool VirtualModem::LookUpNumber(const std::string& number, std::string* target) {
  if (opt_.phonebook.empty()) return false;
  FILE* f = std::fopen(opt_.phonebook.c_str(), "r");
  if (!f) return false;
  std::string want = DigitsOf(number);
  char buf[512];
  bool found = false;
  while (!found && std::fgets(buf, sizeof buf, f)) {
    std::string row = buf;
    size_t hash = row.find('#');
    if (hash != std::string::npos) row.erase(hash);
    size_t eq = row.find('=');
    if (eq == std::string::npos) eq = row.find_first_of(" \t");
    if (eq == std::string::npos) continue;
    if (DigitsOf(Trim(row.substr(0, eq))) == want && !want.empty()) {
      *target = Trim(row.substr(eq + 1));
      found = !target->empty();
    }
  }
  std::fclose(f);
  return found;
}

void VirtualModem::Dial(const std::string& dialString) {
  HangUp();
  std::string s = Trim(dialString);
  // One tone or pulse selector in front of the number (ATDT, ATDP), as on any Hayes modem.
  bool named = s.compare(0, 7, "telnet:") == 0 || s.compare(0, 7, "TELNET:") == 0;
  if (!named && !s.empty() && std::strchr("TtPp", s[0])) s = Trim(s.substr(1));
  if (!s.empty() && s.back() == ';') s.pop_back();
  s = Trim(s);
  useTelnet_ = opt_.telnet;
  std::string target = s;
  if (IsPhoneNumber(s)) {
    if (!LookUpNumber(s, &target)) {
      Result(kNoCarrier);
      return;
    }
  }
  if (target.compare(0, 4, "raw:") == 0 || target.compare(0, 4, "RAW:") == 0) {
    useTelnet_ = false;
    target = target.substr(4);
  } else if (target.compare(0, 7, "telnet:") == 0 || target.compare(0, 7, "TELNET:") == 0) {
    useTelnet_ = true;
    target = target.substr(7);
  }
  while (target.compare(0, 2, "//") == 0) target = target.substr(2);
  SplitHostPort(target, &dialHost_, &dialPort_);
  if (dialHost_.empty() || dialPort_.empty()) {
    Result(kNoCarrier);
    return;
  }
  state_ = kDialing;
  deadlineMs_ = PcNowMs() + static_cast<int64_t>(S_[7] ? S_[7] : 1) * 1000;
  // A numeric address needs no look-up; a name is looked up in the background.
  addrinfo numericHints{};
  numericHints.ai_family = AF_UNSPEC;
  numericHints.ai_socktype = SOCK_STREAM;
  numericHints.ai_flags = AI_NUMERICHOST;
  if (getaddrinfo(dialHost_.c_str(), dialPort_.c_str(), &numericHints, &addresses_) == 0) {
    tryAddress_ = addresses_;
    StartConnect();
    return;
  }
  addresses_ = nullptr;
  lookup_ = new Lookup;
  lookup_->name = dialHost_;
  lookup_->service = dialPort_;
  lookup_->hints.ai_family = AF_UNSPEC;
  lookup_->hints.ai_socktype = SOCK_STREAM;
  lookup_->request.ar_name = lookup_->name.c_str();
  lookup_->request.ar_service = lookup_->service.c_str();
  lookup_->request.ar_request = &lookup_->hints;
  gaicb* list[1] = {&lookup_->request};
  if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
    FreeLookup();
    Drop(kNoCarrier);
    return;
  }
  resolving_ = true;
}

void VirtualModem::FreeLookup() {
  if (lookup_) {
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
  tryAddress_ = nullptr;
}

void VirtualModem::StartConnect() {
  int lastError = 0;
  while (tryAddress_) {
    addrinfo* a = tryAddress_;
    tryAddress_ = a->ai_next;
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int rc = connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc == 0 || errno == EINPROGRESS) {
      sock_ = fd;
      connecting_ = true;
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
    addresses_ = lookup_->request.ar_result;
    lookup_->request.ar_result = nullptr;
    delete lookup_;
    lookup_ = nullptr;
    tryAddress_ = addresses_;
    StartConnect();
    return;
  }
  if (!connecting_) return;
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

void VirtualModem::Connected(int fd) {
  sock_ = fd;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  toNet_.Clear();
  remoteBinary_ = localBinary_ = false;
  lastNetWasCr_ = false;
  plusCount_ = 0;
  plusDoneMs_ = -1;
#ifdef KX_HAVE_LIBTELNET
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
  if (!useTelnet_) remoteBinary_ = localBinary_ = true;
  state_ = kOnline;
  ConnectResult();
  FlushNet();
}

void VirtualModem::HangUp() {
  if (sock_ >= 0) close(sock_);
  sock_ = -1;
  connecting_ = false;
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
  state_ = kAnswering;
  deadlineMs_ = PcNowMs() + static_cast<int64_t>(S_[7] ? S_[7] : 1) * 1000;
}

// ---- Network side ----------------------------------------------------------------------

void VirtualModem::ReadNet() {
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
        telnet_recv(telnet_, reinterpret_cast<const char*>(buf), static_cast<size_t>(got));
        FlushNet();
      } else
#endif
      {
        toDte_.Push(buf, static_cast<size_t>(got));
      }
      PcSignalActivity();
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
      if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
      toNet_.Clear();
      return;
    }
  }
}

void VirtualModem::AcceptCalls(int64_t now) {
  if (listenFd_ < 0) return;
  bool busy = state_ != kIdle && state_ != kAnswering;
  if (busy && now < nextAcceptMs_) return;
  for (;;) {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK);
    if (fd < 0) return;
    if (busy || callFd_ >= 0) {
      static const char kBusyText[] = "BUSY\r\n";
      ssize_t ignored = send(fd, kBusyText, sizeof kBusyText - 1, MSG_NOSIGNAL);
      (void)ignored;
      close(fd);
      continue;
    }
    callFd_ = fd;
    rings_ = 0;
    nextRingMs_ = now;
  }
  nextAcceptMs_ = now + 500;
}

void VirtualModem::Ringing(int64_t now) {
  if (callFd_ < 0) return;
  // A caller that hung up before the answer stops the ringing.
  char c;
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
  if (S_[0] > 0 && rings_ >= S_[0]) Answer();
}

void VirtualModem::Pace(int64_t now) {
  if (!opt_.paceRate) return;
  if (paceMs_ < 0) paceMs_ = now;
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
  if (state_ == kOnline && sock_ >= 0 && toDte_.Space() >= 512) return sock_;
  if ((state_ == kIdle || state_ == kAnswering) && callFd_ < 0) return listenFd_;
  return -1;
}

bool VirtualModem::WantWrite() {
  if (state_ == kDialing && connecting_) return true;
  return state_ == kOnline && sock_ >= 0 && !toNet_.Empty() && toDte_.Space() >= 512;
}

int64_t VirtualModem::NextDueMs() {
  int64_t now = PcNowMs();
  int64_t due = -1;
  auto want = [&](int64_t t) { if (due < 0 || t < due) due = t; };
  if (state_ == kDialing) want(resolving_ ? now + 20 : deadlineMs_);
  if (state_ == kAnswering) want(deadlineMs_);
  if (plusDoneMs_ >= 0) want(plusDoneMs_ + GuardMs());
  if (callFd_ >= 0) want(std::min(nextRingMs_, now + 250));
  if (lastRingMs_ >= 0 && now - lastRingMs_ < kRingOnMs) want(lastRingMs_ + kRingOnMs);
  if (listenFd_ >= 0 && state_ != kIdle && state_ != kAnswering) want(nextAcceptMs_);
  if (opt_.paceRate && !toDte_.Empty()) want(now + 1);
  if (state_ == kOnline && !toNet_.Empty() && toDte_.Space() < 512) want(now + 2);
  return due;
}

size_t VirtualModem::Available() {
  size_t n = toDte_.Size();
  if (opt_.paceRate) {
    Pace(PcNowMs());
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
  if (Connectedish()) lines |= kLineDcd;
  if (lastRingMs_ >= 0 && PcNowMs() - lastRingMs_ < kRingOnMs && callFd_ >= 0) lines |= kLineRi;
  return lines;
}

void VirtualModem::SetControl(bool dtr, bool rts) {
  rts_ = rts;
  if (dtr_ && !dtr && (Connectedish() || state_ == kDialing || state_ == kAnswering)) {
    HangUp();  // DTR dropped: hang up and return to command mode
    Result(kNoCarrier);
  }
  dtr_ = dtr;
  if (dtr) dtrSeen_ = true;
}

}  // namespace

ModemOptions ModemOptionsFromHost(int port) {
  ModemOptions o;
  o.port = port;
  char key[32];
  std::snprintf(key, sizeof key, "MODEM%d_LISTEN", port);
  o.listenAddress = HostSetting(key);
  std::snprintf(key, sizeof key, "MODEM%d_PACE", port);
  std::string pace = HostSetting(key);
  uint32_t rate = 0;
  if (!pace.empty()) std::from_chars(pace.data(), pace.data() + pace.size(), rate);
  o.paceRate = rate;
  std::snprintf(key, sizeof key, "MODEM%d_PHONEBOOK", port);
  o.phonebook = HostSetting(key);
  std::snprintf(key, sizeof key, "MODEM%d_TELNET", port);
  std::string telnet = HostSetting(key);
  o.telnet = !(telnet == "0" || telnet == "no" || telnet == "off" || telnet == "raw");
  return o;
}

LineBackEnd* CreateVirtualModem(const ModemOptions& options, std::string* error) {
  auto* modem = new VirtualModem(options);
  if (!modem->StartListening(error)) {
    delete modem;
    return nullptr;
  }
  return modem;
}

int VirtualModemListenPort(LineBackEnd* modem) {
  auto* m = dynamic_cast<VirtualModem*>(modem);
  return m ? m->ListenPort() : 0;
}
