// A headless emulator for tools, benchmarks and the fuzz target: the emulated PC with the
// headless renderer and a fake clock (music and delays cost no time), default settings, a
// terminal area of 24 rows under the status line, no printer, and COM1 on a line that takes
// what it is sent at once and keeps it.
#pragma once
#include <cstdint>
#include <string>

// Prepares everything once and resets the screen and the emulation for an emulation (0-2).
void HeadlessEmulatorStart(int emulation);
// Resets the screen, the emulation state and the music settings between runs (and forgets
// the replies).
void HeadlessEmulatorReset(int emulation);
// What the emulation sent back to the remote since the last reset (cursor reports,
// identification, ACK): at most its first megabyte.
std::string HeadlessEmulatorReplies();
// Draws the status line on the last row as the terminal loop does (off line, no call).
void HeadlessEmulatorStatusLine();
