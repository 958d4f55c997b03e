// The file utilities on temporary directories: line preparation and reading, print, view,
// kill, copy, the disk directory, change of directory and the saved screen.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/terminal/emu_fixture.h"
#include "tests/utility/utility_fixture.h"

namespace {

// --- Line preparation --------------------------------------------------------------------

struct PrepareCase {
  // Becomes the test's name through the generator below, so it must be unique and hold only
  // letters, digits or underscores.
  const char* name;
  std::string in;
  int width;
  std::string out;
};

class PrepareTest : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(PrepareTest, Prepares) {
  const PrepareCase& c = GetParam();
  char out[200];
  // The fill makes stray writes visible: the n characters and the terminator at out[n] may change,
  // out[n + 1] may not.
  std::memset(out, 'Z', sizeof out);
  const int n = PrepareLine(c.in.data(), c.in.size(), out, c.width);
  EXPECT_EQ(std::string(out), c.out);
  EXPECT_EQ(n, static_cast<int>(c.out.size()));
  EXPECT_EQ(out[n + 1], 'Z');  // nothing written after the terminator
}

// A tab becomes eight spaces, not a move to the next tab stop, which after one letter would be
// seven. In the fourth case the thirteenth tab reaches the limit of 100 and processing stops; had
// the last 50 backspaces still counted, 50 spaces would be left, not 80. In the fifth, 99 letters
// leave room for one of the tab's spaces, and yz is not reached.
const PrepareCase kPrepare[] = {
    {"TabBecomesEightSpaces", "a\tb", 80, "a        b"},
    {"BackspaceRemovesItselfAndTheCharacterBefore", "abc\bd", 80, "abd"},
    {"BackspaceAtTheStartRemovesNothing", "\b\b\bab", 80, "ab"},
    {"BackspacesAndTabsNeverIndexOutsideTheLineBuffer",
     std::string(300, '\b') + std::string(300, '\t') + std::string(50, '\b'), 80,
     std::string(80, ' ')},
    {"ProcessingStopsAtOneHundredCharacters", std::string(99, 'x') + "\tyz", 120,
     std::string(99, 'x') + " "},
    {"LineIsCutAtTheDisplayWidth", std::string(90, 'q'), 77, std::string(77, 'q')},
};

INSTANTIATE_TEST_SUITE_P(Rules, PrepareTest, ::testing::ValuesIn(kPrepare),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Reading lines -----------------------------------------------------------------------

class LineReaderTest : public PcTest {
 protected:
  // keep is how many characters of a line are retained, not a limit on how long a line may be.
  std::vector<std::string> Lines(const std::string& text, size_t keep) {
    const std::string path = WriteTempFile("lines.txt", text);
    FILE* f = std::fopen(path.c_str(), "rb");
    TextLineReader reader(f, keep);
    std::vector<std::string> out;
    std::string line;
    while (reader.Next(&line)) out.push_back(line);
    std::fclose(f);
    return out;
  }
};

// The second \r of \r\r starts a new line end and gives the empty line between c and d. The last
// line is returned without a line end.
TEST_F(LineReaderTest, CrLfAndLfCrPairsAreOneEndAndCrCrTwo) {
  EXPECT_EQ(Lines("a\r\nb\n\rc\r\rd\ne", 100),
            (std::vector<std::string>{"a", "b", "c", "", "d", "e"}));
}

// After its 10 characters the reader has to run on to the line end; otherwise the rest would come
// back as 9999 further lines. The CR LF that ends the text yields no empty last line.
TEST_F(LineReaderTest, LongLineKeepsItsStartAndTheNextLineFollows) {
  EXPECT_EQ(Lines(std::string(100000, 'x') + "\r\nnext\r\n", 10),
            (std::vector<std::string>{std::string(10, 'x'), "next"}));
}

// --- Utilities on the screen -------------------------------------------------------------

class FileUtilTest : public UtilityTest {};

TEST_F(FileUtilTest, AskFileNameAddsDefaultDirectoryAndExtension) {
  WriteTempFile("NOTES.TXT", "x");
  // Keys are queued before the call because AskFileName does not return until it has a usable name
  // or Esc.
  Type("NOTES\r");
  char name[128];
  FILE* f = AskFileName(TempDir().c_str(), ".TXT", name, sizeof name);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(std::string(name), TempDir() + "\\NOTES.TXT");
}

TEST_F(FileUtilTest, AskFileNameReportsAnUnopenableFileAndAsksAgain) {
  WriteTempFile("there.txt", "x");
  // The first answer fails to open and the repeated prompt takes the second. The message shows the
  // name in capitals, while the returned name keeps the case that was typed.
  Type("missing.txt\rthere.txt\r");
  char name[128];
  FILE* f = AskFileName("", "", name, sizeof name);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(Shows("cannot access MISSING.TXT")) << ScreenText();
  EXPECT_EQ(std::string(name), "there.txt");
}

TEST_F(FileUtilTest, AskFileNameEscCancelsAndClearsTheName) {
  Type("abc\x1b");
  // The old text shows that cancelling empties the caller's buffer.
  char name[128] = "old";
  EXPECT_EQ(AskFileName("", "", name, sizeof name), nullptr);
  EXPECT_EQ(name[0], '\0');
}

TEST_F(FileUtilTest, HostPathsLongerThanTheNameFieldAreRefusedNotCut) {
  // The default directory makes the name longer than the caller's field: refused, asked
  // again, never opened under a cut name.
  const std::string dir = TempDir() + "/" + std::string(40, 'd');
  mkdir(dir.c_str(), 0755);
  WriteTempFile(std::string(40, 'd') + "/f.txt", "x");
  // The file exists, so the refusal can only come from the length; Esc then answers the repeated
  // prompt.
  Type("f.txt\r\x1b");
  // The directory adds a slash and 40 letters to TempDir(), the name a separator and f.txt: 41 + 6
  // = 47. The field holds 47 and a terminator, so the name is too long whatever TempDir() is.
  char name[48];
  EXPECT_EQ(AskFileName(dir.c_str(), "", name, sizeof name), nullptr);
  EXPECT_TRUE(Shows("name too long")) << ScreenText();
}

TEST_F(FileUtilTest, ViewPausesAfterRowsMinusFourLinesThenEveryRowsMinusNine) {
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "line " + std::to_string(i) + "\r\n";
  WriteTempFile("v.txt", text);
  Type("v.txt\r");
  // ScreenAt is asked before the call, and its string is filled while ViewFile runs, so it is read
  // only afterwards. Times alternate so that each screen is taken before the key that changes it.
  const std::string& first = ScreenAt(500);
  TypeKeysAt(600, " ");
  const std::string& second = ScreenAt(1100);
  TypeKeysAt(1200, "\x1b");
  ViewFile();
  // 25 rows: 21 lines, then 16 more.
  EXPECT_NE(first.find("line 21 "), std::string::npos) << first;
  EXPECT_EQ(first.find("line 22 "), std::string::npos) << first;
  EXPECT_NE(first.find("<<MORE>>"), std::string::npos) << first;
  EXPECT_NE(second.find("line 37 "), std::string::npos) << second;
  EXPECT_EQ(second.find("line 38 "), std::string::npos) << second;
  EXPECT_NE(second.find("View File 'v.txt', [Esc] Exit"), std::string::npos) << second;
  EXPECT_EQ(WinCount, 0);
}

TEST_F(FileUtilTest, ViewWaitsForAKeyAtTheEndOfTheFile) {
  WriteTempFile("short.txt", "only line\r\n");
  FILE* f = std::fopen(TempPath("short.txt").c_str(), "rb");
  const std::string& shown = ScreenAt(300);
  TypeKeysAt(400, " ");
  // ViewStream leaves the stream open for its caller to close.
  ViewStream(f, "short.txt");
  std::fclose(f);
  EXPECT_NE(shown.find("only line"), std::string::npos) << shown;
  // The key comes at 400, so this shows that the viewer waited for it and did not return once the
  // single line was out.
  EXPECT_GE(clock.MonoMs(), 400);
}

TEST_F(FileUtilTest, ViewOfABinaryFileShowsGlyphsAndReturns) {
  std::string binary;
  // Since 7 is odd, i * 7 runs through all 256 byte values, 16 times each, among them zero, Esc,
  // tab, CR and LF.
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>(i * 7));
  WriteTempFile("b.bin", binary);
  FILE* f = std::fopen(TempPath("b.bin").c_str(), "rb");
  Type(std::string(200, ' '));
  ViewStream(f, "b.bin");
  std::fclose(f);
  EXPECT_EQ(WinCount, 0);
}

TEST_F(FileUtilTest, ViewOfAHundredKilobyteLineShowsItsStartOnOneRow) {
  WriteTempFile("long.txt", "start" + std::string(100000, 'y') + "\r\nafter\r\n");
  FILE* f = std::fopen(TempPath("long.txt").c_str(), "rb");
  const std::string& shown = ScreenAt(100);
  TypeKeysAt(200, " ");
  ViewStream(f, "long.txt");
  std::fclose(f);
  // start and 72 letters make 77 columns, where the line is cut. The remaining characters take no
  // further rows, so the next line is still on the same screen.
  EXPECT_NE(shown.find("start" + std::string(72, 'y') + " "), std::string::npos) << shown;
  EXPECT_NE(shown.find("after "), std::string::npos) << shown;
}

TEST_F(FileUtilTest, KillDeletesTheFile) {
  WriteTempFile("gone.txt", "x");
  Type("gone.txt\r");
  KillFile();
  EXPECT_NE(access(TempPath("gone.txt").c_str(), F_OK), 0);
  EXPECT_EQ(WinCount, 0);
}

TEST_F(FileUtilTest, KillOfAMissingFileReportsAccessAndAsksAgain) {
  WriteTempFile("real.txt", "x");
  Type("nothing.txt\r");
  // The second name is typed after this screen is taken, so the message is seen while the prompt
  // still waits.
  const std::string& shown = ScreenAt(6000);
  TypeKeysAt(6100, "real.txt\r");
  KillFile();
  EXPECT_NE(shown.find("cannot access NOTHING.TXT"), std::string::npos) << shown;
  EXPECT_NE(access(TempPath("real.txt").c_str(), F_OK), 0);
}

TEST_F(FileUtilTest, CopyWritesTheTargetWholeAndReplacesAnExistingOne) {
  std::string data;
  // 5000 bytes hold each byte value at least 19 times, so a text translation or a stop at a zero
  // byte would break the comparison.
  for (int i = 0; i < 5000; ++i) data.push_back(static_cast<char>(i));
  WriteTempFile("src.bin", data);
  WriteTempFile("dst.bin", "old contents");
  Type("src.bin\rdst.bin\r");
  CopyFile();
  EXPECT_EQ(ReadFile(TempPath("dst.bin")), data);
  EXPECT_EQ(ReadFile(TempPath("src.bin")), data);
}

TEST_F(FileUtilTest, CopyLeavesNoTemporaryFileBehind) {
  WriteTempFile("src.txt", "abc");
  ASSERT_EQ(CopyFileData("src.txt", "dst.txt"), 0);
  int entries = 0;
  DosFindData found;
  // DosFindFirst already delivers an entry, so both calls count one when they return 0. Only the
  // source and the target may be found.
  for (int rc = DosFindFirst("*.*", 0, &found); rc == 0; rc = DosFindNext(&found)) ++entries;
  DosFindClose(&found);
  EXPECT_EQ(entries, 2);
}

struct SameFileCase {
  const char* name;
  const char* target;
};

// FileUtilTest already brings ::testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would add a second copy of that base.
class CopySameFileTest : public FileUtilTest, public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(CopySameFileTest, CopyingAFileOntoItselfIsRefusedAndLosesNothing) {
  WriteTempFile("data.txt", "precious");
  ASSERT_EQ(symlink("data.txt", TempPath("soft.txt").c_str()), 0);
  // A hard link is an equal name for the same file, so the refusal has to rest on the file's
  // identity, not on comparing or resolving paths.
  ASSERT_EQ(link(TempPath("data.txt").c_str(), TempPath("hard.txt").c_str()), 0);
  // Emptying the target for writing would empty the source too, so the check must come before
  // that.
  EXPECT_EQ(CopyFileData("data.txt", GetParam().target), -1);
  EXPECT_EQ(ReadFile(TempPath("data.txt")), "precious");
  EXPECT_TRUE(Shows("cannot be copied onto itself")) << ScreenText();
}

const SameFileCase kSameFile[] = {
    {"SameName", "data.txt"},  {"DotSlash", "./data.txt"},   {"Backslash", ".\\data.txt"},
    {"OtherCase", "DATA.TXT"}, {"SymbolicLink", "soft.txt"}, {"HardLink", "hard.txt"},
};

INSTANTIATE_TEST_SUITE_P(Spellings, CopySameFileTest, ::testing::ValuesIn(kSameFile),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileUtilTest, CopyThatFailsOnAFullDiskKeepsTheOldTarget) {
  WriteTempFile("big.bin", std::string(20000, 'b'));
  WriteTempFile("dst.bin", "the old target");
  // 3000 of 20000 bytes make the copy fail in the middle of writing. The old target survives only
  // if the data goes elsewhere until it is complete.
  DosTestLimitWrites(3000);
  EXPECT_EQ(CopyFileData("big.bin", "dst.bin"), -1);
  // The limit is not tied to this test, so it is lifted before anything else writes.
  DosTestLimitWrites(-1);
  EXPECT_EQ(ReadFile(TempPath("dst.bin")), "the old target");
}

TEST_F(FileUtilTest, DiskDirectoryListsMarksFiveToARowAndTheFreeSpace) {
  for (const char* n : {"a1", "a2", "a3", "a4", "a5", "a6"}) WriteTempFile(n, "x");
  mkdir(TempPath("adir").c_str(), 0755);
  // The mask matches seven entries, a1 to a6 and adir: five in the first row, two in the second.
  Type("a*\r");
  const std::string& shown = ScreenAt(100);
  TypeKeysAt(200, " ");
  DiskDirectory();
  // Names in search order; five to a row at columns 3, 18, 33, 48, 63, the sixth below.
  std::vector<std::string> rows;
  size_t at = 0;
  // Each screen row ends in '\n', the last one too; that brings at to the end of the text and
  // stops the loop.
  while (at < shown.size()) {
    size_t nl = shown.find('\n', at);
    rows.push_back(shown.substr(at, nl - at));
    at = nl + 1;
  }
  // -1 remains when no list row is found, and the assertion then stops the test before rows is
  // indexed with it.
  int listRow = -1;
  for (size_t r = 0; r < rows.size(); ++r)
    if (rows[r].size() > 70 && rows[r][3] == ' ' && rows[r][4] == 'a') {
      listRow = static_cast<int>(r);
      break;
    }
  ASSERT_GE(listRow, 0) << shown;
  // The window's columns 3, 18, ... are the screen's 4, 19, ... (the frame is column 1).
  const std::string& row = rows[static_cast<size_t>(listRow)];
  // c is zero-based in the row text, so it is the place of the mark and the name begins at c + 1.
  // Only the letter a is checked, because the search order decides which name stands where.
  for (size_t c : {3u, 18u, 33u, 48u, 63u}) {
    EXPECT_TRUE(row[c] == ' ' || row[c] == '\\' || row[c] == 'r') << row;
    EXPECT_EQ(row[c + 1], 'a') << row;
  }
  // The sixth name starts the next row.
  EXPECT_EQ(rows[static_cast<size_t>(listRow) + 1][4], 'a') << shown;
  EXPECT_NE(shown.find("\\adir"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Bytes Available: "), std::string::npos) << shown;
}

TEST_F(FileUtilTest, DiskDirectoryWithAMaskMatchingNothingSaysNotFound) {
  Type("zz*.none\r");
  const std::string& shown = ScreenAt(100);
  TypeKeysAt(200, " ");
  DiskDirectory();
  EXPECT_NE(shown.find("   File zz*.none not found."), std::string::npos) << shown;
  EXPECT_NE(shown.find("  Bytes Available: "), std::string::npos) << shown;
  EXPECT_EQ(WinCount, 0);
}

TEST_F(FileUtilTest, DriveMaskListsTheDriveWithStarDotStar) {
  WriteTempFile("only.txt", "x");
  Type("C:\r");
  const std::string& shown = ScreenAt(100);
  TypeKeysAt(200, " ");
  DiskDirectory();
  EXPECT_NE(shown.find("  only.txt"), std::string::npos) << shown;
}

TEST_F(FileUtilTest, ChangeDirectoryChangesAndARefusedTextStaysInTheLine) {
  mkdir(TempPath("sub").c_str(), 0755);
  // "nowhere" is refused and stays; End keeps it, the backspaces take it off, "sub" is typed.
  Type("nowhere\r\x1b[F\x7f\x7f\x7f\x7f\x7f\x7f\x7fsub\r");
  // Seven 7Fh characters match the seven letters of nowhere; one letter left over would make the
  // second answer nsub, which does not exist.
  ChangeDirectoryCommand();
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), TempDir() + "/sub");
}

TEST_F(FileUtilTest, SavingTheScreenTwiceAppendsTwoScreens) {
  // The trailing blanks are there to be dropped: a saved row ends after its last visible
  // character.
  ConPrintAt(1, 1, "first row   ");
  ConPrintAt(5, 3, "third");
  SaveScreen();
  SaveScreen();
  // Row 3 gets four blanks because its text starts in column 5. The three rows make 11 + 2 + 11 =
  // 24 characters, the part compared at the end.
  std::string one = "first row\r\n\r\n    third\r\n";
  for (int row = 4; row <= ScreenRows; ++row) one += "\r\n";
  // The status line is on the screen too.
  const std::string saved = ReadFile(TempPath("$$SCREEN"));
  ASSERT_EQ(saved.size() % 2, 0u);
  // Equal halves show that the second save was added after the first and did not replace it.
  EXPECT_EQ(saved.substr(0, saved.size() / 2), saved.substr(saved.size() / 2));
  EXPECT_EQ(saved.substr(0, 24), one.substr(0, 24));
}

TEST_F(FileUtilTest, PrintPaginatesEveryLinesPerPage) {
  RecordingPrinter printer;
  // The printer is a local object held by pointer, so it is taken out again before it goes out of
  // scope.
  PcSetPrinter(&printer);
  WriteTempFile("p.txt", "1\r\n2\r\n3\r\n");
  std::strcpy(Settings.paginatePrinter, "TRUE");
  Settings.linesPerPage = 2;
  Type("p.txt\r ");
  PrintFile();
  EXPECT_EQ(printer.printed, "\r\n\r\n\r\n1\r\n2\r\n\f\r\n\r\n\r\n3\r\n\f\r\n");
  PcSetPrinter(nullptr);
}

}  // namespace
