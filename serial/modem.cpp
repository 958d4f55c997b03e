// The modem layer: command strings, result lines, connect handling, hang-up, the carrier
// check of transfers, alarm tones and the timed key wait.
#include "serial/modem.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include "base/flags.h"
#include "base/timing.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "serial/uart.h"

// Connect speed in hundreds, the words shown for a numeric reply, and the alarm.
const ResultCodeAttr kResultCodeAttrs[kResultCodeCount] = {
    {0, "", false},               // 0
    {3, "CONNECT %ld", false},    // 1
    {0, "RING", false},           // 2
    {0, "NO CARRIER", false},     // 3
    {0, "ERROR", true},           // 4
    {12, "CONNECT %ld", false},   // 5
    {0, "NO DIAL TONE", true},    // 6
    {0, "BUSY", false},           // 7
    {0, "NO ANSWER", false},      // 8
    {48, "CONNECT %ld", false},   // 9
    {24, "CONNECT %ld", false},   // 10
    {0, "RINGING", false},        // 11
    {0, "VOICE", true},           // 12
    {96, "CONNECT %ld", false},   // 13
    {48, "CONNECT %ld", false},   // 14
    {12, "CONNECT %ld", false},   // 15
    {24, "CONNECT %ld", false},   // 16
    {96, "CONNECT %ld", false},   // 17
    {192, "CONNECT %ld", false},  // 18
};

namespace {

constexpr int kLineMax = 80;
constexpr uint8_t kNak = 0x15, kCan = 0x18;

// Where the running ModemReadResult shows its line; column 0: nothing is shown.
int displayColumn = 0, displayRow = 0;

bool Shown() {
  return displayColumn != 0;
}

bool DigitsOnly(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  return true;
}

// The line occurs in the result text as a whole item: after the start, a blank, "," or "|",
// and before the end, "," or "|".
bool ItemMatch(const char* text, const char* line) {
  size_t len = std::strlen(line);
  if (len == 0) return false;
  // The search goes on one character after a failed hit, since a later occurrence may still be a
  // whole item. "CONNECT" is refused in "5,CONNECT 1200" because a blank follows it, but accepted
  // in "1,CONNECT"; "1" matches the number at the start of that entry.
  for (const char* p = std::strstr(text, line); p; p = std::strstr(p + 1, line)) {
    bool startOk = p == text || p[-1] == ' ' || p[-1] == ',' || p[-1] == '|';
    char after = p[len];
    bool endOk = after == '\0' || after == ',' || after == '|';
    if (startOk && endOk) return true;
  }
  return false;
}

// Polls ComGetByte up to `polls` times, 1 ms apart; -1 when nothing came.
int PollByte(int polls) {
  for (int i = 0; i < polls; ++i) {
    int b = ComGetByte();
    if (b >= 0) return b;
    DelayMs(1);
  }
  return -1;
}

// The largest rate the UART can be programmed for that is not above the speed.
uint32_t ProgrammableAtMost(uint32_t speed) {
  static constexpr uint32_t kRates[] = {115200, 38400, 19200, 9600, 4800, 2400, 1200, 300};
  for (uint32_t r : kRates)
    if (r <= speed) return r;
  return 300;
}

// Plays two tones of equal length, the second at 2.5 times the first frequency: 1000 is followed
// by 2500.
void TonePair() {
  if (Quiet) return;
  int ms = BellDuration / 7;
  Tone(BellFrequency, ms);
  Tone(2 * BellFrequency + BellFrequency / 2, ms);
}

bool KeyArrived() {
  char key[kKeyTextSize] = {};
  KeyPoll(key);
  return key[0] != 0;
}

}  // namespace

void ModemSend(const char* command) {
  if (serialHooks.setActivity) serialHooks.setActivity();
  if (!command || !*command) return;
  for (const char* p = command; *p; ++p) {
    DelayMs(33);
    if (*p == '|') {
      ComPutByte('\r');
    } else if (*p == '~') {
      ComDrainTx();
      DelayMs(static_cast<uint32_t>(Settings.tildeDelayMs > 0 ? Settings.tildeDelayMs : 0));
    } else {
      ComPutByte(static_cast<uint8_t>(*p));
    }
  }
  DelayMs(400);
  ComFlushRx();  // the echo and the reply to the command
}

// Returns soon when the line is silent, so it can be called repeatedly. A carriage return ends the
// call by itself: for "\r\nOK\r\n" the first call returns kResultCarriageReturn, and the second
// skips the line feed and reads "OK".
int ModemReadResult(int column, int row) {
  displayColumn = column;
  displayRow = row;
  int first;
  for (;;) {
    first = -1;
    // At most nine polls in three groups, giving up the time slice before each group.
    for (int attempt = 0; attempt < 3 && first < 0; ++attempt) {
      DesqviewPause();
      first = PollByte(3);
    }
    if (first < 0) {
      displayColumn = 0;
      return kResultNothing;
    }
    // Drops the top bit, which may be a parity bit, before the tests for a control character.
    // Later bytes of the line are not masked.
    first &= 0x7F;
    if (first == '\r') {
      displayColumn = 0;
      return kResultCarriageReturn;
    }
    if (first >= 0x20) break;
    // Another control character (the LF of "\r\n"): look for the line again.
  }
  char line[kLineMax + 1];
  int len = 0;
  line[len++] = static_cast<char>(first);
  while (len < kLineMax) {
    // Once a line has begun, each further byte may take about 4 seconds; after that the text
    // collected so far is taken as the line.
    int b = PollByte(4001);
    if (b < 0 || b == '\r' || b == '\n') break;
    if (b >= 0x20) line[len++] = static_cast<char>(b);
  }
  line[len] = '\0';
  if (Shown()) GotoXY(column, row);
  int result = kResultNothing;
  bool matched = false;
  // The first matching entry wins, so the order of Settings.resultCodes matters. The index also
  // selects the row of kResultCodeAttrs, and both must keep the same order.
  for (int i = 0; i < kResultCodeCount && !matched; ++i) {
    if (!ItemMatch(Settings.resultCodes[i], line)) continue;
    matched = true;
    result = i;
    if (Shown()) {
      ClearToEol();
      GotoXY(column, row);
    }
    const ResultCodeAttr& attr = kResultCodeAttrs[i];
    if (attr.speedHundreds) {
      // Entries 14 to 18 are the "/ARQ" ones in the default table, hence the error correction
      // flag. A speed of 192 hundreds becomes 19200.
      ModemConnect(attr.speedHundreds * 100u, i > 13, line);
    } else if (i != 0) {
      // A numeric reply such as "7" is shown in words, "BUSY"; a text reply is shown as received.
      if (Shown()) ConPuts(DigitsOnly(line) ? attr.words : line);
      if (attr.alarm && Shown()) {
        ClearToEol();
        Alarm(0);
        WaitKeyTimed(400);
      }
    }
    if (Shown()) ClearToEol();
  }
  if (!matched) {
    const char* nect = std::strstr(line, "NECT");
    if (!nect) {
      // A reply that starts like the dial prefix is the modem echoing our command: drop it.
      if (line[0] != Settings.dialPrefix[0] && Shown()) {
        ClearToEol();
        ConPrintf("%s ??", line);
        ClearToEol();
      }
    } else {
      // Handles connect lines that no entry covers. "CONNECT 14400/V42" gives speed 14400, and the
      // text left after the digits sets the corrected flag. Without a usable number the speed
      // falls back to 300.
      const char* p = nect + 4;
      while (*p == ' ') ++p;
      uint32_t speed = 0;
      bool corrected = false;
      if (*p) {
        const char* end = line + len;
        auto res = std::from_chars(p, end, speed);
        if (res.ec == std::errc::result_out_of_range) speed = 0;
        const char* after = res.ptr;
        if (res.ec == std::errc::result_out_of_range)
          while (after < end && std::isdigit(static_cast<unsigned char>(*after))) ++after;
        corrected = after < end;
      }
      if (speed == 0) speed = 300;
      ModemConnect(speed, corrected, line);
      if (Shown()) ClearToEol();
      // Connections outside the table are all reported as entry 18, whatever their speed; the
      // actual rate is in comPort.linkRate.
      result = 18;
    }
  }
  // Must be cleared on every way out, or a later ModemConnect from elsewhere would print at a
  // stale position.
  displayColumn = 0;
  return result;
}

void ModemConnect(uint32_t speed, int errorCorrected, const char* text) {
  comPort.linkRate = speed;
  // Only with "F" may the rates be adjusted. A bare CONNECT (300) on a 2400 port records a link
  // rate of 2400; a 2400 connection on a 9600 port lowers the port to 2400. Ports at 19200 or more
  // keep their rate.
  if (Settings.fixedDteRate[0] == 'F') {
    if (speed == 300 && comPort.lineRate < 4800) {
      comPort.linkRate = comPort.lineRate;  // a bare CONNECT at a slow port: the port's rate
    } else if (speed < comPort.lineRate && comPort.lineRate < 19200) {
      // The port follows the connection down, but only to a rate it can be programmed for.
      comPort.lineRate = ProgrammableAtMost(speed);
    }
  }
  ComSetLine(comPort.lineRate, comPort.linkRate, comPort.lineStopBits, comPort.lineDataBits,
             comPort.lineParity);
  if (Shown()) {
    if (DigitsOnly(text)) {
      ConPrintf("CONNECT %ld", static_cast<long>(comPort.linkRate));
      if (errorCorrected) ConPuts("/ECC");
    } else {
      ConPuts(text);
    }
  }
}

void ModemHangUp() {
  WinOpen(10, 8, 71, 14, "");
  ConPrintAt(24, 3, "Hanging Up");
  GotoXY(60, 5);
  ComXoffPause(0);
  ComDrainFlush();
  if (Settings.hangupString[0]) {
    ModemSend(Settings.hangupString);
    DelayMs(1000);
  } else {
    ComDropDtr();
    ComRaiseDtr();
  }
  ModemSend(Settings.modemInit);
  if (serialHooks.endCall) serialHooks.endCall();
  WinClose();
}

int TransferAbortCheck() {
  char key[kKeyTextSize] = {};
  KeyPoll(key);
  if (static_cast<unsigned char>(key[0]) == 27 && key[1] == 0)
    return serialHooks.continuePrompt ? serialHooks.continuePrompt() : ModemContinuePrompt();
  bool alive = serialHooks.transferAlive && *serialHooks.transferAlive != 0;
  if (Settings.carrierForced[0] == 'T' || !alive || ComCarrier()) return 0;
  if (serialHooks.forceStatusRefresh) serialHooks.forceStatusRefresh();
  if (serialHooks.backgroundPoll) serialHooks.backgroundPoll(0);
  WinOpen(60, 18, 76, 22, "");
  ConPuts("\r\n Carrier Loss");
  if (serialHooks.endCall) serialHooks.endCall();
  AlarmUntilKey(serialHooks.scriptDepth ? serialHooks.scriptDepth() : 0);
  WinClose();
  *serialHooks.transferAlive = 0;
  return 0;
}

int ModemContinuePrompt() {
  WinOpen(60, 18, 80, 22, "");
  ConPuts("\r\n Continue? y/n ");
  KeyFlush(0);
  int answer = kNak;
  for (;;) {
    char key[kKeyTextSize] = {};
    int c = std::toupper(KeyGet(key));
    if (c == 'Y' || (c == 27 && key[1] == 0)) break;
    if (c == 'N') {
      if (serialHooks.transferAlive) *serialHooks.transferAlive = 0;
      answer = kCan;
      break;
    }
  }
  WinClose();
  return answer;
}

// Returns 1 as soon as a key arrives, 0 when all tone pairs have played: 34 pairs for n = 2, 75
// for n = 0.
int Alarm(int n) {
  int pairs = n > 0 ? n * 17 : 75;
  for (int i = 0; i < pairs; ++i) {
    TonePair();
    if (KeyArrived()) return 1;
  }
  return 0;
}

void AlarmUntilKey(int n) {
  for (int pairs = 1;; ++pairs) {
    TonePair();
    if (KeyArrived()) return;
    if (n > 0 && serialHooks.scriptOnline && serialHooks.scriptOnline() && pairs >= 101) return;
    // While a script runs nobody may be there to press a key: the alarm ends by itself.
    if (serialHooks.scriptDepth && serialHooks.scriptDepth() > 0 && pairs >= 101) return;
    // Silent tones take no time: wait for the key instead of spinning.
    if (Quiet) PcIdleMs(10);
  }
}

// Returns the key in upper case, or 'Y' when the time runs out, so a caller cannot tell a time-out
// from a typed Y. An argument of 400 waits just over 4 seconds.
int WaitKeyTimed(uint16_t hundredths) {
  uint32_t start = ClockHundredths();
  for (;;) {
    if (KeyAvail()) {
      char key[kKeyTextSize] = {};
      return std::toupper(KeyGet(key));
    }
    DelayMs(27);
    if (ElapsedHundredths(start) > hundredths) return 'Y';
  }
}
