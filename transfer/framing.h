// Block framing of the internal transfer protocols: the control characters, the block layouts,
// the three block checks, the escaped framing of WXmodem and MegaLink, and the one receive
// primitive (BlockReceive) through which every start character, reply, header and data block
// is read from the line.
//
// State owned here: TransferMode (flags of the running transfer, set by a preset before each
// transfer), the check registers, transferAlive, outstanding and the block-number check inputs
// of BlockReceive. Timeouts are hundredths of a second; pauses are milliseconds.
#pragma once
#include <cstddef>
#include <cstdint>

// Control characters on the line.
constexpr uint8_t kSoh = 0x01;  // header of a 128-byte block
constexpr uint8_t kStx = 0x02;  // header of a 1024-byte block
constexpr uint8_t kEtx = 0x03;  // in place of a reply it ends the attempt like CAN
constexpr uint8_t kEot = 0x04;  // end of file; end of batch for Telink, SEAlink, MegaLink
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kBs = 0x08;   // second half of the cancel sequence
constexpr uint8_t kCr = 0x0D;   // escaped by MegaLink right after "@"
constexpr uint8_t kDle = 0x10;  // escape prefix
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
constexpr uint8_t kNak = 0x15;  // also the checksum start request and Modem7 name request
constexpr uint8_t kSyn = 0x16;  // Telink file header; WXmodem start-of-block mark
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kMegaBlock = 0x19;  // header of a 512-byte MegaLink block
constexpr uint8_t kSub = 0x1A;        // padding; end of a Modem7 name
constexpr uint8_t kRs = 0x1E;         // MegaLink status request
constexpr uint8_t kStartCrc = 'C';
constexpr uint8_t kStartG = 'G';
constexpr uint8_t kStartW = 'W';
constexpr uint8_t kNameRefused = 'u';  // Modem7 name checksum refused

// Largest block on the line (STX, number, complement, 1024 data, CRC-16) and the capacity of
// every block buffer: a block can never outgrow its buffer, whatever the peer switches to.
constexpr int kLargestBlock = 1029;
constexpr int kBlockCapacity = 1056;

// One block as it travels on the line, escape-decoded; bytes[0] is the header byte.
struct TransferBlock {
  uint16_t length = 0;
  uint8_t bytes[kBlockCapacity] = {};
};

// Flags of the running transfer.
struct TransferFlags {
  bool oneK = false;       // 1024-byte data blocks (STX)
  bool streaming = false;  // Ymodem-G: no acknowledgements, any error ends the transfer
  bool seaLink = false;
  bool pairedAck = false;     // replies carry number and complement; 32 buffers, window 6
  bool resync = false;        // receiver: NAK sent in a windowed protocol, no good block since
  bool ymodemHeader = false;  // the file-header block has the Ymodem form
  bool megaLink = false;
  bool windowed = false;           // replies carry a block number; several blocks outstanding
  bool batch = false;              // several files, each announced by a header or Modem7 name
  uint8_t checkType = 0;           // 0 checksum, 1 CRC-16, 2 CRC-32
  bool startSeen = false;          // sender: the start character was taken by the handshake
  char escapeSet[8] = {};          // characters escaped by the escaping framing (NUL always is)
  int32_t interCharTimeout = 200;  // hundredths allowed between two bytes of a block
};
extern TransferFlags TransferMode;

// 1 while the transfer goes on; 0 after carrier loss, abandon, CAN or a failed disk write.
extern int16_t transferAlive;
// Blocks sent and not yet acknowledged (BlockSend increments it).
extern int16_t outstanding;
// Check registers, one set for sender and receiver.
extern uint16_t checkHigh, checkLow, receivedHigh, receivedLow, crcStart;
// Block-number check inputs of BlockReceive, set by the receiver.
extern bool blockNumberCheck;
extern uint8_t blockNumberWanted;
// Number (byte 1) of the last block sent, shown in the transfer window.
extern uint8_t lastBlockSent;

// The cancel sequence: five CAN and five BS, 10 ms after each.
constexpr uint8_t kCancelSequence[10] = {kCan, kCan, kCan, kCan, kCan, kBs, kBs, kBs, kBs, kBs};
void CancelSequence();
// Set by CancelSequence; cleared when a send or a receive begins (and by FramingReset).
extern bool cancelSent;

// Resets every piece of state of this component (start-up and test fixtures).
void FramingReset();

// Adds one data byte to the running check of TransferMode.checkType.
void CheckUpdate(uint8_t byte);
// Adds count data bytes to the running check, the same as CheckUpdate for each in turn.
void CheckUpdateRun(const uint8_t* data, size_t count);
// Completes the running check and takes the received check out of the block's last bytes.
void CheckFinish(TransferBlock* block);
// Loads both check registers with crcStart.
void CheckStart();

// Reads a block (or a reply) of `wanted` bytes; the header byte may widen the length. Waits
// firstTimeout hundredths for the first byte and interCharTimeout between later ones. Returns
// with the buffer untouched when transferAlive is 0 (callers treat that as CAN).
void BlockReceive(TransferBlock* block, int wanted, int32_t firstTimeout);
// Sends a whole block, escaped under WXmodem and MegaLink, raw otherwise.
void BlockSend(const TransferBlock* block);
// Sends one byte, escaped when MegaLink is running and the byte needs it.
void SendEscapedByte(uint8_t byte);

// Presets of TransferMode (call ModeReset first).
void ModeReset();
void ModeWxmodem();
void ModeSeaLink();
void ModeMegaLink();
void ModeYmodemBatch();
void ModeYmodemG();
// Batch receive by header: the receive name becomes "*".
void ModeBatchAnyName(char* name, size_t size);

// Purges both rings, then waits until `steps` consecutive 10 ms steps pass without a received
// byte (10 seconds at most).
void WaitLineQuiet(int steps);

// Modification time in seconds since 1970 of a DOS date and time taken as local time (0 when
// it names no valid time), for the file dates of the headers.
int64_t StampToUnix(uint16_t time, uint16_t date);
// "Continue? y/n" after too many errors: NAK to go on (error counters cleared), CAN
// (transferAlive 0) to stop.
uint8_t ContinuePrompt();
// The same question after Esc was pressed during the transfer.
uint8_t StopPrompt();
// kAskContinue: "Continue?" after too many errors; kAskStop: "Continue?" after Esc;
// kAskOverwrite: "File EXISTS!".
enum TransferQuestion { kAskContinue = 0, kAskOverwrite = 1, kAskStop = 2 };
// Calls from the transfer layer out to what runs it: the program (app/ installs them in
// InstallHooks), or kxfer and the fuzz target with nobody at the keyboard. A null slot does
// nothing.
struct TransferHooks {
  // Answers the questions of a transfer ("Continue? y/n", "File EXISTS!") without the
  // keyboard (headless use): given the question's kind, returns 'Y', 'N' or 27, or 0 to have
  // the question put on the screen after all. With it set nobody is at the keyboard, so the
  // alarms that wait for a key are skipped.
  int (*ask)(TransferQuestion question, const char* path) = nullptr;
  // Adds a file's bytes to the current call's sent or received counter (the dialer owns the
  // call record).
  void (*countBytes)(bool sent, int32_t bytes) = nullptr;
  // Observers for headless use (kxfer prints them on standard error): each status line, and
  // each message the protocols show.
  void (*status)(const char* statusLine) = nullptr;
  void (*message)(const char* text) = nullptr;
  // Runs an overlay-mode external protocol through the door runner with its argument vector
  // (program, port, rate, paths; nullptr-ended) and returns its result. Null: the protocol
  // runs on the line as any other external protocol.
  int (*runDoor)(const char* const* argv) = nullptr;
};
extern TransferHooks transferHooks;
// Every slot back to null.
void TransferHooksReset();
// Hook that clears the running file's error counters (installed by sender and receiver).
extern void (*ContinueResetErrors)();

// The disk buffer of a transfer: the sender's read-ahead and the receiver's write-behind,
// xmodemBuffers units of 128 bytes; sized for the largest setting plus one 1024-byte block.
constexpr int kDiskUnitsMax = 255;
extern uint8_t transferDiskBuffer[kDiskUnitsMax * 128 + 1024];
// Units of the disk buffer in use: Settings.xmodemBuffers clamped to 4..255.
int TransferDiskUnits();

// Errors counted in the whole transfer (every file, whatever "Continue?" cleared); set to 0
// when a send or a receive begins.
extern int32_t transferErrorsAll;

// Why the running transfer failed or was refused, in one line ("" while nothing went wrong):
// the first reason given wins, so the cause is kept rather than its consequences.
extern char transferFailure[200];
void TransferFail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Empties the receive ring before a start character is read, but keeps the receiver's start
// request when it is the last thing waiting ("C", NAK, "G" or "W"; with pairedAck "C" or NAK
// followed by 01h FEh): a receiver that asked before the sender listened is answered at once,
// not at its next try. The kept bytes are the first the next BlockReceive reads.
void FlushKeepingStart();
// Drops bytes kept by FlushKeepingStart that no read has taken.
void DropKeptStart();

// Installs the transfer's ContinuePrompt and transferAlive into serialHooks (InstallHooks,
// kxfer and tests).
void TransferInstallHooks();

// The checks over a whole buffer, as the line carries them (for tools and tests).
uint16_t Checksum8(const uint8_t* data, size_t count);
uint16_t Crc16(const uint8_t* data, size_t count);
uint32_t Crc32(const uint8_t* data, size_t count, bool allOnesStart);
