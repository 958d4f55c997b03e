// Printer sinks: where the bytes printed on LPT1 go. The host setting PRINTER chooses:
// empty or "file" -> the file "KXPRINT.TXT" in the program directory; "file:PATH" -> that
// file; "command:PROGRAM ARGS..." -> the standard input of a program started directly (its
// arguments split at blanks, no shell); "none" -> bytes are dropped.
#pragma once
#include "platform/printer.h"

// A sink appending to the file (created when missing). Never nullptr; a file that cannot be
// opened makes every write report the printer error status (08h).
PrinterBackend* FilePrinterSink(const char* path);
// A sink writing to the standard input of the program (argument vector, no shell), started at
// the first byte. A program that cannot be started or has ended reports status 08h.
PrinterBackend* CommandPrinterSink(const char* const* argv);
// The sink the PRINTER host setting names, for the program directory given; nullptr for
// "none". The sink lives until PrinterSinkClose.
PrinterBackend* PrinterSinkFromHostSetting(const char* programDirectory);
// Flushes and closes the sink made by PrinterSinkFromHostSetting (the command's input closed,
// the program waited for).
void PrinterSinkClose();
