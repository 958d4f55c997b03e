// Terminal emulation: every byte received from the remote passes through TermPutChar, which
// interprets control characters, collects escape sequences and carries them out on the
// terminal area (columns 1-80, rows 1 to TermBottomRow), translates the VT100 special-graphics
// set into code-page-437 line characters, plays ANSI music strings, echoes shown text to the
// printer and hands every shown byte to the capture buffer. Three emulations share one
// interpreter, chosen by Emulation (terminal/terminal.h): 0 TTY/ANSI (with music), 1 VT100,
// 2 VT52.
//
// State: the plain globals below, defined once in emulation.cpp. Anyone may read them; only
// the emulation writes them, through the operations below (Emulation and PrinterEcho belong to the
// terminal loop's header, the music settings to terminal/music.h). ResetEmulation puts every field
// back to its start-up value except Emulation and the music settings.
//
// Conventions: rows and columns are 1-based, column first. Draws go through the console layer
// only; replies to the host go through SendPaced, so they are captured too. The pieces of the
// interpreter are terminal/emulation_impl.h, shared by emulation.cpp and emulation_ops.cpp.
#pragma once
#include <cstdint>

#include "console/window.h"  // the terminal area: TermBottomRow, the scroll region, AttrFg and AttrBg
#include "terminal/terminal.h"

constexpr int kSeqTextSize = 256;  // SeqText bytes; a sequence past 254 characters is dropped
constexpr int kSeqTextMax = 254;
constexpr int kMaxParams = 54;     // numeric parameters kept; extra ones are dropped
constexpr int kTabStopCount = 82;  // stop flags for columns 1-81 (index = column)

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

// The save-cursor slot at its start-up values: cursor 1, 1, the current cursor shape and the
// current colours (start-up, once the online colours are set).
void SaveCursorDefaults();
// The split-screen chat layout's modes: origin mode and automatic wrap on.
void EmulationSplitModes();
// Printer echo on or off (Ctrl-PrtSc): the page's line count starts again.
void PrinterEchoToggle();
// The BIOS printer service (interrupt 17h function 0, printer 0); returns the printer status.
uint8_t PrintByte(uint8_t byte);
