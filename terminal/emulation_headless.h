// A headless emulator for tools, benchmarks and the fuzz target: the emulated PC with the
// headless renderer and a fake clock (music and delays cost no time), default settings, a
// terminal area of 24 rows under the status line, no printer, and COM1 on a line that drops
// what it is sent.
#pragma once
#include <cstdint>

// Prepares everything once and resets the screen and the emulation for an emulation (0-2).
void HeadlessEmulatorStart(int emulation);
// Resets the screen, the emulation state and the music settings between runs.
void HeadlessEmulatorReset(int emulation);
