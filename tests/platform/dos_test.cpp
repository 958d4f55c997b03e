// Emulated DOS services on the host file system.
#include "platform/dos.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/screen.h"
#include "tests/support/pc_fixture.h"

namespace {

// The tests work in the fixture's temporary directory with real files on the host, which is
// usually case-sensitive, so a DOS name that differs from the stored one only in case has to be
// matched by the code under test.
class DosTest : public PcTest {
 protected:
  // Runs one search to its end and returns the names sorted, because a host directory lists its
  // entries in no fixed order. The sort goes by byte value, so "." comes before capitals and
  // capitals before small letters. A search that fails at once gives an empty list, the same as
  // one without a match.
  std::vector<std::string> FindAll(const std::string& pattern, uint8_t attr) {
    std::vector<std::string> names;
    DosFindData f;
    for (int r = DosFindFirst(pattern.c_str(), attr, &f); r == 0; r = DosFindNext(&f))
      names.push_back(f.name);
    DosFindClose(&f);
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(DosTest, ExistingNameIsFoundIgnoringCase) {
  WriteTempFile("KX.CNF", "settings");
  int h = DosOpen((TempDir() + "/kx.cnf").c_str(), kDosRead);
  ASSERT_GE(h, 0);
  // The zeroed buffer ends the string: the read asks for 16 bytes, gets the 8 in the file and adds
  // no terminator of its own.
  char buf[16] = {};
  EXPECT_EQ(DosRead(h, buf, sizeof buf), 8);
  EXPECT_STREQ(buf, "settings");
  EXPECT_EQ(DosClose(h), 0);
}

TEST_F(DosTest, BackslashesAndDriveLetterAreAccepted) {
  ASSERT_EQ(mkdir(TempPath("Files").c_str(), 0777), 0);
  WriteTempFile("Files/Report.TXT", "x");
  std::string dosPath = "C:" + TempDir() + "\\FILES\\report.txt";
  // Turns the slashes of the temporary directory into backslashes. The range starts after "C:" and
  // stops 18 characters before the end: the 17 of "\FILES\report.txt", which has its backslashes
  // already, and the directory's last letter.
  std::replace(dosPath.begin() + 2, dosPath.end() - 18, '/', '\\');
  // The drive letter is dropped and both parts come back in the spelling they have on disk.
  EXPECT_EQ(DosHostPath(dosPath.c_str()), TempPath("Files/Report.TXT"));
  EXPECT_GE(DosOpen(dosPath.c_str(), kDosRead), 0);
}

TEST_F(DosTest, NewNameKeepsItsSpellingAndUpperCaseIsNotForced) {
  EXPECT_EQ(DosHostPath((TempDir() + "\\NewFile.Log").c_str()), TempPath("NewFile.Log"));
  EnterTempDir();
  // Nothing called "sub" exists in the fresh directory, so the name passes through as typed. It
  // also stays relative: the drive letter does not turn it into a path from the root.
  EXPECT_EQ(DosHostPath("d:sub\\x"), "sub/x");
}

TEST_F(DosTest, MissingFileIsTwoAndMissingDirectoryIsThree) {
  EXPECT_EQ(DosOpen(TempPath("none.dat").c_str(), kDosRead), -1);
  EXPECT_EQ(DosLastError(), kDosErrFileNotFound);
  // Here the directory part is missing, not just the last name, which changes the error from 2 to
  // 3. Creating a file there fails in the same way.
  EXPECT_EQ(DosOpen(TempPath("nodir/none.dat").c_str(), kDosRead), -1);
  EXPECT_EQ(DosLastError(), kDosErrPathNotFound);
  EXPECT_EQ(DosCreate(TempPath("nodir/new.dat").c_str()), -1);
  EXPECT_EQ(DosLastError(), kDosErrPathNotFound);
}

TEST_F(DosTest, DirectoryOrUnwritableFileIsAccessDenied) {
  ASSERT_EQ(mkdir(TempPath("adir").c_str(), 0777), 0);
  EXPECT_EQ(DosOpen(TempPath("adir").c_str(), kDosRead), -1);
  EXPECT_EQ(DosLastError(), kDosErrAccessDenied);
  // Root may write to a file whatever its mode bits say, so this half would fail for root.
  if (geteuid() != 0) {
    std::string ro = WriteTempFile("ro.dat", "x");
    chmod(ro.c_str(), 0444);
    EXPECT_EQ(DosOpen(ro.c_str(), kDosReadWrite), -1);
    EXPECT_EQ(DosLastError(), kDosErrAccessDenied);
  }
}

TEST_F(DosTest, HandleTableRunsOutWithTooManyOpenFiles) {
  std::string path = WriteTempFile("many.dat", "x");
  // The loop below also stops at 1000 handles, so a table without a limit fails the checks instead
  // of running on. The last error is read before the handles are closed, while it still belongs to
  // the open that was refused.
  std::vector<int> opened;
  int h;
  while ((h = DosOpen(path.c_str(), kDosRead)) >= 0 && opened.size() < 1000) opened.push_back(h);
  EXPECT_EQ(DosLastError(), kDosErrTooManyOpen);
  // With the five standard handles this makes a table of 255.
  EXPECT_EQ(opened.size(), 250u);
  EXPECT_EQ(opened.front(), 5);  // 0-4 are the standard handles
  for (int x : opened) DosClose(x);
}

TEST_F(DosTest, ReadWriteSeekAndSize) {
  int h = DosCreate(TempPath("data.bin").c_str());
  ASSERT_GE(h, 0);
  EXPECT_EQ(DosWrite(h, "hello world", 11), 11);
  EXPECT_EQ(DosFileSize(h), 11);
  EXPECT_EQ(DosSeek(h, 6, 0), 6);
  char buf[8] = {};
  EXPECT_EQ(DosRead(h, buf, 5), 5);
  EXPECT_STREQ(buf, "world");
  // The position is at the end of the file: zero bytes, not an error.
  EXPECT_EQ(DosRead(h, buf, 5), 0);
  // Origin 2 counts from the end: 11 - 5 = 6. Origin 1 with offset 0 then only reports the
  // position. Truncating cuts the file there, which leaves "hello ", 6 bytes.
  EXPECT_EQ(DosSeek(h, -5, 2), 6);
  EXPECT_EQ(DosSeek(h, 0, 1), 6);
  EXPECT_EQ(DosTruncate(h), 0);
  EXPECT_EQ(DosFileSize(h), 6);
  EXPECT_EQ(DosClose(h), 0);
  // A closed handle is refused from then on, by a second close as well as by a read.
  EXPECT_EQ(DosClose(h), -1);
  EXPECT_EQ(DosLastError(), kDosErrInvalidHandle);
  EXPECT_EQ(DosRead(h, buf, 1), -1);
}

TEST_F(DosTest, CreateNewRefusesAnExistingFile) {
  WriteTempFile("X.DAT", "1");
  // The existing file is X.DAT; a new name that differs only in case counts as the same file.
  EXPECT_EQ(DosCreateNew(TempPath("x.dat").c_str()), -1);
  EXPECT_EQ(DosLastError(), kDosErrFileExists);
}

TEST_F(DosTest, RegionLocksOfTwoHandlesConflict) {
  std::string path = WriteTempFile("PID_FILE.BBS", std::string(1024, 0));
  int a = DosOpen(path.c_str(), kDosReadWrite | kDosShareDenyNone);
  int b = DosOpen(path.c_str(), kDosReadWrite | kDosShareDenyNone);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Handle a holds bytes 384 to 767. Bytes 500 to 509 lie inside and are refused to b, while 0 to
  // 383 end just before the lock. The lock calls return the error code itself, not -1.
  EXPECT_EQ(DosLockRegion(a, 384, 384), 0);
  EXPECT_EQ(DosLockRegion(b, 500, 10), kDosErrLockViolation);
  DosExtendedError e = DosGetExtendedError();
  EXPECT_EQ(e.code, kDosErrLockViolation);
  EXPECT_EQ(e.errorClass, 10);             // locked
  EXPECT_EQ(e.action, 2);                  // delay and retry
  EXPECT_EQ(DosLockRegion(b, 0, 384), 0);  // the record before does not overlap
  EXPECT_EQ(DosUnlockRegion(a, 384, 384), 0);
  EXPECT_EQ(DosLockRegion(b, 500, 10), 0);
}

// Both handles belong to one process, so a lock has to be owned by its handle. Closing a must free
// its lock while b still has the same file open.
TEST_F(DosTest, ClosingAHandleReleasesItsLocks) {
  std::string path = WriteTempFile("L.DAT", std::string(100, 0));
  int a = DosOpen(path.c_str(), kDosReadWrite);
  int b = DosOpen(path.c_str(), kDosReadWrite);
  EXPECT_EQ(DosLockRegion(a, 0, 100), 0);
  EXPECT_EQ(DosLockRegion(b, 0, 1), kDosErrLockViolation);
  DosClose(a);
  EXPECT_EQ(DosLockRegion(b, 0, 1), 0);
}

TEST_F(DosTest, FindWithWildCardsAndAttributes) {
  WriteTempFile("A.TXT", "");
  WriteTempFile("b.txt", "12345");
  WriteTempFile("c.doc", "");
  WriteTempFile("noext", "");
  WriteTempFile(".hidden", "");
  ASSERT_EQ(mkdir(TempPath("SUB").c_str(), 0777), 0);
  std::string dir = TempDir() + "\\";
  EXPECT_EQ(FindAll(dir + "*.TXT", 0), (std::vector<std::string>{"A.TXT", "b.txt"}));
  EXPECT_EQ(FindAll(dir + "?.doc", 0), (std::vector<std::string>{"c.doc"}));
  EXPECT_EQ(FindAll(dir + "*.*", 0),
            (std::vector<std::string>{"A.TXT", "b.txt", "c.doc", "noext"}));
  EXPECT_EQ(FindAll(dir + "noext.*", 0), (std::vector<std::string>{"noext"}));
  // The attribute adds directories to the ordinary files; it does not select directories alone.
  EXPECT_EQ(FindAll(dir + "*", kAttrDirectory),
            (std::vector<std::string>{".", "..", "A.TXT", "SUB", "b.txt", "c.doc", "noext"}));
  // A leading dot makes a name hidden. "." and ".." stay out because directories were not asked
  // for.
  EXPECT_EQ(FindAll(dir + "*", kAttrHidden),
            (std::vector<std::string>{".hidden", "A.TXT", "b.txt", "c.doc", "noext"}));
  DosFindData f;
  ASSERT_EQ(DosFindFirst((dir + "B.TXT").c_str(), 0, &f), 0);
  EXPECT_EQ(f.size, 5u);
  EXPECT_EQ(f.attr & kAttrArchive, kAttrArchive);
  DosFindClose(&f);
  EXPECT_EQ(DosFindFirst((dir + "*.zip").c_str(), 0, &f), kDosErrNoMoreFiles);
  // A search that found nothing leaves no state behind, so no close follows it here.
  EXPECT_EQ(f.state, nullptr);
  EXPECT_EQ(DosFindFirst((dir + "nodir\\*.*").c_str(), 0, &f), kDosErrPathNotFound);
}

TEST(DosWild, Patterns) {
  struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "FILE.TXT", true},   {"*.*", "FILE", true},          {"*.TXT", "file.txt", true},
      {"*.TXT", "FILE.TX", false}, {"FILE????", "FILE", true},     {"F?LE.*", "FILE.C", true},
      {"F?LE", "FLE", false},      {"*X*", "abxcd", true},         {"NAME.", "NAME", true},
      {"NAME.", "NAME.C", false},  {"*.KEY", "KX.KEY.BAK", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DosWildMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(DosTest, WriteLimitGivesAShortWriteThenNothing) {
  int h = DosCreate(TempPath("full.dat").c_str());
  // The limit counts bytes over several writes: the first takes all 10 and returns a short count
  // instead of -1, the next gets 0. A limit of -1 lifts it, so the file ends as the ten digits and
  // one x.
  DosTestLimitWrites(10);
  EXPECT_EQ(DosWrite(h, "0123456789ABCDEFGHIJKLMNO", 25), 10);
  EXPECT_EQ(DosLastError(), kDosErrDiskFull);
  EXPECT_EQ(DosWrite(h, "x", 1), 0);
  DosTestLimitWrites(-1);
  EXPECT_EQ(DosWrite(h, "x", 1), 1);
  DosClose(h);
  EXPECT_EQ(ReadFile(TempPath("full.dat")), "0123456789x");
}

TEST_F(DosTest, FileSizeLimitIsAFullDiskNotTheEndOfTheProgram) {
  // Under a file-size limit (ulimit -f) the write that would pass it falls short, as on a full
  // disk; the host's signal for it does not end the program.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  int h = DosCreate(TempPath("limited.dat").c_str());
  ASSERT_GE(h, 0);
  rlimit small = old;
  // Only the soft limit is lowered, so the old value can be put back without privileges. The first
  // write takes 3000 bytes, the second the 1096 left up to 4096, the third none.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string block(3000, 'x');
  const int first = DosWrite(h, block.data(), 3000);
  const int second = DosWrite(h, block.data(), 3000);
  const int lastError = DosLastError();
  const int third = DosWrite(h, block.data(), 3000);
  // The limit holds for every file this process writes, so it is lifted before the checks, which
  // may print. That is why the results are kept in variables first.
  setrlimit(RLIMIT_FSIZE, &old);
  DosClose(h);
  EXPECT_EQ(first, 3000);
  EXPECT_EQ(second, 1096);
  EXPECT_EQ(lastError, kDosErrDiskFull);
  EXPECT_EQ(third, 0);
  // This is still the error of the third write; the successful close in between does not clear it.
  EXPECT_EQ(DosLastError(), kDosErrDiskFull);
  EXPECT_EQ(ReadFile(TempPath("limited.dat")).size(), 4096u);
}

// The arguments of one handler call. The attribute word is copied out of the device header, so the
// record does not depend on the header after the call.
struct CriticalCall {
  uint16_t code, ax;
  uint16_t attribute;
};
// Shared by the hard-error tests; each one that records calls empties the list and sets the answer
// before it installs the handler.
std::vector<CriticalCall> criticalCalls;
int criticalAnswer = 1;

int RecordingCritical(uint16_t code, uint16_t ax, const DosDeviceHeader* device) {
  criticalCalls.push_back({code, ax, device->attribute});
  return criticalAnswer;
}

TEST_F(DosTest, HardReadErrorAsksTheHandlerAndRetries) {
  WriteTempFile("r.dat", "abc");
  int h = DosOpen(TempPath("r.dat").c_str(), kDosRead);
  criticalCalls.clear();
  criticalAnswer = 1;  // retry
  DosSetCriticalHandler(RecordingCritical);
  // Two faults and a handler that answers retry: the third attempt succeeds, so the caller sees a
  // normal read of 3 bytes and the handler has been asked twice.
  DosTestHardErrors(2);
  char buf[4] = {};
  EXPECT_EQ(DosRead(h, buf, 3), 3);
  ASSERT_EQ(criticalCalls.size(), 2u);
  EXPECT_EQ(criticalCalls[0].code, 0x0B);             // read fault
  EXPECT_EQ(criticalCalls[0].ax & 0x0100, 0);         // AH bit 0 clear: reading
  EXPECT_EQ(criticalCalls[0].ax & 0x8000, 0);         // AH bit 7 clear: a disk error
  EXPECT_EQ(criticalCalls[0].ax & 0x0600, 0x0600);    // AH bits 1-2: the data area
  // Drives count from A as 0.
  EXPECT_EQ(criticalCalls[0].ax & 0xFF, 2);           // drive C
  EXPECT_EQ(criticalCalls[0].attribute & 0x8000, 0);  // a disk, not a character device
}

TEST_F(DosTest, HardWriteErrorFailsWhenTheHandlerSaysFail) {
  int h = DosCreate(TempPath("w.dat").c_str());
  criticalCalls.clear();
  criticalAnswer = 3;  // fail
  DosSetCriticalHandler(RecordingCritical);
  DosTestHardErrors(1);
  EXPECT_EQ(DosWrite(h, "abc", 3), -1);
  EXPECT_EQ(DosLastError(), kDosErrGeneral);
  ASSERT_EQ(criticalCalls.size(), 1u);
  EXPECT_EQ(criticalCalls[0].code, 0x0A);  // write fault
  // AH bit 0 set: writing.
  EXPECT_EQ(criticalCalls[0].ax & 0x0100, 0x0100);
  EXPECT_EQ(DosWrite(h, "abc", 3), 3);  // the fault was for one call
}

// With nobody to ask, the outcome is the same as when a handler answers fail.
TEST_F(DosTest, HardErrorWithoutHandlerFails) {
  int h = DosCreate(TempPath("n.dat").c_str());
  DosTestHardErrors(1);
  EXPECT_EQ(DosWrite(h, "abc", 3), -1);
  EXPECT_EQ(DosLastError(), kDosErrGeneral);
}

TEST_F(DosTest, RenameRefusesAnExistingTargetButAllowsNewSpelling) {
  WriteTempFile("one.txt", "1");
  WriteTempFile("two.txt", "2");
  // TWO.TXT leads to two.txt, another file, so the rename is refused. ONE.TXT below leads to the
  // source itself, which makes it a change of spelling.
  EXPECT_EQ(DosRename(TempPath("one.txt").c_str(), TempPath("TWO.TXT").c_str()), -1);
  EXPECT_EQ(DosLastError(), kDosErrAccessDenied);
  EXPECT_EQ(DosRename(TempPath("one.txt").c_str(), TempPath("ONE.TXT").c_str()), 0);
  EXPECT_EQ(ReadFile(TempPath("ONE.TXT")), "1");
  EXPECT_EQ(DosDelete(TempPath("one.TXT").c_str()), 0);
  EXPECT_EQ(DosGetAttributes(TempPath("ONE.TXT").c_str()), -1);
}

TEST_F(DosTest, FileTimesInDosPackedForm) {
  const char* oldTz = std::getenv("TZ");
  std::string saved = oldTz ? oldTz : "";
  // DOS times are local times, so the zone is fixed for the checks. The old value was copied
  // first, because setenv may invalidate the pointer getenv returned.
  setenv("TZ", "UTC", 1);
  tzset();
  std::string path = WriteTempFile("t.dat", "x");
  // 2026-12-18 10:00:08 UTC
  ASSERT_EQ(DosSetFileUnixTime(path.c_str(), 1797588008), 0);
  int h = DosOpen(path.c_str(), kDosRead);
  uint16_t date = 0, time = 0;
  ASSERT_EQ(DosGetFileTime(h, &date, &time), 0);
  // Years count from 1980, so 2026 is 46. Seconds are stored in steps of two: 8 becomes 4, and the
  // 29 set below comes back as 58.
  EXPECT_EQ(date, (46 << 9) | (12 << 5) | 18);
  EXPECT_EQ(time, (10 << 11) | (0 << 5) | 4);
  ASSERT_EQ(DosSetFileTime(h, (45 << 9) | (7 << 5) | 4, (23 << 11) | (59 << 5) | 29), 0);
  EXPECT_EQ(DosGetFileUnixTime(path.c_str()), 1751673598);  // 2025-07-04 23:59:58 UTC
  if (oldTz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST_F(DosTest, DirectoriesAndCurrentDirectory) {
  EnterTempDir();
  EXPECT_EQ(DosMakeDirectory("KX$WORK$"), 0);
  EXPECT_EQ(DosMakeDirectory("kx$work$"), -1);
  EXPECT_EQ(DosChangeDirectory("kx$work$"), 0);
  char cwd[4096];
  ASSERT_TRUE(DosGetCurrentDirectory(cwd, sizeof cwd));
  // The last 9 characters are the slash and the name, in the spelling given at creation and not
  // the one used to enter it.
  EXPECT_EQ(std::string(cwd).substr(std::string(cwd).size() - 9), "/KX$WORK$");
  EXPECT_EQ(DosChangeDirectory(".."), 0);
  EXPECT_EQ(DosChangeDirectory("missing"), -1);
  EXPECT_EQ(DosLastError(), kDosErrPathNotFound);
  EXPECT_EQ(DosGetAttributes("KX$WORK$"), kAttrDirectory);
  EXPECT_EQ(DosRemoveDirectory("KX$WORK$"), 0);
  EXPECT_GT(DosDiskFree("."), 0);
  EXPECT_EQ(DosCurrentDrive(), 'C');
}

TEST_F(DosTest, EnvironmentPutAndGet) {
  EXPECT_EQ(DosPutEnv("PROMPT=Exit to KX RELAY$_$p$g"), 0);
  ASSERT_NE(DosGetEnv("PROMPT"), nullptr);
  EXPECT_STREQ(DosGetEnv("PROMPT"), "Exit to KX RELAY$_$p$g");
  // An empty value removes the variable; reading it then gives null, not an empty string.
  EXPECT_EQ(DosPutEnv("PROMPT="), 0);
  EXPECT_EQ(DosGetEnv("PROMPT"), nullptr);
}

TEST_F(DosTest, ExecPassesArgumentsWithoutAShellAndHandsTheScreenOver) {
  std::string out = TempPath("args.txt");
  // The "sh" after the script is its $0, the odd text is $1 and the output path $2. A command line
  // put together for a shell would split the text at the blank and semicolon, run $(c) and expand
  // the star.
  const char* argv[] = {
      "sh", "-c", "printf %s \"$1\" > \"$2\"; exit 7", "sh", "a b;$(c) *", out.c_str(), nullptr};
  // Starts the counts afresh, so that the one suspend and one resume below belong to this call.
  HeadlessResetStats();
  EXPECT_EQ(DosExec("sh", argv), 7);
  EXPECT_EQ(ReadFile(out), "a b;$(c) *");
  EXPECT_EQ(HeadlessStats().suspends, 1);
  EXPECT_EQ(HeadlessStats().resumes, 1);
}

TEST_F(DosTest, ExecOfAMissingProgramIsMinusOne) {
  const char* argv[] = {"kx-no-such-program", nullptr};
  EXPECT_EQ(DosExec("kx-no-such-program", argv), -1);
  EXPECT_EQ(DosLastError(), kDosErrFileNotFound);
}

TEST_F(DosTest, ShellUsesComspecThenShell) {
  const char* oldComspec = std::getenv("COMSPEC");
  std::string saved = oldComspec ? oldComspec : "";
  unsetenv("COMSPEC");
  EXPECT_EQ(DosShell("exit 3"), 3);
  std::string marker = TempPath("comspec.txt");
  // The script stands in for the command interpreter and writes its arguments to the marker file,
  // replacing what the last run left.
  std::string script = WriteTempFile("myshell", "#!/bin/sh\necho \"$@\" > " + marker + "\n");
  chmod(script.c_str(), 0755);
  setenv("COMSPEC", script.c_str(), 1);
  EXPECT_EQ(DosShell("dir"), 0);
  EXPECT_EQ(ReadFile(marker), "-c dir\n");
  // An empty command starts the interpreter without arguments, not even -c, so echo writes a bare
  // newline.
  EXPECT_EQ(DosShell(""), 0);
  EXPECT_EQ(ReadFile(marker), "\n");
  if (oldComspec)
    setenv("COMSPEC", saved.c_str(), 1);
  else
    unsetenv("COMSPEC");
}

TEST_F(DosTest, TextStreamTakesTheHandle) {
  WriteTempFile("KX.KEY", "line one\nline two\n");
  int h = DosOpen(TempPath("kx.key").c_str(), kDosRead);
  FILE* f = DosTextStream(h, "r");
  ASSERT_NE(f, nullptr);
  // The stream owns the file now: the handle has left the table, and fclose is what closes the
  // file.
  EXPECT_FALSE(DosHandleOpen(h));
  char line[32];
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "line one\n");
  fclose(f);
}

int breakCalls = 0;
int CountingBreak() {
  ++breakCalls;
  return 1;  // continue
}

TEST_F(DosTest, CtrlBreakRunsTheHandlerAtTheNextPollAndTheProgramGoesOn) {
  breakCalls = 0;
  DosSetBreakHandler(CountingBreak);
  raise(SIGINT);
  // raise returns only after the signal handler has run, so a zero here shows that the signal
  // merely leaves a request. The first poll uses it up, and the second finds nothing.
  EXPECT_EQ(breakCalls, 0);  // not inside the signal
  PcPoll();
  EXPECT_EQ(breakCalls, 1);
  PcPoll();
  EXPECT_EQ(breakCalls, 1);
  DosSetBreakHandler(nullptr);
}

TEST_F(DosTest, InterruptSignalDuringAChildReachesOnlyTheChild) {
  breakCalls = 0;
  DosSetBreakHandler(CountingBreak);
  // $PPID is this program, so the interrupt arrives while DosExec waits for the child. The wait
  // still yields the exit code 4, and the interrupt is dropped, not kept for the next poll.
  const char* argv[] = {"sh", "-c", "kill -INT $PPID; exit 4", nullptr};
  EXPECT_EQ(DosExec("sh", argv), 4);
  PcPoll();
  EXPECT_EQ(breakCalls, 0);
  DosSetBreakHandler(nullptr);
}

TEST(DosMachine, ModelByteIsAt) {
  EXPECT_EQ(PcMachineModel(), 0xFC);
}

}  // namespace
