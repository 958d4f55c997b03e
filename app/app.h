// The top of the program: the one place that knows every layer. It binds the command keys to
// the commands of every layer and fills every layer's hook table, so that no lower layer
// names a higher one.
#pragma once

struct CommandKeyEntry;

// The command-key table in its fixed order (app/commands.cpp) and its number of entries.
const CommandKeyEntry* AppCommandKeys(int* count);

// Fills every slot of every layer's hook table: the program as it runs (start-up calls it).
void InstallHooks();
// Fills the slots a layer never runs without in the program: where the file services' reports
// are written (the console), the status redraw after a window closes, the terminal's answers
// to the setup menus, and the command-key table. Test fixtures that reset the layers call it,
// so each layer behaves there as it does in the program; the other slots stay null until a
// test installs its own.
void InstallCoreHooks();
// Every layer's hook table back to null, then InstallCoreHooks (the start of every test).
void ResetHooks();
// Every component of every layer back to its first state (the records, the flags, the video
// and window layers, the keyboard, the port, the macros, the setup state, the terminal, the
// capture and log, the music, the transfer layer), then ResetHooks: what a test fixture
// starts from. Nothing is drawn and no file is touched; the emulated PC below (platform/) is
// the fixture's to set.
void ResetAll();

struct DoorTransfer;
// An external protocol in overlay mode (transfer and utility hooks): its argument vector run
// as a door through the door runner (returns only when that could not start, with -1), the
// pending transfer written into the drop file, and its results collected after the door.
int OverlayRunDoor(const char* const* argv);
void OverlayToDoor(DoorTransfer* door);
void OverlayResults(const DoorTransfer& door, char action);
