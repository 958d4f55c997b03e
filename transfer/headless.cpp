/*
 * Lets the internal protocols run unattended: a name picks a preset that fills TransferMode, the
 * resets bring screen, settings and transfer layer to a known start, and a hook answers the
 * questions a user would get. Reset first, then set headlessAnswers, since the reset restores its
 * defaults.
 */
#include "transfer/headless.h"

#include <cstring>

#include "base/flags.h"
#include "base/settings.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/screen.h"
#include "serial/modem.h"
#include "serial/uart.h"
#include "terminal/terminal.h"
#include "transfer/framing.h"
#include "transfer/receiver.h"
#include "transfer/sender.h"
#include "transfer/stats.h"

// Each preset calls ModeReset first, so no flag of an earlier protocol survives.
const TransferProtocol kTransferProtocols[] = {
    {"xmodem", [] { ModeReset(); }},
    {"xmodem-1k",
     [] {
       ModeReset();
       TransferMode.oneK = true;
     }},
    {"ymodem",
     [] {
       ModeReset();
       ModeYmodemBatch();
     }},
    {"ymodem-g",
     [] {
       ModeReset();
       ModeYmodemG();
     }},
    {"telink",
     [] {
       ModeReset();
       TransferMode.batch = true;
     }},
    {"telink-1k",
     [] {
       ModeReset();
       TransferMode.oneK = true;
       TransferMode.batch = true;
     }},
    {"modem7",
     [] {
       ModeReset();
       // The same flags as telink: the receiver tells the two apart by the first block, SYN for
       // Telink and SOH for Modem7.
       TransferMode.batch = true;
     }},
    {"sealink",
     [] {
       ModeReset();
       ModeSeaLink();
     }},
    {"megalink",
     [] {
       ModeReset();
       ModeMegaLink();
     }},
    {"wxmodem",
     [] {
       ModeReset();
       ModeWxmodem();
     }},
};
const size_t kTransferProtocolCount = sizeof kTransferProtocols / sizeof kTransferProtocols[0];

const TransferProtocol* FindTransferProtocol(const char* name) {
  for (size_t i = 0; i < kTransferProtocolCount; ++i)
    if (std::strcmp(kTransferProtocols[i].name, name) == 0) return &kTransferProtocols[i];
  return nullptr;
}

void TransferLayerReset() {
  FramingReset();
  SenderReset();
  ReceiverReset();
  StatsReset();
  TransferHooksReset();
  TransferInstallHooks();
}

void TransferStationReset() {
  VideoReset();
  VideoInit();
  WinReset();
  KeyboardReset();
  SettingsReset();
  TerminalReset();
  Quiet = 1;
}

void HeadlessTransferReset(bool checksum) {
  PcSetRenderer(HeadlessRenderer());
  TransferStationReset();
  // Matters only to plain Xmodem: StartSequence passes over it in batch, 1k and windowed modes.
  ChecksumMode = checksum ? 1 : 0;
  CableMode = 1;
  serialHooks.endCall = [] { KeyStuff(0x3920); };
  TransferLayerReset();
  headlessAnswers = HeadlessAnswers{};
  // Must follow TransferLayerReset, which resets the hooks.
  transferHooks.ask = HeadlessAnswer;
}

HeadlessAnswers headlessAnswers;

int HeadlessAnswer(TransferQuestion question, const char*) {
  const HeadlessAnswers& a = headlessAnswers;
  if (question == kAskOverwrite) return a.overwrite ? 'Y' : 'N';
  if (a.giveUp == HeadlessAnswers::kSignal) {
    TransferFail("stopped by signal %d", a.signal);
    return 'N';
  }
  if (a.giveUp == HeadlessAnswers::kSilence) {
    TransferFail("no byte from the peer for %ld seconds", a.silenceSeconds);
    return 'N';
  }
  // Checked only when a question comes up: with a limit of 3, ten receive errors in a row raise
  // the first question, and 10 >= 3 answers No.
  if (a.errorLimit > 0 && transferErrorsAll >= a.errorLimit) {
    TransferFail("%ld errors, the limit given", long(transferErrorsAll));
    return 'N';
  }
  return 'Y';
}

void HeadlessEndTransfer(int result) {
  if (result == 0 || cancelSent || !ComCarrier()) return;
  // Drops output still queued, so the cancel does not wait behind it.
  ComPurgeTx();
  CancelSequence();
}
