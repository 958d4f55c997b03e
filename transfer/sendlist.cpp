// The send list: built from file patterns with DOS wild cards, and the pick list that
// lets the user tag the files to send.
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "base/files.h"
#include "base/settings.h"
#include "base/text.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/dos.h"
#include "serial/uart.h"
#include "transfer/framing.h"
#include "transfer/frontend.h"
#include "transfer/sender.h"
#include "transfer/xferui.h"

// Turns a string of DOS patterns into a doubly linked list of matching files, lets the user narrow
// it on screen, and copies the remaining paths to the sender's own list. BuildSendList replaces
// the old list and tags each file, so its result can be sent whole; PickList clears those tags and
// keeps only what the user marks. SendListToSender comes last, because later changes here do not
// reach the sender's list. The entries are owned through SendListHead and freed by Unlink.
SendListEntry* SendListHead = nullptr;

namespace {

// The sender takes this many paths; a list never grows beyond what it can send.
constexpr int kSendListLimit = 256;
constexpr uint32_t kCoreReserve = 2048;

SendListEntry* SendListTail() {
  SendListEntry* e = SendListHead;
  while (e != nullptr && e->next != nullptr) e = e->next;
  return e;
}

void Append(SendListEntry* entry) {
  SendListEntry* tail = SendListTail();
  entry->previous = tail;
  entry->next = nullptr;
  if (tail == nullptr)
    SendListHead = entry;
  else
    tail->next = entry;
}

// Frees the entry as well as detaching it, so a caller walking the list must read the next link
// beforehand.
void Unlink(SendListEntry* entry) {
  if (entry->previous != nullptr)
    entry->previous->next = entry->next;
  else
    SendListHead = entry->next;
  if (entry->next != nullptr) entry->next->previous = entry->previous;
  delete entry;
}

const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != 0; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  return base;
}

}  // namespace

void SendListEmpty() {
  while (SendListHead != nullptr) Unlink(SendListHead);
}

int SendListCount() {
  int n = 0;
  for (SendListEntry* e = SendListHead; e != nullptr; e = e->next) ++n;
  return n;
}

// Clearing the sender's list first keeps a repeated call from queuing the files twice.
void SendListToSender() {
  SendListClear();
  for (SendListEntry* e = SendListHead; e != nullptr; e = e->next) SendListAdd(e->path);
}

int BuildSendList(const char* patterns, int64_t* total) {
  SendListEmpty();
  *total = 0;
  transferAlive = 1;
  ComDrainFlush();
  int files = 0;
  char pattern[kTransferNameMax * 2 + 2];
  const char* p = patterns;
  while (*p != 0) {
    while (*p == ' ' || *p == ';') ++p;
    size_t n = std::strcspn(p, " ;");
    if (n == 0) break;
    FormatText(pattern, sizeof pattern, "%.*s", int(n), p);
    p += n;
    // The directory part as given, then each plain or read-only file that matches.
    const char* base = BaseName(pattern);
    // The finder returns bare names, so this prefix is put back before each one: "C:\UP\*.ZIP"
    // gives 6, and a found A.ZIP becomes "C:\UP\A.ZIP".
    const int dirLength = int(base - pattern);
    DosFindData found;
    int matches = 0;
    bool full = false;
    for (int r = DosFindFirst(pattern, kAttrReadOnly | kAttrArchive, &found); r == 0;
         r = DosFindNext(&found)) {
      if (found.attr & (kAttrDirectory | kAttrVolume)) continue;
      if (DosFreeMemory() < kCoreReserve || files >= kSendListLimit) {
        XferPrint("\r\nOut of core!");
        full = true;
        break;
      }
      // Room for one character beyond the limit plus the terminator, so even a result cut to the
      // buffer still measures as too long.
      char path[kSendListPathMax + 2];
      const int length = FormatText(path, sizeof path, "%.*s%s", dirLength, pattern, found.name);
      // A path that does not fit would name another file: it is refused, not cut.
      if (length > kSendListPathMax) {
        ShowCannotAccess(path);
        // The refused file does not count as a match, so a pattern whose finds were all refused is
        // reported again below and sets result 3.
        continue;
      }
      auto* entry = new (std::nothrow) SendListEntry;
      if (entry == nullptr) {
        XferPrint("\r\nOut of core!");
        full = true;
        break;
      }
      CopyBounded(entry->path, path, sizeof entry->path);
      // Only the entry's size is capped at 2147483647; the total adds the full size.
      entry->size = int32_t(found.size > 0x7FFFFFFF ? 0x7FFFFFFF : found.size);
      entry->tagged = 1;
      Append(entry);
      *total += found.size;
      ++files;
      ++matches;
    }
    DosFindClose(&found);
    // The files gathered so far stay in the list and are counted; the remaining patterns are
    // skipped.
    if (full) break;
    // Only a bare "*.*" may match nothing silently; with a directory in front it is reported like
    // other patterns.
    if (matches == 0 && std::strcmp(pattern, "*.*") != 0) {
      ShowCannotAccess(pattern);
      sender.result = 3;
    }
  }
  return files;
}

int PickList() {
  // Untagged, sorted by path: passes forward and backward until nothing moves.
  int count = 0;
  for (SendListEntry* e = SendListHead; e != nullptr; e = e->next) {
    e->tagged = 0;
    ++count;
  }
  if (count == 0) return 0;
  // Swaps move path and size between entries and leave the links alone, so the walk stays valid;
  // tags need no swap, being all 0 here. Equal paths are not swapped, otherwise duplicates would
  // keep the loop running forever.
  for (bool moved = true; moved;) {
    moved = false;
    for (SendListEntry* e = SendListHead; e != nullptr && e->next != nullptr; e = e->next) {
      if (std::strcmp(e->path, e->next->path) > 0) {
        SendListEntry t = *e;
        std::memcpy(e->path, e->next->path, sizeof e->path);
        e->size = e->next->size;
        std::memcpy(e->next->path, t.path, sizeof t.path);
        e->next->size = t.size;
        moved = true;
      }
    }
    for (SendListEntry* e = SendListTail(); e != nullptr && e->previous != nullptr;
         e = e->previous) {
      if (std::strcmp(e->previous->path, e->path) > 0) {
        SendListEntry t = *e;
        std::memcpy(e->path, e->previous->path, sizeof e->path);
        e->size = e->previous->size;
        std::memcpy(e->previous->path, t.path, sizeof t.path);
        e->previous->size = t.size;
        moved = true;
      }
    }
  }
  // Gives the rows access by index; the pointers hold because nothing is unlinked until the key
  // loop has ended.
  std::vector<SendListEntry*> rows;
  for (SendListEntry* e = SendListHead; e != nullptr; e = e->next) rows.push_back(e);
  WinOpen(61, 1, 80, ScreenRows, "[Esc] Exit");
  CursorHide();
  const int height = WinBottom - WinTop + 1;
  int current = 0, top = 0;
  for (;;) {
    if (current < top) top = current;
    // Scrolls just far enough: with height 20 and top 0, moving to entry 20 makes top 1.
    if (current >= top + height) top = current - height + 1;
    for (int line = 0; line < height; ++line) {
      const int i = top + line;
      GotoXY(1, line + 1);
      if (i == current)
        SetColor(Settings.hiliteFg, Settings.hiliteBg);
      else
        SetColor(Settings.windowFg, Settings.windowBg);
      if (i < int(rows.size())) {
        char text[32];
        FormatText(text, sizeof text, "%c%-12.12s", rows[size_t(i)]->tagged ? 0x10 : ' ',
                   BaseName(rows[size_t(i)]->path));
        ConPuts(text);
      }
      // Also runs for lines past the last entry, blanking them.
      ClearToEol();
    }
    SetColor(Settings.windowFg, Settings.windowBg);
    char key[kKeyTextSize] = {};
    const int c = KeyGet(key);
    const int last = int(rows.size()) - 1;
    if (key[1] == 0) {
      if (c == 27) break;
      if (c == 13 || c == ' ') rows[size_t(current)]->tagged ^= 1;
      continue;
    }
    switch (uint8_t(key[1])) {
      case 71:  // Home
        current = 0;
        break;
      case 72:  // Up
      case 75:  // Left
        if (current > 0) --current;
        break;
      case 80:  // Down
      case 77:  // Right
        if (current < last) ++current;
        break;
      case 73:  // PgUp
        current = current > height ? current - height : 0;
        break;
      case 81:  // PgDn
        current = current + height < last ? current + height : last;
        break;
      case 79:  // End
        current = last;
        break;
      default:
        break;
    }
  }
  CursorShow();
  WinClose();
  // Leaving without a tag empties the list and returns 0.
  for (SendListEntry* e = SendListHead; e != nullptr;) {
    SendListEntry* next = e->next;
    if (!e->tagged) Unlink(e);
    e = next;
  }
  return SendListCount();
}
