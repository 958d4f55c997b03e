// The internal sender: start-up handshake, file-header block, data blocks with read-ahead,
// acknowledgements (single or windowed), recovery, end of file and end of batch.
#include "transfer/sender.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/files.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/timing.h"
#include "console/video.h"
#include "platform/dos.h"
#include "serial/modem.h"
#include "serial/uart.h"
#include "terminal/terminal.h"
#include "transfer/stats.h"
#include "transfer/xferui.h"

// Sends the files of sendList one after another: SendFiles opens each file and settles the
// start-up, and SendOneFile sends header, data and EOT. Data runs from the disk buffer through
// NextUnit and BuildBlock into the block ring, which keeps sent blocks for Recover to repeat.
// Control runs through sender.lastReply: CollectReplies and ReadReply fill it, and SendStep reads
// it to send on, resend or count a cancel. The window, the slot mask and outstanding decide how
// far sending may run ahead of the replies. SendOneFile must set these up before the first block
// is built.
constinit SenderState sender{};
constinit SendEntry* sendList = nullptr;

namespace {

// The entries come from a fixed pool, so list nodes need no freeing and their addresses stay valid
// while they are linked.
constexpr int kSendListMax = 256;
SendEntry sendEntries[kSendListMax];
int sendEntryCount = 0;

// The block ring; every buffer holds the largest block, so a change of block size during a
// send can never overrun one.
TransferBlock ring[kSendSlots];

// WXmodem's replies name only the block number AND 3, and nothing checks them: a reply the
// line damaged can make the send count blocks as received that the receiver never took, and
// the ring's four slots then hold later blocks than the one it asks for. The last blocks
// built are kept here by number, so that an earlier block can go again.
constexpr int kWxHistory = 32;
TransferBlock wxHistory[kWxHistory];
// The slot refused last, and how many refusals of it came with no acknowledgement between.
uint16_t wxRefusedSlot = 0xFFFF;
int wxRefusals = 0;

// Read-ahead of the file: bytes left in the disk buffer (negative: the file is exhausted)
// and the next unit handed out.
int readAheadCount = 0;
int readAheadUnit = 0;
int sendHandle = -1;
char sendName[256] = {};

SenderState& s = sender;

bool FlagOn(const char* flag) {
  return std::toupper(uint8_t(flag[0])) == 'T';
}
bool FixedDte() {
  return FlagOn(Settings.fixedDteRate);
}
bool DmaSlow() {
  return std::toupper(uint8_t(Settings.dmaMode[0])) == 'S';
}

void CollectReplies();
void Recover();

bool WxmodemSend() {
  return TransferMode.windowed && !TransferMode.pairedAck;
}

void ShowLabel(const char* label) {
  CopyBounded(s.protocolLabel, label, sizeof s.protocolLabel);
}

void CrcMode() {
  TransferMode.checkType = 1;
  XferCrcMode();
}

// The next 128-byte unit of the file, or nullptr at its end.
const uint8_t* NextUnit() {
  // A negative count is final for this file: later calls keep returning nullptr until SendOneFile
  // resets the read-ahead.
  if (readAheadCount < 0) return nullptr;
  if (readAheadCount == 0) {
    // In SLOW mode the replies to what has been sent are collected before the disk is read. The
    // answer is parked in savedReply for StepTail, and lastReply, window and finalWait are put
    // back so that the caller sees no change.
    if (DmaSlow()) {
      ComDrainTx();
      if (!TransferMode.streaming) {
        if (FixedDte()) DelayMs(1000);
        const int16_t window = s.window;
        const bool finalWait = s.finalWait;
        uint8_t reply[4];
        std::memcpy(reply, s.lastReply, sizeof reply);
        // A window of 1 makes CollectReplies wait for what is outstanding instead of returning as
        // soon as there is room.
        s.window = 1;
        s.finalWait = true;
        CollectReplies();
        std::memcpy(s.savedReply, s.lastReply, sizeof reply);
        std::memcpy(s.lastReply, reply, sizeof reply);
        s.window = window;
        s.finalWait = finalWait;
        // A MegaLink ACK need not be passed on; with savedReply empty StepTail collects replies in
        // the usual way.
        if (TransferMode.megaLink && s.savedReply[0] == kAck) s.savedReply[0] = 0;
      }
    }
    const int size = TransferDiskUnits() * 128;
    const int got = ReadRetry(sendHandle, transferDiskBuffer, size);
    if (got <= 0) {
      readAheadCount = -1;
      return nullptr;
    }
    // Fills the last unit with SUB. Reading 300 bytes gives 384, so 84 bytes are padding; the read
    // size is a multiple of 128, so the rounding stays inside the buffer.
    int rounded = (got + 127) / 128 * 128;
    std::memset(transferDiskBuffer + got, kSub, size_t(rounded - got));
    readAheadCount = rounded;
    readAheadUnit = 0;
  }
  const uint8_t* unit = transferDiskBuffer + readAheadUnit * 128;
  ++readAheadUnit;
  readAheadCount -= 128;
  return unit;
}

// The length of the check depends on checkType: 0 adds one byte, 1 adds two and 2 adds four, high
// byte first. A 512-byte MegaLink block thus ends at 3 + 512 + 4 = 519 bytes, the length the
// receiver tests for.
void AppendCheck(TransferBlock* b) {
  CheckFinish(b);
  if (TransferMode.checkType == 0) {
    b->bytes[b->length++] = uint8_t(checkHigh & 0xFF);
    return;
  }
  b->bytes[b->length++] = uint8_t(checkHigh >> 8);
  b->bytes[b->length++] = uint8_t(checkHigh & 0xFF);
  if (TransferMode.checkType == 2) {
    b->bytes[b->length++] = uint8_t(checkLow >> 8);
    b->bytes[b->length++] = uint8_t(checkLow & 0xFF);
  }
}

void BuildBlock(uint16_t slot) {
  TransferBlock* b = &ring[slot & (kSendSlots - 1)];
  uint8_t header = kSoh;
  int size = 128;
  if (TransferMode.megaLink) {
    header = kMegaBlock;
    size = 512;
  } else if (TransferMode.oneK) {
    header = kStx;
    size = 1024;
  }
  s.bytesLeft -= size;
  b->bytes[0] = header;
  b->bytes[1] = uint8_t(s.blockNumber & 0xFF);
  b->bytes[2] = uint8_t(~s.blockNumber & 0xFF);
  b->length = 3;
  CheckStart();
  for (int u = 0; u < size / 128; ++u) {
    const uint8_t* unit = NextUnit();
    uint8_t* at = b->bytes + b->length;
    if (unit != nullptr) {
      std::memcpy(at, unit, 128);
    } else {
      std::memset(at, kSub, 128);
    }
    b->length = uint16_t(b->length + 128);
  }
  // The data bytes go through the check in one run, in the order they were copied in.
  CheckUpdateRun(b->bytes + 3, size_t(size));
  AppendCheck(b);
  if (WxmodemSend()) {
    TransferBlock& kept = wxHistory[s.blockNumber & (kWxHistory - 1)];
    kept.length = b->length;
    std::memcpy(kept.bytes, b->bytes, b->length);
  }
}

// Ends the reads of a reply: CAN, or carrier loss.
bool ReplyCanceled() {
  if (transferAlive == 0 || s.lastReply[0] == kCan) {
    if (transferAlive != 0) TransferFail("the receiver canceled the transfer");
    s.lastReply[0] = kCan;
    return true;
  }
  return false;
}

void ReadReply() {
  s.ackedSlot = s.currentSlot;
  TransferBlock reply;
  for (;;) {
    s.lastReply[1] = s.lastReply[2] = 0xFF;
    for (int attempt = 0; attempt < 10; ++attempt) {
      reply.bytes[1] = reply.bytes[2] = 0xFF;
      BlockReceive(&reply, s.replyLength, 1000);
      if (transferAlive == 0) reply.bytes[0] = kCan;
      std::memcpy(s.lastReply, reply.bytes, 3);
      if (ReplyCanceled()) return;
      // A receiver that asks again with its start character before any data block of the
      // file was acknowledged never saw the first one: that is a NAK of it.
      if (!TransferMode.windowed && !s.dataAcked && reply.length > 0 &&
          s.lastReply[0] == (TransferMode.checkType == 0 ? kNak : kStartCrc)) {
        s.lastReply[0] = kNak;
      }
      if (s.lastReply[0] == kAck || s.lastReply[0] == kNak) break;
      ComPurgeTx();
      ComFlushRx();
    }
    if (!TransferMode.windowed) break;
    s.ackedSlot = s.lastReply[1];
    bool valid = true;
    if (TransferMode.pairedAck) {
      if (s.lastReply[1] == (s.lastReply[2] ^ 0xFF)) {
        s.ackPacket = s.lastReply[1];
        s.ackedSlot = s.lastReply[1] & s.slotMask;
      } else {
        s.ackedSlot = 0x7FFF;
        valid = false;
      }
    }
    if ((!TransferMode.pairedAck || !valid) && s.ackedSlot > s.slotMask) {
      // A reply that names no slot is read again until a valid one comes.
      ComPurgeTx();
      ComFlushRx();
      continue;
    }
    if (!TransferMode.pairedAck) s.ackPacket = ring[s.ackedSlot].bytes[1];
    break;
  }
  if (s.lastReply[0] == kAck) {
    s.dataAcked = true;
    wxRefusals = 0;
  }
  if (s.lastReply[0] == kAck && !TransferMode.megaLink) {
    uint16_t slot = s.ackedSlot & s.slotMask;
    do {
      --outstanding;
      slot = uint16_t((slot - 1) & s.slotMask);
    } while (slot != s.lastAckedSlot && outstanding > 0);
    s.lastAckedSlot = s.ackedSlot & s.slotMask;
  } else if (s.lastReply[0] == kNak) {
    ComPurgeTx();
    if (TransferMode.windowed) {
      XferAt(2, 8, "Error at block #%ld, packet #%u", long(s.blocksSent), unsigned(s.ackPacket));
    } else {
      XferAt(2, 8, "Error at block #%ld", long(s.blocksSent));
    }
  }
}

// Settles what a MegaLink receiver has when it sends no regular acknowledgements. It asks up to
// four times and turns an ACK for an older block into a NAK for the one after it, so that Recover
// sends the rest again.
void StatusRequest() {
  for (int ask = 0; ask < 4; ++ask) {
    XferAt(2, 8, "Sending request for status.");
    ComPutByte(kRs);
    const int waitMs = FixedDte() ? 20000 : 10000;
    const uint32_t start = ClockHundredths();
    bool got = false;
    // Elapsed time is in hundredths, so times ten gives milliseconds; the wait is 10 seconds, or
    // 20 with a fixed DTE rate.
    while (int(ElapsedHundredths(start)) * 10 < waitMs) {
      if (ComRxCount() > 0) {
        got = true;
        break;
      }
      DelayMs(1);
    }
    if (got) {
      ReadReply();
      if (s.lastReply[0] == kAck) {
        // The receiver names the last block it has: when that is not the last block sent,
        // the blocks after it are lost and go again.
        const uint8_t last = uint8_t((s.blockNumber - 1) & 0xFF);
        if (s.ackPacket != last) {
          s.lastReply[0] = kNak;
          s.ackedSlot = uint16_t((s.ackPacket + 1) & s.slotMask);
        }
        return;
      }
      if (s.lastReply[0] == kNak) return;
    }
    ComFlushRx();
    TransferAbortCheck();
    if (transferAlive == 0 || s.lastReply[0] == kCan) {
      s.lastReply[0] = kCan;
      return;
    }
  }
}

void CollectReplies() {
  LastDrawnFlags = kStatusForceRedraw;
  BackgroundPoll(0);
  if (!TransferMode.windowed && !TransferMode.streaming) {
    ComDrainTx();
    // What waits is noise from before the reply, unless it is the reply: an ACK, or the
    // receiver's cancel (its second CAN would be lost to the flush after the first).
    if (!(ComRxCount() > 0 && (ComRxPeek() == kAck || ComRxPeek() == kCan))) ComFlushRx();
    ReadReply();
    return;
  }
  if (s.window == 1) {
    ComDrainTx();
    if (FixedDte()) DelayMs(1000);
  }
  s.lastReply[0] = kAck;
  if (ComRxCount() > 0) {
    ReadReply();
    if (TransferMode.megaLink || s.lastReply[0] != kAck) return;
  }
  for (;;) {
    if (outstanding < s.window && ComRxCount() == 0) return;
    if (outstanding <= 0) {
      ComFlushRx();
      return;
    }
    if (TransferMode.megaLink && s.finalWait) {
      StatusRequest();
      return;
    }
    ReadReply();
    if (TransferMode.megaLink || s.lastReply[0] != kAck) return;
    if (transferAlive == 0) return;
  }
}

// Does the bookkeeping after a data block: next number and slot, units sent, then the reply. It
// must run after BlockSend, because collecting a reply may change what is sent next.
void StepTail(const TransferBlock* sent) {
  ++s.blockNumber;
  s.nextSlot = uint16_t(s.blockNumber & s.slotMask);
  // The integer division drops the framing bytes: 133 gives 1, 519 gives 4 and 1029 gives 8 units.
  s.blocksSent += sent->length / 128;
  if (s.blocksSent < s.blocksTotal) {
    // Without a window the next block is built while the receiver works on this one. Windowed
    // sends build it in SendStep.
    if (!TransferMode.windowed) BuildBlock(s.nextSlot);
  } else {
    // After the last block a window of 1 makes CollectReplies wait until the outstanding blocks
    // are settled. Streaming expects no such replies and keeps its wide window.
    if (!TransferMode.streaming) s.window = 1;
    if (TransferMode.megaLink) s.finalWait = true;
  }
  if (s.savedReply[0] != 0) {
    // A reply already taken during a SLOW disk read is used here; waiting for another would wait
    // for one that is not coming.
    std::memcpy(s.lastReply, s.savedReply, sizeof s.lastReply);
    s.savedReply[0] = 0;
  } else {
    CollectReplies();
  }
}

// Counts one error of the file; past the limits "Continue?" decides (its NAK or CAN becomes
// the reply). False once the transfer has ended.
bool CountError() {
  ++s.errorsTotal;
  ++transferErrorsAll;
  if (!TransferMode.megaLink) ++s.errorsInRow;
  SendStatus();
  if (s.errorsInRow > 9 || s.errorsTotal > s.errorLimit) {
    Alarm(0);
    s.lastReply[0] = ContinuePrompt();
  } else {
    TransferAbortCheck();
  }
  return transferAlive != 0;
}

// WXmodem: the block to go back to after a refusal of `slot`, or 0 to send the block the
// ring holds in that slot. A refusal that comes again for the same slot alternates between
// the ring's block and ever earlier ones with the same low bits, as far as the history
// reaches: the receiver asks again for the same slot both when the line damaged the block
// twice and when it wants an earlier block than the ring holds.
int32_t WxEarlierBlock(uint16_t slot) {
  if (wxRefusals < 2 || wxRefusals % 2 != 0) return 0;
  const int32_t newest = s.blockNumber - 1;
  const int32_t inRing = newest - ((newest - slot) & 3);
  int depth = 0;
  for (;;) {
    const int32_t earlier = inRing - 4 * (depth + 1);
    if (earlier < 1 || newest - earlier >= kWxHistory) break;
    ++depth;
  }
  if (depth == 0) return 0;
  return inRing - 4 * ((wxRefusals / 2 - 1) % depth + 1);
}

// WXmodem: sends the blocks from `first` to the newest again, one at a time, each waiting for
// its own reply. Ends with ACK once the receiver has them all; a refusal of `first` (the
// receiver wants another block), or one that names another slot, is left to the recovery.
void WxSendAgainFrom(int32_t first) {
  const int32_t newest = s.blockNumber - 1;
  int32_t b = first;
  while (b <= newest) {
    outstanding = 0;
    BlockSend(&wxHistory[b & (kWxHistory - 1)]);
    if (transferAlive == 0) return;
    SendStatus();
    ComDrainTx();
    ReadReply();
    outstanding = 0;
    if (transferAlive == 0 || s.lastReply[0] == kCan) return;
    const uint16_t named = s.ackedSlot & 3;
    if (s.lastReply[0] == kAck && named == (b & 3)) {
      s.errorsInRow = 0;
      ++b;
      continue;
    }
    // The receiver has this block (its acknowledgement was lost) and asks for the next.
    if (s.lastReply[0] == kNak && named == ((b + 1) & 3)) {
      ++b;
      continue;
    }
    if (s.lastReply[0] == kNak && (b == first || named != (b & 3))) return;
    // The block was damaged, or the reply does not fit it: the block goes again.
    if (!CountError() || s.lastReply[0] == kCan) return;
  }
  s.lastAckedSlot = uint16_t(newest & 3);
  s.lastReply[0] = kAck;
}

void Recover() {
  if (TransferMode.streaming) {
    transferAlive = 0;
    return;
  }
  const int16_t window = s.window;
  const bool finalWait = s.finalWait;
  s.finalWait = false;
  for (;;) {
    if (!CountError()) return;
    uint16_t slot = uint16_t(s.ackedSlot & s.slotMask);
    if (TransferMode.pairedAck && s.lastReply[0] == kNak &&
        ring[slot].bytes[1] != uint8_t(s.ackPacket)) {
      // The refused block has already left the ring: it cannot be sent again, so the
      // transfer ends (with the cancel sequence) rather than send another.
      TransferFail("block %u was refused after it left the ring of sent blocks",
                   unsigned(s.ackPacket));
      transferAlive = 0;
      return;
    }
    outstanding = 0;
    WaitLineQuiet(25);
    s.window = 1;
    s.lastReply[0] = kAck;
    const bool wxmodem = WxmodemSend();
    if (wxmodem) {
      wxRefusals = slot == wxRefusedSlot ? wxRefusals + 1 : 1;
      wxRefusedSlot = slot;
      const int32_t first = WxEarlierBlock(slot);
      if (first > 0) {
        WxSendAgainFrom(first);
        if (transferAlive == 0 || s.lastReply[0] != kNak) break;
        continue;
      }
    }
    if (!wxmodem && slot == s.nextSlot) break;
    do {
      BlockSend(&ring[slot]);
      if (transferAlive == 0) break;
      SendStatus();
      CollectReplies();
      // MegaLink acknowledges only the first good block after a NAK: the blocks after it
      // stream, and the end of the file is settled by a status request.
      s.window = TransferMode.megaLink ? int16_t(0x7FF0) : window;
      slot = uint16_t((slot + 1) & s.slotMask);
      if (transferAlive == 0) break;
    } while (slot != s.nextSlot && s.lastReply[0] == kAck);
    if (!(s.lastReply[0] == kNak && TransferMode.windowed && transferAlive != 0)) break;
  }
  s.window = window;
  if (transferAlive != 0 && s.lastReply[0] == kAck && outstanding >= s.window) {
    s.finalWait = finalWait;
    if (s.finalWait) CollectReplies();
  }
}

bool FlushSeeingCancel();

void SendStep() {
  const uint8_t reply = s.lastReply[0];
  if (reply == kAck) {
    s.errorsInRow = 0;
    s.endState = 0x7FFF;
    if (s.blocksSent < s.blocksTotal) {
      s.endState = 0;
      s.currentSlot = s.nextSlot;
      if (TransferMode.windowed) BuildBlock(s.currentSlot);
      const TransferBlock* b = &ring[s.currentSlot];
      // Whatever waits now came before this block: an acknowledgement the line doubled would
      // be taken for this block's and put the send a block ahead of the receiver, which then
      // refuses every block after. Only the receiver's cancel counts.
      if (!TransferMode.windowed && !TransferMode.streaming && FlushSeeingCancel()) {
        TransferFail("the receiver canceled the transfer");
        s.lastReply[0] = kCan;
        s.endState = 2;
        return;
      }
      BlockSend(b);
      SendStatus();
      if (TransferMode.oneK && s.errorsTotal > 5) TransferMode.oneK = false;
      StepTail(b);
    }
    return;
  }
  if (reply == kCan) {
    ++s.endState;
    if (TransferMode.windowed && s.lastReply[1] == kCan) {
      ++s.endState;
    } else if (s.endState < 2) {
      CollectReplies();  // the second CAN is awaited; after it the file is canceled
    }
    return;
  }
  s.endState = 0;
  Recover();
}

// Waits for the receiver's start character: "C", NAK or "G" ends it.
void WaitStartChar() {
  TransferBlock reply;
  for (int attempt = 0; attempt < 3; ++attempt) {
    BlockReceive(&reply, s.replyLength, 3500);
    if (transferAlive == 0) reply.bytes[0] = kCan;
    std::memcpy(s.lastReply, reply.bytes, 3);
    if (reply.bytes[0] == kCan) {
      // A cancel before the start ends the transfer itself, so SendOneFile or SendFiles does not
      // go on to the next file.
      transferAlive = 0;
      return;
    }
    if (reply.length == 0) return;
    const uint8_t c = reply.bytes[0];
    if (c == kStartCrc || c == kNak || c == kStartG) return;
  }
}

// Empties the receive ring and tells whether the receiver's cancel was among the bytes: two
// CANs in a row (one CAN byte may be the number in a paired acknowledgement of block 24).
bool FlushSeeingCancel() {
  bool cancel = false;
  int cans = 0;
  // The bound keeps a sender of endless bytes from holding the loop: at most one ring's worth is
  // examined.
  for (int taken = 0; taken < kRxRingSize && ComRxCount() > 0; ++taken) {
    const int b = ComGetByte();
    if (b < 0) break;
    cans = b == kCan ? cans + 1 : 0;
    if (cans >= 2) cancel = true;
  }
  ComFlushRx();
  return cancel;
}

// Sends EOT until the receiver acknowledges it; true when it did. A cancel, carrier loss or
// three EOTs without an answer end it with lastReply CAN.
bool SendEot() {
  TransferBlock reply;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Flushing before each EOT removes late acknowledgements of data, which could otherwise be
    // taken for the answer to the EOT.
    if (FlushSeeingCancel()) transferAlive = 0;
    if (transferAlive == 0) break;
    ComPutByte(kEot);
    BlockReceive(&reply, s.replyLength, 2000);
    if (transferAlive == 0) reply.bytes[0] = kCan;
    std::memcpy(s.lastReply, reply.bytes, 3);
    if (reply.bytes[0] == kCan) break;
    // A stray byte may come ahead of the ACK, so an ACK in second place counts as well.
    if (reply.length > 1 && reply.bytes[1] == kAck) s.lastReply[0] = kAck;
    if (reply.length > 0 && (s.lastReply[0] == kAck || s.lastReply[0] == kEot)) return true;
  }
  s.lastReply[0] = kCan;
  return false;
}

// Ends a Ymodem batch with a block 0 that has no name, which YmodemHeaderParse reports as the end.
// It waits for a start character first and repeats the block on NAK, three sends at most; when
// streaming it is sent once without waiting.
void SendBatchEnd() {
  TransferBlock reply;
  for (int attempt = 0; attempt < 3; ++attempt) {
    BlockReceive(&reply, 1, 3500);
    if (transferAlive == 0 || reply.bytes[0] == kCan) {
      s.lastReply[0] = kCan;
      return;
    }
    if (reply.length == 0) return;
    const uint8_t c = reply.bytes[0];
    if (c != kStartCrc && c != kNak && c != kAck && c != kStartG) continue;
    TransferBlock empty;
    empty.bytes[0] = kSoh;
    empty.bytes[1] = 0x00;
    empty.bytes[2] = 0xFF;
    empty.length = 3 + 128 + 2;  // 128 zero bytes and CRC-16 0x0000
    for (int sends = 0; sends < 3; ++sends) {
      BlockSend(&empty);
      if (TransferMode.streaming || transferAlive == 0) return;
      BlockReceive(&reply, 1, 2000);
      if (reply.length == 0 || reply.bytes[0] != kNak) return;
    }
    return;
  }
}

// Writes the lowest byte first, so 0x1234 in two bytes becomes 34 12, the order the receiver's
// GetLe expects.
void PutLe(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

// Lays out size, time, date and name at data offsets 0, 4, 6 and 8. The check is not added here,
// because SendHeader may still change a data byte.
void BuildTelinkHeader(uint8_t headerByte) {
  TransferBlock* b = &ring[0];
  std::memset(b->bytes, 0, 3 + 128 + 4);
  b->bytes[0] = headerByte;
  b->bytes[1] = 0;
  b->bytes[2] = 0xFF;
  uint8_t* d = b->bytes + 3;
  PutLe(d, uint32_t(s.fileSize), 4);
  PutLe(d + 4, s.fileStamp[0], 2);
  PutLe(d + 6, s.fileStamp[1], 2);
  // With its terminator the name fills offsets 8 to 23, so offset 24 stays 0 and is free for the
  // CRC flag that SendHeader may set.
  std::snprintf(reinterpret_cast<char*>(d + 8), 16, "%.15s", sendName);
  std::snprintf(reinterpret_cast<char*>(d + 25), 16, "KX %s", "16.00");
  b->length = 3 + 128;
}

void BuildYmodemHeader() {
  TransferBlock* b = &ring[0];
  char fields[48];
  const int fieldLength =
      std::snprintf(fields, sizeof fields, "%ld %lo", long(s.fileSize),
                    static_cast<unsigned long>(StampToUnix(s.fileStamp[0], s.fileStamp[1])));
  // The name as the host has it (lower case), whole: a name and fields that do not fit the
  // 128 bytes of an SOH block 0 go in a 1024-byte one, which every Ymodem receiver takes.
  const size_t nameLength = std::strlen(sendName);
  const bool large = nameLength + 1 + size_t(fieldLength) + 1 > 128;
  const int size = large ? 1024 : 128;
  std::memset(b->bytes, 0, size_t(3 + size + 2));
  b->bytes[0] = large ? kStx : kSoh;
  b->bytes[1] = 0;
  b->bytes[2] = 0xFF;
  char* d = reinterpret_cast<char*>(b->bytes + 3);
  int n = 0;
  for (const char* p = sendName; *p != 0 && n < size - 2 - fieldLength; ++p) {
    d[n++] = char(std::tolower(uint8_t(*p)));
  }
  d[n++] = 0;
  std::memcpy(d + n, fields, size_t(fieldLength));
  b->length = uint16_t(3 + size);
}

// Sets what the accepted protocol needs for its data: label, check type and window. False means
// that the receiver canceled while the sender waited for the second start character.
bool HeaderAccepted(uint8_t reply) {
  GotoXY(16, 10);
  TransferMode.checkType = 1;
  if (TransferMode.seaLink) {
    XferBanner("  SEAlink: %s", sendName);
    ShowLabel("SEALNK");
  } else if (TransferMode.megaLink) {
    XferBanner("  MegaLink: %s", sendName);
    ShowLabel("MEGLNK");
    TransferMode.checkType = 2;
    // A window this wide is practically never filled, so CollectReplies does not hold up the
    // blocks and they stream.
    s.window = 0x7FF0;
    ComXoffPause(1);
  } else if (TransferMode.ymodemHeader && reply == kStartG) {
    XferBanner("  Ymodem-G: %s", sendName);
    ShowLabel("YMDM-G");
    s.window = 0x7FF0;
    ComXoffPause(1);
  } else if (TransferMode.ymodemHeader) {
    XferBanner("  Ymodem Batch: %s", sendName);
    ShowLabel("BYMODM");
    // Ymodem answers block 0 with ACK and then asks for the data with a start character of its
    // own, which must be read before block 1 goes out.
    WaitStartChar();
    if (s.lastReply[0] == kCan) return false;
  } else if (TransferMode.oneK) {
    XferBanner("  1k Telink: %s", sendName);
    ShowLabel("1kTLNK");
  } else {
    XferBanner("  Telink Mode: %s", sendName);
    ShowLabel("TELINK");
  }
  return true;
}

void SendHeader() {
  s.currentSlot = 0;
  s.nextSlot = 1;
  bool ymodemBuilt = TransferMode.ymodemHeader;
  if (ymodemBuilt) {
    BuildYmodemHeader();
  } else {
    BuildTelinkHeader(TransferMode.pairedAck ? kSoh : kSyn);
  }
  ComDrainTx();
  FlushKeepingStart();
  WaitStartChar();
  if (s.lastReply[0] == kCan) return;
  crcStart = 0;
  if (TransferMode.megaLink && s.lastReply[1] == 0x01 && s.lastReply[2] == 0xFE) {
    crcStart = 0xFFFF;
    ring[0].bytes[3 + 24] = 1;
  }
  if (s.lastReply[0] == kStartG) {
    if (!ymodemBuilt) BuildYmodemHeader();
    if (!TransferMode.streaming) {
      ModeReset();
      ModeYmodemG();
    }
    s.lastReply[0] = kStartCrc;
  }
  if (s.lastReply[0] == kStartCrc) CrcMode();
  uint8_t savedCheck = TransferMode.checkType;
  TransferMode.checkType = (TransferMode.pairedAck || TransferMode.ymodemHeader) ? 1 : 0;
  checkHigh = checkLow = 0;
  TransferBlock* h = &ring[0];
  const int headerData = h->bytes[0] == kStx ? 1024 : 128;
  for (int i = 3; i < 3 + headerData; ++i) CheckUpdate(h->bytes[i]);
  h->length = uint16_t(3 + headerData);
  AppendCheck(h);
  ComDrainFlush();
  CopyBounded(s.startTime, TimeString(), sizeof s.startTime);
  BlockSend(h);
  if (transferAlive == 0) {
    s.lastReply[0] = kCan;
    return;
  }
  ComDrainTx();
  if (!(ComRxCount() > 0 && ComRxPeek() == kAck)) ComFlushRx();
  TransferBlock reply;
  BlockReceive(&reply, s.replyLength, 2000);
  std::memcpy(s.lastReply, reply.bytes, 3);
  bool accepted = false;
  for (int turns = 0; turns < 10;) {
    if (transferAlive == 0 || s.lastReply[0] == kCan) {
      s.lastReply[0] = kCan;
      return;
    }
    if (s.lastReply[0] == kAck || s.lastReply[0] == kStartG) {
      accepted = HeaderAccepted(s.lastReply[0]);
      savedCheck = TransferMode.checkType;
      break;
    }
    turns += s.lastReply[0] == 0 ? 2 : 1;
    s.ackedSlot = 0;
    Recover();
  }
  TransferMode.checkType = savedCheck;
  if (!accepted) TransferFail("the receiver did not accept the file header");
  if (!accepted && s.lastReply[0] != kCan) s.lastReply[0] = kCan;
}

// The start-up handshake and, for Telink, the Modem7 file name. True when the send goes on.
bool SendModem7Name(const char* name) {
  char m7[17];
  std::memset(m7, ' ', 16);
  m7[16] = 0;
  const char* dot = std::strchr(name, '.');
  const size_t baseLen = dot != nullptr ? size_t(dot - name) : std::strlen(name);
  for (size_t i = 0; i < baseLen && i < 8; ++i) m7[i] = name[i];
  if (dot != nullptr) {
    for (size_t i = 0; dot[1 + i] != 0 && i < 3; ++i) m7[8 + i] = dot[1 + i];
  }
  TransferMode.windowed = TransferMode.pairedAck;
  TransferBlock reply;
  for (int attempt = 0; attempt < 3; ++attempt) {
    FlushKeepingStart();
    XferAt(2, 2, "Wait for receiver to begin.");
    BlockReceive(&reply, 1, 4000);
    if (transferAlive == 0) reply.bytes[0] = kCan;
    const uint8_t c = reply.length == 0 && reply.bytes[0] != kCan ? 0 : reply.bytes[0];
    switch (c) {
      case kNak: {
        if (!TransferMode.batch) {
          TransferMode.startSeen = true;
          return true;
        }
        ComPutByte(kAck);
        uint8_t sum = kSub;
        bool named = true;
        for (int i = 0; i < 11 && named; ++i) {
          ComPutByte(uint8_t(m7[i]));
          sum = uint8_t(sum + uint8_t(m7[i]));
          BlockReceive(&reply, 1, 1000);
          if (transferAlive == 0) return false;
          if (reply.length == 0 || reply.bytes[0] != kAck) {
            if (reply.length > 0 && reply.bytes[0] == kNak) return false;
            named = false;
          }
        }
        if (named) {
          ComPutByte(kSub);
          BlockReceive(&reply, 1, 1000);
          if (transferAlive == 0) return false;
          if (reply.length > 0 && reply.bytes[0] == sum) {
            ComPutByte(kAck);
            return true;
          }
        }
        ComPutByte(kNameRefused);
        break;
      }
      case 0:
        TransferMode.startSeen = true;
        return !TransferMode.batch;
      case kCan:
      case kEtx:
        transferAlive = 0;
        return false;
      case kStartCrc:
        TransferMode.startSeen = true;
        TransferMode.checkType = 1;
        return !TransferMode.batch;
      case kStartG:
        // A receiver that asks for Ymodem-G gets it: the send goes on with a header block.
        ModeYmodemG();
        TransferMode.checkType = 1;
        return true;
      case kStartW:
        TransferMode.windowed = true;
        TransferMode.checkType = 1;
        TransferMode.startSeen = true;
        return !TransferMode.batch;
      default:
        break;
    }
  }
  return false;
}

void SendCancel() {
  ComPurgeTx();
  ComDrainTx();
  // With a fixed DTE rate, bytes already drained may still be on their way, so a streaming send
  // waits 5 seconds before the cancel.
  if ((TransferMode.megaLink || TransferMode.streaming) && FixedDte()) DelayMs(5000);
  CancelSequence();
}

void ResetCounters() {
  s.errorsInRow = 0;
  s.errorsTotal = 0;
}

void SendOneFile() {
  s.finalWait = false;
  s.result = 0;
  ShowLabel("XMODEM");
  s.errorLimit = 40;
  readAheadCount = 0;
  readAheadUnit = 0;
  s.blocksSent = 0;
  s.savedReply[0] = 0;
  s.errorsInRow = 0;
  s.errorsTotal = 0;
  s.lastAckedSlot = 0;
  wxRefusedSlot = 0xFFFF;
  wxRefusals = 0;
  s.endState = 0;
  CursorHide();
  const int64_t length = DosFileSize(sendHandle);
  s.fileSize = length < 0 ? 0 : int32_t(length > 0x7FFFFFFF ? 0x7FFFFFFF : length);
  s.bytesLeft = s.fileSize;
  if (TransferMode.megaLink || TransferMode.streaming) {
    s.bytesLeft += 2560 + (FixedDte() ? 512 : 0);
  }
  s.fileStamp[0] = s.fileStamp[1] = 0;
  DosGetFileTime(sendHandle, &s.fileStamp[1], &s.fileStamp[0]);
  s.blocksTotal = (s.fileSize + 127) / 128;
  ShowEstimate(s.fileSize);
  progressColumn = 6;
  s.blockNumber = 1;
  DrawFieldLabels(true);
  ComDrainTx();
  // The receiver's start request for this file's header may be waiting already.
  FlushKeepingStart();
  s.ackedSlot = 0;
  outstanding = 0;
  s.replyLength = 1;
  s.window = 1;
  s.slotMask = 3;
  if (TransferMode.pairedAck) {
    s.replyLength = 3;
    s.window = 6;
    s.slotMask = 31;
  }
  CopyBounded(s.startTime, TimeString(), sizeof s.startTime);
  if (TransferMode.batch) SendHeader();
  s.dataAcked = false;  // the header's acknowledgement is not one of data
  if (TransferMode.oneK && !TransferMode.batch) {
    s.lastReply[0] = kStartCrc;
    CrcMode();
    ShowLabel("YMODEM");
    XferBanner("  Ymodem Protocol.", sendName);
  } else if (!TransferMode.oneK && TransferMode.startSeen) {
    if (TransferMode.checkType == 0) {
      s.lastReply[0] = kNak;
    } else if (!TransferMode.pairedAck) {
      s.lastReply[0] = kStartCrc;
      CrcMode();
      if (TransferMode.windowed) {
        s.replyLength = 2;
        s.window = 4;
        s.slotMask = 3;
        ShowLabel("WXMODM");
        XferBanner("  WXmodem Protocol.", sendName);
        ComXoffPause(1);
      }
    }
  }
  s.currentSlot = uint16_t(s.blockNumber & s.slotMask);
  {
    char saved[sizeof Settings.dmaMode];
    CopyBounded(saved, Settings.dmaMode, sizeof saved);
    CopyBounded(Settings.dmaMode, "FAST", sizeof Settings.dmaMode);
    BuildBlock(s.currentSlot);
    CopyBounded(Settings.dmaMode, saved, sizeof Settings.dmaMode);
  }
  outstanding = 0;
  if (s.lastReply[0] == kCan) {
    s.endState = 0x7FFF;
  } else if ((TransferMode.ymodemHeader || (!TransferMode.batch && !TransferMode.windowed)) &&
             s.fileSize == 0) {
    // An empty file is the end of file alone: a block of padding would be kept as data by a
    // receiver that has no size to cut it to (Xmodem), and is needless after a header that
    // gives the size 0.
    s.endState = 0x7FFF;
  } else {
    ComDrainFlush();
    BlockSend(&ring[s.currentSlot]);
    SendStatus();
    StepTail(&ring[s.currentSlot]);
  }
  while (s.endState < 2 && transferAlive != 0) SendStep();
  if (s.lastReply[0] == kCan) ComPurgeTx();
  ComDrainTx();
  // A streaming sender reads no reply after its last blocks: a receiver that cancelled meanwhile
  // has its CANs among the bytes waiting here.
  if (FlushSeeingCancel()) transferAlive = 0;
  // The file counts as sent only once the receiver has acknowledged its EOT.
  if (transferAlive != 0 && s.lastReply[0] != kCan && !SendEot()) {
    TransferFail("the receiver did not acknowledge the end of the file");
    transferAlive = 0;
  }
  // A cancel from the receiver is answered with the cancel sequence too, as every other end
  // of a file that was not sent.
  if (transferAlive == 0 || s.lastReply[0] == kCan) {
    SendCancel();
    s.lastReply[0] = kCan;
  }
  if (s.lastReply[0] == kCan) {
    s.result = 1;
    XferPrint("\r\n\n File transfer canceled!\r\n");
  } else {
    s.result = 0;
    s.bytesLeft = 0;
    SendStatus();
    XferPrint("\r\n\n File transmission complete.\r\n");
    ElapsedString(s.startTime);
    char logText[320];
    std::snprintf(logText, sizeof logText, "%.6s TX: %.79s", s.protocolLabel, sendName);
    FileResult(sendHandle, logText);
    ++s.filesSent;
  }
  for (int row = 8; row <= 12; row += 2) XferClearRow(row);
  CursorShow();
  ComXoffPause(0);
}

}  // namespace

void SenderReset() {
  sender = SenderState{};
  sendList = nullptr;
  sendEntryCount = 0;
  readAheadCount = 0;
  readAheadUnit = 0;
  sendHandle = -1;
}

void SendListClear() {
  sendList = nullptr;
  sendEntryCount = 0;
}

bool SendListAdd(const char* path) {
  if (sendEntryCount >= kSendListMax || std::strlen(path) >= size_t(kSendPathSize)) return false;
  SendEntry* e = &sendEntries[sendEntryCount++];
  *e = SendEntry{};
  CopyBounded(e->path, path, sizeof e->path);
  if (sendList == nullptr) {
    sendList = e;
  } else {
    SendEntry* last = sendList;
    while (last->next != nullptr) last = last->next;
    last->next = e;
  }
  return true;
}

void SendFiles() {
  blockNumberCheck = false;
  DrawTransferDivider();
  transferAlive = 1;
  transferErrorsAll = 0;
  transferFailure[0] = 0;
  cancelSent = false;
  DropKeptStart();
  s.filesSent = 0;
  ContinueResetErrors = ResetCounters;
  const uint16_t dataBits = comPort.lineDataBits, parity = comPort.lineParity;
  ComSetLine(comPort.lineRate, comPort.linkRate, comPort.lineStopBits, 8, 0);
  // A receiver that was started first has its start request waiting: it is kept.
  ComDrainTx();
  FlushKeepingStart();
  bool finished = true;
  for (SendEntry* e = sendList; e != nullptr; e = e->next) {
    const char* base = e->path;
    for (const char* p = e->path; *p != 0; ++p) {
      if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
    }
    CopyBounded(sendName, base, sizeof sendName);
    sendHandle = DosOpen(e->path, kDosRead);
    if (sendHandle < 0) {
      TransferFail("cannot open %s", e->path);
      ShowCannotAccess(sendName);
      s.result = 3;
      finished = false;
      break;
    }
    TransferMode.checkType = (TransferMode.pairedAck || TransferMode.ymodemHeader) ? 1 : 0;
    if (!TransferMode.pairedAck && !TransferMode.ymodemHeader) {
      const bool ok = SendModem7Name(sendName);
      if (!ok && (TransferMode.batch || transferAlive == 0)) {
        TransferFail("the receiver did not start the transfer");
        XferPrint(" Transfer startup canceled!\r\n");
        DosClose(sendHandle);
        sendHandle = -1;
        s.result = 1;
        finished = false;
        break;
      }
    }
    SendOneFile();
    DosClose(sendHandle);
    sendHandle = -1;
    if (s.result != 0) {
      finished = false;
      break;
    }
    if (!TransferMode.batch) break;
  }
  if (finished && TransferMode.batch && transferAlive != 0) {
    if (TransferMode.ymodemHeader) {
      SendBatchEnd();
    } else {
      WaitStartChar();
      if (s.lastReply[0] != kCan) SendEot();
    }
  }
  ComSetLine(comPort.lineRate, comPort.linkRate, comPort.lineStopBits, dataBits, parity);
  CursorShow();
  crcStart = 0;
  ContinueResetErrors = nullptr;
}
