// Sort, locate and mark: each sort key with its tie rule, a sort that keeps every entry and
// never leaves a half-written file, the search of "L" and "N", and the mark lists.
#include <string>
#include <vector>

#include "platform/dos.h"
#include "tests/directory/dir_fixture.h"

namespace {

// These tests check sorting, searching and marking through the directory file itself. A test
// builds entries in memory, writes them with WriteDirectory, makes one or more calls into the
// directory code, and reads the result back from disk with DiskEntry and DiskSlots. The sort tests
// work on the closed file by key number. The search and mark tests need the file open first, and
// where marks are set a page loaded too, and they also read the shared dirState for the page and
// position reached.
class SortTest : public DirTest {
 protected:
  // The names on disk in file order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Slots count from 1. DiskSlots counts filler slots as well as entries, so a free slot left
    // behind by a sort would show up here as an extra name.
    for (int n = 1; n <= DiskSlots(); ++n) names.push_back(DiskEntry(n).name);
    return names;
  }
};

// Starts from DirNewEntry, so a field the setter leaves alone has the value of a new entry. The
// setter is a plain function pointer, so the lambdas passed here cannot capture anything.
DirEntry With(const char* name, void (*set)(DirEntry&)) {
  DirEntry e = DirNewEntry();
  CopyBounded(e.name, name);
  set(e);
  return e;
}

// One row of the sort table: the entries are given in file order, the key goes to DirSortFile, and
// the order lists the names expected on disk afterwards. The rule is only printed when a check
// fails.
struct SortCase {
  const char* rule;
  int key;
  std::vector<DirEntry> entries;
  std::vector<std::string> order;
};

// Each row is written out of order where its key should move entries. Among the dates, the three
// of " 3-05-90" tie and fall back to the name, and the undated entry comes before 1989. The large
// values matter: 60000 calls and 4000000000 minutes would turn negative in signed 16-bit and
// 32-bit numbers and sort last instead of first.
std::vector<SortCase> SortCases() {
  auto plain = [](DirEntry&) {};
  return {
      {"NameUpperCaseFirstAndTiesKeepOrder",
       1,
       {With("abc", plain), With("Zed", [](DirEntry& e) { CopyBounded(e.hours, "1"); }),
        With("Zed", [](DirEntry& e) { CopyBounded(e.hours, "2"); }), With("Mid", plain)},
       {"Mid", "Zed", "Zed", "abc"}},
      {"PhoneNumber",
       2,
       {With("b", [](DirEntry& e) { CopyBounded(e.phone, "555-2"); }),
        With("a", [](DirEntry& e) { CopyBounded(e.phone, "555-1"); })},
       {"a", "b"}},
      {"DateByYearMonthDayThenName",
       3,
       {With("later", [](DirEntry& e) { CopyBounded(e.lastDate, "12-01-90"); }),
        With("march", [](DirEntry& e) { CopyBounded(e.lastDate, " 3-05-90"); }),
        With("undated", plain),
        With("b same", [](DirEntry& e) { CopyBounded(e.lastDate, " 3-05-90"); }),
        With("a same", [](DirEntry& e) { CopyBounded(e.lastDate, " 3-05-90"); }),
        With("eighty-nine", [](DirEntry& e) { CopyBounded(e.lastDate, "12-31-89"); })},
       {"undated", "eighty-nine", "a same", "b same", "march", "later"}},
      {"DateAcrossTheCenturyYearBelow80Is20yy",
       3,
       {With("2005", [](DirEntry& e) { CopyBounded(e.lastDate, " 1-01-05"); }),
        With("1999", [](DirEntry& e) { CopyBounded(e.lastDate, "12-31-99"); }),
        With("2079", [](DirEntry& e) { CopyBounded(e.lastDate, " 6-15-79"); }),
        With("1980", [](DirEntry& e) { CopyBounded(e.lastDate, " 1-01-80"); })},
       {"1980", "1999", "2005", "2079"}},
      {"BaudLargerFirstTiesByName",
       4,
       {With("b2400", [](DirEntry& e) { e.baud = 2400; }),
        With("a2400", [](DirEntry& e) { e.baud = 2400; }),
        With("fast", [](DirEntry& e) { e.baud = 19200; })},
       {"fast", "a2400", "b2400"}},
      {"CallsLargerFirstTiesByName",
       5,
       {With("few", [](DirEntry& e) { e.calls = 2; }),
        With("many", [](DirEntry& e) { e.calls = 60000; }),
        With("b", [](DirEntry& e) { e.calls = 2; })},
       {"many", "b", "few"}},
      {"ElapseTimeLargerFirstTiesByName",
       6,
       {With("short", [](DirEntry& e) { e.connectMinutes = 5; }),
        With("long", [](DirEntry& e) { e.connectMinutes = 4000000000u; })},
       {"long", "short"}},
      {"CommentOneThenTwoThenName",
       7,
       {With("z",
             [](DirEntry& e) {
               // The entries z, y and x share comment1, so comment2 decides: z has "b" and goes
               // behind the two with "a".
               CopyBounded(e.comment1, "same");
               CopyBounded(e.comment2, "b");
             }),
        With("y",
             [](DirEntry& e) {
               CopyBounded(e.comment1, "same");
               CopyBounded(e.comment2, "a");
             }),
        With("x",
             [](DirEntry& e) {
               // Both comments equal those of y, so the name decides and x moves ahead of y
               // although it stands later in the file.
               CopyBounded(e.comment1, "same");
               CopyBounded(e.comment2, "a");
             }),
        With("w", [](DirEntry& e) { CopyBounded(e.comment1, "alpha"); })},
       {"w", "x", "y", "z"}},
      {"ChoiceEightRewritesWithoutReordering",
       8,
       {With("second", plain), With("first", plain)},
       {"second", "first"}},
  };
}

TEST_F(SortTest, EveryKeyWithItsTieRule) {
  for (const SortCase& c : SortCases()) {
    WriteDirectory(c.entries);
    // A sort that fails ends the whole test, because the names on disk would then mean nothing. A
    // wrong order is only noted, and the remaining rows still run.
    ASSERT_TRUE(DirSortFile(c.key)) << c.rule;
    EXPECT_EQ(Names(), c.order) << c.rule;
  }
}

// The stored year has two digits: a year below 80 is 20yy, so 2005 follows 1999.
TEST_F(SortTest, TwoDigitYearBelow80SortsAs20yy) {
  DirEntry y2005 = Entry("2005"), y1999 = Entry("1999"), y1980 = Entry("1980");
  CopyBounded(y2005.lastDate, " 1-01-05");
  CopyBounded(y1999.lastDate, "12-31-99");
  CopyBounded(y1980.lastDate, " 1-01-80");
  // Compared as bare two-digit numbers, 05 would come before 80 and 99 and put 2005 first, so the
  // file starts with 2005 in front to make a missing century rule visible.
  WriteDirectory({y2005, y1999, y1980});
  ASSERT_TRUE(DirSortFile(3));
  EXPECT_EQ(Names(), (std::vector<std::string>{"1980", "1999", "2005"}));
}

TEST_F(SortTest, FreeSlotsGoAndEntriesAreRenumbered) {
  WriteDirectory({Entry("c"), FreeEntry("gone"), Entry("a"), FreeEntry("gone too"), Entry("b")});
  ASSERT_TRUE(DirSortFile(1));
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
  // Free slots are dropped, not moved to the end: five slots become three, and "a" goes from slot
  // 3 to slot 1.
  EXPECT_EQ(DiskSlots(), 3);
}

TEST_F(SortTest, DatesAndTimesArePaddedWithBlanksWhenWrittenBack) {
  DirEntry e = Entry("short");
  CopyBounded(e.lastDate, "1-1-90");
  CopyBounded(e.lastTime, "1:5");
  WriteDirectory({e});
  ASSERT_TRUE(DirSortFile(1));
  // The blanks go behind the text and no digit is moved: the date is filled from 6 to 8
  // characters, the time from 3 to 5.
  EXPECT_STREQ(DiskEntry(1).lastDate, "1-1-90  ");
  EXPECT_STREQ(DiskEntry(1).lastTime, "1:5  ");
}

// More entries than the sort list's 999 of old: none is lost.
TEST_F(SortTest, SortNeverLosesAnEntryWhateverTheCount) {
  std::vector<DirEntry> entries;
  // The entries are made in falling order, so the sort has to move them. The zero-filled number
  // makes text order equal number order; without it "N10" would sort before "N2".
  for (int i = 1500; i >= 1; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%05d", i);
    entries.push_back(Entry(name));
  }
  WriteDirectory(entries);
  ASSERT_TRUE(DirSortFile(1));
  ASSERT_EQ(DiskSlots(), 1500);
  EXPECT_STREQ(DiskEntry(1).name, "N00001");
  EXPECT_STREQ(DiskEntry(1500).name, "N01500");
}

// A sort that cannot write the whole new file leaves the old one as it was.
TEST_F(SortTest, FailedWriteLeavesTheOldFileWhole) {
  std::vector<DirEntry> entries;
  for (int i = 0; i < 40; ++i) entries.push_back(Entry(i % 2 ? "odd" : "even"));
  WriteDirectory(entries);
  // The old bytes are taken before the sort, since comparing the whole file also shows a change in
  // the header or in a field that the names would not reveal.
  const std::string before = ReadFile(DirPath());
  // The limit has to be smaller than the sorted file of 40 entries, so that writing breaks off
  // instead of finishing.
  DosTestLimitWrites(3000);
  EXPECT_FALSE(DirSortFile(1));
  // The limit is set outside the sort and is not tied to this test, so it is taken off again
  // before anything else is done.
  DosTestLimitWrites(-1);
  EXPECT_EQ(ReadFile(DirPath()), before);
  EXPECT_EQ(ReadFile(TempPath("KX.$$D")), "") << "no temporary file is left";
}

TEST_F(SortTest, HeaderOnlyOrMissingFileIsLeftAlone) {
  // This check has to come before WriteDirectory, which creates the file.
  EXPECT_FALSE(DirSortFile(1)) << "a missing file cannot be opened";
  WriteDirectory({});
  const std::string before = ReadFile(DirPath());
  // An empty directory counts as sorted: the call succeeds, unlike the one on the missing file,
  // and the bytes stay the same.
  EXPECT_TRUE(DirSortFile(1));
  EXPECT_EQ(ReadFile(DirPath()), before);
}

TEST_F(SortTest, SortCommandIsRefusedWhileTheDirectoryScreenIsOpen) {
  WriteDirectory({Entry("b"), Entry("a")});
  // Only the flag is set, no screen is drawn. It is cleared after the call because dirState is
  // shared and later code would still see the screen as open.
  dirState.screenOpen = 1;
  DirSortCommand();
  dirState.screenOpen = 0;
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a"}));
}

TEST_F(SortTest, SortCommandSortsByTheChosenKey) {
  WriteDirectory({Entry("b"), Entry("a")});
  TypeLater({"1", "\r"});
  DirSortCommand();
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
  TypeLater({"\r"});  // 0 as offered: nothing
  // The first sort left the file in order, so it is written unsorted again; otherwise a sort done
  // by mistake would change nothing and go unseen.
  WriteDirectory({Entry("b"), Entry("a")});
  DirSortCommand();
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a"}));
}

class LocateMarkTest : public DirTest {
 protected:
  // Leaves the file open with page 0 loaded, which the marking calls start from. A failed ASSERT
  // here returns from this helper only, so the test body would still go on.
  void Prepare(int count) {
    std::vector<DirEntry> entries;
    for (int i = 1; i <= count; ++i)
      entries.push_back(Entry(("System " + std::to_string(i)).c_str()));
    WriteDirectory(entries);
    ASSERT_TRUE(DirOpen(false));
    DirLoadPage(0);
  }
};

TEST_F(LocateMarkTest, SearchFindsAcrossPagesAndContinuesBehindTheMatch) {
  std::vector<DirEntry> entries;
  for (int i = 1; i <= 40; ++i) entries.push_back(Entry("plain"));
  // Indexes count from 0 and entries from 1, so this is entry 3. The next line sets entry 26,
  // which at 16 entries a page is page 1, position 10. The texts differ in case and field, so the
  // search must ignore case and look beyond the name.
  CopyBounded(entries[2].comment2, "the Owl nest");
  CopyBounded(entries[25].cityCode, "OWLTN");
  entries[30] = FreeEntry("owl but deleted");
  WriteDirectory(entries);
  ASSERT_TRUE(DirOpen(false));
  EXPECT_TRUE(DirSearch("owl"));
  EXPECT_EQ(dirState.page, 0);
  EXPECT_EQ(dirState.position, 3);
  EXPECT_TRUE(DirSearch("owl"));
  EXPECT_EQ(dirState.page, 1);
  EXPECT_EQ(dirState.position, 10);
  // The third search goes on behind entry 26, passes the free slot 31 and stops at the end of the
  // file. It does not wrap round to entry 3.
  EXPECT_FALSE(DirSearch("owl")) << "free slots never match";
  // Page and locatePosition together say where the next search begins, so both go back to the
  // start.
  dirState.page = 0;
  dirState.locatePosition = 0;
  EXPECT_TRUE(DirSearch("")) << "an empty text matches the first entry in use";
  EXPECT_EQ(dirState.position, 1);
}

TEST_F(LocateMarkTest, MarkListTogglesRangesAndTwiceRestores) {
  Prepare(10);
  // A comma and a blank both separate items, and a range includes both of its ends. Marks are
  // toggled, so giving the same list again takes them off.
  DirMarkAnswer("1-3, 7 9");
  for (int n = 1; n <= 10; ++n) {
    const bool marked = n <= 3 || n == 7 || n == 9;
    EXPECT_EQ(DiskEntry(n).mark, marked ? kMarkOn : kMarkOff) << n;
  }
  DirMarkAnswer("1-3, 7 9");
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(DiskEntry(n).mark, kMarkOff) << n;
}

TEST_F(LocateMarkTest, AllAndClearByTheirBeginningsAndOtherWordsDoNothing) {
  Prepare(20);
  DirMarkAnswer("A");
  for (int n = 1; n <= 20; ++n) EXPECT_EQ(DiskEntry(n).mark, kMarkOn) << n;
  // Twenty entries fill one page of 16 and 4 slots of the next. Writing that page in full adds
  // slots 21 to 32.
  EXPECT_EQ(DiskSlots(), 32) << "the last page is written in full";
  EXPECT_EQ(DiskEntry(21).status, 1);
  // These letters occur inside "clear" but do not begin it, so the marks stay. The "cl" below does
  // begin it, in either case.
  DirMarkAnswer("lear");
  EXPECT_EQ(DiskEntry(5).mark, kMarkOn);
  DirMarkAnswer("cl");
  for (int n = 1; n <= 20; ++n) EXPECT_EQ(DiskEntry(n).mark, kMarkOff) << n;
}

TEST_F(LocateMarkTest, FreeSlotsAndOutOfRangeNumbersAreNotMarked) {
  WriteDirectory({Entry("one"), FreeEntry("two")});
  ASSERT_TRUE(DirOpen(false));
  DirLoadPage(0);
  EXPECT_FALSE(DirToggleMark(2));
  // Numbers start at 1, so 0 is refused just like one beyond the end of the file.
  EXPECT_FALSE(DirToggleMark(0));
  EXPECT_FALSE(DirToggleMark(999));
  // A range running far past the file is not rejected as a whole: entry 1 is marked, and the free
  // slot 2 is passed over.
  DirMarkAnswer("1-99999999");
  EXPECT_EQ(DiskEntry(1).mark, kMarkOn);
  EXPECT_EQ(DiskEntry(2).mark, kMarkOff);
}

}  // namespace
