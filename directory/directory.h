// The dialing directory: the *.DIR file of 256-byte entries behind a scrambled 128-byte
// header, the full-screen directory with its entry editor, dialing and the bookkeeping of a
// call, sort, locate and mark, the redial loop and circular dialing.
//
// The file is the only store of the directory. Entries are numbered from 1; entry n lies at
// DirEntryOffset(n) and is read and written on its own, at once, through DirReadEntry and
// DirWriteEntry. Records travel between the file and DirEntry field by field (little-endian
// numbers, texts through a bounded copy); every record read is made safe in DirDecodeEntry
// (texts terminated, line settings and protocol key in range), so no reader meets a damaged
// value.
//
// State: dirState (the open file, the page buffer and its position, the view, the locate
// text, the directory status) and CurrentCall (the destination being dialed or connected),
// each with one reset. Coordinates are 1-based, column first; times are hundredths of a
// second unless a name says otherwise.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// ---- The file ------------------------------------------------------------------------------
constexpr int kDirHeaderSize = 128;
constexpr int kDirEntrySize = 256;
constexpr char kDirFormatTag[] = "KX RELAY 15.10";
constexpr uint8_t kMarkOn = 0x10, kMarkOff = 0x20;
constexpr uint8_t kProtocolNone = ' ', kProtocolUnset = 0x1B;
// Rows of the tallest screen (50) less the nine the directory screen keeps for itself.
constexpr int kMaxEntriesPerPage = 41;
constexpr int kDirFileNameSize = 140;

// One directory entry as the program uses it. Texts hold their field's bytes exactly (the
// last byte always NUL), so a record written back gives the file the bytes it came with.
struct DirEntry {
  uint8_t status = 0;  // 0 in use; anything else a free slot (1 on deletion)
  uint8_t mark = kMarkOff;
  char name[31] = {};
  char hours[12] = {};
  char password[31] = {};
  uint16_t calls = 0;
  uint32_t connectMinutes = 0;
  uint32_t uploadBytes = 0;
  uint32_t downloadBytes = 0;
  char phone[25] = {};
  char lastDate[9] = {};
  char lastTime[6] = {};
  uint32_t baud = 0;     // 0: not set
  uint8_t parity = 0;    // index into "NEOM"
  uint8_t dataBits = 8;  // 7 or 8
  uint8_t stopBits = 1;  // 1 or 2
  uint8_t protocol = kProtocolUnset;
  char logonScript[13] = {};
  char emulation = 0;   // 'T' VT100, 'F' teletype, 'V' VT52, else the configured one
  char strip = 0;       // 'T' strip bit 7, 'F' leave it, else the configured SR
  char halfDuplex = 0;  // 'T' local echo
  char comment1[33] = {};
  uint8_t reserved187 = 0;
  char comment2[43] = {};
  uint8_t reserved231 = 0;
  char cityCode[8] = {};
  char dialScript[13] = {};
  uint8_t reserved253[3] = {};
};

// The 256 bytes of an entry on disk, and back. Decoding makes the record safe: every text
// ends at its field's last byte, and a parity, data-bit or stop-bit count, protocol key or
// baud rate outside its values becomes the value of "not set" (parity 0, 8 data bits, 1 stop
// bit, no protocol, baud 0); a mark other than marked reads as not marked.
void DirEncodeEntry(const DirEntry& entry, uint8_t* out);
void DirDecodeEntry(const uint8_t* in, DirEntry* entry);
// A new entry (Add): zeros, not marked, no protocol chosen, the configured baud rate (BA),
// 8 data bits, 1 stop bit, no parity.
DirEntry DirNewEntry();

// The plain header of a new file (the tag at offset 2, seed 0), and the scrambling of the
// 128 header bytes in place: XOR with a key sequence grown from the seed word at bytes
// 76-77, the seed itself then stored XORed with the header key constant.
void DirHeaderBuild(uint8_t* header);
void DirHeaderScramble(uint8_t* header);
void DirHeaderUnscramble(uint8_t* header);
// The tag at bytes 2-16 of a plain header is exactly kDirFormatTag.
bool DirHeaderTagOk(const uint8_t* header);

// 128 + (n - 1) * 256.
uint32_t DirEntryOffset(int n);
// "%s\\%s.DIR" of the directory path (DP) and a directory name.
void DirFileName(char* out, size_t size, const char* name);

// Opens the current directory (DP and PD) and checks its tag; creates it when it cannot be
// opened. A foreign or short file prints the format message, waits 5 s and fails. verbose:
// the "Creating Phone Directory" note. Sets dirState.fileOpen.
bool DirOpen(bool verbose);
// Creates the file with a fresh header and leaves it open; false on failure (screen text 3
// and a key wait, or nothing when only the reopen failed).
bool DirCreate(const char* path, bool verbose);
// Opens the current directory file without the tag check (circular dialing, the scripts);
// false when it cannot be opened (nothing reported).
bool DirOpenFile();
// Closes the file when open and clears dirState.fileOpen.
void DirCloseFile();
// Whole entry slots in the file: (length - 128) / 256, 0 when the file is not open.
int DirSlotCount();
// ceil((length - 128) / (entries per page * 256)); 0 for a header-only file.
int DirPageCount();
// Fills the page buffer with page p (from 0); slots past the end of the file are free.
void DirLoadPage(int p);
// Reads entry n; false, the record untouched, when the file holds no whole record n.
bool DirReadEntry(int n, DirEntry* entry);
// Writes entry n (and the page copy when it is on the loaded page); false when the write did
// not reach the file.
bool DirWriteEntry(int n, const DirEntry& entry);
// The page and position of the first free slot in file order (the slot after the last entry
// when none is free); loads that page.
void DirFindFreeSlot(int* page, int* position);

// ---- The directory screen's state ----------------------------------------------------------
struct DirectoryState {
  int16_t handle = -1;
  uint8_t fileOpen = 0;  // the directory-file-open flag
  char fileName[kDirFileNameSize] = {};
  int entriesPerPage = 16;  // screen rows - 9, fixed while the screen is open
  int page = 0;             // current page, from 0
  int position = 1;         // highlighted position on it, from 1
  int loadedPage = -1;      // the page held in `entries`, -1 when none
  int view = 0;             // column view 0-5
  std::array<DirEntry, kMaxEntriesPerPage> entries{};
  uint8_t screenOpen = 0;    // the directory screen is open (its file and page are in use)
  int highlightedRow = 0;    // position drawn in the highlight colours, 0 none
  uint8_t redraw = 0;        // the highlight must be redrawn
  int status = 0;            // the directory status of the last dial (0-4)
  uint8_t dialFromList = 0;  // the last dial was Enter or Auto Dial on the screen
  char locateText[31] = {};
  int locatePosition = 0;  // slot of the page where the next search starts
};
extern DirectoryState dirState;

// Directory status values.
constexpr int kDirNone = 0, kDirConnected = 1, kDirDirect = 2, kDirScript = 3,
              kDirCircularScript = 4;

// ---- The current call ----------------------------------------------------------------------
struct CurrentCallRecord {
  char dialString[62] = {};
  char name[32] = {};
  char logonScript[14] = {};
  char dialScript[16] = {};
  char lastCalled[22] = {};
  char password[32] = {};
  char comment1[44] = {};
  char comment2[44] = {};
  char cityCode[8] = {};
  uint8_t protocol = kProtocolNone;
  uint8_t entryStatus = 0;
  uint16_t entryNumber = 0;      // entry being called or connected; 0 none
  uint16_t lastDialedEntry = 0;  // entry the redial loop connects to
  uint8_t marked = 0;
  uint8_t busy = 0;          // the last call progress ended with BUSY or NO CARRIER
  uint8_t connected = 0;     // a connection is up
  uint8_t suppressEnd = 0;   // the next EndCall only clears this (set by the emulation)
  uint8_t stripHighBit = 0;  // the entry's 8th-bit stripping, applied again at CONNECT
  char connectClock[12] = {};
  uint32_t bytesSent = 0;
  uint32_t bytesReceived = 0;
  // Which entry the numbers above name: its name and the file it lies in when it was
  // chosen. Statistics go to an entry only while both still match.
  char entryName[31] = {};
  char entryFile[kDirFileNameSize] = {};
};
extern CurrentCallRecord CurrentCall;

// Calls up into higher layers, installed by start-up; a null slot does the documented
// fallback.
struct DirectoryHooks {
  // Runs CurrentCall.dialScript; the script reports a connection by setting dirState.status
  // to 1 (SET ONLINE ON). Null: no script runs, the status stays 0.
  void (*runDialScript)() = nullptr;
  // The protocol menu with the current key highlighted and a "[Space]  None" choice: returns
  // the chosen key letter, ' ' for none, 13 to keep the current key, 27 for Esc. Null: the
  // entry editor asks for the letter on one line.
  int (*selectProtocol)(uint8_t current) = nullptr;
  // The protocol table's key translation. Null: the key as it is.
  uint8_t (*protocolKey)(uint8_t key) = nullptr;
  // Pick list of files matching a pattern; copies the first tagged base name into out and
  // returns 1, 0 when none was tagged. Null: the directory's own pick list.
  int (*pickFile)(const char* pattern, char* out, size_t size) = nullptr;
  // The command help screen, which runs the commands chosen there itself: 0, or 1 when it
  // ended with the split-screen toggle and 2 with circular dialing. Null: Alt-H does nothing.
  int (*helpMenu)() = nullptr;
};
extern DirectoryHooks directoryHooks;

// Every state above back to its start-up value, hooks included.
void DirectoryReset();

// ---- The screen ----------------------------------------------------------------------------
// Entries per page for a screen of that many rows (rows - 9, at most kMaxEntriesPerPage).
void DirSetScreenRows(int rows);
// Opens the directory screen; returns the directory status, and in *exitKey 0 or the code of
// the extended key that closed it. Refused (status 0, no key) while a directory screen is
// already open.
int DirectoryScreen(int* exitKey);
// Selects entry n: its page becomes current (loaded) and the highlight moves there. False when
// n names no page that exists or the page just after the last.
bool DirSelectEntry(int n, bool* pageChanged);

// ---- Dialing and call bookkeeping ----------------------------------------------------------
// PR + the indicator strings of the prefix characters and the number's leading indicators +
// the number + those of its trailing indicators and the suffix characters + PO, cut to 59
// characters, into CurrentCall.dialString. The number loses its indicator characters.
void BuildDialString(char* number, const char* prefix, const char* suffix);
void ApplyEntrySettings(const DirEntry& entry);
void FillCurrentCall(const DirEntry& entry);
// Clears CurrentCall's destination name, password, comments, scripts, last called, entry
// number and protocol key (the scripts' FETCH and DIAL).
void CurrentCallClear();
// Dials the entry at a position of the current page; sets dirState.status.
void DialListEntry(int position, const char* prefix, const char* suffix);
// One supervised dial of CurrentCall.dialString; sets dirState.status 1 on a connection.
void CallProgress();
void ManualDial();
void AutoDial(char firstKey);
// The terminal's step after the directory screen, the redial loop or circular dialing.
void PostDial(int status);
void ConnectBookkeeping();
void EndCall();
void ManualLogEntry();
// Adds a transfer's bytes to the current call (the transfer layer's counting hook).
void DirCountTransfer(bool sent, int32_t bytes);
// The current call's texts for the macro player: 'P' password, '1' and '2' the comments.
const char* DirCallText(int which);
// Date, time and calls + 1 on entry n, opening the file when it is closed; only when n is
// still the entry CurrentCall chose (same name, same file). markOff also unmarks it.
bool DirRecordConnection(int n, bool markOff);
// Makes entry n's identity the current call's (after it was filled from that entry).
void DirRememberEntry(int n, const DirEntry& entry);
// The entry n, read (any status) and filled into CurrentCall for the script command FETCH;
// false when the file cannot be opened (access reported) or no entry n exists.
bool DirFetchEntry(int n);
// The first entry in use whose name contains the text (case ignored), from entry 1 on; its
// number, or 0 when none. The file must be open.
int DirFindByName(const char* text, DirEntry* entry);
// The script command EXCH for a directory: the name cut at "." and to 13 characters; when
// "%s\\%s.DIR" exists it becomes PD and the configuration is saved, page 0, position 1.
// False when the file does not exist (access reported), or while the screen is open.
bool DirExchangeByName(const char* name);

// ---- Sort, locate and mark -----------------------------------------------------------------
// The sort command; refused while the directory screen is open.
void DirSortCommand();
// Sorts the file by key 1-7 (others: file order, free slots removed) without any window;
// false when the file could not be rewritten (the old one is then unchanged).
bool DirSortFile(int key);
// Search from the current page and dirState.locatePosition; true when found (page and
// position moved to it).
bool DirSearch(const char* text);
// Toggles the mark of entry n (page changes as DirSelectEntry); false for a free slot or an
// out-of-range number.
bool DirToggleMark(int n);
// Applies a mark answer ("ALL", "CLEAR", their beginnings, or a list of numbers and ranges).
void DirMarkAnswer(const char* answer);

// ---- Redial and circular dialing -----------------------------------------------------------
int RedialLoop(bool interactive);
int CircularDial();
