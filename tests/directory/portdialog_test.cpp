// The "Change Parameters" dialog: its text, each prompt's rule, Esc, and the port reopened.
#include "directory/portdialog.h"

#include <string>
#include <vector>

#include "tests/config/config_fixture.h"
#include "tests/support/fake_line.h"

namespace {

// These tests drive the dialog by keys and check what it leaves behind. Four fake lines stand in
// for COM1 to COM4, and COM1 is opened at 2400 N 8 1. Since ChangeParameters returns only when the
// dialog is over, keys and screen samples are scheduled on the fake clock before it is called.
// Afterwards a test compares the configured values in Settings, the live ones in comPort and,
// where the port changes, the format the fake line received.
class PortDialogTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    QuietWindows();
    // Ports count from 1, so element 0 of the array stays null.
    for (int port = 1; port <= 4; ++port) {
      lines[port] = new FakeLine;
      PcUartAttach(port, lines[port], true);
    }
    // The port number and line values must be set before ComOpen, which opens the port with them.
    Settings.comPort = 1;
    comPort.lineRate = 2400;
    comPort.lineParity = 0;
    comPort.lineDataBits = 8;
    comPort.lineStopBits = 1;
    ComOpen();
  }
  void TearDown() override {
    // The port is closed while its fake line is still attached; the lines are reset only after
    // that.
    ComClose();
    PcUartReset();
    ConfigTest::TearDown();
  }
  // Runs the dialog with the answers (each followed by Enter unless it is Esc).
  std::string Run(const std::vector<std::string>& answers) {
    std::vector<std::string> strokes;
    for (const std::string& a : answers) {
      if (a == "\x1b") {
        strokes.push_back(a);
        continue;
      }
      // Each character is a keystroke of its own, and an empty answer becomes Enter alone.
      for (char c : a) strokes.push_back(std::string(1, c));
      strokes.push_back("\r");
    }
    std::string screen;
    // The sample is set 50 ms per keystroke plus 10 ms ahead: "5" and Esc make three strokes, so
    // 160 ms.
    SampleScreenAt(PcNowMs() + 50 * int64_t(strokes.size()) + 10, &screen);
    TypeLater(strokes);
    ChangeParameters();
    return screen;
  }
  FakeLine* lines[5] = {};
};

TEST_F(PortDialogTest, ShowsTheCurrentSettingAndThePrompts) {
  std::string screen;
  SampleScreenAt(PcNowMs() + 30, &screen);
  TypeLater({"\x1b"});
  ChangeParameters();
  ASSERT_FALSE(screen.empty());
  EXPECT_NE(screen.find("Change Parameters"), std::string::npos);
  EXPECT_NE(screen.find("   Current Setting: COM1 2400 N 8 1"), std::string::npos) << screen;
  EXPECT_NE(screen.find("      Enter New Parameters."), std::string::npos);
  EXPECT_NE(screen.find("      " + std::string(21, char(196))), std::string::npos);
  EXPECT_NE(screen.find("   COM Port Number: 1, 2, 3 or 4              : "), std::string::npos);
}

TEST_F(PortDialogTest, EveryAnswerIsTaken) {
  // The highest rate is raised first, because the dialog limits a typed rate to it.
  Settings.maxBaud = 38400;
  Run({"2", "9600", "e", "7", "2"});
  EXPECT_EQ(Settings.comPort, 2);
  EXPECT_EQ(comPort.lineRate, 9600u);
  EXPECT_EQ(comPort.lineParity, 1);
  EXPECT_EQ(comPort.lineDataBits, 7);
  EXPECT_EQ(comPort.lineStopBits, 2);
  EXPECT_EQ(comPort.portNumber, 2) << "the port was reopened";
  // The format arrives at the line of port 2, which shows that the new port was opened and not
  // just noted.
  EXPECT_EQ(lines[2]->format.rate, 9600u);
  EXPECT_EQ(lines[2]->format.dataBits, 7);
  EXPECT_EQ(lines[2]->format.parity, 1);
  EXPECT_EQ(lines[2]->format.stopBits, 2);
  EXPECT_EQ(ReadFile(TempPath("KX.CNF")), "") << "the configuration file is not written";
}

TEST_F(PortDialogTest, EscAtThePortPromptKeepsEverythingButReopens) {
  // The port is closed beforehand, so finding it open afterwards can only come from the dialog.
  ComClose();
  Run({"\x1b"});
  EXPECT_EQ(Settings.comPort, 1);
  EXPECT_EQ(comPort.lineRate, 2400u);
  EXPECT_TRUE(comPort.vectorsInstalled) << "the port is open again";
}

TEST_F(PortDialogTest, PortOutsideOneToFourKeepsTheCurrentPort) {
  Run({"5", "\x1b"});
  EXPECT_EQ(Settings.comPort, 1);
}

TEST_F(PortDialogTest, EmptyAnswersKeepTheValues) {
  // Parity 2 differs from the set-up's 0, so the check shows that the live value was kept.
  comPort.lineParity = 2;
  Run({"", "", "", "", ""});
  EXPECT_EQ(comPort.lineRate, 2400u);
  EXPECT_EQ(comPort.lineParity, 2);
  EXPECT_EQ(comPort.lineDataBits, 8);
}

struct BaudCase {
  const char* name;
  const char* typed;
  int32_t maxBaud;
  uint32_t rate;
};
// The short form "115" means 115200 but is cut to 19200 when that is the highest rate allowed.
// Both "1000" and "300" end at 1200.
const BaudCase kBaud[] = {
    {"ShortFormFor115200", "115", 115200, 115200},
    {"ShortFormLimitedByTheHighest", "115", 19200, 19200},
    {"NineteenK", "19", 38400, 19200},
    {"ThirtyEightK", "38", 38400, 38400},
    {"UnsupportedIsTheDefault", "1000", 38400, 1200},
    {"BelowTheLowest", "300", 38400, 1200},
};
class PortDialogBaud : public PortDialogTest, public ::testing::WithParamInterface<BaudCase> {};
TEST_P(PortDialogBaud, Rate) {
  Settings.maxBaud = GetParam().maxBaud;
  Settings.minBaud = 1200;
  // Enter keeps the port, and Esc ends the dialog at the parity prompt. The rate typed before Esc
  // still counts.
  Run({"", GetParam().typed, "\x1b"});
  EXPECT_EQ(comPort.lineRate, GetParam().rate);
}
// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Baud, PortDialogBaud, ::testing::ValuesIn(kBaud),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortDialogTest, OtherAnswersFallBackToTheConfiguredFormat) {
  Settings.parity = 3;
  Settings.dataBits = 7;
  Settings.stopBits = 2;
  // An answer outside the choices takes the value from Settings, here 3, 7 and 2, and not the live
  // 0, 8 and 1. An empty answer keeps the live value instead.
  Run({"", "", "x", "9", "3"});
  EXPECT_EQ(comPort.lineParity, 3);
  EXPECT_EQ(comPort.lineDataBits, 7);
  EXPECT_EQ(comPort.lineStopBits, 2);
}

}  // namespace
