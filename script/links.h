// The script's links to the layers it drives: the call being made (CurrentCall of the dialing
// directory) and the external protocols of the transfers.
#pragma once

#include "script/script.h"

// CurrentCall's destination name is cleared (after a failed dial, and by END).
void ScriptCallClearName();
// The logon script of the call just made ("" when none).
const char* ScriptCallLogonScript();
// Runs the dial script of the call being made (the dialing directory's hook).
void ScriptRunDialScript();

// SET ONLINE: the dial status a dial script reports (on: connected); the code of the line.
int ScriptSetOnline(bool on);
// EXCH: macros, configuration or dialing directory.
int ScriptExchange(ScriptRun* run);

// The external protocol slot (0-15) whose name equals the word ignoring case, or -1.
int ScriptExternalProtocolIndex(const char* word);
// A line whose command word is the name of an external protocol: "RECV" in token 1 receives
// (token 2 the file, "*.*" for a batch protocol), anything else sends token 2.
void ScriptExternalProtocol(ScriptRun* run, int slot);
