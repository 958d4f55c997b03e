// Buffered non-blocking I/O on host descriptors for the line back ends.
#include "platform/line_fd.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/clock.h"

namespace {
constexpr size_t kQueueSize = 64 * 1024;
}

size_t ByteQueue::Push(const uint8_t* data, size_t count) {
  // The usual case, a few bytes that fit in the free area after the data: one copy.
  size_t n = 0;
  uint8_t* span = FreeSpan(&n);
  if (count <= n) {
    std::memcpy(span, data, count);
    Commit(count);
    return count;
  }
  size_t done = 0;
  while (done < count) {
    span = FreeSpan(&n);
    if (n == 0) break;
    if (n > count - done) n = count - done;
    std::memcpy(span, data + done, n);
    Commit(n);
    done += n;
  }
  return done;
}

size_t ByteQueue::Pop(uint8_t* data, size_t max) {
  // The usual case, a FIFO load from data that lies in one piece: one copy.
  if (max <= size_ && head_ + max <= buf_.size()) {
    std::memcpy(data, buf_.data() + head_, max);
    Consume(max);
    return max;
  }
  size_t done = 0;
  while (done < max) {
    size_t n = 0;
    const uint8_t* span = DataSpan(&n);
    if (n == 0) break;
    if (n > max - done) n = max - done;
    std::memcpy(data + done, span, n);
    Consume(n);
    done += n;
  }
  return done;
}

uint8_t* ByteQueue::FreeSpan(size_t* n) {
  size_t cap = buf_.size();
  size_t tail = head_ + size_;
  if (tail >= cap) tail -= cap;
  if (size_ == cap) {
    *n = 0;
  } else if (tail >= head_) {
    *n = cap - tail;
  } else {
    *n = head_ - tail;
  }
  return buf_.data() + tail;
}

void ByteQueue::Commit(size_t n) {
  size_ += n;
}

const uint8_t* ByteQueue::DataSpan(size_t* n) const {
  size_t cap = buf_.size();
  *n = (head_ + size_ <= cap) ? size_ : cap - head_;
  return buf_.data() + head_;
}

void ByteQueue::Consume(size_t n) {
  head_ += n;
  if (head_ >= buf_.size()) head_ -= buf_.size();
  size_ -= n;
  if (size_ == 0) head_ = 0;
}

void LineSetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void LineKeepAcrossExec(int fd) {
  int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
}

void LineCloseOnExec(int fd) {
  if (fd <= 2) return;
  int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

bool LineWriteAll(int fd, ByteQueue* queue, int ms) {
  const int64_t end = PcNowMs() + ms;
  while (!queue->Empty()) {
    size_t n = 0;
    const uint8_t* span = queue->DataSpan(&n);
    ssize_t put = write(fd, span, n);
    if (put > 0) {
      queue->Consume(static_cast<size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const int64_t left = end - PcNowMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(left));
  }
  return true;
}

std::vector<std::string> LineHandOverParts(const std::string& text, size_t parts) {
  std::vector<std::string> out;
  size_t start = 0;
  while (out.size() + 1 < parts) {
    size_t colon = text.find(':', start);
    if (colon == std::string::npos) break;
    out.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
  out.push_back(text.substr(start));
  return out;
}

void FdLine::PrepareHandOver() {
  if (writeFd_ >= 0) LineWriteAll(writeFd_, &out_, 2000);
  if (readFd_ >= 0) LineKeepAcrossExec(readFd_);
  if (writeFd_ >= 0) LineKeepAcrossExec(writeFd_);
}

std::string FdLine::HandOver() {
  if (readFd_ < 0 || eof_) return std::string();
  PrepareHandOver();
  return "fd:" + std::to_string(readFd_) + "," + std::to_string(writeFd_);
}

void FdLine::TakeBack() {
  LineCloseOnExec(readFd_);
  LineCloseOnExec(writeFd_);
}

FdLine::FdLine(int readFd, int writeFd, bool closeOnDelete)
    : readFd_(readFd),
      writeFd_(writeFd),
      closeOnDelete_(closeOnDelete),
      in_(kQueueSize),
      out_(kQueueSize) {
  LineSetNonBlocking(readFd_);
  if (writeFd_ != readFd_) LineSetNonBlocking(writeFd_);
  LineCloseOnExec(readFd_);
  LineCloseOnExec(writeFd_);
}

FdLine::~FdLine() {
  if (closeOnDelete_) {
    close(readFd_);
    if (writeFd_ != readFd_) close(writeFd_);
  }
}

void FdLine::FillIn(int64_t now) {
  if (eof_ || readFd_ < 0) return;
  // The program polls for every byte it takes from the ring. After a read that found nothing,
  // the descriptor is read again only once the wait has seen it ready or the clock has moved
  // on a millisecond: a poll between two waits then costs no system call.
  if (!PcSourceReady(this) && emptyReadMs_ == now) return;
  for (int tries = 0; tries < 2; ++tries) {
    size_t n = 0;
    uint8_t* span = in_.FreeSpan(&n);
    if (n == 0) return;
    ssize_t got = read(readFd_, span, n);
    if (got > 0) {
      in_.Commit(static_cast<size_t>(got));
      PcSignalActivity();
      // A read that took less than it asked for has emptied the descriptor: as after an
      // empty read, the next one waits for the wait or the next millisecond.
      emptyReadMs_ = static_cast<size_t>(got) < n ? now : -1;
      if (static_cast<size_t>(got) < n) return;
    } else if (got == 0) {
      eof_ = true;
      PcSignalActivity();
      return;
    } else {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        eof_ = true;  // EIO: the other side of a pseudo-terminal closed
        PcSignalActivity();
      } else {
        emptyReadMs_ = now;
      }
      return;
    }
  }
}

void FdLine::FlushOut() {
  while (!out_.Empty() && writeFd_ >= 0) {
    size_t n = 0;
    const uint8_t* span = out_.DataSpan(&n);
    ssize_t put = write(writeFd_, span, n);
    if (put > 0) {
      out_.Consume(static_cast<size_t>(put));
      outqBytes_ += static_cast<size_t>(put);  // in the kernel now, until it is asked again
    } else {
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) out_.Clear();  // peer gone
      return;
    }
  }
}

int64_t FdLine::NextDueMs() {
  int64_t due = -1;
  // A separate write descriptor is not watched: come back soon while output waits.
  if (!out_.Empty() && writeFd_ != readFd_) due = PcNowMs() + 2;
  if (bytesPerMs_ > 0 && paceAtRate_) {
    // While the line carries what it took, the UART may have more that it could not hand
    // over: come back once half of it has been carried, so that a wake-up a little late
    // still finds the line busy.
    const int64_t now = PcNowMs();
    if (lineFreeMs_ > double(now)) {
      const double limit = std::max(16.0, bytesPerMs_ * kLineInFlightMs);
      const int64_t when = std::max(now + 1, int64_t(lineFreeMs_ - limit / 2 / bytesPerMs_));
      if (due < 0 || when < due) due = when;
    }
  } else if (blocked_) {
    // The kernel's queue drains as the far end reads: look again soon.
    const int64_t when = PcNowMs() + 1;
    if (due < 0 || when < due) due = when;
  }
  return due;
}

void FdLine::SetFormat(const LineFormat& format) {
  const int bits = 1 + format.dataBits + (format.parity != 0 ? 1 : 0) + format.stopBits;
  bytesPerMs_ = format.rate > 0 ? double(format.rate) / (1000.0 * bits) : 0;
}

size_t FdLine::KernelQueued(int64_t now) {
  if (!outqWorks_ || writeFd_ < 0) return 0;
  // Asked again once the clock has moved, or when what it said last would refuse the UART
  // (the far end may have read meanwhile; a clock that stands still must not stop the line).
  if (now != outqReadMs_ || out_.Size() + outqBytes_ >= kLineInFlightBytes) {
    int queued = 0;
    if (ioctl(writeFd_, TIOCOUTQ, &queued) != 0) {
      outqWorks_ = false;  // a pipe or a file: it cannot tell
      return 0;
    }
    outqReadMs_ = now;
    outqBytes_ = queued > 0 ? size_t(queued) : 0;
  }
  return outqBytes_;
}

size_t FdLine::WriteRoom() {
  size_t room = 0;
  if (bytesPerMs_ <= 0 || !paceAtRate_) {
    const size_t waiting = out_.Size() + KernelQueued(PcPollNowMs());
    room = std::min(out_.Space(), waiting < kLineInFlightBytes ? kLineInFlightBytes - waiting : 0);
  } else {
    const double now = double(PcPollNowMs());
    const double limit = std::max(16.0, bytesPerMs_ * kLineInFlightMs);
    const double inFlight = lineFreeMs_ > now ? (lineFreeMs_ - now) * bytesPerMs_ : 0;
    const double free = limit - inFlight;
    room = free < 1 ? 0 : std::min(out_.Space(), size_t(free));
  }
  blocked_ = room < 16;
  return room;
}

void FdLine::Service() {
  // One reading of the clock serves both directions: a poll runs for every few bytes.
  const int64_t now = PcPollNowMs();
  if (!out_.Empty() && (out_.Size() >= kLineWriteBatch || now - heldSinceMs_ >= kLineHoldMs))
    FlushOut();
  FillIn(now);
}

size_t FdLine::Write(const uint8_t* data, size_t count) {
  const size_t room = WriteRoom();
  // Refused bytes, or too little room left for a FIFO's worth: the UART is woken when the
  // line has carried enough (NextDueMs).
  blocked_ = count > room || room - count < 16;
  count = std::min(count, room);
  if (count == 0) return 0;
  if (out_.Empty()) heldSinceMs_ = PcPollNowMs();
  size_t took = out_.Push(data, count);
  if (bytesPerMs_ > 0 && paceAtRate_) {
    const double now = double(PcPollNowMs());
    lineFreeMs_ = std::max(lineFreeMs_, now) + double(took) / bytesPerMs_;
  }
  if (out_.Space() == 0) FlushOut();
  return took;
}

size_t FdLine::Read(uint8_t* data, size_t max) {
  if (in_.Empty()) return 0;
  return in_.Pop(data, max);
}

uint8_t FdLine::ModemLines() {
  return eof_ ? 0 : static_cast<uint8_t>(kLineCts | kLineDsr | kLineDcd);
}

void FdLine::SetControl(bool dtr, bool rts) {
  (void)dtr;
  (void)rts;
}

std::string FdLine::Describe() {
  if (readFd_ == writeFd_) return "fd " + std::to_string(readFd_);
  return "fd " + std::to_string(readFd_) + "," + std::to_string(writeFd_);
}

LineBackEnd* OpenFdList(const std::string& list, std::string* error) {
  int r = -1, w = -1;
  const char* p = list.data();
  const char* end = p + list.size();
  auto res = std::from_chars(p, end, r);
  if (res.ec != std::errc()) {
    *error = "bad descriptor list \"" + list + "\"";
    return nullptr;
  }
  w = r;
  if (res.ptr < end && *res.ptr == ',') {
    auto res2 = std::from_chars(res.ptr + 1, end, w);
    if (res2.ec != std::errc() || res2.ptr != end) {
      *error = "bad descriptor list \"" + list + "\"";
      return nullptr;
    }
  } else if (res.ptr != end) {
    *error = "bad descriptor list \"" + list + "\"";
    return nullptr;
  }
  if (fcntl(r, F_GETFD) < 0 || fcntl(w, F_GETFD) < 0) {
    *error = "descriptor " + list + " is not open";
    return nullptr;
  }
  return new FdLine(r, w, false);
}
