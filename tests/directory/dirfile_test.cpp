// The directory file: header scrambling and tag check, the record layout against a golden
// file from a reviewed hex listing, pages, free slots, and damaged or foreign files.
#include <string>
#include <vector>

#include "tests/directory/dir_fixture.h"

namespace {

// KX.DIR holding one entry, as reviewed byte by byte. The header is the plain header (tag
// "KX RELAY 15.10" at offset 2, seed 0) scrambled with the program's key sequence: key byte i
// is the high byte of s = s * 25173 + 13849 (16 bits, s starting at the seed, one step per
// byte) XOR i; bytes 76-77 then hold the seed XOR 5AC3h. Computed by a separate script from
// that description, not by the program.
const char kGoldenHeader[] =
    "\x36\xBF\x30\x18\x12\xB8\x89\x32\x33\x1A\x64\xE5\xD6\x0A\xB0\xD0"
    "\xD0\x3B\x49\x7B\x4E\x3C\xAB\x54\x7F\x59\x1B\xA5\xC9\xD0\xAD\x4C"
    "\xEF\x4A\x82\xE3\xE5\xD3\xF5\x26\x70\xA3\xB2\x7B\x53\xA9\x55\x04"
    "\x52\x4E\x7B\x7E\x59\x62\x3B\x84\x75\x10\x29\xAC\xD0\x6D\xD6\x48"
    "\x38\x29\x14\x4D\x19\x08\x2D\x1E\x0D\x52\x38\xD9\xC3\x5A\xB6\x78"
    "\x43\x75\x95\x50\xC4\x83\xBB\xA4\x1A\x3B\xEF\x1A\x48\x7E\xF2\x34"
    "\x52\xD4\xFF\x4F\x6C\x91\xF2\xE6\x2B\x95\xB7\xCF\xA1\x47\x6A\x7C"
    "\xA4\x68\xA4\xFA\xB0\xD0\x28\x74\x3F\x92\x92\xC0\x37\x38\x7E\x50";
// Entry 1: in use, marked; "Night Owl BBS", "24 hrs", "secret"; 7 calls, 125 minutes, 4096
// bytes up, 70000 down; "-5551212*", " 3-05-90", "14:07"; 2400 baud, even, 7 data, 2 stop,
// protocol "F"; "OWL.SCR"; VT100 T, strip F, half duplex F; two comments; "NYCNY";
// "DIALOWL".
const char kGoldenEntry[] =
    "\x00\x10\x4E\x69\x67\x68\x74\x20\x4F\x77\x6C\x20\x42\x42\x53\x00"  // 0: status, mark, name
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x32\x34\x20\x68\x72\x73\x00\x00\x00\x00\x00\x00\x73\x65\x63"  // 33 hours, 45 password
    "\x72\x65\x74\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x07\x00\x7D\x00"  // 76 calls, 78 minutes
    "\x00\x00\x00\x10\x00\x00\x70\x11\x01\x00\x2D\x35\x35\x35\x31\x32"  // 82 up, 86 down, 90 phone
    "\x31\x32\x2A\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x20\x33\x2D\x30\x35\x2D\x39\x30\x00\x31\x34\x3A\x30"  // 115 date, 124 time
    "\x37\x00\x60\x09\x00\x00\x01\x07\x02\x46\x4F\x57\x4C\x2E\x53\x43"  // 130 baud ... 138 logon
    "\x52\x00\x00\x00\x00\x00\x00\x54\x46\x46\x66\x69\x72\x73\x74\x20"  // 151-153, 154 comment 1
    "\x63\x6F\x6D\x6D\x65\x6E\x74\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x73\x65\x63\x6F"  // 188 comment 2
    "\x6E\x64\x20\x63\x6F\x6D\x6D\x65\x6E\x74\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x4E\x59\x43\x4E\x59\x00\x00\x00"   // 232 city code
    "\x44\x49\x41\x4C\x4F\x57\x4C\x00\x00\x00\x00\x00\x00\x00\x00\x00";  // 240 dial script

// Joins the two reviewed images into one whole file of 128 + 256 = 384 bytes. The lengths are
// passed explicitly because both images contain zero bytes, at which a plain conversion from a C
// string would stop, and because each literal carries a closing NUL that is not part of the file.
std::string Golden() {
  return std::string(kGoldenHeader, kDirHeaderSize) + std::string(kGoldenEntry, kDirEntrySize);
}

// The decoded counterpart of kGoldenEntry; change one and the other must follow. Numbers lie low
// byte first in the record: 70000 is 11170h, so offsets 86-89 hold 70 11 01 00, and 2400 is 960h,
// so offsets 130-133 hold 60 09 00 00. The call count takes two bytes at 76, while the minutes
// take four at 78.
DirEntry GoldenEntry() {
  DirEntry e;
  e.status = 0;
  e.mark = kMarkOn;
  CopyBounded(e.name, "Night Owl BBS");
  CopyBounded(e.hours, "24 hrs");
  CopyBounded(e.password, "secret");
  e.calls = 7;
  e.connectMinutes = 125;
  e.uploadBytes = 4096;
  e.downloadBytes = 70000;
  CopyBounded(e.phone, "-5551212*");
  CopyBounded(e.lastDate, " 3-05-90");
  CopyBounded(e.lastTime, "14:07");
  e.baud = 2400;
  e.parity = 1;
  e.dataBits = 7;
  e.stopBits = 2;
  e.protocol = 'F';
  CopyBounded(e.logonScript, "OWL.SCR");
  e.emulation = 'T';
  e.strip = 'F';
  e.halfDuplex = 'F';
  CopyBounded(e.comment1, "first comment");
  CopyBounded(e.comment2, "second comment");
  CopyBounded(e.cityCode, "NYCNY");
  CopyBounded(e.dialScript, "DIALOWL");
  return e;
}

class DirFileTest : public DirTest {};

// Scrambling must undo exactly for different seeds, because the seed itself travels in the header
// and has to be recovered before the other bytes can be. The last step scrambles the recovered
// header again and expects the same disk bytes, which holds only if the seed came back unchanged
// as well.
TEST_F(DirFileTest, HeaderRoundTripKeepsEveryByteAndTheSeed) {
  for (uint16_t seed : {0, 1, 0x1234, 0xFFFF}) {
    uint8_t plain[kDirHeaderSize];
    // The factor 7 is odd, so the 128 values are all different and a byte that ends up in another
    // place shows in the comparison.
    for (int i = 0; i < kDirHeaderSize; ++i) plain[i] = uint8_t(i * 7 + 3);
    // The seed replaces two pattern bytes, low byte first: 1234h puts 34h at 76 and 12h at 77.
    plain[76] = uint8_t(seed);
    plain[77] = uint8_t(seed >> 8);
    uint8_t disk[kDirHeaderSize];
    std::memcpy(disk, plain, sizeof disk);
    DirHeaderScramble(disk);
    EXPECT_NE(std::memcmp(disk, plain, sizeof disk), 0) << "seed " << seed;
    uint8_t back[kDirHeaderSize];
    std::memcpy(back, disk, sizeof back);
    DirHeaderUnscramble(back);
    EXPECT_EQ(std::memcmp(back, plain, sizeof back), 0) << "seed " << seed;
    DirHeaderScramble(back);
    EXPECT_EQ(std::memcmp(back, disk, sizeof back), 0) << "re-scrambling gives the same bytes";
  }
}

// A missing file is created on opening, with a header and no entries, so both counts are 0. The
// new header has seed 0, which makes bytes 76-77 on disk C3h 5Ah. The first letter of the tag can
// be checked by hand: the third key step gives 79h, XOR 2 is 7Bh, and 7Bh XOR 'K' (4Bh) is the 30h
// at offset 2.
TEST_F(DirFileTest, FirstOpenCreatesTheGoldenHeader) {
  ASSERT_TRUE(DirOpen(true));
  EXPECT_TRUE(dirState.fileOpen);
  EXPECT_NE(Screen().find("Creating Phone Directory"), std::string::npos);
  EXPECT_EQ(ReadFile(DirPath()), std::string(kGoldenHeader, kDirHeaderSize));
  EXPECT_EQ(DirPageCount(), 0);
  EXPECT_EQ(DirSlotCount(), 0);
}

// Tests the encoder against bytes that did not come from the program. DirOpen(false) has to create
// the file here, as none was written before; entry 1 then lands directly after the header, and the
// comparison of the whole file also catches stray bytes in the gaps or after the record.
TEST_F(DirFileTest, EntryIsWrittenFieldByFieldAsTheGoldenFile) {
  ASSERT_TRUE(DirOpen(false));
  ASSERT_TRUE(DirWriteEntry(1, GoldenEntry()));
  DirCloseFile();
  EXPECT_EQ(ReadFile(DirPath()), Golden());
}

// Tests the decoder on a file that the program's own writer never touched. Encoding the result
// again shows that no stored byte was lost, but a mistake made alike in both directions, such as
// two swapped fields, would cancel out there. The separate checks of single values are what catch
// that.
TEST_F(DirFileTest, GoldenFileReadsBackEveryField) {
  WriteTempFile("KX.DIR", Golden());
  ASSERT_TRUE(DirOpen(false));
  DirEntry e;
  ASSERT_TRUE(DirReadEntry(1, &e));
  uint8_t again[kDirEntrySize];
  DirEncodeEntry(e, again);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(again), kDirEntrySize),
            std::string(kGoldenEntry, kDirEntrySize));
  EXPECT_STREQ(e.name, "Night Owl BBS");
  EXPECT_EQ(e.calls, 7);
  EXPECT_EQ(e.downloadBytes, 70000u);
  EXPECT_EQ(e.baud, 2400u);
  EXPECT_EQ(e.parity, 1);
  EXPECT_EQ(e.dataBits, 7);
  EXPECT_EQ(e.stopBits, 2);
  EXPECT_EQ(e.protocol, 'F');
  EXPECT_STREQ(e.dialScript, "DIALOWL");
}

// A header that unscrambles properly but carries another tag must be refused without harm to the
// entries behind it. The header is unscrambled, changed and scrambled again, because a byte
// altered directly on disk would test a broken header and not a foreign version.
TEST_F(DirFileTest, ForeignTagIsRefusedWithTheFullPath) {
  std::string image = HeaderBytes();
  uint8_t header[kDirHeaderSize];
  std::memcpy(header, image.data(), kDirHeaderSize);
  DirHeaderUnscramble(header);
  // The tag starts at offset 2, so offset 14 is its thirteenth character, the first digit after
  // the point.
  header[14] = '0';  // "KX RELAY 15.00": another version
  DirHeaderScramble(header);
  WriteTempFile("KX.DIR", std::string(reinterpret_cast<char*>(header), kDirHeaderSize) +
                              EntryBytes(Entry("Kept")));
  // Time is read from the fixture's fake clock, so the five seconds the message stays pass on that
  // clock, inside DirOpen.
  const int64_t before = PcNowMs();
  EXPECT_FALSE(DirOpen(false));
  EXPECT_FALSE(dirState.fileOpen);
  EXPECT_GE(PcNowMs() - before, 5000) << "the message stays 5 seconds";
  // The rows joined, so that a message wrapped at the screen's edge reads as one text.
  std::string screen;
  for (int row = 1; row <= 25; ++row) screen += At(1, row, 80);
  EXPECT_NE(screen.find("ERROR: The phone dir '" + TempDir()), std::string::npos) << screen;
  EXPECT_NE(screen.find("is not in KX RELAY 15.10 format."), std::string::npos);
  EXPECT_NE(screen.find("Use 'KX_UTIL.COM' to convert to the new format."), std::string::npos);
  EXPECT_EQ(DiskSlots(), 1) << "nothing lost";
  EXPECT_STREQ(DiskEntry(1).name, "Kept");
}

// An existing file that is too short is treated differently from a missing one: it is refused and
// not replaced by a new header, which would destroy what the user had. The length 127 is the
// sharpest case, since tag (offsets 2-15) and seed (76-77) are complete and just the last header
// byte is missing.
TEST_F(DirFileTest, ShortOrEmptyFilesFailTheTagCheckAndAreNotRecreated) {
  for (size_t length : {size_t(0), size_t(1), size_t(127)}) {
    WriteTempFile("KX.DIR", HeaderBytes().substr(0, length));
    EXPECT_FALSE(DirOpen(false)) << length;
    EXPECT_EQ(ReadFile(DirPath()).size(), length) << "the file is left as it was";
  }
}

// A record filled with 'x' has no terminator in any text, so an unbounded copy would run on into
// the next field. Each text must be cut to its field's size less one: the name occupies offsets 2
// to 32, which is 31 bytes, and so keeps 30 characters. Status and mark are set by hand to make
// the record one in use.
TEST_F(DirFileTest, TextsWithoutTerminatorsAreCutAtTheirLastByte) {
  std::string record(kDirEntrySize, 'x');
  record[0] = 0;
  record[1] = 0x20;
  WriteTempFile("KX.DIR", HeaderBytes() + record);
  ASSERT_TRUE(DirOpen(false));
  DirEntry e;
  ASSERT_TRUE(DirReadEntry(1, &e));
  EXPECT_EQ(std::strlen(e.name), 30u);
  EXPECT_EQ(std::strlen(e.hours), 11u);
  EXPECT_EQ(std::strlen(e.password), 30u);
  EXPECT_EQ(std::strlen(e.phone), 24u);
  EXPECT_EQ(std::strlen(e.lastDate), 8u);
  EXPECT_EQ(std::strlen(e.lastTime), 5u);
  EXPECT_EQ(std::strlen(e.logonScript), 12u);
  EXPECT_EQ(std::strlen(e.comment1), 32u);
  EXPECT_EQ(std::strlen(e.comment2), 42u);
  EXPECT_EQ(std::strlen(e.cityCode), 7u);
  EXPECT_EQ(std::strlen(e.dialScript), 12u) << "the dial script is terminated too";
  // The page is loaded by a separate call, so the cut is checked there too and not just in
  // DirReadEntry.
  DirLoadPage(0);
  EXPECT_EQ(std::strlen(dirState.entries[0].name), 30u);
}

// Damaged line settings are made safe for every reader, not only the page.
TEST_F(DirFileTest, DamagedRecordsAreMadeSafeWhenAnyRecordIsRead) {
  std::string record = EntryBytes(Entry("Damaged"));
  // Low byte first, 39h 30h reads as 3039h, which is 12345. The offsets used here are those
  // annotated beside kGoldenEntry.
  record[130] = '\x39';  // baud 12345
  record[131] = '\x30';
  record[134] = 9;     // parity
  record[135] = 3;     // data bits
  record[136] = 5;     // stop bits
  record[137] = 0x7F;  // protocol key
  record[1] = 0x0D;    // mark
  WriteTempFile("KX.DIR", HeaderBytes() + record);
  ASSERT_TRUE(DirOpen(false));
  DirEntry e;
  ASSERT_TRUE(DirReadEntry(1, &e));
  // Each unusable value falls back on its own to a default, here no rate, parity 0, 8 data bits
  // and 1 stop bit. The record is still accepted, and undamaged fields such as the name survive.
  EXPECT_EQ(e.baud, 0u);
  EXPECT_EQ(e.parity, 0);
  EXPECT_EQ(e.dataBits, 8);
  EXPECT_EQ(e.stopBits, 1);
  EXPECT_EQ(e.protocol, kProtocolNone);
  EXPECT_EQ(e.mark, kMarkOff);
  EXPECT_STREQ(e.name, "Damaged");
}

// The file holds one whole entry and 100 bytes of a second. Entry 2 starts at 128 + 256 = 384 but
// is incomplete, entry 3 would start beyond the end, and entry 0 is below the first valid number.
// All three reads fail, and the caller's record must keep its old contents, so nothing may be
// decoded into it before the read is known to be complete.
TEST_F(DirFileTest, ShortReadLeavesTheCallersRecordUntouched) {
  WriteTempFile("KX.DIR", HeaderBytes() + EntryBytes(Entry("Whole")) + std::string(100, 'y'));
  ASSERT_TRUE(DirOpen(false));
  DirEntry e = Entry("Caller's");
  EXPECT_FALSE(DirReadEntry(2, &e));
  EXPECT_STREQ(e.name, "Caller's");
  EXPECT_FALSE(DirReadEntry(0, &e));
  EXPECT_FALSE(DirReadEntry(3, &e));
  EXPECT_STREQ(e.name, "Caller's");
}

// Pages count from 0 and entries from 1, while the array of the loaded page is indexed from 0.
// With 16 to a page, 20 entries need two pages, and entry 20 is index 3 of page 1. The remaining
// 12 places lie past the end of the file; they must read as free and nameless, with nothing left
// over from the default or a previous page.
TEST_F(DirFileTest, PagesCountWholeAndPartPagesAndFreeSlotsFollowTheEnd) {
  std::vector<DirEntry> entries;
  for (int i = 1; i <= 20; ++i) entries.push_back(Entry(("BBS " + std::to_string(i)).c_str()));
  WriteDirectory(entries);
  ASSERT_TRUE(DirOpen(false));
  EXPECT_EQ(dirState.entriesPerPage, 16);
  EXPECT_EQ(DirPageCount(), 2);
  DirLoadPage(1);
  EXPECT_STREQ(dirState.entries[0].name, "BBS 17");
  EXPECT_STREQ(dirState.entries[3].name, "BBS 20");
  EXPECT_EQ(dirState.entries[3].status, 0);
  for (int i = 4; i < 16; ++i) {
    EXPECT_EQ(dirState.entries[size_t(i)].status, 1) << i;
    EXPECT_STREQ(dirState.entries[size_t(i)].name, "") << i;
  }
}

// A directory with no entries has a page count of 0, yet the free slot is reported as page 0,
// position 1, so callers can't take the page count as a limit for it. Writing there makes the file
// 128 + 256 = 384 bytes long.
TEST_F(DirFileTest, EmptyDirectoryPutsTheFirstEntryAtOffset128) {
  ASSERT_TRUE(DirOpen(false));
  int page = -1, position = -1;
  DirFindFreeSlot(&page, &position);
  EXPECT_EQ(page, 0);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(DirEntryOffset(1), 128u);
  ASSERT_TRUE(DirWriteEntry(1, Entry("First")));
  EXPECT_EQ(ReadFile(DirPath()).size(), size_t(128 + 256));
}

// The first entry with status 1 is preferred to the end of the file. Index 4 is entry 5, found at
// page 0, position 5, and the slot count staying at 20 shows that the record was overwritten in
// place.
TEST_F(DirFileTest, DeletedSlotIsReusedAndTheFileDoesNotGrow) {
  std::vector<DirEntry> entries;
  for (int i = 1; i <= 20; ++i) entries.push_back(Entry(("BBS " + std::to_string(i)).c_str()));
  entries[4].status = 1;  // entry 5 deleted
  WriteDirectory(entries);
  ASSERT_TRUE(DirOpen(false));
  int page = -1, position = -1;
  DirFindFreeSlot(&page, &position);
  EXPECT_EQ(page, 0);
  EXPECT_EQ(position, 5);
  ASSERT_TRUE(DirWriteEntry(5, Entry("Added")));
  EXPECT_EQ(DiskSlots(), 20);
  EXPECT_STREQ(DiskEntry(5).name, "Added");
}

// Sixteen used entries fill page 0 exactly, so the next slot is page 1, position 1, which is entry
// 1 * 16 + 1 = 17. That page has no bytes in the file yet.
TEST_F(DirFileTest, FullFileAppendsAfterItsLastEntry) {
  std::vector<DirEntry> entries;
  for (int i = 1; i <= 16; ++i) entries.push_back(Entry("Full"));
  WriteDirectory(entries);
  ASSERT_TRUE(DirOpen(false));
  int page = -1, position = -1;
  DirFindFreeSlot(&page, &position);
  EXPECT_EQ(page, 1);
  EXPECT_EQ(position, 1);
}

// The 40 bytes cover status, mark, the whole name and the start of the hours; the phone at offset
// 90 is missing and reads as empty. Loading a page is thus more lenient than DirReadEntry, which
// refuses a part record. Zero filling suits a record that has begun, but one wholly past the end
// needs status 1, since status 0 means in use.
TEST_F(DirFileTest, PartialLastRecordLoadsWithZerosForItsMissingBytes) {
  std::string whole = EntryBytes(Entry("Cut short"));
  WriteTempFile("KX.DIR", HeaderBytes() + whole.substr(0, 40));
  ASSERT_TRUE(DirOpen(false));
  DirLoadPage(0);
  EXPECT_EQ(dirState.entries[0].status, 0);
  EXPECT_STREQ(dirState.entries[0].name, "Cut short");
  EXPECT_STREQ(dirState.entries[0].phone, "");
  EXPECT_EQ(dirState.entries[1].status, 1);
}

// Checks the arithmetic with large numbers: 10000 / 16 = 625 full pages, so the last is page 624
// and entry 10000 is its index 15. That entry starts at 128 + 9999 * 256 = 2559872, far more than
// 16 bits can hold.
TEST_F(DirFileTest, TenThousandEntriesPageToTheEnd) {
  std::string image = HeaderBytes();
  for (int i = 1; i <= 10000; ++i) image += EntryBytes(Entry(("N" + std::to_string(i)).c_str()));
  WriteTempFile("KX.DIR", image);
  ASSERT_TRUE(DirOpen(false));
  EXPECT_EQ(DirSlotCount(), 10000);
  EXPECT_EQ(DirPageCount(), 625);
  DirLoadPage(624);
  EXPECT_STREQ(dirState.entries[15].name, "N10000");
  DirEntry e;
  ASSERT_TRUE(DirReadEntry(10000, &e));
  EXPECT_STREQ(e.name, "N10000");
}

// A write has to reach both the file and the copy in dirState.entries. The page isn't loaded again
// before the check, so a write to disk alone would leave the old name in the page.
TEST_F(DirFileTest, WriteUpdatesThePageCopyOfAnEntryOnTheLoadedPage) {
  WriteDirectory({Entry("Old")});
  ASSERT_TRUE(DirOpen(false));
  DirLoadPage(0);
  ASSERT_TRUE(DirWriteEntry(1, Entry("New")));
  EXPECT_STREQ(dirState.entries[0].name, "New");
  EXPECT_STREQ(DiskEntry(1).name, "New");
}

// Nine rows are taken by things other than entries: 50 rows give 41, 43 give 34 and 25 give 16.
// While screenOpen is set the size must not change, because page and position would then point to
// different entries. A refused change isn't remembered either, so the call has to be repeated
// after the flag is cleared.
TEST_F(DirFileTest, PageSizeFollowsTheScreenRowsButNotWhileTheScreenIsOpen) {
  DirSetScreenRows(50);
  EXPECT_EQ(dirState.entriesPerPage, 41);
  DirSetScreenRows(43);
  EXPECT_EQ(dirState.entriesPerPage, 34);
  dirState.screenOpen = 1;
  DirSetScreenRows(25);
  EXPECT_EQ(dirState.entriesPerPage, 34);
  dirState.screenOpen = 0;
  DirSetScreenRows(25);
  EXPECT_EQ(dirState.entriesPerPage, 16);
}

}  // namespace
