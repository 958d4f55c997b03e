// File services, error reports, the critical-error handler and the fatal exit, on temporary
// files and the fake clock.
#include "base/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/flags.h"
#include "base/text.h"
#include "base/timing.h"
#include "console/video.h"
#include "platform/dos.h"
#include "platform/screen.h"
#include "tests/support/pc_fixture.h"

namespace {

// Runs the retrying file services, the critical-error handler and the fatal exit against temporary
// files, the emulated screen and a clock that moves when the program waits. Each test starts from
// the state that the base set-up and ResetAll leave. A test notes Now() before a call and checks
// the difference afterwards, so the elapsed time tells how often the call retried and whether it
// showed a report. Failures are brought about through the DosTest switches, which take a count or
// a limit and are put back once the failing call is done. ScreenShows then looks for the message
// in the screen text.
class FilesTest : public PcTest {
 protected:
  void SetUp() override {
    PcTest::SetUp();
    ResetAll();
  }
  bool ScreenShows(const std::string& text) { return ScreenText().find(text) != std::string::npos; }
  int64_t Now() { return PcNowMs(); }
};

TEST_F(FilesTest, CreateOnAMissingPathFailsAtOnceWithTheMessage) {
  int64_t start = Now();
  std::string path = TempPath("nodir/NEW.TXT");
  EXPECT_EQ(CreateRetry(path.c_str()), -1);
  // Only the 5-second wait of the report, not 31 seconds of retries.
  EXPECT_EQ(Now() - start, 5000);
  EXPECT_TRUE(ScreenShows("ERROR: unable to create: " + path));
}

TEST_F(FilesTest, CreateMakesTheFile) {
  std::string path = TempPath("NEW.TXT");
  int handle = CreateRetry(path.c_str());
  ASSERT_GE(handle, 0);
  // CloseReport is given the path beside the handle, and 0 means that the close succeeded.
  EXPECT_EQ(CloseReport(handle, path.c_str()), 0);
  EXPECT_EQ(FileExists(path.c_str()), 1);
}

TEST_F(FilesTest, OpenMissingReturnsNoneSilently) {
  int64_t start = Now();
  std::string path = TempPath("MISSING.TXT");
  // A missing file is an ordinary answer, not an error to report: the clock stands still, the
  // screen stays quiet, and the caller learns the reason from LastError.
  EXPECT_EQ(OpenTextRetry(path.c_str()), nullptr);
  EXPECT_EQ(Now(), start);
  EXPECT_FALSE(ScreenShows("ERROR"));
  EXPECT_EQ(LastError, kDosErrFileNotFound);
}

TEST_F(FilesTest, OpenOfALockedFileRetriesFor30SecondsThenReports) {
  // Another program holds the file locked (the platform's sharing violation).
  std::string path = WriteTempFile("LOCKED.TXT", "text\n");
  // A thousand refusals are far more than the retries can use up, so the lock outlasts the call.
  DosTestLockedOpens(1000);
  int64_t start = Now();
  EXPECT_EQ(OpenTextRetry(path.c_str()), nullptr);
  // Takes back the refusals that are left, or later opens would meet them.
  DosTestLockedOpens(0);
  // One second for each of 30 retries, then the 5 seconds of the report: 35000 ms in all.
  EXPECT_EQ(Now() - start, 30 * 1000 + 5000);
  EXPECT_TRUE(ScreenShows("ERROR: unable to open: " + path));
}

TEST_F(FilesTest, OpenOfAFileLockedForAMomentSucceedsWhenTheLockGoes) {
  std::string path = WriteTempFile("BRIEF.TXT", "text\n");
  // Three refusals cost one second each and the fourth attempt opens the file, so 3000 ms pass and
  // no report appears.
  DosTestLockedOpens(3);
  int64_t start = Now();
  FILE* f = OpenTextRetry(path.c_str());
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(Now() - start, 3 * 1000);
  EXPECT_FALSE(ScreenShows("ERROR"));
}

// Access the system denies does not go away by waiting: it is reported at once, for opening
// and creating alike (here a directory stands where the file should be, and a directory
// nothing may be created in).
TEST_F(FilesTest, DeniedAccessThatRetryingCannotMendIsReportedAtOnce) {
  int64_t start = Now();
  std::string path = TempDir();
  EXPECT_EQ(OpenTextRetry(path.c_str()), nullptr);
  // The error code is what sets this case apart from a lock: a denied access ends the attempts
  // that a sharing violation would keep going.
  EXPECT_EQ(LastError, kDosErrAccessDenied);
  EXPECT_EQ(Now() - start, 5000);  // the report's own wait, no retries
  EXPECT_TRUE(ScreenShows("ERROR: unable to open: " + path));
  // Wipes the report of the failed open, so that the next search reads only what CreateRetry
  // shows.
  ClearWindow();
  start = Now();
  EXPECT_EQ(CreateRetry(path.c_str()), -1);
  EXPECT_EQ(Now() - start, 5000);
  EXPECT_TRUE(ScreenShows("ERROR: unable to create: " + path));
}

TEST_F(FilesTest, CreateOfALockedFileRetriesThenReportsTheThirtySecondFailure) {
  std::string path = TempPath("HELD.TXT");
  DosTestLockedOpens(1000);
  int64_t start = Now();
  EXPECT_EQ(CreateRetry(path.c_str()), -1);
  DosTestLockedOpens(0);
  // Creating waits one second longer than opening does: 31 seconds of retries and 5 of the report,
  // 36000 ms against 35000.
  EXPECT_EQ(Now() - start, 31 * 1000 + 5000);
  EXPECT_TRUE(ScreenShows("ERROR: unable to create: " + path));
  // With two refusals the third attempt creates the file. CreateRetry gives a DOS handle, not a
  // stream, so DosClose ends it.
  DosTestLockedOpens(2);
  const int handle = CreateRetry(path.c_str());
  EXPECT_GE(handle, 0);
  DosClose(handle);
}

TEST_F(FilesTest, OpenReadsTheText) {
  std::string path = WriteTempFile("T.TXT", "line one\nline two\n");
  FILE* f = OpenTextRetry(path.c_str());
  ASSERT_NE(f, nullptr);
  char line[32];
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "line one\n");
  std::fclose(f);
}

TEST_F(FilesTest, ShortWriteIsAFailure) {
  std::string path = TempPath("FULL.DAT");
  int handle = CreateRetry(path.c_str());
  ASSERT_GE(handle, 0);
  std::vector<uint8_t> data(1500, 0x5A);
  DosTestLimitWrites(700);  // the disk fills up after 700 bytes
  // A write that fits only in part returns -1 and not the 700 bytes that went in, so a caller need
  // not compare counts to notice a full disk.
  EXPECT_EQ(WriteRetry(handle, data.data(), 1500), -1);
  EXPECT_EQ(LastError, kDosErrDiskFull);
  // -1 lifts the limit, whereas 0 would mean a disk with no room at all.
  DosTestLimitWrites(-1);
  DosClose(handle);
}

TEST_F(FilesTest, WholeWriteAndReadInPieces) {
  std::string path = TempPath("DATA.DAT");
  int handle = CreateRetry(path.c_str());
  ASSERT_GE(handle, 0);
  std::vector<uint8_t> data(1300);
  // The values run 0, 7, 14 and so on to 252, then 3, as each is cut to a byte. Neighbours differ,
  // so a byte lost between two pieces puts the rest out of step and the comparison fails.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(WriteRetry(handle, data.data(), 1300), 1300);
  // Writing left the position at 1300, where a read would find nothing more. SeekCheck answers 0
  // for success, not the new position.
  ASSERT_EQ(SeekCheck(handle, 0, 0), 0);
  std::vector<uint8_t> back(2000, 0);
  // Fewer bytes than asked for: the end of the file.
  EXPECT_EQ(ReadRetry(handle, back.data(), 2000), 1300);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  DosClose(handle);
}

TEST_F(FilesTest, ReadRetriesAFailingPiece) {
  std::string path = WriteTempFile("R.DAT", std::string(600, 'r'));
  int handle = DosOpen(path.c_str(), kDosRead);
  ASSERT_GE(handle, 0);
  int64_t start = Now();
  // Each of the three errors costs half a second before the next try, 1500 ms together, and the
  // full 600 bytes still arrive.
  DosTestHardErrors(3);
  char buffer[600];
  EXPECT_EQ(ReadRetry(handle, buffer, 600), 600);
  EXPECT_EQ(Now() - start, 3 * 500);
  DosClose(handle);
}

TEST_F(FilesTest, ReadGivesUpAfter20Errors) {
  std::string path = WriteTempFile("R.DAT", std::string(100, 'r'));
  int handle = DosOpen(path.c_str(), kDosRead);
  ASSERT_GE(handle, 0);
  // More errors than the reader will sit through, so the failure comes from its giving up and not
  // from the errors running out.
  DosTestHardErrors(100);
  char buffer[100];
  EXPECT_LT(ReadRetry(handle, buffer, 100), 0);
  DosTestHardErrors(0);
  DosClose(handle);
}

TEST_F(FilesTest, SeekToANegativePositionFails) {
  std::string path = WriteTempFile("S.DAT", "abc");
  int handle = DosOpen(path.c_str(), kDosRead);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(SeekCheck(handle, -10, 0), -1);
  // The refused seek leaves the handle usable: offset 2 lies inside the three bytes.
  EXPECT_EQ(SeekCheck(handle, 2, 0), 0);
  DosClose(handle);
}

TEST_F(FilesTest, LockHeldElsewhereIsRetried20Times) {
  std::string path = WriteTempFile("L.DAT", std::string(800, 0));
  // Two handles on one file play two programs, since a region locked through one is refused to the
  // other.
  int holder = DosOpen(path.c_str(), kDosReadWrite);
  int other = DosOpen(path.c_str(), kDosReadWrite);
  ASSERT_GE(holder, 0);
  ASSERT_GE(other, 0);
  // The file is treated as records of 384 bytes; offset 384 is the second one, bytes 384 to 767.
  ASSERT_EQ(LockRegion(holder, 384, 384), 0);
  int64_t start = Now();
  // The DOS error code itself comes back here, not -1, after 20 waits of one second.
  EXPECT_EQ(LockRegion(other, 384, 384), kDosErrLockViolation);
  EXPECT_EQ(Now() - start, 20 * 1000);
  // Another record is free.
  EXPECT_EQ(LockRegion(other, 0, 384), 0);
  EXPECT_EQ(UnlockRegion(holder, 384, 384), 0);
  // The same request succeeds once the holder lets go, so nothing but that lock stood in its way.
  EXPECT_EQ(LockRegion(other, 384, 384), 0);
  DosClose(holder);
  DosClose(other);
}

TEST_F(FilesTest, ExistenceTests) {
  std::string file = WriteTempFile("E.TXT", "x");
  EXPECT_EQ(FileExists(file.c_str()), 1);
  EXPECT_EQ(FileExists(TempPath("NONE.TXT").c_str()), 0);
  EXPECT_EQ(DirExists(TempDir().c_str()), 1);
  EXPECT_EQ(DirExists((TempDir() + "\\").c_str()), 1);
  EXPECT_EQ(DirExists(TempPath("nodir").c_str()), 0);
  EXPECT_EQ(DirExists(file.c_str()), 0);
}

TEST_F(FilesTest, ChangeDirectoryComesBackOnFailure) {
  EnterTempDir();
  char before[256];
  ASSERT_TRUE(DosGetCurrentDirectory(before, sizeof before));
  // An empty name counts as success and stays put. The comparison of before and after further down
  // covers this call and the failing one together.
  EXPECT_EQ(ChangeDirectory(""), 1);
  EXPECT_EQ(ChangeDirectory(TempPath("nodir").c_str()), 0);
  char after[256];
  ASSERT_TRUE(DosGetCurrentDirectory(after, sizeof after));
  EXPECT_STREQ(before, after);
  ASSERT_EQ(DosMakeDirectory(TempPath("sub").c_str()), 0);
  EXPECT_EQ(ChangeDirectory("sub"), 1);
  ASSERT_TRUE(DosGetCurrentDirectory(after, sizeof after));
  EXPECT_EQ(std::string(after), std::string(before) + "/sub");
}

TEST_F(FilesTest, AttrCharTakesTheFirstThatApplies) {
  struct Case {
    uint8_t attr;
    char mark;
  };
  // Each row with two attributes fixes one step of the order: directory before hidden, system
  // before hidden, hidden before read-only. The archive bit alone gives a blank.
  const Case cases[] = {{kAttrDirectory | kAttrHidden, '\\'},
                        {kAttrVolume, 'v'},
                        {kAttrSystem | kAttrHidden, 's'},
                        {kAttrHidden | kAttrReadOnly, 'h'},
                        {kAttrReadOnly, 'r'},
                        {kAttrArchive, ' '},
                        {0, ' '}};
  for (const Case& c : cases) EXPECT_EQ(AttrChar(c.attr), c.mark) << int(c.attr);
}

TEST_F(FilesTest, ShowCannotAccessUpperCasesTheName) {
  ShowCannotAccess("foo.txt");
  EXPECT_TRUE(ScreenShows(" ERROR: cannot access FOO.TXT"));
}

TEST_F(FilesTest, ProgramFileJoinsWithABackslash) {
  CopyBounded(ProgramDirectory, "/opt/kx");
  char path[80];
  ProgramFile(path, "KX.CNF");
  EXPECT_STREQ(path, "/opt/kx\\KX.CNF");
  // No size is passed, so the bound comes from the array type and a bare pointer would not do. Ten
  // bytes hold nine characters: seven of the directory, the backslash and one K.
  char small[10];
  ProgramFile(small, "KX.CNF");
  EXPECT_STREQ(small, "/opt/kx\\K");
}

int serialClosed = 0;
void CountSerialClose() {
  ++serialClosed;
}

TEST_F(FilesTest, CriticalErrorsRetryUntilTheFifteenthRepeat) {
  serialClosed = 0;
  baseHooks.serialClose = CountSerialClose;
  DosDeviceHeader disk{0x0000, {'C', ' ', ' ', ' ', ' ', ' ', ' ', ' '}};
  // The high byte is 1 | 6 = 7 and the low byte counts drives from A = 0, which makes 0x0702.
  uint16_t writeDataC =
      static_cast<uint16_t>((0x01 | (3 << 1)) << 8 | 2);  // write, data area, drive C
  int64_t start = Now();
  // Fourteen calls answer 1, retry, after a wait of 5 seconds each.
  for (int i = 1; i < 15; ++i) EXPECT_EQ(CriticalErrorHandler(0x0A, writeDataC, &disk), 1) << i;
  EXPECT_EQ(CritRepeat, 14);
  EXPECT_EQ(Now() - start, 14 * 5000);
  EXPECT_TRUE(ScreenShows("Critical Err #14, WRITE ERR drive C: data area"));
  EXPECT_EQ(serialClosed, 0);
  // The fifteenth answers 2, abort, and only now is the serial port closed.
  EXPECT_EQ(CriticalErrorHandler(0x0A, writeDataC, &disk), 2);
  EXPECT_EQ(serialClosed, 1);
  EXPECT_TRUE(ScreenShows("Program aborted by user..."));
}

TEST_F(FilesTest, CriticalErrorOfAnotherKindStartsCountingAgain) {
  DosDeviceHeader printer{0x8000, {'P', 'R', 'N', ' ', ' ', ' ', ' ', ' '}};
  // Bit 7 of the high byte is clear, so this is a disk error on drive A although the header passed
  // with it is a printer's.
  uint16_t readFatA = static_cast<uint16_t>((1 << 1) << 8 | 0);
  EXPECT_EQ(CriticalErrorHandler(0x0B, readFatA, &printer), 1);
  EXPECT_EQ(CriticalErrorHandler(0x0B, readFatA, &printer), 1);
  EXPECT_EQ(CritRepeat, 2);
  EXPECT_TRUE(ScreenShows("Critical Err #2, READ ERR drive A: FAT"));
  uint16_t device = static_cast<uint16_t>(0x80 << 8);
  // With bit 7 set the header decides: attribute 0x8000 marks a character device, named without
  // its padding blanks. The changed error starts the count at 1 again.
  EXPECT_EQ(CriticalErrorHandler(0x02, device, &printer), 1);
  EXPECT_EQ(CritRepeat, 1);
  EXPECT_TRUE(ScreenShows("Critical Err #1, Device error: PRN"));
  // Attribute 0 marks a block device, so the same bit 7 now means a FAT error, on drive 3, which
  // is D.
  DosDeviceHeader block{0x0000, {}};
  EXPECT_EQ(CriticalErrorHandler(0x02, static_cast<uint16_t>(0x80 << 8 | 3), &block), 1);
  EXPECT_TRUE(ScreenShows("FAT error on drive D:"));
}

// EXPECT_EXIT runs its statement in a child process, where a counter would be lost to the parent.
// Text on stderr reaches the matcher and also shows that the port closes before the message.
void ReportClose() {
  std::fputs("serial port closed\n", stderr);
}

TEST_F(FilesTest, FatalAbortClosesThePortAndEndsWithStatus1) {
  baseHooks.serialClose = ReportClose;
  EXPECT_EXIT(FatalAbort("Disk on fire"), ::testing::ExitedWithCode(1),
              "serial port closed\nProgram aborted!  Disk on fire");
}

TEST_F(FilesTest, OutOfMemoryAborts) {
  int freeKb = FreeMemoryKb();
  OutOfMemoryCheck(freeKb);  // enough: nothing happens
  // Asking for exactly the free amount passes; one kilobyte more aborts.
  EXPECT_EXIT(OutOfMemoryCheck(freeKb + 1), ::testing::ExitedWithCode(1),
              "Program aborted!  Out of memory!");
}

}  // namespace
