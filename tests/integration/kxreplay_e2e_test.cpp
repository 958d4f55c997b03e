// The kxreplay tool as a person runs it: the screen a file of received bytes leaves, and on
// request the cursor, the bytes the emulation sent back and the whole screen with the status
// line, so the emulation can be compared with other tools without a test binary.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Tool() {
  return std::string(KX_BINARY_DIR) + "/tools/kxreplay";
}

// Runs the tool on the bytes; its standard output and exit status.
std::string Replay(const std::string& bytes, const std::string& options, int* status = nullptr) {
  const std::string file =
      (std::filesystem::temp_directory_path() / ("kxreplay-" + std::to_string(getpid()))).string();
  std::ofstream(file, std::ios::binary) << bytes;
  std::string out;
  std::FILE* p = popen((Tool() + " " + options + " " + file + " 2>/dev/null").c_str(), "r");
  if (p != nullptr) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    if (status) *status = WEXITSTATUS(rc);
  }
  std::filesystem::remove(file);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

class KxreplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(Tool())) GTEST_SKIP() << "kxreplay has not been built";
  }
};

TEST_F(KxreplayTest, PrintsTheCursorOneBasedRowFirst) {
  const std::vector<std::string> out = Lines(Replay("abc\x1b[7;20Hxy", "-c"));
  ASSERT_EQ(out.size(), 25u);  // 24 rows of the terminal area, then the cursor
  EXPECT_EQ(out[6].substr(19, 2), "xy");
  EXPECT_EQ(out[24], "cursor row 7 column 22");
}

TEST_F(KxreplayTest, PrintsTheRepliesCEscaped) {
  // A cursor report, the identification both ways, the acknowledgement.
  const std::vector<std::string> out =
      Lines(Replay("\x1b[5;10H\x1b[6n\x1b[c\x1bZ\x1b{b", "-e 1 -r"));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), "replies \\033[5;10R\\033[?6c\\033[?6c\\006");
  // Nothing asked, nothing sent: the line is still there, empty.
  EXPECT_EQ(Lines(Replay("plain text", "-r")).back(), "replies ");
}

TEST_F(KxreplayTest, StatusOptionPrintsTheWholeScreenWithTheStatusLine) {
  const std::vector<std::string> plain = Lines(Replay("hello", ""));
  const std::vector<std::string> whole = Lines(Replay("hello", "-s -e vt100"));
  EXPECT_EQ(plain.size(), 24u);
  ASSERT_EQ(whole.size(), 25u);
  EXPECT_EQ(whole[0].substr(0, 5), "hello");
  EXPECT_NE(whole[24].find(" Alt-H=Help "), std::string::npos) << whole[24];
  EXPECT_NE(whole[24].find("\xB3VT\xB3"), std::string::npos) << whole[24];
  // The attribute plane follows the screen with as many rows.
  EXPECT_EQ(Lines(Replay("hello", "-s -a")).size(), 50u);
}

TEST_F(KxreplayTest, EmulationNamesAreAcceptedBesideTheNumbers) {
  // ESC Z answers as the emulation says: VT52 "ESC / Z", the others "ESC [ ? 6 c".
  struct Case {
    const char* option;
    const char* reply;
  };
  const Case cases[] = {
      {"-e vt52", "replies \\033/Z"}, {"-e VT52", "replies \\033/Z"},
      {"-e 2", "replies \\033/Z"},    {"-e vt100", "replies \\033[?6c"},
      {"-e 1", "replies \\033[?6c"},  {"-e ansi", "replies "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Lines(Replay("\x1bZ", std::string(c.option) + " -r")).back(), c.reply) << c.option;
  int status = 0;
  Replay("x", "-e vt99", &status);
  EXPECT_EQ(status, 2);
}

}  // namespace
