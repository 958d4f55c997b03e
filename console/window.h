// Window stack: framed, titled windows drawn over the terminal screen. Opening a window saves
// the cells under it and draws its frame and title (optionally growing from the centre with a
// rising whistle); closing it brings back the cells, colours, cursor and active window exactly
// as they were before the matching open. Windows nest up to kWinStackSize deep.
//
// Conventions: coordinates are 1-based, column first, absolute for WinOpen and DrawFrame (the
// frame included). Colours come from the colour settings (Settings.windowFg, frameFg, titleFg,
// onlineFg, hiliteFg, loliteFg and their backgrounds); the switches Settings.explodingWindows
// ("T" grows the frame) and Settings.stopWindowWhistle ("F" lets it whistle) are tested by
// their first letter.
//
// State: the window-layer record, the stack and the frame drawing state below, defined in
// window.cpp; WinReset puts all of it back to its first values (start-up and test fixtures).
#pragma once
#include <array>
#include <cstdint>

#include "console/video.h"

constexpr int kWinStackSize = 10;

// --- Terminal area ------------------------------------------------------------------------
// The part of the screen the emulation draws on, which the window layer gives back to it when
// the last window closes: the last row of the terminal area (ScreenLastRow, or ScreenRows
// with the status line hidden; it follows a change of the screen rows), the scroll region
// rows, and the emulation colours (foreground with intensity 8 and blink 80h) current outside
// the windows. Kept here, below the emulation, because both layers need them.
extern uint8_t TermBottomRow;                          // [24]
extern uint8_t ScrollTop, ScrollBottom, ScrollHeight;  // [1, 24, 24]
extern uint16_t AttrFg, AttrBg;                        // [7, 0]
// The terminal area back to its first values (the values in brackets above).
void TermAreaReset();
// The emulation's colours outside the windows: foreground (intensity 8, blink 80h included)
// and background, together or one at a time. Nothing is drawn.
void SetTermColours(int fg, int bg);
void SetTermFg(int fg);
void SetTermBg(int bg);
// The scroll region rows, and its height as the emulation counts it. The active window is
// left as it is (TermRegionWindow makes the region active; SetRegionWindow does both).
void SetScrollRows(int top, int bottom, int height);
// The last row of the terminal area: ScreenLastRow, or ScreenRows with the status line hidden.
void SetTermBottomRow(int row);
// --- Window-layer record -----------------------------------------------------------------
// Inner area of the top window; with no window open 1, 1, 80, ScreenRows - 1.
extern int WinInLeft, WinInTop, WinInRight, WinInBottom;
// Emulation colours (AttrBg, AttrFg) to restore when the top window closes.
extern int WinRetBg, WinRetFg;
// Number of open windows.
extern int WinCount;

// One stack entry: the cells under the window, the window-layer record (WinInLeft, WinInTop,
// WinInRight, WinInBottom, WinRetBg, WinRetFg, in that order) and the absolute cursor as they
// were before the window opened.
// The frame rectangle is kept too, so that the cells saved are the cells restored even when
// the caller changed the inner area meanwhile.
struct WinStackEntry {
  std::array<uint8_t, kRectBufferBytes> saveBuffer{};
  std::array<int, 6> savedRecord{};
  int cursorCol = 1, cursorRow = 1;
  int left = 1, top = 1, right = 80, bottom = 25;
};
extern std::array<WinStackEntry, kWinStackSize> WinStack;
// Opens refused (stack full or no room for a window) whose WinClose is still to come.
extern int WinRefused;

// --- Frame drawing state -----------------------------------------------------------------
extern uint8_t FrameHoriz;                                                      // 205
extern uint8_t FrameVert;                                                       // 179
extern uint8_t FrameTopLeft, FrameTopRight, FrameBottomLeft, FrameBottomRight;  // 213 184 212 190
extern char FrameLine[81];  // 80 x FrameHoriz, cut to the width of the frame being drawn
extern int WhistleFreq, WhistleStep, WhistleClick;  // tone in Hz, its rise per line, pause in ms
extern int SuspendCol, SuspendRow;                  // cursor saved by WinSuspend

// Everything above back to its first values (WinDefaults plus an empty stack).
void WinReset();
// Record <- 1, 1, 80, ScreenRows - 1 with the online colours; WinCount <- 0; frame characters
// and FrameLine refilled; the emulation scroll region <- rows 1 to ScreenRows - 1.
void WinDefaults();

// Saves the area and draws the window; afterwards the inner area is the active window and the
// window colours are current. Returns 1. A window that does not fit on the screen is limited
// to it; an open beyond kWinStackSize windows, or a window too small to have an inner area,
// draws nothing, reports the error and returns 0 - the matching WinClose is still expected and
// then closes nothing, so callers stay paired. A title longer than right - left - 3 is cut.
int WinOpen(int left, int top, int right, int bottom, const char* title);
// Restores the area under the top window, its record, colours, cursor and active window (the
// terminal scroll region after the last one). Returns 0 when no window is open, else 1.
int WinClose();
// WinClose until none is open.
void WinCloseAll();

// Frame in the frame colours, inner area cleared in the window foreground on the given
// background; the inner area becomes the active window.
void DrawFrame(int left, int top, int right, int bottom, int fillBg);
// Optional exploding animation, the final frame, then the title on the top frame row.
void DrawWindow(int left, int top, int right, int bottom, const char* title);

// Saves the cursor, makes the whole screen the active window, online colours current.
void WinSuspend();
// The top window's inner area (or, with none open, the terminal scroll region) becomes active
// again; emulation colours current; cursor back, its row limited to TermBottomRow.
void WinResume();
// Columns 1-80, rows 1 to TermBottomRow become the window; the cursor keeps its screen place.
void TermAreaWindow();
// The emulation scroll region (columns 1-80, ScrollTop to ScrollBottom) becomes the window;
// the cursor keeps its screen place.
void TermRegionWindow();
// The rectangle becomes the active window and the inner area; ScrollTop <- top,
// ScrollBottom <- bottom, ScrollHeight <- bottom - 1.
void SetRegionWindow(int left, int top, int right, int bottom);

// With newLine set first CR LF; then " Strike any key..." and waits for one key.
void AnyKey(int newLine);
// Writes a text in loliteFg on loliteBg with "[...]" parts in hiliteFg on hiliteBg (brackets
// included); each "%" (not written) toggles a blinking highlight, starting with blinking.
// The colours found on entry come back at the end.
void ConPutsHilite(const char* text);
// GotoXY (window-relative), then ConPutsHilite.
void ConPutsHiliteAt(int col, int row, const char* text);
