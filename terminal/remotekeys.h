// Remote-keys mode and keyboard recording. Remote-keys mode (Ctrl-Down) sends every extended
// key to the remote as NUL and the key's code, switches the emulation to VT100 and gives the
// terminal the whole screen. Keyboard recording writes every key typed into a file (*.MAC) in
// the macro notation; playback feeds such a file back through the macro player.
//
// State: RemoteKeys (terminal/terminal.h), SavedEmulation below, and the
// recording/playback record of config/macros.h (Recording, RecordHandle, PlaybackFile,
// PlaybackHandle), written only by the operations below and the macro player.
#pragma once
#include <cstddef>

#include "config/macros.h"

extern uint8_t SavedEmulation;  // the emulation before remote-keys mode

// Turns remote-keys mode on or off; returns the key code to dispatch next (119, Ctrl-Home,
// to hide or show the status line), or 0.
int RemoteKeysToggle();

// Asks for a file name and starts recording into it (code 152); nothing while recording.
void RecordStart();
// Ends a recording (code 153) with "\r\nKeyboard Recording Stopped.\r\n".
void RecordStop();
// Asks for a file name and plays it back (code 154); a playback in progress stops first.
void PlaybackStart();
// Stops a playback in progress: the file is closed and the player emptied.
void PlaybackStop();
// Closes a recording and a playback without a word (program exit).
void RecordCloseAll();
// Writes a polled key to the recording: the key text, its length (1 or 2) and the escape flag
// (a typed "%", "{", "|", "~" is written as its "%" form).
void RecordKey(const char* key, int length, int escapeFlag);

// The recording file name the user typed, made whole: ".MAC" added when it has no "." and
// the program directory put in front when it has no "\", "/" or ":".
void RecordFileName(const char* typed, char* out, size_t size);

// Installs the keyboard poll's hooks (console/keyboard.h) for the macro player, function-key
// starts, "?" continuation, recording, playback and remote-keys mode. Called by start-up.
void KeyboardHooksInstall();
