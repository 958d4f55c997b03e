// The internal receiver: batch headers, start sequence, block checks and replies, the
// write-behind buffer, file size and date from the header.
#include "transfer/receiver.h"

#include <cctype>
#include <charconv>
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
#include "transfer/sender.h"
#include "transfer/stats.h"
#include "transfer/xferui.h"

// Runs a receive in nested stages: ReceiveFiles prepares the line, obtains a header per file in
// batch mode, and hands each path to ReceiveOneFile, which asks for data and then alternates
// between checking the block in rxBlock and waiting for the next. CheckBlock chooses the reply and
// passes good data to StoreUnits, which advances lastGood, while SendReply turns the choice into
// bytes or silence according to TransferMode. Failures travel through shared state: transferAlive
// at 0 is turned into a cancel by the wait loops, and receiver.result tells the caller how the
// file ended. The counters must be reset before a header is read, because the header fills in size
// and date.
constinit ReceiverState receiver{};

namespace {

ReceiverState& r = receiver;
// Headers, data and control bytes share this one buffer, so a block must be used up before the
// next BlockReceive. Its first byte and length also carry the outcome out of the wait loops: a
// dead transfer is written into it as a CAN of length 1.
TransferBlock rxBlock;  // the receive buffer, large enough for any block
int generatedNames = 0;
bool resyncPending = false;  // with SLOW: resync goes off once the delayed reply is sent

// Tells SendReply and the receive loop to stay silent about a block that is dropped without being
// counted as an error.
constexpr uint8_t kNoReply = 0;

bool FlagOn(const char* flag) {
  return std::toupper(uint8_t(flag[0])) == 'T';
}
bool DmaSlow() {
  return std::toupper(uint8_t(Settings.dmaMode[0])) == 'S';
}

void ShowLabel(const char* label) {
  CopyBounded(r.protocolLabel, label, sizeof r.protocolLabel);
}

// Reads from the highest byte down, shifting as it goes, so the bytes 34 12 give 0x1234 whatever
// the byte order of the machine.
uint32_t GetLe(const uint8_t* at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}

// Packs local time into the two DOS words. The time word holds hours, minutes and seconds in steps
// of two: 13:45:30 becomes 13<<11 | 45<<5 | 15 = 0x6DAF. A year before 1980 cannot be expressed,
// so the stamp is then left as it was.
void UnixToStamp(int64_t seconds) {
  const std::time_t t = std::time_t(seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) return;
  r.fileStamp[1] = uint16_t(((tm.tm_year - 80) & 0x7F) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  r.fileStamp[0] = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

void TakeTelinkHeader(const uint8_t* data) {
  // A size that does not fit a signed 32-bit count is unknown, as a Ymodem size is.
  const uint32_t size = GetLe(data, 4);
  r.fileSize = size >= 0x80000000u ? kUnknownSize : int32_t(size);
  r.bytesLeft = r.fileSize;
  r.fileStamp[0] = uint16_t(GetLe(data + 4, 2));
  r.fileStamp[1] = uint16_t(GetLe(data + 6, 2));
  r.fileUnixTime = (r.fileStamp[1] >> 9) != 0 ? StampToUnix(r.fileStamp[0], r.fileStamp[1]) : 0;
}

void ResetFileCounters() {
  r.blocksReceived = 0;
  progressColumn = 6;
  // Clearing the seven year bits is enough to mark the date as absent, since SetDate tests just
  // those. Without it a file whose header has no date would get the date of the file before it.
  r.fileStamp[1] &= 0x01FF;
  r.bytesLeft = kUnknownSize;
  r.fileSize = kUnknownSize;
  r.fileUnixTime = 0;
  r.dateSet = false;
}

void ShowBlockMessage(const char* text) {
  XferAt(2, 8, "%s at block #%ld", text, long(r.blocksReceived));
}

uint8_t CountError() {
  ++r.errorsTotal;
  ++transferErrorsAll;
  if (!TransferMode.megaLink) ++r.errorsInRow;
  if (r.errorsInRow > 9 || r.errorsTotal > r.errorLimit) {
    Alarm(0);
    return ContinuePrompt();
  }
  return kNak;
}

void SendReply(uint8_t reply, int32_t number) {
  ComPurgeTx();
  if (reply == kNoReply) return;
  r.lastReplySent = reply;
  if (!TransferMode.windowed) {
    if (TransferMode.streaming) {
      if (reply == kNak) transferAlive = 0;
      return;
    }
    if (reply == kNak) WaitLineQuiet(50);
    ComPutByte(reply);
    ComPushOut();  // the sender waits for it; the data are stored after it has gone
    return;
  }
  if (reply == kNak) {
    r.skipAhead = true;
    r.skipCount = 0;
  } else if (reply == kAck) {
    r.skipAhead = false;
    if (TransferMode.megaLink) {
      ++outstanding;
      if (!TransferMode.resync && outstanding < 0x7FF0) return;
    }
  }
  outstanding = 0;
  ComPutByte(reply);
  if (TransferMode.pairedAck) {
    SendEscapedByte(uint8_t(number & 0xFF));
    SendEscapedByte(uint8_t(~number & 0xFF));
  } else {
    ComPutByte(uint8_t(number & 3));
  }
  if (reply == kNak) {
    if (!TransferMode.megaLink) ComDrainFlush();
    TransferMode.resync = true;
  }
}

void DiskFull() {
  XferClearRow(12);
  ShowCannot("write to disk");
  if (transferHooks.message != nullptr) transferHooks.message("ERROR: cannot write to disk");
  if (transferHooks.ask == nullptr) AlarmUntilKey(0);
  r.writeFailed = true;
  TransferFail("cannot write to disk: %s", r.path);
  transferAlive = 0;
}

// Writes bytes of the write-behind buffer; false (reported, transfer ended) when the disk
// did not take them all.
bool WriteUnits(int count) {
  // An empty write succeeds unless an earlier one failed; after a failure the call returns false
  // without reporting it a second time.
  if (count <= 0 || r.writeFailed) return !r.writeFailed;
  if (WriteRetry(r.handle, transferDiskBuffer, count) != count) {
    DiskFull();
    return false;
  }
  return true;
}

// Runs once per file and does nothing without a year in the date word. It may be called from
// StoreUnits at the last announced byte and again at the end of the file; dateSet makes the second
// call harmless.
void SetDate() {
  if (r.dateSet || (r.fileStamp[1] >> 9) == 0) return;
  const int64_t when =
      r.fileUnixTime != 0 ? r.fileUnixTime : StampToUnix(r.fileStamp[0], r.fileStamp[1]);
  DosSetFileTime(r.handle, r.fileStamp[1], r.fileStamp[0]);
  DosSetFileUnixTime(r.path, when);
  r.dateSet = true;
}

// Writes out the whole units collected so far. In SLOW mode with a windowed protocol the sender
// would keep sending during the disk write, so it is held off first and the line is watched until
// it falls silent.
void FlushWriteBehind() {
  const bool windowed = TransferMode.windowed;
  bool xoff = false;
  if (windowed && DmaSlow()) {
    ComDrainTx();
    if (!TransferMode.seaLink) {
      ComSendXoffNow();
      xoff = true;
    }
    // The count is compared across 750 ms; the wait ends when nothing new came in that time, so
    // blocks still in flight after the XOFF land in the receive ring before the write starts.
    for (;;) {
      const uint16_t before = ComRxCount();
      DelayMs(750);
      if (ComRxCount() == before) break;
    }
  }
  const bool rts = FlagOn(Settings.rtsFlow);
  if (rts) ComSetRts(0);
  WriteUnits(r.unitsBuffered * 128);
  if (rts) ComSetRts(1);
  r.unitsBuffered = 0;
  // XON goes out after the write and only if XOFF was sent, so the sender resumes when the buffer
  // is empty again.
  if (xoff) ComSendXonNow();
}

// Copies 128-byte units and cuts the file at its announced size. With 300 bytes left, two units
// are buffered and the third writes 256 + 44 = 300 bytes. With kUnknownSize the count stays far
// from its end, so padding is kept and the rest is flushed by ReceiveOneFile.
void StoreUnits(int n, const uint8_t* data) {
  const int mx = TransferDiskUnits();
  for (int u = 0; u < n; ++u) {
    std::memcpy(transferDiskBuffer + r.unitsBuffered * 128, data + u * 128, 128);
    if (r.bytesLeft <= 128) {
      // Once bytesLeft is 0, further units are padding: they are copied but neither counted as
      // buffered nor written.
      if (r.bytesLeft > 0) {
        WriteUnits(r.unitsBuffered * 128 + r.bytesLeft);
        r.unitsBuffered = 0;
        r.bytesLeft = 0;
      }
      SetDate();
    } else {
      r.bytesLeft -= 128;
      ++r.unitsBuffered;
      if (r.unitsBuffered >= mx) FlushWriteBehind();
    }
  }
  r.blocksReceived += n;
  // Accepting the block is what moves the expected number on; a duplicate or refused block does
  // not reach this line.
  r.lastGood = r.expectedBlock;
}

// Compares the shared check words instead of computing from the bytes, so the result holds for the
// block received last. The length test rejects a frame with nothing after its three header bytes.
bool BlockCheckGood(const TransferBlock* b) {
  return b->length > 3 && checkHigh == receivedHigh && checkLow == receivedLow;
}

// Checks the block in the buffer; replies at once with FAST. Returns the reply chosen.
uint8_t CheckBlock() {
  const TransferBlock* b = &rxBlock;
  r.expectedBlock = r.lastGood + 1;
  r.receivedNumber = b->bytes[1];
  const char* error = nullptr;
  uint8_t reply = kAck;
  int store = 0;
  bool resyncDone = false;
  // The number and its complement must agree before the number is used for anything: 05 must be
  // followed by FA.
  if (b->bytes[2] != (b->bytes[1] ^ 0xFF)) {
    error = "Complement Error";
  } else if (b->bytes[0] == kSyn) {
    r.expectedBlock = 0;
    // A Telink header is accepted as block 0 before any data. A repeat after data has begun would
    // reset bytesLeft in the middle of the file, so it is refused as out of sequence.
    if (r.lastGood == 0 && r.receivedNumber == 0 && (b->length == 132 || b->length == 133)) {
      bool good;
      if (b->length == 132) {
        good = Checksum8(b->bytes + 3, 128) == b->bytes[131];
      } else if (TransferMode.checkType == 0) {
        good = Checksum8(b->bytes + 3, 128) == b->bytes[132];
      } else {
        good = Crc16(b->bytes + 3, 128) == uint16_t(b->bytes[131] << 8 | b->bytes[132]);
      }
      if (good) {
        r.errorsInRow = 0;
        TakeTelinkHeader(b->bytes + 3);
        if (r.fileSize < 4096000) ShowEstimate(r.fileSize);
      } else {
        error = "Checksum/CRC Error";
      }
    } else {
      error = "Block Sequence Error";
    }
  } else if (!BlockCheckGood(b)) {
    error = "Checksum/CRC Error";
  } else if (r.receivedNumber == (r.lastGood & 0xFF)) {
    if (TransferMode.windowed) return kNoReply;
    XferAt(2, 8, "Duplicate Block Received");
    r.errorsInRow = 0;
  } else if (r.receivedNumber != (r.expectedBlock & 0xFF)) {
    if (r.skipAhead) {
      ++r.skipCount;
      const int wanted = r.expectedBlock & 0xFF;
      // Numbers wrap at 256, so a small number can lie ahead of a large one: with 250 wanted, 3 is
      // ahead. Up to nine such blocks are dropped after a NAK; the next one counts as an error and
      // brings a new NAK.
      const bool ahead = r.receivedNumber > wanted || (wanted > 245 && r.receivedNumber < 10);
      if (r.skipCount < 10 && ahead) return kNoReply;
    }
    r.skipAhead = false;
    error = "Block Sequence Error";
  } else if (b->bytes[0] == kSoh && b->length == r.expectedLength) {
    // The store counts are 128-byte units: SOH carries 1, STX 8 and a MegaLink block 4. The 519
    // bytes of the last are 3 of header, 512 of data and 4 of check.
    store = 1;
    resyncDone = true;
  } else if (b->bytes[0] == kStx && b->length == kLargestBlock) {
    store = 8;
  } else if (b->bytes[0] == kMegaBlock && b->length == 519) {
    store = 4;
    resyncDone = true;
  } else if (b->bytes[0] == kSoh || b->bytes[0] == kStx || b->bytes[0] == kMegaBlock) {
    error = "Block Length Error";
  } else {
    error = "Start of Header Error";
  }
  if (error != nullptr) {
    ShowBlockMessage(error);
    reply = CountError();
  }
  if (reply == kAck) r.errorsInRow = 0;
  // The reply goes out while resync is still on, so that MegaLink acknowledges the first
  // good block after a NAK; the data are stored after the reply.
  if (!DmaSlow()) {
    // In FAST mode the sender can prepare its next block while this one is being stored. In SLOW
    // mode ReceiveOneFile sends the reply after StoreUnits has returned, so the line stays idle
    // during the write.
    SendReply(reply, r.expectedBlock);
    if (resyncDone) TransferMode.resync = false;
  } else {
    resyncPending = resyncDone;
  }
  if (store > 0) StoreUnits(store, b->bytes + 3);
  return reply;
}

void StartSequence() {
  r.expectedLength = 133;
  uint8_t start = TransferMode.streaming ? kStartG : kStartCrc;
  TransferMode.checkType = TransferMode.megaLink ? 2 : 1;
  if (TransferMode.pairedAck) {
    start = kNak;
  } else if (TransferMode.windowed) {
    start = kStartW;
  } else if (ChecksumMode != 0 && !TransferMode.batch && !TransferMode.oneK) {
    TransferMode.checkType = 0;
    r.expectedLength = 132;
    start = kNak;
  }
  int switchPoint = 2;
  for (int attempt = 0; attempt < 6; ++attempt) {
    if (attempt > switchPoint) {
      if (start == kStartCrc) {
        TransferMode.checkType = 0;
        r.expectedLength = 132;
        start = kNak;
      } else if (start == kStartW) {
        start = kStartCrc;
      } else if (start == kStartG) {
        start = kStartCrc;
        TransferMode.streaming = false;
      }
      TransferMode.windowed = TransferMode.pairedAck;
      switchPoint += 2;
    }
    if (!TransferMode.pairedAck) {
      // The pause lets a line settle before the first request; after a Ymodem block 0 the
      // sender is known to wait for this very request, and a streaming one loses a second of
      // the line to the pause.
      if (attempt == 0 && !TransferMode.ymodemHeader) DelayMs(1000);
      ComFlushRx();
      ComPutByte(start);
    } else if (attempt > 0) {
      ComPutByte(start);
      ComPutByte(0x01);
      ComPutByte(0xFE);
    }
    if (!TransferMode.batch) CopyBounded(r.startTime, TimeString(), sizeof r.startTime);
    BlockReceive(&rxBlock, r.expectedLength, 800);
    if (transferAlive == 0) {
      rxBlock.bytes[0] = kCan;
      rxBlock.length = 1;
    }
    if (rxBlock.length == 0) continue;
    const uint8_t c = rxBlock.bytes[0];
    // An EOT in place of the first block is an empty file (an Xmodem sender has no block to
    // send for it).
    if (c == kSoh || c == kStx || c == kEtx || c == kSyn || c == kCan || c == kMegaBlock ||
        (c == kEot && rxBlock.length == 1)) {
      return;
    }
  }
}

void CrcModeFor(const char* banner, const char* label) {
  TransferMode.checkType = TransferMode.checkType == 2 ? 2 : 1;
  if (TransferMode.checkType != 2) TransferMode.checkType = 1;
  r.expectedLength = 133;
  XferCrcMode();
  if (banner != nullptr) XferBanner(banner, r.fileName);
  ShowLabel(label);
}

// Recognises the protocol from the first block of the data phase.
void Recognise() {
  const uint8_t c = rxBlock.length > 0 ? rxBlock.bytes[0] : 0;
  if (c == kEtx || c == kCan) return;
  // A checksum start leaves the label XMODEM and the length 132 as they are; CrcModeFor would
  // change the expected length to 133.
  if (TransferMode.checkType == 0) return;
  switch (c) {
    case kSyn:
      if (TransferMode.oneK) {
        CrcModeFor("  1k Telink Mode: %s", "1kTLNK");
      } else {
        CrcModeFor("  Telink Mode: %s", "TELINK");
      }
      break;
    case kSoh:
      if (TransferMode.pairedAck) {
        CrcModeFor("  SEAlink: %s", "SEALNK");
      } else if (TransferMode.windowed) {
        CrcModeFor("  WXmodem Protocol.", "WXMODM");
      } else if (TransferMode.batch) {
        CrcModeFor("  Modem7 Mode: %s", "MODEM7");
      } else {
        CrcModeFor(nullptr, "XMODEM");
      }
      break;
    case kMegaBlock:
      // Must be set before the call, since CrcModeFor keeps type 2 but turns other types into 1.
      TransferMode.checkType = 2;
      CrcModeFor("  MegaLink: %s", "MEGLNK");
      break;
    case kStx:
      if (!TransferMode.batch) {
        CrcModeFor("  Ymodem Protocol.", "YMODEM");
      } else if (TransferMode.streaming) {
        CrcModeFor("  Ymodem-G: %s", "YMDM-G");
      } else {
        CrcModeFor("  Ymodem Batch: %s", "BYMODM");
      }
      break;
    default:
      break;
  }
}

// A sender that streams may not look at its input until its buffers empty, so it gets one cancel
// at once and another when the line is quiet.
void ReceiveCancel() {
  ComPurgeTx();
  ComDrainTx();
  if (TransferMode.megaLink || TransferMode.streaming) CancelSequence();
  WaitLineQuiet(100);
  CancelSequence();
}

void ResetCounters() {
  r.errorsInRow = 0;
  r.errorsTotal = 0;
}

// A piece of at most 90 bytes that begins with EOT or CAN ends the file's blocks. In the
// windowed protocols a single CAN there is a piece of a damaged block, not the sender's
// cancel, which is a run of CANs.
bool Ended(const TransferBlock* b) {
  if (b->length > 90) return false;
  if (b->bytes[0] == kEot) return true;
  if (b->bytes[0] != kCan) return false;
  return !TransferMode.windowed || (b->length >= 2 && b->bytes[1] == kCan);
}

void ThreeAcks() {
  for (int i = 0; i < 3; ++i) {
    ComPutByte(kAck);
    DelayMs(10);
  }
}

// Creates the file a receive writes: exclusively, so that nothing already there (a file, a
// link, a dangling link) is written through. Returns the handle, or -1 with *exists set when
// something stands at the path.
int CreateExclusive(const char* path, bool* exists) {
  *exists = false;
  const int handle = DosCreateNew(path);
  if (handle < 0 && DosLastError() == kDosErrFileExists) *exists = true;
  return handle;
}

// A temporary name beside the target, for a file that is to replace one already there.
int CreateBeside(const char* path, char* temp, size_t size) {
  char directory[4096] = {};
  CopyBounded(directory, path, sizeof directory);
  char* cut = directory;
  for (char* p = directory; *p != 0; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':') cut = p + 1;
  }
  *cut = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::snprintf(temp, size, "%sKXRECV%02d.$$$", directory, attempt);
    bool exists = false;
    const int handle = CreateExclusive(temp, &exists);
    if (handle >= 0 || !exists) return handle;
  }
  return -1;
}

// Reports a file that is not received, and remembers why for a headless run.
void Refuse(const char* why, const char* path) {
  TransferFail("%s: %s", why, path);
  if (transferHooks.message != nullptr) {
    char text[300];
    std::snprintf(text, sizeof text, "ERROR: %s: %s", why, path);
    transferHooks.message(text);
  }
}

void ReceiveOneFile(const char* path) {
  ShowLabel("XMODEM");
  outstanding = 0;
  r.skipAhead = false;
  r.skipCount = 0;
  r.errorLimit = 40;
  r.writeFailed = false;
  if (!TransferMode.pairedAck) ComDrainFlush();
  // The file is made before the question, exclusively: whatever already stands at the path
  // (also a link, even one that points nowhere) counts as existing. A confirmed overwrite is
  // received under a temporary name and replaces the old file only once it is complete.
  bool exists = false;
  bool replacing = false;
  r.handle = CreateExclusive(path, &exists);
  CopyBounded(r.path, path, sizeof r.path);
  if (exists) {
    char text[400];
    std::snprintf(text, sizeof text, "\r\n    '%s' already exists.   PRESS KEY! ", path);
    const int answer = XferAsk(10, 8, 70, 13, "File EXISTS!", text, "\r\n\n    Continue?  y/n  ",
                               true, kAskOverwrite, path);
    if (answer != 'Y') {
      Refuse("the file exists", path);
      r.result = 1;
      return;
    }
    replacing = true;
    r.handle = CreateBeside(path, r.path, sizeof r.path);
  }
  if (r.handle < 0) {
    ShowCannot("create file");
    Refuse("cannot create the file", path);
    r.result = 1;
    return;
  }
  CursorHide();
  r.errorsInRow = r.errorsTotal = 0;
  r.unitsBuffered = 0;
  r.lastGood = 0;
  r.lastReplySent = 0;
  DrawFieldLabels(false);
  if (TransferMode.pairedAck) {
    ComPutByte(kAck);
    SendEscapedByte(0x00);
    SendEscapedByte(0xFF);
  }
  StartSequence();
  Recognise();
  // In the windowed protocols the end of the file counts only when the sender says it twice:
  // the first EOT is refused, and a sender repeats its EOT until it is acknowledged. After a
  // refusal the blocks still on their way arrive as pieces, and the sender pauses once its
  // window is full: a piece that ends in a byte reading as EOT would end the file early and
  // call it complete, while a sender in the middle of the file answers the refusal with the
  // block that is wanted.
  bool eotRefused = false;
  while (transferAlive != 0) {
    if (Ended(&rxBlock)) {
      if (rxBlock.bytes[0] == kCan || !TransferMode.windowed || eotRefused) break;
      eotRefused = true;
      r.expectedBlock = r.lastGood + 1;
      SendReply(kNak, r.expectedBlock);
    } else {
      eotRefused = false;
      const uint8_t reply = CheckBlock();
      if (DmaSlow() && transferAlive != 0 && reply != kNoReply) {
        DelayMs(250);
        SendReply(reply, r.expectedBlock);
      }
    }
    if (resyncPending) TransferMode.resync = false;
    resyncPending = false;
    for (;;) {
      ReceiveStatus();
      blockNumberWanted = uint8_t(r.expectedBlock & 0xFF);
      blockNumberCheck = r.lastReplySent == kNak;
      // The EOT asked for again ends the read as soon as it is alone, as outside a resync.
      const bool resync = TransferMode.resync;
      if (eotRefused) TransferMode.resync = false;
      BlockReceive(&rxBlock, r.expectedLength, 1000);
      TransferMode.resync = resync;
      blockNumberCheck = false;
      if (transferAlive == 0) {
        rxBlock.bytes[0] = kCan;
        rxBlock.length = 1;
        break;
      }
      if (TransferMode.megaLink && rxBlock.length > 0 && rxBlock.bytes[0] == kRs) {
        XferAt(2, 8, "Status request received");
        outstanding = 0x7FF0;
        SendReply(kAck, r.lastGood);
        continue;
      }
      if (rxBlock.length == 0) {
        ShowBlockMessage("Timeout error");
        const uint8_t errorReply = CountError();
        r.expectedBlock = r.lastGood + 1;
        SendReply(errorReply, r.expectedBlock);
        if (transferAlive == 0) continue;
        continue;
      }
      break;
    }
  }
  TransferMode.resync = false;
  ReceiveStatus();
  ComDrainFlush();
  if (transferAlive == 0) {
    TransferFail(ComCarrier() ? "the transfer was abandoned" : "the line was hung up");
    ReceiveCancel();
    rxBlock.bytes[0] = kCan;
    rxBlock.length = 1;
  }
  if (!(rxBlock.bytes[0] == kCan && rxBlock.length < 90)) {
    // The data still buffered must reach the disk before the file is called complete.
    if (r.unitsBuffered > 0 && !WriteUnits(r.unitsBuffered * 128)) {
      ReceiveCancel();
      rxBlock.bytes[0] = kCan;
      rxBlock.length = 1;
    }
    r.unitsBuffered = 0;
  }
  XferPrint("\r\n\n");
  if (rxBlock.bytes[0] == kCan && rxBlock.length < 90) {
    r.result = 1;
    TransferFail("the sender canceled the transfer");
    XferPrint(" File transfer canceled!\r\n");
  } else {
    outstanding = 0x7FF0;
    if (TransferMode.megaLink) {
      ThreeAcks();
    } else {
      const bool streaming = TransferMode.streaming;
      TransferMode.streaming = false;
      SendReply(kAck, r.lastGood);
      TransferMode.streaming = streaming;
    }
    ComDrainTx();
    XferPrint(" File transfer complete.\r\n");
    ElapsedString(r.startTime);
    SetDate();
    char logText[320];
    std::snprintf(logText, sizeof logText, "%.6s RX: %.79s", r.protocolLabel, r.fileName);
    FileResult(r.handle, logText);
    r.result = 0;
    ++r.filesReceived;
  }
  CloseReport(r.handle, r.path);
  if (replacing) {
    // The old file gives way only to a complete new one; a canceled one leaves it as it was.
    if (r.result == 0 && DosReplace(r.path, path) != 0) {
      ShowCannot("replace file");
      Refuse("cannot replace the file", path);
      r.result = 1;
    }
    if (r.result != 0) DosDelete(r.path);
    CopyBounded(r.path, path, sizeof r.path);
  }
  if (r.result == 0 && r.dateSet) {
    DosSetFileUnixTime(
        path, r.fileUnixTime != 0 ? r.fileUnixTime : StampToUnix(r.fileStamp[0], r.fileStamp[1]));
  }
  r.handle = -1;
  for (int row = 8; row <= 12; row += 2) XferClearRow(row);
  CursorShow();
}

// Outcome of a header: kAck (a file follows), kNak (ask again), kCan (no more files/failure).
uint8_t ReceiveSeaHeader(char* name, size_t size) {
  ComDrainFlush();
  TransferMode.checkType = 1;
  uint8_t start = kStartCrc;
  // Restored on both ways out, because a two-byte answer lengthens the timeout for the remaining
  // attempts.
  const int32_t savedTimeout = TransferMode.interCharTimeout;
  for (int attempt = 0; attempt < r.headerTries + 1; ++attempt) {
    CopyBounded(r.startTime, TimeString(), sizeof r.startTime);
    ComPutByte(start);
    ComPutByte(0x01);
    ComPutByte(0xFE);
    ComFlushRx();
    BlockReceive(&rxBlock, 133, 800);
    if (transferAlive == 0) {
      rxBlock.bytes[0] = kCan;
      rxBlock.length = 1;
    }
    const TransferBlock* b = &rxBlock;
    const uint8_t c = b->length > 0 ? b->bytes[0] : 0;
    if (c == kSoh) {
      if (b->bytes[1] != 0 || b->bytes[2] != 0xFF) {
        ShowBlockMessage("Block Sequence Error");
      } else if (b->length != 133 ||
                 Crc16(b->bytes + 3, 128) != uint16_t(b->bytes[131] << 8 | b->bytes[132])) {
        ShowBlockMessage("Checksum/CRC Error");
      } else {
        char raw[17] = {};
        // The name takes 15 bytes at data offset 8; raw starts as zeros, so it is terminated even
        // when the field is full.
        std::memcpy(raw, b->bytes + 3 + 8, 15);
        CopyBounded(name, raw, size);
        TakeTelinkHeader(b->bytes + 3);
        // Byte 24 of the data tells which CRC start the sender uses for the data blocks;
        // SendHeader sets it to 1 for 0xFFFF.
        crcStart = b->bytes[3 + 24] == 1 ? 0xFFFF : 0;
        TransferMode.interCharTimeout = savedTimeout;
        return kAck;
      }
    } else if (c == kEot) {
      if (TransferMode.megaLink) {
        ThreeAcks();
      } else {
        ComPutByte(kAck);
        ComPutByte(0x00);
        ComPutByte(0xFF);
      }
    } else if (b->length == 2 && c != kCan && c != 0) {
      TransferMode.interCharTimeout = 200;
      if (attempt >= 2) {
        ComPutByte(kCr);
        break;
      }
    } else if (c != 0 && c != kCan) {
      ShowBlockMessage("Start of Header Error");
    }
    if (b->length > 0) start = kNak;
    if (c == kEtx || c == kEot || c == kCan) break;
  }
  TransferMode.interCharTimeout = savedTimeout;
  return kCan;
}

uint8_t ReceiveYmodemHeader(char* name, size_t size) {
  ComDrainFlush();
  TransferMode.checkType = 1;
  uint8_t start = TransferMode.streaming ? kStartG : kStartCrc;
  for (int attempt = 0; attempt < r.headerTries; ++attempt) {
    ComFlushRx();
    ComPutByte(start);
    CopyBounded(r.startTime, TimeString(), sizeof r.startTime);
    BlockReceive(&rxBlock, 133, 800);
    if (transferAlive == 0) {
      rxBlock.bytes[0] = kCan;
      rxBlock.length = 1;
    }
    const TransferBlock* b = &rxBlock;
    const uint8_t c = b->length > 0 ? b->bytes[0] : 0;
    if (c == kSoh || c == kStx) {
      const int full = c == kSoh ? 133 : kLargestBlock;
      const int data = full - 5;
      if (b->bytes[1] != 0 || b->bytes[2] != 0xFF) {
        ShowBlockMessage("Block Sequence Error");
      } else if (b->length != full || Crc16(b->bytes + 3, size_t(data)) !=
                                          uint16_t(b->bytes[full - 2] << 8 | b->bytes[full - 1])) {
        ShowBlockMessage("Checksum/CRC Error");
      } else {
        if (!TransferMode.streaming) ComPutByte(kAck);
        int32_t fileSize = kUnknownSize;
        int64_t when = 0;
        if (!YmodemHeaderParse(b->bytes + 3, data, name, size, &fileSize, &when)) {
          return kCan;  // the empty block 0 ends the batch
        }
        if (fileSize != kUnknownSize) {
          r.bytesLeft = r.fileSize = fileSize;
          if (fileSize < 4096000) ShowEstimate(fileSize);
        }
        if (when != 0) {
          r.fileUnixTime = when;
          UnixToStamp(when);
        }
        return kAck;
      }
    } else if (c != kCan && c != kEot && c != 0) {
      ShowBlockMessage("Start of Header Error");
    }
    if (b->length > 0) start = kNak;
    if (c == kEtx || c == kEot || c == kCan) break;
  }
  return kCan;
}

uint8_t ReceiveModem7Name(char* name, size_t size) {
  ComDrainFlush();
  ComPutByte(kNak);
  uint8_t sum = kSub;
  int events = 0;
  int silences = 0;
  bool arrived = false;
  char m7[12] = {};
  int stored = 0;
  // The sender refuses the name with "u" only in answer to the checksum: before it, "u" is a
  // letter of the name (a lower-case name holds one often enough).
  bool checksumSent = false;
  for (;;) {
    BlockReceive(&rxBlock, 1, 800);
    if (transferAlive == 0) return kCan;
    if (rxBlock.length == 0) {
      if (arrived) return kCan;
      ComPutByte(kNak);
      CopyBounded(r.startTime, TimeString(), sizeof r.startTime);
      if (++silences >= 10) return kCan;
      continue;
    }
    arrived = true;
    ++events;
    const uint8_t c = rxBlock.bytes[0];
    if (c == kAck) {
      if (events > 1) break;
    } else if (c == kEot) {
      ComPutByte(kAck);
      ComDrainTx();
      return kCan;
    } else if (c == kCan || c == kSoh || c == kSyn || c == kStx) {
      return kCan;
    } else if (c == kNak || (c == kNameRefused && checksumSent)) {
      return kNak;
    } else if (c == kSub) {
      ComPutByte(sum);
      checksumSent = true;
    } else {
      ComPutByte(kAck);
      if (stored < 11) m7[stored++] = char(c);  // never more than the 11 name characters
      sum = uint8_t(sum + c);
    }
    if (events >= 21) return kCan;
  }
  // Characters 0-7 up to a space, ".", characters 8-10 up to a space; no trailing ".".
  char dos[16] = {};
  int n = 0;
  for (int i = 0; i < 8 && m7[i] != 0 && m7[i] != ' '; ++i) dos[n++] = m7[i];
  dos[n++] = '.';
  for (int i = 8; i < 11 && m7[i] != 0 && m7[i] != ' '; ++i) dos[n++] = m7[i];
  if (n > 0 && dos[n - 1] == '.') --n;
  dos[n] = 0;
  CopyBounded(name, dos, size);
  return kAck;
}

bool ReceiveHeader(char* name, size_t size) {
  CopyBounded(r.startTime, TimeString(), sizeof r.startTime);
  uint8_t outcome;
  // Only kNak asks for the same header again; Modem7 uses it when the name was refused.
  do {
    if (TransferMode.pairedAck) {
      outcome = ReceiveSeaHeader(name, size);
    } else if (TransferMode.ymodemHeader) {
      outcome = ReceiveYmodemHeader(name, size);
    } else {
      outcome = ReceiveModem7Name(name, size);
    }
  } while (outcome == kNak && transferAlive != 0);
  return outcome == kAck;
}

}  // namespace

void ReceiverReset() {
  receiver = ReceiverState{};
  generatedNames = 0;
}

void ReceiveSafeName(const char* from, char* out, size_t size) {
  if (size == 0) return;
  // Only the last path component counts, whatever separator the sender used.
  const char* base = from;
  for (const char* p = from; *p != 0; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  }
  size_t n = 0;
  for (const char* p = base; *p != 0 && n + 1 < size; ++p) {
    const uint8_t c = uint8_t(*p);
    if (c < 0x20 || c == 0x7F) continue;
    if (c == '.' && n == 0) continue;  // no leading dots: no "..", no hidden files
    // A wildcard or shell character would change what a later list, pattern or command does
    // with the name.
    out[n++] = std::strchr("*?[]$`|<>;&'\"", c) != nullptr ? '_' : char(c);
  }
  out[n] = 0;
  if (n == 0) std::snprintf(out, size, "KXRECV%02d.DAT", ++generatedNames % 100);
}

bool YmodemHeaderParse(const uint8_t* data, int count, char* name, size_t nameSize, int32_t* size,
                       int64_t* unixTime) {
  *size = kUnknownSize;
  *unixTime = 0;
  // The name runs to its NUL, spaces and all; its directory part goes before the length is
  // cut to what a host name holds.
  char raw[1025] = {};
  int i = 0;
  int n = 0;
  while (i < count && data[i] != 0) {
    if (n < int(sizeof raw) - 1) raw[n++] = char(data[i]);
    ++i;
  }
  // Every directory part goes: the name is what follows the last slash, backslash or colon.
  ReceiveSafeName(raw, name, nameSize);
  if (raw[0] == 0) return false;
  ++i;  // the name's terminator
  const auto field = [&](int base, int64_t* value) {
    if (i >= count || data[i] == 0) return false;
    const int first = i;
    while (i < count && data[i] > 0x20) ++i;
    // A field that runs to the end of the block has no terminator: not trustworthy.
    if (i >= count) return false;
    const char* b = reinterpret_cast<const char*>(data + first);
    const char* e = reinterpret_cast<const char*>(data + i);
    int64_t v = 0;
    const auto res = std::from_chars(b, e, v, base);
    ++i;
    if (res.ec != std::errc() || res.ptr != e) return false;
    *value = v;
    return true;
  };
  int64_t v = 0;
  if (field(10, &v)) {
    if (v >= 0 && v < 0x80000000LL) *size = int32_t(v);
  } else {
    return true;
  }
  if (field(8, &v) && v > 0) *unixTime = v;
  return true;
}

void ReceiveFiles(const char* target) {
  r.headerTries = 8;
  r.filesReceived = 0;
  transferErrorsAll = 0;
  transferFailure[0] = 0;
  cancelSent = false;
  DropKeptStart();
  SendListClear();
  blockNumberCheck = false;
  DrawTransferDivider();
  transferAlive = 1;
  ContinueResetErrors = ResetCounters;
  const uint16_t dataBits = comPort.lineDataBits, parity = comPort.lineParity;
  ComSetLine(comPort.lineRate, comPort.linkRate, comPort.lineStopBits, 8, 0);
  const uint8_t strip = comPort.stripHighBit;
  ComSetStripHighBit(false);
  if (!TransferMode.batch) {
    ResetFileCounters();
    const char* base = target;
    for (const char* p = target; *p != 0; ++p) {
      if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
    }
    CopyBounded(r.fileName, base, sizeof r.fileName);
    ReceiveOneFile(target);
  } else {
    char directory[4096] = {};
    CopyBounded(directory, target, sizeof directory);
    char* cut = directory;
    for (char* p = directory; *p != 0; ++p) {
      if (*p == '/' || *p == '\\' || *p == ':') cut = p + 1;
    }
    *cut = 0;
    bool ok = false;
    for (;;) {
      ResetFileCounters();
      char name[256] = {};
      const bool got = ReceiveHeader(name, sizeof name);
      r.headerTries = 3;
      if (!got) {
        // No further header, for whatever reason (silence, the sender's end mark lost, the
        // line hung up): the files before it are complete, and a batch with one is a success.
        ok = r.filesReceived > 0;
        if (!ok) TransferFail("no file header came from the sender");
        break;
      }
      ReceiveSafeName(name, r.fileName, sizeof r.fileName);
      char path[sizeof directory + sizeof r.fileName + 32];
      std::snprintf(path, sizeof path, "%s%s", directory, r.fileName);
      ReceiveOneFile(path);
      if (r.result != 0) break;
    }
    if (r.result == 0) r.result = ok ? 0 : 1;
  }
  ComSetLine(comPort.lineRate, comPort.linkRate, comPort.lineStopBits, dataBits, parity);
  ComSetStripHighBit(strip != 0);
  CursorShow();
  crcStart = 0;
  blockNumberCheck = false;
  ContinueResetErrors = nullptr;
}
