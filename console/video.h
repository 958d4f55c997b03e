// Video output layer: the only code that touches the text screen. It keeps one active text
// window (a rectangle of the 80-column screen) with a cursor and a current colour, and writes
// characters, strings and formatted text inside it, clears, scrolls, inserts and deletes in
// place, sets the cursor shape and saves and restores rectangles for the window stack.
//
// Conventions: every coordinate given to these operations is 1-based and column first.
// Window-relative operations take column 1, row 1 as the active window's top-left cell; the
// "absolute" ones and the window fields below take the screen's top-left cell. The BIOS cell
// helpers (BiosPutCellAt and friends) alone take 0-based coordinates, as the BIOS does.
//
// Output path: `Settings.biosVideo` (first letter) chooses it. "F"alse writes straight into the
// text buffer; "T"rue goes through the BIOS character services for text and also for saving
// and restoring rectangles; "M"ixed uses the BIOS for text and direct copies for rectangles.
// Clearing the window, scrolling and cursor placement always use the BIOS services.
//
// State: the globals below, defined in video.cpp and set back to their first values by
// VideoReset (used by start-up before VideoInit and by every test fixture). Anyone may read
// them; only this layer writes them (the window layer of window.h included).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/video.h"

// --- Video state -------------------------------------------------------------------------
extern uint8_t CurrentAttr;    // attribute of all output: background * 16 + foreground [7]
extern uint8_t CursorHidden;   // 1 while the cursor is hidden by CursorHide [0]
extern int CursorMode;         // 0 normal underline cursor, 1 block (editor insert mode) [0]
extern int ScreenLastRow;      // rows - 1 [24]
extern int ScreenRows;         // text rows, 25 to 50 [25]
extern int BiosRows;           // rows the BIOS reported at start-up [25]
extern uint16_t VideoSegment;  // 0xB800 colour, 0xB000 monochrome
extern int WinEndOffset;       // byte offset of the active window's bottom-right cell [3998]
extern int WinLeft, WinTop, WinRight, WinBottom;  // active window, absolute [1, 1, 80, 25]
extern int WinLeftOffset;                         // (WinLeft - 1) * 2 [0]
extern int NoSnowWait;                   // 1 write at once; 0 wait for a retrace per cell [1]
extern uint8_t* VideoBuffer;             // start of the text buffer actually written
extern int IsCga, IsEga, IsVga, IsMono;  // adapter flags
extern int Background;                   // 0-7
extern int Foreground;                   // 0-15, plus 0x80 for blink
extern int StartMode;                    // BIOS video mode found at start
extern int VideoMode;                    // mode in use (3 or 7)
extern int DvPresent, DvMajor, DvMinor;  // DESQview presence and version (never present here)

// Bytes of a rectangle save buffer: a whole screen of the tallest mode laid out like the
// text buffer (160 bytes a row), plus the 16 spare bytes the window stack keeps.
constexpr size_t kRectBufferBytes = 50 * 160 + 16;
// Size of the formatting buffer of ConPrintf and ConPrintAt; longer output is cut.
constexpr size_t kConPrintfBytes = 1936;

// Puts every field above back to its first value (no BIOS call, nothing drawn).
void VideoReset();

// Adapter and mode detection: video mode (3 is set unless it is 3 or 7), adapter flags, the
// row count of an EGA/VGA screen already in 43/50-row mode, snow test, colour 7 on 0.
void VideoInit();
// EGA/VGA with at most 25 rows: loads the 8x8 font (43 or 50 rows) and adopts the row count.
void SetRows8x8();
// With 43 or more rows: back to mode 3 (80 x 25) and adopts the row count.
void SetRows25();

// Sets Foreground <- fg AND 0x8F, Background <- bg AND 7, CurrentAttr <- bg * 16 + fg;
// returns the new CurrentAttr.
uint8_t SetColor(int fg, int bg);
void GetColor(int* fg, int* bg);
// Puts back an attribute read from CurrentAttr, exactly as it was (Foreground and Background
// are left as they are).
void RestoreAttr(uint8_t attr);

// Makes the absolute rectangle the active window and puts the cursor on its top-left cell.
// The rectangle is limited to the screen.
void SetWindow(int left, int top, int right, int bottom);

// Cursor, window-relative (BIOS cursor of page 0).
void GotoXY(int col, int row);
int WhereX();
int WhereY();
void WhereXY(int* col, int* row);
// Cursor, absolute.
void GotoAbs(int col, int row);
// Read from the emulated BIOS cursor in place: every received byte asks for it.
inline void GetCursorAbs(int* col, int* row) {
  *col = pcVideo.cursorCol + 1;
  *row = pcVideo.cursorRow + 1;
}

// Clears the active window in CurrentAttr (BIOS scroll with count 0); cursor to 1,1.
void ClearWindow();
// Blanks from the cursor to WinRight on the cursor's row in CurrentAttr; cursor stays.
void ClearToEol();

// One character at the cursor: 8 moves left (not past WinLeft, nothing erased), 10 one row
// down, 13 to WinLeft; any other byte is stored in CurrentAttr and the cursor moves right,
// wrapping to the next row after WinRight. Below WinBottom the window (only) scrolls up.
void ConPutc(int ch);
// ConPutc for each character of a zero-terminated text.
void ConPuts(const char* text);
// Formats into a kConPrintfBytes buffer (longer results are cut) and writes with ConPuts.
void ConPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// ConPutc for each byte of a run, every byte taken as a glyph (8, 10 and 13 included): the
// cells go in CurrentAttr from the cursor on, wrapping after WinRight and scrolling the window
// below WinBottom exactly as ConPutc does, with one cursor read and one cursor write for the
// whole run and the cells of a row stored in one pass.
void ConPutGlyphs(const uint8_t* text, int count);
// ConPutGlyphs of one byte, with a short way for the common case of a cell inside the window
// row that leaves the cursor on the same row.
void ConPutGlyph(uint8_t ch);
// GotoXY (window-relative), then as ConPrintf.
void ConPrintAt(int col, int row, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Writes the text at an absolute place in CurrentAttr, taking every byte as a glyph (no
// control character is obeyed) and without moving the cursor; wraps to the next row after
// column 80 and stops at the end of the screen.
void ConWriteAt(int col, int row, const char* text);

// Shifts the cells from the column to WinRight on the row (window-relative) right by count and
// fills the gap with the character in CurrentAttr.
void InsertChars(int col, int row, int ch, int count);
// Shifts the cells right of the column left by count; the freed cells at WinRight become
// blanks (direct path: in CurrentAttr; BIOS path: each keeps the attribute it had).
void DeleteChars(int col, int row, int count);
// Scrolls the window columns from the cursor row to WinBottom up by one; blank line in
// CurrentAttr at the bottom.
void DeleteLine();
// Scrolls the same rows down by one.
void InsertLine();
// DeleteLine from the window's top row; the cursor keeps its place.
void ScrollWindowUp();

// Cursor shape: mode 0 normal underline, 1 block; CursorMode <- mode.
void SetCursorShape(int mode);
// Invisible cursor (shape 0x2000), CursorHidden <- 1.
void CursorHide();
// SetCursorShape(CursorMode), CursorHidden <- 0.
void CursorShow();
// Hide and re-show around a burst of output without touching CursorHidden; both do nothing
// while CursorHidden is 1.
void CursorHideTemp();
void CursorRestoreTemp();

// Copy the cells of an absolute rectangle to or from a buffer of kRectBufferBytes laid out like
// the screen (the cells go to the same offsets they have on the screen). The rectangle is
// limited to the screen.
void SaveRect(uint8_t* buffer, int left, int top, int right, int bottom);
void RestoreRect(const uint8_t* buffer, int left, int top, int right, int bottom);

// DESQview awareness; DESQview is never present on this machine, so these do nothing unless
// DvPresent is set.
void DesqviewReport(int col, int row);
void DesqviewPause();
void DesqviewUpdate(const uint8_t* first, const uint8_t* last);

// BIOS cell helpers, 0-based absolute column and row; cell = attribute * 256 + character.
void BiosPutCellAt(int col, int row, uint16_t cell);  // position, then write one cell
void BiosPutCell(uint16_t cell);                      // write one cell at the cursor
uint16_t BiosGetCellAt(int col, int row);             // position, then read
// Stores the cell word at the byte offset of the text buffer (the segment names the buffer:
// only VideoSegment exists here). Unless noWait is set, waits for a retrace first.
void DirectPutCell(uint16_t segment, int offset, uint16_t cell, int noWait);
