// The program-wide flags every layer reads (the quit flag, the program directory, the
// command-line options, the exec-mode line values, the name of the current call), the status
// record kept for other programs in the shared status file "PID_FILE.BBS", and the exit.
//
// State: plain globals defined once in flags.cpp; StartupReset puts every one back to its
// start-up value (used by start-up and by every test fixture). Start-up (app/) writes them;
// the quit flag is also written by the exit command and the script commands that end the
// program, the call's name by the dialer.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kDirectoryTextSize = 62;   // 61 characters and the terminator
constexpr int kStartDirectorySize = 61;  // 60 characters and the terminator
constexpr int kExecStateSize = 20;       // 19 state letters and the terminator
constexpr int kStatusRecordSize = 384;
constexpr int kConnectedNameMax = 30;  // characters

extern int16_t QuitRequested;                      // the outer loop ends when non-zero
extern char StartDirectory[kStartDirectorySize];   // current directory at start, restored at exit
extern char ProgramDirectory[kDirectoryTextSize];  // KXPATH, else StartDirectory
extern char SavedDirectory[kDirectoryTextSize];    // scratch copy of a current directory
extern int16_t ExecMode;                           // E option: restarted by the door runner
extern uint8_t OpenDirectoryAtStart;  // the first keyboard poll opens the dialing directory
extern char StartupScript[kDirectoryTextSize];  // script named on the command line
extern uint8_t StartupScriptPending;            // StartupScript is still to be run
extern uint8_t KeepDtr;                         // D option: DTR and RTS stay up at hang-up and exit
extern uint8_t CableMode;                       // C option: direct cable, no carrier detect
extern uint8_t Quiet;                           // Q option: the bell and all tones are silent
extern uint16_t BellFrequency;                  // Hz, 660 unless the L option changes it
extern uint16_t BellDuration;                   // ms, 225 unless the L option changes it
extern uint16_t StackBase;                      // stack position at entry
extern uint8_t LogPrinterAtStart;               // P option or exec state: the log printer starts on
extern char DisplayName[16];                    // "KXO RELAY ", shown before the version
extern char VersionText[8];                     // "16.00"
extern char ShortName[16];                      // "KX %s" of the version
extern int StartRows;                           // screen rows found at start, restored at exit
extern char ConnectedName[kConnectedNameMax + 1];  // system of the current call, "" when none

// Values of the exec-mode arguments (door runner restart), applied by RunProgram once the
// sign-on screen is done and by the first keyboard poll. ExecComPort 0: none given.
extern int16_t ExecComPort;             // 1..4
extern int32_t ExecLineRate;            // port rate
extern int16_t ExecParity;              // 0 none, 1 even, 2 odd, 3 mark
extern int16_t ExecDataBits;            // 7 or 8
extern int16_t ExecStopBits;            // 1 or 2
extern int32_t ExecLinkRate;            // connection speed
extern char ExecState[kExecStateSize];  // state letters, all "A" by default
extern int16_t ExecCaptureState;        // fifth state letter minus "A"

// Base address and interrupt line given on the command line for COM1..COM4 (index 1..4), by
// the "$" option or the exec-port argument; base 0 means none. Put into the serial port table
// before the port is opened.
extern uint16_t CommandPortBase[5];
extern int16_t CommandPortIrq[5];  // -1: not given

// Preferences kept for the door interface and the external protocols.
extern uint8_t DoorOptionM;   // set by M, cleared by MN
extern uint8_t DoorOptionMN;  // starts 1, cleared by MN
extern uint8_t DoorOptionS;   // set by S
extern uint8_t OverlayOff;    // starts 1; VE clears it, enabling overlay-mode protocols
extern uint8_t DoorOptionVS;  // toggled by VS

// The current directory in a text of `size` bytes; "." when it does not fit (a host path can
// be longer than the 60 characters kept), so the directory is still the right one.
void CurrentDirectoryText(char* out, size_t size);

// Every global above back to its start-up value.
void StartupReset();

// Opens "PID_FILE.BBS" in the LAN path for reading and writing (deny-none sharing); the handle,
// -2 when the file does not exist (silently), or -1 when it cannot be opened for another
// reason (reported as the file services report an open failure).
int OpenStatusFile(int statusCode);
// Writes this station's status record (status 0 inactive / 3 terminal mode, and its text).
// Returns the unlock result, 0 with no LAN path, or a negative value (nothing written) when
// the file is missing, the PID number is negative, the record cannot be read whole or the seek
// fails. The file stays open for the next call; CloseStatusFile closes it.
int WriteStatusRecord(int statusCode, const char* statusText);
void CloseStatusFile();

// Ends the process at once with the status: gives the host terminal back (the renderer's
// Close), writes the exit message if one was left, and exits.
[[noreturn]] void ProgramExit(int status);
// A line shown on the host terminal once it is given back at exit: the reason of a fatal end,
// which the program's own screen (about to disappear) showed already.
void ExitMessage(const char* text);
