// The file utilities: small modal tools reached from the terminal's command keys, each in its
// own window — review and search of the capture buffer, print, view, delete and copy a file,
// list a directory, change the current directory, save the screen's text, and the help window
// of the command keys. They share one file-name prompt (AskFileName).
//
// State: the previous search text of the capture review and the help window's "open" mark,
// both in review.cpp / help.cpp; FileUtilReset puts them back (tests).
//
// Conventions: every operation opens its window, returns to the terminal when done and leaves
// the current directory as the user left it. Texts are the program's own, as the user sees
// them; a failure is reported where it happens.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int kFileNameEdit = 40;  // characters of a typed file name
constexpr int kSearchTextMax = 60;
constexpr int kReviewWidth = 80;    // display width of a capture line
constexpr int kViewWidth = 77;      // display width of a viewed line
constexpr int kPrepareLimit = 100;  // characters a line is prepared to at most

// Back to the first values: no previous search text, help window closed.
void FileUtilReset();

// " Enter Filename: " and a name of up to 40 characters; Esc or an empty line cancels (name
// cleared, nullptr returned). A name without "." gets defaultExtension; a name with neither a
// backslash nor a colon gets defaultDirectory and a backslash in front (when it is not empty).
// A file that cannot be opened is reported ("access %s") and the question comes again. The
// open stream, the full name in name (size bytes).
FILE* AskFileName(const char* defaultDirectory, const char* defaultExtension, char* name,
                  size_t size);

// Prepares a line for display: a tab becomes 8 spaces, a backspace removes itself and the
// character before it, processing stops at kPrepareLimit characters, and the result is cut at
// width. Never reads or writes outside the given text and out (at least width + 1 bytes).
int PrepareLine(const char* text, size_t length, char* out, int width);

// Reads text lines of any length from a stream: a line ends at CR or LF (a CR LF or LF CR pair
// is one end), and only the first keep characters are kept (the rest of a long line is read
// and dropped). False at the end of the stream with nothing read.
class TextLineReader {
 public:
  TextLineReader(FILE* stream, size_t keep) : stream_(stream), keep_(keep) {}
  bool Next(std::string* line);

 private:
  FILE* stream_;
  size_t keep_;
  int pending_ = -1;  // a byte read ahead to see whether it completes a pair
};

// --- Capture review --------------------------------------------------------------------
// The captured text in memory as lines: the text of the page chain, oldest first, and the
// start and end of every line in it.
struct CaptureLines {
  std::string text;
  std::vector<uint32_t> starts, ends;
  size_t Count() const { return starts.size(); }
};
// Builds the lines of the pages in memory.
void CaptureLinesBuild(CaptureLines* lines);
// The first line at or after from (wrapping to the start, up to from) whose text contains the
// pattern, case ignored; -1 when none does.
int CaptureSearch(const CaptureLines& lines, int from, const char* pattern);

// Alt-8: the capture buffer in a full-screen window, paged with Home, End, PgUp, PgDn, the
// arrows and L (search); nothing while capture is off.
void ReviewCapture();
// Key L of the review: asks for the search text and returns the new top line (top when
// nothing is found or the question was left with Esc).
int SearchCapture(const CaptureLines& lines, int top);

// --- Files -----------------------------------------------------------------------------
// Alt-P: a text file to the printer, paginated by the PG and LP settings.
void PrintFile();
// Alt-V: a text file in a full-screen window, a screenful at a time.
void ViewFile();
// Shows an open stream in the viewer's window (ViewFile after its question); closes nothing.
void ViewStream(FILE* stream, const char* name);
// Alt-K: deletes a file.
void KillFile();
// Alt-Y: copies a file.
void CopyFile();
// Copies from onto to through a temporary file in to's directory renamed into place; refuses
// a target that is the source itself. 0 copied; -1 failed (reported, nothing lost).
int CopyFileData(const char* from, const char* to);
// Alt-L: the entries a mask matches, with the free space of the drive.
void DiskDirectory();
// Alt-N: changes the current directory.
void ChangeDirectoryCommand();
// Alt-2: appends the screen's rows to "$$SCREEN" in the capture directory.
void SaveScreen();

// --- Help ------------------------------------------------------------------------------
// Alt-H: the help page (section 0 of KX.WIN); an extended key pressed there runs its command
// with from-help set. 0 after Esc (or when the program is asked to end), 1 or 2 after the
// codes 126 and 125, which end the help; returns at once when the help is already open.
int HelpMenu();
