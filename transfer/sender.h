// The internal sender: sends the files of the send list with the protocol preset in
// TransferMode (Xmodem checksum/CRC, 1024-byte Xmodem, WXmodem, Telink, 1K Telink, SEAlink,
// MegaLink, Ymodem batch, Ymodem-G). It negotiates the start, sends the file-header block of
// the batch protocols, reads the file ahead of the line, keeps a ring of sent blocks for
// retransmission and processes single or windowed acknowledgements.
//
// State owned here: the send list and the sender record (reset for every file). Timeouts are
// hundredths of a second.
#pragma once
#include <cstdint>

#include "transfer/framing.h"

// One file to send: its full path (as long as the host allows); entries are followed by their
// next links.
constexpr int kSendPathSize = 4096;
struct SendEntry {
  char path[kSendPathSize] = {};
  SendEntry* next = nullptr;
};
// The send list, built before a send (first entry, or nullptr).
extern SendEntry* sendList;
void SendListClear();
// Appends a path; false when the list is full or the path is longer than a host path.
bool SendListAdd(const char* path);

// Ring of sent blocks: 32 buffers of 128-byte (or 512-byte MegaLink) blocks, or 4 of 1024.
constexpr int kSendSlots = 32;

struct SenderState {
  int32_t blockNumber = 1;     // next new block; 1 at the start of a file
  uint16_t currentSlot = 0;    // ring slot of the block just sent
  uint16_t nextSlot = 0;       // blockNumber AND slotMask
  uint16_t slotMask = 3;       // 3, or 31 with pairedAck
  int16_t window = 1;          // most blocks unacknowledged at once
  uint16_t replyLength = 1;    // bytes of one acknowledgement: 1, 2 or 3
  uint16_t ackedSlot = 0;      // slot named by the last reply, 0x7FFF for none
  uint16_t lastAckedSlot = 0;  // slot up to which acknowledgements were counted
  uint16_t ackPacket = 0;      // 8-bit block number named by the last reply
  int32_t blocksSent = 0;      // 128-byte units sent
  int32_t blocksTotal = 0;     // units in the file
  int32_t fileSize = 0;
  int32_t bytesLeft = 0;       // for the estimate
  uint16_t fileStamp[2] = {};  // DOS time word, date word
  int16_t errorsTotal = 0;
  int16_t errorsInRow = 0;
  int16_t errorLimit = 40;
  int16_t endState = 0;  // 0 sending, 1 after one CAN, >= 2 ends the file
  uint8_t lastReply[4] = {};
  uint8_t savedReply[4] = {};  // reply read during a slow disk read; pending when [0] != 0
  bool finalWait = false;      // MegaLink: all sent, final reply via status requests
  int16_t result = 0;          // 0 sent, 1 canceled or failed, 3 a file could not be opened
  char protocolLabel[7] = "XMODEM";
  char startTime[12] = {};
  int32_t filesSent = 0;   // files completed in this send
  bool dataAcked = false;  // a data block of this file has been acknowledged
};
extern SenderState sender;
void SenderReset();

// Sends every file of the send list with the current TransferMode; sets sender.result.
void SendFiles();
