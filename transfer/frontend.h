// The transfer front end: what a user meets when a transfer starts from the terminal. The
// "Select Protocol" menu and its key table, the transfer window with the file-name prompt and
// the pick list, the send list built from file patterns, the disk-space question before
// a download, the external protocol programs with their work directory, list files and
// duplicates, and the automatic download. The script commands use the same entry points.
//
// Slots: every protocol has a slot letter "A" to "\\" (index 0 to 27); slots "M" to "\\" are
// the sixteen external protocols of the settings. A key table maps the keys of the menu to
// slots; the external slots' keys are their menu characters.
//
// Files: the batch files (protocol code + "RX" or "TX") are programs found in the program
// directory, then among the protocol scripts installed with the program, then on PATH (the
// name with or without ".BAT", letters of either case). They are started with an argument
// vector (port, rate, each path its own argument) and get the line as standard input and
// output. "KX_XMIT.LST" (program directory) lists the files of a send; receives run in the
// work directory "KX$WORK$" of the download directory; a received name that exists already
// there goes to "DUPS".
//
// State owned here: the send list and the key table. Every command empties the send list and
// changes back to the directory it started in.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kSlotCount = 28;          // "A" to "\\"
constexpr int kFirstExternalSlot = 12;  // "M": external protocol 1
constexpr int kTransferNameMax = 60;    // characters of the file-name prompt
constexpr int kSendListPathMax = 89;    // characters of a send-list path
constexpr int kHostPathMax = 4096;      // a directory the commands come back to

// Slot letter of an index and back (-1 for a letter outside "A" to "\\").
inline char SlotLetter(int slot) {
  return char('A' + slot);
}
inline int SlotIndex(char letter) {
  return letter >= 'A' && letter <= '\\' ? letter - 'A' : -1;
}

// One entry of the send list (doubly linked, owned here).
struct SendListEntry {
  SendListEntry* next = nullptr;
  SendListEntry* previous = nullptr;
  int32_t size = 0;                      // file size when the list was built
  uint8_t tagged = 0;                    // 1 when selected
  char path[kSendListPathMax + 1] = {};  // directory part as given + file name
};
extern SendListEntry* SendListHead;
// Empties the send list (every entry freed).
void SendListEmpty();
int SendListCount();

// Every piece of state of the front end back to its start (start-up, tests).
void TransferFrontReset();

// The key table: the key of each slot (0 for none). Internal slots have fixed keys; an
// external slot's key is its menu character while the record is active.
void ProtocolKeysRebuild();
char ProtocolKey(int slot);
// The slot of a key pressed in the menu (upper case), or -1.
int SlotOfKey(char key);
// True when the slot can be chosen: its menu line is not marked "x".
bool SlotUsable(int slot);
// True for the external slots "M" to "\\".
inline bool SlotIsExternal(int slot) {
  return slot >= kFirstExternalSlot && slot < kSlotCount;
}

// The protocol menu for the directory's entry editor: current is the entry's key. Returns the
// key chosen, ' ' for none, 13 to keep the current one, 27 for Esc.
int DirectorySelectProtocol(uint8_t current);
// The key table's translation of a directory entry's key into the slot letter of the current
// call (' ' for a key no slot has).
uint8_t ProtocolSlotOfKey(uint8_t key);

// The protocol menu. current: the slot shown as current (-1 none); allowNone: Space ends with
// "None". Returns the slot chosen, kMenuNoChange (Enter), kMenuNone (Space) or kMenuExit (Esc)
// and puts the chosen slot in *slot.
constexpr int kMenuExit = -1, kMenuNone = -2, kMenuNoChange = -3;
int SelectProtocol(int* slot, int current, bool allowNone);

// The transfer window dialog for "R" or "T": chooses the slot and the file name (buffer of at
// least kTransferNameMax + 1). Returns 0 with no transfer (Esc, refused disk space), 1 to
// begin, 9 (Tab) when the pick list was asked for. The window stays open on 1 and 9.
int ChooseTransfer(char direction, int* slot, char* name);

// The terminal's receive and send commands (Alt-R and PgDn, Alt-T and PgUp).
void ReceiveCommand();
void SendCommand();

// Builds the send list from file patterns separated by blanks or ";" (DOS wild cards,
// letters of either case). Returns the number of files; the total size in *total.
int BuildSendList(const char* patterns, int64_t* total);
// Lets the user tag entries of the send list; untagged entries are dropped. The entries left.
int PickList();
// Gives the paths of the send list to the internal sender (SendFiles sends those): after
// BuildSendList, and PickList when it ran.
void SendListToSender();

// Runs an external protocol: action "RX" or "TX", the file name (or "*.*"), the slot letter.
// Returns 0 when files were transferred, 1 when none were, -1 when the program could not be
// run (missing, not executable, work directory refused).
int RunExternal(const char* action, const char* name, char slotLetter);

// What an external transfer leaves for its results.
struct ExternalTransfer {
  char action[3] = {};                      // "RX" or "TX"
  bool twoWay = false;                      // a bidirectional protocol (action word "BI")
  char title[48] = {};                      // "%s %s: " with the protocol name and the action word
  char startTime[12] = {};                  // TimeString at the start
  char work[kHostPathMax] = {};             // the work directory of a receive or two-way transfer
  char download[kHostPathMax] = {};         // where received files go
  char before[kHostPathMax] = {};           // current before the transfer changed directories
  char pattern[kTransferNameMax + 1] = {};  // the name or file patterns given
  int status = -1;  // the program's exit status; -1 not run, -2 ended by the user
};
// After an external transfer (also after an overlay-mode run, which the door runner ends):
// the files received are moved out of the work directory and logged with the ones sent; the
// bytes go to the current call's counters. Whether anything was transferred is decided from
// the files found: received files are always moved and logged, sent ones when the program
// ended with status 0.
void ExternalResults(const ExternalTransfer& transfer);
// The external transfer of an overlay-mode run, set just before the door runner is asked to
// take the program's place (its title, time, file and directories go into the drop file).
extern ExternalTransfer OverlayTransfer;
// Characters per second of a byte count over seconds (0 when no second has passed).
int64_t TransferRate(int64_t bytes, int64_t seconds);

// CAN "B00" received: the external protocol whose key is "Z" receives into the download
// directory. 1 when it ran, 0 when there is none (or the download directory cannot be
// entered).
int AutoDownload();

// The default file name read back from the screen (empty when none is found); at most
// `size` - 1 characters, never a path.
void DefaultNameFromScreen(char* out, size_t size);
