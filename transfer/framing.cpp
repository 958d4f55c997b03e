// Block framing, checks and the receive primitive of the transfer protocols.
#include "transfer/framing.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/settings.h"
#include "base/timing.h"
#include "console/keyboard.h"
#include "platform/dos.h"
#include "platform/events.h"
#include "serial/modem.h"
#include "serial/uart.h"
#include "terminal/terminal.h"

constinit TransferFlags TransferMode{};
constinit int16_t transferAlive = 0;
constinit int16_t outstanding = 0;
constinit uint16_t checkHigh = 0, checkLow = 0, receivedHigh = 0, receivedLow = 0, crcStart = 0;
constinit bool blockNumberCheck = false;
constinit uint8_t blockNumberWanted = 0;
constinit uint8_t lastBlockSent = 0;
void (*ContinueResetErrors)() = nullptr;
constinit int32_t transferErrorsAll = 0;
constinit bool cancelSent = false;
char transferFailure[200] = {};

namespace {

// Start request bytes kept by FlushKeepingStart for the next BlockReceive.
uint8_t kept[3] = {};
int keptCount = 0;
int keptTaken = 0;

// The next received byte: a kept one first, then the ring.
int NextByte() {
  if (keptTaken < keptCount) return kept[keptTaken++];
  return ComGetByte();
}

bool StartRequest(uint8_t b) {
  return b == kStartCrc || b == kNak || b == kStartG || b == kStartW;
}

constexpr char kDefaultEscapes[] = {char(kDle), char(kXon), char(kXoff), char(kSyn), 0};
constexpr char kMegaEscapes[] = {char(kDle), char(kXon), char(kXoff), '@', char(kCr), 0};

// Transmission checks for Esc and carrier after the first byte and then after every 66th.
constexpr int kAbortCheckEvery = 65;

bool NeedsEscape(uint8_t byte) {
  return byte == 0 || std::strchr(TransferMode.escapeSet, byte) != nullptr;
}

// The check registers move eight bits at a time. The register's outgoing byte, shifted
// through the eight steps of the bitwise rule with zero data bits, gives the feedback; the
// rest of the register and the data bits only move along (the rule is linear), so a table of
// the 256 feedbacks yields exactly the register the bit-by-bit rule would.
constexpr std::array<uint16_t, 256> kCrc16Feedback = [] {
  std::array<uint16_t, 256> t{};
  for (unsigned x = 0; x < 256; ++x) {
    uint16_t r = uint16_t(x << 8);
    for (int bit = 0; bit < 8; ++bit) r = uint16_t((r & 0x8000) ? (r << 1) ^ 0x1021 : r << 1);
    t[x] = r;
  }
  return t;
}();

constexpr std::array<uint32_t, 256> kCrc32Feedback = [] {
  std::array<uint32_t, 256> t{};
  for (unsigned x = 0; x < 256; ++x) {
    uint32_t r = x;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    t[x] = r;
  }
  return t;
}();

void CheckBits(uint8_t byte) {
  if (TransferMode.checkType == 0) {
    checkHigh = uint16_t((checkHigh + byte) & 0xFF);
    return;
  }
  if (TransferMode.checkType == 1) {
    // Bits enter at the low end, most significant first; bit 15 leaves and feeds back.
    checkHigh = uint16_t(kCrc16Feedback[checkHigh >> 8] ^ uint16_t(checkHigh << 8) ^ byte);
    return;
  }
  // One 32-bit register: bits enter at bit 31, least significant first; bit 0 feeds back.
  uint32_t reg = (uint32_t(checkHigh) << 16) | checkLow;
  reg = kCrc32Feedback[reg & 0xFF] ^ (reg >> 8) ^ (uint32_t(byte) << 24);
  checkHigh = uint16_t(reg >> 16);
  checkLow = uint16_t(reg & 0xFFFF);
}

constexpr uint16_t Crc16Step(uint16_t reg, uint8_t byte) {
  return uint16_t(kCrc16Feedback[reg >> 8] ^ uint16_t(reg << 8) ^ byte);
}
constexpr uint32_t Crc32Step(uint32_t reg, uint8_t byte) {
  return kCrc32Feedback[reg & 0xFF] ^ (reg >> 8) ^ (uint32_t(byte) << 24);
}

// Several bytes at a time. Both registers are linear, so n steps give the sum of what each
// part alone becomes: every byte of the register shifted through the n steps without data,
// and each data byte shifted through the steps after the one it entered in. A table per part
// holds those results. CRC-16, eight bytes: the register's high and low byte after eight
// steps, data bytes 0 to 5 after seven down to two (bytes 6 and 7 end up as they entered, the
// high and low byte of the register). CRC-32, four bytes: the register's four bytes after
// four steps (the data bytes end up as they entered, the first in the low byte).
constexpr std::array<std::array<uint16_t, 256>, 8> kCrc16Run8 = [] {
  std::array<std::array<uint16_t, 256>, 8> t{};
  auto steps = [](uint16_t reg, int n) {
    for (int i = 0; i < n; ++i) reg = Crc16Step(reg, 0);
    return reg;
  };
  for (unsigned x = 0; x < 256; ++x) {
    t[0][x] = steps(uint16_t(x << 8), 8);
    t[1][x] = steps(uint16_t(x), 8);
    for (int k = 0; k < 6; ++k) t[size_t(2 + k)][x] = steps(uint16_t(x), 7 - k);
  }
  return t;
}();

constexpr std::array<std::array<uint32_t, 256>, 4> kCrc32Run4 = [] {
  std::array<std::array<uint32_t, 256>, 4> t{};
  for (unsigned x = 0; x < 256; ++x) {
    for (int part = 0; part < 4; ++part) {
      uint32_t r = uint32_t(x) << (8 * part);
      for (int step = 0; step < 4; ++step) r = Crc32Step(r, 0);
      t[size_t(part)][x] = r;
    }
  }
  return t;
}();

// CheckBits over a run of bytes, with the check type decided once and the register held in a
// local for the whole run.
void CheckRun(const uint8_t* data, size_t count) {
  if (TransferMode.checkType == 0) {
    unsigned sum = checkHigh;
    for (size_t i = 0; i < count; ++i) sum += data[i];
    checkHigh = uint16_t(sum & 0xFF);
    return;
  }
  size_t i = 0;
  if (TransferMode.checkType == 1) {
    uint16_t reg = checkHigh;
    const auto& t = kCrc16Run8;
    for (; i + 8 <= count; i += 8) {
      const uint8_t* d = data + i;
      reg = uint16_t(t[0][reg >> 8] ^ t[1][reg & 0xFF] ^ t[2][d[0]] ^ t[3][d[1]] ^ t[4][d[2]] ^
                     t[5][d[3]] ^ t[6][d[4]] ^ t[7][d[5]] ^ (d[6] << 8) ^ d[7]);
    }
    for (; i < count; ++i) reg = Crc16Step(reg, data[i]);
    checkHigh = reg;
    return;
  }
  uint32_t reg = (uint32_t(checkHigh) << 16) | checkLow;
  for (; i + 4 <= count; i += 4) {
    const uint8_t* d = data + i;
    const uint32_t word = d[0] | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
    reg = kCrc32Run4[0][reg & 0xFF] ^ kCrc32Run4[1][(reg >> 8) & 0xFF] ^
          kCrc32Run4[2][(reg >> 16) & 0xFF] ^ kCrc32Run4[3][reg >> 24] ^ word;
  }
  for (; i < count; ++i) reg = Crc32Step(reg, data[i]);
  checkHigh = uint16_t(reg >> 16);
  checkLow = uint16_t(reg & 0xFFFF);
}

// Receive state of one BlockReceive call.
struct ReadState {
  TransferBlock* block;
  int requested;    // R
  int target;       // T
  int checkLimit;   // L
  int32_t timeout;  // current timeout
  uint8_t header;   // H
  bool escapePending;
};

int32_t EotQuietHundredths() {
  const uint32_t rate = comPort.lineRate != 0 ? comPort.lineRate : 2400;
  const int32_t tenChars = int32_t((100 * 100 + rate - 1) / rate);  // 100 bits, in hundredths
  return std::clamp(tenChars, 2, 98);
}

void StoreByte(ReadState& st, uint8_t byte) {
  TransferBlock* b = st.block;
  if (b->length >= kBlockCapacity) return;  // bounded whatever the line sends
  b->bytes[b->length++] = byte;
  const int k = b->length;
  if (k > 3 && k < st.checkLimit) {
    CheckBits(byte);
    return;
  }
  st.timeout = TransferMode.interCharTimeout;
  if (k == 3 && TransferMode.windowed && st.requested > 128) {
    const bool plausible = b->bytes[0] == st.header && b->bytes[1] == (b->bytes[2] ^ 0xFF) &&
                           (!blockNumberCheck || b->bytes[1] == blockNumberWanted);
    // A run of CANs is the sender's cancel, not noise: it stays at the front of the read.
    const bool cancel = b->bytes[0] == kCan && b->bytes[1] == kCan;
    if (!plausible && !cancel) {
      // Noise before a windowed data block: slide one byte and look again.
      b->length = 2;
      b->bytes[0] = b->bytes[1];
      b->bytes[1] = b->bytes[2];
      TransferAbortCheck();
      if (transferAlive == 0) st.target = 2;
      return;
    }
  }
  if (k == 3 && st.requested > 128) {
    switch (b->bytes[0]) {
      case kSyn:
        st.target = 132;
        break;
      case kMegaBlock:
        st.target = 519;
        st.checkLimit = 516;
        break;
      case kSoh:
        break;
      default:
        st.target = kLargestBlock;
        st.checkLimit = 1028;
        break;
    }
  }
  if (TransferMode.resync) return;
  if (b->bytes[0] == kRs && TransferMode.megaLink) {
    st.target = b->length;
  } else if (b->bytes[0] == kEot) {
    // A lone EOT ends the read within a second: once ten characters' time at the line's rate
    // (at least 20 ms) has passed without another byte, none of a block follows it.
    st.timeout = EotQuietHundredths();
  }
}

void DecodeByte(ReadState& st, uint8_t byte) {
  if (st.escapePending) {
    st.escapePending = false;
    StoreByte(st, byte ^ 0x40);
    return;
  }
  if (byte == kXon || byte == kXoff) return;
  if (byte == kDle) {
    st.escapePending = true;
    return;
  }
  if (byte == kSyn && !TransferMode.megaLink) {
    st.block->length = 0;  // WXmodem: a new block begins
    return;
  }
  StoreByte(st, byte);
}

// A sender that waits for the answer to each block, not one that goes on with the next
// (windowed) or never waits (streaming).
bool AnsweredBlockByBlock() {
  return !TransferMode.windowed && !TransferMode.streaming;
}

void SendRaw(const TransferBlock* block) {
  // A block the sender waits to have answered follows an idle line: its first byte goes to
  // the line at once, as a UART starts an idle transmitter, and the rest follows it while the
  // line carries that byte.
  const bool startAtOnce = AnsweredBlockByBlock();
  int counter = 999;
  for (int i = 0; i < block->length;) {
    // The bytes up to the next abort check go into the ring in one piece while it has room
    // and the transmitter runs; a byte that must wait or start it goes alone.
    const int untilCheck = counter >= kAbortCheckEvery ? 1 : kAbortCheckEvery - counter + 1;
    const int run = std::min(untilCheck, block->length - i);
    int sent = static_cast<int>(ComPutBytesQueued(block->bytes + i, static_cast<size_t>(run)));
    if (sent == 0) {
      ComPutByte(block->bytes[i]);
      sent = 1;
    }
    if (i == 0 && startAtOnce) ComPushOut();
    i += sent;
    counter += sent;
    if (counter > kAbortCheckEvery) {
      counter = 0;
      TransferAbortCheck();
    }
    if (transferAlive == 0) return;
  }
}

void SendEscaped(const TransferBlock* block) {
  if (!TransferMode.pairedAck) ComPutByte(kSyn);
  int counter = 999;
  bool afterAt = false;
  for (int i = 0; i < block->length; ++i) {
    const uint8_t byte = block->bytes[i];
    if (NeedsEscape(byte)) {
      if (byte == '@') {
        afterAt = true;
        ComPutByte(byte);
      } else if (byte == kCr && !afterAt) {
        ComPutByte(byte);
      } else {
        ComPutByte(kDle);
        ComPutByte(byte ^ 0x40);
        afterAt = false;
      }
    } else {
      afterAt = false;
      ComPutByte(byte);
    }
    if (++counter > kAbortCheckEvery) {
      counter = 0;
      TransferAbortCheck();
    }
    if (transferAlive == 0) return;
  }
}

}  // namespace

void FramingReset() {
  TransferMode = TransferFlags{};
  std::memcpy(TransferMode.escapeSet, kDefaultEscapes, sizeof kDefaultEscapes);
  transferAlive = 0;
  outstanding = 0;
  checkHigh = checkLow = receivedHigh = receivedLow = crcStart = 0;
  blockNumberCheck = false;
  blockNumberWanted = 0;
  lastBlockSent = 0;
  ContinueResetErrors = nullptr;
  transferErrorsAll = 0;
  transferFailure[0] = 0;
  cancelSent = false;
  keptCount = keptTaken = 0;
}

void TransferFail(const char* format, ...) {
  if (transferFailure[0] != 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(transferFailure, sizeof transferFailure, format, args);
  va_end(args);
}

void FlushKeepingStart() {
  // The last three bytes waiting decide; everything is taken out of the ring.
  uint8_t last[3] = {};
  int seen = 0;
  uint8_t chunk[256];
  for (int rounds = 0; rounds < 64; ++rounds) {
    const size_t got = ComGetBytes(chunk, sizeof chunk);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      last[0] = last[1];
      last[1] = last[2];
      last[2] = chunk[i];
      ++seen;
    }
  }
  ComFlushRx();
  if (seen == 0) return;  // nothing new: a request kept before is still the last word
  keptCount = keptTaken = 0;
  if (TransferMode.pairedAck) {
    if (seen >= 3 && (last[0] == kStartCrc || last[0] == kNak) && last[1] == 0x01 &&
        last[2] == 0xFE) {
      std::memcpy(kept, last, 3);
      keptCount = 3;
    }
  } else if (seen >= 1 && StartRequest(last[2])) {
    kept[0] = last[2];
    keptCount = 1;
  }
}

void DropKeptStart() {
  keptCount = keptTaken = 0;
}

void CancelSequence() {
  cancelSent = true;
  for (uint8_t byte : kCancelSequence) {
    ComPutByte(byte);
    DelayMs(10);
  }
}

void CheckStart() {
  checkHigh = checkLow = crcStart;
}

void CheckUpdate(uint8_t byte) {
  CheckBits(byte);
}

void CheckUpdateRun(const uint8_t* data, size_t count) {
  CheckRun(data, count);
}

void CheckFinish(TransferBlock* block) {
  const int n = block->length;
  receivedLow = 0;
  if (TransferMode.checkType == 1) {
    CheckBits(0);
    CheckBits(0);
  } else if (TransferMode.checkType == 2) {
    for (int i = 0; i < 4; ++i) CheckBits(0);
  }
  const uint8_t* b = block->bytes;
  if (TransferMode.checkType == 0) {
    if (n >= 1) receivedHigh = b[n - 1];
  } else if (TransferMode.checkType == 1) {
    if (n >= 2) receivedHigh = uint16_t(b[n - 2] << 8 | b[n - 1]);
  } else if (n >= 4) {
    receivedHigh = uint16_t(b[n - 4] << 8 | b[n - 3]);
    receivedLow = uint16_t(b[n - 2] << 8 | b[n - 1]);
  }
}

void BlockReceive(TransferBlock* block, int wanted, int32_t firstTimeout) {
  TransferAbortCheck();
  if (transferAlive == 0) return;
  if (wanted > kLargestBlock) wanted = kLargestBlock;
  ReadState st{block, wanted,       wanted,
               132,   firstTimeout, TransferMode.checkType == 2 ? kMegaBlock : kSoh,
               false};
  const bool decode = TransferMode.windowed && !TransferMode.seaLink;
  block->length = 0;
  block->bytes[0] = 0;
  CheckStart();
  bool idleStarted = false;
  uint32_t idleStart = 0;
  while (block->length < st.target) {
    // Data bytes of a block that needs no decoding only enter the buffer and the check
    // (bytes 4 to L-1): what waits of them is taken and checked as one run.
    const int length = block->length;
    if (!decode && length >= 3 && length + 1 < st.checkLimit && keptTaken >= keptCount) {
      const size_t room = size_t(std::min(st.checkLimit - 1, st.target) - length);
      const size_t run = ComGetBytes(block->bytes + length, room);
      if (run > 0) {
        CheckRun(block->bytes + length, run);
        block->length = uint16_t(length + run);
        idleStarted = false;
        continue;
      }
    }
    const int got = NextByte();
    if (got >= 0) {
      idleStarted = false;
      if (decode) {
        DecodeByte(st, uint8_t(got));
      } else {
        StoreByte(st, uint8_t(got));
      }
      continue;
    }
    // Nothing waiting: rest until a byte or a key arrives, or the timeout runs out (in waits
    // of at most 100 ms, so that the clock is looked at again).
    if (!idleStarted) {
      idleStarted = true;
      idleStart = ClockHundredths();
    }
    const int32_t idle = int32_t(ElapsedHundredths(idleStart));
    // A transfer given up during the wait (a tool that was told to stop) ends the read now.
    if (idle >= st.timeout || transferAlive == 0) {
      st.target = block->length;
      break;
    }
    // A key waiting (Esc is looked at before the next read) would end an idle wait at once.
    if (KeyAvail()) {
      PcSleepMs(2);
    } else {
      PcIdleMs(uint32_t(std::clamp((st.timeout - idle) * 10, 2, 100)));
    }
  }
  if (block->length > 3) CheckFinish(block);
}

void BlockSend(const TransferBlock* block) {
  Activity = 1;
  ++outstanding;
  if (block->length > 1) lastBlockSent = block->bytes[1];
  if (TransferMode.windowed && !TransferMode.seaLink) {
    SendEscaped(block);
  } else {
    SendRaw(block);
  }
  // A sender that waits for the answer to each block sends it whole now; the windowed and
  // streaming ones go on with the next block, and their bytes leave in larger writes.
  if (AnsweredBlockByBlock()) ComPushOut();
}

void SendEscapedByte(uint8_t byte) {
  if (TransferMode.megaLink && NeedsEscape(byte)) {
    ComPutByte(kDle);
    ComPutByte(byte ^ 0x40);
  } else {
    ComPutByte(byte);
  }
}

void ModeReset() {
  TransferMode = TransferFlags{};
  std::memcpy(TransferMode.escapeSet, kDefaultEscapes, sizeof kDefaultEscapes);
  TransferMode.interCharTimeout = 200;
}

void ModeWxmodem() {
  TransferMode.windowed = true;
  TransferMode.interCharTimeout = 300;
}

void ModeSeaLink() {
  TransferMode.windowed = true;
  TransferMode.pairedAck = true;
  TransferMode.seaLink = true;
  TransferMode.batch = true;
}

void ModeMegaLink() {
  TransferMode.windowed = true;
  TransferMode.pairedAck = true;
  TransferMode.megaLink = true;
  TransferMode.batch = true;
  std::memcpy(TransferMode.escapeSet, kMegaEscapes, sizeof kMegaEscapes);
  TransferMode.interCharTimeout = 800;
}

void ModeYmodemBatch() {
  TransferMode.oneK = true;
  TransferMode.ymodemHeader = true;
  TransferMode.batch = true;
}

void ModeYmodemG() {
  ModeYmodemBatch();
  TransferMode.streaming = true;
}

void ModeBatchAnyName(char* name, size_t size) {
  TransferMode.batch = true;
  if (size >= 2) {
    name[0] = '*';
    name[1] = 0;
  }
}

void WaitLineQuiet(int steps) {
  ComPurgeTx();
  ComFlushRx();
  int quiet = 0;
  for (int total = 0; quiet < steps && total < 1000; ++total) {
    DelayMs(10);
    if (ComRxCount() > 0) {
      ComFlushRx();
      quiet = 0;
    } else {
      ++quiet;
    }
  }
}

uint16_t Checksum8(const uint8_t* data, size_t count) {
  unsigned sum = 0;
  for (size_t i = 0; i < count; ++i) sum += data[i];
  return uint16_t(sum & 0xFF);
}

uint16_t Crc16(const uint8_t* data, size_t count) {
  const TransferFlags saved = TransferMode;
  const uint16_t h = checkHigh, l = checkLow;
  TransferMode.checkType = 1;
  checkHigh = checkLow = 0;
  for (size_t i = 0; i < count; ++i) CheckBits(data[i]);
  CheckBits(0);
  CheckBits(0);
  const uint16_t crc = checkHigh;
  TransferMode = saved;
  checkHigh = h;
  checkLow = l;
  return crc;
}

uint32_t Crc32(const uint8_t* data, size_t count, bool allOnesStart) {
  const TransferFlags saved = TransferMode;
  const uint16_t h = checkHigh, l = checkLow;
  TransferMode.checkType = 2;
  checkHigh = checkLow = allOnesStart ? 0xFFFF : 0;
  for (size_t i = 0; i < count; ++i) CheckBits(data[i]);
  for (int i = 0; i < 4; ++i) CheckBits(0);
  const uint32_t crc = (uint32_t(checkHigh) << 16) | checkLow;
  TransferMode = saved;
  checkHigh = h;
  checkLow = l;
  return crc;
}

uint8_t transferDiskBuffer[kDiskUnitsMax * 128 + 1024];

int TransferDiskUnits() {
  int units = Settings.xmodemBuffers;
  if (units < 4) units = 4;
  if (units > kDiskUnitsMax) units = kDiskUnitsMax;
  return units;
}

constinit TransferHooks transferHooks{};

void TransferHooksReset() {
  transferHooks = TransferHooks{};
}

void TransferInstallHooks() {
  serialHooks.continuePrompt = StopPrompt;
  serialHooks.transferAlive = &transferAlive;
}

int64_t StampToUnix(uint16_t time, uint16_t date) {
  const int64_t t = DosUnpackTime(date, time);
  return t < 0 ? 0 : t;
}
