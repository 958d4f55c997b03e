// The command line, the status record and the program directory from KXPATH.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/timing.h"
#include "console/video.h"
#include "platform/dos.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "terminal/terminal.h"
#include "tests/support/pc_fixture.h"

namespace {

// Calls the start-up functions inside the test process and checks the global variables, the file
// bytes and the screen text they leave. Three areas are covered: the command line, the station's
// record in the shared PID_FILE.BBS, and the choice of the program directory from KXPATH. Since
// the results live in globals, the fixture resets them before each test, and tests that parse
// several command lines reset them again between cases. The derived fixtures add a patterned
// status file or a KXPATH setting, and the last tests use the simulated clock and keyboard to look
// at the screen while the code under test waits.
class StartupTest : public PcTest {
 protected:
  void SetUp() override {
    PcTest::SetUp();
    ResetAll();
  }
  void TearDown() override {
    // Closed before the base fixture is taken down, so no open status file is carried into the
    // next test.
    CloseStatusFile();
    PcTest::TearDown();
  }
  int Parse(std::vector<const char*> args) {
    // Puts the program name in front, as in a real argv. No null pointer follows the last word, so
    // the count is the limit for the parser.
    args.insert(args.begin(), "kx");
    return ParseCommandLine(static_cast<int>(args.size()), args.data());
  }
};

TEST_F(StartupTest, OptionsTable) {
  struct Case {
    const char* name;
    std::vector<const char*> args;
    // A plain function pointer is enough because the conditions capture nothing and read only
    // globals.
    bool (*holds)();
  };
  // The cases pin down the less obvious rules. "-m" sets two flags and a later "-mn" clears both;
  // three "-vs" toggles end at 1; a script name of 70 characters is cut to 61. In "$2e8:5" the
  // base is hexadecimal and the number after the colon is the IRQ, and the address goes to the
  // port selected before it, so without a port it is dropped.
  const Case cases[] = {
      {"CableMode",
       {"-c"},
       [] {
         return CableMode == 1 && OpenDirectoryAtStart == 0 && Settings.carrierForced[0] == 'T';
       }},
      {"SlashStartsAPathNotAnOption",
       {"/d"},
       [] { return KeepDtr == 0 && std::strcmp(StartupScript, "/d") == 0; }},
      {"Quiet", {"-Q"}, [] { return Quiet == 1; }},
      {"CaptureKeyAtStart", {"-k"}, [] { return CaptureAtStart == 1; }},
      {"LogPrinter", {"-p"}, [] { return LogPrinterAtStart == 1; }},
      {"BellDigit", {"-L0"}, [] { return BellFrequency == 156 && BellDuration == 225; }},
      {"BellDigitAndDuration",
       {"-l9:40"},
       [] { return BellFrequency == 1047 && BellDuration == 40; }},
      {"PreferenceM", {"-m"}, [] { return DoorOptionM == 1 && DoorOptionMN == 1; }},
      {"PreferenceMN", {"-m", "-mn"}, [] { return DoorOptionM == 0 && DoorOptionMN == 0; }},
      {"PreferenceS", {"-s"}, [] { return DoorOptionS == 1; }},
      {"OverlayEnabledByVE", {"-ve"}, [] { return OverlayOff == 0; }},
      {"VSToggles", {"-vs", "-vs", "-vs"}, [] { return DoorOptionVS == 1; }},
      {"ScriptName",
       {"LOGON.SCR"},
       [] { return std::strcmp(StartupScript, "LOGON.SCR") == 0 && StartupScriptPending == 1; }},
      {"ScriptNameBounded",
       {"A123456789B123456789C123456789D123456789E123456789F123456789G123456789"},
       [] { return std::strlen(StartupScript) == 61; }},
      {"AddressForSelectedPort",
       {"-2", "$2e8:5"},
       [] { return CommandPortBase[2] == 0x2E8 && CommandPortIrq[2] == 5; }},
      {"AddressWithoutPortIgnored",
       {"$2e8:5"},
       [] { return CommandPortBase[2] == 0 && CommandPortIrq[2] == -1; }},
      {"AddressZeroIgnored", {"-3", "$0:4"}, [] { return CommandPortBase[3] == 0; }},
      {"UnknownOptionsIgnored",
       {"-z", "-#", "-"},
       [] {
         // These are the values after a reset. OpenDirectoryAtStart is the one that begins at 1,
         // and "-c" is a case that clears it.
         return CableMode == 0 && KeepDtr == 0 && Quiet == 0 && StartupScript[0] == '\0' &&
                OpenDirectoryAtStart == 1;
       }},
  };
  for (const Case& c : cases) {
    // Without the resets a case would see what earlier ones left: CableMode set by the first would
    // fail the last, and the toggles would start from an unknown state.
    StartupReset();
    SettingsReset();
    TerminalReset();
    EXPECT_EQ(Parse(c.args), 0) << c.name;
    EXPECT_TRUE(c.holds()) << c.name;
  }
}

TEST_F(StartupTest, ExecModeReadsArgumentsByPosition) {
  // The words after "-exl" are read by place: port 2 with base 0x2F8 and IRQ 3, line rate, parity,
  // data bits, stop bits, state letters, link rate. In the state letters, index 3 is the door mode
  // 'E' and index 4 the capture state, where 'B' gives 1.
  EXPECT_EQ(Parse({"-exl", "2:02F8:3", "19200", "1", "7", "2", "oBBEBA", "14400", "-q"}), 0);
  EXPECT_EQ(ExecMode, 1);
  EXPECT_EQ(ExecComPort, 2);
  EXPECT_EQ(CommandPortBase[2], 0x2F8);
  EXPECT_EQ(CommandPortIrq[2], 3);
  EXPECT_EQ(ExecLineRate, 19200);
  EXPECT_EQ(ExecParity, 1);
  EXPECT_EQ(ExecDataBits, 7);
  EXPECT_EQ(ExecStopBits, 2);
  EXPECT_EQ(CableMode, 1);
  EXPECT_EQ(Settings.carrierForced[0], 'T');
  EXPECT_EQ(LogPrinterAtStart, 1);
  EXPECT_EQ(ExecCaptureState, 1);
  EXPECT_EQ(ExecState[3], 'E');  // the door mode letter, kept for the door return
  EXPECT_EQ(ExecLinkRate, 14400);
  EXPECT_EQ(Quiet, 1);  // parsing goes on after argument 8
}

TEST_F(StartupTest, ExecModeArgumentsOutOfRangeAreRefused) {
  struct Case {
    const char* name;
    std::vector<const char*> args;
  };
  // Each row spoils one argument of an otherwise acceptable line, so the refusal can be traced to
  // that argument.
  const Case cases[] = {
      {"Port5", {"-e", "5:03F8:4", "2400", "0", "8", "1", "oAAAAA", "2400"}},
      {"Parity4", {"-e", "1:03F8:4", "2400", "4", "8", "1", "oAAAAA", "2400"}},
      {"DataBits6", {"-e", "1:03F8:4", "2400", "0", "6", "1", "oAAAAA", "2400"}},
      {"StopBits3", {"-e", "1:03F8:4", "2400", "0", "8", "3", "oAAAAA", "2400"}},
      {"RateNotANumber", {"-e", "1:03F8:4", "fast", "0", "8", "1", "oAAAAA", "2400"}},
      {"IrqDigit9", {"-e", "1:03F8:9", "2400", "0", "8", "1", "oAAAAA", "2400"}},
      {"CaptureStateZ", {"-e", "1:03F8:4", "2400", "0", "8", "1", "oAAAZA", "2400"}},
  };
  for (const Case& c : cases) {
    StartupReset();
    EXPECT_EQ(Parse(c.args), -1) << c.name;
    // A refused value must not remain in the globals either: after the -1 they still have to hold
    // settings within their ranges.
    EXPECT_GE(ExecParity, 0) << c.name;
    EXPECT_LE(ExecParity, 3) << c.name;
    EXPECT_TRUE(ExecDataBits == 7 || ExecDataBits == 8) << c.name;
    EXPECT_TRUE(ExecStopBits == 1 || ExecStopBits == 2) << c.name;
    EXPECT_TRUE(ExecComPort >= 0 && ExecComPort <= 4) << c.name;
    EXPECT_TRUE(ExecCaptureState >= 0 && ExecCaptureState <= 2) << c.name;
  }
  // Checked once after the loop, so it shows that the message appeared, not that each case wrote
  // it.
  EXPECT_NE(ScreenText().find("ERROR: cannot use exec-mode argument"), std::string::npos);
}

TEST_F(StartupTest, DefaultDirectoryFileIsKxDirInThePhoneDirectoryPath) {
  CopyBounded(Settings.directoryPath, "/srv/kx");
  char path[80];
  DefaultDirectoryFile(path);
  // The parts are joined with a backslash even when the directory itself is written with slashes.
  EXPECT_STREQ(path, "/srv/kx\\KX.DIR");
}

// The status file: a few records of another program's bytes.
class StatusRecordTest : public StartupTest {
 protected:
  std::string MakeStatusFile(size_t size) {
    std::string bytes(size, '\0');
    // Each filler byte has its high bit set, so none is zero or plain text. The pattern repeats
    // every 97 bytes, which does not divide 384, so the same offset in neighbouring records holds
    // different values and a write to the wrong record shows up.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(0x80 | (i % 97));
    path_ = WriteTempFile("PID_FILE.BBS", bytes);
    // Also points the LAN path at the file's directory, so a test that wants another path must set
    // it after this call.
    CopyBounded(Settings.lanPath, TempDir().c_str());
    return bytes;
  }
  std::string path_;
};

TEST_F(StatusRecordTest, OnlyThisRecordAndTheListedBytesChange) {
  std::string before = MakeStatusFile(4 * 384);
  // Stations count from 0, so number 2 owns bytes 768 to 1151 of the 1536.
  Settings.pidNumber = 2;
  CopyBounded(Settings.pidName, "NODE2");
  CopyBounded(ConnectedName, "Some BBS");
  EXPECT_EQ(WriteStatusRecord(3, "TERMINAL MODE"), 0);
  CloseStatusFile();
  std::string after = ReadFile(path_);
  ASSERT_EQ(after.size(), before.size());
  std::vector<bool> listed(384, false);
  // Bytes 0 to 100 may change, and of the rest of the record only 164 and 310.
  for (int i = 0; i < 101; ++i) listed[i] = true;
  listed[164] = listed[310] = true;
  for (size_t i = 0; i < after.size(); ++i) {
    bool inRecord = i >= 2 * 384 && i < 3 * 384;
    if (!inRecord || !listed[i - 2 * 384]) {
      EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  // The filler has no zero bytes, so the string comparisons also prove that each field was written
  // with its terminator.
  const char* r = after.data() + 2 * 384;
  EXPECT_EQ(r[0], 3);
  EXPECT_EQ(r[1], 0);
  EXPECT_STREQ(r + 2, "NODE2");
  EXPECT_STREQ(r + 22, "KX Relay");
  EXPECT_STREQ(r + 36, "TERMINAL MODE");
  EXPECT_STREQ(r + 68, "Some BBS");
  EXPECT_EQ(r[100], 0);
  EXPECT_EQ(r[164], 0);
  EXPECT_EQ(r[310], 0);
}

TEST_F(StatusRecordTest, AFileShorterThanTheRecordIsLeftAlone) {
  // Record 1 would need bytes 384 to 767 but the file ends at 584. The text fields would still
  // fit, offset 310 would not, and nothing at all may be written.
  std::string before = MakeStatusFile(384 + 200);
  Settings.pidNumber = 1;
  EXPECT_LT(WriteStatusRecord(0, "INACTIVE"), 0);
  CloseStatusFile();
  EXPECT_EQ(ReadFile(path_), before);
}

TEST_F(StatusRecordTest, ANegativeStationNumberWritesNothing) {
  std::string before = MakeStatusFile(2 * 384);
  Settings.pidNumber = -1;
  EXPECT_LT(WriteStatusRecord(3, "TERMINAL MODE"), 0);
  CloseStatusFile();
  EXPECT_EQ(ReadFile(path_), before);
}

TEST_F(StatusRecordTest, ARecordBeyondTheEndOfTheFileWritesNothing) {
  std::string before = MakeStatusFile(2 * 384);
  // The record would start at 32767 * 384 = 12582528, far past the end, and the file must not grow
  // to reach it.
  Settings.pidNumber = 32767;
  EXPECT_LT(WriteStatusRecord(3, "TERMINAL MODE"), 0);
  CloseStatusFile();
  EXPECT_EQ(ReadFile(path_), before);
}

TEST_F(StatusRecordTest, MissingFileWritesNothing) {
  CopyBounded(Settings.lanPath, TempDir().c_str());
  // -2 stands for a missing file, which must not be created by the attempt.
  EXPECT_EQ(WriteStatusRecord(3, "TERMINAL MODE"), -2);
  EXPECT_EQ(FileExists(TempPath("PID_FILE.BBS").c_str()), 0);
}

TEST_F(StatusRecordTest, OnlyAMissingFileIsMinusTwoOtherOpenFailuresAreReported) {
  // A status file that exists but cannot be opened (here a directory of that name) is not
  // "missing": the open failure is reported as the file services report one.
  CopyBounded(Settings.lanPath, TempDir().c_str());
  ASSERT_EQ(DosMakeDirectory(TempPath("PID_FILE.BBS").c_str()), 0);
  EXPECT_EQ(OpenStatusFile(3), -1);
  EXPECT_NE(ScreenText().find("ERROR: unable to open: " + TempDir()), std::string::npos)
      << ScreenText();
  // Directory and file name are looked for separately, which leaves the separator between them
  // open.
  EXPECT_NE(ScreenText().find("PID_FILE.BBS"), std::string::npos) << ScreenText();
  EXPECT_EQ(WriteStatusRecord(3, "TERMINAL MODE"), -1);
  // A missing file stays silent.
  ClearWindow();
  // A missing directory counts as a missing file too: -2 and no message.
  CopyBounded(Settings.lanPath, TempPath("nothere").c_str());
  EXPECT_EQ(OpenStatusFile(3), -2);
  EXPECT_EQ(ScreenText().find("ERROR"), std::string::npos) << ScreenText();
}

TEST_F(StatusRecordTest, NoLanPathTouchesNothing) {
  std::string before = MakeStatusFile(384);
  // Cleared after MakeStatusFile, which sets it. An empty path means that no status file is in
  // use, which is success (0) and not the -2 of a missing file.
  Settings.lanPath[0] = '\0';
  EXPECT_EQ(WriteStatusRecord(3, "TERMINAL MODE"), 0);
  EXPECT_EQ(ReadFile(path_), before);
}

class KxpathTest : public StartupTest {
 protected:
  void TearDown() override {
    // The environment belongs to the whole process, so a value left here would reach later tests.
    unsetenv("KXPATH");
    StartupTest::TearDown();
  }
  // The last argument lets a second call in the same test replace the first value.
  void SetKxpath(const std::string& value) { setenv("KXPATH", value.c_str(), 1); }
};

TEST_F(KxpathTest, TrailingSeparatorAndBlanksAreAccepted) {
  // Both the blanks and the separator inside them have to go: the stored directory ends without
  // one.
  SetKxpath("  " + TempDir() + "/  ");
  ProgramDirectoryFromKxpath();
  EXPECT_EQ(std::string(ProgramDirectory), TempDir());
  EXPECT_EQ(ScreenText().find("is invalid"), std::string::npos);
  SetKxpath(TempDir() + "\\");
  ProgramDirectoryFromKxpath();
  EXPECT_EQ(std::string(ProgramDirectory), TempDir());
}

TEST_F(KxpathTest, InvalidDirectoryFallsBackToTheCurrentOneAfterAKey) {
  EnterTempDir();
  SetKxpath(TempPath("nowhere"));
  // The key is queued beforehand because the call waits for one after its message.
  TypeKeys("x");
  ProgramDirectoryFromKxpath();
  char current[256];
  ASSERT_TRUE(DosGetCurrentDirectory(current, sizeof current));
  EXPECT_STREQ(ProgramDirectory, current);
  EXPECT_FALSE(BiosKeyAvailable());  // the key was taken
}

// Takes a copy of the screen when the clock reaches a time, while the program waits.
class ScreenSnapshot : public PcEventSource {
 public:
  explicit ScreenSnapshot(int64_t atMs) : atMs_(atMs) {}
  void Service() override {
    // The test is "at or after", since the service call may come later than the exact time; the
    // flag keeps the first copy.
    if (!taken && PcNowMs() >= atMs_) {
      screen = ScreenText();
      taken = true;
    }
  }
  // Once the copy is taken, -1 reports that nothing more is due.
  int64_t NextDueMs() override { return taken ? -1 : atMs_; }
  bool taken = false;
  std::string screen;

 private:
  int64_t atMs_;
};

TEST_F(KxpathTest, InvalidDirectoryMessageWaitsForTheKey) {
  SetKxpath(TempPath("nowhere"));
  ScreenSnapshot snapshot(PcNowMs() + 1000);
  PcAddEventSource(&snapshot);
  // The key comes one second after the snapshot, so the copy is taken while the message is still
  // waiting.
  TypeKeysAt(PcNowMs() + 2000, "x");
  ProgramDirectoryFromKxpath();
  // The source is a local object, so it is removed before an assertion can leave the function and
  // destroy it while still registered.
  PcRemoveEventSource(&snapshot);
  ASSERT_TRUE(snapshot.taken);
  EXPECT_NE(snapshot.screen.find("ERROR: KXPATH=" + TempPath("nowhere") + " is invalid."),
            std::string::npos);
  EXPECT_GE(PcNowMs(), 2000);
  EXPECT_EQ(ScreenText().find("is invalid"), std::string::npos);  // cleared after the key
}

}  // namespace
