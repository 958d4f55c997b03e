// Dialing: the dial string and its indicator characters, an entry's line settings, the
// current call, one supervised dial, Manual and Auto Dial, what follows the directory screen,
// and the bookkeeping at the start and end of a call.
#include <cstring>

#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/timing.h"
#include "config/config.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "directory/directory.h"
#include "directory/dirscreen.h"
#include "directory/portdialog.h"
#include "serial/modem.h"
#include "serial/uart.h"
#include "terminal/capture.h"
#include "terminal/terminal.h"

namespace {

// Turns a directory entry or a typed number into a dial string, supervises the call and keeps the
// books on it. DialListEntry, ManualDial and AutoDial prepare CurrentCall and the port,
// CallProgress sends the string and leaves the outcome in dirState.status, and PostDial acts on
// that outcome. ConnectBookkeeping starts the clock and byte counters; EndCall logs the duration
// and adds the totals to the entry. An earlier call has to be ended before CurrentCall is
// refilled, because EndCall takes its figures and the entry's identity from there.
constexpr char kIndicators[] = "-+*!?&";
// Longest dial string kept, without its terminating zero; BuildDialString cuts the rest.
constexpr int kDialStringMax = 59;
constexpr int kIndicatorTextMax = 8;  // prefix or suffix characters kept

// The configured string of an indicator character, nullptr for any other character.
const char* IndicatorString(char c) {
  // strchr also finds the terminating zero, which would give index 6, one past the last indicator
  // string.
  if (c == 0) return nullptr;
  // The place in kIndicators is the index into Settings.dialIndicator: "-" is 0 and "&" is 5.
  // ShowPrefixTable lists the strings in the same order.
  const char* at = std::strchr(kIndicators, c);
  return at ? Settings.dialIndicator[at - kIndicators] : nullptr;
}

bool IsIndicator(char c) {
  return IndicatorString(c) != nullptr;
}

void AppendChar(char* text, size_t size, char c) {
  const size_t n = std::strlen(text);
  if (n + 1 < size) {
    text[n] = c;
    text[n + 1] = 0;
  }
}

bool IsConnectResult(int r) {
  // The range test comes first so that a result outside the table is not used as an index.
  return r >= 0 && r < kResultCodeCount && kResultCodeAttrs[r].speedHundreds != 0;
}

// Result indexes of the fixed table order.
constexpr int kNoCarrier = 3, kError = 4, kNoDialTone = 6, kBusy = 7, kNoAnswer = 8, kVoice = 12;

uint32_t EntryBaud(const DirEntry& entry) {
  // A baud rate of 0 is "not set": the configured default rate.
  const uint32_t baud = entry.baud != 0 ? entry.baud : uint32_t(Settings.defaultBaud);
  return BaudClamp(baud);
}

// The entry's stripping wish: 1 strip, 0 leave, by its "T"/"F" or the configured SR.
uint8_t EntryStrip(const DirEntry& entry) {
  if (entry.strip == 'T') return 1;
  if (entry.strip == 'F') return 0;
  return FlagOn(Settings.stripEighthBit) ? 1 : 0;
}

// Entry n, opened for the update when the file is closed; the record is read and checked
// before anything is written, so a failed read never writes back a stale record.
template <typename Change>
bool UpdateCallEntry(int n, Change change) {
  if (n < 1) return false;
  // Remembers whether this call opened the file, so that a file the caller had open stays open.
  bool opened = false;
  if (!dirState.fileOpen) {
    if (!DirOpenFile()) return false;
    opened = true;
  }
  DirEntry entry;
  // The slot must still hold the entry that was dialed: in use, with the same name, in the same
  // directory file. After a change of directory or a renamed entry nothing is written and the
  // result is false.
  bool ok = DirReadEntry(n, &entry) && entry.status == 0 &&
            std::strcmp(entry.name, CurrentCall.entryName) == 0 &&
            std::strcmp(dirState.fileName, CurrentCall.entryFile) == 0;
  if (ok) {
    change(entry);
    ok = DirWriteEntry(n, entry);
  }
  if (opened) DirCloseFile();
  return ok;
}

}  // namespace

// Edits number in place: up to two indicators are taken off each end, and the caller finds the
// bare number left in it. With number "+123*" and prefix "-", the result is the dial prefix, the
// strings for "-" and "+", "123", the string for "*", and the dial suffix.
void BuildDialString(char* number, const char* prefix, const char* suffix) {
  char pre[kIndicatorTextMax + 3] = {};
  char post[kIndicatorTextMax + 3] = {};
  CopyBounded(pre, prefix ? prefix : "");
  CopyBounded(post, suffix ? suffix : "");
  for (int i = 0; i < 2 && IsIndicator(number[0]); ++i) {
    AppendChar(pre, sizeof pre, number[0]);
    // Moving strlen(number) bytes from the second character on includes the terminating zero.
    std::memmove(number, number + 1, std::strlen(number));
  }
  // The body is built bounded; the six strings are at most 30 characters each.
  char body[512] = {};
  for (const char* p = pre; *p; ++p)
    if (const char* s = IndicatorString(*p)) AppendText(body, sizeof body, "%s", s);
  // The suffix is read from the end backwards and each character goes in front of post, which
  // keeps the typed order: "123*!" yields "!" first, then "*", and post becomes "*!".
  for (int i = 0; i < 2; ++i) {
    const size_t n = std::strlen(number);
    if (n == 0 || !IsIndicator(number[n - 1])) break;
    const char c = number[n - 1];
    number[n - 1] = 0;
    if (std::strlen(post) + 1 < sizeof post) {
      std::memmove(post + 1, post, std::strlen(post) + 1);
      post[0] = c;
    }
  }
  AppendText(body, sizeof body, "%s", number);
  for (const char* p = post; *p; ++p)
    if (const char* s = IndicatorString(*p)) AppendText(body, sizeof body, "%s", s);
  FormatText(CurrentCall.dialString, kDialStringMax + 1, "%s%s%s", Settings.dialPrefix, body,
             Settings.dialSuffix);
}

void ApplyEntrySettings(const DirEntry& entry) {
  // The entry's rate is stored before ComSetLine, which is given comPort.lineRate.
  ComStoreLineRate(EntryBaud(entry));
  // The modem is always dialed in the configured format; the entry's applies at CONNECT.
  ComSetLine(comPort.lineRate, comPort.lineRate, Settings.stopBits, Settings.dataBits,
             Settings.parity);
  ComStoreStopBits(entry.stopBits);
  ComStoreDataBits(entry.dataBits);
  ComStoreParity(entry.parity);
  // Letters other than these three fall back to the configured emulation.
  if (entry.emulation == 'F')
    Emulation = 0;
  else if (entry.emulation == 'T')
    Emulation = 1;
  else if (entry.emulation == 'V')
    Emulation = 2;
  else
    Emulation = SettingsDerivedValues.emulation;
  HalfDuplex = entry.halfDuplex == 'T' ? 1 : 0;
  CurrentCall.stripHighBit = EntryStrip(entry);
  ComSetStripHighBit(CurrentCall.stripHighBit != 0);
}

// Copies the entry's data but not its identity. Until DirRememberEntry is called as well, the call
// is not credited to this entry.
void FillCurrentCall(const DirEntry& entry) {
  CopyBounded(CurrentCall.name, entry.name);
  CopyBounded(CurrentCall.logonScript, entry.logonScript);
  CopyBounded(CurrentCall.dialScript, entry.dialScript);
  char last[sizeof CurrentCall.lastCalled];
  FormatText(last, sizeof last, "%s %s", entry.lastDate, entry.lastTime);
  // With an empty date the text begins with the separating space, which is skipped; an entry
  // without date and time gives an empty string.
  CopyBounded(CurrentCall.lastCalled, last[0] == ' ' ? last + 1 : last);
  CopyBounded(CurrentCall.password, entry.password);
  CopyBounded(CurrentCall.comment1, entry.comment1);
  CopyBounded(CurrentCall.comment2, entry.comment2);
  CopyBounded(CurrentCall.cityCode, entry.cityCode);
  uint8_t key = entry.protocol;
  // Keys below "A" bypass the hook and become kProtocolNone, as does a hook result below "A".
  if (directoryHooks.protocolKey && key >= 'A') key = directoryHooks.protocolKey(key);
  CurrentCall.protocol = key >= 'A' ? key : kProtocolNone;
  CurrentCall.entryStatus = entry.status;
  CurrentCall.marked = entry.mark == kMarkOn ? 1 : 0;
  ComStoreLineRate(EntryBaud(entry));
  ComStoreStopBits(entry.stopBits);
  ComStoreDataBits(entry.dataBits);
  ComStoreParity(entry.parity);
  CurrentCall.stripHighBit = EntryStrip(entry);
}

void CurrentCallClear() {
  CurrentCall.name[0] = 0;
  CurrentCall.password[0] = 0;
  CurrentCall.comment1[0] = 0;
  CurrentCall.comment2[0] = 0;
  CurrentCall.dialScript[0] = 0;
  CurrentCall.logonScript[0] = 0;
  CurrentCall.lastCalled[0] = 0;
  CurrentCall.entryNumber = 0;
  CurrentCall.protocol = kProtocolNone;
  CurrentCall.entryName[0] = 0;
  CurrentCall.entryFile[0] = 0;
}

// Stores the three values that UpdateCallEntry later relies on: the number to find the record, the
// name and file to check it.
void DirRememberEntry(int n, const DirEntry& entry) {
  CurrentCall.entryNumber = uint16_t(n);
  CopyBounded(CurrentCall.entryName, entry.name);
  CopyBounded(CurrentCall.entryFile, dirState.fileName);
}

// Returns false with the record unchanged when entry n is no longer the remembered one or cannot
// be read.
bool DirRecordConnection(int n, bool markOff) {
  return UpdateCallEntry(n, [&](DirEntry& entry) {
    CopyBounded(entry.lastDate, DateString());
    SubText(entry.lastTime, TimeString(), 1, 5);
    ++entry.calls;
    if (markOff) entry.mark = kMarkOff;
  });
}

void ShowPrefixTable() {
  ConPrintf(
      "\r\n Prefixes & Suffixes\n\r\n   -  .... %s\r\n   +  .... %s\r\n   *  .... %s\r\n   !  "
      ".... %s\r\n   ?  .... %s\r\n   &  .... %s",
      Settings.dialIndicator[0], Settings.dialIndicator[1], Settings.dialIndicator[2],
      Settings.dialIndicator[3], Settings.dialIndicator[4], Settings.dialIndicator[5]);
}

// Leaves kDirConnected in dirState.status on a connection and kDirNone on every other way out.
// CurrentCall.name and dialString must be filled beforehand.
void CallProgress() {
  CurrentCall.busy = 0;
  dirState.status = kDirNone;
  EndCall();
  CursorHide();
  WinOpen(9, 9, 72, 16, "Call Progress");
  GotoXY(1, 2);
  ConPrintf(
      " Destination ...... %s\r\n Dialing String ... %s\r\n Dialing Status ... Dialing.\r\n\n",
      CurrentCall.name, CurrentCall.dialString);
  ConPuts(" [Esc] Exit.");
  ConPrintAt(21, 4, "Waiting for CONNECT.");
  ModemSend(CurrentCall.dialString);
  // Seconds become hundredths, with a floor of 40 seconds: a setting of 60 gives 6000, while 30
  // gives 3000 and is raised to 4000. Zero and negative settings also end at 4000.
  uint32_t timeout = uint32_t(Settings.carrierTimeout > 0 ? Settings.carrierTimeout : 0) * 100u;
  if (timeout < 4000) timeout = 4000;
  const uint32_t start = ClockHundredths();
  bool pause = false;
  for (;;) {
    const int r = ModemReadResult(21, 4);
    if (IsConnectResult(r)) {
      dirState.status = kDirConnected;
      pause = true;
      break;
    }
    // No carrier counts as busy too. No answer pauses on the result without setting the flag, and
    // the results tested after that end the attempt with no pause.
    if (r == kBusy || r == kNoCarrier) CurrentCall.busy = 1;
    if (r == kBusy || r == kNoCarrier || r == kNoAnswer) {
      pause = true;
      break;
    }
    if (r == kError || r == kNoDialTone || r == kVoice) break;
    if (ElapsedHundredths(start) >= timeout) break;
    char key[kKeyTextSize] = {};
    KeyPoll(key);
    // The second test accepts a lone Esc and rejects longer key texts that start with the same
    // code.
    if (key[0] == 27 && key[1] == 0) {
      // A Hayes-type modem abandons a call it is still setting up when a character arrives.
      SendPaced("A\r");
      break;
    }
    DelayMs(33);
  }
  if (pause) WaitKeyTimed(200);
  CursorShow();
  WinClose();
}

// Ignores a position off the page and a slot whose status is not 0. The outcome is kDirScript for
// an entry with a dial script, the result of CallProgress for one with a number, and kDirDirect
// for one with neither.
void DialListEntry(int position, const char* prefix, const char* suffix) {
  if (position < 1 || position > dirState.entriesPerPage) return;
  const DirEntry entry = dirState.entries[size_t(position - 1)];
  if (entry.status != 0) return;
  // Clearing the flag makes EndCall really end the earlier call, and it has to happen before
  // FillCurrentCall replaces that call's data.
  CurrentCall.suppressEnd = 0;
  EndCall();
  // Pages count from 0 and positions from 1: with 10 entries per page, position 3 on page 2 is
  // entry 23.
  const int n = dirState.page * dirState.entriesPerPage + position;
  dirState.dialFromList = 1;
  ApplyEntrySettings(entry);
  char number[sizeof entry.phone];
  CopyBounded(number, entry.phone);
  BuildDialString(number, prefix, suffix);
  FillCurrentCall(entry);
  DirRememberEntry(n, entry);
  if (entry.dialScript[0] != 0) {
    dirState.status = kDirScript;
  } else if (number[0] != 0) {
    CallProgress();
    if (dirState.status == kDirNone) {
      // A failed attempt is kept in lastDialedEntry, while entryNumber 0 stops the bookkeeping
      // from crediting the entry.
      CurrentCall.lastDialedEntry = uint16_t(n);
      CurrentCall.entryNumber = 0;
    }
  } else {
    dirState.status = kDirDirect;
  }
}

void ManualDial() {
  WinOpen(32, 1, 75, 14, "Manual Dial");
  ShowPrefixTable();
  ConPuts("\r\n\n Enter Phone Number: ");
  CurrentCall.logonScript[0] = 0;
  CurrentCall.lastCalled[0] = 0;
  CurrentCall.password[0] = 0;
  CurrentCall.comment1[0] = 0;
  CurrentCall.comment2[0] = 0;
  CurrentCall.entryNumber = 0;
  // A typed number names no entry: the redial loop must not credit an earlier one.
  CurrentCall.lastDialedEntry = 0;
  CurrentCall.entryName[0] = 0;
  CurrentCall.entryFile[0] = 0;
  CurrentCall.protocol = kProtocolNone;
  char number[41] = {};
  if (InputEmpty(number, 40, 0) || number[0] == 0) {
    WinClose();
    return;
  }
  CurrentCall.suppressEnd = 0;
  // Indicators typed with the number still work, since BuildDialString takes them from its ends.
  BuildDialString(number, "", "");
  ChangeParameters();
  ComSetLine(comPort.lineRate, comPort.lineRate, Settings.stopBits, Settings.dataBits,
             Settings.parity);
  CopyBounded(CurrentCall.name, "Manual Dial");
  CallProgress();
  dirState.dialFromList = 0;
  WinClose();
}

void AutoDial(char firstKey) {
  WinOpen(32, 1, 75, 14, "Auto Dial");
  ShowPrefixTable();
  ConPuts("\r\n\n Entry Number: ");
  // The key that started the command is already the first character of the field.
  char text[8] = {firstKey, 0};
  EscAllowed = 1;
  InputShown(text, 7, 1);
  if (ExitKey == 27 || text[0] == 0) {
    WinClose();
    return;
  }
  char prefix[3] = {}, suffix[3] = {};
  // Suffixes are split off before prefixes. "+12*" gives suffix "*", prefix "+" and number 12;
  // "-+" alone goes entirely to the suffix and leaves number 0.
  for (int i = 0; i < 2; ++i) {
    const size_t n = std::strlen(text);
    if (n == 0 || !IsIndicator(text[n - 1])) break;
    std::memmove(suffix + 1, suffix, std::strlen(suffix) + 1);
    suffix[0] = text[n - 1];
    text[n - 1] = 0;
  }
  char* digits = text;
  for (int i = 0; i < 2 && IsIndicator(*digits); ++i) AppendChar(prefix, sizeof prefix, *digits++);
  int number = 0;
  // Stops at the first character that is not a digit. The field holds at most 7 characters, so the
  // int cannot overflow.
  for (const char* p = digits; *p >= '0' && *p <= '9'; ++p) number = number * 10 + (*p - '0');
  bool changed = false;
  if (DirSelectEntry(number, &changed) &&
      dirState.entries[size_t(dirState.position - 1)].status == 0) {
    // The window goes first; closing it after the redraw would put the old cells back over the new
    // rows.
    WinClose();
    if (changed) DirScreenDrawRows(1);
    DirScreenHighlight();
    DialListEntry(dirState.position, prefix, suffix);
    return;
  }
  ConPuts("\r\n Number not in use.");
  AnyKey(1);
  WinClose();
}

void PostDial(int status) {
  if (status == kDirNone) return;
  WinCloseAll();
  StatusRefresh();
  if (status == kDirScript || status == kDirCircularScript) {
    // The status is reset so that the script hook can report success by setting another value.
    // With no hook, or a script that leaves kDirNone, the flags below ask for the directory again.
    dirState.status = kDirNone;
    if (directoryHooks.runDialScript) directoryHooks.runDialScript();
    if (dirState.status == kDirNone) {
      OpenDirectoryAtStart = 1;
      PendingStart = 1;
      return;
    }
    ConnectBookkeeping();
    // An entry reached by circular dialing also loses its mark.
    DirRecordConnection(CurrentCall.entryNumber, status == kDirCircularScript);
  }
  if (CurrentCall.logonScript[0] != 0) {
    LogonScriptPending = 1;
    PendingStart = 1;
  }
}

void ConnectBookkeeping() {
  CopyBounded(CurrentCall.connectClock, TimeString());
  CopyBounded(CallStart, CurrentCall.connectClock);
  // The link rate is logged when it is known, otherwise the line rate.
  const uint32_t speed = comPort.linkRate != 0 ? comPort.linkRate : comPort.lineRate;
  char line[128];
  FormatText(line, sizeof line, "CONNECT %ld %-32s%s", long(speed), CurrentCall.name,
             CurrentCall.dialString);
  LogWrite(line);
  CurrentCall.connected = 1;
  Connected = 1;
  CopyBounded(ConnectedName, CurrentCall.name);
  NameChanged = 1;
  // Counting starts from 0 because EndCall adds these figures to the entry's running totals.
  CurrentCall.bytesSent = 0;
  CurrentCall.bytesReceived = 0;
  // The port's connect handling set the configured stripping again; the entry's wins.
  ComSetStripHighBit(CurrentCall.stripHighBit || comPort.lineParity == 3);
  StatusRefresh();
}

void EndCall() {
  // The flag skips a single EndCall and is used up by it.
  if (CurrentCall.suppressEnd) {
    CurrentCall.suppressEnd = 0;
    return;
  }
  // Makes repeated calls harmless, as when DialListEntry and then CallProgress both end the
  // earlier call.
  if (!CurrentCall.connected) return;
  CurrentCall.connected = 0;
  Connected = 0;
  char line[64];
  FormatText(line, sizeof line, "DISCONNECT  %s", ElapsedString(CurrentCall.connectClock));
  // Whole minutes, rounded down: 119 seconds count as 1 and 59 as 0.
  const uint32_t minutes = ElapsedSeconds / 60;
  LogWrite(line);
  ConnectedName[0] = 0;
  NameChanged = 1;
  StatusRefresh();
  // For a manually dialed number entryNumber is 0, so UpdateCallEntry returns at once and the log
  // line is the call's record.
  UpdateCallEntry(CurrentCall.entryNumber, [&](DirEntry& entry) {
    entry.connectMinutes += minutes;
    entry.uploadBytes += CurrentCall.bytesSent;
    entry.downloadBytes += CurrentCall.bytesReceived;
    entry.mark = kMarkOff;
  });
}

void ManualLogEntry() {
  WinOpen(20, 1, 80, 6, "Manual Log Entry - Empty Line to Stop");
  if (FlagOn(Settings.keepLog)) {
    for (;;) {
      ConPuts("\r\n ");
      // The 58 characters and the leading space exactly fill the 59 inner columns of this window.
      char text[59] = {};
      if (InputEmpty(text, 58, 0) || text[0] == 0) break;
      char line[80];
      FormatText(line, sizeof line, "  ; %s", text);
      LogWrite(line);
    }
  } else {
    ConPuts("\r\n Logging must be enabled 1st.");
    ConPuts("\r\n");
    AnyKey(0);
  }
  WinClose();
}

void DirCountTransfer(bool sent, int32_t bytes) {
  // A negative count cast to uint32_t would add a huge number to the total.
  if (bytes <= 0) return;
  if (sent)
    CurrentCall.bytesSent += uint32_t(bytes);
  else
    CurrentCall.bytesReceived += uint32_t(bytes);
}

// The pointer leads into CurrentCall, so its text changes when another entry is loaded. An unknown
// code gives an empty string.
const char* DirCallText(int which) {
  if (which == 'P') return CurrentCall.password;
  if (which == '1') return CurrentCall.comment1;
  if (which == '2') return CurrentCall.comment2;
  return "";
}

bool DirFetchEntry(int n) {
  bool opened = false;
  if (!dirState.fileOpen) {
    if (!DirOpenFile()) {
      ShowCannotAccess(dirState.fileName);
      return false;
    }
    opened = true;
  }
  // From here on the previous call's data is gone even if n is out of range or the read fails; a
  // file that cannot be opened leaves it alone.
  CurrentCallClear();
  DirEntry entry;
  const bool ok = n >= 1 && n <= DirSlotCount() && DirReadEntry(n, &entry);
  if (ok) FillCurrentCall(entry);
  if (opened) DirCloseFile();
  return ok;
}

// Returns the number of the first match, ignoring case, or 0 with *entry unchanged. It does not
// open the directory file itself, unlike DirFetchEntry.
int DirFindByName(const char* text, DirEntry* entry) {
  char wanted[64];
  CopyBounded(wanted, text);
  UpperText(wanted);
  const int slots = DirSlotCount();
  for (int n = 1; n <= slots; ++n) {
    DirEntry e;
    if (!DirReadEntry(n, &e) || e.status != 0) continue;
    char name[sizeof e.name];
    CopyBounded(name, e.name);
    UpperText(name);
    if (FindText(wanted, name) >= 0) {
      *entry = e;
      return n;
    }
  }
  return 0;
}

bool DirExchangeByName(const char* name) {
  if (dirState.screenOpen) return false;
  // The call is ended while dirState.fileName still names the old directory; otherwise
  // UpdateCallEntry would find a different file and drop the totals.
  EndCall();
  DirCloseFile();
  char base[14];
  CopyBounded(base, name);
  // An extension is cut off, so "WORK.DIR" becomes "WORK" before DirFileName builds the path.
  if (char* dot = std::strchr(base, '.')) *dot = 0;
  char path[kDirFileNameSize];
  DirFileName(path, sizeof path, base);
  if (!FileExists(path)) {
    ShowCannotAccess(path);
    return false;
  }
  CopyBounded(Settings.directoryName, base);
  ConfigWrite();
  dirState.page = 0;
  dirState.position = 1;
  // No page has the number -1, so the page held from the old directory cannot pass for a current
  // one.
  dirState.loadedPage = -1;
  // Entry numbers refer to the old file and mean nothing in the new one.
  CurrentCall.entryNumber = 0;
  CurrentCall.lastDialedEntry = 0;
  return true;
}
