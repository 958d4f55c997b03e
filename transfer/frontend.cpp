// The protocol menu, the transfer window dialog, the receive and send commands, the default
// name read back from the screen and the automatic download.
#include "transfer/frontend.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/text.h"
#include "config/screentext.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "directory/directory.h"
#include "platform/dos.h"
#include "serial/modem.h"
#include "serial/uart.h"
#include "transfer/framing.h"
#include "transfer/receiver.h"
#include "transfer/sender.h"
#include "transfer/xferui.h"

namespace {

// Keys of the internal slots "A" to "L"; 0 for a slot without a key of its own.
constexpr char kInternalKeys[kFirstExternalSlot] = {'T', '1', 0,   'X', 'W', 'Y',
                                                    'B', 0,   'S', 0,   'M', 'G'};
// Indexed by slot, with the internal slots first and the externals from kFirstExternalSlot on.
// Until ProtocolKeysRebuild fills it every entry is 0, and ProtocolKey then falls back to
// kInternalKeys.
char slotKeys[kSlotCount] = {};
// The current protocol letter: the current call's (a slot letter, or a blank for none).
char* ProtocolLetter() {
  // The pointer leads into the call record itself, so a store through it, as in SendCommand,
  // changes the protocol of the current call.
  return reinterpret_cast<char*>(&CurrentCall.protocol);
}

// An external entry counts as present only when its key is a capital letter or a digit. SlotOfKey
// raises the typed key to upper case, so a lower-case key could not be matched.
bool ExternalActive(int external) {
  const char c = Settings.externalProtocols[external].menuChar;
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The slot a current letter stands for: C and H mean the slots whose keys are K and Z.
int ResolveSlot(int slot) {
  // Both slots have key 0 in kInternalKeys and so are not usable themselves. The result is -1 when
  // no slot has the key K or Z, and SlotUsable turns that down.
  if (slot == SlotIndex('C')) return SlotOfKey('K');
  if (slot == SlotIndex('H')) return SlotOfKey('Z');
  return slot;
}

// The slot's protocol name without its trailing blanks.
void SlotName(int slot, char* out, size_t size) {
  const char* name = ProtocolNameSlot(slot);
  if (name != nullptr) {
    // The width is passed as a precision because the name is a fixed-width field; n drops to 0 for
    // an all-blank name.
    int n = kProtocolNameWidth;
    while (n > 0 && name[n - 1] == ' ') --n;
    FormatText(out, size, "%.*s", n, name);
  } else if (SlotIsExternal(slot)) {
    FormatText(out, size, "%s", Settings.externalProtocols[slot - kFirstExternalSlot].name);
  } else {
    FormatText(out, size, "%c", SlotLetter(slot));
  }
}

// The 22 characters of a slot's menu line after its marker.
void MenuText(int slot, char* out, size_t size) {
  const char* line = ProtocolMenuSlot(slot);
  if (line != nullptr) {
    // Skips the marker in line[0], the character SlotUsable compares with 'x', and limits the copy
    // to the rest of the field.
    FormatText(out, size, "%.*s", kProtocolMenuWidth - 1, line + 1);
    return;
  }
  char name[24];
  SlotName(slot, name, sizeof name);
  FormatText(out, size, " [%c]   %-15s", ProtocolKey(slot), name);
}

const ExternalProtocol* ExternalOf(int slot) {
  return SlotIsExternal(slot) ? &Settings.externalProtocols[slot - kFirstExternalSlot] : nullptr;
}

// Receive without a name: Telink, 1K Telink, the slots C and G to L, batch externals.
bool NameAsked(bool receiving, int slot) {
  // The result decides whether ChooseTransfer shows the "Enter filename" prompt. When sending,
  // only an external protocol with twoWay 'Y' goes without a name.
  const ExternalProtocol* ext = ExternalOf(slot);
  if (receiving) {
    if (slot == 0 || slot == 1 || slot == 2) return false;
    if (slot >= SlotIndex('G') && slot <= SlotIndex('L')) return false;
    if (ext != nullptr && ext->batchXfer == 'Y') return false;
    return true;
  }
  return !(ext != nullptr && ext->twoWay == 'Y');
}

void StrikeAnyKey() {
  // Without carrier there is no alarm and no wait, so the caller goes straight on to close its
  // window.
  if (!ComCarrier()) return;
  XferPrint(" Strike any key...");
  // A key that ends the alarm is taken by it; otherwise the wait goes on for one.
  if (Alarm(0)) return;
  char key[kKeyTextSize] = {};
  KeyGet(key);
}

// A plain file name: no directory part, no drive, not "." or "..", nothing hidden.
bool PlainName(const char* name) {
  // Refusing a leading dot covers ".", ".." and hidden names in one test.
  if (name[0] == 0 || name[0] == '.') return false;
  for (const char* p = name; *p != 0; ++p) {
    // Taken as unsigned so that characters from 128 up do not turn negative and fail the test for
    // control characters.
    const uint8_t c = uint8_t(*p);
    if (c == '/' || c == '\\' || c == ':' || c < 32 || c == 127) return false;
  }
  return true;
}

}  // namespace

void TransferFrontReset() {
  OverlayTransfer = ExternalTransfer{};
  SendListEmpty();
  ProtocolKeysRebuild();
}

void ProtocolKeysRebuild() {
  for (int i = 0; i < kFirstExternalSlot; ++i) slotKeys[i] = kInternalKeys[i];
  for (int e = 0; e < kExternalProtocolCount; ++e)
    slotKeys[kFirstExternalSlot + e] =
        ExternalActive(e) ? Settings.externalProtocols[e].menuChar : 0;
}

// Returns 0 for a slot out of range, an internal slot without a key and an inactive external.
// Callers must treat 0 as "no key".
char ProtocolKey(int slot) {
  if (slot < 0 || slot >= kSlotCount) return 0;
  // The external keys follow the settings as they are now.
  if (SlotIsExternal(slot)) {
    const int e = slot - kFirstExternalSlot;
    return ExternalActive(e) ? Settings.externalProtocols[e].menuChar : 0;
  }
  return slotKeys[slot] != 0 ? slotKeys[slot] : kInternalKeys[slot];
}

int SlotOfKey(char key) {
  key = char(std::toupper(uint8_t(key)));
  // Key 0 has to be refused here: ProtocolKey gives 0 for slots without a key, so the search would
  // otherwise return the first of those.
  if (key == 0) return -1;
  // The first match wins and internal slots come first. An external whose menuChar is 'X' is
  // therefore not reached by its key, since slot "D" already answers to it.
  for (int slot = 0; slot < kSlotCount; ++slot)
    if (ProtocolKey(slot) == key) return slot;
  return -1;
}

bool SlotUsable(int slot) {
  if (slot < 0 || slot >= kSlotCount) return false;
  if (ProtocolKey(slot) == 0) return false;
  if (SlotIsExternal(slot)) return ExternalActive(slot - kFirstExternalSlot);
  const char* line = ProtocolMenuSlot(slot);
  // An internal slot is hidden by an 'x' as its marker; one without a menu line stays usable.
  return line == nullptr || line[0] != 'x';
}

// Takes and returns keys, not slot letters. Esc, none and no change come back as 27, blank and 13,
// which cannot be mistaken for a protocol key because those are capitals or digits.
int DirectorySelectProtocol(uint8_t current) {
  int slot = -1;
  const int r = SelectProtocol(&slot, SlotOfKey(char(current)), true);
  if (r == kMenuExit) return 27;
  if (r == kMenuNone) return ' ';
  if (r == kMenuNoChange) return 13;
  return uint8_t(ProtocolKey(slot));
}

uint8_t ProtocolSlotOfKey(uint8_t key) {
  const int slot = SlotOfKey(char(key));
  return slot >= 0 ? uint8_t(SlotLetter(slot)) : uint8_t(' ');
}

// Returns the chosen slot or one of the kMenu codes. The slot output is written only for a choice
// or for "No Change", so callers preset it.
int SelectProtocol(int* slot, int current, bool allowNone) {
  current = ResolveSlot(current);
  // With current at -1 no line gets the arrow, "No Change" is not offered and Enter is ignored.
  if (!SlotUsable(current)) current = -1;
  WinOpen(1, 3, 80, 22, "Select Protocol");
  CursorHide();
  int shown = 0;
  char text[40], line[48];
  for (int s = 0; s < kSlotCount; ++s) {
    if (!SlotUsable(s)) continue;
    MenuText(s, text, sizeof text);
    FormatText(line, sizeof line, "%s%s", s == current ? "->  " : "    ", text);
    // Thirteen lines to a column: the entry with shown = 12 lands at column 4, row 13, and the one
    // with shown = 13 at column 43, row 1.
    GotoXY(4 + (shown / 13) * 39, 1 + shown % 13);
    ConPutsHilite(line);
    ++shown;
  }
  // Fills the remaining places up to 24 with empty lines, so the menu keeps its shape however few
  // protocols are usable.
  for (; shown < 24; ++shown) {
    GotoXY(4 + (shown / 13) * 39, 1 + shown % 13);
    ConPutsHilite("     [_]   _______________");
  }
  GotoXY(4, 17);
  ConPutsHilite("[Esc]  Exit");
  if (allowNone) {
    GotoXY(24, 17);
    ConPutsHilite("[Space]  None");
  }
  if (current >= 0) {
    GotoXY(44, 17);
    char enter[32];
    FormatText(enter, sizeof enter, "[%c%c%c]  No Change", 0x11, 0xC4, 0xD9);
    ConPutsHilite(enter);
  }
  int result = kMenuExit;
  for (;;) {
    char key[kKeyTextSize] = {};
    const int c = std::toupper(KeyGet(key));
    if (key[1] != 0) continue;  // an extended key
    if (c == 27) break;
    if (c == 13 && current >= 0) {
      result = kMenuNoChange;
      *slot = current;
      break;
    }
    if (c == ' ' && allowNone) {
      result = kMenuNone;
      break;
    }
    const int s = SlotOfKey(char(c));
    if (s >= 0) {
      *slot = s;
      result = s;
      break;
    }
  }
  CursorShow();
  WinClose();
  return result;
}

void DefaultNameFromScreen(char* out, size_t size) {
  out[0] = 0;
  if (size == 0) return;
  int col = 0, row = 0;
  GetCursorAbs(&col, &row);
  char work[17] = {};
  // Reads the screen backwards from the cell left of the cursor, then row by row upwards, so the
  // prompt nearest the cursor wins. The text starts afresh on each row, so a name is not joined
  // across two rows.
  for (int r = row; r >= 1; --r) {
    work[0] = 0;
    for (int c = (r == row ? col - 1 : kVideoCols); c >= 1; --c) {
      // Each screen cell takes two bytes, the character first; row and column count from 1.
      const uint8_t ch = VideoBuffer[((r - 1) * kVideoCols + (c - 1)) * 2];
      if (ch == ' ' && work[0] == ' ') continue;  // a run of blanks is one
      // Prepend, keeping at most 16 characters.
      size_t n = std::strlen(work);
      // When 16 characters are held the last one is dropped to make room, leaving the 16 nearest
      // to the scan position.
      if (n == 16) n = 15;
      std::memmove(work + 1, work, n);
      work[0] = char(ch);
      work[n + 1] = 0;
      if (std::strlen(work) < 2) continue;
      const char second = work[1];
      // The mark is tested as the second character because the one before it matters: the colon in
      // "12:30" follows a digit and is passed over. For "Send: abc.zip" the match comes once the
      // "d" is prepended; the text after the colon then gives ABC.ZIP.
      const bool mark =
          second == '?' || second == ';' || (second == ':' && !std::isdigit(uint8_t(work[0])));
      if (!mark) continue;
      char name[17];
      const char* p = work + 2;
      while (*p == ' ') ++p;
      CopyBounded(name, p, sizeof name);
      if (char* blank = std::strchr(name, ' ')) *blank = 0;
      const char* dot = std::strchr(name, '.');
      // Requires a dot that is neither the first character nor followed by another dot. A
      // candidate that fails does not end the search, which goes on to the left and upwards.
      if (dot == nullptr || dot == name || dot[-1] == ' ' || dot[1] == '.') continue;
      // A name on the screen is the remote's text: it names a file in the download
      // directory, never a path.
      if (!PlainName(name)) continue;
      UpperText(name);
      CopyBounded(out, name, size);
      return;
    }
  }
}

// Returns 0 when the user leaves, 1 to begin and 9 to begin through the pick list. On 0 the window
// is already closed; otherwise it stays open and the caller must close it.
int ChooseTransfer(char direction, int* slotOut, char* name) {
  const bool receiving = direction == 'R';
  char* letter = ProtocolLetter();
  if (name[0] == 0 && std::strchr("ABGIKL", *letter) == nullptr)
    DefaultNameFromScreen(name, kTransferNameMax + 1);
  // Clears the flags of the last transfer. The callers apply their preset after this function
  // returns, since a preset made earlier would be lost here.
  ModeReset();
  WinOpen(5, 1, 76, 16, receiving ? "Receive" : "Transmit");
  CursorShow();
  if (receiving && Settings.checkDiskSpace[0] == 'T') {
    // Measures the current directory, which ReceiveCommand has already changed to the download
    // path. A negative result is shown as 0.
    const int64_t free = DosDiskFree(".");
    ConPrintf(" Bytes Available: %ldk.  Continue? ", long((free < 0 ? 0 : free) / 1024));
    int answer = 0;
    while (answer != 'Y' && answer != 'N' && answer != 27) {
      char key[kKeyTextSize] = {};
      answer = std::toupper(KeyGet(key));
    }
    if (answer != 'Y') {
      WinClose();
      return 0;
    }
    ClearWindow();
  }
  int slot = SlotIndex(*letter);
  for (;;) {
    // Reached with a blank letter, after Esc at the name input, or after an unusable slot. Esc in
    // the menu itself leaves the command.
    if (slot < 0) {
      int chosen = -1;
      const int r = SelectProtocol(&chosen, SlotIndex(*letter), false);
      if (r == kMenuExit) {
        WinClose();
        return 0;
      }
      slot = r == kMenuNoChange ? SlotIndex(*letter) : chosen;
      if (r == kMenuNoChange) slot = ResolveSlot(slot);
    }
    // A current letter of C or H ends up here first, having no key; the menu then offers the slot
    // it resolves to as "No Change".
    if (!SlotUsable(slot)) {
      slot = -1;
      continue;
    }
    ClearWindow();
    char protocol[24];
    SlotName(slot, protocol, sizeof protocol);
    GotoXY(2, 1);
    ConPrintf("%s selected.", protocol);
    GotoXY(1, 4);
    ConPutsHilite(" [ Esc ] Change protocol\r\n");
    char begin[40];
    FormatText(begin, sizeof begin, " [ %c%c%c ] Begin Transfer", 0x11, 0xC4, 0xD9);
    ConPutsHilite(begin);
    const bool pick = !receiving && slot != SlotIndex('J') && !SlotIsExternal(slot);
    const bool asked = NameAsked(receiving, slot);
    // Places the input one blank after the "selected." text when no name is asked: a 6-letter
    // protocol name gives column 19. The input still runs then, to wait for Enter or Esc.
    int col = 2 + int(std::strlen(protocol)) + 11, row = 1;
    if (asked) {
      GotoXY(2, 2);
      ConPrintf("Enter filename: %s", name);
      GotoXY(1, 6);
      ConPutsHilite(" [^Home] Change filename\r\n");
      if (pick) ConPutsHilite(" [ Tab ] Pick List");
      col = 18;
      row = 2;
    }
    const int esc = InputAt(col, row, name, kTransferNameMax, 0);
    // Esc drops the protocol, not the command: the next pass opens the menu.
    if (esc) {
      slot = -1;
      continue;
    }
    int result = 1;
    if (ExitKey == 9) {
      // Tab without a pick list just shows the same screen again.
      if (!pick) continue;
      if (name[0] == 0) CopyBounded(name, "*.*", kTransferNameMax + 1);
      result = 9;
    }
    *slotOut = slot;
    ClearWindow();
    GotoXY(1, 1);
    ConPrintf(" Filename: %s", name);
    GotoXY(1, 2);
    return result;
  }
}

void ReceiveCommand() {
  char before[kHostPathMax];
  DosGetCurrentDirectory(before, sizeof before);
  // Must come before ChooseTransfer, which reports the free space of the current directory. Every
  // later exit goes back to the directory saved above.
  if (!ChangeDirectory(Settings.downloadPath)) {
    ShowCannotAccess(Settings.downloadPath);
    return;
  }
  char name[kTransferNameMax + 1] = {};
  int slot = -1;
  const int r = ChooseTransfer('R', &slot, name);
  if (r == 0) {
    ChangeDirectory(before);
    return;
  }
  const char letter = SlotLetter(slot);
  // Letters without a case, the externals among them, run with the flags as ModeReset left them.
  switch (letter) {
    case 'B':
      ModeBatchAnyName(name, sizeof name);
      TransferMode.oneK = true;
      break;
    case 'F':
      TransferMode.oneK = true;
      break;
    case 'E':
      ModeWxmodem();
      break;
    case 'G':
      ModeYmodemBatch();
      ModeBatchAnyName(name, sizeof name);
      break;
    case 'A':
      ModeBatchAnyName(name, sizeof name);
      break;
    case 'I':
      ModeSeaLink();
      ModeBatchAnyName(name, sizeof name);
      break;
    case 'K':
      ModeMegaLink();
      ModeBatchAnyName(name, sizeof name);
      break;
    case 'L':
      ModeYmodemG();
      ModeBatchAnyName(name, sizeof name);
      break;
    default:
      break;
  }
  if (const ExternalProtocol* ext = ExternalOf(slot)) {
    // A batch external was not asked for a name, so it gets "*.*" instead.
    RunExternal("RX", ext->batchXfer == 'Y' ? "*.*" : name, letter);
    WinClose();
    ChangeDirectory(before);
    return;
  }
  // An empty name ends the command without a transfer; the batch protocols have "*" by now and
  // pass.
  if (name[0] != 0) {
    SendListEmpty();
    ReceiveFiles(name);
    SendListEmpty();
    StrikeAnyKey();
  }
  WinClose();
  ChangeDirectory(before);
}

// The loop repeats only when no file matched the name; every other outcome returns. Unlike
// receiving, the directory is changed after the dialog, so it has to be restored before another
// pass.
void SendCommand() {
  for (;;) {
    char name[kTransferNameMax + 1] = {};
    int slot = -1;
    const int r = ChooseTransfer('T', &slot, name);
    if (r == 0) return;
    const char letter = SlotLetter(slot);
    switch (letter) {
      case 'A':
        TransferMode.batch = true;
        break;
      case 'B':
        TransferMode.batch = true;
        TransferMode.oneK = true;
        break;
      case 'E':
        ModeWxmodem();
        break;
      case 'F':
        TransferMode.oneK = true;
        break;
      case 'G':
        ModeYmodemBatch();
        break;
      case 'I':
        ModeSeaLink();
        break;
      case 'K':
        ModeMegaLink();
        break;
      case 'L':
        ModeYmodemG();
        break;
      default:
        break;
    }
    char before[kHostPathMax];
    DosGetCurrentDirectory(before, sizeof before);
    if (!ChangeDirectory(Settings.uploadPath)) {
      ShowCannotAccess(Settings.uploadPath);
      WinClose();
      return;
    }
    SendListEmpty();
    const ExternalProtocol* ext = ExternalOf(slot);
    // A two-way external was not asked for a name, so it is started without building a send list
    // or looking for files.
    if (ext != nullptr && ext->twoWay == 'Y') {
      RunExternal("TX", name, letter);
    } else if (name[0] != 0) {
      int64_t total = 0;
      const int files = BuildSendList(name, &total);
      if (files == 0) {
        XferPrint("\r\n No matching files found!");
        WaitKeyTimed(400);
        char* current = ProtocolLetter();
        // Keeps the protocol just chosen if the call had none, so the next pass goes straight to
        // the name prompt instead of the menu. A protocol already set is left alone.
        if (SlotIndex(*current) < 0) *current = letter;
        SendListEmpty();
        ChangeDirectory(before);
        WinClose();
        continue;
      }
      bool go = true;
      // After Tab, an empty selection means nothing is sent.
      if (r == 9) go = PickList() > 0;
      if (go && ext != nullptr) {
        // The external program is given the name as entered; the list built above has shown that
        // it matches at least one file.
        RunExternal("TX", name, letter);
      } else if (go) {
        // The list is handed to the sender before SendFiles runs and cleared only once it has
        // returned.
        SendListToSender();
        SendFiles();
        SendListClear();
        StrikeAnyKey();
      }
    }
    SendListEmpty();
    ChangeDirectory(before);
    WinClose();
    return;
  }
}

int AutoDownload() {
  const int slot = SlotOfKey('Z');
  // No internal slot has the key Z, so this works only while an active external protocol uses it.
  if (!SlotIsExternal(slot)) return 0;
  char before[kHostPathMax];
  DosGetCurrentDirectory(before, sizeof before);
  if (!ChangeDirectory(Settings.downloadPath)) {
    ShowCannotAccess(Settings.downloadPath);
    return 0;
  }
  RunExternal("RX", "*.*", SlotLetter(slot));
  ChangeDirectory(before);
  // Reports that the protocol was started, not that it succeeded: the result of RunExternal is not
  // looked at.
  return 1;
}
