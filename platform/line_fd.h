// Line back ends on host descriptors: the byte queue they buffer through, and the plain pair
// of descriptors (the line of kxfer and of tests). Reads and writes are non-blocking and move
// whole buffers; the UART model takes and gives bytes from the queues, never per system call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/uart_model.h"

// A fixed-capacity ring of bytes.
class ByteQueue {
 public:
  explicit ByteQueue(size_t capacity) : buf_(capacity) {}
  size_t Size() const { return size_; }
  size_t Space() const { return buf_.size() - size_; }
  bool Empty() const { return size_ == 0; }
  void Clear() { head_ = size_ = 0; }
  size_t Push(const uint8_t* data, size_t count);
  size_t Pop(uint8_t* data, size_t max);
  // The contiguous free area after the data, and marking n bytes of it as filled.
  uint8_t* FreeSpan(size_t* n);
  void Commit(size_t n);
  // The contiguous data at the head, and dropping n bytes of it.
  const uint8_t* DataSpan(size_t* n) const;
  void Consume(size_t n);

 private:
  std::vector<uint8_t> buf_;
  size_t head_ = 0, size_ = 0;
};

// The line on a pair of descriptors (they may be the same one). Carrier and the other modem
// lines are present until the read side reaches its end (the peer went away).
//
// Output is held back while the program is busy producing it, so that a block the program
// queues byte by byte (polling between the bytes) leaves in one write: what the UART has
// shifted out is written when kLineWriteBatch bytes wait, when the oldest of them has waited
// kLineHoldMs, or when the program is about to wait or to call the disk (BeforeWait). The
// clock of these rules is the poll clock (PcPollNowMs), which may be a few calls late.
//
// The line holds no more than a port would: once the UART has programmed a rate, the bytes
// taken are counted against a clock of that rate (10 bits a byte at 8-N-1), and no more is
// taken than kLineInFlightMs of it (at least a FIFO's 16 bytes) ahead of what the line has
// carried by now. Without a rate (or with pacing off), no more than kLineInFlightBytes wait in
// the queue and in the kernel's output buffer of the descriptor together (as far as the
// descriptor tells, TIOCOUTQ: a terminal, a pseudo-terminal or a socket). So what
// the program has handed over is what a real port would have sent, and a windowed or streaming
// protocol's idea of "sent" stays true (its sent blocks are still in its ring when a reply
// names them). A serial device paces the same way in the kernel; the count here keeps the
// kernel's buffer from running ahead of it.
constexpr size_t kLineWriteBatch = 4096;
constexpr int64_t kLineHoldMs = 2;
constexpr int kLineInFlightMs = 8;
constexpr size_t kLineInFlightBytes = 4096;

class FdLine : public LineBackEnd {
 public:
  FdLine(int readFd, int writeFd, bool closeOnDelete);
  ~FdLine() override;
  // A line that has ended is no longer watched: its descriptor stays ready (hung up) and
  // would end every wait at once.
  int Fd() override { return eof_ ? -1 : readFd_; }
  bool WantWrite() override { return !out_.Empty() && writeFd_ == readFd_; }
  int64_t NextDueMs() override;
  void Service() override;
  void BeforeWait() override { FlushOut(); }
  size_t Write(const uint8_t* data, size_t count) override;
  size_t WriteRoom() override;
  void SetFormat(const LineFormat& format) override;
  // Whether the programmed rate paces the line (on by default). Off, the line runs as fast as
  // the far end reads, with no more than kLineInFlightBytes on their way.
  void PaceAtRate(bool on) { paceAtRate_ = on; }
  size_t Unsent() override { return out_.Size(); }
  size_t Available() override { return in_.Size(); }
  size_t Read(uint8_t* data, size_t max) override;
  uint8_t ModemLines() override;
  void SetControl(bool dtr, bool rts) override;
  std::string Describe() override;
  int LineDescriptor() override { return readFd_; }
  // "fd:R,W": the same descriptors, taken back by OpenFdList.
  std::string HandOver() override;
  void TakeBack() override;
  bool AtEnd() const { return eof_; }
  size_t Pending() const { return out_.Size(); }

 protected:
  // Writes out what is held and keeps the descriptors across the replacement.
  void PrepareHandOver();
  // Reads what the descriptor has (as far as the queue has room); now is the clock as this
  // poll read it. The end of the descriptor or an error sets the end of the line.
  void FillIn(int64_t now);
  // Writes what is queued as far as the descriptor takes it.
  void FlushOut();
  int readFd_, writeFd_;
  bool closeOnDelete_;
  bool eof_ = false;
  int64_t heldSinceMs_ = 0;   // clock time when the oldest byte of out_ was queued
  int64_t emptyReadMs_ = -1;  // clock time of the last read that found nothing, or -1
  // What the kernel holds of what was written (TIOCOUTQ), read at most once a millisecond.
  size_t KernelQueued(int64_t now);
  double bytesPerMs_ = 0;  // the programmed rate (0: none)
  bool paceAtRate_ = true;
  bool blocked_ = false;     // the UART was refused room: wake it when there is some again
  bool outqWorks_ = true;    // TIOCOUTQ answers on the write descriptor
  int64_t outqReadMs_ = -1;  // when it was last asked
  size_t outqBytes_ = 0;     // what it said then
  double lineFreeMs_ = 0;    // when the line has carried every byte taken
  ByteQueue in_, out_;
};

// "R,W" (two descriptor numbers) or "N" (one for both): a line on descriptors the program
// inherited. nullptr with the reason in *error when they are not open.
LineBackEnd* OpenFdList(const std::string& list, std::string* error);
// Makes a descriptor non-blocking (for the line back ends).
void LineSetNonBlocking(int fd);
// Keeps a descriptor open across the replacement of the program (clears close-on-exec).
void LineKeepAcrossExec(int fd);
// Closes a line's descriptor on exec, unless it is one of the standard three: the programs
// the user starts (the shell, a batch file, a protocol program) do not hold the line open
// behind the program's back; a door gets it by a hand-over only.
void LineCloseOnExec(int fd);
// Writes what the queue holds to the descriptor, waiting up to ms for it to take it; true when
// all of it went out.
bool LineWriteAll(int fd, ByteQueue* queue, int ms);
// The parts of a hand-over text ("5:1:0" and the like) separated by colons; the last part
// takes the rest of the text (a path or a command may hold colons).
std::vector<std::string> LineHandOverParts(const std::string& text, size_t parts);
