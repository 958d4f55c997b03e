// Emulated PC keyboard: the BIOS data area (shift flags at 0040:0017, the type-ahead buffer head
// and tail words at 001A/001C, the 16-word buffer at 001E..003D), the keyboard interrupt with
// an installable hook that sees the scan code on port 60h, and the BIOS keyboard services
// (interrupt 16h). Host terminal input is decoded into these events by platform/keydecode.h.
#pragma once
#include <array>
#include <cstdint>

constexpr int kBiosShiftFlags = 0x17;  // bits: 0 right shift, 1 left shift, 2 ctrl, 3 alt,
                                       // 4 scroll lock, 5 num lock, 6 caps lock, 7 insert
constexpr int kBiosKbHead = 0x1A;
constexpr int kBiosKbTail = 0x1C;
constexpr int kBiosKbBufStart = 0x1E;  // offsets 30..61
constexpr int kBiosKbBufEnd = 0x3E;
constexpr int kBiosEgaInfo = 0x87;

// The BIOS data area, segment 0040h: 256 bytes.
extern std::array<uint8_t, 256> biosDataArea;
uint8_t* BiosData();
uint16_t BiosDataWord(int offset);
void BiosSetDataWord(int offset, uint16_t value);

// Empties the type-ahead buffer, clears the shift flags and removes the hook.
void PcKeyboardReset();

// The keyboard hook: runs on every emulated keyboard interrupt before the BIOS handler, with
// the scan code readable from port 60h and the shift flags already updated. nullptr removes.
using KeyboardHookFn = void (*)();
void PcSetKeyboardHook(KeyboardHookFn hook);
KeyboardHookFn PcKeyboardHookInstalled();
uint8_t PcKeyboardPort();  // port 60h: the scan code of the last key event

// One key press from the host: the hardware scan code, the BIOS key word the classic BIOS
// stores for it (0 when it has none: F11, F12, Ctrl-Down), and the shift flags held.
// Runs the hook, then stores the word at the tail unless the buffer is full.
void PcKeyEvent(uint8_t scan, uint16_t biosWord, uint8_t shiftFlags);

// Keys typed while the program starts: kept back in the order typed, their hook not yet run,
// so that no wait they were not meant for takes them and none is dropped. PcKeysHold keeps
// every key event from now on; PcKeysPassNew lets new events reach the buffer again while
// those kept stay kept (a question on the screen wants a key typed after it); PcKeysRelease
// puts the kept ones through first, in front of the words waiting in the buffer, as room
// allows, and every later event queues behind them until they are all through.
void PcKeysHold();
void PcKeysPassNew();
void PcKeysRelease();
// Key events kept back and not yet through; whether new ones are kept back now.
int PcKeysKept();
bool PcKeysHolding();
// Puts released keys through as room allows (every poll does).
void PcKeysDrain();

// Free words in the type-ahead buffer (0-15). Host input that arrives in a burst (a paste, a
// terminal sending a whole line) is held back until there is room for a key and a word the
// hook may stuff before it, as a keyboard controller holds keys, instead of being dropped.
int BiosKeyRoom();
constexpr int kKeyRoomNeeded = 2;

// Interrupt 16h: function 01h (1 when a key word waits; services host input first) and
// function 00h (waits for a key word, servicing the line and the host meanwhile).
bool BiosKeyAvailable();
uint16_t BiosKeyRead();
