// Capture buffer, spill file, session log and timers.
//
// Capture: received text (and the replies the program sends) goes into a chain of 1 KB pages
// in memory; when more pages are in memory than the capture-buffer setting allows, the oldest
// half is appended to the spill file "$$SPILL" in the capture directory. When capture ends the
// whole text (spill file first, then the pages) may be saved to a capture file, appending or
// overwriting. A failed save keeps the spill file, so nothing is lost.
//
// Log: the session log "KX.LOG" in the log directory, one dated line per entry, optionally
// copied to the printer. Timers: the time-fix and call timers shown by Alt-U.
//
// State: the plain globals below, defined once in capture.cpp; CaptureReset and LogReset put
// them back to their start-up values (pages freed, log closed).
//
// Results: SaveCapture and AskCaptureFile return 0 when saved, non-zero when not; failures
// are reported where they are detected.
#pragma once
#include <cstdint>

constexpr int kCapturePageText = 1024;  // characters a page holds
constexpr int kCaptureNameSize = 82;
constexpr int kHeaderNameSize = 42;
constexpr int kCaptureAll = 32767;  // SpillPages count: every page, the partial last too

struct CapturePage {
  uint16_t length = 0;  // characters used, 0-1024
  char text[kCapturePageText + 1] = {};
  CapturePage* next = nullptr;      // newer page
  CapturePage* previous = nullptr;  // older page
};

extern uint16_t CaptureState;     // 0 off, 1 capturing, 2 suspended (pages kept, nothing added)
extern uint16_t CapturePages;     // pages filled since capture started
extern uint16_t PagesInMemory;    // pages currently in memory
extern uint16_t PageLimit;        // captureKb, default 16
extern CapturePage* FirstPage;    // oldest page in memory
extern CapturePage* CurrentPage;  // page being filled
extern char CaptureName[kCaptureNameSize];         // file name for saving
extern char DefaultCaptureName[kCaptureNameSize];  // last name saved to ["CAPTURE.KX"]
extern char HeaderName[kHeaderNameSize];           // "OFF LINE" or the current call's system

extern uint8_t LogOpen;     // the log file is open
extern int16_t LogHandle;   // its handle
extern uint8_t LogPrinter;  // each log line is also printed (P option)

extern char TimeFixStart[12];  // "%2d:%02d.%02d" set at start-up and by Alt-F
extern char CallStart[12];     // "%2d:%02d.%02d" set at start-up

// Frees every page and puts the capture state back to off (start-up, tests).
void CaptureReset();
// Closes the log and clears its state (tests).
void LogReset();

// Starts a capture (state 1) or clears one (state 0): pages and counters to 0.
void CaptureStart(int state);
// Adds a byte when capturing (state 1).
void CaptureChar(uint8_t c);
void CaptureAdd(uint8_t c);
// Moves the oldest count pages to the spill file; kCaptureAll moves every page. 0, or -1 when
// the spill file could not be opened or written (reported; the unwritten pages stay).
int SpillPages(int count);
// Saves the captured text to CaptureName; noPrompt overwrites an existing file without asking.
int SaveCapture(int noPrompt);
// Asks for the file name and saves; 0 saved, 1 cancelled.
int AskCaptureFile();
// Frees every page; deletes the spill file unless keepSpill; erases the status capture field.
void DiscardCapture(int keepSpill);
// The capture command (Alt-C, and the script command with a name, which may be empty).
void CaptureKey(const char* name);
// Alt-4: capturing <-> suspended.
void CaptureSuspendKey();
// The capture-exit dialogue run at program exit while a capture (or a suspended one) is open.
void CaptureAtExit();
// Leaving without the dialogue (the screen cannot be shown): the text still in memory goes to
// the spill file, so nothing captured is lost.
void CaptureKeepAtExit();

// Closes KX.LOG (it is opened again by the next entry); the printer copy stays as it is. Used
// before the program is replaced by another one, so the log's state stays true if that fails.
void LogClose();
// Opens KX.LOG (creating it with its header line when it does not exist).
void LogOpenFile();
// Closes the log if it is open; the next entry opens it again, where the settings then say.
void LogClose();
// Appends a dated entry to the session log (nothing when keepLog begins with "F").
void LogWrite(const char* text);
// Alt-U: the time-fix and session timers.
void ShowTimers();
