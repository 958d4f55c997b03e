// The file utilities: the shared file-name prompt, line preparation and reading, print, view,
// delete, copy, the disk directory, the change of directory and the saved screen.
#include "utility/fileutil.h"

#include <cstring>
#include <string>

#include "base/files.h"
#include "base/settings.h"
#include "base/text.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/dos.h"
#include "platform/video.h"
#include "terminal/emulation.h"
#include "terminal/terminal.h"

namespace {

constexpr size_t kPathMax = 512;  // a typed name with its default directory and extension

// Edits a name of up to 40 characters after the prompt; true when one was given.
bool AskName(const char* prompt, char* name) {
  ConPuts(prompt);
  return InputEmpty(name, kFileNameEdit, 0) == 0 && name[0] != '\0';
}

// The typed name with the default directory and extension; false (reported) when the result
// does not fit, so that a cut name never stands for another file.
bool CompleteName(const char* typed, const char* directory, const char* extension, char* out,
                  size_t size) {
  std::string name = typed;
  if (name.find('.') == std::string::npos && extension && extension[0]) name += extension;
  bool bare = name.find('\\') == std::string::npos && name.find('/') == std::string::npos &&
              name.find(':') == std::string::npos;
  if (bare && directory && directory[0]) name = std::string(directory) + "\\" + name;
  if (name.size() + 1 > size) {
    ShowError("name too long");
    return false;
  }
  CopyBounded(out, name.c_str(), size);
  return true;
}

void WaitAnyKey() {
  char key[kKeyTextSize];
  KeyGet(key);
}

// Prints a text on the printer stream.
void PrintText(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) PrintByte(static_cast<uint8_t>(text[i]));
}
void PrintText(const char* text) {
  PrintText(text, std::strlen(text));
}

}  // namespace

FILE* AskFileName(const char* defaultDirectory, const char* defaultExtension, char* name,
                  size_t size) {
  for (;;) {
    char typed[kFileNameEdit + 1] = "";
    if (!AskName(" Enter Filename: ", typed)) {
      if (size > 0) name[0] = '\0';
      return nullptr;
    }
    char full[kPathMax];
    if (!CompleteName(typed, defaultDirectory, defaultExtension, full,
                      size < sizeof full ? size : sizeof full)) {
      ConPuts("\r\n");
      continue;
    }
    FILE* stream = OpenTextRetry(full);
    if (stream != nullptr) {
      CopyBounded(name, full, size);
      return stream;
    }
    ShowCannotAccess(full);
    ConPuts("\r\n");
  }
}

int PrepareLine(const char* text, size_t length, char* out, int width) {
  char line[kPrepareLimit + 8];
  int n = 0;
  for (size_t i = 0; i < length && n < kPrepareLimit; ++i) {
    const char c = text[i];
    if (c == '\t') {
      for (int k = 0; k < 8 && n < kPrepareLimit; ++k) line[n++] = ' ';
    } else if (c == '\b') {
      if (n > 0) --n;  // a backspace at the start of the line has nothing to remove
    } else {
      line[n++] = c;
    }
  }
  if (n > width) n = width;
  if (n < 0) n = 0;
  std::memcpy(out, line, static_cast<size_t>(n));
  out[n] = '\0';
  return n;
}

bool TextLineReader::Next(std::string* line) {
  line->clear();
  int c = pending_ >= 0 ? pending_ : std::getc(stream_);
  pending_ = -1;
  if (c == EOF) return false;
  while (c != EOF && c != '\r' && c != '\n') {
    if (line->size() < keep_) line->push_back(static_cast<char>(c));
    c = std::getc(stream_);
  }
  if (c != EOF) {
    const int next = std::getc(stream_);
    const bool pair = (c == '\r' && next == '\n') || (c == '\n' && next == '\r');
    if (!pair) pending_ = next;
  }
  return true;
}

// --- Print -----------------------------------------------------------------------------

void PrintFile() {
  WinOpen(33, 4, 77, 10, "Print File");
  char name[kPathMax];
  FILE* stream = AskFileName("", "", name, sizeof name);
  if (stream == nullptr) {
    WinClose();
    return;
  }
  ConPuts("\r\n Make printer ready.");
  WaitAnyKey();
  WinClose();
  PrintText("\r\n\r\n\r\n");
  const bool paginate = Settings.paginatePrinter[0] == 'T';
  const int perPage = Settings.linesPerPage > 0 ? Settings.linesPerPage : 60;
  TextLineReader reader(stream, static_cast<size_t>(-1) >> 1);
  std::string line;
  int printed = 0;
  while (reader.Next(&line)) {
    PrintText(line.data(), line.size());
    PrintText("\r\n");
    if (paginate && ++printed >= perPage) {
      PrintText("\f\r\n\r\n\r\n");
      printed = 0;
    }
  }
  PrintText("\f\r\n");
  std::fclose(stream);
}

// --- View ------------------------------------------------------------------------------

void ViewStream(FILE* stream, const char* name) {
  char title[120];
  FormatText(title, sizeof title, "View File '%s', [Esc] Exit", name);
  // The viewer has the whole screen: the status line stays away until it ends.
  const uint8_t frozen = StatusFrozen;
  StatusFrozen = 1;
  WinOpen(1, 1, 80, ScreenRows, title);
  TextLineReader reader(stream, 4 * kPrepareLimit);
  std::string raw;
  char shown[kViewWidth + 1];
  int untilPause = ScreenRows - 4;
  bool escaped = false;
  bool first = true;
  while (reader.Next(&raw)) {
    if (untilPause == 0) {
      ConPuts("\r\n <<MORE>> ");
      char key[kKeyTextSize];
      const int c = KeyGet(key);
      // The prompt line is cleared and the text goes on in its place.
      ConPutc('\r');
      ClearToEol();
      if (c == 27 && key[1] == '\0') {
        escaped = true;
        break;
      }
      untilPause = ScreenRows - 9;
      first = true;
    }
    const int n = PrepareLine(raw.data(), raw.size(), shown, kViewWidth);
    if (!first) ConPuts("\r\n");
    first = false;
    // Every byte is shown as its glyph: a binary file cannot move the cursor or the window.
    ConPutGlyphs(reinterpret_cast<const uint8_t*>(shown), n);
    --untilPause;
  }
  if (!escaped) WaitAnyKey();
  WinClose();
  StatusFrozen = frozen;
  StatusRefresh();
}

void ViewFile() {
  WinOpen(33, 4, 77, 10, "View File");
  char name[kPathMax];
  FILE* stream = AskFileName("", "", name, sizeof name);
  WinClose();
  if (stream == nullptr) return;
  ViewStream(stream, name);
  std::fclose(stream);
}

// --- Kill ------------------------------------------------------------------------------

void KillFile() {
  WinOpen(33, 4, 77, 10, "Kill File");
  for (;;) {
    char name[kFileNameEdit + 1] = "";
    if (!AskName(" Enter Filename to Kill: ", name)) break;
    if (DosDelete(name) == 0) break;
    ShowCannotAccess(name);
    ConPuts("\r\n");
  }
  WinClose();
}

// --- Copy ------------------------------------------------------------------------------

int CopyFileData(const char* from, const char* to) {
  if (DosSameFile(from, to) == 1) {
    ShowError("a file cannot be copied onto itself");
    return -1;
  }
  const int source = DosOpen(from, ShareMode(kDosRead));
  if (source < 0) {
    ShowCannotAccess(from);
    return -1;
  }
  // The copy is written beside the target under a name of its own and renamed into place
  // only when it is whole: a failure leaves the old target as it was.
  std::string target = to;
  size_t cut = target.find_last_of("\\/:");
  std::string directory = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
  char temporary[kPathMax];
  int out = -1;
  for (int i = 0; i < 100 && out < 0; ++i) {
    FormatText(temporary, sizeof temporary, "%sKXCOPY%02d.$$$", directory.c_str(), i);
    out = DosCreateNew(temporary);
    if (out < 0 && DosLastError() != kDosErrFileExists) break;
  }
  if (out < 0) {
    DosClose(source);
    ShowCannotAccess(to);
    return -1;
  }
  const int piece = (Settings.xmodemBuffers > 0 ? Settings.xmodemBuffers : 8) * 128;
  std::string buffer(static_cast<size_t>(piece), '\0');
  bool ok = true;
  for (;;) {
    const int got = ReadRetry(source, buffer.data(), piece);
    if (got < 0) {
      ShowCannotAccess(from);
      ok = false;
      break;
    }
    if (got > 0 && WriteRetry(out, buffer.data(), got) != got) {
      ShowCannotAccess(to);
      ok = false;
      break;
    }
    if (got < piece) break;
  }
  DosClose(source);
  if (CloseReport(out, temporary) != 0) ok = false;
  if (ok && DosReplaceFile(temporary, to) != 0) {
    ShowCannotAccess(to);
    ok = false;
  }
  if (!ok) DosDelete(temporary);
  return ok ? 0 : -1;
}

void CopyFile() {
  WinOpen(10, 3, 71, 11, "File Copy");
  ShowCurrentDirectory();
  char from[kFileNameEdit + 1] = "";
  for (;;) {
    if (!AskName("   Copy from: ", from)) {
      WinClose();
      return;
    }
    if (FileExists(from)) break;
    ShowCannotAccess(from);
    ConPuts("\r\n");
  }
  for (;;) {
    char to[kFileNameEdit + 1] = "";
    ConPuts("\r\n");
    if (!AskName("   Copy to  : ", to)) break;
    if (CopyFileData(from, to) == 0) break;
    ConPuts("\r\n");
    // A refused copy onto the source itself asks for another target.
  }
  WinClose();
}

// --- Disk directory --------------------------------------------------------------------

void DiskDirectory() {
  WinOpen(1, 1, 80, 24, "Disk Directory");
  ShowCurrentDirectory();
  ConPuts("            Dir Mask: ");
  char mask[kFileNameEdit + 1] = "";
  if (InputEmpty(mask, kFileNameEdit, 0) != 0) {
    WinClose();
    return;
  }
  std::string pattern = mask;
  if (pattern.empty() || pattern.back() == '\\' || pattern.back() == '/' || pattern.back() == ':')
    pattern += "*.*";
  // The directory the mask searches, for the free space of its file system.
  std::string where = ".";
  size_t cut = pattern.find_last_of("\\/");
  if (cut != std::string::npos)
    where = pattern.substr(0, cut + 1);
  else if (pattern.size() >= 2 && pattern[1] == ':')
    where = pattern.substr(0, 2);
  ConPuts("\r\n");
  DosFindData found;
  int column = 0;
  int shown = 0;
  static constexpr int kColumns[5] = {3, 18, 33, 48, 63};
  for (int rc = DosFindFirst(pattern.c_str(), kAttrReadOnly | kAttrDirectory, &found); rc == 0;
       rc = DosFindNext(&found)) {
    if (std::strcmp(found.name, ".") == 0 || std::strcmp(found.name, "..") == 0) continue;
    if (column == 0 && shown > 0) ConPuts("\r\n");
    GotoXY(kColumns[column], WhereY());
    // A long host name is cut to its column, so the next one stays readable.
    ConPrintf("%c%.13s", AttrChar(found.attr), found.name);
    ++shown;
    column = (column + 1) % 5;
  }
  DosFindClose(&found);
  if (shown == 0)
    ConPrintf("   File %s not found.\r\n", pattern.c_str());
  else
    ConPuts("\r\n");
  const int64_t free = DosDiskFree(where.c_str());
  ConPrintf("  Bytes Available: %ld\r\n", static_cast<long>(free < 0 ? 0 : free));
  WaitAnyKey();
  WinClose();
}

// --- Change directory ------------------------------------------------------------------

void ChangeDirectoryCommand() {
  WinOpen(12, 5, 69, 12, "Change Directory");
  char text[kFileNameEdit + 1] = "";
  for (;;) {
    char current[kPathMax];
    if (!DosGetCurrentDirectory(current, sizeof current)) CopyBounded(current, ".");
    ConPrintf("\r\n    Current Directory: %s\r\n\n  Enter New Directory: ", current);
    // A refused text stands in the line for the next try.
    EscAllowed = 1;
    InputShown(text, kFileNameEdit, 0);
    if (ExitKey == 27 || text[0] == '\0') break;
    if (ChangeDirectory(text) == 1) break;
    ConPuts(" Can't access that directory!\r\n");
  }
  WinClose();
}

// --- Save screen -----------------------------------------------------------------------

void SaveScreen() {
  char path[kPathMax];
  if (Settings.capturePath[0] != '\0')
    PathJoin(path, Settings.capturePath, "$$SCREEN");
  else
    CopyBounded(path, "$$SCREEN");
  int handle = -1;
  if (FileExists(path)) {
    handle = DosOpen(path, ShareMode(kDosReadWrite));
    if (handle >= 0 && DosSeek(handle, 0, 2) < 0) {
      DosClose(handle);
      handle = -1;
    }
  } else {
    handle = CreateRetry(path);
    if (handle < 0) return;  // reported by CreateRetry
  }
  if (handle < 0) {
    ShowCannotAccess(path);
    return;
  }
  std::string text;
  for (int row = 0; row < ScreenRows; ++row) {
    const uint8_t* cells = pcVideo.mem.data() + row * 160;
    int last = 80;
    while (last > 0 && cells[(last - 1) * 2] == ' ') --last;
    for (int col = 0; col < last; ++col) text.push_back(static_cast<char>(cells[col * 2]));
    text += "\r\n";
  }
  if (WriteRetry(handle, text.data(), static_cast<int>(text.size())) !=
      static_cast<int>(text.size()))
    ShowCannotAccess(path);
  CloseReport(handle, path);
}
