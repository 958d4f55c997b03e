// The directory file: the record layout, the header and its scrambling, opening, creating,
// pages and single entries.
#include <cstring>

#include "base/files.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/timing.h"
#include "config/screentext.h"
#include "console/video.h"
#include "console/window.h"
#include "directory/directory.h"
#include "platform/dos.h"

// Turns directory records and the file header into bytes and back, and keeps one open file handle
// and one page of decoded entries in dirState. DirOpen has to succeed before pages or entries can
// be read; it reads and unscrambles the header, checks its tag, and hands over to DirCreate if the
// file cannot be opened or read. Entry numbers start at 1 and pages at 0, and both are turned into
// file offsets through DirEntryOffset. Reads pass through DirDecodeEntry, which replaces
// out-of-range settings, and writes pass through DirEncodeEntry, with DirWriteEntry also
// refreshing the loaded page.
DirectoryState dirState;
CurrentCallRecord CurrentCall;
DirectoryHooks directoryHooks;

namespace {

// The header key constant and the seed offset of the scrambling.
constexpr uint16_t kHeaderKey = 0x5AC3;
constexpr int kSeedOffset = 76;

// The running key of the header: a 16-bit linear congruential sequence from the seed, one
// step per byte, its high byte mixed with the position.
void HeaderKeys(uint16_t seed, uint8_t* keys) {
  uint16_t s = seed;
  for (int i = 0; i < kDirHeaderSize; ++i) {
    // The unsigned constants make the product wrap instead of overflowing a signed int, and the
    // cast keeps the low 16 bits. Seed 1 gives 39022, which is 0x986E, so the key for position 0
    // is 0x98.
    s = uint16_t(s * 25173u + 13849u);
    keys[i] = uint8_t((s >> 8) ^ uint8_t(i));
  }
}

uint16_t Get16(const uint8_t* p) {
  return uint16_t(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p) {
  // Each byte is widened before its shift, because a top byte of 128 or more shifted by 24 would
  // not fit a signed int.
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A text field: its bytes as they are, the last one always the terminator.
template <size_t N>
void GetText(char (&field)[N], const uint8_t* p) {
  // N comes from the array itself, so the declared size of a field is also its width in the file.
  // Resizing one would make it overlap the next offset or leave a gap: the name, for example, has
  // bytes 2 to 32 before the hours start at 33.
  std::memcpy(field, p, N);
  field[N - 1] = '\0';
}
template <size_t N>
void PutText(uint8_t* p, const char (&field)[N]) {
  std::memcpy(p, field, N);
  p[N - 1] = 0;
}

bool BaudValid(uint32_t baud) {
  switch (baud) {
    case 0:
    case 300:
    case 1200:
    case 2400:
    case 4800:
    case 9600:
    case 19200:
    case 38400:
    case 115200:
      return true;
    default:
      return false;
  }
}

bool ProtocolValid(uint8_t key) {
  // The letters A to L are the built-in protocols; M to the backslash are 16 keys that index the
  // external protocol table from 0.
  return (key >= 'A' && key <= '\\') || key == kProtocolNone || key == kProtocolUnset;
}

int64_t FileLength() {
  // A closed file counts as empty, so the slot and page counts come out as 0.
  if (!dirState.fileOpen) return 0;
  return DosFileSize(dirState.handle);
}

}  // namespace

void DirEncodeEntry(const DirEntry& e, uint8_t* out) {
  std::memset(out, 0, kDirEntrySize);
  out[0] = e.status;
  out[1] = e.mark;
  PutText(out + 2, e.name);
  PutText(out + 33, e.hours);
  PutText(out + 45, e.password);
  Put16(out + 76, e.calls);
  Put32(out + 78, e.connectMinutes);
  Put32(out + 82, e.uploadBytes);
  Put32(out + 86, e.downloadBytes);
  PutText(out + 90, e.phone);
  PutText(out + 115, e.lastDate);
  PutText(out + 124, e.lastTime);
  Put32(out + 130, e.baud);
  out[134] = e.parity;
  out[135] = e.dataBits;
  out[136] = e.stopBits;
  out[137] = e.protocol;
  PutText(out + 138, e.logonScript);
  out[151] = uint8_t(e.emulation);
  out[152] = uint8_t(e.strip);
  out[153] = uint8_t(e.halfDuplex);
  PutText(out + 154, e.comment1);
  out[187] = e.reserved187;
  PutText(out + 188, e.comment2);
  out[231] = e.reserved231;
  PutText(out + 232, e.cityCode);
  PutText(out + 240, e.dialScript);
  std::memcpy(out + 253, e.reserved253, 3);
}

// Decoding is not an exact inverse of encoding: an unknown baud rate becomes 0, a parity byte of 7
// becomes 0 and data bits of 5 become 8. Reading an entry and writing it back can therefore change
// its bytes. The status is kept as it is, 0 meaning in use and anything else free.
void DirDecodeEntry(const uint8_t* in, DirEntry* e) {
  e->status = in[0];
  // Any other byte would be printed as a control character in front of the name.
  e->mark = in[1] == kMarkOn ? kMarkOn : kMarkOff;
  GetText(e->name, in + 2);
  GetText(e->hours, in + 33);
  GetText(e->password, in + 45);
  e->calls = Get16(in + 76);
  e->connectMinutes = Get32(in + 78);
  e->uploadBytes = Get32(in + 82);
  e->downloadBytes = Get32(in + 86);
  GetText(e->phone, in + 90);
  GetText(e->lastDate, in + 115);
  GetText(e->lastTime, in + 124);
  e->baud = Get32(in + 130);
  if (!BaudValid(e->baud)) e->baud = 0;
  e->parity = in[134] <= 3 ? in[134] : 0;
  e->dataBits = (in[135] == 7 || in[135] == 8) ? in[135] : 8;
  e->stopBits = (in[136] == 1 || in[136] == 2) ? in[136] : 1;
  e->protocol = ProtocolValid(in[137]) ? in[137] : kProtocolNone;
  GetText(e->logonScript, in + 138);
  e->emulation = char(in[151]);
  e->strip = char(in[152]);
  e->halfDuplex = char(in[153]);
  GetText(e->comment1, in + 154);
  e->reserved187 = in[187];
  GetText(e->comment2, in + 188);
  e->reserved231 = in[231];
  GetText(e->cityCode, in + 232);
  GetText(e->dialScript, in + 240);
  std::memcpy(e->reserved253, in + 253, 3);
}

DirEntry DirNewEntry() {
  DirEntry e;
  e.mark = kMarkOff;
  e.protocol = kProtocolUnset;
  e.baud = uint32_t(Settings.defaultBaud);
  if (!BaudValid(e.baud)) e.baud = 0;
  e.dataBits = 8;
  e.stopBits = 1;
  e.parity = 0;
  return e;
}

void DirHeaderBuild(uint8_t* header) {
  std::memset(header, 0, kDirHeaderSize);
  std::memcpy(header + 2, kDirFormatTag, sizeof kDirFormatTag);
}

void DirHeaderScramble(uint8_t* header) {
  // The seed has to be read before the loop, which also changes the two bytes that hold it.
  const uint16_t seed = Get16(header + kSeedOffset);
  uint8_t keys[kDirHeaderSize];
  HeaderKeys(seed, keys);
  for (int i = 0; i < kDirHeaderSize; ++i) header[i] ^= keys[i];
  // Overwrites the scrambled seed bytes with the seed masked by the constant, so
  // DirHeaderUnscramble can recover it before it knows any keys. Scrambling twice does not restore
  // the header.
  Put16(header + kSeedOffset, uint16_t(seed ^ kHeaderKey));
}

void DirHeaderUnscramble(uint8_t* header) {
  const uint16_t seed = uint16_t(Get16(header + kSeedOffset) ^ kHeaderKey);
  uint8_t keys[kDirHeaderSize];
  HeaderKeys(seed, keys);
  for (int i = 0; i < kDirHeaderSize; ++i) header[i] ^= keys[i];
  Put16(header + kSeedOffset, seed);
}

// Works only on an unscrambled header, since the tag bytes are scrambled along with the rest.
bool DirHeaderTagOk(const uint8_t* header) {
  return std::memcmp(header + 2, kDirFormatTag, sizeof kDirFormatTag) == 0;
}

uint32_t DirEntryOffset(int n) {
  // Entry 1 starts right after the header. The callers in this file pass only numbers from 1 up; 0
  // would point in front of the first record.
  return uint32_t(kDirHeaderSize) + uint32_t(n - 1) * uint32_t(kDirEntrySize);
}

void DirFileName(char* out, size_t size, const char* name) {
  FormatText(out, size, "%s\\%s.DIR", Settings.directoryPath, name);
}

bool DirCreate(const char* path, bool verbose) {
  if (verbose) ConPrintAt(28, 10, "Creating Phone Directory");
  uint8_t header[kDirHeaderSize];
  DirHeaderBuild(header);
  DirHeaderScramble(header);
  bool ok = false;
  int handle = CreateRetry(path);
  if (handle >= 0) {
    ok = WriteRetry(handle, header, kDirHeaderSize) == kDirHeaderSize;
    // A failed close counts as a failed write, so the user gets the same message.
    if (CloseReport(handle, path) < 0) ok = false;
  }
  if (!ok) {
    ShowScreenText(3);
    AnyKey(0);
    return false;
  }
  // Reopens the new file in the mode DirOpen uses, so later reads and writes work the same
  // whichever function opened it.
  handle = DosOpen(path, ShareMode(kDosReadWrite));
  if (handle < 0) return false;
  if (ReadRetry(handle, header, kDirHeaderSize) != kDirHeaderSize) {
    DosClose(handle);
    return false;
  }
  DirHeaderUnscramble(header);
  dirState.handle = int16_t(handle);
  dirState.fileOpen = 1;
  return true;
}

bool DirOpen(bool verbose) {
  DirCloseFile();
  DirFileName(dirState.fileName, sizeof dirState.fileName, Settings.directoryName);
  // Zeroed so that a short read still leaves every byte defined for the unscrambling.
  uint8_t header[kDirHeaderSize] = {};
  int handle = DosOpen(dirState.fileName, ShareMode(kDosReadWrite));
  int got = handle >= 0 ? ReadRetry(handle, header, kDirHeaderSize) : -1;
  if (handle < 0 || got < 0) {
    if (handle >= 0) DosClose(handle);
    return DirCreate(dirState.fileName, verbose);
  }
  DirHeaderUnscramble(header);
  // A file shorter than the header is not recreated: it fails the tag check like a foreign one.
  if (got < kDirHeaderSize || !DirHeaderTagOk(header)) {
    DosClose(handle);
    ConPrintf(
        "\r\n ERROR: The phone dir '%s' is not in KX RELAY 15.10 format.\r\n\t       Use "
        "'KX_UTIL.COM' to convert to the new format.",
        dirState.fileName);
    DelaySeconds(5);
    return false;
  }
  // The handle is published only after the tag check; DirCloseFile ran first, so a failed open
  // leaves the state closed.
  dirState.handle = int16_t(handle);
  dirState.fileOpen = 1;
  return true;
}

// Neither creates a missing file nor looks at the header.
bool DirOpenFile() {
  DirCloseFile();
  DirFileName(dirState.fileName, sizeof dirState.fileName, Settings.directoryName);
  int handle = DosOpen(dirState.fileName, ShareMode(kDosReadWrite));
  if (handle < 0) return false;
  dirState.handle = int16_t(handle);
  dirState.fileOpen = 1;
  return true;
}

// Can be called repeatedly. It leaves the loaded page alone, so a caller that must not reuse it
// resets loadedPage itself.
void DirCloseFile() {
  if (dirState.fileOpen && dirState.handle >= 0) DosClose(dirState.handle);
  dirState.handle = -1;
  dirState.fileOpen = 0;
}

int DirSlotCount() {
  const int64_t length = FileLength();
  // Rounds down, so a record cut short at the end is not counted here, while DirPageCount rounds
  // up and includes it.
  return length > kDirHeaderSize ? int((length - kDirHeaderSize) / kDirEntrySize) : 0;
}

int DirPageCount() {
  const int64_t length = FileLength();
  if (length <= kDirHeaderSize) return 0;
  const int64_t pageBytes = int64_t(dirState.entriesPerPage) * kDirEntrySize;
  // With 15 entries to a page, 30 records make 2 pages and 31 make 3.
  return int((length - kDirHeaderSize + pageBytes - 1) / pageBytes);
}

void DirLoadPage(int p) {
  const int perPage = dirState.entriesPerPage;
  int filled = 0;
  uint8_t raw[kDirEntrySize];
  if (dirState.fileOpen && p >= 0) {
    for (; filled < perPage; ++filled) {
      const int n = p * perPage + filled + 1;
      if (SeekCheck(dirState.handle, int32_t(DirEntryOffset(n)), 0) < 0) break;
      const int got = ReadRetry(dirState.handle, raw, kDirEntrySize);
      if (got <= 0) break;
      // A last record cut short by the end of the file: its missing bytes read as zeros.
      if (got < kDirEntrySize) std::memset(raw + got, 0, size_t(kDirEntrySize - got));
      DirDecodeEntry(raw, &dirState.entries[size_t(filled)]);
    }
  }
  // Every slot after the last one filled is all zeros and free.
  static const uint8_t kZeros[kDirEntrySize] = {};
  // Runs to the array's full size, not just the page's, so no entry of an earlier page stays
  // behind.
  for (int i = filled; i < kMaxEntriesPerPage; ++i) {
    DirEntry& slot = dirState.entries[size_t(i)];
    DirDecodeEntry(kZeros, &slot);
    // Decoding zeros yields defaults such as 8 data bits and 1 stop bit, so these are cleared
    // again. Status becomes 1 because 0 would mark the slot as in use.
    slot.mark = 0;
    slot.dataBits = 0;
    slot.stopBits = 0;
    slot.protocol = 0;
    slot.status = 1;
  }
  dirState.loadedPage = p;
}

bool DirReadEntry(int n, DirEntry* entry) {
  if (!dirState.fileOpen || n < 1) return false;
  if (SeekCheck(dirState.handle, int32_t(DirEntryOffset(n)), 0) < 0) return false;
  uint8_t raw[kDirEntrySize];
  // Needs a whole record, unlike DirLoadPage, which pads a short one; on failure the caller's
  // entry is untouched.
  if (ReadRetry(dirState.handle, raw, kDirEntrySize) != kDirEntrySize) return false;
  DirDecodeEntry(raw, entry);
  return true;
}

bool DirWriteEntry(int n, const DirEntry& entry) {
  if (!dirState.fileOpen || n < 1) return false;
  const int perPage = dirState.entriesPerPage;
  // Keeps the page in memory in step with the file. With 15 to a page, entry 31 is slot 0 of page
  // 2.
  if (dirState.loadedPage >= 0 && (n - 1) / perPage == dirState.loadedPage)
    dirState.entries[size_t((n - 1) % perPage)] = entry;
  if (SeekCheck(dirState.handle, int32_t(DirEntryOffset(n)), 0) < 0) return false;
  uint8_t raw[kDirEntrySize];
  DirEncodeEntry(entry, raw);
  return WriteRetry(dirState.handle, raw, kDirEntrySize) == kDirEntrySize;
}

// Finds the lowest free slot, giving a page from 0 and a position from 1. It leaves the page it
// searched last loaded without changing dirState.page, so the screen has to load its own page
// again before drawing.
void DirFindFreeSlot(int* page, int* position) {
  const int pages = DirPageCount();
  // The page after the last is all free, so the search always ends.
  for (int p = 0; p <= pages; ++p) {
    DirLoadPage(p);
    for (int i = 0; i < dirState.entriesPerPage; ++i) {
      if (dirState.entries[size_t(i)].status != 0) {
        *page = p;
        *position = i + 1;
        return;
      }
    }
  }
  *page = pages;
  *position = 1;
}

void DirSetScreenRows(int rows) {
  if (dirState.screenOpen) return;  // the open screen keeps the page it allocated
  // Entries fill window rows 3 to rows - 7, just above the rule at rows - 6. A 25-row screen gives
  // 16 entries on rows 3 to 18, before the cap.
  int perPage = rows - 9;
  if (perPage < 1) perPage = 1;
  if (perPage > kMaxEntriesPerPage) perPage = kMaxEntriesPerPage;
  if (perPage != dirState.entriesPerPage) {
    dirState.entriesPerPage = perPage;
    // Under a new page size the same page number covers other entries, so the loaded page is no
    // longer valid.
    dirState.loadedPage = -1;
    if (dirState.position > perPage) dirState.position = perPage;
  }
}

// Overwrites the file handle too, so an open file has to be closed with DirCloseFile first. The
// hooks must be set again afterwards.
void DirectoryReset() {
  dirState = DirectoryState{};
  CurrentCall = CurrentCallRecord{};
  directoryHooks = DirectoryHooks{};
}
