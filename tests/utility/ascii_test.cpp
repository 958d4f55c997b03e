// ASCII upload: end of line, pacing, delays, padding and the lines sent.
#include <string>

#include "tests/utility/utility_fixture.h"
#include "transfer/framing.h"

namespace {

// One row of the end of line table: name becomes the test's suffix, setting is the text handed to
// AsciiEndOfLine and eol the exact bytes expected back.
struct EolCase {
  const char* name;
  const char* setting;
  const char* eol;
};

class EolTest : public ::testing::TestWithParam<EolCase> {};

TEST_P(EolTest, EndsEachLine) {
  EXPECT_EQ(AsciiEndOfLine(GetParam().setting), GetParam().eol);
}

const EolCase kEol[] = {
    {"CrLfGivesCrLf", "CRLF", "\r\n"},   {"LfGivesLf", "LF", "\n"},
    {"CrGivesCr", "CR", "\r"},           {"BarGivesCr", "|", "\r"},
    {"LowerCaseCounts", "crlf", "\r\n"}, {"AnythingElseGivesLf", "NONE", "\n"},
    {"EmptyGivesLf", "", "\n"},
};
INSTANTIATE_TEST_SUITE_P(Settings, EolTest, ::testing::ValuesIn(kEol),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty setting gives -1, which no character can equal. CR and LF are words, CR in either case,
// and other text counts by its first character alone, so "Ok" waits for 'O'.
TEST(AsciiPacing, WordsAndCharacters) {
  EXPECT_EQ(AsciiPacingChar(""), -1);
  EXPECT_EQ(AsciiPacingChar("CR"), '\r');
  EXPECT_EQ(AsciiPacingChar("cr"), '\r');
  EXPECT_EQ(AsciiPacingChar("|"), '\r');
  EXPECT_EQ(AsciiPacingChar("LF"), '\n');
  EXPECT_EQ(AsciiPacingChar(">"), '>');
  EXPECT_EQ(AsciiPacingChar("Ok"), 'O');
}

// A remote that echoes every byte it receives (after a delay on the fake clock).
class EchoLine : public FakeLine {
 public:
  size_t Write(const uint8_t* data, size_t count) override {
    FakeLine::Write(data, count);
    if (echo) rx.append(reinterpret_cast<const char*>(data), count);
    return count;
  }
  // Off by default, so a test gets a silent remote unless it asks for the echo.
  bool echo = false;
};

class AsciiTest : public UtilityTest {
 protected:
  // Swaps the line of the base fixture for echoLine while the port is closed. The first Pump lets
  // out what opening the port produced, and clearing sent afterwards keeps those bytes out of the
  // comparisons.
  void SetUp() override {
    UtilityTest::SetUp();
    ComClose();
    PcUartAttach(1, &echoLine, false);
    ComOpen();
    Pump();
    echoLine.sent.clear();
    echoLine.lines = kLineCts | kLineDsr | kLineDcd;
    Pump();
    std::strcpy(Settings.asciiEolMode, "CR");
    Settings.pacingChar[0] = '\0';
    // Esc and N end the transfer through the transfer's own flag and question.
    TransferInstallHooks();
    // What every transmission spends after its last line: the quiet half second, the alarm.
    WriteTempFile("empty.txt", "");
    // Measured before a test changes the delays or the pacing, so tail holds only the fixed cost
    // of a transmission without lines. Send subtracts it, which leaves the time spent on the lines
    // themselves.
    const int64_t start = clock.MonoMs();
    AsciiTransmit(TempPath("empty.txt").c_str());
    tail = clock.MonoMs() - start;
  }
  // echoLine is a member of this fixture, so the port must let go of it before it is destroyed.
  // The base fixture gets its own line back before its TearDown runs.
  void TearDown() override {
    ComClose();
    PcUartAttach(1, &line, false);
    ComOpen();
    UtilityTest::TearDown();
  }
  // Returns everything sent since echoLine.sent was last cleared, not just this file, so a test
  // that calls it twice clears sent in between.
  std::string Send(const std::string& file) {
    WriteTempFile("up.txt", file);
    const int64_t start = clock.MonoMs();
    AsciiTransmit(TempPath("up.txt").c_str());
    // Taken before Pump, so that draining the line does not count as transmission time.
    took = clock.MonoMs() - start - tail;
    Pump();
    return echoLine.SentText();
  }
  EchoLine echoLine;
  int64_t took = 0;  // the transmission's time without the tail
  int64_t tail = 0;
};

TEST_F(AsciiTest, EachLineGoesOutWithTheEndOfLineAndNothingElse) {
  std::strcpy(Settings.asciiEolMode, "CRLF");
  EXPECT_EQ(Send("first\r\nsecond\nthird\r\n"), "first\r\nsecond\r\nthird\r\n");
}

TEST_F(AsciiTest, EmptyLineIsPaddedWithTwoSpacesOnlyWhenAsked) {
  EXPECT_EQ(Send("a\r\n\r\nb\r\n"), "a\r\rb\r");
  echoLine.sent.clear();
  std::strcpy(Settings.padEmptyLines, "TRUE");
  EXPECT_EQ(Send("a\r\n\r\nb\r\n"), "a\r  \rb\r");
}

TEST_F(AsciiTest, ALineBeginningWithSubIsSkipped) {
  EXPECT_EQ(Send("one\r\n\x1A\r\ntwo\r\n"), "one\rtwo\r");
}

TEST_F(AsciiTest, ALongLineIsSentWholeWithOneEndOfLine) {
  const std::string line(2000, 'L');
  EXPECT_EQ(Send(line + "\r\nshort\r\n"), line + "\rshort\r");
}

TEST_F(AsciiTest, WithPacingCrTheNextLineLeavesAsSoonAsTheEchoedCrComesBack) {
  std::strcpy(Settings.pacingChar, "CR");
  echoLine.echo = true;
  EXPECT_EQ(Send("1\r\n2\r\n3\r\n4\r\n"), "1\r2\r3\r4\r");
  // No line waited the five seconds: the echo answered each one.
  EXPECT_LT(took, 1000);
  EXPECT_TRUE(Shows("1")) << ScreenText();
}

TEST_F(AsciiTest, ARemoteThatNeverSendsThePacingCharacterDelaysEachLineByFiveSeconds) {
  std::strcpy(Settings.pacingChar, "CR");
  EXPECT_EQ(Send("1\r\n2\r\n3\r\n"), "1\r2\r3\r");
  // Three lines at 5000 ms each make 15000, so the last line waits too. The upper bound leaves no
  // room for a fourth wait.
  EXPECT_GE(took, 15000);
  EXPECT_LT(took, 20000);
}

TEST_F(AsciiTest, ACharacterDelayOfFiftyMakesTwentyCharactersTakeASecond) {
  Settings.asciiCharDelayMs = 50;
  // NONE falls through to a lone LF, which makes 19 + 1 = 20 characters, and 20 * 50 ms = 1000 ms.
  std::strcpy(Settings.asciiEolMode, "NONE");
  Send(std::string(19, 'c') + "\r\n");  // 19 characters and the LF
  EXPECT_GE(took, 1000);
}

TEST_F(AsciiTest, TheLineDelayComesBeforeEveryLineButTheFirst) {
  Settings.asciiLineDelayMs = 1000;
  Send("a\r\nb\r\nc\r\n");
  // Three lines have two gaps of 1000 ms. A delay before the first line as well would reach 3000
  // and fail the upper bound.
  EXPECT_GE(took, 2000);
  EXPECT_LT(took, 3000);
}

TEST_F(AsciiTest, AMissingFileCancelsWithoutSending) {
  AsciiTransmit(TempPath("not-there.txt").c_str());
  Pump();
  EXPECT_EQ(echoLine.SentText(), "");
  EXPECT_EQ(WinCount, 0);
}

TEST_F(AsciiTest, WithoutANameTheFileIsAskedFor) {
  WriteTempFile("asked.txt", "asked\r\n");
  Type("asked.txt\r");
  AsciiTransmit("");
  Pump();
  EXPECT_EQ(echoLine.SentText(), "asked\r");
}

TEST_F(AsciiTest, EscAndNoEndsTheTransmission) {
  std::string many;
  for (int i = 0; i < 200; ++i) many += "line\r\n";
  Settings.asciiLineDelayMs = 100;
  const int64_t now = clock.MonoMs();
  // Both keys are scheduled ahead because Send returns only when the upload has ended. The line
  // delays alone would stretch 200 lines to about 20 seconds, so Esc at 450 ms falls early in the
  // file.
  TypeKeysAt(now + 450, "\x1b");
  TypeKeysAt(now + 600, "n");
  const std::string sent = Send(many);
  // A line is 5 bytes on the wire, so fewer than 20 of the 200 lines may have left.
  EXPECT_LT(sent.size(), 5u * 20) << sent.size();
  EXPECT_EQ(sent.substr(0, 5), "line\r");
}

}  // namespace
