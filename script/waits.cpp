// The commands that wait: for text from the line (WAIT, with the automatic replies of WHEN;
// GETLN), for the keyboard (READLN), for a time (TWAIT, AWAIT), for the terminal (ONLINE,
// FUNCTION), for the remote to wake up (AUTOBAUD), and CYCLE. Loops that find nothing to do
// wait on the platform's events instead of spinning.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/flags.h"
#include "base/text.h"
#include "base/timing.h"
#include "config/macros.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "platform/events.h"
#include "script/script.h"
#include "serial/uart.h"
#include "terminal/emulation.h"
#include "terminal/terminal.h"

namespace {

const char* T(int i) {
  return scriptState.tokens[i];
}

// An empty tail matches any text, so a WAIT without a text ends at the first byte received.
bool EndsWith(const char* text, int length, const char* tail, int tailLength) {
  return tailLength <= length && std::memcmp(text + length - tailLength, tail, tailLength) == 0;
}

// The received text a WAIT looks at, with the WHEN replies applied to it.
struct WaitBuffer {
  // The longest content is limit + 1 = 131 characters plus the terminator, so 136 bytes are
  // enough.
  char text[136] = "";
  int length = 0;
};

// Sends the reply of every WHEN slot whose pattern ends the text, and cuts the text before it.
void ApplyWhen(char* text, int* length, bool cut) {
  // Slots are tried in order; after a cut, later slots are compared with the shortened text.
  for (const WhenSlot& slot : scriptState.when) {
    if (slot.reply[0] == 0 || slot.length == 0) continue;
    if (!EndsWith(text, *length, slot.pattern, slot.length)) continue;
    SendPaced(slot.reply);
    if (cut) {
      *length -= slot.length;
      text[*length] = 0;
    }
  }
}

// Drops the eighth bit and upper-cases, because the wanted text and the WHEN patterns are stored
// in upper case.
char Upper7(int b) {
  return static_cast<char>(std::toupper(b & 0x7F));
}

}  // namespace

// Gathers bytes until they end with the wanted text. A time-out sets the fail flag and the script
// goes on; Esc leaves with the flag still 0 and the cancel flag set.
int ScriptWait(ScriptRun* run) {
  // The time is given in seconds: "WAIT 30 FOR LOGIN" gives 3000. A first word that is no number
  // gives 0, so "WAIT FOR LOGIN" waits 40 seconds and the search for FOR starts at token 1.
  int32_t timeout = static_cast<int32_t>(static_cast<int16_t>(std::atoi(T(1)))) * 100;
  int first = 2;
  if (timeout == 0) {
    timeout = 4000;
    first = 1;
  }
  int at = first;
  for (int i = first; i <= 3; ++i)
    if (ScriptWordIs(T(i), "FOR")) {
      at = i + 1;
      break;
    }
  char text[kTokenSize];
  CopyBounded(text, at < kScriptTokens ? T(at) : "");
  UpperText(text);
  const int length = static_cast<int>(std::strlen(text));
  // Dropping 44 characters must leave enough for a match that has already begun. With LOGIN the
  // limit is 50; the 51st character triggers the cut and 7 remain, more than the 5 needed.
  const int limit = length + 45 < 130 ? length + 45 : 130;
  scriptState.fail = 0;
  WaitBuffer buffer;
  uint32_t since = ClockHundredths();
  while (!scriptState.cancel) {
    const int b = ComGetByte();
    if (b >= 0) {
      if (scriptState.screen) TermPutChar(static_cast<uint8_t>(b));
      buffer.text[buffer.length++] = Upper7(b);
      buffer.text[buffer.length] = 0;
      // The time-out measures silence: it starts again with every byte, so a steady stream without
      // the text keeps the wait going.
      since = ClockHundredths();
      if (buffer.length > limit) {
        std::memmove(buffer.text, buffer.text + 44, static_cast<size_t>(buffer.length - 44) + 1);
        buffer.length -= 44;
      }
      // Tested before the WHEN replies, so the byte that completes the wanted text sends no reply.
      if (EndsWith(buffer.text, buffer.length, text, length)) return 0;
      ApplyWhen(buffer.text, &buffer.length, true);
    }
    char key[kKeyTextSize] = {};
    TermKeyPoll(key);
    if (key[0] != 0) {
      if (SplitScreen)
        DispatchChatKey(key);
      else
        DispatchKey(key);
      const uint8_t c = static_cast<uint8_t>(key[0]);
      if (key[1] == 0 && c == 27) scriptState.cancel = true;
      // A control key does not end the wait; it takes effect at the next CYCLE.
      if (key[1] == 0 && c > 0 && c < 27) run->cycle = kCycleStop;
    }
    // A dispatched key may have asked the terminal to quit; that request must not outlive the
    // wait.
    QuitRequested = 0;
    if (ElapsedHundredths(since) >= static_cast<uint32_t>(timeout)) {
      char message[kTokenSize + 48];
      FormatText(message, sizeof message, "\r\nERROR: Timeout WAITing for \"%s\"\r\n\n", text);
      TraceMessage(message);
      scriptState.fail = 1;
      return 0;
    }
    if (b < 0 && key[0] == 0) PcIdleMs(10);
  }
  return 0;
}

// Stores a reply for ApplyWhen. An empty reply turns its pattern off and frees the slot, since
// ApplyWhen skips it and the search below takes it as unused.
int ScriptWhen(ScriptRun*) {
  char pattern[kWhenTextMax + 1], reply[kWhenTextMax + 1];
  CopyBounded(pattern, T(1));
  UpperText(pattern);
  CopyBounded(reply, ScriptWordIs(T(2), "THEN") ? T(3) : T(2));
  for (char* p = reply; *p != 0; ++p)
    if (*p == '|') *p = '\r';
  int slot = -1;
  // The same pattern reuses its slot, so a repeated WHEN replaces the reply instead of sending
  // two.
  for (int i = 0; i < kWhenSlots && slot < 0; ++i)
    if (std::strcmp(scriptState.when[i].pattern, pattern) == 0) slot = i;
  for (int i = 0; i < kWhenSlots && slot < 0; ++i)
    if (scriptState.when[i].reply[0] == 0) slot = i;
  if (slot < 0) {
    // With all slots in use they are overwritten in turn: the rotation runs 1 to 6 and back to 1,
    // giving slots 0 to 5.
    scriptState.whenRotation = static_cast<uint16_t>(scriptState.whenRotation % kWhenSlots + 1);
    slot = scriptState.whenRotation - 1;
  }
  WhenSlot& when = scriptState.when[slot];
  CopyBounded(when.pattern, pattern);
  CopyBounded(when.reply, reply);
  when.length = static_cast<int16_t>(std::strlen(pattern));
  return 0;
}

// Takes one line from the remote within 20 seconds in all; bytes do not extend the time. Whatever
// arrived by then, even nothing, is stored, and the fail flag is left alone.
int ScriptGetLine(ScriptRun* run) {
  const int n = ScriptVariableIndex(T(1));
  char line[kVariableMax + 1] = "";
  int length = 0;
  const uint32_t start = ClockHundredths();
  while (ElapsedHundredths(start) < 2000) {
    const int b = ComGetByte();
    if (b >= 0) {
      const char c = static_cast<char>(b & 0x7F);
      if (scriptState.screen) TermPutChar(static_cast<uint8_t>(c));
      if (length > 0 && (c == '\r' || c == '\n')) break;
      // Skips blanks and control characters before the text, including the line end left over from
      // the previous line.
      if (length == 0 && c < '!') continue;
      line[length++] = c;
      line[length] = 0;
      char upper[kVariableMax + 1];
      // Patterns are compared with an upper-cased copy, so the variable keeps the case that was
      // received.
      CopyBounded(upper, line);
      UpperText(upper);
      int shown = length;
      ApplyWhen(upper, &shown, false);
      if (length >= kVariableMax) break;
      continue;
    }
    char key[16] = {};
    KeyPoll(key);
    if (key[0] != 0 && key[1] == 0) {
      const uint8_t c = static_cast<uint8_t>(key[0]);
      // Unlike in WAIT, Esc ends just this command and keeps the part read so far; the script goes
      // on.
      if (c == 27) break;
      if (c < 27) run->cycle = kCycleStop;
    }
    if (run->cycle == kCycleStop) break;
    if (key[0] == 0) PcIdleMs(10);
  }
  ScriptSetVariable(n, line);
  return 0;
}

int ScriptReadLineCommand(ScriptRun*) {
  const int n = ScriptVariableIndex(T(1));
  // Cleared first, so the variable is empty when Esc ends the input.
  scriptState.variables[n][0] = 0;
  char line[kVariableMax + 1] = "";
  const int escaped = InputEmpty(line, kVariableMax, 0);
  ConPuts("\r\n");
  if (escaped) {
    scriptState.cancel = true;
    return 0;
  }
  ScriptSetVariable(n, line);
  return 0;
}

namespace {

// Hundredths since midnight of a time "h:m:s" (":", "," or "." between; missing parts 0).
uint32_t TimeOfDay(const char* text) {
  int parts[3] = {0, 0, 0};
  const char* p = text;
  for (int i = 0; i < 3 && *p != 0; ++i) {
    parts[i] = std::atoi(p);
    while (*p != 0 && *p != ':' && *p != ',' && *p != '.') ++p;
    if (*p != 0) ++p;
  }
  // "7:30" gives (7 * 60 + 30) * 60 = 27000 seconds, returned as 2700000.
  return static_cast<uint32_t>(((parts[0] * 60 + parts[1]) * 60 + parts[2])) * 100u;
}

}  // namespace

int ScriptAwait(ScriptRun* run) {
  const uint32_t target = TimeOfDay(T(1));
  ConPrintf("\r\nWaiting for : %s\r\n  Currently : %s\r\n", T(1), TimeString());
  CursorHide();
  for (;;) {
    const uint32_t now = ClockHundredths();
    // The five-second window lets a check every quarter second hit the target. A time that passed
    // earlier today is waited for until tomorrow.
    if (now >= target && now <= target + 500) break;
    DelayMs(250);
    if (ScriptKeyCheck(run) == 27) break;
    // Column 15 follows the 14 characters of "  Currently : "; the line end printed last left the
    // cursor one row below.
    GotoXY(15, WhereY() - 1);
    ConPrintf("%s\r\n", TimeString());
  }
  CursorShow();
  return 0;
}

int ScriptTwait(ScriptRun* run) {
  const int ms = std::atoi(T(1));
  if (ms > 0) DelayMs(static_cast<uint32_t>(ms));
  // Esc at a pause does not end the script, so the flag just set by the key check is taken back.
  if (ScriptKeyCheck(run) == 27) scriptState.cancel = false;
  return 0;
}

int ScriptCycle(ScriptRun* run) {
  // Must come before the count: a control key sets the counter to 32001, which is past the usual
  // counts, so the script goes on after CYCLE.
  ScriptKeyCheck(run);
  ++run->cycle;
  const int count = T(1)[0] == 0 ? 10 : static_cast<int16_t>(std::atoi(T(1)));
  // The counter starts at 0, so "CYCLE 3" starts the file again at 1 and 2 and goes on at 3: three
  // runs in all.
  if (run->cycle < count) {
    scriptState.rerun = true;
    if (scriptState.echo) {
      char text[32];
      FormatText(text, sizeof text, "\r\nCycle Count: %d", run->cycle);
      TraceMessage(text);
    }
    return 3;
  }
  return 0;
}

int ScriptOnlineCommand(ScriptRun*) {
  // A request left from earlier would end the loop before its first pass.
  QuitRequested = 0;
  ++scriptState.onlineLoops;
  while (QuitRequested == 0) TerminalPass(1);
  --scriptState.onlineLoops;
  QuitRequested = 0;
  if (scriptState.echo) TraceMessage("\r\nExit from ONLINE status.\r\n");
  return 0;
}

// Turns the words into a macro text and runs the terminal until it is played: "FUNCTION KEY ALT
// F5" plays "{@F5}". The modifier is known by its first letter, and the F before the number may be
// missing.
int ScriptFunctionKey(ScriptRun*) {
  const int at = ScriptWordIs(T(1), "KEY") ? 2 : 1;
  const char* keyText = T(at);
  const char* numberText = keyText;
  const char* modifier = "";
  switch (std::toupper(static_cast<unsigned char>(keyText[0]))) {
    case 'A':
      modifier = "@";
      numberText = T(at + 1);
      break;
    case 'C':
      modifier = "^";
      numberText = T(at + 1);
      break;
    case 'S':
      modifier = "$";
      numberText = T(at + 1);
      break;
    case 'I': {
      char text[kTokenSize];
      CopyBounded(text, T(at + 1));
      MacroStart(0, 0, text);
      while (MacroPlayer.playing && !QuitRequested) TerminalPass(scriptState.screen);
      return 0;
    }
    default:
      break;
  }
  if (numberText[0] == 'F' || numberText[0] == 'f') ++numberText;
  const int number = std::atoi(numberText);
  // A number outside 1 to 12, or none, is ignored without an error.
  if (number < 1 || number > 12) return 0;
  char text[16];
  FormatText(text, sizeof text, "{%sF%d}", modifier, number);
  MacroStart(0, 0, text);
  while (MacroPlayer.playing && !QuitRequested) TerminalPass(scriptState.screen);
  return 0;
}

int ScriptAutobaud(ScriptRun* run) {
  DelayMs(1000);
  ComFlushRx();
  const bool blank = T(1)[0] != 0 && std::strcmp(T(1), " ") != 0;
  // Stops as soon as something is received; otherwise it gives up after 15 tries of 250 ms, just
  // under 4 seconds.
  for (int i = 0; i < 15 && ComRxCount() == 0; ++i) {
    ComPutByte(blank ? ' ' : '\r');
    DelayMs(250);
  }
  // The answer is counted but not read, so a following WAIT can still see it.
  if (ComRxCount() != 0) return 0;
  TraceMessage("\r\nNo response from host.\r\n");
  ScriptSkipToEnd(run);
  return 0;
}
