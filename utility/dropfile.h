// The drop file "KXDOOR.DAT": the state of the session written before a door program starts
// and read back when the door runner starts the program again in exec mode. 26 text lines
// ending in CR LF; line 25 is the state line of flags and numbers at fixed positions.
//
// DropFileText builds the file from a DoorFile record; DropFileRead fills a record from the
// file, each line cut at the length its field keeps, and stops where the file ends (the rest
// of the record stays as it was). The pass-through fields carry values this program neither
// sets nor uses, written back exactly as read (DoorPassThrough).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

constexpr int kDropFileLines = 26;
constexpr int kStateLineLength = 90;

// What the current call puts into the drop file (lines 5, 17-21 and the state line).
struct DoorCall {
  std::string connectClock;  // time of day of the CONNECT, "%2d:%02d.%02d"
  std::string dialString;
  std::string name;
  std::string lastCalled;
  std::string logonScript;
  std::string password;
  int connected = 0;  // a call is up
  int32_t bytesSent = 0, bytesReceived = 0;
  char protocolKey = 'A';  // protocol letter of the entry
  int entryNumber = 0;     // 0 when none
};

// A pending external transfer run as a door (lines 13, 14, 22-24).
struct DoorTransfer {
  std::string returnDirectory;    // current before the transfer changed directories
  std::string transferDirectory;  // current when the transfer was prepared
  std::string fileName;
  std::string title;  // "%s %s: " of the external transfer
  std::string startTime;
};

// Pass-through values of the drop file, kept from the last one read.
struct DoorPassThroughRecord {
  std::string doorInfoName;  // line 2 (UPSINCE.BBS is deleted at exit when not empty)
  std::string clearedText;   // line 3
  std::string line7;
  int line9 = 0, line10 = 0;
  std::string line26;
  char flag1 = '0', flag6 = '0', flag12 = '0';  // state line positions 1, 6 and 12
};
extern DoorPassThroughRecord DoorPassThrough;

// The flags and numbers of the state line.
struct DoorStateLine {
  char flag1 = '0', flag6 = '0', flag12 = '0';
  int connected = 0, quiet = 0, stripHighBit = 0;
  int32_t bytesSent = 0, bytesReceived = 0;
  int overlayOff = 1, optionVS = 0, optionS = 0, optionM = 0, optionMN = 1;
  char protocolKey = 'A';
  int bellFrequency = 660, bellDuration = 225;
  int emulation = 0, keepDtr = 0;
  int32_t loopsPerMs = 0;
  int entryNumber = 0;
  int screenRows = 25;
};

// The whole file as its lines say.
struct DoorFile {
  std::string command;  // line 1: the child's command line
  DoorPassThroughRecord pass;
  std::string statusName;  // line 4
  DoorCall call;
  int captureCount = 0;  // line 11
  DoorTransfer transfer;
  std::string startDirectory;  // line 16
  DoorStateLine state;         // line 25
};

// The longest text each line keeps on read-back (0: the line is not kept).
int DropFieldLength(int line);
// Line 25 from its record: every flag a single digit, every number within its width (a larger
// value is written as the largest the width holds, so the positions never move).
std::string DropStateLineText(const DoorStateLine& state);
// Reads line 25 back; false (record unchanged) when the line is shorter than its layout or a
// number field holds anything but digits.
bool DropStateLineParse(const std::string& line, DoorStateLine* state);
// The 26 lines, CR LF after each; a CR or LF inside a value becomes a blank.
std::string DropFileText(const DoorFile& file);
// Fills the record from the stream, line by line; returns the number of lines read (26 when
// the file was whole). The state line and line 26 are taken only from a whole file.
int DropFileRead(FILE* stream, DoorFile* file);
