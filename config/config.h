// Configuration: the KX.CNF reader and writer, the normalisation pass that makes loaded values
// safe to use, the machine-dependent defaults, and the calls this layer makes upward.
//
// The record they fill is base/settings.h. Conventions: ConfigRead/ConfigWrite return 0 on
// success and a negative value when a failure has already been reported through the file
// services.
#pragma once
#include <string>

#include "base/settings.h"

// The defaults that depend on the machine: colours for a monochrome display when `videoMode`
// is 7, the dialing-directory, capture and log paths set to the program directory, and SLOW
// disk mode on a PCjr. Start-up calls it after SettingsReset and before ConfigRead.
void SettingsMachineDefaults(int videoMode);

// Reads `fileName` from the program directory into Settings and makes it the current
// configuration file; a file that does not exist is created from the current values. Either
// way the station's status record is written afterwards. Result 0, or negative when the file
// existed but could not be read (reported) or could not be created (reported).
int ConfigRead(const char* fileName);

// Writes every key of Settings to the current configuration file, replacing it as a whole (a
// temporary file in the same directory is renamed over it, so a failed write keeps the old
// file). Result 0, or negative after the file services reported the failure.
int ConfigWrite();

// The whole file image ConfigWrite writes, CR LF lines in key order.
std::string ConfigImage();
// Takes one line of a configuration file (already cut at its CR or LF): key in its first two
// characters (any case), value after the third.
void ConfigReadLine(const char* line);
// Stores a value under an upper-case key as the reader does (scripts set single keys this way).
void ConfigStoreLine(const char key[2], const char* value);
// Repairs at once the values that size buffers or index tables (port, parity, data and stop
// bits, capture size, transfer buffer count); run after reading and after the menus.
void ConfigCheckRanges();
// Replaces the file at path by the data: written completely to temp in the same directory
// first, and only then put in the old file's place. 0, or -1 after the failure was reported
// (a failed write leaves the old file unchanged and removes temp).
int ReplaceFile(const char* path, const char* temp, const void* data, int size);
// When the program stopped between removing the old file and renaming the new one into its
// place, the new one is still under the temporary name: it is put back under the real name.
void RecoverReplacement(const char* path, const char* temp);

// The normalisation pass: flags, paths and strings trimmed and upper-cased, ranges repaired,
// rates normalised, derived switches set, protocol menu rebuilt, terminal told to re-apply.
void ConfigNormalise();

// Calls from the configuration layer up into the layers above it. app/ installs them
// (InstallHooks); a null slot does nothing. ConfigHooksReset sets every slot back to null.
struct ConfigHooks {
  // End of ConfigNormalise: the terminal restarts the blanker's idle time, closes the log
  // file (it reopens on next use), leaves split-screen chat and resets the scrolling region.
  void (*settingsApplied)() = nullptr;
  // End of ConfigNormalise, for each external slot (0..15): the protocol menu and
  // protocol-name table rows are rebuilt from Settings.externalProtocols[slot], or marked
  // empty when `used` is false.
  void (*protocolSlot)(int slot, bool used) = nullptr;
  // SetupApply: the block-transfer buffer is reallocated to the size in bytes
  // (xmodemBuffers x 128 + 16); the transfer layer owns the buffer.
  void (*transferBuffer)(int bytes) = nullptr;
  // The texts of the current call that "%" escapes of a macro insert: 'P' password, '1' and
  // '2' the comments (the dialing directory owns the current call); null or a null result: "".
  const char* (*callText)(int which) = nullptr;
  // A setup menu changed the emulation: the terminal takes SettingsDerivedValues.emulation.
  void (*emulationChanged)() = nullptr;
  // A setup menu changed the blank time: the terminal's blanker restarts its idle time.
  void (*blankTimeChanged)() = nullptr;
  // The setup menus changed the colours or the screen rows: the terminal screen is reset.
  void (*screenReset)() = nullptr;
};
extern ConfigHooks configHooks;
void ConfigHooksReset();
