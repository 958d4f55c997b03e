// The status line on the last screen row, its toggle, the terminal-screen reset with the
// split-screen layout, and the screen blanker.
#include <cstdio>
#include <cstring>

#include "base/flags.h"
#include "base/settings.h"
#include "base/timing.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "serial/uart.h"
#include "terminal/capture.h"
#include "terminal/emulation.h"
#include "terminal/terminal.h"

namespace {

constexpr char kBar = '\xB3';  // the code-page-437 vertical line between the fields

// Writes text at an absolute column of the status row in the status colours.
void StatusWrite(int column, const char* text) {
  ConWriteAt(column, ScreenRows, text);
}

// text padded with blanks (or cut) to width characters.
void Padded(char* out, size_t size, const char* text, int width) {
  std::snprintf(out, size, "%-*.*s", width, width, text);
}

// Hundredths since midnight of a time text "hh:mm.ss" (blanks read as zeros).
uint32_t HundredthsOf(const char* text) {
  auto digit = [&](int i) { return text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : 0; };
  if (std::strlen(text) < 8) return ClockHundredths();
  const uint32_t h = digit(0) * 10 + digit(1), m = digit(3) * 10 + digit(4),
                 s = digit(6) * 10 + digit(7);
  return ((h % 24) * 3600 + m * 60 + s) * 100;
}

// CallTimer from the call's start time: hours and minutes, a leading zero shown as a blank
// ("%2u:%02u", built by hand: the fields are drawn every thousand polls).
void UpdateCallTimer() {
  const uint32_t minutes = ElapsedHundredths(HundredthsOf(CallStart)) / 6000;
  const uint32_t hours = minutes / 60 % 100, rest = minutes % 60;
  CallTimer[0] = hours >= 10 ? static_cast<char>('0' + hours / 10) : ' ';
  CallTimer[1] = static_cast<char>('0' + hours % 10);
  CallTimer[2] = ':';
  CallTimer[3] = static_cast<char>('0' + rest / 10);
  CallTimer[4] = static_cast<char>('0' + rest % 10);
  CallTimer[5] = 0;
}

// Appends a text and returns the place of its terminator.
char* Append(char* out, const char* text) {
  while (*text != 0) *out++ = *text++;
  *out = 0;
  return out;
}

// The saved state of the screen output around a status-line draw.
struct OutputState {
  int left, top, right, bottom, col, row, fg, bg;
};

OutputState SaveOutput() {
  OutputState s{WinLeft, WinTop, WinRight, WinBottom, 0, 0, 0, 0};
  GetCursorAbs(&s.col, &s.row);
  GetColor(&s.fg, &s.bg);
  return s;
}

void RestoreOutput(const OutputState& s) {
  SetWindow(s.left, s.top, s.right, s.bottom);
  GotoAbs(s.col, s.row);
  SetColor(s.fg, s.bg);
}

bool StatusShown() {
  return TermBottomRow <= ScreenLastRow && StatusFrozen == 0;
}

void DrawFields() {
  char text[96];
  if (!Connected) {
    StatusWrite(31, CableMode ? "\xB3 CABLE MODE  \xB3" : "\xB3 OFF LINE    \xB3");
  } else {
    UpdateCallTimer();
    char* p = text;
    *p++ = kBar;
    p = Append(p, CallTimer);
    *p++ = kBar;
    *p = 0;
    StatusWrite(39, text);
  }
  const uint8_t shift = BiosData()[kBiosShiftFlags];
  const char* emu = Emulation == 1 ? "VT" : Emulation == 2 ? "52" : "  ";
  const char* check = ChecksumMode ? "Chk" : ScriptActive ? "SCR" : "   ";
  // From column 46: the lock keys, then the flag fields each closed by the bar, the speed
  // and the time of day as hh:mm.
  char* p = text;
  *p++ = (shift & 0x40) ? '^' : ' ';
  *p++ = (shift & 0x20) ? '#' : ' ';
  *p++ = kBar;
  p = Append(p, emu);
  *p++ = kBar;
  p = Append(p, HalfDuplex ? "HDX" : "   ");
  *p++ = kBar;
  p = Append(p, Quiet ? "Q" : " ");
  *p++ = kBar;
  p = Append(p, PrinterEcho ? "PR" : "  ");
  *p++ = kBar;
  p = Append(p, CarrierState ? "CD" : "  ");
  *p++ = kBar;
  p = Append(p, check);
  *p++ = kBar;
  for (size_t i = 0; i < sizeof SpeedText && SpeedText[i] != 0; ++i) *p++ = SpeedText[i];
  *p++ = kBar;
  *p++ = ' ';
  const char* now = TimeString();
  for (int i = 0; i < 5 && now[i] != 0; ++i) *p++ = now[i];
  *p = 0;
  StatusWrite(46, text);
}

}  // namespace

void StatusLineBase() {
  if (!StatusShown()) return;
  int fg, bg;
  GetColor(&fg, &bg);
  SetColor(Settings.statusFg, Settings.statusBg);
  StatusWrite(1, "                 \xB3 Alt-H=Help \xB3");
  SetColor(fg, bg);
}

// The field at column 2: the capture state while capturing, else the name of the system of
// the current call, else the base text.
void StatusCaptureField() {
  if (!StatusShown()) return;
  const int width = Connected ? 37 : 29;
  char text[64], padded[64];
  if (CaptureState == 1 || CaptureState == 2) {
    std::snprintf(text, sizeof text, CaptureState == 1 ? " CAPTURE: %d" : " suspend: %d",
                  static_cast<int>(CapturePages));
  } else if (Connected) {
    std::snprintf(text, sizeof text, "%s", ConnectedName);
  } else {
    StatusLineBase();
    return;
  }
  int fg, bg;
  GetColor(&fg, &bg);
  SetColor(Settings.statusFg, Settings.statusBg);
  Padded(padded, sizeof padded, text, width);
  StatusWrite(2, padded);
  SetColor(fg, bg);
}

void StatusLineDraw() {
  if (!StatusShown()) return;
  const OutputState saved = SaveOutput();
  CursorHideTemp();
  SetColor(Settings.statusFg, Settings.statusBg);
  // The name field changes width when a call starts or ends, so it is redrawn then too.
  static uint8_t drawnConnected = 0;
  if (Connected != drawnConnected) NameChanged = 1;
  drawnConnected = Connected;
  if (NameChanged) {
    NameChanged = 0;
    StatusCaptureField();
    SetColor(Settings.statusFg, Settings.statusBg);
  }
  DrawFields();
  RestoreOutput(saved);
  CursorRestoreTemp();
}

void StatusToggle() {
  const int oldBottom = TermBottomRow;
  SetTermBottomRow(oldBottom + 1 > ScreenRows ? ScreenLastRow : oldBottom + 1);
  if (ScrollBottom == oldBottom)
    SetScrollRows(ScrollTop, TermBottomRow, TermBottomRow - ScrollTop + 1);
  int col, row;
  GetCursorAbs(&col, &row);
  if (TermBottomRow <= ScreenLastRow) {
    if (row == ScreenRows) {
      // The row under the cursor moves up out of the way of the status line.
      SetWindow(1, 1, 80, ScreenRows);
      GotoAbs(col, row);
      ConPutc('\r');
      ConPutc('\n');
      col = 1;
      row = ScreenLastRow;
    }
    TermRegionWindow();
    GotoAbs(col, row);
    NameChanged = 1;
    StatusLineBase();
    StatusRefresh();
    StatusLineDraw();
  } else {
    char blank[81];
    std::memset(blank, ' ', 80);
    blank[80] = 0;
    ConWriteAt(1, ScreenRows, blank);
    TermRegionWindow();
    GotoAbs(col, row);
  }
}

void SplitScreenDraw() {
  Emulation = 0;
  EmulationSplitModes();
  SplitRow = ScreenRows > 43 ? 35 : ScreenRows > 25 ? 31 : 18;
  char line[81];
  std::memset(line, '\xC4', 80);
  line[80] = 0;
  std::memcpy(line + 36, "[ Remote ]", 10);
  ConWriteAt(1, 1, line);
  std::memset(line, '\xC4', 80);
  std::memcpy(line + 36, "[ Local ]", 9);
  std::memcpy(line + 70, "[  0]", 5);
  ConWriteAt(1, SplitRow, line);
  ChatLine[0] = 0;
  RemoteCursor = {1, 2};
  LocalCursor = {1, SplitRow + 1};
  SetRegionWindow(1, 2, 80, SplitRow - 1);
  SetWindow(1, SplitRow + 1, 80, TermBottomRow);
  GotoAbs(LocalCursor.col, LocalCursor.row);
}

void TerminalScreenReset() {
  ResetEmulation();
  SetColor(Settings.onlineFg, Settings.onlineBg);
  SetWindow(1, 1, 80, ScreenRows);
  ClearWindow();
  if (SplitScreen) {
    SplitScreenDraw();
  } else {
    TermRegionWindow();
    GotoAbs(1, 1);
  }
  NameChanged = 1;
  StatusLineBase();
  StatusRefresh();
  StatusLineDraw();
}

namespace {

bool blanking = false;

// Waits up to ten seconds; true when a key (consumed) or a received byte ended the wait.
bool BlankWait() {
  const uint32_t start = ClockHundredths();
  while (ElapsedHundredths(start) < 1000) {
    if (KeyAvail()) {
      const int c = KeyRead();
      if (c == 0 || c == 224) KeyRead();
      return true;
    }
    if (ComRxCount() > 0) return true;
    DesqviewPause();
    PcIdleMs(20);
  }
  return false;
}

void EraseFrom(int col, int row) {
  if (row > ScreenRows) return;
  GotoXY(col, row);
  ClearToEol();
}

}  // namespace

void ScreenBlanker() {
  // The blanker's own wait must not start a second blanker.
  if (blanking) return;
  blanking = true;
  ComFlushRx();
  WinOpen(1, 1, 80, TermBottomRow, "");
  WinSuspend();
  ClearWindow();
  const bool wasHidden = CursorHidden != 0;
  CursorHide();
  int col = 1, row = 1;
  for (;;) {
    const char* now = TimeString();
    ConWriteAt(col, row, now[0] == ' ' ? now + 1 : now);
    PcPresent(true);
    if (BlankWait()) break;
    EraseFrom(col, row);
    EraseFrom(col, row + 1);
    ++row;
    ++col;
    if (col > 73) col = 1;
    if (row > ScreenRows) row = 1;
  }
  SetColor(AttrFg, AttrBg);
  ClearWindow();
  WinResume();
  if (!wasHidden) CursorShow();
  WinClose();
  Activity = 1;
  blanking = false;
  NameChanged = 1;
  StatusLineBase();
  StatusLineDraw();
  StatusRefresh();
  BackgroundPoll(0);
}
