// The directory screen: its layout and six column views, the highlight, the paging keys and
// the key loop that runs the commands.
#include "directory/dirscreen.h"

#include <cstring>

#include "base/flags.h"
#include "base/settings.h"
#include "base/text.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "serial/modem.h"
#include "serial/uart.h"
#include "terminal/capture.h"
#include "terminal/terminal.h"

namespace {

constexpr char kHeading[] = "  #        BBS Description";
constexpr const char* kViewHeadings[6] = {
    "  Hours        Phone Number          Date ", "  No. Elapse   Date   Time  Pr  U/L   D/L ",
    "  Logon Script  Dial Script   Pr  PCP City", "      Password          VT100 Strip  HDX  ",
    "           Comment 1               Baud   ", "                Comment 2                 "};
constexpr char kCommandBar[] =
    " Entry Number      [A]dd       [G] Mark       [Home] 1st Page     [PgUp] Back  [M]anual "
    "Dial     [C]hange    [L]oc 1st      [End] Last Page     [PgDn] Frwd  [E]xch Ph Dir     "
    "[K]ill      [N]ext Loc     [T]oggle Screen     [R]ev. Date";
constexpr char kParityLetters[] = "NEOM";
constexpr uint8_t kRule = 205;
constexpr char kPasswordMask[] = "********";

// Extended keys as the screen tells them from ordinary bytes: kExtended plus the code.
constexpr int kExtended = 0x200;
constexpr int kKeyHome = kExtended + 71, kKeyUp = kExtended + 72, kKeyPgUp = kExtended + 73,
              kKeyLeft = kExtended + 75, kKeyRight = kExtended + 77, kKeyEnd = kExtended + 79,
              kKeyDown = kExtended + 80, kKeyPgDn = kExtended + 81, kKeyAltH = kExtended + 35,
              kKeyAltC = kExtended + 46, kKeyCtrlHome = kExtended + 119, kKeyAlt9 = kExtended + 128;
constexpr int kRedialCode = 0x22;

// Circular dialing, the help screen's command that ends it together with the directory.
constexpr int kCircularCode = 125;

// The window depth of the open directory screen (its window is the top one at that depth).
int screenLevel = 0;

int Rows() {
  return ScreenRows;
}

// A text with every character that is not a blank replaced by the double rule.
void Underline(const char* text, char* out, size_t size) {
  size_t i = 0;
  for (; text[i] && i + 1 < size; ++i) out[i] = text[i] == ' ' ? ' ' : char(kRule);
  out[i] = 0;
}

const char* FlagWord(char c) {
  if (c == 'T') return "TRUE";
  if (c == 'F') return "FALSE";
  if (c == 'V') return "VT52";
  return "";
}

// The view's columns from column 36 of an entry in use.
void DrawViewColumns(const DirEntry& e) {
  char label[4];
  switch (dirState.view) {
    case 0: {
      char date[6];
      SubText(date, e.lastDate, 1, 5);
      ConPrintf("%-12s%-25s%-5s", e.hours, e.phone, date);
      break;
    }
    case 1:
      if (e.calls != 0)
        ConPrintf("%5d%4ld:%02ld", int(e.calls), long(e.connectMinutes / 60),
                  long(e.connectMinutes % 60));
      GotoXY(49, WhereY());
      DirProtocolLabel(e.protocol, label);
      ConPrintf("%-9s%-6s%s", e.lastDate, e.lastTime, label);
      if (e.uploadBytes != 0 || e.downloadBytes != 0)
        ConPrintf("%5ld%6ld", long(e.uploadBytes / 1024), long(e.downloadBytes / 1024));
      break;
    case 2:
      DirProtocolLabel(e.protocol, label);
      ConPrintf("  %-14s%-14s%s %-7s", e.logonScript, e.dialScript, label, e.cityCode);
      break;
    case 3: {
      // The logon password is a secret: the column says only that there is one.
      ConPrintf("%-24s", e.password[0] ? kPasswordMask : "");
      const int row = WhereY();
      ConPrintAt(60, row, "%s", FlagWord(e.emulation));
      ConPrintAt(66, row, "%s", FlagWord(e.strip));
      ConPrintAt(72, row, "%s", FlagWord(e.halfDuplex));
      break;
    }
    case 4: {
      char baud[8];
      BaudText(e.baud, baud);
      ConPrintf("%-32s %s %d%c%d", e.comment1, baud, int(e.dataBits), kParityLetters[e.parity & 3],
                int(e.stopBits));
      break;
    }
    default:
      ConPrintf("%-42s", e.comment2);
      break;
  }
}

void EnsurePage() {
  if (dirState.loadedPage != dirState.page) DirLoadPage(dirState.page);
}

// Leaves the page's highlight state as nothing drawn: the loop redraws it.
void ForgetHighlight() {
  dirState.highlightedRow = 0;
  dirState.redraw = 1;
}

void ShowTitleName() {
  char name[16];
  FormatText(name, sizeof name, "%-8s", Settings.directoryName);
  int fg, bg;
  GetColor(&fg, &bg);
  SetColor(Settings.titleFg, Settings.titleBg);
  ConWriteAt(48, 1, name);
  SetColor(fg, bg);
}

void NextView(int step) {
  dirState.view = (dirState.view + step + 6) % 6;
  DirScreenDrawAll();
}

// Moves to another page (loaded and drawn); the position stays.
void GoPage(int page) {
  dirState.page = page;
  DirLoadPage(page);
  DirScreenDrawRows(1);
}

void KeyUp() {
  if (dirState.position > 1) {
    --dirState.position;
  } else if (dirState.page > 0) {
    dirState.position = dirState.entriesPerPage;
    GoPage(dirState.page - 1);
  }
  dirState.redraw = 1;
}

void KeyDown() {
  if (dirState.position < dirState.entriesPerPage) {
    ++dirState.position;
  } else if (dirState.page + 1 < DirPageCount()) {
    dirState.position = 1;
    GoPage(dirState.page + 1);
  }
  dirState.redraw = 1;
}

// The help screen over the directory. Its commands run at once; those that would use the
// screen's file or page or open a second screen are refused while it is open (circular
// dialing is handed back as the exit key, so it runs once the screen has closed). A help
// that closed every window leaves the directory its window again. True when the screen
// closes.
bool HelpCommand(int* exitKey) {
  if (directoryHooks.helpMenu == nullptr) return false;
  const int result = directoryHooks.helpMenu();
  if (result == 2) *exitKey = kCircularCode;
  if (result != 0 || QuitRequested != 0) return true;
  if (WinCount < screenLevel) {
    WinCloseAll();
    WinOpen(1, 1, 80, Rows() - 1, "[Esc] Exit.  Phone Dir:          ");
    screenLevel = WinCount;
    ShowTitleName();
  }
  DirScreenDrawAll();
  return false;
}

// After a dial: the statistics of a connection made from the list; true when the screen
// closes. *exitKey becomes the redial key after BUSY or NO CARRIER with AR set.
bool AfterDial(int* exitKey) {
  const int status = dirState.status;
  if (status == kDirNone) {
    if (CurrentCall.busy && FlagOn(Settings.autoRedialOnBusy)) {
      *exitKey = kRedialCode;
      return true;
    }
    return false;
  }
  // Every connection the dialer made is a call (a Manual Dial one too, or its end would never
  // be recorded); only a dial from the list has an entry to count it in.
  if (status == kDirConnected) ConnectBookkeeping();
  if (dirState.dialFromList && (status == kDirConnected || status == kDirDirect))
    DirRecordConnection(CurrentCall.entryNumber, false);
  return true;
}

// One key of the screen; true when the screen closes (exitKey set for a closing extended key).
bool HandleKey(int code, int* exitKey) {
  const int n = dirState.page * dirState.entriesPerPage + dirState.position;
  switch (code) {
    case 13:
      DialListEntry(dirState.position, "", "");
      return AfterDial(exitKey);
    case ' ':
      DirToggleMark(n);
      return false;
    case 27:
      return true;
    case 'A':
      DirAdd();
      return false;
    case 'C':
      DirChange();
      return false;
    case 'E':
      DirExchange();
      ShowTitleName();
      return false;
    case 'G':
      DirMarkList();
      return false;
    case 'K':
      DirKill();
      return false;
    case 'L':
      DirLocateFirst();
      return false;
    case 'M':
      ManualDial();
      return AfterDial(exitKey);
    case 'N':
      DirLocateNext();
      return false;
    case 'R':
      DirChangeDate();
      return false;
    case 'S':
      SendPaced("A\r");
      return false;
    case 'T':
    case kKeyRight:
      NextView(1);
      return false;
    case kKeyLeft:
      NextView(-1);
      return false;
    case kKeyHome:
      if (dirState.page != 0 || dirState.position != 1) {
        dirState.position = 1;
        if (dirState.page != 0) GoPage(0);
        dirState.redraw = 1;
      }
      return false;
    case kKeyPgUp:
      if (dirState.page > 0) GoPage(dirState.page - 1);
      dirState.redraw = 1;
      return false;
    case kKeyPgDn:
      if (dirState.page + 1 < DirPageCount()) GoPage(dirState.page + 1);
      dirState.redraw = 1;
      return false;
    case kKeyEnd: {
      const int pages = DirPageCount();
      if (pages > 0 && dirState.page != pages - 1) GoPage(pages - 1);
      dirState.redraw = 1;
      return false;
    }
    case kKeyUp:
      KeyUp();
      return false;
    case kKeyDown:
      KeyDown();
      return false;
    case kKeyAltH:
      return HelpCommand(exitKey);
    case kKeyAltC:
      CaptureKey("");
      return false;
    case kKeyCtrlHome:
      StatusToggle();
      return false;
    case kKeyAlt9:
      Quiet = Quiet ? 0 : 1;
      StatusRefresh();
      return false;
    default:
      break;
  }
  if ((code >= '1' && code <= '9') || code == '-' || code == '+' || code == '*' || code == '!') {
    AutoDial(char(code));
    return AfterDial(exitKey);
  }
  if (code >= kExtended) {  // any other extended key closes the screen and is handed on
    *exitKey = code - kExtended;
    return true;
  }
  return false;
}

// The key as the screen handles it: an ordinary key upper-cased, an extended key kExtended
// plus its code.
int KeyCode(const char* key) {
  const uint8_t first = uint8_t(key[0]), second = uint8_t(key[1]);
  if ((first == 27 || first == 0 || first == 224) && second != 0) return kExtended + second;
  if (first >= 'a' && first <= 'z') return first - 32;
  return first;
}

void ScreenLoop(int* exitKey) {
  for (;;) {
    if (dirState.redraw) DirScreenHighlight();
    GotoXY(78, Rows() - 3);
    char key[kKeyTextSize] = {};
    KeyGet(key);
    if (HandleKey(KeyCode(key), exitKey)) return;
    if (QuitRequested) return;
  }
}

}  // namespace

void DirProtocolLabel(uint8_t key, char* out) {
  if (directoryHooks.protocolKey && key >= 'A') key = directoryHooks.protocolKey(key);
  const char* label = "   ";
  switch (key) {
    case 'A':
      label = "T  ";
      break;
    case 'B':
      label = "1k ";
      break;
    case 'C':
    case 'H':
    case 'J':
      label = "?  ";
      break;
    case 'D':
      label = "X  ";
      break;
    case 'E':
      label = "Wx ";
      break;
    case 'F':
      label = "Y  ";
      break;
    case 'G':
      label = "BY ";
      break;
    case 'I':
      label = "SL ";
      break;
    case 'K':
      label = "ML ";
      break;
    case 'L':
      label = "YG ";
      break;
    default:
      break;
  }
  if (key >= 'M' && key <= '\\') {
    // An external protocol shows its two-letter name from the external-protocol table.
    FormatText(out, 4, "%-3s", Settings.externalProtocols[key - 'M'].batCode);
    return;
  }
  CopyBounded(out, label, 4);
}

void DirScreenDrawRow(int position, bool highlighted) {
  if (highlighted)
    SetColor(Settings.dirHiliteFg, Settings.dirHiliteBg);
  else
    SetColor(Settings.windowFg, Settings.windowBg);
  const int row = DirRowOf(position);
  const DirEntry& e = dirState.entries[size_t(position - 1)];
  GotoXY(1, row);
  ConPrintf("%3d", dirState.page * dirState.entriesPerPage + position);
  if (e.status == 0) {
    ConPrintf("%c%-30s ", char(e.mark), e.name);
    GotoXY(36, row);
    DrawViewColumns(e);
  }
  ClearToEol();
  SetColor(Settings.windowFg, Settings.windowBg);
}

void DirScreenDrawRows(int fromPosition) {
  EnsurePage();
  for (int i = fromPosition < 1 ? 1 : fromPosition; i <= dirState.entriesPerPage; ++i)
    DirScreenDrawRow(i, false);
  ForgetHighlight();
}

void DirScreenDrawAll() {
  SetColor(Settings.windowFg, Settings.windowBg);
  ClearWindow();
  char rule[96];
  ConPrintAt(1, 1, "%s", kHeading);
  ConPrintAt(36, 1, "%s", kViewHeadings[dirState.view]);
  Underline(kHeading, rule, sizeof rule);
  ConPrintAt(1, 2, "%s", rule);
  Underline(kViewHeadings[dirState.view], rule, sizeof rule);
  ConPrintAt(36, 2, "%s", rule);
  DirScreenDrawRows(1);
  std::memset(rule, kRule, 78);
  rule[78] = 0;
  ConPrintAt(1, Rows() - 6, "%s", rule);
  ConPutsHiliteAt(1, Rows() - 5, kCommandBar);
}

void DirScreenHighlight() {
  EnsurePage();
  if (dirState.highlightedRow != 0 && dirState.highlightedRow <= dirState.entriesPerPage)
    DirScreenDrawRow(dirState.highlightedRow, false);
  DirScreenDrawRow(dirState.position, true);
  dirState.highlightedRow = dirState.position;
  dirState.redraw = 0;
}

bool DirSelectEntry(int n, bool* pageChanged) {
  if (pageChanged) *pageChanged = false;
  if (n < 1) return false;
  const int perPage = dirState.entriesPerPage;
  const int page = (n - 1) / perPage;
  const int position = n - page * perPage;
  if (page != dirState.page) {
    if (page > DirPageCount()) return false;
    dirState.page = page;
    DirLoadPage(page);
    if (pageChanged) *pageChanged = true;
  } else {
    EnsurePage();
  }
  dirState.position = position;
  dirState.redraw = 1;
  return true;
}

int DirectoryScreen(int* exitKey) {
  *exitKey = 0;
  if (dirState.screenOpen) return kDirNone;  // one directory screen at a time
  DirSetScreenRows(Rows());
  dirState.screenOpen = 1;
  dirState.loadedPage = -1;
  CurrentCall.logonScript[0] = 0;
  CurrentCall.busy = 0;
  dirState.status = kDirNone;
  dirState.dialFromList = 0;
  dirState.locatePosition = 0;
  ForgetHighlight();
  if (!CurrentCall.connected) ModemSend(Settings.speakerOn);
  WinOpen(1, 1, 80, Rows() - 1, "[Esc] Exit.  Phone Dir:          ");
  screenLevel = WinCount;
  if (!DirOpen(true)) {
    WinClose();
    dirState.screenOpen = 0;
    dirState.loadedPage = -1;
    return kDirNone;
  }
  ShowTitleName();
  // The file may have shrunk since the page was last shown.
  const int pages = DirPageCount();
  if (dirState.page > pages) dirState.page = pages > 0 ? pages - 1 : 0;
  if (dirState.position < 1 || dirState.position > dirState.entriesPerPage) dirState.position = 1;
  DirScreenDrawAll();
  ScreenLoop(exitKey);
  DirCloseFile();
  dirState.loadedPage = -1;
  dirState.screenOpen = 0;
  // The screen's own window, unless a command of the help screen closed it already.
  if (WinCount >= screenLevel) WinClose();
  return dirState.status;
}

void DirConnectMessage(bool wait) {
  ConPuts("\r");
  ClearToEol();
  ConPrintf("CONNECT with %s", CurrentCall.name);
  if (wait) {
    ConPuts("\r\nPress Any Key...");
    AlarmUntilKey(0);
  }
  ConPuts("\r\n");
}
