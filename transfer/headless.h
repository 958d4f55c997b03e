// The internal protocols without a person at the keyboard or a screen to watch: the protocols
// by name, and the set-up under which the sender and the receiver run on their own (kxfer,
// the transfer fuzz target).
#pragma once
#include <cstddef>
#include <cstdint>

#include "transfer/framing.h"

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

// How a headless transfer answers the protocols' questions, nobody being at the keyboard.
struct HeadlessAnswers {
  bool overwrite = false;  // "File EXISTS!": replace it
  long errorLimit = 0;     // errors in the whole transfer after which "Continue?" is No (0: never)
  // Set when the tool itself pressed Esc to end the transfer: the question that follows is No.
  enum GiveUp { kGoOn = 0, kSilence = 1, kSignal = 2 } giveUp = kGoOn;
  long silenceSeconds = 0;  // for the reason of a give-up after silence
  int signal = 0;           // for the reason of a give-up after a signal
};
extern HeadlessAnswers headlessAnswers;
// The answer hook of a headless transfer (installed by HeadlessTransferReset): "Continue?" is
// yes, as a person watching a noisy line would answer, unless the error limit is reached or
// the tool gave up; the reason of a No is kept in transferFailure.
int HeadlessAnswer(TransferQuestion question, const char* path);
// The end of a headless transfer that did not succeed: the peer gets the cancel sequence
// unless the protocols sent it already (a refused file, a missing directory or file end a
// transfer without one), so that it does not go on waiting or retrying.
void HeadlessEndTransfer(int result);
