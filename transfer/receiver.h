// The internal receiver: asks the sender to start, receives the batch file headers (SEAlink
// and MegaLink header, Ymodem block 0, Modem7 name, Telink SYN block), creates each file,
// checks and acknowledges every block, writes the data through the write-behind buffer, cuts
// the file to the announced size and gives it the announced date.
//
// State owned here: the receiver record. A file name from a header never leaves the target
// directory (ReceiveSafeName). Timeouts are hundredths of a second.
#pragma once
#include <cstddef>
#include <cstdint>

#include "transfer/framing.h"

constexpr int32_t kUnknownSize = 2000000000;

struct ReceiverState {
  int32_t lastGood = 0;        // number of the last block accepted
  int32_t expectedBlock = 1;   // lastGood + 1 (0 while a Telink header is checked)
  int32_t receivedNumber = 0;  // number carried by the block being checked
  int32_t blocksReceived = 0;  // 128-byte units accepted
  int16_t unitsBuffered = 0;   // units waiting in the write-behind buffer
  int32_t bytesLeft = kUnknownSize;
  int32_t fileSize = kUnknownSize;
  uint16_t fileStamp[2] = {};    // DOS time word, date word
  int16_t expectedLength = 133;  // 133 CRC, 132 checksum
  int16_t errorsTotal = 0;
  int16_t errorsInRow = 0;
  int16_t errorLimit = 40;
  bool skipAhead = false;
  int16_t skipCount = 0;
  uint16_t headerTries = 8;
  char protocolLabel[7] = "XMODEM";
  int16_t result = 0;  // 0 received, 1 canceled, refused or failed
  char startTime[12] = {};
  uint8_t lastReplySent = 0;  // last reply chosen for a block (ACK or NAK)
  int handle = -1;            // the file being written
  bool writeFailed = false;   // a disk write failed or fell short
  int32_t filesReceived = 0;  // files completed in this receive
  char fileName[256] = {};    // name of the file being received (no directory)
  char path[4096] = {};       // path the file is written to (a temporary name beside the
                              // target while a confirmed overwrite is received)
  int64_t fileUnixTime = 0;   // modification time from the header (0: none)
  bool dateSet = false;       // the file's date was set from the header
};
extern ReceiverState receiver;
void ReceiverReset();

// Receives one file (without batch: target is its path) or a batch (files go to the
// directory part of target); sets receiver.result.
void ReceiveFiles(const char* target);

// Makes a plain file name of a name from a header: directory parts, "..", leading dots and
// control characters removed, wildcard and shell characters (* ? [ ] $ ` | < > ; & ' ")
// made "_"; an empty result becomes a generated name.
void ReceiveSafeName(const char* from, char* out, size_t size);

// Parses the data bytes of a Ymodem block 0: name, size (kUnknownSize when absent or not
// plausible) and modification time (0 when absent). False when the name is empty.
bool YmodemHeaderParse(const uint8_t* data, int count, char* name, size_t nameSize, int32_t* size,
                       int64_t* unixTime);
