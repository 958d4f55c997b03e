// The drop file KXDOOR.DAT and the exec-port text: layout, read-back, damaged files.
#include "utility/dropfile.h"

#include <cstdio>
#include <string>

#include "tests/support/pc_fixture.h"
#include "utility/shell.h"

namespace {

// Read goes through a real file because DropFileRead takes a stdio stream, not a string.
class DropFileTest : public PcTest {
 protected:
  // Returns the result of DropFileRead, the number of whole lines it took. Fields of f whose lines
  // were not reached keep what the caller put there, so tests preset them to see what was left
  // alone.
  int Read(const std::string& text, DoorFile* f) {
    const std::string path = WriteTempFile("KXDOOR.DAT", text);
    FILE* s = std::fopen(path.c_str(), "rb");
    const int n = DropFileRead(s, f);
    std::fclose(s);
    return n;
  }
};

// The base address is padded to four upper-case hex digits, so 2F8h becomes 02F8; the numbers on
// either side stand without padding.
TEST(ExecPort, TextForCom2AtBase2F8Reads2_02F8_3) {
  EXPECT_EQ(ExecPortText(2, 0x2F8, 3), "2:02F8:3");
  EXPECT_EQ(ExecPortText(1, 0x3F8, 4), "1:03F8:4");
}

TEST(StateLine, WrittenWithoutAConnectionHasZeroAtPositionEightAndZeroCounters) {
  DoorStateLine s;
  s.connected = 0;
  const std::string line = DropStateLineText(s);
  // The length is asserted first because the positions below mean nothing on a shorter line and
  // substr can throw.
  ASSERT_EQ(line.size(), static_cast<size_t>(kStateLineLength));
  EXPECT_EQ(line[8], '0');
  EXPECT_EQ(line.substr(13, 8), "00000000");
  EXPECT_EQ(line.substr(22, 8), "00000000");
}

// Writing is compared with a literal, and reading starts from that same literal and not from the
// writer's output, so an error made the same way in both directions cannot cancel out.
TEST(StateLine, FieldsStandAtTheirPositions) {
  DoorStateLine s;
  s.flag1 = '7';
  s.flag6 = '1';
  s.flag12 = '1';
  s.connected = 1;
  s.quiet = 1;
  s.stripHighBit = 1;
  s.bytesSent = 1234;
  s.bytesReceived = 98765432;
  s.overlayOff = 1;
  s.optionVS = 1;
  s.optionS = 1;
  s.optionM = 1;
  s.optionMN = 0;
  // The key is written 20h higher: 'E' (45h) stands at position 43 as 'e' (65h), and parsing takes
  // the 20h off again.
  s.protocolKey = 'E';
  s.bellFrequency = 933;
  s.bellDuration = 50;
  s.emulation = 2;
  s.keepDtr = 1;
  s.loopsPerMs = 2250;
  s.entryNumber = 17;
  s.screenRows = 50;
  // Written out by hand from the layout, position by position.
  const std::string expected = std::string(" 7") + "0000" + "1" + "0" + "1" + "1" + "1" + "0" +
                               "1" + "00001234" + " " + "98765432" + " " + "0" + "1" + "00" + "1" +
                               "00" + "1" + "0" + "1" + "0" + " " + "e" + "0933" + " " + "0050" +
                               " " + "2" + "00" + "1" + "0" + "000 000 000 000" + " " + "002250" +
                               " " + "0017" + " " + "050";
  EXPECT_EQ(DropStateLineText(s), expected);
  DoorStateLine back;
  ASSERT_TRUE(DropStateLineParse(expected, &back));
  EXPECT_EQ(back.flag1, '7');
  EXPECT_EQ(back.bytesReceived, 98765432);
  EXPECT_EQ(back.protocolKey, 'E');
  EXPECT_EQ(back.bellFrequency, 933);
  EXPECT_EQ(back.emulation, 2);
  EXPECT_EQ(back.loopsPerMs, 2250);
  EXPECT_EQ(back.entryNumber, 17);
  EXPECT_EQ(back.screenRows, 50);
  EXPECT_EQ(back.optionMN, 0);
}

// A number too big for its field is written as all nines, neither cut nor widened: 2000000000 in
// eight digits gives 99999999, 123456 in four gives 9999. One extra digit would move the fields
// after it.
TEST(StateLine, NumbersWiderThanTheirFieldsKeepEveryPositionInPlace) {
  DoorStateLine s;
  s.bytesSent = 2000000000;
  s.loopsPerMs = 5000000;
  s.entryNumber = 123456;
  const std::string line = DropStateLineText(s);
  EXPECT_EQ(line.size(), static_cast<size_t>(kStateLineLength));
  EXPECT_EQ(line.substr(13, 8), "99999999");
  EXPECT_EQ(line.substr(75, 6), "999999");
  EXPECT_EQ(line.substr(82, 4), "9999");
}

TEST(StateLine, AProtocolKeyWithoutAPrintableLetterIsWrittenAndReadAsNoProtocol) {
  DoorStateLine s;
  // F0h moved up by 20h leaves the range of a byte, so the writer puts '@' (40h) instead, which is
  // a space (20h) moved up by 20h.
  s.protocolKey = static_cast<char>(0xF0);
  std::string line = DropStateLineText(s);
  ASSERT_EQ(line.size(), static_cast<size_t>(kStateLineLength));
  EXPECT_EQ(line[43], '@');
  DoorStateLine back;
  ASSERT_TRUE(DropStateLineParse(line, &back));
  EXPECT_EQ(back.protocolKey, ' ');
  // A zero byte in the key's position also counts as no protocol; it does not make the line
  // invalid.
  line[43] = '\0';
  ASSERT_TRUE(DropStateLineParse(line, &back));
  EXPECT_EQ(back.protocolKey, ' ');
  // The directory's "not set" key (1Bh) travels as ";" and comes back as itself.
  s.protocolKey = 0x1B;
  ASSERT_TRUE(DropStateLineParse(DropStateLineText(s), &back));
  EXPECT_EQ(back.protocolKey, 0x1B);
}

TEST(StateLine, AShortOrDamagedLineChangesNothing) {
  DoorStateLine s;
  // 440 differs from the default 660, so a parser that stored fields before it had checked the
  // whole line would be caught by the last check.
  s.bellFrequency = 440;
  EXPECT_FALSE(DropStateLineParse(" 0000", &s));
  std::string damaged = DropStateLineText(DoorStateLine{});
  // Position 15 lies inside the bytes-sent number, which takes positions 13 to 20.
  damaged[15] = 'x';
  EXPECT_FALSE(DropStateLineParse(damaged, &s));
  EXPECT_EQ(s.bellFrequency, 440);
}

TEST_F(DropFileTest, TheFileIsTwentySixCrLfLinesThatReadBackWhole) {
  DoorFile f;
  f.command = "door.sh arg";
  f.pass.doorInfoName = "INFO";
  f.statusName = "Some BBS";
  f.call.connectClock = " 9:41.07";
  f.captureCount = 12;
  f.transfer.returnDirectory = "/home/u";
  f.transfer.transferDirectory = "/home/u/up";
  f.startDirectory = "/home/u/start";
  f.call.dialString = "ATDT555";
  f.call.name = "Some BBS";
  f.call.password = "secret";
  f.transfer.title = "Zmodem RX: ";
  f.pass.line26 = "tail";
  f.state.bellDuration = 100;
  const std::string text = DropFileText(f);
  int lines = 0;
  // The search resumes two characters on, past the CR LF just found, so each pair is counted once.
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, kDropFileLines);
  EXPECT_EQ(text.substr(0, 13), "door.sh arg\r\n");
  DoorFile back;
  ASSERT_EQ(Read(text, &back), kDropFileLines);
  EXPECT_EQ(back.pass.doorInfoName, "INFO");
  EXPECT_EQ(back.statusName, "Some BBS");
  EXPECT_EQ(back.call.connectClock, " 9:41.07");
  EXPECT_EQ(back.captureCount, 12);
  EXPECT_EQ(back.transfer.transferDirectory, "/home/u/up");
  EXPECT_EQ(back.startDirectory, "/home/u/start");
  EXPECT_EQ(back.call.password, "secret");
  EXPECT_EQ(back.transfer.title, "Zmodem RX: ");
  EXPECT_EQ(back.state.bellDuration, 100);
  EXPECT_EQ(back.pass.line26, "tail");
}

TEST_F(DropFileTest, AFileCutShortRestoresOnlyWhatWasRead) {
  DoorFile f;
  f.statusName = "Cut BBS";
  f.captureCount = 9;
  f.state.bellFrequency = 1047;
  std::string text = DropFileText(f);
  // Eleven whole lines and part of the twelfth.
  size_t at = 0;
  // Each turn moves at to just after the next CR LF, so the text is cut where the twelfth line
  // starts and ends with a complete eleventh.
  for (int i = 0; i < 11; ++i) at = text.find("\r\n", at) + 2;
  DoorFile back;
  // The start directory and the state line come after the cut. The file's bell frequency is 1047,
  // so 660 can remain only if that line was not read.
  back.startDirectory = "unchanged";
  back.state.bellFrequency = 660;
  EXPECT_EQ(Read(text.substr(0, at), &back), 11);
  EXPECT_EQ(back.statusName, "Cut BBS");
  EXPECT_EQ(back.captureCount, 9);
  EXPECT_EQ(back.startDirectory, "unchanged");
  EXPECT_EQ(back.state.bellFrequency, 660);
}

TEST_F(DropFileTest, DropFileLinesAreBoundedWhenReadBack) {
  DoorFile f;
  // The reader keeps 30, 60 and 80 characters of these three and drops the rest up to the line
  // end. Handing the rest on as a new line would fill the later fields from the wrong lines.
  f.statusName = std::string(500, 'n');
  f.call.dialString = std::string(100000, 'd');
  f.transfer.title = std::string(300, 't');
  DoorFile back;
  ASSERT_EQ(Read(DropFileText(f), &back), kDropFileLines);
  EXPECT_EQ(back.statusName, std::string(30, 'n'));
  EXPECT_EQ(back.call.dialString, std::string(60, 'd'));
  EXPECT_EQ(back.transfer.title, std::string(80, 't'));
  // The lines after the long ones are still in their places.
  EXPECT_EQ(back.state.bellFrequency, 660);
}

TEST_F(DropFileTest, ALineBreakInsideAValueCannotShiftTheLines) {
  DoorFile f;
  // CR and LF each become one space, hence the two in the result. Left in, they would make two
  // lines of one value and push the following lines down.
  f.statusName = "two\r\nlines";
  f.captureCount = 5;
  DoorFile back;
  ASSERT_EQ(Read(DropFileText(f), &back), kDropFileLines);
  EXPECT_EQ(back.statusName, "two  lines");
  EXPECT_EQ(back.captureCount, 5);
}

}  // namespace
