// Remote-keys mode, keyboard recording and playback files, and the keyboard poll's hooks.
#include "terminal/remotekeys.h"

#include <cstring>

#include "base/files.h"
#include "base/flags.h"
#include "base/text.h"
#include "config/macros.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/dos.h"
#include "terminal/emulation.h"
#include "terminal/terminal.h"

namespace {

// Codes never written to a recording: function keys (their macro is recorded through the keys
// it replays) and the stop-recording command.
bool NotRecorded(int code) {
  // RecordKey asks this only for two-byte keys, so a typed ";" (character 59) is still recorded
  // although code 59 is excluded.
  return (code >= 59 && code <= 68) || (code >= 84 && code <= 113) ||
         (code >= 167 && code <= 174) || code == 153;
}

void Write(const char* bytes, int count) {
  if (RecordHandle >= 0) DosWrite(RecordHandle, bytes, count);
}

// The name dialog of recording and playback; false when no name was given. The name as typed
// (with ".MAC" added) goes to shown for the error report.
bool AskFileName(const char* title, char* path, size_t size, char (&shown)[96]) {
  // On success the window stays open and the caller must close it, after any error report; on a
  // cancel it is closed here.
  WinOpen(1, 8, 80, 12, title);
  ConPuts("Enter Name of Macro File: ");
  char name[80] = "";
  int escaped = InputEmpty(name, 77, 0);
  Trim(name);
  if (escaped || name[0] == '\0') {
    WinClose();
    return false;
  }
  RecordFileName(name, path, size);
  CopyBounded(shown, name);
  if (std::strchr(shown, '.') == nullptr) AppendText(shown, sizeof shown, ".MAC");
  return true;
}

// Waiting for a key keeps the message visible, because the caller closes the window right after
// this returns.
void ReportAndWait(const char* name) {
  ShowCannotAccess(name);
  char key[kKeyTextSize];
  KeyGet(key);
}

}  // namespace

// For example, "LOGIN" becomes LOGIN.MAC in the program directory, while "C:\KEYS" becomes
// "C:\KEYS.MAC" and keeps its own place.
void RecordFileName(const char* typed, char* out, size_t size) {
  char name[96];
  CopyBounded(name, typed);
  if (std::strchr(name, '.') == nullptr) AppendText(name, sizeof name, ".MAC");
  if (std::strpbrk(name, "\\/:") == nullptr)
    ProgramFile(out, size, name);
  else
    CopyBounded(out, name, size);
}

uint8_t SavedEmulation = 0;

int RemoteKeysToggle() {
  RemoteKeys = !RemoteKeys;
  if (RemoteKeys) {
    SavedEmulation = Emulation;
    Emulation = 1;
    // With 25 screen rows and a bottom row of 24 the status line is showing, so 119 is returned to
    // hide it; at 25 it is already hidden and the result is 0. The way back tests for the opposite
    // state.
    return TermBottomRow != ScreenRows ? 119 : 0;
  }
  Emulation = SavedEmulation;
  return TermBottomRow != ScreenLastRow ? 119 : 0;
}

void RecordStart() {
  if (Recording) return;
  char path[128], shown[96];
  // Recording is still 0 during the dialog, so the keys typed for the file name do not get into
  // the recording.
  if (!AskFileName("Record Keyboard Macro", path, sizeof path, shown)) return;
  int handle = DosCreate(path);
  if (handle < 0) {
    ReportAndWait(shown);
  } else {
    RecordHandle = int16_t(handle);
    Recording = 1;
  }
  WinClose();
}

void RecordStop() {
  if (!Recording) return;
  // The flag is cleared before the file is closed, so RecordKey no longer accepts keys for it.
  Recording = 0;
  if (RecordHandle >= 0) DosClose(RecordHandle);
  RecordHandle = -1;
  ConPuts("\r\nKeyboard Recording Stopped.\r\n");
}

void PlaybackStop() {
  if (PlaybackHandle >= 0) DosClose(PlaybackHandle);
  PlaybackHandle = -1;
  PlaybackFile = 0;
  MacroStop();
}

void PlaybackStart() {
  // The running playback ends even if the dialog is then cancelled.
  if (PlaybackFile) PlaybackStop();
  char path[128], shown[96];
  if (!AskFileName("Playback Keyboard Macro", path, sizeof path, shown)) return;
  int handle = DosOpen(path, ShareMode(kDosRead));
  if (handle < 0) {
    ReportAndWait(shown);
  } else {
    PlaybackHandle = int16_t(handle);
    PlaybackFile = 1;
    // Emptying the player drops what is left of an earlier macro, so that it is not played ahead
    // of the file.
    MacroPlayer.length = MacroPlayer.position = 0;
    MacroPlayer.buffer[0] = '\0';
  }
  WinClose();
}

void RecordCloseAll() {
  if (RecordHandle >= 0) DosClose(RecordHandle);
  RecordHandle = -1;
  Recording = 0;
  // Either sign of a playback is enough, so a handle still open without the flag is closed as
  // well.
  if (PlaybackFile || PlaybackHandle >= 0) PlaybackStop();
}

void RecordKey(const char* key, int length, int escapeFlag) {
  if (!Recording) return;
  // An extended key has its code in the second byte and is written as exactly two bytes, NUL and
  // the code.
  if (length >= 2) {
    int code = uint8_t(key[1]);
    if (NotRecorded(code)) return;
    const char pair[2] = {'\0', char(code)};
    Write(pair, 2);
    return;
  }
  if (length < 1) return;
  // These four characters have a meaning in the macro notation, so a typed one is written as "%"
  // and its decimal code: "{" becomes "%123". Without the flag they go out unchanged and keep that
  // meaning.
  if (escapeFlag) {
    switch (key[0]) {
      case '%':
        Write("%37", 3);
        return;
      case '{':
        Write("%123", 4);
        return;
      case '|':
        Write("%124", 4);
        return;
      case '~':
        Write("%126", 4);
        return;
      default:
        break;
    }
  }
  Write(key, 1);
}

// The two small functions read their flags on each call, so turning playback or remote-keys mode
// on or off needs no new installation.
void KeyboardHooksInstall() {
  consoleHooks.macroNextKey = MacroNextKey;
  consoleHooks.macroStart = MacroStartSlot;
  consoleHooks.macroContinue = MacroContinue;
  consoleHooks.recordKey = RecordKey;
  consoleHooks.playbackActive = [] { return PlaybackFile != 0; };
  consoleHooks.playbackStop = PlaybackStop;
  consoleHooks.remoteKeys = [] { return RemoteKeys != 0; };
}
