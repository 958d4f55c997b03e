// The utilities: the command shell, programs spawned with arguments and door programs started
// through the door runner (shell.h, with the drop file of dropfile.h), the file utilities and
// the help window (fileutil.h), and ASCII upload (ascii.h). This header gathers them and holds
// the layer's calls into the layers above it and into features bound at start-up.
//
// State: utilityHooks, installed by start-up; UtilityReset puts every hook back to null and
// the components' own state to its first values (tests).
#pragma once
#include "utility/ascii.h"
#include "utility/dropfile.h"
#include "utility/fileutil.h"
#include "utility/shell.h"

// Calls out of the utilities, installed by start-up; a null hook does nothing (or gives the
// value stated).
struct UtilityHooks {
  // The words of the running script's command after the command word (the program of a
  // ".spawn" and its arguments): fills up to max pointers, valid until the script goes on,
  // and returns how many; 0 when no script runs.
  int (*scriptTokens)(const char** tokens, int max) = nullptr;
  // Around every child program: the features above that hold lists the child must not meet
  // (the send list of the transfers) let go of them, and take them back.
  void (*beforeChild)() = nullptr;
  void (*afterChild)() = nullptr;
  // The pending external transfer of a protocol run as a door: its title, file, start time
  // and directories into the drop file, and, after the door, its results collected (action
  // 'R' receive, 'B' two-way, 'S' send) in the work directory that is then current.
  void (*transferToDoor)(DoorTransfer* transfer) = nullptr;
  void (*transferResults)(const DoorTransfer& transfer, char action) = nullptr;
};
extern UtilityHooks utilityHooks;

// Every hook to null.
void UtilityHooksReset();
// Every hook to null and the components' state to its first values.
void UtilityReset();
