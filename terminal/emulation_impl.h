// The pieces of the emulation's interpreter, private to it: emulation.cpp (control bytes,
// escape collection, the sequence tables) and emulation_ops.cpp (the operations they carry
// out) share them; everyone else goes through terminal/emulation.h.
#pragma once
#include <cstdint>

#include "terminal/emulation.h"

// One byte of an escape sequence being collected.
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
