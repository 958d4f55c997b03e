// The directory screen's editing commands: Add, Change, Change Date, Kill, the entry editor
// with its "Misc Fields" and "Comments" windows, and the exchange of directory files.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/settings.h"
#include "base/text.h"
#include "config/config.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "directory/dirscreen.h"
#include "platform/dos.h"
#include "serial/uart.h"

namespace {

// A letter's index here is the parity value stored in the entry: N is 0, E is 1, O is 2, M is 3.
// EditMiscFields uses the string in both directions, so reordering it would change the meaning of
// every entry already on disk.
constexpr char kParityLetters[] = "NEOM";
// The mask has the same length for every password, so it doesn't show how long the stored one is.
// It also serves as the "unchanged" marker that EditMiscFields compares against.
constexpr char kPasswordMask[] = "********";

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

// Stops at the first character that is not a digit, so "12a" gives 12 and an empty text gives 0.
// The limit is tested before each multiplication, which keeps the result at or below 999999999 and
// inside an int.
int Digits(const char* text) {
  int n = 0;
  for (; *text >= '0' && *text <= '9' && n < 100000000; ++text) n = n * 10 + (*text - '0');
  return n;
}

// One prompt of the "Misc Fields" window: the field offered as its text, edited in place;
// false when left with Esc.
bool Ask(const char* prompt, char* text, int maxLen) {
  ConPuts(prompt);
  EscAllowed = 1;
  InputShown(text, maxLen, 0);
  return ExitKey != 27;
}

// A T/F/V question: the letter upper-cased, an empty answer keeps the old value.
bool AskFlag(const char* prompt, const char* choices, char* value) {
  ConPuts(prompt);
  ConPutsHilite(choices);
  char text[2] = {};
  if (InputEmpty(text, 1, 0)) return false;
  // The letter is not checked against the choices. In DirEntry, an emulation or strip letter
  // outside the listed ones means the configured setting.
  if (text[0] != 0) *value = Upper(text[0]);
  return true;
}

// The protocol choice without the protocol menu: one letter on a line of the window.
int AskProtocolLetter(uint8_t current) {
  char text[2] = {char(current >= 'A' && current <= '\\' ? current : 0), 0};
  if (!Ask("\r\n Protocol (A-\\, Space = none): ", text, 1)) return 27;
  if (text[0] == 0) return kProtocolNone;
  const char c = Upper(text[0]);
  // The range runs past Z to '[' and '\', which follow it in ASCII. An answer outside it returns
  // 13, and EditProtocol then leaves the old key in place.
  return (c >= 'A' && c <= '\\') ? c : 13;
}

// The fields of the "Misc Fields" window; false when one was left with Esc.
bool EditMiscFields(DirEntry* e) {
  // Each answer goes into the entry before the next question is asked, so Esc keeps the fields
  // already answered and skips the rest.
  char text[16];
  if (e->baud != 0)
    FormatText(text, sizeof text, "%ld", long(e->baud));
  else
    text[0] = 0;
  if (!Ask(" Baud Rate      : ", text, 5)) return false;
  e->baud = BaudNormalise(uint32_t(Digits(text)));
  // Taken from the new baud rate, not the old one. With baud 0 the next three fields start empty,
  // and leaving them empty gives 8 data bits, the configured parity and 1 stop bit.
  const bool shown = e->baud != 0;

  if (shown)
    FormatText(text, sizeof text, "%d", int(e->dataBits));
  else
    text[0] = 0;
  if (!Ask("\r\n Data bits(7,8) : ", text, 1)) return false;
  e->dataBits = uint8_t((text[0] == '7' || text[0] == '8') ? text[0] - '0' : 8);

  if (shown)
    FormatText(text, sizeof text, "%c", kParityLetters[e->parity & 3]);
  else
    text[0] = 0;
  if (!Ask("\r\n Parity(N/E/O/M): ", text, 1)) return false;
  // The test for an empty text is needed because strchr given NUL finds the string's terminator,
  // which would store parity 4. For example, 'o' becomes 'O' and is stored as 2, while an unknown
  // letter takes the configured parity.
  const char* at = text[0] ? std::strchr(kParityLetters, Upper(text[0])) : nullptr;
  e->parity = uint8_t(at ? at - kParityLetters : (Settings.parity & 3));

  if (shown)
    FormatText(text, sizeof text, "%d", int(e->stopBits));
  else
    text[0] = 0;
  if (!Ask("\r\n Stop bits(1,2) : ", text, 1)) return false;
  e->stopBits = uint8_t((text[0] == '1' || text[0] == '2') ? text[0] - '0' : 1);

  char field[32];
  CopyBounded(field, e->logonScript);
  if (!Ask("\r\n Logon Script   : ", field, 12)) return false;
  Trim(field);
  CopyBounded(e->logonScript, field);
  CopyBounded(field, e->dialScript);
  if (!Ask("\r\n Dialing Script : ", field, 12)) return false;
  Trim(field);
  CopyBounded(e->dialScript, field);
  // The password is offered masked: left as it is, the old one stays; typed over, the new one
  // is taken (an emptied field clears it).
  CopyBounded(field, e->password[0] ? kPasswordMask : "");
  // The Esc result is held back until the password has been compared and copied, so a password
  // typed before Esc is still taken. The script fields above return first and drop such text.
  const bool left = !Ask("\r\n Password       : ", field, 23);
  if (std::strcmp(field, kPasswordMask) != 0) CopyBounded(e->password, field);
  if (left) return false;
  CopyBounded(field, e->cityCode);
  if (!Ask("\r\n PCP City Code  : ", field, 7)) return false;
  CopyBounded(e->cityCode, field);

  if (!AskFlag("\r\n VT100,52 mode  ", ": [T]rue [F]alse [V]T52 ", &e->emulation)) return false;
  if (!AskFlag("\r\n 8th Bit Strip  ", ": [T]rue [F]alse ", &e->strip)) return false;
  if (!AskFlag("\r\n Half Duplex    ", ": [T]rue [F]alse ", &e->halfDuplex)) return false;
  return true;
}

// The "Comments" window; false when left with Esc.
bool EditComments(DirEntry* e, int row) {
  WinOpen(15, row - 1, 67, row + 4, "Comments");
  ConPrintf("\r\n No. 1: %s\r\n No. 2: %s", e->comment1, e->comment2);
  char text[44];
  CopyBounded(text, e->comment1);
  // Column 9 is just after the eight characters of " No. 1: ", and the leading line break puts the
  // text on row 2. The limits of 32 and 42 characters fill comment1 and comment2 up to their final
  // NUL. Text typed before Esc is copied back too.
  bool ok = !InputAt(9, 2, text, 32, 0);
  CopyBounded(e->comment1, text);
  if (ok) {
    CopyBounded(text, e->comment2);
    ok = !InputAt(9, 3, text, 42, 0);
    CopyBounded(e->comment2, text);
  }
  WinClose();
  return ok;
}

// The protocol choice; false for Esc.
bool EditProtocol(DirEntry* e) {
  const int key = directoryHooks.selectProtocol ? directoryHooks.selectProtocol(e->protocol)
                                                : AskProtocolLetter(e->protocol);
  if (key == 27) return false;
  if (key == kProtocolNone)
    e->protocol = kProtocolNone;
  else if (key >= 'A' && key <= '\\')
    e->protocol = uint8_t(key);
  // A key that is neither a protocol letter nor a space, such as 13, counts as a completed answer
  // and changes nothing.
  return true;
}

// Clears the counters only in the caller's record; DirChange writes them to the file afterwards.
// The date and time of the last call stay.
void AskTotals(DirEntry* e, int row) {
  WinOpen(42, row + 3, 72, row + 6, "Totals");
  ConPuts(" Clear Totals? ");
  if (AskYesNo() == 'Y') {
    e->calls = 0;
    e->connectMinutes = 0;
    e->uploadBytes = 0;
    e->downloadBytes = 0;
  }
  WinClose();
}

// Pages count from 0 and positions from 1. With 16 entries per page, position 3 on page 2 is entry
// 2 * 16 + 3 = 35.
int EntryNumber(int position) {
  return dirState.page * dirState.entriesPerPage + position;
}

// '?', '*' and '.' pass on purpose: DirExchange treats the first two as a pattern and cuts the
// name at the dot. Bytes above 127 are refused whether char is signed or not, being either below
// '!' or above 'z'.
bool SpecialCharacter(char c) {
  return c < '!' || c > 'z' || c == ':' || c == '\\' || c == '/' || c == '\'' || c == '`';
}

// The directory's own pick list of *.DIR files: Up and Down move, Enter takes the name,
// Esc takes none. 1 and the base name in out when one was taken.
int PickDirectory(const char* pattern, char* out, size_t size) {
  std::vector<std::string> names;
  DosFindData found;
  for (int r = DosFindFirst(pattern, kAttrReadOnly | kAttrArchive, &found); r == 0;
       r = DosFindNext(&found)) {
    std::string name = found.name;
    const size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    names.push_back(name);
  }
  DosFindClose(&found);
  if (names.empty()) return 0;
  std::sort(names.begin(), names.end());
  const int shown = int(names.size() < 10 ? names.size() : 10);
  WinOpen(30, 8, 52, 9 + shown + 1, "Pick List");
  int at = 0, top = 0;
  for (;;) {
    // Scrolls just far enough to keep the chosen name in sight. With 15 names and 10 rows, moving
    // to index 10 sets top to 1, so names 1 to 10 are shown.
    if (at < top) top = at;
    if (at >= top + shown) top = at - shown + 1;
    for (int i = 0; i < shown; ++i) {
      const bool current = top + i == at;
      SetColor(current ? Settings.dirHiliteFg : Settings.windowFg,
               current ? Settings.dirHiliteBg : Settings.windowBg);
      ConPrintAt(1, i + 1, " %-18.18s", names[size_t(top + i)].c_str());
    }
    SetColor(Settings.windowFg, Settings.windowBg);
    char key[kKeyTextSize] = {};
    KeyGet(key);
    if (key[0] == 13) {
      CopyBounded(out, names[size_t(at)].c_str(), size);
      WinClose();
      return 1;
    }
    // A plain key has its character in key[0]; an extended key has its scan code in key[1], where
    // 72 is Up and 80 is Down. Esc therefore also requires key[1] to be 0.
    if (key[0] == 27 && key[1] == 0) break;
    if (key[1] == 72 && at > 0) --at;
    if (key[1] == 80 && at + 1 < int(names.size())) ++at;
  }
  WinClose();
  return 0;
}

// The new name is opened; on failure the old one comes back.
void SwitchDirectory(const char* answer) {
  // DirOpen takes the name from Settings, so the new name must be stored there before the call. It
  // also creates a file it cannot open, so an unknown name normally starts a new, empty directory.
  DirCloseFile();
  char old[sizeof Settings.directoryName];
  CopyBounded(old, Settings.directoryName);
  CopyBounded(Settings.directoryName, answer);
  if (DirOpen(false)) {
    // These numbers are slots in the old file and would name unrelated entries in the new one. The
    // configuration is saved only on this branch, so a name that failed to open is never written
    // to it.
    CurrentCall.entryNumber = 0;
    CurrentCall.lastDialedEntry = 0;
    dirState.locatePosition = 0;
    dirState.page = 0;
    dirState.position = 1;
    ConfigWrite();
    DirLoadPage(0);
  } else {
    CopyBounded(Settings.directoryName, old);
    DirOpen(false);
    DirLoadPage(dirState.page);
  }
}

}  // namespace

// Offers the highlighted entry's number. The result is 0 for Esc, an empty answer or text without
// leading digits, and callers take 0 as cancelled. Nothing here checks that the entry exists.
int DirEntryNumberPrompt(const char* verb) {
  ConPrintf("\r\n Enter the # to %s: ", verb);
  char text[8];
  FormatText(text, sizeof text, "%d", EntryNumber(dirState.position));
  EscAllowed = 1;
  InputShown(text, 4, 0);
  if (ExitKey == 27 || text[0] == 0) return 0;
  const int n = Digits(text);
  return n;
}

// Changes only the record passed in; the caller must write it to the file. The name, hours and
// phone are edited directly on the entry's screen row at the columns of view 0, so another view is
// switched back first. Esc in one field ends the whole sequence but keeps the text typed so far.
void DirEditEntry(DirEntry* e, int number, int row, bool totals) {
  if (dirState.view != 0) {
    dirState.view = 0;
    DirScreenDrawAll();
  }
  char name[32], hours[13], phone[26];
  CopyBounded(name, e->name);
  CopyBounded(hours, e->hours);
  CopyBounded(phone, e->phone);
  bool ok = !InputAt(5, row, name, 30, 0);
  CopyBounded(e->name, name);
  if (ok) {
    ok = !InputAt(36, row, hours, 11, 0);
    CopyBounded(e->hours, hours);
  }
  if (ok) {
    ok = !InputAt(48, row, phone, 24, 0);
    CopyBounded(e->phone, phone);
  }
  if (ok) {
    // The window is 13 rows high, so its top is held at row 12 to end by row 24. An entry on row
    // 20 gets rows 12 to 24, one on row 5 gets rows 5 to 17.
    const int top = row > 11 ? 12 : row;
    char title[32];
    FormatText(title, sizeof title, "Misc Fields, #%d", number);
    WinOpen(30, top, 80, top + 12, title);
    // The && chain stops at the first window left with Esc, so the later windows and the totals
    // question don't appear.
    ok = EditMiscFields(e) && EditComments(e, row) && EditProtocol(e);
    if (ok && totals) AskTotals(e, row);
    WinClose();
  }
  // The current call follows an edit of its own entry.
  if (CurrentCall.name[0] != 0 && std::strcmp(CurrentCall.name, e->name) == 0) FillCurrentCall(*e);
}

void DirAdd() {
  int page = 0, position = 1;
  DirFindFreeSlot(&page, &position);
  dirState.page = page;
  dirState.position = position;
  DirScreenDrawRows(1);
  DirEntry e = DirNewEntry();
  // Puts the defaults into the page buffer before editing, so a redraw during DirEditEntry doesn't
  // bring back the deleted record that held this slot.
  dirState.entries[size_t(position - 1)] = e;
  const int n = EntryNumber(position);
  DirEditEntry(&e, n, DirRowOf(position), false);
  // Written even after Esc: the slot then holds what was typed, at least the defaults.
  DirWriteEntry(n, e);
  dirState.entries[size_t(position - 1)] = e;
  DirScreenDrawRows(1);
}

// The number may lie on another page, which DirSelectEntry loads before the entry is copied from
// the page buffer. A free slot is highlighted but not edited. After Esc the partly edited record
// is still written.
void DirChange() {
  WinOpen(41, 1, 71, 5, "Update");
  const int n = DirEntryNumberPrompt("change");
  WinClose();
  bool changed = false;
  if (n == 0 || !DirSelectEntry(n, &changed)) return;
  if (changed) DirScreenDrawRows(1);
  DirEntry e = dirState.entries[size_t(dirState.position - 1)];
  if (e.status != 0) return;
  DirEditEntry(&e, n, DirRowOf(dirState.position), true);
  DirWriteEntry(n, e);
  DirScreenDrawRows(1);
}

void DirChangeDate() {
  WinOpen(41, 1, 71, 5, "Change Date");
  const int n = DirEntryNumberPrompt("change");
  WinClose();
  // Only entries on the current page are accepted. Subtracting 1 first keeps the last position on
  // its page: with 16 per page, entry 16 gives page 0 and entry 17 gives page 1.
  if (n < 1 || (n - 1) / dirState.entriesPerPage != dirState.page) return;
  const int position = n - dirState.page * dirState.entriesPerPage;
  DirEntry e = dirState.entries[size_t(position - 1)];
  if (e.status != 0) return;
  dirState.position = position;
  // The date and time are edited in place at columns 49 and 58, which belong to view 1.
  if (dirState.view != 1) {
    dirState.view = 1;
    DirScreenDrawAll();
  }
  const int row = DirRowOf(position);
  char date[10], time[7];
  CopyBounded(date, e.lastDate);
  CopyBounded(time, e.lastTime);
  if (!InputAt(49, row, date, 8, 0)) {
    CopyBounded(e.lastDate, date);
    InputAt(58, row, time, 5, 0);
    CopyBounded(e.lastTime, time);
  } else {
    CopyBounded(e.lastDate, date);
  }
  DirWriteEntry(n, e);
  dirState.redraw = 1;
  // With no row recorded as highlighted, the pending redraw paints the highlight afresh at the new
  // position.
  dirState.highlightedRow = 0;
}

void DirKill() {
  WinOpen(41, 1, 71, 5, "Delete");
  const int n = DirEntryNumberPrompt("delete");
  WinClose();
  if (n < 1) return;
  if ((n - 1) / dirState.entriesPerPage != dirState.page) {
    // Another page is only shown: Kill must be given again there.
    bool changed = false;
    if (DirSelectEntry(n, &changed)) DirScreenDrawRows(1);
    return;
  }
  const int position = n - dirState.page * dirState.entriesPerPage;
  DirEntry e = dirState.entries[size_t(position - 1)];
  // The slot can be given to a new entry later, so the current call and the redial loop must not
  // keep its number.
  if (CurrentCall.entryNumber == n) CurrentCall.entryNumber = 0;
  if (CurrentCall.lastDialedEntry == n) CurrentCall.lastDialedEntry = 0;
  // Only the status changes, so the other entries keep their numbers. The slot stays in the file
  // until DirAdd reuses it or a sort removes it.
  e.status = 1;
  DirWriteEntry(n, e);
  DirScreenDrawRows(position);
}

void DirExchange() {
  WinOpen(21, 1, 77, 7, "Exch Phone Directory");
  ConPrintAt(1, 5, " [ Tab ] Pick List");
  GotoXY(1, 2);
  ConPuts(" Enter directory name: ");
  char answer[16];
  CopyBounded(answer, Settings.directoryName);
  answer[8] = 0;
  EscAllowed = 1;
  InputShown(answer, 8, 0);
  const int how = ExitKey;
  if (how == 27 || (how != 9 && answer[0] == 0)) {
    WinClose();
    return;
  }
  if (how == 9) {
    char a[16], b[16];
    CopyBounded(a, answer);
    CopyBounded(b, Settings.directoryName);
    UpperText(a);
    UpperText(b);
    // Tab on an empty or unchanged name lists every directory. A pattern typed before Tab, such as
    // "AB*", is kept and narrows the list. The comparison uses upper-cased copies, so case doesn't
    // matter.
    if (a[0] == 0 || std::strcmp(a, b) == 0) CopyBounded(answer, "*");
  }
  Trim(answer);
  UpperText(answer);
  CurrentCall.entryNumber = 0;
  EndCall();
  bool pattern = false;
  for (const char* p = answer; *p; ++p) {
    if (SpecialCharacter(*p)) {
      ConPuts("\r\n Filename must not contain special characters.");
      AnyKey(1);
      // Emptying the answer skips the pick list, even if a wildcard came before the bad character,
      // and leads to the empty-name exit below.
      answer[0] = 0;
      break;
    }
    if (*p == '?' || *p == '*') pattern = true;
  }
  answer[8] = 0;
  // DirFileName adds ".DIR" itself, so a typed "WORK.DIR" must become "WORK" first.
  if (char* dot = std::strchr(answer, '.')) *dot = 0;
  if (pattern && answer[0] != 0) {
    char mask[kDirFileNameSize];
    DirFileName(mask, sizeof mask, answer);
    char picked[16] = {};
    const int got = directoryHooks.pickFile ? directoryHooks.pickFile(mask, picked, sizeof picked)
                                            : PickDirectory(mask, picked, sizeof picked);
    if (!got) {
      WinClose();
      return;
    }
    if (char* dot = std::strchr(picked, '.')) *dot = 0;
    picked[8] = 0;
    UpperText(picked);
    CopyBounded(answer, picked);
    ConPrintAt(24, 2, "%-8s", answer);
  }
  if (answer[0] == 0 || std::strcmp(answer, Settings.directoryName) == 0) {
    WinClose();
    return;
  }
  WinClose();
  SwitchDirectory(answer);
  DirScreenDrawAll();
}
