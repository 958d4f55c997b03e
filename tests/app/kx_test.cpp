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

namespace {

namespace fs = std::filesystem;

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
    dir_ = fs::temp_directory_path() / ("kxp-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    ASSERT_TRUE(fs::exists(kKx)) << "build the kx target first";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Runs kx in the directory with the environment settings given; the exit status.
  int Run(const std::string& environment, const std::string& args = "") {
    std::string command = "cd '" + dir_.string() +
                          "' && env -u KXPATH KX_SCREEN=headless KX_COM1=none " + environment +
                          " '" + kKx + "' " + args + " > '" + (dir_ / "out.txt").string() +
                          "' 2> '" + (dir_ / "err.txt").string() + "' < /dev/null";
    int status = std::system(command.c_str());
    err_ = Slurp(dir_ / "err.txt");
    return (status >> 8) & 0xFF;
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string NoDataDir() const { return "KX_DATADIR='" + (dir_ / "no-data").string() + "'"; }
  fs::path dir_;
  std::string err_;
};

TEST_F(KxProgramTest, MissingKxWinEndsWithStatus1) {
  EXPECT_EQ(Run("KXPATH='" + dir_.string() + "' " + NoDataDir()), 1);
  EXPECT_NE(err_.find("ERROR cannot find the KX.WIN file!"), std::string::npos) << err_;
}

TEST_F(KxProgramTest, DamagedKxWinEndsWithTheReadingError) {
  std::string text = Slurp(kShipped);
  size_t at = text.find("Telink");
  ASSERT_NE(at, std::string::npos);
  text[at + 5] = 'x';
  Write("KX.WIN", text);
  EXPECT_EQ(Run("KXPATH='" + dir_.string() + "' " + NoDataDir()), 1);
  EXPECT_NE(err_.find("ERROR while reading KX.WIN file!"), std::string::npos) << err_;
  // The configuration was read (and created) before the screen texts.
  EXPECT_TRUE(fs::exists(dir_ / "KX.CNF"));
}

TEST_F(KxProgramTest, TheCurrentDirectoryIsTheProgramDirectoryWithoutKxpath) {
  std::string text = Slurp(kShipped);
  text[text.find("Xmodem")] = 'Y';
  Write("KX.WIN", text);
  EXPECT_EQ(Run(NoDataDir()), 1);
  EXPECT_NE(err_.find("ERROR while reading KX.WIN file!"), std::string::npos) << err_;
}

TEST_F(KxProgramTest, ACurrentDirectoryTooLongToKeepIsStillTheProgramDirectory) {
  fs::path deep = dir_ / std::string(70, 'd');
  fs::create_directories(deep);
  std::string text = Slurp(kShipped);
  text[text.find("Xmodem")] = 'Y';
  std::ofstream(deep / "KX.WIN", std::ios::binary) << text;
  fs::path saved = dir_;
  dir_ = deep;
  EXPECT_EQ(Run(NoDataDir()), 1);
  dir_ = saved;
  EXPECT_NE(err_.find("ERROR while reading KX.WIN file!"), std::string::npos) << err_;
  EXPECT_TRUE(fs::exists(deep / "KX.CNF"));
}

TEST_F(KxProgramTest, KxWinWithoutProtocolTablesIsRefused) {
  std::string text = Slurp(kShipped);
  text = text.substr(0, text.find("@S 6"));
  Write("KX.WIN", text);
  EXPECT_EQ(Run("KXPATH='" + dir_.string() + "' " + NoDataDir()), 1);
  EXPECT_NE(err_.find("ERROR while reading KX.WIN file!"), std::string::npos) << err_;
}

TEST_F(KxProgramTest, NoTerminalForTheScreenEndsWithAClearMessage) {
  EXPECT_EQ(Run("KX_SCREEN=curses TERM=dumb KXPATH='" + dir_.string() + "'"), 1);
  EXPECT_NE(err_.find("kx: cannot open the terminal screen"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "KX.CNF"));  // nothing of the start-up ran
}

}  // namespace
