// The kx program started as a child process with the headless screen: the ways start-up ends
// before the terminal runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Starts the built kx binary through the shell and judges each start by its exit status, its two
// output streams and the files it leaves behind. Every test gets a fresh directory tree with a
// working directory and a home of its own, and writes any KX.WIN or KX.CNF it needs before the
// start. A run replaces the captured output of the run before, so expectations on it must come
// before the next one. Damaged inputs are made from the shipped KX.WIN, which itself stays
// unchanged.
const std::string kKx = std::string(KX_BINARY_DIR) + "/kx";
const std::string kShipped = std::string(KX_SOURCE_DIR) + "/data/KX.WIN";

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class KxProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short: the program directory holds at most 61 characters.
    base_ = fs::temp_directory_path() / ("kxp-" + std::to_string(std::random_device{}()));
    dir_ = base_ / "w";
    fs::create_directories(dir_);
    fs::create_directories(Home());
    ASSERT_TRUE(fs::exists(kKx)) << "build the kx target first";
  }
  void TearDown() override {
    // With an error code remove_all reports a failure without throwing, so clean-up cannot end the
    // test with an exception.
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  // Runs kx in the directory with the environment settings given; the exit status.
  int Run(const std::string& environment, const std::string& args = "") {
    // HOME is the test's own, so a start without KXPATH never touches the real one.
    std::string command = "cd '" + dir_.string() + "' && env -u KXPATH -u XDG_CONFIG_HOME HOME='" +
                          Home().string() + "' KX_SCREEN=headless KX_COM1=none " + environment +
                          " '" + kKx + "' " + args + " > '" + (Outside() / "out.txt").string() +
                          "' 2> '" + (Outside() / "err.txt").string() + "' < /dev/null";
    int status = std::system(command.c_str());
    out_ = Slurp(Outside() / "out.txt");
    err_ = Slurp(Outside() / "err.txt");
    // The exit code sits in bits 8 to 15 of the wait status: exit 2 arrives as 0x200 and becomes 2
    // here.
    return (status >> 8) & 0xFF;
  }
  void Write(const std::string& name, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // following Run.
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // Nothing creates this directory, so pointing KX_DATADIR at it offers kx no KX.WIN there.
  std::string NoDataDir() const { return "KX_DATADIR='" + (dir_ / "no-data").string() + "'"; }
  fs::path Home() const { return base_ / "home"; }
  // The captured output lies beside dir_ and the home, so Files() on either of them does not list
  // it.
  fs::path Outside() const { return base_; }
  // Every file under a directory, as paths relative to it.
  static std::vector<std::string> Files(const fs::path& top) {
    std::vector<std::string> out;
    std::error_code ec;
    // An error, such as a missing top directory, yields the end iterator and so a shorter or empty
    // list. Directories are not listed, so a tree of empty directories also counts as empty.
    for (auto it = fs::recursive_directory_iterator(top, ec); it != fs::end(it); it.increment(ec))
      if (!it->is_directory()) out.push_back(fs::relative(it->path(), top).string());
    return out;
  }
  fs::path base_;  // holds dir_, the home and the captured output
  fs::path dir_;
  std::string out_, err_;
};

TEST_F(KxProgramTest, MissingKxWinEndsWithStatus1) {
  EXPECT_EQ(Run("KXPATH='" + dir_.string() + "' " + NoDataDir()), 1);
  EXPECT_NE(err_.find("ERROR cannot find the KX.WIN file!"), std::string::npos) << err_;
}

TEST_F(KxProgramTest, DamagedKxWinEndsWithTheReadingError) {
  std::string text = Slurp(kShipped);
  size_t at = text.find("Telink");
  ASSERT_NE(at, std::string::npos);
  // Turns "Telink" into "Telinx": one letter differs while the length and all other bytes stay the
  // same.
  text[at + 5] = 'x';
  Write("KX.WIN", text);
  EXPECT_EQ(Run("KXPATH='" + dir_.string() + "' " + NoDataDir()), 1);
  EXPECT_NE(err_.find("ERROR while reading KX.WIN file!"), std::string::npos) << err_;
  // The configuration was read (and created) before the screen texts.
  EXPECT_TRUE(fs::exists(dir_ / "KX.CNF"));
}

TEST_F(KxProgramTest, ACurrentDirectoryHoldingKxCnfIsTheProgramDirectoryWithoutKxpath) {
  std::string text = Slurp(kShipped);
  text[text.find("Xmodem")] = 'Y';
  Write("KX.WIN", text);
  Write("KX.CNF", "BA=2400\r\n");
  EXPECT_EQ(Run(NoDataDir()), 1);
  // A reading error, not a missing file, shows that the altered KX.WIN in the current directory
  // was the one opened.
  EXPECT_NE(err_.find("ERROR while reading KX.WIN file!"), std::string::npos) << err_;
  EXPECT_TRUE(Files(Home()).empty());
}

TEST_F(KxProgramTest, OtherwiseTheConfigurationDirectoryIsMadeAndNothingElseIsWritten) {
  EXPECT_EQ(Run(NoDataDir()), 1);  // ends at the missing KX.WIN, after KX.CNF is made
  EXPECT_NE(err_.find("ERROR cannot find the KX.WIN file!"), std::string::npos) << err_;
  EXPECT_TRUE(Files(dir_).empty());
  EXPECT_TRUE(fs::exists(Home() / ".config/kx/KX.CNF"));
  // rfind with position 0 can match only at the start, so 0 means that the path begins with the
  // prefix.
  for (const std::string& f : Files(Home())) EXPECT_EQ(f.rfind(".config/kx/", 0), 0u) << f;
}

TEST_F(KxProgramTest, HelpAndVersionPrintWithoutATerminal) {
  // These settings follow KX_SCREEN=headless on the env command line, and the later assignment
  // wins. The same pair ends a normal start with status 1, so status 0 shows that the help needs
  // no screen.
  EXPECT_EQ(Run("KX_SCREEN=curses TERM=dumb", "--help"), 0);
  EXPECT_EQ(out_.rfind("Usage: kx", 0), 0u) << out_;
  EXPECT_NE(out_.find("--device PATH"), std::string::npos);
  EXPECT_NE(out_.find("MODEMn_PHONEBOOK="), std::string::npos);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(Run("KX_SCREEN=curses TERM=dumb", "-h"), 0);
  EXPECT_EQ(out_.rfind("Usage: kx", 0), 0u) << out_;
  EXPECT_EQ(Run("KX_SCREEN=curses TERM=dumb", "--version"), 0);
  EXPECT_EQ(out_.rfind("KXO RELAY 16.00\n", 0), 0u) << out_;
  EXPECT_TRUE(Files(dir_).empty());
  EXPECT_TRUE(Files(Home()).empty());
}

TEST_F(KxProgramTest, AnUnknownLongOptionPrintsTheUsageToStandardErrorWithStatus2) {
  EXPECT_EQ(Run("", "--colour"), 2);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_.rfind("kx: unknown option --colour\n", 0), 0u) << err_;
  EXPECT_NE(err_.find("Usage: kx"), std::string::npos);
  // The arguments are not quoted in the command, so the shell passes the option and its value as
  // two words.
  EXPECT_EQ(Run("", "--baud 2400000"), 2);
  EXPECT_NE(err_.find("--baud takes a line rate"), std::string::npos) << err_;
  EXPECT_TRUE(Files(dir_).empty());
}

TEST_F(KxProgramTest, ACurrentDirectoryTooLongToKeepIsStillTheProgramDirectory) {
  fs::path deep = dir_ / std::string(70, 'd');
  fs::create_directories(deep);
  std::string text = Slurp(kShipped);
  text[text.find("Xmodem")] = 'Y';
  std::ofstream(deep / "KX.WIN", std::ios::binary) << text;
  std::ofstream(deep / "KX.CNF", std::ios::binary) << "BA=2400\r\n";
  fs::path saved = dir_;
  // Run changes into dir_, so it is swapped for the deep directory during this one start. The
  // captured output stays in base_ and is found as usual.
  dir_ = deep;
  EXPECT_EQ(Run(NoDataDir()), 1);
  dir_ = saved;
  EXPECT_NE(err_.find("ERROR while reading KX.WIN file!"), std::string::npos) << err_;
  EXPECT_TRUE(fs::exists(deep / "KX.CNF"));
}

TEST_F(KxProgramTest, KxWinWithoutProtocolTablesIsRefused) {
  std::string text = Slurp(kShipped);
  // Keeps the text before the marker unaltered, so what is refused is the lack of the rest.
  text = text.substr(0, text.find("@S 6"));
  Write("KX.WIN", text);
  EXPECT_EQ(Run("KXPATH='" + dir_.string() + "' " + NoDataDir()), 1);
  EXPECT_NE(err_.find("ERROR while reading KX.WIN file!"), std::string::npos) << err_;
}

TEST_F(KxProgramTest, NoTerminalForTheScreenEndsWithAClearMessage) {
  // NoDataDir is not needed: the start ends at the screen, before KX.WIN is looked for.
  EXPECT_EQ(Run("KX_SCREEN=curses TERM=dumb KXPATH='" + dir_.string() + "'"), 1);
  EXPECT_NE(err_.find("kx: cannot open the terminal screen"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "KX.CNF"));  // nothing of the start-up ran
}

}  // namespace
