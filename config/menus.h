// The setup menus (Alt-I): a main menu of 37 numbered items that edits the most used settings
// in place and opens the sub-menus, all drawn and driven by one table-driven menu loop. When
// the main menu closes after any selection the settings are normalised, the screen mode is
// applied and KX.CNF is written; SetupApply then puts the changes into effect.
//
// State: SetupState below (what the last main-menu session changed), reset by SetupReset.
// Coordinates are 1-based, column first; window corners absolute, item positions relative to
// the menu window.
#pragma once
#include <cstdint>

struct SetupStateRecord {
  uint8_t anySelected = 0;     // an item was selected in the current main-menu session
  uint8_t portSelected = 0;    // item 1 (COM port) was selected: the port is reopened
  uint8_t coloursChanged = 0;  // a colour item was selected
  int16_t buffersBefore = 8;   // xmodemBuffers when the main menu opened
};
extern SetupStateRecord SetupState;
// Set by the setup menus when something was selected; the terminal loop applies the settings
// (SetupApply) after the command that ran the menus.
extern uint8_t SettingsChanged;

// SetupState and SettingsChanged back to their first values.
void SetupReset();

// The main setup menu. Returns 0 (no key for the caller to dispatch); sets SettingsChanged
// when something was selected, after normalising and saving.
int SetupMenu();

// Puts the settings of the last menu session into effect: online colours current, window layer
// re-initialised, the serial port closed and reopened when item 1 was selected, the transfer
// buffer reallocated when xmodemBuffers changed. Clears SettingsChanged.
void SetupApply();
