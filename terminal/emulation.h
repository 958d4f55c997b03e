// Terminal emulation: every byte received from the remote passes through TermPutChar, which
// interprets control characters, collects escape sequences and carries them out on the
// terminal area (columns 1-80, rows 1 to TermBottomRow), translates the VT100 special-graphics
// set into code-page-437 line characters, plays ANSI music strings, echoes shown text to the
// printer and hands every shown byte to the capture buffer. Three emulations share one
// interpreter, chosen by Emulation (terminal/terminal.h): 0 TTY/ANSI (with music), 1 VT100,
// 2 VT52.
//
// State: the plain globals below, defined once in emulation.cpp. Anyone may read them; the
// emulation writes them (Emulation and PrinterEcho belong to the terminal loop's header, the
// music settings to terminal/music.h). ResetEmulation puts every field back to its start-up
// value except Emulation and the music settings.
//
// Conventions: rows and columns are 1-based, column first. Draws go through the console layer
// only; replies to the host go through SendPaced, so they are captured too.
#pragma once
#include <cstdint>

#include "console/window.h"  // the terminal area: TermBottomRow, the scroll region, AttrFg and AttrBg
#include "terminal/terminal.h"

constexpr int kSeqTextSize = 256;  // SeqText bytes; a sequence past 254 characters is dropped
constexpr int kSeqTextMax = 254;
constexpr int kMaxParams = 54;     // numeric parameters kept; extra ones are dropped
constexpr int kTabStopCount = 82;  // stop flags for columns 1-81 (index = column)

extern uint8_t SavedEmulation;      // emulation before remote-keys mode
extern uint8_t InEscape;            // an escape sequence is being collected
extern char SeqText[kSeqTextSize];  // collected characters after ESC, upper-cased
extern uint16_t SeqLength;          // characters in SeqText
extern char SeqIntro;               // ' ' (none), '[', '{', '(' or ')'
extern uint16_t Params[kMaxParams];
extern uint16_t ParamCount;  // starts at 1 with Params[0] = 0
extern uint8_t Vt52Addr;     // collecting the two bytes of a VT52 direct cursor address
extern uint16_t Vt52AddrCount;
extern uint16_t Bold, Blink;   // 8 or 0; 80h or 0
extern uint16_t ColorMap[8];   // PC colour i + Bold + Blink
extern uint8_t OutsideRegion;  // output uses the whole terminal area (cursor below the region)
extern uint8_t OriginMode;     // DEC origin mode
extern uint8_t InsertMode;     // ANSI insert mode
extern uint8_t LineWrap;       // automatic wrap at column 80
extern uint8_t WrapPending;    // a wrap has just made CR LF: the next LF is swallowed
extern uint8_t NewLineMode;    // LF implies CR; Enter sends CR LF
extern uint8_t AutoLinefeed;   // a received CR is followed by a LF
extern uint16_t DisplayOn;     // received text is shown (0 under printer controller mode)
extern uint16_t PrintedLines;  // lines printed since the last form feed
extern uint8_t KeypadApp;      // keypad application mode
extern uint8_t CursorApp;      // cursor-key application mode (arrow keys send ESC O x)
extern uint8_t G0Graphics, G1Graphics;  // G0/G1 is the special-graphics set
extern uint8_t UseG1;                   // SO selected G1; SI selects G0
extern uint8_t TabStops[kTabStopCount];
extern uint16_t SavedCol, SavedRow, SavedCursorMode, SavedFg, SavedBg;  // save-cursor slot
extern uint8_t NoLogOnce;  // set by the acknowledge sequence: next end of call not logged

// The single entry for received bytes.
void TermPutChar(uint8_t b);
// The same for a block of received bytes, with the same effect as TermPutChar for each; runs
// of plain text inside a row are written with one console call.
void TermPutBlock(const uint8_t* data, int count);
// Sets every emulation field to its start-up value (not Emulation, not the music settings).
void ResetEmulation();

// The pieces of the interpreter, public for the terminal loop, scripts and tests.
void EscapeByte(uint8_t b);
// Appends b, upper-cased, to the sequence; ends it (showing its text) on a final character.
void Collect(uint8_t b);
// Applies the collected parameters as colour and attribute changes.
void SelectGraphics();
// Plays the collected text (plus a blank) as a music string.
void PlayCollected();
// Shows a byte through the console layer (when DisplayOn) and echoes it (printer, capture).
void ShowByte(uint8_t c);
// Printer echo (with pagination) and capture of a shown byte.
void EchoByte(uint8_t c);
// Chooses the output window: the whole terminal area while the cursor is outside the region
// (below it, or above it), the region again when it is back inside.
void RegionCheck();
void CarriageReturn();
void LineFeed();
// Moves to row Params[0], column Params[1] (origin mode: inside the scroll region).
void CursorPosition();
void CursorUp();
void CursorDown();
void CursorRight();
void CursorLeft();
void ReverseIndex();
void EraseDisplay();
void EraseLine();
void SetMode();
void ResetMode();
void PrinterControl();
void SaveCursor();
void RestoreCursor();
// True while a scroll region smaller than the terminal area is in force.
inline bool RegionInForce() {
  return ScrollTop != 1 || ScrollBottom != TermBottomRow;
}
// Parameter i of the sequence, 0 when fewer were given.
uint16_t SeqParam(int i);
// The BIOS print-screen service, then a form feed to the printer.
void PrintScreen();
// The BIOS printer service (interrupt 17h function 0, printer 0); returns the printer status.
uint8_t PrintByte(uint8_t byte);
