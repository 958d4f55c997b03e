// The command line in both dialects: the long options and paths read before start-up, the
// letter options read at start-up, the run settings, and the program directory chosen when
// KXPATH is not set.
#include "app/cmdline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "base/flags.h"
#include "base/settings.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "terminal/terminal.h"
#include "tests/support/pc_fixture.h"

namespace {

// The host settings a case looks at; "" means unset.
const char* const kWatched[] = {"COM1", "COM2",          "PORT",          "BAUD",
                                "DIAL", "MODEM1_LISTEN", "MODEM2_LISTEN", "SCREEN"};

// Fixture for every case here. SetUp takes the watched KX_ variables out of the environment and
// puts the global state back to start-up values; TearDown puts the variables back, so a
// developer's own KX_PORT or KX_SCREEN neither changes a result nor gets lost.
class CommandLineTest : public PcTest {
 protected:
  void SetUp() override {
    PcTest::SetUp();
    // The cases read the settings the command line made, not those of the test's environment.
    for (const char* key : kWatched) {
      std::string name = std::string("KX_") + key;
      // The value is copied into saved_ before unsetenv, because the pointer getenv returned may
      // not stay valid after the environment changes.
      if (const char* v = std::getenv(name.c_str())) saved_.emplace_back(name, v);
      unsetenv(name.c_str());
    }
    // The settings, start-up flags and terminal state are globals that outlive a test, so each
    // case has to begin by resetting them.
    HostSettingsReset();
    StartupReset();
    SettingsReset();
    TerminalReset();
  }
  void TearDown() override {
    HostSettingsReset();
    // KXPATH is not among the watched names, so it is simply removed here; otherwise the directory
    // given with --program-dir could reach the next case.
    unsetenv("KXPATH");
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    PcTest::TearDown();
  }
  std::vector<std::pair<std::string, std::string>> saved_;
};

// One row of the table test. A watched key that settings does not list must read back as empty, so
// a row also proves what its arguments leave alone.
struct Case {
  const char* name;
  std::vector<const char*> args;
  CommandLineAction action;
  std::vector<std::pair<const char*, const char*>> settings;  // watched keys that are set
  const char* script;  // StartupScript after the start-up parse ("" none), or nullptr: not run
  const char* error;   // a piece of the reason, for kCommandLineError
};

// Some rows pin down rules that are easy to break. "--device=/dev/ttyS1 --port 2" must fill COM2,
// so the device cannot be bound to a port until the later option is known. "/d /C" gives the
// script "/C": the last name wins. "-C --headless --help" still stores SCREEN although the action
// is help.
const Case kCases[] = {
    {"HelpLong", {"--help"}, kCommandLineHelp, {}, nullptr, ""},
    {"HelpShort", {"-h"}, kCommandLineHelp, {}, nullptr, ""},
    {"HelpQuestionMark", {"-?"}, kCommandLineHelp, {}, nullptr, ""},
    {"HelpAfterOtherOptions",
     {"-C", "--headless", "--help"},
     kCommandLineHelp,
     {{"SCREEN", "headless"}},
     nullptr,
     ""},
    {"Version", {"--version"}, kCommandLineVersion, {}, nullptr, ""},
    {"UnknownLongOption",
     {"--frobnicate"},
     kCommandLineError,
     {},
     nullptr,
     "unknown option --frobnicate"},
    {"UnknownLongOptionWithValue",
     {"--colour=red"},
     kCommandLineError,
     {},
     nullptr,
     "unknown option --colour"},
    {"ValueMissing", {"--device"}, kCommandLineError, {}, nullptr, "--device needs PATH"},
    {"ValueWhereNoneIsTaken", {"--headless=yes"}, kCommandLineError, {}, nullptr, "takes no value"},
    {"PortOutOfRange", {"--port", "5"}, kCommandLineError, {}, nullptr, "1 to 4"},
    {"RateNotANumber", {"--baud", "fast"}, kCommandLineError, {}, nullptr, "line rate"},
    {"RateTooHigh", {"--baud=230400"}, kCommandLineError, {}, nullptr, "line rate"},
    {"DialCarriesNoModemCommand",
     {"--dial", "bbs|ATH"},
     kCommandLineError,
     {},
     nullptr,
     "HOST or HOST:PORT"},
    {"ListenNeedsAPort", {"--listen", "localhost:"}, kCommandLineError, {}, nullptr, "PORT"},
    {"DeviceIsCom1AndTheRunUsesIt",
     {"--device", "/dev/ttyUSB0"},
     kCommandLineRun,
     {{"COM1", "device:/dev/ttyUSB0"}, {"PORT", "1"}},
     "",
     ""},
    {"DeviceFollowsTheChosenPortWhateverTheOrder",
     {"--device=/dev/ttyS1", "--port", "2"},
     kCommandLineRun,
     {{"COM2", "device:/dev/ttyS1"}, {"PORT", "2"}},
     "",
     ""},
    {"NetworkPortIsAnRfc2217Line",
     {"--device", "rfc2217://consoles.lan:7001", "--port", "3"},
     kCommandLineRun,
     {{"COM3", "rfc2217:consoles.lan:7001"}, {"PORT", "3"}},
     "",
     ""},
    {"ListenFollowsThePort",
     {"--listen", "0.0.0.0:2323", "--port=2"},
     kCommandLineRun,
     {{"MODEM2_LISTEN", "0.0.0.0:2323"}, {"PORT", "2"}},
     "",
     ""},
    {"ListenBarePort", {"--listen", "0"}, kCommandLineRun, {{"MODEM1_LISTEN", "0"}}, "", ""},
    {"CharacterDevicePathIsTheLine",
     {"/dev/null"},
     kCommandLineRun,
     {{"COM1", "device:/dev/null"}, {"PORT", "1"}},
     "",
     ""},
    {"OtherPathIsTheScript", {"/tmp/logon.scr"}, kCommandLineRun, {}, "/tmp/logon.scr", ""},
    {"SlashIsNeverAnOption", {"/d", "/C"}, kCommandLineRun, {}, "/C", ""},
    {"NameIsTheScript",
     {"LOGON.SCR", "--headless"},
     kCommandLineRun,
     {{"SCREEN", "headless"}},
     "LOGON.SCR",
     ""},
    {"RateValueIsNotTakenForAScript",
     {"--baud", "115200", "-Q"},
     kCommandLineRun,
     {{"BAUD", "115200"}},
     "",
     ""},
    {"Dial",
     {"--dial", "bbs.example.org:2323"},
     kCommandLineRun,
     {{"DIAL", "bbs.example.org:2323"}},
     "",
     ""},
    {"AfterDoubleHyphenEverythingIsAName", {"--", "--help"}, kCommandLineRun, {}, "--help", ""},
    {"LetterOptionsAreLeftForStartUp", {"-C", "-q", "-L3"}, kCommandLineRun, {}, "", ""},
};

TEST_F(CommandLineTest, BothDialectsTable) {
  for (const Case& c : kCases) {
    // SetUp runs once for the whole table, so the resets are repeated for each row; without them a
    // PORT or script set by one row would show up in the next.
    HostSettingsReset();
    StartupReset();
    SettingsReset();
    TerminalReset();
    std::vector<const char*> argv = c.args;
    // Rows leave out the program name, which is put in front here as argv[0]. The array has no
    // terminating null pointer, so the parsers get its length through argc.
    argv.insert(argv.begin(), "kx");
    const int argc = static_cast<int>(argv.size());
    std::string error;
    EXPECT_EQ(CommandLineHostOptions(argc, argv.data(), &error), c.action) << c.name;
    if (c.action == kCommandLineError) {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
    for (const char* key : kWatched) {
      // The expectation starts empty and is filled only from the row's list. This runs for error
      // rows too: "--port 5" is refused and must leave PORT unset.
      std::string expected;
      for (const auto& [k, v] : c.settings)
        if (std::strcmp(k, key) == 0) expected = v;
      EXPECT_EQ(HostSetting(key), expected) << c.name << " " << key;
    }
    // The help, version and error rows end here, since no start-up follows them. A row with ""
    // goes on and expects that no script was chosen.
    if (c.script == nullptr) continue;
    // The start-up parser reads the same full argument list again, so it has to step over the long
    // options and their values. With "--baud 115200 -Q" the script must stay empty, not become
    // "115200".
    EXPECT_EQ(ParseCommandLine(argc, argv.data()), 0) << c.name;
    EXPECT_STREQ(StartupScript, c.script) << c.name;
    // TermKeyPoll runs the start-up script hook when this flag is set, so it must be 1 only
    // together with a script name.
    EXPECT_EQ(StartupScriptPending, c.script[0] != '\0' ? 1 : 0) << c.name;
  }
}

// The letter options still work beside the long ones and the paths around them.
TEST_F(CommandLineTest, LetterOptionsBesideLongOnes) {
  // The arguments alternate between both dialects. /dev/null is a character device and so becomes
  // the line, which is why StartupScript is expected to be empty below.
  std::vector<const char*> argv = {"kx",        "--baud", "9600",       "-c",
                                   "/dev/null", "-q",     "--headless", "-L3:50"};
  std::string error;
  ASSERT_EQ(CommandLineHostOptions(static_cast<int>(argv.size()), argv.data(), &error),
            kCommandLineRun);
  ASSERT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data()), 0);
  EXPECT_EQ(CableMode, 1);
  EXPECT_EQ(Quiet, 1);
  EXPECT_EQ(BellFrequency, 370);
  EXPECT_EQ(BellDuration, 50);
  EXPECT_STREQ(StartupScript, "");
}

TEST_F(CommandLineTest, ProgramDirOptionIsKxpath) {
  std::vector<const char*> argv = {"kx", "--program-dir", "/srv/kx"};
  std::string error;
  ASSERT_EQ(CommandLineHostOptions(3, argv.data(), &error), kCommandLineRun);
  ASSERT_NE(DosGetEnv("KXPATH"), nullptr);
  EXPECT_STREQ(DosGetEnv("KXPATH"), "/srv/kx");
}

TEST_F(CommandLineTest, OptionsOutrankTheEnvironment) {
  // Set after SetUp has cleared the watched variables, so the lookup has two competing values for
  // SCREEN and must return the one from the option.
  setenv("KX_SCREEN", "curses", 1);
  std::vector<const char*> argv = {"kx", "--headless"};
  std::string error;
  ASSERT_EQ(CommandLineHostOptions(2, argv.data(), &error), kCommandLineRun);
  EXPECT_EQ(HostSetting("SCREEN"), "headless");
  // TearDown restores only variables that existed before the case, so one added here has to be
  // removed by hand.
  unsetenv("KX_SCREEN");
}

// The limits widen only as far as the rate needs: from 300 to 19200, a rate of 115200 moves the
// upper limit to 115200, 110 moves the lower one to 110, and 2400 moves neither.
TEST_F(CommandLineTest, RunSettingsRaiseTheLimitsForTheRateAndChooseThePort) {
  struct RunCase {
    const char* name;
    const char* baud;
    const char* port;
    int32_t defaultBaud, minBaud, maxBaud;
    int16_t comPort;
  };
  const RunCase cases[] = {
      {"HighRateRaisesTheHighest", "115200", "", 115200, 300, 115200, 1},
      {"LowRateLowersTheLowest", "110", "", 110, 110, 19200, 1},
      {"RateInsideTheLimits", "2400", "3", 2400, 300, 19200, 3},
      {"NothingGiven", "", "", 1200, 300, 19200, 1},
  };
  for (const RunCase& c : cases) {
    // Without this reset the upper limit of 115200 from the first row would still stand in the
    // second, which expects 19200.
    SettingsReset();
    HostSettingsReset();
    // An empty string in the row means the setting is not made at all, so the defaults of 1200 and
    // port 1 are what the last row sees.
    if (c.baud[0]) HostSettingSet("BAUD", c.baud);
    if (c.port[0]) HostSettingSet("PORT", c.port);
    CommandLineRunSettings();
    EXPECT_EQ(Settings.defaultBaud, c.defaultBaud) << c.name;
    EXPECT_EQ(Settings.minBaud, c.minBaud) << c.name;
    EXPECT_EQ(Settings.maxBaud, c.maxBaud) << c.name;
    EXPECT_EQ(Settings.comPort, c.comPort) << c.name;
  }
}

// While OpenDirectoryAtStart is set, TermKeyPoll injects a command key at start-up; at 0 that step
// is skipped.
TEST_F(CommandLineTest, DialShowsTheTerminalInsteadOfTheDirectory) {
  HostSettingSet("DIAL", "localhost:2323");
  CommandLineRunSettings();
  EXPECT_EQ(OpenDirectoryAtStart, 0);
}

// One list: every host setting and long option is in the README's table and in --help.
TEST_F(CommandLineTest, ReadmeAndHelpListEveryHostSetting) {
  // The path is built from the source directory, so the test does not depend on the current
  // directory. If the file cannot be opened, the text stays empty and the searches below fail.
  std::ifstream in(std::string(KX_SOURCE_DIR) + "/README.md");
  std::stringstream readme;
  readme << in.rdbuf();
  const std::string help = CommandLineUsage(true);
  for (int i = 0; i < kHostKeyCount; ++i) {
    const HostKey& k = kHostKeys[i];
    std::string key = k.key;
    // A numbered key is documented in two forms: MODEM%d_PACE would be looked up as MODEM1_PACE in
    // the README and as MODEMn_PACE in the help.
    size_t at = key.find("%d");
    std::string shown = key;
    if (at != std::string::npos) {
      key.replace(at, 2, "1");
      shown.replace(at, 2, "n");
    }
    EXPECT_NE(readme.str().find("| " + key), std::string::npos) << key;
    // The leading spaces and the "=" fix both ends of the name, so a key that is only part of a
    // longer one does not count as listed.
    EXPECT_NE(help.find("  " + shown + "="), std::string::npos) << shown;
    if (k.option == nullptr) continue;
    EXPECT_NE(readme.str().find(std::string("`--") + k.option), std::string::npos) << k.option;
    EXPECT_NE(help.find(std::string("--") + k.option), std::string::npos) << k.option;
  }
  EXPECT_EQ(CommandLineUsage(false).find("MODEMn_PACE"), std::string::npos);
}

// Adds a temporary current directory and keeps HOME and XDG_CONFIG_HOME, which the cases overwrite
// or remove to steer the choice of directory.
class ProgramDirectoryTest : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    EnterTempDir();
    SaveEnv("HOME", &home_);
    SaveEnv("XDG_CONFIG_HOME", &xdg_);
  }
  void TearDown() override {
    RestoreEnv("HOME", home_);
    RestoreEnv("XDG_CONFIG_HOME", xdg_);
    CommandLineTest::TearDown();
  }
  // A set variable is stored with "=" in front, so one that is set but empty ("=") differs from
  // one that is unset (""). RestoreEnv skips that first character again.
  static void SaveEnv(const char* name, std::string* saved) {
    const char* v = std::getenv(name);
    *saved = v ? std::string("=") + v : "";
  }
  static void RestoreEnv(const char* name, const std::string& saved) {
    if (saved.empty())
      unsetenv(name);
    else
      setenv(name, saved.c_str() + 1, 1);
  }
  // Returns the directory text even when the call reports failure, so a case can check the
  // fallback as well; ok receives the result when the caller asks for it.
  std::string Chosen(bool create, bool* ok = nullptr) {
    char out[kDirectoryTextSize];
    bool result = ProgramDirectoryDefault(out, sizeof out, create);
    if (ok) *ok = result;
    return out;
  }
  std::string home_, xdg_;
};

TEST_F(ProgramDirectoryTest, CurrentDirectoryWithKxCnfIsKept) {
  setenv("HOME", TempPath("home").c_str(), 1);
  WriteTempFile("kx.cnf", "BA=2400\n");  // found whatever its case
  EXPECT_EQ(Chosen(true), TempDir());
  // HOME points at a directory that does not exist, so its absence afterwards shows that nothing
  // was created there even though create was true.
  EXPECT_FALSE(std::filesystem::exists(TempPath("home")));
}

TEST_F(ProgramDirectoryTest, OtherwiseTheConfigurationDirectoryIsMadeOnlyWhenAsked) {
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", TempPath("home").c_str(), 1);
  // The order matters: the call without create must come first, while the missing directory can
  // still prove that it only reports the path.
  EXPECT_EQ(Chosen(false), TempPath("home") + "/.config/kx");
  EXPECT_FALSE(std::filesystem::exists(TempPath("home")));
  EXPECT_EQ(Chosen(true), TempPath("home") + "/.config/kx");
  EXPECT_TRUE(std::filesystem::is_directory(TempPath("home") + "/.config/kx"));
}

TEST_F(ProgramDirectoryTest, XdgConfigHomeWinsWhenAbsolute) {
  setenv("HOME", TempPath("home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", TempPath("xdg").c_str(), 1);
  EXPECT_EQ(Chosen(true), TempPath("xdg") + "/kx");
  // A relative value is passed over and the choice falls back to HOME, as if the variable were not
  // set.
  setenv("XDG_CONFIG_HOME", "relative/place", 1);
  EXPECT_EQ(Chosen(false), TempPath("home") + "/.config/kx");
}

TEST_F(ProgramDirectoryTest, NoHomeMeansTheCurrentDirectory) {
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_EQ(Chosen(true), TempDir());
}

TEST_F(ProgramDirectoryTest, ADirectoryTooLongToKeepIsRefused) {
  unsetenv("XDG_CONFIG_HOME");
  // The 70 letters and "/.config/kx" make 81 characters even before the temporary path is counted.
  // The case expects the current directory, a false result and no directory left behind, so the
  // length has to be checked before anything is created.
  std::string home = TempPath(std::string(70, 'h'));
  setenv("HOME", home.c_str(), 1);
  bool ok = true;
  EXPECT_EQ(Chosen(true, &ok), TempDir());
  EXPECT_FALSE(ok);
  EXPECT_FALSE(std::filesystem::exists(home));
}

}  // namespace
