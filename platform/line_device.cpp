// Serial devices through termios.
#include "platform/line_device.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/line_lock.h"

namespace {
// How often a device that went away is looked for, and how often the node of an open one is
// compared with it.
constexpr int64_t kReopenMs = 500;
constexpr int64_t kNodeCheckMs = 1000;

// Raw mode, and the device to this program alone.
void PrepareDevice(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    // CREAD turns the receiver on. CLOCAL makes the driver ignore carrier, so a dropped DCD shows
    // up as a modem line bit instead of hanging up the descriptor.
    t.c_cflag |= CREAD | CLOCAL;
    tcsetattr(fd, TCSANOW, &t);
  }
  // Nobody else opens the device while this program has it (root excepted, as the kernel
  // has it).
  ioctl(fd, TIOCEXCL);
}
}  // namespace

// One descriptor serves both directions, and the base class closes it. The lines are read here so
// that ModemLines has a real answer before the first Service.
DeviceLine::DeviceLine(int fd, std::string path) : FdLine(fd, fd, true), path_(std::move(path)) {
  ReadLines();
}

DeviceLine::~DeviceLine() {
  // This runs before the base destructor closes the descriptor, which TIOCNXCL still needs. After
  // a hand-over both claims stay in force for the program that takes the line.
  if (handedOver_ || readFd_ < 0) return;
  ioctl(readFd_, TIOCNXCL);
  LineLockRelease(path_);
}

void DeviceLine::ReadLines() {
  int bits = 0;
  if (!hasLines_ || ioctl(readFd_, TIOCMGET, &bits) < 0) {
    hasLines_ = false;
    lines_ = kLineCts | kLineDsr | kLineDcd;
    return;
  }
  uint8_t l = 0;
  if (bits & TIOCM_CTS) l |= kLineCts;
  if (bits & TIOCM_DSR) l |= kLineDsr;
  if (bits & TIOCM_RI) l |= kLineRi;
  if (bits & TIOCM_CD) l |= kLineDcd;
  lines_ = l;
}

void DeviceLine::Service() {
  const int64_t now = PcNowMs();
  if (gone_) {
    TryReopen(now);
    return;
  }
  FdLine::Service();
  // eof_ is set by the base Service just above, on a read that hit the end or an error. The node
  // check catches a device that vanished without a read error, and runs about once a second
  // because it costs two system calls.
  if (eof_ || (now >= checkAtMs_ && NodeChanged())) {
    Lose();
    return;
  }
  ReadLines();  // once per poll, not at every MSR read
}

bool DeviceLine::NodeChanged() {
  checkAtMs_ = PcNowMs() + kNodeCheckMs;
  struct stat open {
  }, named{};
  if (fstat(readFd_, &open) < 0) return true;
  if (stat(path_.c_str(), &named) < 0) return true;
  // The inode is compared as well as the device number, because a node created anew can carry the
  // same number.
  return named.st_rdev != open.st_rdev || named.st_ino != open.st_ino;
}

void DeviceLine::Lose() {
  if (readFd_ >= 0) {
    ioctl(readFd_, TIOCNXCL);
    close(readFd_);
  }
  // With -1 in both, the base class's reads and writes do nothing until TryReopen stores a new
  // descriptor.
  readFd_ = writeFd_ = -1;
  gone_ = true;
  // Both queues are emptied so that bytes of the old connection never reach the program or the
  // device once it is back.
  in_.Clear();
  out_.Clear();
  retryAtMs_ = PcNowMs() + kReopenMs;
  PcSignalActivity();
}

void DeviceLine::TryReopen(int64_t now) {
  if (now < retryAtMs_) return;
  retryAtMs_ = now + kReopenMs;
  // The base constructor does not run on this path, so non-blocking mode and close-on-exec are
  // asked for here. O_NONBLOCK also keeps the open from waiting for carrier.
  const int fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  if (!isatty(fd)) {
    close(fd);
    return;
  }
  PrepareDevice(fd);
  readFd_ = writeFd_ = fd;
  eof_ = false;
  // gone_ and hasLines_ must be set before the settings are replayed: SetFormat and SetControl
  // only store their values while the device is gone.
  gone_ = false;
  hasLines_ = true;
  checkAtMs_ = now + kNodeCheckMs;
  if (haveFormat_) SetFormat(format_);
  if (haveControl_) SetControl(dtr_, rts_);
  ReadLines();
  PcSignalActivity();
}

int64_t DeviceLine::NextDueMs() {
  // While the device is away there is no descriptor to wake the wait, so the next retry time has
  // to do it.
  return gone_ ? retryAtMs_ : FdLine::NextDueMs();
}

size_t DeviceLine::Write(const uint8_t* data, size_t count) {
  // Refused while the device is away: taken and dropped, so nothing piles up for later.
  return gone_ ? count : FdLine::Write(data, count);
}

size_t DeviceLine::WriteRoom() {
  return gone_ ? 4096 : FdLine::WriteRoom();
}

std::string DeviceLine::Describe() {
  return gone_ ? path_ + ", gone: opened again when it is back" : path_;
}

uint8_t DeviceLine::ModemLines() {
  // Without real modem lines, lines_ is a constant "present", so the end of the line has to
  // override it.
  if (gone_ || (eof_ && !hasLines_)) return 0;
  return lines_;
}

void DeviceLine::SetControl(bool dtr, bool rts) {
  // Stored even when the device is away, for TryReopen to apply.
  dtr_ = dtr;
  rts_ = rts;
  haveControl_ = true;
  if (gone_ || !hasLines_) return;
  int bits = 0;
  if (ioctl(readFd_, TIOCMGET, &bits) < 0) return;
  bits &= ~(TIOCM_DTR | TIOCM_RTS);
  if (dtr) bits |= TIOCM_DTR;
  if (rts) bits |= TIOCM_RTS;
  ioctl(readFd_, TIOCMSET, &bits);
  // Read back at once, since a changed DTR or RTS can alter the inputs, as on a loopback plug.
  ReadLines();
}

unsigned LineSpeedConstant(uint32_t rate) {
  switch (rate) {
    case 50:
      return B50;
    case 75:
      return B75;
    case 110:
      return B110;
    case 150:
      return B150;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 1800:
      return B1800;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return B0;
  }
}

void DeviceLine::SetFormat(const LineFormat& format) {
  // The base works out the pacing first, even with the device gone: 9600 at 8-N-1 is 10 bits a
  // byte, so 0.96 bytes per millisecond.
  FdLine::SetFormat(format);
  format_ = format;
  haveFormat_ = true;
  if (gone_) return;
  termios t{};
  if (tcgetattr(readFd_, &t) < 0) return;
  cfmakeraw(&t);
  t.c_cflag |= CREAD | CLOCAL;
  // CSIZE is a mask of several bits, so the old size must be cleared before a new one is ORed in.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  static constexpr tcflag_t kSize[4] = {CS5, CS6, CS7, CS8};
  // Clamped to 5 through 8 to keep the index within the table: 7 gives kSize[2], which is CS7.
  int bits = format.dataBits < 5 ? 5 : (format.dataBits > 8 ? 8 : format.dataBits);
  t.c_cflag |= kSize[bits - 5];
  if (format.stopBits == 2) t.c_cflag |= CSTOPB;
  switch (format.parity) {
    case 1:
      t.c_cflag |= PARENB;
      break;
    case 2:
      t.c_cflag |= PARENB | PARODD;
      break;
#ifdef CMSPAR
    case 3:
      // With CMSPAR the parity bit is fixed: PARODD set makes it mark (1), and clear makes it
      // space (0).
      t.c_cflag |= PARENB | PARODD | CMSPAR;
      break;
    case 4:
      t.c_cflag |= PARENB | CMSPAR;
      break;
#endif
    default:
      break;
  }
  // The driver does XON/XOFF itself; the device passes every byte.
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  // With VMIN at 0 an idle line could read as 0 bytes, which FillIn takes for the end of the line.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  unsigned speed = LineSpeedConstant(format.rate);
  // B0 would tell the driver to hang up, so a rate without a constant leaves the speed as it was.
  if (speed != B0) {
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
  }
  tcsetattr(readFd_, TCSANOW, &t);
}

void DeviceLine::SetBreak(bool on) {
  if (gone_) return;
  ioctl(readFd_, on ? TIOCSBRK : TIOCCBRK, 0);
}

LineBackEnd* OpenDeviceLine(const std::string& path, std::string* error) {
  // The lock is taken before the device is touched, so each failure below has to release it.
  if (!LineLockAcquire(path, error)) return nullptr;
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // Another program holds the device for itself (TIOCEXCL) without a lock file.
    *error = path + (errno == EBUSY ? ": in use by another program"
                                    : ": " + std::string(std::strerror(errno)));
    LineLockRelease(path);
    return nullptr;
  }
  if (!isatty(fd)) {
    close(fd);
    LineLockRelease(path);
    *error = path + ": not a serial device";
    return nullptr;
  }
  PrepareDevice(fd);
  return new DeviceLine(fd, path);
}

std::string DeviceLine::HandOver() {
  if (readFd_ < 0) return std::string();
  PrepareHandOver();
  // Keeps the destructor from releasing the claims; TakeBack reverses this when the line stays
  // with this program.
  handedOver_ = true;
  return "devfd:" + std::to_string(readFd_) + ":" + path_;
}

void DeviceLine::TakeBack() {
  FdLine::TakeBack();
  handedOver_ = false;
}

LineBackEnd* AdoptDeviceLine(const std::string& text, std::string* error) {
  // Split at the first colon only: "5:/dev/a:b" gives descriptor 5 and path "/dev/a:b".
  std::vector<std::string> parts = LineHandOverParts(text, 2);
  int fd = -1;
  if (parts.size() != 2 ||
      std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), fd).ec != std::errc() ||
      fcntl(fd, F_GETFD) < 0) {
    *error = "no inherited device line \"" + text + "\"";
    return nullptr;
  }
  // The lock file names this process still: the replacement kept the PID.
  if (!LineLockAcquire(parts[1], error)) return nullptr;
  // PrepareDevice is not called, since the terminal's settings and exclusive mode persist while
  // the descriptor stays open.
  return new DeviceLine(fd, parts[1]);
}
