// The internal protocols without a person at the keyboard or a screen to watch: the protocols
// by name, and the set-up under which the sender and the receiver run on their own (kxfer,
// the transfer fuzz target).
#pragma once
#include <cstddef>

struct TransferProtocol {
  const char* name;
  void (*preset)();  // sets TransferMode for the protocol
};

// xmodem, xmodem-1k, ymodem, ymodem-g, telink, telink-1k, modem7, sealink, megalink, wxmodem.
extern const TransferProtocol kTransferProtocols[];
extern const size_t kTransferProtocolCount;

// The protocol of that name, or nullptr.
const TransferProtocol* FindTransferProtocol(const char* name);

// The framing, the sender, the receiver and the statistics as reset, with the transfer hooks
// installed.
void TransferLayerReset();

// The video, windows, keyboard, settings and terminal as reset, and no sound: what a transfer
// starts from on whatever screen is set.
void TransferStationReset();

// Everything a headless transfer starts from: the headless renderer, video, windows, keyboard,
// settings and terminal as reset, no sound, a direct cable, and the transfer layer reset with
// its hooks installed. Receivers start in checksum mode when checksum is set. The alarm of a
// carrier loss waits for a key nobody will press, so the end of the call queues one.
void HeadlessTransferReset(bool checksum);
