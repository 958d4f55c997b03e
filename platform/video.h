// Emulated PC text video: the 80 x 50 cell text buffer (character byte, attribute byte, 160
// bytes a row, as at B800:0000) and the BIOS video services (interrupt 10h) that act on it.
// The console layer writes the buffer directly or goes through these services; a renderer
// (platform/screen.h) shows the buffer on the host terminal. BIOS coordinates here are 0-based
// (column, row), as the BIOS takes them.
#pragma once
#include <array>
#include <cstdint>

constexpr int kVideoCols = 80;
constexpr int kVideoMaxRows = 50;
constexpr int kVideoBytes = kVideoCols * kVideoMaxRows * 2;

struct PcVideo {
  std::array<uint8_t, kVideoBytes> mem{};  // text buffer, 160 bytes a row
  uint8_t mode = 3;                        // BIOS video mode: 3 colour 80x25, 7 monochrome
  int rows = 25;                           // rows of the current mode and font
  int cursorCol = 0, cursorRow = 0;        // page-0 cursor, 0-based
  uint16_t cursorShape = 0x0607;           // start line * 256 + end line; 0x2000 = invisible
  int hostMaxRows = 25;                    // tallest mode the host terminal can show (25, 43, 50)
};
extern PcVideo pcVideo;

// Clears the buffer to blanks in attribute 07h and sets mode 3 with 25 rows.
void PcVideoReset();
// The text buffer, the address the direct output path writes (segment B800 or B000).
uint8_t* VideoMemory();

uint8_t BiosGetVideoMode();           // function 0Fh
void BiosSetVideoMode(uint8_t mode);  // function 00h: 25 rows, screen cleared, cursor home
int BiosCharGenLastRow();             // function 1130h: DL, the last row index
void BiosLoad8x8Font();  // function 1112h: 50 rows when the host is tall enough, else 43, else
                         // unchanged
void BiosSetCursorPos(int col, int row);    // function 02h, page 0
void BiosGetCursorPos(int* col, int* row);  // function 03h, page 0
void BiosSetCursorShape(uint16_t shape);    // function 01h
uint16_t BiosGetCursorShape();
// Function 09h: writes the character and attribute count times from the cursor (cursor stays).
void BiosWriteCharAttr(uint8_t ch, uint8_t attr, int count);
// Function 08h: attribute * 256 + character at the cursor.
uint16_t BiosReadCharAttr();
// Functions 06h/07h: scroll the rectangle up/down by lines (0 clears it), blank rows in attr.
void BiosScrollUp(int lines, uint8_t attr, int left, int top, int right, int bottom);
void BiosScrollDown(int lines, uint8_t attr, int left, int top, int right, int bottom);
// Adapter identification: the emulated adapter is a colour VGA.
bool BiosIsVga();
bool BiosIsEga();
// The EGA information byte at 0040:0087.
uint8_t BiosEgaInfoByte();
void BiosSetEgaInfoByte(uint8_t value);
// CRT status port 3DAh: retrace bits always read as set (no snow on this adapter).
uint8_t PcCrtStatus();
