// Emulated PC keyboard: the BIOS data area, the type-ahead ring, the keyboard interrupt with
// its hook, and interrupt 16h functions 00h and 01h.
#include "platform/keyboard.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/screen.h"

constinit std::array<uint8_t, 256> biosDataArea{};

namespace {

constinit KeyboardHookFn keyboardHook = nullptr;
constinit uint8_t port60 = 0;

// A key event kept back at start-up; a word taken out of the buffer runs no hook again.
struct KeptKey {
  uint8_t scan;
  uint16_t biosWord;
  uint8_t shift;
  bool event;  // a key event (the hook runs when it goes through), else a stored word
};
enum class KeepMode { kPass, kHold, kSetAside, kRelease };
KeepMode keepMode = KeepMode::kPass;
std::deque<KeptKey> kept;

// Offset of the word after the one at offset, wrapping inside the ring.
uint16_t NextSlot(uint16_t offset) {
  offset = static_cast<uint16_t>(offset + 2);
  return offset >= kBiosKbBufEnd ? static_cast<uint16_t>(kBiosKbBufStart) : offset;
}

bool BufferEmpty() {
  return BiosDataWord(kBiosKbHead) == BiosDataWord(kBiosKbTail);
}

bool BufferFull() {
  return NextSlot(BiosDataWord(kBiosKbTail)) == BiosDataWord(kBiosKbHead);
}

void StoreWord(uint16_t biosWord) {
  if (biosWord == 0 || BufferFull()) return;
  uint16_t tail = BiosDataWord(kBiosKbTail);
  if (tail < kBiosKbBufStart || tail >= kBiosKbBufEnd || (tail & 1)) tail = kBiosKbBufStart;
  BiosSetDataWord(tail, biosWord);
  BiosSetDataWord(kBiosKbTail, NextSlot(tail));
}

void DeliverEvent(uint8_t scan, uint16_t biosWord, uint8_t shiftFlags) {
  // The held modifiers replace bits 0-3; the lock states (bits 4-7) are the keyboard's own.
  uint8_t& flags = biosDataArea[kBiosShiftFlags];
  flags = static_cast<uint8_t>((flags & 0xF0) | (shiftFlags & 0x0F));
  port60 = scan;
  if (keyboardHook) keyboardHook();
  StoreWord(biosWord);
}

uint16_t TakeWord() {
  uint16_t head = BiosDataWord(kBiosKbHead);
  if (head < kBiosKbBufStart || head >= kBiosKbBufEnd || (head & 1)) head = kBiosKbBufStart;
  uint16_t word = BiosDataWord(head);
  BiosSetDataWord(kBiosKbHead, NextSlot(head));
  return word;
}

}  // namespace

// Released keys go through while the buffer has room for one and a word the hook may add.
void PcKeysDrain() {
  if (keepMode != KeepMode::kRelease) return;
  while (!kept.empty() && BiosKeyRoom() >= kKeyRoomNeeded) {
    KeptKey k = kept.front();
    kept.pop_front();
    if (k.event)
      DeliverEvent(k.scan, k.biosWord, k.shift);
    else
      StoreWord(k.biosWord);
  }
  if (kept.empty()) keepMode = KeepMode::kPass;
}

uint8_t* BiosData() {
  return biosDataArea.data();
}

uint16_t BiosDataWord(int offset) {
  return static_cast<uint16_t>(biosDataArea[offset & 0xFF] | biosDataArea[(offset + 1) & 0xFF]
                                                                 << 8);
}

void BiosSetDataWord(int offset, uint16_t value) {
  biosDataArea[offset & 0xFF] = static_cast<uint8_t>(value);
  biosDataArea[(offset + 1) & 0xFF] = static_cast<uint8_t>(value >> 8);
}

void PcKeyboardReset() {
  biosDataArea[kBiosShiftFlags] = 0;
  biosDataArea[kBiosShiftFlags + 1] = 0;
  for (int i = kBiosKbBufStart; i < kBiosKbBufEnd; ++i) biosDataArea[i] = 0;
  BiosSetDataWord(kBiosKbHead, kBiosKbBufStart);
  BiosSetDataWord(kBiosKbTail, kBiosKbBufStart);
  keyboardHook = nullptr;
  port60 = 0;
  keepMode = KeepMode::kPass;
  kept.clear();
}

void PcKeysHold() {
  keepMode = KeepMode::kHold;
}

void PcKeysPassNew() {
  if (keepMode == KeepMode::kHold) keepMode = KeepMode::kSetAside;
}

void PcKeysRelease() {
  if (keepMode == KeepMode::kPass || keepMode == KeepMode::kRelease) return;
  // Words typed since the kept ones (and not taken) follow them.
  while (!BufferEmpty()) kept.push_back(KeptKey{0, TakeWord(), 0, false});
  keepMode = KeepMode::kRelease;
  PcKeysDrain();
}

int PcKeysKept() {
  return static_cast<int>(kept.size());
}

bool PcKeysHolding() {
  return keepMode == KeepMode::kHold;
}

void PcSetKeyboardHook(KeyboardHookFn hook) {
  keyboardHook = hook;
}
KeyboardHookFn PcKeyboardHookInstalled() {
  return keyboardHook;
}
uint8_t PcKeyboardPort() {
  return port60;
}

void PcKeyEvent(uint8_t scan, uint16_t biosWord, uint8_t shiftFlags) {
  if (keepMode == KeepMode::kHold || keepMode == KeepMode::kRelease) {
    kept.push_back(KeptKey{scan, biosWord, shiftFlags, true});
    PcKeysDrain();
    return;
  }
  DeliverEvent(scan, biosWord, shiftFlags);
}

int BiosKeyRoom() {
  int head = BiosDataWord(kBiosKbHead), tail = BiosDataWord(kBiosKbTail);
  int used =
      ((tail - head + (kBiosKbBufEnd - kBiosKbBufStart)) % (kBiosKbBufEnd - kBiosKbBufStart)) / 2;
  return 15 - used;
}

bool BiosKeyAvailable() {
  // Host input and the line are serviced on every call, even when a key already waits.
  PcPoll();
  PcKeysDrain();
  return !BufferEmpty();
}

uint16_t BiosKeyRead() {
  int64_t since = PcNowMs();
  while (!BiosKeyAvailable()) {
    PcIdleMs(50);
    // Under the fake clock nothing but a test's script can type: a day without a key means
    // the test forgot one, and stopping says so better than hanging.
    if (PcGetClock()->IsFake() && PcNowMs() - since > 86400000) {
      std::fprintf(stderr, "BiosKeyRead: no key came in a day of fake time\n");
      std::abort();
    }
  }
  uint16_t word = TakeWord();
  // Function 00h hands the separate cursor block out like the grey keys of the old keyboard.
  if ((word & 0xFF) == 0xE0 && (word >> 8) != 0) word &= 0xFF00;
  return word;
}
