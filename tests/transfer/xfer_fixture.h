// Shared by the transfer tests: a scripted line on COM1 and a fixture that sets up the
// emulated PC, the serial port, the settings and the transfer window.
//
// A conversation is a list of steps: {Tx, bytes} are bytes the program must send next,
// {Rx, bytes} bytes the peer sends once every earlier step has happened, {Wait, ms} lets the
// clock run that long before the next step, {Drop} makes the carrier go away. The line
// records a short text of what went wrong, so a failure reads as a diff, and drops the
// carrier there, so that a program waiting for replies that will never come ends at once.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/flags.h"
#include "base/settings.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/screen.h"
#include "platform/uart_model.h"
#include "serial/modem.h"
#include "serial/uart.h"
#include "terminal/terminal.h"
#include "tests/support/pc_fixture.h"
#include "transfer/framing.h"
#include "transfer/headless.h"
#include "transfer/receiver.h"
#include "transfer/sender.h"
#include "transfer/stats.h"

enum StepKind { Tx, Rx, Wait, Drop, TxAny };
struct Step {
  StepKind kind;
  std::string bytes;
  int64_t ms = 0;
};
inline Step WaitMs(int64_t ms) {
  return Step{Wait, "", ms};
}
// The cancel sequence as either side sends it: five CAN, five backspaces.
const std::string kCancelS = "\x18\x18\x18\x18\x18\x08\x08\x08\x08\x08";
// Any n bytes sent (a block whose exact bytes the test does not pin down).
inline Step TxBytes(int64_t n) {
  return Step{TxAny, "", n};
}

inline std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// CRC-16/XMODEM computed bit by bit here, independently of the code under test.
inline uint16_t RefCrc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char c : data) {
    crc ^= uint16_t(c << 8);
    for (int i = 0; i < 8; ++i) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// A block as the line carries it: header, number, complement, data (padded with SUB to the
// block size), check (checksum when crc is false).
inline std::string Block(uint8_t header, int number, const std::string& data, bool crc = true) {
  size_t size = header == kStx ? 1024 : header == kMegaBlock ? 512 : 128;
  std::string d = data;
  d.resize(size, char(kSub));
  std::string out;
  out += char(header);
  out += char(number & 0xFF);
  out += char(~number & 0xFF);
  out += d;
  if (crc) {
    const uint16_t c = RefCrc16(d);
    out += char(c >> 8);
    out += char(c & 0xFF);
  } else {
    unsigned sum = 0;
    for (unsigned char c : d) sum += c;
    out += char(sum & 0xFF);
  }
  return out;
}
// A SEAlink or MegaLink reply: ACK or NAK, the block number and its complement.
inline std::string PairedReply(uint8_t reply, int n) {
  return std::string(1, char(reply)) + char(n) + char(~n & 0xFF);
}
// Block 0 with data zero-filled (Ymodem header) instead of SUB.
inline std::string Header0(uint8_t header, const std::string& data, bool crc = true) {
  std::string d = data;
  d.resize(128, '\0');
  std::string out;
  out += char(header);
  out += '\0';
  out += char(0xFF);
  out += d;
  if (crc) {
    const uint16_t c = RefCrc16(d);
    out += char(c >> 8);
    out += char(c & 0xFF);
  } else {
    unsigned sum = 0;
    for (unsigned char c : d) sum += c;
    out += char(sum & 0xFF);
  }
  return out;
}

// The WXmodem form of a block on the line: SYN, then every NUL, DLE, XON, XOFF and SYN
// escaped as DLE and the byte XOR 40h.
inline std::string Wx(const std::string& block) {
  std::string out = "\x16";
  for (unsigned char c : block) {
    if (c == 0 || c == 0x10 || c == 0x11 || c == 0x13 || c == 0x16) {
      out += char(0x10);
      out += char(c ^ 0x40);
    } else {
      out += char(c);
    }
  }
  return out;
}

class ScriptLine : public LineBackEnd {
 public:
  explicit ScriptLine(std::vector<Step> steps) : steps_(std::move(steps)) {}
  size_t Write(const uint8_t* data, size_t count) override {
    sent_.append(reinterpret_cast<const char*>(data), count);
    pending_.append(reinterpret_cast<const char*>(data), count);
    Match();
    return count;
  }
  size_t Available() override { return in_.size(); }
  size_t Read(uint8_t* data, size_t max) override {
    size_t n = std::min(max, in_.size());
    for (size_t i = 0; i < n; ++i) data[i] = uint8_t(in_[i]);
    in_.erase(0, n);
    return n;
  }
  uint8_t ModemLines() override { return carrier_ ? (kLineCts | kLineDsr | kLineDcd) : kLineCts; }
  void SetControl(bool dtr, bool rts) override {
    if (onControl) onControl(dtr, rts);
  }
  std::string Describe() override { return "script"; }
  void Service() override { Advance(); }
  int64_t NextDueMs() override {
    if (pos_ < steps_.size() && steps_[pos_].kind == Wait && waitStart_ >= 0) {
      return waitStart_ + steps_[pos_].ms;
    }
    return pos_ < steps_.size() && steps_[pos_].kind != Tx && steps_[pos_].kind != TxAny ? PcNowMs()
                                                                                         : -1;
  }

  // The conversation starts once the port is open and set up.
  void Begin() {
    begun_ = true;
    Advance();
  }
  bool Done() const { return pos_ >= steps_.size(); }
  const std::string& Error() const { return error_; }
  // Everything sent after the script ended (or after a mismatch).
  const std::string& Extra() const { return pending_; }
  const std::string& Sent() const { return sent_; }
  size_t Position() const { return pos_; }
  // The clock time at which a step was done (bytes delivered, sent bytes matched), or -1.
  int64_t DoneAt(size_t step) const { return step < doneAt_.size() ? doneAt_[step] : -1; }
  // Told every setting of DTR and RTS the UART passes on.
  std::function<void(bool dtr, bool rts)> onControl;
  // Called once the program sent something the script did not expect.
  std::function<void()> onMismatch;
  // The bytes taken by the TxAny steps, in order.
  const std::vector<std::string>& AnyBytes() const { return anyBytes_; }

 private:
  void Passed() {
    doneAt_.resize(pos_ + 1, -1);
    doneAt_[pos_] = PcNowMs();
    ++pos_;
  }
  void Match() {
    while (error_.empty() && pos_ < steps_.size() &&
           (steps_[pos_].kind == Tx || steps_[pos_].kind == TxAny)) {
      if (steps_[pos_].kind == TxAny) {
        const size_t want = size_t(steps_[pos_].ms);
        if (pending_.size() < want) return;
        anyBytes_.push_back(pending_.substr(0, want));
        pending_.erase(0, want);
        Passed();
        Advance();
        continue;
      }
      const std::string& want = steps_[pos_].bytes;
      const size_t n = std::min(want.size(), pending_.size());
      if (pending_.compare(0, n, want, 0, n) != 0) {
        error_ = "step " + std::to_string(pos_) + ": want tx " + Hex(want) + ", got tx " +
                 Hex(pending_.substr(0, want.size()));
        carrier_ = false;  // the program stops at its next carrier check, not at a timeout
        if (onMismatch) onMismatch();
        return;
      }
      if (n < want.size()) return;
      pending_.erase(0, n);
      Passed();
      Advance();
    }
  }
  void Advance() {
    while (begun_ && error_.empty() && pos_ < steps_.size()) {
      Step& s = steps_[pos_];
      if (s.kind == Rx) {
        in_ += s.bytes;
        Passed();
        PcSignalActivity();
      } else if (s.kind == Drop) {
        carrier_ = false;
        Passed();
      } else if (s.kind == Wait) {
        if (waitStart_ < 0) waitStart_ = PcNowMs();
        if (PcNowMs() < waitStart_ + s.ms) return;
        waitStart_ = -1;
        Passed();
      } else {
        Match();
        return;
      }
    }
  }
  std::vector<Step> steps_;
  size_t pos_ = 0;
  std::string in_, sent_, pending_, error_;
  std::vector<std::string> anyBytes_;
  std::vector<int64_t> doneAt_;
  bool carrier_ = true;
  bool begun_ = false;
  int64_t waitStart_ = -1;
};

class XferTest : public PcTest {
 protected:
  void SetUp() override {
    PcTest::SetUp();
    TransferStationReset();
    ResetTransfer();
    Messages().clear();
  }
  // The transfer layer and the port as a test starts with them; also ends a conversation, so
  // that a test can hold a second one (the settings stay as the test left them).
  void ResetTransfer() {
    if (opened_) ComClose();
    opened_ = false;
    TransferLayerReset();
    transferHooks.ask = [](TransferQuestion q, const char*) {
      return int(q == kAskOverwrite ? 'Y' : 'N');
    };
    transferHooks.message = Record;
    PcUartReset();
    ComReset();
    Settings.comPort = 1;
  }
  void TearDown() override {
    if (opened_) ComClose();
    PcUartReset();
    ClosePipes();
    PcTest::TearDown();
  }
  // Attaches COM1 to a pair of pipes, a descriptor line that holds output back until the
  // program waits or pushes it, and opens the port at 115200 bit/s. PipeIn is where the test
  // writes what the program receives, PipeOut (non-blocking) where it reads what was sent.
  bool OpenPipeLine() {
    int toProgram[2], fromProgram[2];
    if (pipe(toProgram) != 0) return false;
    if (pipe(fromProgram) != 0) {
      close(toProgram[0]);
      close(toProgram[1]);
      return false;
    }
    pipes_ = {toProgram[0], toProgram[1], fromProgram[0], fromProgram[1]};
    if (!PcUartAttachFds(1, toProgram[0], fromProgram[1])) return false;
    ComOpen();
    ComSetLine(115200, 115200, 1, 8, 0);
    opened_ = true;
    fcntl(fromProgram[0], F_SETFL, O_NONBLOCK);
    return true;
  }
  int PipeIn() const { return pipes_[1]; }
  int PipeOut() const { return pipes_[2]; }
  // Closes the port and the pipes of OpenPipeLine.
  void ClosePipeLine() {
    if (opened_) ComClose();
    opened_ = false;
    PcUartReset();
    ClosePipes();
  }
  // Attaches the conversation to COM1 and opens the port.
  ScriptLine* Converse(std::vector<Step> steps) {
    line_ = new ScriptLine(std::move(steps));
    // A key ends the carrier-loss alarm that follows the dropped carrier of a mismatch.
    // (A few, as a key may be taken by the look for Esc before the alarm begins.)
    line_->onMismatch = [this] {
      for (int i = 1; i <= 5; ++i) TypeKeysAt(PcNowMs() + 100 * i, "x");
    };
    PcUartAttach(1, line_, true);
    ComOpen();
    ComSetLine(9600, 9600, 1, 8, 0);
    opened_ = true;
    WinOpen(5, 1, 76, 16, "Transfer");
    line_->Begin();
    return line_;
  }
  void ExpectConversationDone() {
    EXPECT_EQ(line_->Error(), "");
    EXPECT_TRUE(line_->Done()) << "stopped at step " << line_->Position();
  }
  // Messages the transfer printed, one per line.
  static std::string& Messages() {
    static std::string text;
    return text;
  }
  static void Record(const char* text) {
    Messages() += text;
    Messages() += "\n";
  }
  ScriptLine* line_ = nullptr;
  bool opened_ = false;

 private:
  void ClosePipes() {
    for (int& fd : pipes_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }
  std::array<int, 4> pipes_ = {-1, -1, -1, -1};
};
