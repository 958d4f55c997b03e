// The commands that dial and fetch directory entries: FETCH, DIAL, DDIAL, DIALER, NAME, and
// the wait for a connection they share.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/timing.h"
#include "console/video.h"
#include "directory/directory.h"
#include "script/links.h"
#include "script/script.h"
#include "serial/modem.h"
#include "serial/uart.h"

namespace {

const char* T(int i) {
  return scriptState.tokens[i];
}

// Result indexes of the fixed table order.
constexpr int kRing = 2, kNoCarrier = 3, kError = 4, kNoDialTone = 6, kBusy = 7, kNoAnswer = 8,
              kRinging = 11, kVoice = 12;

bool IsConnect(int r) {
  return r >= 0 && r < kResultCodeCount && kResultCodeAttrs[r].speedHundreds != 0;
}

enum class Wait { kNone, kConnected, kCanceled };

// Reads the modem's results every 25 ms until a connection, a failure, the carrier time-out
// (at least 40 s) or Esc, which cancels the script at once.
Wait WaitForConnection(ScriptRun* run) {
  CurrentCall.busy = 0;
  uint32_t timeout =
      static_cast<uint32_t>(Settings.carrierTimeout > 0 ? Settings.carrierTimeout : 0) * 100u;
  if (timeout < 4000) timeout = 4000;
  const uint32_t start = ClockHundredths();
  for (;;) {
    const int r = ModemReadResult(0, 0);
    if (IsConnect(r)) return Wait::kConnected;
    if (r == kBusy) {
      CurrentCall.busy = 1;
      return Wait::kNone;
    }
    if (r == kNoCarrier || r == kError || r == kNoDialTone || r == kNoAnswer || r == kVoice)
      return Wait::kNone;
    (void)kRing;
    (void)kRinging;
    if (ElapsedHundredths(start) >= timeout) return Wait::kNone;
    if (ScriptKeyCheck(run) == 27) return Wait::kCanceled;
    DelayMs(25);
  }
}

// The port at the line rate in the configured word format: the modem is dialed that way.
void DialFormat() {
  ComSetLine(comPort.lineRate, comPort.lineRate, Settings.stopBits, Settings.dataBits,
             Settings.parity);
}

enum class Dialed { kNone, kConnected, kByRedial, kCanceled };

// DIAL from its first step: the number and the redial option. clearCall: the call record is
// cleared first (DIAL); DDIAL has filled it from the entry and keeps it.
Dialed DialNumber(ScriptRun* run, const char* numberText, const char* optionText, bool clearCall) {
  // The call still up is ended before the record is cleared, so its statistics reach its entry.
  CurrentCall.suppressEnd = 0;
  EndCall();
  if (clearCall) {
    CurrentCallClear();
    CurrentCall.lastDialedEntry = 0;
  }
  scriptState.fail = 1;
  char option[kTokenSize];
  CopyBounded(option, optionText);
  UpperText(option);
  DialFormat();
  if (CurrentCall.name[0] == 0) CopyBounded(CurrentCall.name, numberText);
  char number[kTokenSize];
  CopyBounded(number, numberText);
  BuildDialString(number, "", "");
  ConPrintf("\r\nDestination ...... %s\r\nDialing String ... %s\r\n\n", CurrentCall.name,
            CurrentCall.dialString);
  ModemSend(CurrentCall.dialString);
  Wait wait = WaitForConnection(run);
  if (wait == Wait::kCanceled) {
    scriptState.cancel = true;
    return Dialed::kCanceled;
  }
  Dialed result = wait == Wait::kConnected ? Dialed::kConnected : Dialed::kNone;
  if (result == Dialed::kNone && (option[0] == 'R' || option[0] == 'W')) {
    DelaySeconds(3);
    if (RedialLoop(false) == kDirConnected) result = Dialed::kByRedial;
  }
  if (result == Dialed::kNone) {
    char text[96];
    FormatText(text, sizeof text, "\r\nCannot make connection with %s\r\n\n", CurrentCall.name);
    TraceMessage(text);
    ScriptSkipToEnd(run);
    return Dialed::kNone;
  }
  CurrentCall.busy = 0;
  scriptState.fail = 0;
  ConPrintf("CONNECT with %s", CurrentCall.name);
  Alarm(3);
  ConPuts("\r\n");
  return result;
}

// Opens the directory file for a command unless it is open; false (reported, the script
// skips to END) when it cannot be opened. *opened: it was opened here.
bool OpenDirectory(ScriptRun* run, bool* opened) {
  *opened = false;
  if (dirState.fileOpen) return true;
  if (!DirOpenFile()) {
    ShowCannotAccess(dirState.fileName);
    ScriptSkipToEnd(run);
    return false;
  }
  *opened = true;
  return true;
}

}  // namespace

int ScriptFetch(ScriptRun* run) {
  bool opened = false;
  if (!OpenDirectory(run, &opened)) return 0;
  scriptState.fail = DirFetchEntry(std::atoi(T(1))) ? 0 : 1;
  if (opened) DirCloseFile();
  return 0;
}

int ScriptDial(ScriptRun* run) {
  DialNumber(run, T(1), T(2), true);
  return 0;
}

int ScriptDirectoryDial(ScriptRun* run) {
  CurrentCall.suppressEnd = 0;
  EndCall();
  bool opened = false;
  if (!OpenDirectory(run, &opened)) return 0;
  CurrentCallClear();
  DirEntry entry;
  const int n = DirFindByName(T(1), &entry);
  if (n == 0) {
    char text[kTokenSize + 48];
    FormatText(text, sizeof text, "\r\nCannot find \"%s\" in the directory.\r\n\n", T(1));
    TraceMessage(text);
    if (opened) DirCloseFile();
    ScriptSkipToEnd(run);
    return 0;
  }
  FillCurrentCall(entry);
  DirRememberEntry(n, entry);
  CurrentCall.lastDialedEntry = static_cast<uint16_t>(n);
  char phone[sizeof entry.phone];
  CopyBounded(phone, entry.phone);
  const Dialed dialed = DialNumber(run, phone, T(2), false);
  if (dialed == Dialed::kConnected) {
    // The redial loop does this bookkeeping itself when it is the one that connects.
    ConnectBookkeeping();
    DirRememberEntry(n, entry);
    DirRecordConnection(n, false);
  }
  if (dialed == Dialed::kConnected || dialed == Dialed::kByRedial)
    CurrentCall.entryNumber = static_cast<uint16_t>(n);
  if (opened) DirCloseFile();
  return 0;
}

int ScriptDialer(ScriptRun* run) {
  scriptState.fail = 1;
  CurrentCall.suppressEnd = 0;
  EndCall();
  DialFormat();
  ModemSend(CurrentCall.dialString);
  const Wait wait = WaitForConnection(run);
  if (wait == Wait::kCanceled) scriptState.cancel = true;
  if (wait == Wait::kConnected) scriptState.fail = 0;
  return 0;
}

int ScriptName(ScriptRun*) {
  CopyBounded(CurrentCall.name, T(1));
  return 0;
}
