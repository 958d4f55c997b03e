// Sort, locate and mark: the sort command that rewrites the file in a chosen order, the
// search of the directory screen's "L" and "N", and the marks of circular dialing.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/files.h"
#include "base/settings.h"
#include "base/text.h"
#include "config/config.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "directory/dirscreen.h"
#include "platform/dos.h"

namespace {

struct SortChoice {
  const char* order;
  const char* key;
};
constexpr SortChoice kSortChoices[7] = {
    {"ASCENDING", "BBS Name"},       {"ASCENDING", "Phone Number"},  {"ASCENDING", "Date"},
    {"DESCENDING", "Baud Rate"},     {"DESCENDING", "No. of Calls"}, {"DESCENDING", "Elapse Time"},
    {"ASCENDING", "Comment Fields"},
};

// Texts compare byte by byte as signed characters, case-sensitive.
int SignedCompare(const char* a, const char* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return int(static_cast<signed char>(*a)) - int(static_cast<signed char>(*b));
}

// The date key: the century and the two year digits, then the date text with a blank month
// digit read as "0". A year below 80 is 20yy, so the key orders across the century; a date
// without digits keeps its blanks and sorts before every dated entry.
void DateKey(const char* date, char* key) {
  char d[9];
  std::memcpy(d, date, 8);
  d[8] = 0;
  const char y1 = d[6], y2 = d[7];
  const bool digits = y1 >= '0' && y1 <= '9' && y2 >= '0' && y2 <= '9';
  const char* century = !digits ? "  " : ((y1 - '0') * 10 + (y2 - '0') < 80 ? "20" : "19");
  if (d[0] == ' ') d[0] = '0';
  FormatText(key, 16, "%s%c%c%s", century, y1, y2, d);
}

// True when a must come before b under the key (ties keep the file order).
bool Before(int key, const DirEntry& a, const DirEntry& b) {
  int c = 0;
  switch (key) {
    case 1:
      c = SignedCompare(a.name, b.name);
      break;
    case 2:
      c = SignedCompare(a.phone, b.phone);
      break;
    case 3: {
      char ka[16], kb[16];
      DateKey(a.lastDate, ka);
      DateKey(b.lastDate, kb);
      c = SignedCompare(ka, kb);
      if (c == 0) c = SignedCompare(a.name, b.name);
      break;
    }
    case 4:
      c = a.baud != b.baud ? (a.baud > b.baud ? -1 : 1) : SignedCompare(a.name, b.name);
      break;
    case 5:
      c = a.calls != b.calls ? (a.calls > b.calls ? -1 : 1) : SignedCompare(a.name, b.name);
      break;
    case 6:
      c = a.connectMinutes != b.connectMinutes ? (a.connectMinutes > b.connectMinutes ? -1 : 1)
                                               : SignedCompare(a.name, b.name);
      break;
    case 7:
      c = SignedCompare(a.comment1, b.comment1);
      if (c == 0) c = SignedCompare(a.comment2, b.comment2);
      if (c == 0) c = SignedCompare(a.name, b.name);
      break;
    default:
      return false;
  }
  return c < 0;
}

// A text field padded with blanks to its width (the last-call date and time of the sort).
template <size_t N>
void PadField(char (&field)[N], int width) {
  PadRight(field, N, width);
}

bool Contains(const char* field, const char* upperText) {
  char copy[64];
  CopyBounded(copy, field);
  UpperText(copy);
  return FindText(upperText, copy) >= 0;
}

bool Matches(const DirEntry& e, const char* upperText) {
  return Contains(e.name, upperText) || Contains(e.hours, upperText) ||
         Contains(e.phone, upperText) || Contains(e.logonScript, upperText) ||
         Contains(e.cityCode, upperText) || Contains(e.comment1, upperText) ||
         Contains(e.comment2, upperText);
}

// Sets the mark of every entry in use, page by page; past the end of the file the last page
// is written in full with free slots, so the file ends on a whole page.
void MarkAll(uint8_t mark) {
  const int pages = DirPageCount();
  const int slots = DirSlotCount();
  const int perPage = dirState.entriesPerPage;
  for (int p = 0; p < pages; ++p) {
    DirLoadPage(p);
    for (int i = 0; i < perPage; ++i) {
      const int n = p * perPage + i + 1;
      DirEntry e = dirState.entries[size_t(i)];
      if (e.status == 0) {
        e.mark = mark;
        DirWriteEntry(n, e);
      } else if (n > slots) {
        DirWriteEntry(n, e);  // a free slot of zeros after the end
      }
    }
  }
  DirLoadPage(dirState.page);
}

}  // namespace

bool DirSortFile(int key) {
  char path[kDirFileNameSize], temp[kDirFileNameSize];
  DirFileName(path, sizeof path, Settings.directoryName);
  FormatText(temp, sizeof temp, "%s\\%s.$$D", Settings.directoryPath, Settings.directoryName);
  RecoverReplacement(path, temp);
  const int handle = DosOpen(path, ShareMode(kDosRead));
  if (handle < 0) return false;
  uint8_t header[kDirHeaderSize];
  if (ReadRetry(handle, header, kDirHeaderSize) != kDirHeaderSize) {
    DosClose(handle);
    return false;
  }
  std::vector<DirEntry> list;
  const int64_t length = DosFileSize(handle);
  if (length > kDirHeaderSize) list.reserve(size_t((length - kDirHeaderSize) / kDirEntrySize));
  uint8_t raw[kDirEntrySize];
  // Every entry in use is kept, however many there are; a last record cut short by the end
  // of the file is kept as the page shows it, its missing bytes zeros.
  for (int got; (got = ReadRetry(handle, raw, kDirEntrySize)) > 0;) {
    if (got < kDirEntrySize) std::memset(raw + got, 0, size_t(kDirEntrySize - got));
    DirEntry e;
    DirDecodeEntry(raw, &e);
    if (e.status != 0) continue;
    PadField(e.lastDate, 8);
    PadField(e.lastTime, 5);
    list.push_back(e);
  }
  DosClose(handle);
  if (list.empty() && length <= kDirHeaderSize) return true;
  if (key >= 1 && key <= 7)
    std::stable_sort(list.begin(), list.end(),
                     [key](const DirEntry& a, const DirEntry& b) { return Before(key, a, b); });
  std::vector<uint8_t> image(size_t(kDirHeaderSize) + list.size() * kDirEntrySize);
  std::memcpy(image.data(), header, kDirHeaderSize);
  for (size_t i = 0; i < list.size(); ++i)
    DirEncodeEntry(list[i], image.data() + kDirHeaderSize + i * kDirEntrySize);
  // The new file is written beside the old one and renamed over it only when complete.
  const bool ok = ReplaceFile(path, temp, image.data(), int(image.size())) == 0;
  if (ok) {
    CurrentCall.entryNumber = 0;
    CurrentCall.lastDialedEntry = 0;
    CurrentCall.entryName[0] = 0;
    CurrentCall.entryFile[0] = 0;
  }
  return ok;
}

void DirSortCommand() {
  // The open screen's page and file would no longer match the file.
  if (dirState.screenOpen) return;
  dirState.page = 0;
  CurrentCall.entryNumber = 0;
  CurrentCall.lastDialedEntry = 0;
  WinOpen(8, 2, 73, 20, "Phone Directory Sort");
  for (int k = 1; k <= 7; ++k)
    ConPrintAt(8, 2 * k, "%d.  Sort into %s sequence by %s.", k, kSortChoices[k - 1].order,
               kSortChoices[k - 1].key);
  GotoXY(8, 16);
  ConPuts("Which do you want? ");
  char text[2] = "0";
  EscAllowed = 1;
  InputShown(text, 1, 0);
  const int choice = (ExitKey == 27 || text[0] < '0' || text[0] > '9') ? 0 : text[0] - '0';
  if (choice != 0) {
    WinOpen(10, 5, 71, 11, "");
    ConPrintAt(23, 3, "S O R T I N G ");
    DirCloseFile();
    DirSortFile(choice);
    WinClose();
  }
  WinClose();
}

bool DirSearch(const char* text) {
  char wanted[40];
  CopyBounded(wanted, text);
  UpperText(wanted);
  const int pages = DirPageCount();
  const int perPage = dirState.entriesPerPage;
  int start = dirState.locatePosition;
  for (int p = dirState.page; p < pages; ++p, start = 0) {
    DirLoadPage(p);
    for (int i = start; i < perPage; ++i) {
      const DirEntry& e = dirState.entries[size_t(i)];
      if (e.status != 0 || !Matches(e, wanted)) continue;
      dirState.page = p;
      dirState.position = i + 1;
      dirState.locatePosition = i + 1;
      return true;
    }
  }
  DirLoadPage(dirState.page);
  return false;
}

void DirLocateFirst() {
  dirState.locateText[0] = 0;
  dirState.locatePosition = 0;
  WinOpen(30, 1, 76, 5, "Locate Entry");
  ConPuts("\r\n Enter Name: ");
  char text[31] = {};
  if (InputEmpty(text, 30, 0)) {
    WinClose();
    return;
  }
  ConPuts("\r\n");
  UpperText(text);
  CopyBounded(dirState.locateText, text);
  const int shown = dirState.page;
  if (DirSearch(text)) {
    WinClose();
    DirScreenDrawRows(1);
    return;
  }
  ConPuts(" Name not found on file.");
  dirState.page = shown;
  DirLoadPage(shown);
  AnyKey(1);
  WinClose();
}

void DirLocateNext() {
  WinOpen(40, 1, 53, 5, "");
  ConPuts("\r\n Searching ");
  const int shown = dirState.page;
  const int position = dirState.position;
  const bool found = DirSearch(dirState.locateText);
  WinClose();
  if (found) {
    DirScreenDrawRows(1);
    return;
  }
  dirState.page = shown;
  dirState.position = position;
  DirLoadPage(shown);
}

bool DirToggleMark(int n) {
  const int shown = dirState.page;
  bool changed = false;
  if (!DirSelectEntry(n, &changed)) return false;
  DirEntry e = dirState.entries[size_t(dirState.position - 1)];
  if (e.status != 0) return false;
  e.mark = e.mark == kMarkOn ? kMarkOff : kMarkOn;
  const bool ok = DirWriteEntry(n, e);
  if (dirState.screenOpen && dirState.page == shown) {
    // Only the mark character at column 4 is drawn again.
    const bool lit = dirState.highlightedRow == dirState.position;
    if (lit)
      SetColor(Settings.dirHiliteFg, Settings.dirHiliteBg);
    else
      SetColor(Settings.windowFg, Settings.windowBg);
    ConPrintAt(4, DirRowOf(dirState.position), "%c", char(e.mark));
    SetColor(Settings.windowFg, Settings.windowBg);
  }
  return ok;
}

void DirMarkAnswer(const char* answer) {
  char text[32];
  CopyBounded(text, answer);
  Trim(text);
  UpperText(text);
  const size_t len = std::strlen(text);
  if (len == 0) return;
  if (len <= 5 && std::strncmp(text, "CLEAR", len) == 0) {
    MarkAll(kMarkOff);
    return;
  }
  if (len <= 3 && std::strncmp(text, "ALL", len) == 0) {
    MarkAll(kMarkOn);
    return;
  }
  // Numbers beyond the page after the last select nothing; the range is kept to them.
  const int limit = DirSlotCount() + dirState.entriesPerPage;
  const char* p = text;
  auto separator = [](char c) { return c == ' ' || c == ',' || c == ';'; };
  auto number = [&](int* out) {
    if (*p < '0' || *p > '9') return false;
    int v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
      if (v < 1000000) v = v * 10 + (*p - '0');
    *out = v;
    return true;
  };
  while (*p) {
    while (separator(*p)) ++p;
    if (*p == 0) break;
    int first = 0;
    if (!number(&first)) {
      ++p;  // not a number: read past it
      continue;
    }
    int last = first;
    if (*p == '-') {
      ++p;
      if (!number(&last)) last = first;
    }
    if (last > limit) last = limit;
    for (int n = first; n <= last; ++n) DirToggleMark(n);
  }
}

void DirMarkList() {
  WinOpen(20, 1, 70, 5, "Mark");
  ConPuts("\r\n Enter #'s, ALL or CLEAR: ");
  char text[23] = {};
  const bool esc = InputEmpty(text, 22, 0);
  WinClose();
  if (esc || text[0] == 0) return;
  const int shown = dirState.page;
  DirMarkAnswer(text);
  UpperText(text);
  const bool all = std::strncmp(text, "CLEAR", std::strlen(text)) == 0 ||
                   std::strncmp(text, "ALL", std::strlen(text)) == 0;
  if (all || dirState.page != shown) DirScreenDrawRows(1);
}
