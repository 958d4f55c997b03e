// The capture buffer: 1 KB pages in memory, the spill file "$$SPILL" in the capture directory,
// saving to a capture file, the capture command and its exit dialogue.
#include "terminal/capture.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/timing.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/dos.h"
#include "serial/uart.h"
#include "terminal/terminal.h"

uint16_t CaptureState = 0;
uint16_t CapturePages = 0;
uint16_t PagesInMemory = 0;
uint16_t PageLimit = 16;
CapturePage* FirstPage = nullptr;
CapturePage* CurrentPage = nullptr;
char CaptureName[kCaptureNameSize] = {};
char DefaultCaptureName[kCaptureNameSize] = "CAPTURE.KX";
char HeaderName[kHeaderNameSize] = "OFF LINE";

namespace {

constexpr char kSpillName[] = "$$SPILL";
constexpr int kCopyBlock = 2048;

// A name in the capture directory; an empty directory setting means the current one.
void CaptureDirFile(char* out, size_t size, const char* name) {
  if (Settings.capturePath[0] == 0) {
    CopyBounded(out, name, size);
  } else {
    PathJoin(out, size, Settings.capturePath, name);
  }
}

void SpillPath(char (&out)[128]) {
  CaptureDirFile(out, sizeof out, kSpillName);
}

void FreeAllPages() {
  CapturePage* page = FirstPage;
  while (page) {
    CapturePage* next = page->next;
    delete page;
    page = next;
  }
  FirstPage = nullptr;
  CurrentPage = nullptr;
  PagesInMemory = 0;
}

CapturePage* NewPage() {
  return new (std::nothrow) CapturePage();
}

// "\r\n=====[ name ]=====[ date ]=====[ time ]=====\r\n\r\n"
int HeaderLine(char* out, size_t size) {
  char date[16];
  char time[16];
  CopyBounded(date, DateString());
  CopyBounded(time, TimeString());
  return std::snprintf(out, size, "\r\n=====[ %s ]=====[ %s ]=====[ %s ]=====\r\n\r\n", HeaderName,
                       date, time);
}

bool WriteAll(int handle, const void* data, int count) {
  return count == 0 || WriteRetry(handle, data, count) == count;
}

bool WriteHeader(int handle) {
  char line[160];
  const int length = HeaderLine(line, sizeof line);
  return WriteAll(handle, line, length > 0 ? length : 0);
}

void ReportSpillFailure() {
  ShowCannotAccess("SPILL file");
  char key[kKeyTextSize];
  KeyGet(key);
}

// Opens the spill file at its end, creating it (with the header line) only when it does not
// exist yet; any other failure is reported and nothing is touched. -1 on failure.
int OpenSpillFile() {
  char path[128];
  SpillPath(path);
  int handle = DosOpen(path, ShareMode(kDosReadWrite));
  if (handle < 0) {
    if (DosLastError() != kDosErrFileNotFound) {
      ReportSpillFailure();
      return -1;
    }
    handle = CreateRetry(path);
    if (handle < 0) return -1;
    if (!WriteHeader(handle)) {
      // A spill file without its header line would give the saved capture none: it goes, and
      // the next spill or the save starts as without one.
      DosClose(handle);
      DosDelete(path);
      ReportSpillFailure();
      return -1;
    }
    return handle;
  }
  if (DosSeek(handle, 0, 2) < 0) {
    DosClose(handle);
    ReportSpillFailure();
    return -1;
  }
  return handle;
}

void RedrawCaptureField() {
  StatusCaptureField();
}

// The capture field of the status line (13 blanks at column 2) in the status colours.
void EraseCaptureField() {
  if (TermBottomRow >= ScreenRows) return;
  const uint8_t saved = CurrentAttr;
  int fg = 0, bg = 0;
  GetColor(&fg, &bg);
  SetColor(Settings.statusFg, Settings.statusBg);
  ConWriteAt(2, ScreenRows, "             ");
  SetColor(fg, bg);
  RestoreAttr(saved);
}

// Appends the text of every page in memory, oldest first.
bool WritePages(int handle) {
  for (CapturePage* page = FirstPage; page; page = page->next) {
    const int length = page->length > kCapturePageText ? kCapturePageText : page->length;
    if (!WriteAll(handle, page->text, length)) return false;
  }
  return true;
}

// Copies the spill file (or, without one, the header line) into the capture file.
bool WriteSpillOrHeader(int handle) {
  char path[128];
  SpillPath(path);
  const int spill = DosOpen(path, ShareMode(kDosRead));
  if (spill < 0) return WriteHeader(handle);
  static char block[kCopyBlock];
  bool ok = true;
  for (;;) {
    const int got = ReadRetry(spill, block, kCopyBlock);
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (!WriteAll(handle, block, got)) {
      ok = false;
      break;
    }
    if (got < kCopyBlock) break;
  }
  DosClose(spill);
  return ok;
}

// Everything still in memory goes to the spill file; says where the text was kept. True when
// nothing is left in memory.
bool KeepInSpillFile() {
  SpillPages(kCaptureAll);
  if (FirstPage) return false;
  char path[128], shown[128];
  SpillPath(path);
  DisplayPath(shown, path);
  ConPrintf("\r\n Captured text kept in %s\r\n", shown);
  return true;
}

// At the end of the program the screen that said where the text was kept is about to go:
// the same line is shown again on the host terminal once the program has given it back.
void AnnounceKeptAtExit() {
  char path[128], shown[128], line[180];
  SpillPath(path);
  DisplayPath(shown, path);
  std::snprintf(line, sizeof line, "Captured text kept in %s", shown);
  ExitMessage(line);
}

// The capture is over: the field is redrawn only once the state says so, else it would show
// the count of a capture that no longer runs.
void EndCapture(int keepSpill) {
  DiscardCapture(keepSpill);
  CaptureState = 0;
  RedrawCaptureField();
}

}  // namespace

void CaptureReset() {
  FreeAllPages();
  CaptureState = 0;
  CapturePages = 0;
  PageLimit = 16;
  CaptureName[0] = 0;
  CopyBounded(DefaultCaptureName, "CAPTURE.KX");
  CopyBounded(HeaderName, "OFF LINE");
}

void CaptureStart(int state) {
  FreeAllPages();
  CapturePages = 0;
  PageLimit = static_cast<uint16_t>(Settings.captureKb > 0 ? Settings.captureKb : 1);
  CaptureState = static_cast<uint16_t>(state);
  CopyBounded(HeaderName, ConnectedName[0] ? ConnectedName : "OFF LINE");
  if (state == 1) {
    FirstPage = CurrentPage = NewPage();
    RedrawCaptureField();
  }
}

void CaptureChar(uint8_t c) {
  if (CaptureState == 1) CaptureAdd(c);
}

void CaptureAdd(uint8_t c) {
  if (!CurrentPage) {
    FirstPage = CurrentPage = NewPage();
    if (!CurrentPage) return;
  }
  if (c == 8) {
    if (CurrentPage->length > 0) {
      --CurrentPage->length;
    } else if (CurrentPage->previous) {
      CapturePage* older = CurrentPage->previous;
      delete CurrentPage;
      older->next = nullptr;
      CurrentPage = older;
      if (CapturePages) --CapturePages;
      if (PagesInMemory) --PagesInMemory;
      if (CurrentPage->length > 0) --CurrentPage->length;
    }
    return;
  }
  if (CurrentPage->length >= kCapturePageText) return;  // no memory for a new page
  CurrentPage->text[CurrentPage->length++] = static_cast<char>(c);
  if (CurrentPage->length >= kCapturePageText) {
    CapturePage* page = NewPage();
    if (!page) return;
    page->previous = CurrentPage;
    CurrentPage->next = page;
    CurrentPage = page;
    ++CapturePages;
    ++PagesInMemory;
    RedrawCaptureField();
  }
  if (PagesInMemory > PageLimit && SpillPages(PageLimit / 2 > 0 ? PageLimit / 2 : 1) < 0) {
    // The disk takes no more (full, or the spill file cannot be written): the one message has
    // been shown; the capture is suspended with every page kept in memory, so the terminal
    // goes on without a spill and a message for each byte, and Alt-C still offers the save.
    CaptureState = 2;
    RedrawCaptureField();
  }
}

int SpillPages(int count) {
  if (!FirstPage) return 0;
  if (Settings.dmaMode[0] == 'S' || Settings.dmaMode[0] == 's') {
    // The remote pauses while the disk is busy.
    ComPutXoff();
    DelayMs(2000);
  }
  const bool all = count == kCaptureAll;
  bool failed = false;
  const int handle = OpenSpillFile();
  if (handle < 0) {
    failed = true;
  } else {
    int written = 0;
    while (FirstPage && (all || (written < count && FirstPage->next))) {
      CapturePage* page = FirstPage;
      const int length = page->length > kCapturePageText ? kCapturePageText : page->length;
      const int64_t before = DosSeek(handle, 0, 1);
      if (!WriteAll(handle, page->text, length)) {
        // A page that did not all reach the disk stays in memory; its part is taken back.
        if (before >= 0 && DosSeek(handle, before, 0) >= 0) DosTruncate(handle);
        failed = true;
        break;
      }
      FirstPage = page->next;
      if (FirstPage) FirstPage->previous = nullptr;
      if (page == CurrentPage) CurrentPage = nullptr;
      delete page;
      if (PagesInMemory) --PagesInMemory;
      ++written;
    }
    if (DosClose(handle) < 0) failed = true;
    if (failed) ReportSpillFailure();
  }
  if (!FirstPage) {
    CurrentPage = nullptr;
    PagesInMemory = 0;
  }
  // Whatever sent the XOFF (the slow-disk pause above or the receive ring filling up), the
  // remote is owed its XON once the pages are on disk.
  if (!all) ComPutOwedXon();
  return failed ? -1 : 0;
}

int SaveCapture(int noPrompt) {
  if (CaptureName[0] == 0) return 0;
  char path[128];
  // A name that carries its own directory (or drive) is taken as typed; only a bare name
  // goes into the capture directory.
  const bool ownDirectory = std::strpbrk(CaptureName, "\\/:") != nullptr;
  if (!ownDirectory && Settings.capturePath[0] && DosGetAttributes(Settings.capturePath) >= 0 &&
      (DosGetAttributes(Settings.capturePath) & kAttrDirectory)) {
    PathJoin(path, sizeof path, Settings.capturePath, CaptureName);
  } else {
    CopyBounded(path, CaptureName);
  }
  int handle = -1;
  if (FileExists(path) && !noPrompt) {
    for (;;) {
      ConPuts("\r\n Append to existing file? ");
      const int answer = AskYesNo();
      if (answer == 27) return 1;
      if (answer == 'N') {
        ConPuts("\r\n Overwrite existing file? ");
        if (AskYesNo() != 'Y') return 1;
        break;
      }
      handle = DosOpen(path, ShareMode(kDosWrite));
      if (handle >= 0 && DosSeek(handle, 0, 2) >= 0) break;
      if (handle >= 0) DosClose(handle);
      handle = -1;
    }
  }
  if (handle < 0) {
    handle = CreateRetry(path);
    if (handle < 0) {
      ShowCannot("create capture file");
      return 1;
    }
  }
  bool ok = WriteSpillOrHeader(handle);
  if (ok) ok = WritePages(handle);
  if (CloseReport(handle, path) < 0) ok = false;
  if (!ok) {
    ShowCannot("write capture file");
    return 1;
  }
  return 0;
}

int AskCaptureFile() {
  ConPuts("\r\n Enter Filename for Capture Save: ");
  char name[kCaptureNameSize];
  CopyBounded(name, DefaultCaptureName);
  if (InputAt(WhereX(), WhereY(), name, 40, 0)) return 1;
  while (name[0]) {
    CopyBounded(CaptureName, name);
    if (SaveCapture(0) == 0) {
      CopyBounded(DefaultCaptureName, name);
      return 0;
    }
    ConPuts("\r\n Try another filename: ");
    if (InputEmpty(name, 40, 0)) break;
  }
  return 1;
}

void DiscardCapture(int keepSpill) {
  FreeAllPages();
  if (!keepSpill) {
    char path[128];
    SpillPath(path);
    DosDelete(path);
  }
  EraseCaptureField();
}

namespace {

// The save-or-discard dialogue; returns 27 for Esc, 1 when the capture goes on (the save was
// cancelled or failed), 0 when it ended.
int ExitDialogue() {
  WinOpen(11, 8, 67, 14, "Exit Capture Mode");
  ConPuts("\r\n Save the captured text?");
  ConPutsHilite("  [Y/n]  ");
  const int answer = AskYesNoDefault();
  int result = 0;
  if (answer == 27) {
    result = 27;
  } else if (answer == 13 || answer == 'Y') {
    result = AskCaptureFile() == 0 ? 0 : 1;
  }
  WinClose();
  if (result == 0) EndCapture(0);
  return result;
}

}  // namespace

void CaptureKey(const char* name) {
  if (CaptureState == 0) {
    CaptureStart(1);
    return;
  }
  if (name && name[0]) {
    CopyBounded(CaptureName, name);
    const int failed = SaveCapture(1);
    // A failed save leaves the text in the spill file; when even that fails it stays here.
    if (failed && !KeepInSpillFile()) return;
    EndCapture(failed);
    NameChanged = 1;
    return;
  }
  ExitDialogue();
}

void CaptureSuspendKey() {
  if (CaptureState == 1) {
    CaptureState = 2;
  } else if (CaptureState == 2) {
    CaptureState = 1;
  } else {
    return;
  }
  RedrawCaptureField();
}

void CaptureAtExit() {
  if (CaptureState == 0) return;
  if (ExitDialogue() != 0 && KeepInSpillFile()) {
    EndCapture(1);
    AnnounceKeptAtExit();
  }
}

void CaptureKeepAtExit() {
  if (CaptureState == 0) return;
  if (KeepInSpillFile()) {
    EndCapture(1);
    AnnounceKeptAtExit();
  }
}
