// The virtual Hayes modem: command mode, result codes and the dial string.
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
#include "platform/line_modem_impl.h"

namespace virtual_modem {

namespace {

// Result indexes this table with a ModemResult value, so the order must follow that enum: kBusy,
// 7, picks "BUSY". Slot 5 is empty because the enum has no 5, and it keeps the later words in
// place.
const char* const kResultWords[] = {"OK", "CONNECT",      "RING", "NO CARRIER", "ERROR",
                                    "",   "NO DIAL TONE", "BUSY", "NO ANSWER"};

// Numeric CONNECT codes of the default table by rate.
int ConnectCode(uint32_t rate) {
  // A rate without a code of its own falls to the last case: 38400 gives 18, while 300 or 14400
  // gives 1, the code of a plain CONNECT.
  switch (rate) {
    case 1200:
      return 5;
    case 2400:
      return 10;
    case 4800:
      return 9;
    case 9600:
      return 13;
    default:
      return rate >= 19200 ? 18 : 1;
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

// Reduces a number to the form that LookUpNumber compares, so "(555) 1234" and "555-1234" both
// become "5551234".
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
  // Brackets keep the colons of an IPv6 address apart from the port: "[::1]:2323" gives host "::1"
  // and port "2323". Without a closing bracket all the text after "[" is the host and the port
  // stays 23.
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    *host = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < text.size() && text[close + 1] == ':')
      *port = text.substr(close + 2);
    return;
  }
  size_t colon = text.find(':');
  // A single colon separates the port. Two or more mean a bare IPv6 address, so "::1" is taken
  // whole as the host, with port 23.
  if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
    *host = text.substr(0, colon);
    *port = text.substr(colon + 1);
  } else {
    *host = text;
  }
}

}  // namespace

// HangUp closes the current connection but leaves a waiting call and the listening socket open, so
// those two are closed here.
VirtualModem::~VirtualModem() {
  HangUp();
  FreeLookup();
  if (callFd_ >= 0) close(callFd_);
  if (listenFd_ >= 0) close(listenFd_);
}

// Serves the constructor, ATZ and AT&F. It resets registers and reply modes but does not touch the
// connection; ATZ hangs up separately, while AT&F keeps a call up.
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
  // A setting with no colon is a port on the loopback address. With one, the last colon splits it:
  // ":2323" leaves the host empty, which becomes a null name below and, with AI_PASSIVE, binds to
  // the wildcard address.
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
  // The listening socket is not inherited by a program that replaces this one: the next
  // program answers on the same address with a socket of its own.
  int fd = socket(res->ai_family, res->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The chain stops at the first call that fails, so errno belongs to that call. The message is
  // built before close, which could change errno.
  if (fd < 0 || bind(fd, res->ai_addr, res->ai_addrlen) < 0 || listen(fd, 4) < 0) {
    *error = "answer port " + opt_.listenAddress + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    freeaddrinfo(res);
    return false;
  }
  freeaddrinfo(res);
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  // The bound port is read back from the socket, because a configured port of 0 lets the kernel
  // choose one.
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  listenPort_ = sa.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
  listenFd_ = fd;
  return true;
}

// Verbose replies are framed by S3 and S4 on both sides, as in CR LF "OK" CR LF; numeric ones are
// the code and S3 alone, as in "0" CR. Q1 suppresses both.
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
  // A paced modem reports its pace rate, otherwise the rate the program set on the port counts. At
  // 9600 the reply is "CONNECT 9600", or 13 in numeric mode; X0 or an unknown rate gives the bare
  // CONNECT.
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

// Unlike Result this ignores quiet mode, so register queries and ATI still get their text after
// ATQ1.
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
  // Credit is topped up before the loop spends it, so the time since the last call counts for this
  // block.
  Pace(now);
  // The full count is returned although the bytes are dropped, so they count as taken and not as a
  // short write.
  if (!dtr_) return count;  // a modem does not listen while DTR is low
  // An unpaced call takes the block in one piece. The other states go byte by byte, since a byte
  // can change the state: after "ATO" and CR the rest of the same block is already data for the
  // remote.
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
        // HangUp has set the state to kIdle, so the breaking character is used up here and the
        // bytes after it are read as command input.
        Result(kNoCarrier);
        break;
      case kOnline:
        if (opt_.paceRate) {
          // A short count tells the caller which bytes were not taken. Each byte costs one whole
          // credit, so a fraction left by Pace is not enough.
          if (txCredit_ < 1) return i;
          txCredit_ -= 1;
        }
        // One byte can grow to two on a telnet call, a doubled IAC or CR NUL, so it is accepted
        // only while that surely fits.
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
  // The escape characters are counted but still sent to the remote; the watch takes nothing out of
  // the data.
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
  // An escape character of 128 or more in S2 switches the escape off.
  if (b == S_[2] && S_[2] < 128) {
    // The first escape character needs a silence of the guard time before it, the next ones must
    // follow within that time. With S12 at 50 this is 50 * 20 = 1000 ms. Characters of one block
    // share the same time, so "+++" written at once qualifies.
    if (plusCount_ == 0 ? now - lastDteMs_ >= GuardMs() : now - lastDteMs_ < GuardMs()) {
      ++plusCount_;
    } else {
      plusCount_ = 0;
    }
    // Only the time is noted here. Service changes to command mode once the guard time has also
    // passed after the third character.
    if (plusCount_ == 3) plusDoneMs_ = now;
  } else {
    plusCount_ = 0;
    plusDoneMs_ = -1;
  }
  // A fourth escape character in a row makes the sequence ordinary data and cancels the pending
  // escape.
  if (plusCount_ > 3) {
    plusCount_ = 0;
    plusDoneMs_ = -1;
  }
  lastDteMs_ = now;
}

void VirtualModem::NetSend(const uint8_t* data, size_t count) {
#ifdef KX_HAVE_LIBTELNET
  // What telnet_send produces comes back through TelnetEvent, which puts it into toNet_. Callers
  // have checked for room beforehand.
  if (telnet_) {
    // libtelnet doubles IAC; outside binary mode a CR is followed by NUL so the far end
    // keeps it bare.
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
      if (data[i] == '\r' && !localBinary_) {
        // Sends the run up to and including the CR, then the NUL: "a", CR, "b" goes out as "a" CR,
        // NUL, "b".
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
  // The top bit is masked so that a program sending seven bits with parity is understood; the echo
  // returns the byte as it came.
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
      // "A/" repeats the last command at once, without waiting for a carriage return.
      atState_ = 0;
      Execute(lastCommand_);
    } else if (b != 'A' && b != 'a') {
      atState_ = 0;
    }
    return;
  }
  if (b == S_[3]) {
    atState_ = 0;
    // Stored before it runs, so "A/" can also repeat a line that ended in an error.
    lastCommand_ = line_;
    Execute(line_);
    return;
  }
  // Both the S5 character and DEL erase. Erasing stops at the start of line_, so the "AT" itself
  // cannot be taken back.
  if (b == S_[5] || b == 127) {
    if (!line_.empty()) {
      line_.pop_back();
    }
    return;
  }
  if (b < 0x20) return;
  // Characters beyond kCommandMax are dropped without an error, and the shortened line still runs.
  if (line_.size() < kCommandMax) line_ += static_cast<char>(b);
}

// ---- Commands --------------------------------------------------------------------------

void VirtualModem::Execute(const std::string& line) {
  size_t i = 0;
  // Reads the digits at i and moves past them. No digits give 0, so "ATH" equals "ATH0"; the
  // return value tells the two apart where a number is required.
  auto number = [&](int* value) {
    int v = 0;
    bool any = false;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
      // The value stops growing at six digits, which prevents overflow, while further digits are
      // still skipped: "1234567" gives 123456. The range checks below then reject it.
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
        // The dial string takes the rest of the line, so nothing can follow it. No OK is sent, as
        // the result comes when the dial ends.
        Dial(line.substr(i));
        return;
      case 'A':
        Answer();
        return;
      case 'O':
        number(&n);
        // Returns to a call that "+++" left open. The escape count is cleared so that old
        // characters cannot count towards a new escape.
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
      case 'E':
        number(&n);
        echo_ = n != 0;
        break;
      case 'V':
        number(&n);
        verbose_ = n != 0;
        break;
      case 'Q':
        number(&n);
        quiet_ = n == 1;
        break;
      case 'X':
        number(&n);
        // CheckDial and StartConnect compare the level with 2 and 3 to choose between NO DIAL
        // TONE, BUSY and NO CARRIER.
        if (n > 4) {
          Result(kError);
          return;
        }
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
        // The limit of 255 also keeps the index inside S_, which has 256 entries.
        if (!number(&n) || n > 255) {
          Result(kError);
          return;
        }
        // The selection outlasts the line: after "ATS7", a later "AT?" shows S7 and "AT=30" sets
        // it.
        selectedReg_ = n;
        if (i < line.size() && line[i] == '=') {
          ++i;
          int v = 0;
          number(&v);
          if (v > 255) {
            Result(kError);
            return;
          }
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
        if (v > 255) {
          Result(kError);
          return;
        }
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
        if (i >= line.size()) {
          Result(kError);
          return;
        }
        char c2 = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i++])));
        number(&n);
        if (c2 == 'F') Defaults();
        // &C, &D, &K, &S, &W, &V and the like are accepted: the link needs no setting.
        break;
      }
      // These prefixes take one more character and a number, so "\N3" is skipped as a whole and
      // not read as separate commands.
      case '\\':
      case '%':
        if (i < line.size()) ++i;
        number(&n);
        break;
      case 'B':
      case 'C':
      case 'L':
      case 'M':
      case 'N':
      case 'P':
      case 'T':
      case 'W':
      case 'Y':
        number(&n);
        break;
      default:
        // Commands before the unknown one keep their effect: "ATE0J" turns the echo off and then
        // answers ERROR.
        Result(kError);
        return;
    }
  }
  // One OK answers the whole line, an empty "AT" included.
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
    // A row without "=" is split at its first blank or tab, so "5551234 host:23" works too. A row
    // with neither is skipped.
    if (eq == std::string::npos) eq = row.find_first_of(" \t");
    if (eq == std::string::npos) continue;
    if (DigitsOf(Trim(row.substr(0, eq))) == want && !want.empty()) {
      *target = Trim(row.substr(eq + 1));
      // A matching row with no host does not end the search; the first match that names one wins.
      found = !target->empty();
    }
  }
  std::fclose(f);
  return found;
}

void VirtualModem::Dial(const std::string& dialString) {
  // The dial starts once the dial-tone wait (S6) has passed, as on a modem that dials
  // blind, so that its result comes seconds after the command like a real modem's: the
  // program's dial command ends with a pause and a flush of the command's reply, which would
  // otherwise swallow a CONNECT or BUSY that a local host gives at once.
  HangUp();
  pendingDial_ = dialString;
  dialCommandMs_ = PcNowMs();
  dialToneUntilMs_ = dialCommandMs_ + static_cast<int64_t>(S_[6]) * 1000;
  // HangUp clears this flag, so it is set after that call. Service then runs CheckDial, which
  // starts DialNow when the wait is over; the default S6 of 2 makes that 2000 ms.
  waitingTone_ = true;
  state_ = kDialing;
}

void VirtualModem::DialNow(const std::string& dialString) {
  // The state is idle during the parsing below, so a bad dial string needs only a result code
  // before returning.
  HangUp();
  std::string s = Trim(dialString);
  // One tone or pulse selector in front of the number (ATDT, ATDP), as on any Hayes modem.
  bool named = s.compare(0, 7, "telnet:") == 0 || s.compare(0, 7, "TELNET:") == 0;
  // "TELNET:" is tested first because its own "T" would otherwise be removed as the tone selector.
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
  // The prefix is read after the phone book look-up, so an entry can carry one and override the
  // configured telnet mode for its call.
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
  // Set before StartConnect, which may go on line or fail at once and then leaves its own state.
  state_ = kDialing;
  // The wait for carrier counts from the dial command, the dial-tone wait included.
  deadlineMs_ = dialCommandMs_ + static_cast<int64_t>(S_[7] ? S_[7] : 1) * 1000;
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
  // The request is on the heap and holds its own strings, since the resolver keeps using them
  // after this method has returned.
  lookup_ = new Lookup;
  lookup_->name = dialHost_;
  lookup_->service = dialPort_;
  lookup_->hints.ai_family = AF_UNSPEC;
  lookup_->hints.ai_socktype = SOCK_STREAM;
  lookup_->request.ar_name = lookup_->name.c_str();
  lookup_->request.ar_service = lookup_->service.c_str();
  lookup_->request.ar_request = &lookup_->hints;
  gaicb* list[1] = {&lookup_->request};
  // resolving_ is still false here, so FreeLookup deletes the request without trying to cancel it.
  if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
    FreeLookup();
    Drop(kNoCarrier);
    return;
  }
  resolving_ = true;
}

}  // namespace virtual_modem

using virtual_modem::VirtualModem;

ModemOptions ModemOptionsFromHost(int port) {
  ModemOptions o;
  o.port = port;
  char key[32];
  std::snprintf(key, sizeof key, "MODEM%d_LISTEN", port);
  o.listenAddress = HostSetting(key);
  std::snprintf(key, sizeof key, "MODEM%d_PACE", port);
  std::string pace = HostSetting(key);
  // Text that does not start with a number leaves the rate at 0, which means unpaced.
  uint32_t rate = 0;
  if (!pace.empty()) std::from_chars(pace.data(), pace.data() + pace.size(), rate);
  o.paceRate = rate;
  std::snprintf(key, sizeof key, "MODEM%d_PHONEBOOK", port);
  o.phonebook = HostSetting(key);
  std::snprintf(key, sizeof key, "MODEM%d_TELNET", port);
  std::string telnet = HostSetting(key);
  // Telnet stays on for an unset or unknown value; just these four lower-case words turn it off.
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

LineBackEnd* AdoptVirtualModemCall(const ModemOptions& options, const std::string& text,
                                   std::string* error) {
  std::vector<std::string> parts = LineHandOverParts(text, 4);
  int fd = -1;
  // The F_GETFD call checks that the number is a descriptor open in this process before a modem is
  // built around it.
  if (parts.size() != 4 ||
      std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), fd).ec != std::errc() ||
      fcntl(fd, F_GETFD) < 0) {
    *error = "no inherited call \"" + text + "\"";
    return nullptr;
  }
  auto* modem = new VirtualModem(options);
  if (!modem->StartListening(error)) {
    delete modem;
    return nullptr;
  }
  modem->AdoptCall(fd, parts[1] == "1", parts[2] == "1", parts[3] == "1");
  return modem;
}

int VirtualModemListenPort(LineBackEnd* modem) {
  // The cast gives null for another kind of back end and for a null pointer, and both report port
  // 0.
  auto* m = dynamic_cast<VirtualModem*>(modem);
  return m ? m->ListenPort() : 0;
}
