// Raw keyboard, the keyboard hook, key texts and the main poll, tones.
#include "console/keyboard.h"

#include <cstring>

#include "base/flags.h"
#include "base/settings.h"
#include "base/timing.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"

// Turns raw key words into the one- or two-byte key texts that callers use. The keyboard hook
// stuffs words into the type-ahead buffer, KeyReadRaw takes them out, KeyRead splits each into
// bytes, and KeyPoll merges them with replayed keys. PendingKey carries the second byte of an
// extended key between two KeyRead calls, so whoever reads a 0 or 224 must read again before
// treating input as a new key.
int PendingKey = -1;

constinit ConsoleHooks consoleHooks{};

namespace {

// Milliseconds a waiting loop rests when no key is there.
constexpr uint32_t kIdleMs = 5;
// Function-key macros started within one poll before it gives up for this call: a macro that
// starts itself again would otherwise keep the poll from ever returning.
constexpr int kMaxMacroStarts = 16;

bool BiosKeyboard() {
  return Settings.biosKeyboard[0] == 'T';
}

// The type-ahead buffer is a ring of two-byte words: from offset 60 the next is 62, the end, which
// becomes 30.
uint16_t NextOffset(uint16_t offset) {
  offset = static_cast<uint16_t>(offset + 2);
  return offset >= kBiosKbBufEnd ? static_cast<uint16_t>(kBiosKbBufStart) : offset;
}

bool PlaybackActive() {
  return consoleHooks.playbackActive && consoleHooks.playbackActive();
}

// The macro slot an extended key code starts, or -1.
int MacroSlot(int code) {
  if (code >= 59 && code <= 68) return code - 59;
  // Shift, Ctrl and Alt F-keys run on without gaps, so Alt-F1 (104) gives 104 - 84 + 10 = slot 30.
  if (code >= 84 && code <= 113) return code - 84 + 10;
  if (code >= 167 && code <= 174) return code - 167 + 40;
  return -1;
}

}  // namespace

void ConsoleHooksReset() {
  consoleHooks = ConsoleHooks{};
}

void KeyboardReset() {
  PendingKey = -1;
  EditMax = 0;
  EditPos = 1;
  EditCol = EditRow = 1;
  EditInsert = 0;
  std::memset(EditKey, 0, sizeof EditKey);
  EscAllowed = 0;
  ExitKey = 0;
  MacroPauseForInput = 0;
}

int KeyPeekRaw() {
  if (BiosKeyboard()) return BiosKeyAvailable() ? 1 : 0;
  PcPoll();  // lets host input reach the type-ahead buffer, as the keyboard interrupt would
  return BiosDataWord(kBiosKbHead) != BiosDataWord(kBiosKbTail) ? 1 : 0;
}

uint16_t KeyReadRaw() {
  if (BiosKeyboard()) return BiosKeyRead();
  while (!KeyPeekRaw()) PcIdleMs(kIdleMs);
  const uint16_t head = BiosDataWord(kBiosKbHead);
  const uint16_t word = BiosDataWord(head);
  BiosSetDataWord(kBiosKbHead, NextOffset(head));
  return word;
}

int KeyStuff(uint16_t word) {
  const uint16_t head = BiosDataWord(kBiosKbHead);
  const uint16_t tail = BiosDataWord(kBiosKbTail);
  const uint16_t next = NextOffset(tail);
  if (next == head) return 0;  // full: one slot always stays free
  // The word is stored before the tail moves, so a reader never finds a slot counted as filled but
  // not yet written.
  BiosSetDataWord(tail, word);
  BiosSetDataWord(kBiosKbTail, next);
  return 1;
}

void KeyboardHook() {
  const int scan = PcKeyboardPort();
  if (scan > HookMaxScan) return;
  const int shifts = BiosData()[kBiosShiftFlags] & 0x0F;
  for (const HookEntry& e : HookTable) {
    // Stopping here relies on HookTable being ordered by scan code.
    if (e.scan > scan) break;
    if (e.scan != scan) continue;
    // One shared bit is enough and the first match wins: Ctrl-Shift-F11 meets the Ctrl entry (171)
    // before the Shift entry (169).
    if ((e.mask == 0 && shifts == 0) || (e.mask & shifts) != 0) {
      KeyStuff(static_cast<uint16_t>(0x5700 + e.code));
      return;
    }
  }
}

int KeyAvail() {
  return (PendingKey >= 0 || KeyPeekRaw()) ? 1 : 0;
}

int KeyRead() {
  if (PendingKey >= 0) {
    const int key = PendingKey;
    PendingKey = -1;
    return key;
  }
  const uint16_t w = KeyReadRaw();
  const int c = w & 0xFF, s = w >> 8;
  if (c != 0 && c != 224) {
    // F11 arrives as 57h and 167; it is returned as 0, then 167, just like a BIOS extended key.
    if ((s == 87 || s == 88) && c > 160 && c < 192) {  // a code made by the keyboard hook
      PendingKey = c;
      return 0;
    }
    return c;
  }
  PendingKey = s;
  return c;
}

int KeyPoll(char* key) {
  int result = 0;
  for (int starts = 0;; ++starts) {
    key[0] = 0;
    if (consoleHooks.macroNextKey) consoleHooks.macroNextKey(key);
    if ((key[0] == 0 || PlaybackActive()) && KeyAvail()) {
      const int c = KeyRead();
      if (c == 27 && PlaybackActive()) {
        // Esc during playback from a file ends the playback and is not passed on.
        if (consoleHooks.playbackStop) consoleHooks.playbackStop();
        continue;
      }
      key[0] = static_cast<char>(c);
      key[1] = 0;
      if ((c == 0 || c == 224) && KeyAvail()) {
        key[1] = static_cast<char>(KeyRead());
        key[2] = 0;
        if (c == 0) key[0] = 27;
      }
    }
    const int length = static_cast<int>(std::strlen(key));
    if (length > 0 && consoleHooks.recordKey) consoleHooks.recordKey(key, length, 1);
    result = consoleHooks.backgroundPoll ? consoleHooks.backgroundPoll(length > 0 ? 1 : 0) : 0;
    if (length == 2 && !(consoleHooks.remoteKeys && consoleHooks.remoteKeys())) {
      const int slot = MacroSlot(static_cast<uint8_t>(key[1]));
      if (slot >= 0 && consoleHooks.macroStart) {
        consoleHooks.macroStart(slot);
        key[0] = 0;
        if (starts + 1 >= kMaxMacroStarts) return result;
        continue;
      }
    }
    return result;
  }
}

int KeyGet(char* key) {
  for (;;) {
    KeyPoll(key);
    // The cast keeps 224 from coming back as a negative number.
    if (key[0] != 0) return static_cast<uint8_t>(key[0]);
    PcIdleMs(kIdleMs);
  }
}

int KeyWaitAvail(int ms) {
  if (ms > 0) DelayMs(static_cast<uint32_t>(ms));
  return KeyAvail();
}

void KeyFlush(int ms) {
  if (ms > 0) DelayMs(static_cast<uint32_t>(ms));
  // With a positive wait this ends only after a whole interval without keys, so auto-repeat is
  // swallowed too.
  while (KeyAvail()) {
    while (KeyAvail()) KeyRead();
    if (ms > 0) DelayMs(static_cast<uint32_t>(ms));
  }
}

void Tone(int frequencyHz, int ms) {
  if (Quiet) return;
  PcSpeakerOn(frequencyHz);
  if (ms > 0) DelayMs(static_cast<uint32_t>(ms));
  PcSpeakerOff();
}

void Beep() {
  Tone(BellFrequency, BellDuration);
}
