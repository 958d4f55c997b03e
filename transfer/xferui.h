// Output of the transfer protocols into the transfer window (private to this folder). Every
// text also goes to transferHooks.message, so a headless run can show it.
#pragma once
#include <cstdarg>

#include "transfer/framing.h"

// Prints at a window position (column, row) and clears the rest of the row.
void XferAt(int col, int row, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Prints at the cursor.
void XferPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Clears one row of the window from column 1.
void XferClearRow(int row);
// " CRC" at column 1, row 10, "-32" (and "f" for the all-ones start) under MegaLink, " Mode. ".
void XferCrcMode();
// The protocol banner after the CRC mode text; %s is the file name.
void XferBanner(const char* format, const char* name);
// Opens the small window of a question, prints the text and waits for Y, N or Esc; returns
// 'Y', 'N' or 27. The window is closed before returning.
int XferAsk(int left, int top, int right, int bottom, const char* title, const char* text,
            const char* question, bool alarmFirst, TransferQuestion kind, const char* path);
