// The help window (Alt-H): the help page of the screen text file, from which every extended
// key runs its command as if pressed in the terminal.
#include <cstdint>

#include "base/flags.h"
#include "config/screentext.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/events.h"
#include "serial/uart.h"
#include "terminal/terminal.h"
#include "utility/fileutil.h"

void FileUtilResetReview();

namespace {

bool helpOpen = false;

// The window: full width, 24 rows, centred on a taller screen.
void DrawHelp() {
  const int top = ScreenRows > 24 ? (ScreenRows - 24) / 2 + 1 : 1;
  const int bottom = top + 23 <= ScreenRows ? top + 23 : ScreenRows;
  WinOpen(1, top, 80, bottom, "Help");
  ShowScreenText(kSectionHelp);
  ConWriteAt(18, bottom, "Select a command or [Esc] to clear screen");
  CursorHide();
}

// The next key, or "" when the program was asked to end meanwhile.
void WaitKey(char* key) {
  for (;;) {
    KeyPoll(key);
    if (key[0] != '\0' || QuitRequested != 0) return;
    PcIdleMs(20);
  }
}

}  // namespace

void FileUtilReset() {
  FileUtilResetReview();
  helpOpen = false;
}

int HelpMenu() {
  if (helpOpen) return 0;
  helpOpen = true;
  const bool wasHidden = CursorHidden != 0;
  ComFlushRx();
  DrawHelp();
  int result = 0;
  for (;;) {
    char key[kKeyTextSize] = "";
    WaitKey(key);
    if (QuitRequested != 0 || (key[0] == 27 && key[1] == '\0')) break;
    if (key[1] == '\0') continue;  // ordinary characters do nothing here
    const uint8_t code = static_cast<uint8_t>(key[1]);
    const bool ending = code == 125 || code == 126;
    if (ending) WinCloseAll();
    const int ended = CommandKey(key, 1);
    if (ended == 1) {
      // The command took the screen: the help comes back in full.
      WinCloseAll();
      DrawHelp();
      continue;
    }
    if (ending) {
      result = code == 125 ? 2 : 1;
      helpOpen = false;
      if (!wasHidden) CursorShow();
      return result;
    }
  }
  WinCloseAll();
  helpOpen = false;
  if (!wasHidden) CursorShow();
  return result;
}
