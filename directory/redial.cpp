// The redial loop of the current call's dial string and circular dialing of the marked
// entries, with their countdowns, keys and messages.
#include <cstring>
#include <vector>

#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/timing.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "directory/dirscreen.h"
#include "serial/modem.h"
#include "serial/uart.h"
#include "terminal/terminal.h"

namespace {

constexpr char kParityLetters[] = "NEOM";
constexpr int kNoCarrier = 3, kError = 4, kNoDialTone = 6, kBusy = 7, kNoAnswer = 8, kVoice = 12;
constexpr int kCircularSlots = 999;
constexpr uint8_t kCancelled = 0x18;

bool IsConnectResult(int r) {
  return r >= 0 && r < kResultCodeCount && kResultCodeAttrs[r].speedHundreds != 0;
}
bool IsFailure(int r) {
  return r == kNoCarrier || r == kError || r == kNoDialTone || r == kBusy || r == kNoAnswer ||
         r == kVoice;
}

// The key typed, upper-cased ("" when none); Esc alone is 27.
int PollKey() {
  char key[kKeyTextSize] = {};
  KeyPoll(key);
  if (key[0] == 0) return 0;
  if (key[1] != 0) return 0x200 + uint8_t(key[1]);
  const int c = uint8_t(key[0]);
  return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

void SpeakerOff() {
  if (Settings.speakerOff[0] != 0) ModemSend(Settings.speakerOff);
  DelayMs(750);
}

void Disconnect(int pauseMs, bool hangUp) {
  ConPrintAt(23, 9, "Disconnecting.");
  ClearToEol();
  DelayMs(uint32_t(pauseMs));
  if (hangUp) ModemSend("A\r");
  DelayMs(1000);
  ComFlushRx();
}

// What one wait of a second in the redial loop ended with.
enum class RedialEvent { kSecond, kEsc, kNext, kConnect, kFailed };

// The seconds of a wait follow each other from a start time, so that a countdown does not
// run slow by the time each poll takes.
constexpr uint32_t kHundredthsPerDay = 8640000;
void NextSecond(uint32_t* start) {
  *start = (*start + 100) % kHundredthsPerDay;
}

// Polls the keyboard and the modem until the second from *start has passed or something
// happened; *start then moves on to the next second.
RedialEvent RedialSecond(bool countdown, uint32_t* start) {
  const uint32_t from = *start;
  NextSecond(start);
  while (ElapsedHundredths(from) < 100) {
    const int key = PollKey();
    if (key == 27) return RedialEvent::kEsc;
    if (key == 'N') {
      if (countdown) return RedialEvent::kNext;
      *start = ClockHundredths();
      return RedialEvent::kSecond;  // before the countdown only this second is cut short
    }
    const int r = ModemReadResult(0, 0);
    if (IsConnectResult(r)) return RedialEvent::kConnect;
    if (IsFailure(r)) return RedialEvent::kFailed;
    if (r == kResultNothing) DelayMs(20);
  }
  return RedialEvent::kSecond;
}

struct CircularSlot {
  char first[10] = {};
  uint16_t count = 0;
};

struct Circular {
  std::vector<CircularSlot> table;
  int status = 0;
  bool more = true;
};

// One second of a circular dial's wait; the key, the connect or failure result, or 0.
struct WaitResult {
  int key = 0;
  int result = kResultNothing;
};
WaitResult CircularSecond(uint32_t* start) {
  WaitResult out;
  const uint32_t from = *start;
  NextSecond(start);
  while (ElapsedHundredths(from) < 100) {
    out.key = PollKey();
    if (out.key != 0) {
      *start = ClockHundredths();
      return out;
    }
    out.result = ModemReadResult(0, 0);
    if (IsConnectResult(out.result) || IsFailure(out.result)) return out;
    if (out.result == kResultNothing) DelayMs(20);
  }
  out.result = kResultNothing;
  return out;
}

void PrintAttempt(const CircularSlot& slot, const char* now) {
  GotoXY(1, 1);
  ConPrintf(
      "\r\n  Destination ....... %s\r\n  Last Called At .... %s\r\n  Dialing String .... "
      "%s\r\n  Parameters ........ %ld %c %d %d\r\n  First Dialed At ... %s\r\n  Now Dialing At "
      ".... %s\r\n  Dial Count ........ %d\r\n  Dial Status ....... Dialing\r\n\n",
      CurrentCall.name, CurrentCall.lastCalled, CurrentCall.dialString, long(comPort.lineRate),
      kParityLetters[comPort.lineParity & 3], int(comPort.lineDataBits), int(comPort.lineStopBits),
      slot.first, now, int(slot.count));
}

// A key during a dial: "Disconnecting." (and the modem's attention cut with "A\r" when it
// was dialing); Esc stops circular dialing, "C" cancels the entry, others go on.
void HandleStopKey(Circular* c, CircularSlot* slot, int key, bool hangUp) {
  Disconnect(500, hangUp);
  if (key == 27)
    c->more = false;
  else if (key == 'C')
    slot->first[0] = char(kCancelled);
}

// The 6 seconds after NO CARRIER, BUSY or NO ANSWER: true when repeat mode was chosen.
bool OfferRepeat(Circular* c) {
  ConPrintAt(1, 11, "  [N]ext, [R]epeat, [Esc] Exit");
  ClearToEol();
  const uint32_t start = ClockHundredths();
  while (ElapsedHundredths(start) < 600) {
    const int key = PollKey();
    if (key == 27) {
      c->more = false;
      return false;
    }
    if (key == 'N') return false;
    if (key == 'R') return true;
    DelayMs(20);
  }
  return false;
}

void DialMarked(Circular* c, int n, const DirEntry& entry) {
  CircularSlot& slot = c->table[size_t(n - 1)];
  FillCurrentCall(entry);
  DirRememberEntry(n, entry);
  CurrentCall.entryNumber = 0;
  ClearWindow();
  char number[sizeof entry.phone];
  CopyBounded(number, entry.phone);
  BuildDialString(number, "", "");
  bool repeat = false;
  for (;;) {
    const char* now = TimeString();
    char time[10];
    CopyBounded(time, now);
    if (slot.first[0] == 0) CopyBounded(slot.first, time);
    ++slot.count;
    ApplyEntrySettings(entry);
    PrintAttempt(slot, time);
    if (entry.dialScript[0] != 0) {
      c->status = kDirCircularScript;
      ConPuts("  [N]ext, [C]ancel, [Esc] Exit");
      const uint32_t start = ClockHundredths();
      while (ElapsedHundredths(start) < 300) {
        const int key = PollKey();
        if (key != 0) {
          c->status = kDirNone;
          HandleStopKey(c, &slot, key, false);
          return;
        }
        DelayMs(20);
      }
      return;
    }
    ConPuts("  [N]ext, [C]ancel, [R]epeat, [Esc] Exit");
    ComDrainFlush();
    ModemSend(CurrentCall.dialString);
    ConPrintAt(23, 9, "Waiting for CONNECT.");
    int w = Settings.carrierTimeout > 40 ? Settings.carrierTimeout : 40;
    uint32_t second = ClockHundredths();
    while (w > 0) {
      ConPrintAt(45, 9, "%d. ", w);
      --w;
      const WaitResult got = CircularSecond(&second);
      if (got.key == 'R') {
        repeat = true;
        ConPrintAt(1, 11, "  Repeat, if BUSY, is selected.");
        ClearToEol();
        continue;
      }
      if (got.key != 0) {
        HandleStopKey(c, &slot, got.key, true);
        return;
      }
      if (IsConnectResult(got.result)) {
        c->status = kDirConnected;
        return;
      }
      if (!IsFailure(got.result)) continue;
      GotoXY(1, 11);
      const bool busyLike =
          got.result == kNoCarrier || got.result == kBusy || got.result == kNoAnswer;
      if (!repeat) {
        if (got.result == kNoDialTone) {
          c->more = false;
          return;
        }
        if (!busyLike) {  // ERROR, VOICE: the entry is cancelled
          slot.first[0] = char(kCancelled);
          return;
        }
        repeat = OfferRepeat(c);
        if (!repeat) return;
        w = 0;
      } else if (busyLike) {
        ConPuts("  Repeating on BUSY.");
        ClearToEol();
        DelayMs(1000);
        w = 0;
      }
    }
    if (!repeat) return;
  }
}

}  // namespace

int RedialLoop(bool interactive) {
  EndCall();
  if (CurrentCall.dialString[0] == 0) return kDirNone;
  CursorHide();
  char title[40];
  FormatText(title, sizeof title, "Redial Every %d Seconds", int(Settings.redialSeconds));
  WinOpen(7, 5, 75, 17, title);
  ComSetLine(comPort.lineRate, comPort.lineRate, Settings.stopBits, Settings.dataBits,
             Settings.parity);
  ConPrintf(
      "\r\n  Destination ....... %s\r\n  Last Called At .... %s\r\n  Dialing String .... "
      "%s\r\n  Parameters ........ %ld %c %d %d\r\n  First Dialed At ...\r\n  Last Dialed At "
      "....\r\n  Dial Count ........ %d\r\n  Dialing Status ....\r\n",
      CurrentCall.name, CurrentCall.lastCalled, CurrentCall.dialString, long(comPort.lineRate),
      kParityLetters[comPort.lineParity & 3], int(comPort.lineDataBits), int(comPort.lineStopBits),
      0);
  SpeakerOff();
  ConPrintAt(23, 6, "%s", TimeString());
  const int rt = Settings.redialSeconds > 0 ? Settings.redialSeconds : 0;
  const int ct = Settings.carrierTimeout > 0 ? Settings.carrierTimeout : 0;
  int count = 0;
  for (;;) {
    ConPrintAt(23, 7, "%s", TimeString());
    ConPrintAt(23, 9, "Dialing.");
    ClearToEol();
    ++count;
    ConPrintAt(23, 8, "%d", count);
    ModemSend(CurrentCall.dialString);
    ConPrintAt(23, 9, "Waiting for CONNECT.");
    ClearToEol();
    ConPrintAt(1, 11, "  [Esc] Exit");
    ClearToEol();
    int c = rt + ct - 2;
    uint32_t second = ClockHundredths();
    while (c > 1) {
      --c;
      if (c <= rt) {
        ConPrintAt(22, 9, " Countdown: %d seconds.", c);
        ClearToEol();
        ConPrintAt(1, 11, "  [N]ext, [Esc] Exit");
        ClearToEol();
      }
      const RedialEvent event = RedialSecond(c <= rt, &second);
      if (event == RedialEvent::kEsc) {
        Disconnect(200, true);
        WinClose();
        CursorShow();
        return kDirNone;
      }
      if (event == RedialEvent::kNext) break;
      if (event == RedialEvent::kConnect) {
        CursorShow();
        ConnectBookkeeping();
        CurrentCall.entryNumber = CurrentCall.lastDialedEntry;
        DirRecordConnection(CurrentCall.entryNumber, false);
        if (interactive && CurrentCall.logonScript[0] == 0) DirConnectMessage(true);
        WinClose();
        return kDirConnected;
      }
      if (event == RedialEvent::kFailed) {
        c = rt + 1;
        WaitKeyTimed(400);
        second = ClockHundredths();
      }
    }
  }
}

int CircularDial() {
  // From the help screen over the directory screen: the screen's file and page are in use;
  // the directory hands circular dialing back to run once it has closed.
  if (dirState.screenOpen) return kDirNone;
  Circular c;
  c.table.assign(kCircularSlots, CircularSlot{});
  OpenDirectoryAtStart = 0;
  PendingStart = 0;
  EndCall();
  SpeakerOff();
  if (!DirOpenFile()) {
    ShowCannotAccess(dirState.fileName);
    AlarmUntilKey(0);
    return kDirNone;
  }
  WinOpen(7, 5, 75, 17, "Circular Dialing");
  int start = dirState.page * dirState.entriesPerPage + dirState.position;
  int current = start - 1;
  int found = 1;  // the first arrival at the start does not end the loop
  bool lastRead = true;
  while (c.more) {
    if (!lastRead || current >= kCircularSlots) {
      if (start > current) start = current;
      current = 0;
    }
    ++current;
    if (current == start) {
      if (found == 0) break;
      found = 0;
    }
    DirEntry entry;
    lastRead = DirReadEntry(current, &entry);
    if (!lastRead || entry.status != 0 || entry.mark != kMarkOn) continue;
    ++found;
    c.status = kDirNone;
    DialMarked(&c, current, entry);
    if (uint8_t(c.table[size_t(current - 1)].first[0]) == kCancelled) {
      entry.mark = kMarkOff;
      DirWriteEntry(current, entry);
    }
    if (c.status == kDirCircularScript) {
      CurrentCall.entryNumber = uint16_t(current);
      PostDial(kDirCircularScript);
      c.status = dirState.status;
      if (c.status == kDirNone) {
        CurrentCall.entryNumber = 0;
        WinOpen(7, 5, 75, 17, "Circular Dialing");
        OpenDirectoryAtStart = 0;
        PendingStart = 0;
        continue;
      }
    } else if (c.status == kDirConnected) {
      ConnectBookkeeping();
      CurrentCall.entryNumber = uint16_t(current);
      DirRecordConnection(current, true);
    } else {
      continue;
    }
    if (CurrentCall.logonScript[0] == 0) DirConnectMessage(true);
    break;
  }
  if (c.status == kDirNone) {
    CurrentCall.lastDialedEntry = uint16_t(current);
    if (found == 0) {
      ConPuts(" No entries marked!");
      AnyKey(1);
    }
  }
  DirCloseFile();
  WinClose();
  return c.status;
}
