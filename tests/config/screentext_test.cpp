// The screen text file reader. Check values of the test files are written by tools/kxwin,
// which computes them independently of the reader; the CRC itself is checked against the
// published CRC-16/XMODEM vector.
#include "config/screentext.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/text.h"
#include "console/video.h"
#include "platform/host.h"
#include "platform/screen.h"
#include "tests/support/pc_fixture.h"

namespace {

// Builds small screen text files, lets kxwin fill in their check values and reads them back
// through ScreenTextReadFile. The bodies land in the shared tables ScreenSections and
// ScreenSectionLength, indexed by section number, so the fixture frees them before and after each
// test. WriteChecked has to come before Read because it sets the path Read uses. Tests of damage
// alter the text after the check values are in place. The Load tests go through ScreenTextLoad
// instead, which picks the directory itself and ends the program on failure.
const std::string kTool = std::string(KX_BINARY_DIR) + "/tools/kxwin";
// The data file in the source tree, which the tests read or copy but do not write.
const std::string kShipped = std::string(KX_SOURCE_DIR) + "/data/KX.WIN";

// Protocol tables of the right size, so a test file is not refused for lacking them.
std::string ProtocolTables() {
  // The four zeros hold the place of the check value that kxwin writes. Line ends of the file add
  // nothing to a body, so it comes to exactly kProtocolSlots * kProtocolNameWidth bytes.
  std::string text = "@S 6    0000\n";
  for (int slot = 0; slot < kProtocolSlots; ++slot)
    text += "\"" + std::string(kProtocolNameWidth, 'n') + "\"\n";
  // The @E has to stand before the next header, since a header directly after a body would be used
  // up as the end of that body.
  text += "@E\n@S 7    0000\n";
  for (int slot = 0; slot < kProtocolSlots; ++slot)
    text += "\"" + std::string(kProtocolMenuWidth, 'm') + "\"\n";
  return text + "@E\n";
}

class ScreenTextTest : public PcTest {
 protected:
  void SetUp() override {
    PcTest::SetUp();
    ResetAll();
    ScreenTextFree();
  }
  // The tables are freed before the base class takes down its own state.
  void TearDown() override {
    ScreenTextFree();
    PcTest::TearDown();
  }
  // Writes the file and lets kxwin put in the check values; the tool's exit status.
  int WriteChecked(const std::string& name, const std::string& contents) {
    path_ = WriteTempFile(name, contents);
    // The quotes keep a path with blanks together as one argument for the shell.
    std::string command = "'" + kTool + "' --write '" + path_ + "' > /dev/null";
    int status = std::system(command.c_str());
    // system returns a wait status with the exit code in bits 8 to 15, so a raw 256 means exit
    // code 1.
    return (status >> 8) & 0xFF;
  }
  ScreenTextResult Read() { return ScreenTextReadFile(path_.c_str()); }
  std::string Section(int n) {
    return ScreenSections[n] == nullptr ? std::string("<none>")
                                        : std::string(ScreenSections[n], ScreenSectionLength[n]);
  }
  std::string path_;
};

TEST(ScreenTextCrc, PublishedVectorWithSeedZero) {
  // CRC-16/XMODEM of "123456789" is 31C3: the augmented form with two zero bytes gives it.
  uint16_t reg = 0;
  for (const char* p = "123456789"; *p; ++p) reg = ScreenTextCrcByte(reg, static_cast<uint8_t>(*p));
  // The second argument is a final XOR; 0 leaves the plain register value to compare.
  EXPECT_EQ(ScreenTextCrcFinish(reg, 0), 0x31C3);
}

TEST_F(ScreenTextTest, ShippedFileVerifies) {
  std::string command = "'" + kTool + "' '" + kShipped + "' > /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << "kxwin finds a wrong check value in " << kShipped;
  ASSERT_EQ(ScreenTextReadFile(kShipped.c_str()), kScreenTextOk);
  for (int n : {kSectionHelp, kSectionColours, kSectionDirCreate, kSectionReceiveFields,
                kSectionSendFields})
    EXPECT_NE(ScreenSections[n], nullptr) << n;
  EXPECT_EQ(ScreenSectionLength[kSectionProtocolNames],
            size_t(kProtocolSlots * kProtocolNameWidth));
  EXPECT_EQ(ScreenSectionLength[kSectionProtocolMenu], size_t(kProtocolSlots * kProtocolMenuWidth));
  EXPECT_EQ(std::string(ProtocolNameSlot(3), kProtocolNameWidth), "Xmodem         ");
  // Slots 0 to 11 are the internal protocols and 12 to 27 the external ones, so 27 is the last and
  // 28 gives null.
  EXPECT_EQ(std::string(ProtocolMenuSlot(0), kProtocolMenuWidth), "  [T]   Telink         ");
  EXPECT_EQ(std::string(ProtocolMenuSlot(27), kProtocolMenuWidth), "x [_]   _______________");
  EXPECT_EQ(ProtocolMenuSlot(28), nullptr);
  EXPECT_NE(Section(kSectionHelp).find("Alt-X Exit program"), std::string::npos);
}

TEST_F(ScreenTextTest, ShippedColourChartFitsItsArea) {
  ASSERT_EQ(ScreenTextReadFile(kShipped.c_str()), kScreenTextOk);
  // "Screen Colors" shows the chart from column 49, row 7 to column 75, row 16.
  SetWindow(49, 7, 75, 16);
  ShowScreenText(kSectionColours);
  EXPECT_EQ(ScreenRow(7).substr(48), " Colour numbers");
  EXPECT_EQ(ScreenRow(8).substr(48), " 0 Black     8 Dark grey");
  EXPECT_EQ(ScreenRow(16).substr(48), " Backgrounds: 0 to 7");
}

TEST_F(ScreenTextTest, HelloSectionShowsHelloAndCrLf) {
  // The file holds a backslash and an n, which become CR LF in memory. The real line end after
  // them adds nothing.
  ASSERT_EQ(WriteChecked("KX.WIN", "@S 0    0000 help\nHello\\n\n@E\n" + ProtocolTables()), 0);
  ASSERT_EQ(Read(), kScreenTextOk);
  EXPECT_EQ(Section(0), "Hello\r\n");
  GotoXY(1, 1);
  ShowScreenText(kSectionHelp);
  EXPECT_EQ(ScreenRow(1), "Hello");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 2);
}

TEST_F(ScreenTextTest, ChangedBodyFailsItsCheck) {
  ASSERT_EQ(WriteChecked("KX.WIN", "@S 0    0000 help\nHello\\n\n@E\n" + ProtocolTables()), 0);
  std::string text = ReadFile(path_);
  // The replacement has the same length, so only the check value can give the change away.
  text.replace(text.find("Hello"), 5, "Hallo");
  path_ = WriteTempFile("KX.WIN", text);
  EXPECT_EQ(Read(), kScreenTextBad);
}

TEST_F(ScreenTextTest, KxwinFindsAChangedBody) {
  ASSERT_EQ(WriteChecked("KX.WIN", "@S 0    0000 help\nHello\\n\n@E\n" + ProtocolTables()), 0);
  std::string text = ReadFile(path_);
  text.replace(text.find("Hello"), 5, "Hallo");
  path_ = WriteTempFile("KX.WIN", text);
  std::string command = "'" + kTool + "' '" + path_ + "' > /dev/null";
  EXPECT_EQ((std::system(command.c_str()) >> 8) & 0xFF, 1);
}

TEST_F(ScreenTextTest, CrOfALineBreakIsLeftOutOfTheCheck) {
  ASSERT_EQ(WriteChecked("KX.WIN", "@S 0    0000\nA\\n\n@E\n" + ProtocolTables()), 0);
  ASSERT_EQ(Read(), kScreenTextOk);
  EXPECT_EQ(Section(0), "A\r\n");
  // The value kxwin wrote is the check of "A" and LF alone.
  std::string header = ReadFile(path_).substr(8, 4);
  unsigned stated = 0;
  std::from_chars(header.data(), header.data() + 4, stated, 16);
  // Both registers start from the same seed and differ only in the CR, so the two last checks show
  // which form the stated value covers.
  uint16_t withoutCr = kScreenTextCrcSeed, withCr = kScreenTextCrcSeed;
  for (char c : std::string("A\n"))
    withoutCr = ScreenTextCrcByte(withoutCr, static_cast<uint8_t>(c));
  for (char c : std::string("A\r\n")) withCr = ScreenTextCrcByte(withCr, static_cast<uint8_t>(c));
  EXPECT_EQ(stated, ScreenTextCrcFinish(withoutCr, kScreenTextCrcXor));
  EXPECT_NE(stated, ScreenTextCrcFinish(withCr, kScreenTextCrcXor));
}

// Both sections are well formed and closed. The second body takes the place of the first instead
// of being added to it.
TEST_F(ScreenTextTest, LaterHeaderOfASectionReplacesTheEarlier) {
  ASSERT_EQ(WriteChecked("KX.WIN",
                         "@S 2    0000\nfirst\n@E\n@S 2    0000\nsecond\n@E\n" + ProtocolTables()),
            0);
  ASSERT_EQ(Read(), kScreenTextOk);
  EXPECT_EQ(Section(2), "second");
}

TEST_F(ScreenTextTest, AbsentSectionShowsNothing) {
  ASSERT_EQ(WriteChecked("KX.WIN", "@S 0    0000\nHelp\n@E\n" + ProtocolTables()), 0);
  ASSERT_EQ(Read(), kScreenTextOk);
  EXPECT_EQ(ScreenSections[kSectionColours], nullptr);
  std::string before = ScreenText();
  ShowScreenText(kSectionColours);
  EXPECT_EQ(ScreenText(), before);
}

// The header of section 2 only ends section 0. The B after it then belongs to no section, so
// section 2 stays absent and the file is still accepted.
TEST_F(ScreenTextTest, HeaderRightAfterABodyIsConsumedAsItsEnd) {
  ASSERT_EQ(WriteChecked("KX.WIN", "@S 0    0000\nA\n@S 2    0000\nB\n@E\n" + ProtocolTables()), 0);
  ASSERT_EQ(Read(), kScreenTextOk);
  EXPECT_EQ(Section(0), "A");
  EXPECT_EQ(ScreenSections[2], nullptr);
}

TEST_F(ScreenTextTest, NumberOutsideTheTableIsSkippedWithItsBody) {
  ASSERT_EQ(
      WriteChecked("KX.WIN", "@S 12   0000\nX\n@E\n@S -1   0000\nY\n@E\n@S 3    0000\nZ\n@E\n" +
                                 ProtocolTables()),
      0);
  ASSERT_EQ(Read(), kScreenTextOk);
  EXPECT_EQ(Section(3), "Z");
  // Sections 3, 6 and 7 are left out of the list because this file does fill them.
  for (int n : {0, 1, 2, 4, 5, 8, 9}) EXPECT_EQ(ScreenSections[n], nullptr) << n;
}

TEST_F(ScreenTextTest, CommentsQuotesAndEscapes) {
  // The plain comment adds nothing, ;O adds "one " with its blank and ;R adds the text inside its
  // quotes. Bare quotes are dropped and an unknown escape such as \x gives the letter alone.
  // Ctrl-Z discards the rest of its line only, and the backslash ending the last line vanishes.
  const std::string body =
      "; a comment\n"
      ";Oone \n"
      ";R\"two\"\n"
      "\"q\"\\\"\\\\\\a\\0\\r\\x\n"
      "\x1aignored after Ctrl-Z\n"
      "end\\\n";
  ASSERT_EQ(WriteChecked("KX.WIN", "@S 4    0000\n" + body + "@E\n" + ProtocolTables()), 0);
  ASSERT_EQ(Read(), kScreenTextOk);
  // The length 17 is given because the zero byte would otherwise end the string after 11
  // characters.
  EXPECT_EQ(Section(4), std::string("one twoq\"\\\a\0\rxend", 17));
}

TEST_F(ScreenTextTest, LongLinesAndCrLfLineEnds) {
  // A line of 600 characters must arrive whole, and the CR of a CR LF line end must not become
  // part of the body.
  std::string longLine(600, 'L');
  ASSERT_EQ(
      WriteChecked("KX.WIN", "@S 5    0000\r\n" + longLine + "\r\nx\r\n@E\r\n" + ProtocolTables()),
      0);
  ASSERT_EQ(Read(), kScreenTextOk);
  EXPECT_EQ(Section(5), longLine + "x");
}

TEST_F(ScreenTextTest, MissingFile) {
  path_ = TempPath("KX.WIN");
  EXPECT_EQ(Read(), kScreenTextMissing);
}

TEST_F(ScreenTextTest, LoadFallsBackToTheDataDirectory) {
  // The program directory exists but holds no KX.WIN, so the loader has to go on to DATADIR.
  std::filesystem::create_directory(TempPath("program"));
  std::filesystem::create_directory(TempPath("data"));
  std::filesystem::copy_file(kShipped, TempPath("data/KX.WIN"));
  CopyBounded(ProgramDirectory, TempPath("program").c_str());
  HostSettingSet("DATADIR", TempPath("data").c_str());
  ScreenTextLoad();
  EXPECT_NE(ScreenSections[kSectionHelp], nullptr);
}

TEST_F(ScreenTextTest, LoadPrefersTheProgramDirectory) {
  std::filesystem::create_directory(TempPath("program"));
  // Both directories offer a valid file. The text "mine" in section 3 tells which one was read.
  ASSERT_EQ(WriteChecked("program/KX.WIN", "@S 3    0000\nmine\n@E\n" + ProtocolTables()), 0);
  CopyBounded(ProgramDirectory, TempPath("program").c_str());
  HostSettingSet("DATADIR", (std::string(KX_SOURCE_DIR) + "/data").c_str());
  ScreenTextLoad();
  EXPECT_EQ(Section(3), "mine");
}

TEST_F(ScreenTextTest, LoadWithoutAnyFileEndsWithStatus1) {
  CopyBounded(ProgramDirectory, TempDir().c_str());
  HostSettingSet("DATADIR", TempPath("none").c_str());
  // The exit happens in a child process, so the test program itself goes on. The text is matched
  // against the error output.
  EXPECT_EXIT(ScreenTextLoad(), ::testing::ExitedWithCode(1), "ERROR cannot find the KX.WIN file!");
}

TEST_F(ScreenTextTest, LoadOfADamagedFileEndsWithStatus1) {
  ASSERT_EQ(WriteChecked("KX.WIN", "@S 0    0000\nHello\n@E\n" + ProtocolTables()), 0);
  std::string text = ReadFile(path_);
  text.replace(text.find("Hello"), 5, "Jello");
  // Written under the same name, so the loader finds the file but its check fails, which gives a
  // different message from a missing one.
  WriteTempFile("KX.WIN", text);
  CopyBounded(ProgramDirectory, TempDir().c_str());
  EXPECT_EXIT(ScreenTextLoad(), ::testing::ExitedWithCode(1), "ERROR while reading KX.WIN file!");
}

TEST_F(ScreenTextTest, FileWithoutProtocolTablesIsRefused) {
  // kxwin accepts the file, since its check value is right; it is the reader that insists on the
  // protocol tables.
  ASSERT_EQ(WriteChecked("KX.WIN", "@S 0    0000\nHello\n@E\n"), 0);
  EXPECT_EQ(Read(), kScreenTextBad);
  EXPECT_EQ(ProtocolNameSlot(0), nullptr);
}

TEST_F(ScreenTextTest, ProtocolTableShorterThanItsSlotsIsRefused) {
  std::string tables = ProtocolTables();
  // rfind hits the row of the last slot, which loses one character. The table then ends one byte
  // early, so only the last slot is incomplete and the one before it can still be fetched.
  tables.replace(tables.rfind(std::string(kProtocolMenuWidth, 'm')), kProtocolMenuWidth,
                 std::string(kProtocolMenuWidth - 1, 'm'));
  ASSERT_EQ(WriteChecked("KX.WIN", tables), 0);
  EXPECT_EQ(Read(), kScreenTextBad);
  EXPECT_EQ(ProtocolMenuSlot(kProtocolSlots - 1), nullptr);
  EXPECT_NE(ProtocolMenuSlot(kProtocolSlots - 2), nullptr);
}

TEST_F(ScreenTextTest, BodyLongerThanTheBufferIsRefusedNotWrittenPast) {
  std::string body;
  for (int i = 0; i < 40; ++i) body += std::string(250, 'a' + i % 26) + "\n";  // 10000 bytes
  EXPECT_EQ(WriteChecked("KX.WIN", "@S 0    0000\n" + body + "@E\n" + ProtocolTables()), 1);
  EXPECT_EQ(Read(), kScreenTextBad);
  // The body stops one byte short of the buffer to leave room for the closing zero, which the
  // strlen check below relies on.
  EXPECT_EQ(ScreenSectionLength[0], kScreenSectionBuffer - 1);
  EXPECT_EQ(std::strlen(ScreenSections[0]), kScreenSectionBuffer - 1);
}

TEST_F(ScreenTextTest, BodyThatFillsTheBufferExactlyIsAccepted) {
  std::string body;
  for (int i = 0; i < 32; ++i) body += std::string(250, 'b') + "\n";
  // 32 lines give 8000 bytes, and this last line fills the rest up to the longest body allowed,
  // one byte less than the buffer.
  body += std::string(kScreenSectionBuffer - 1 - 32 * 250, 'c') + "\n";
  ASSERT_EQ(WriteChecked("KX.WIN", "@S 0    0000\n" + body + "@E\n" + ProtocolTables()), 0);
  EXPECT_EQ(Read(), kScreenTextOk);
  EXPECT_EQ(ScreenSectionLength[0], kScreenSectionBuffer - 1);
}

TEST_F(ScreenTextTest, MissingCheckDigitsFailTheCheck) {
  ASSERT_EQ(WriteChecked("KX.WIN", "@S 0    0000\nHello\n@E\n" + ProtocolTables()), 0);
  ASSERT_EQ(Read(), kScreenTextOk);
  std::string text = ReadFile(path_);
  // The whole header line is replaced by one without digits, while the body and its true check
  // value stay the same.
  text.replace(0, text.find('\n'), "@S 0");
  path_ = WriteTempFile("KX.WIN", text);
  EXPECT_EQ(Read(), kScreenTextBad);
}

TEST_F(ScreenTextTest, ExternalProtocolEntriesAreRebuiltFromTheSettings) {
  ASSERT_EQ(ScreenTextReadFile(kShipped.c_str()), kScreenTextOk);
  SettingsReset();
  Settings.externalProtocols[0].menuChar = 'Z';
  CopyBounded(Settings.externalProtocols[0].name, "Zmodem");
  // External slot 0 is table slot 12. The menu line keeps the name as typed and the name table has
  // it in upper case, both padded with blanks to their fixed width.
  ScreenTextProtocolSlot(0, true);
  EXPECT_EQ(std::string(ProtocolMenuSlot(12), kProtocolMenuWidth), "  [Z]   Zmodem         ");
  EXPECT_EQ(std::string(ProtocolNameSlot(12), kProtocolNameWidth), "ZMODEM         ");
  ScreenTextProtocolSlot(0, false);
  // An unused slot is marked by an x in the first column of its menu line.
  EXPECT_EQ(ProtocolMenuSlot(12)[0], 'x');
  // Slots of the internal protocols are not touched.
  EXPECT_EQ(std::string(ProtocolMenuSlot(11), kProtocolMenuWidth), "  [G]   Ymodem-G       ");
}

}  // namespace
