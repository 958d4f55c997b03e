// ASCII upload: a text file sent to the remote as if typed, line by line, with the configured
// end of line, delays before each line and character, waiting for a pacing character from the
// remote after each line, local echo and padding of empty lines (the settings PC, EL, ED, AD,
// AE and BP). What the remote sends meanwhile is shown through the terminal emulation.
#pragma once
#include <string>

// The pacing character the PC setting names: -1 for none; "CR" or "|" carriage return, "LF"
// line feed (the words in any case), else its first character.
int AsciiPacingChar(const char* setting);
// What ends each line the EL setting names: CR when it holds "CR" or "|", then LF when it holds
// "LF"; LF alone when neither.
std::string AsciiEndOfLine(const char* setting);

// Sends the file (asks for a name when fileName is empty); returns when the file is sent, the
// question was left with Esc, or the transfer was given up (Esc and N, or carrier loss).
void AsciiTransmit(const char* fileName);
