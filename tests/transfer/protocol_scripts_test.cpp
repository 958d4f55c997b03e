// The protocol scripts shipped in data/protocols, run as the program runs them: on a line
// (a descriptor line here) with the port and the rate as arguments. Kermit falls back to
// C-Kermit when G-Kermit is not installed; Jmodem and BiModem say they have no program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/clock.h"
#include "platform/line_child.h"
#include "platform/uart_model.h"
#include "tests/support/socket_line.h"

namespace {

namespace fs = std::filesystem;

std::string Script(const char* name) {
  return std::string(KX_SOURCE_DIR) + "/data/protocols/" + name;
}

class ProtocolScriptTest : public SocketLineTest {
 protected:
  void SetUp() override {
    SocketLineTest::SetUp();
    EnterTempDir();  // the directory of the test goes back at its end
  }
  // Starts a program on the far side of the line, in a directory; its process id.
  pid_t Far(const std::string& dir, const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      dup2(pair_[1], 0);
      dup2(pair_[1], 1);
      std::vector<char*> v;
      for (const std::string& a : argv) v.push_back(const_cast<char*>(a.c_str()));
      v.push_back(nullptr);
      execv(v[0], v.data());
      _exit(127);
    }
    return pid;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

bool Installed(const char* path) {
  return access(path, X_OK) == 0;
}

TEST_F(ProtocolScriptTest, KermitFallsBackToCKermitWithoutGKermit) {
  if (!Installed("/usr/bin/gkermit") || !Installed("/usr/bin/kermit"))
    GTEST_SKIP() << "needs gkermit and C-Kermit";
  fs::create_directories(TempPath("far"));
  fs::create_directories(TempPath("near"));
  std::mt19937 rng(3);
  std::string data(30000, '\0');
  for (char& c : data) c = char(rng());
  WriteTempFile("far/from far.bin", data);
  // A PATH that has C-Kermit and no G-Kermit.
  fs::create_directories(TempPath("bin"));
  fs::create_symlink("/usr/bin/kermit", TempPath("bin/kermit"));
  const std::string path = "PATH=" + TempPath("bin");
  const char* env[] = {path.c_str(), nullptr};
  const pid_t far =
      Far(TempPath("far"), {"/usr/bin/gkermit", "-X", "-q", "-i", "-P", "-s", "from far.bin"});
  ASSERT_EQ(chdir(TempPath("near").c_str()), 0);
  const std::string program = Script("KRRX");
  const char* argv[] = {program.c_str(), "1", "115200", nullptr};
  LineChildRun run;
  run.keyFd = -1;
  run.environment = env;
  const LineChildResult result = DosExecOnLine(program.c_str(), argv, run);
  EXPECT_EQ(Wait(far), 0);
  EXPECT_EQ(result.status, 0);
  for (const auto& e : fs::directory_iterator(TempPath("near")))
    EXPECT_EQ(e.path().filename(), "from far.bin");
  EXPECT_TRUE(ReadFile(TempPath("near/from far.bin")) == data) << "the file differs";
}

TEST_F(ProtocolScriptTest, ZmodemSendReadsEveryFileOfTheList) {
  if (!Installed("/usr/bin/sz") || !Installed("/usr/bin/rz")) GTEST_SKIP() << "needs lrzsz";
  fs::create_directories(TempPath("far"));
  fs::create_directories(TempPath("near"));
  // Two files; the command line names only the first, the list both.
  WriteTempFile("near/one two.txt", "first file");
  WriteTempFile("near/-dash.txt", "second file");
  WriteTempFile("list", "one two.txt\r\n-dash.txt\r\n");
  const std::string list = "KX_XMIT_LIST=" + TempPath("list");
  const char* env[] = {list.c_str(), nullptr};
  const pid_t far = Far(TempPath("far"), {"/usr/bin/rz", "--binary"});
  ASSERT_EQ(chdir(TempPath("near").c_str()), 0);
  const std::string program = Script("ZMTX");
  const char* argv[] = {program.c_str(), "1", "115200", "one two.txt", nullptr};
  LineChildRun run;
  run.keyFd = -1;
  run.environment = env;
  const LineChildResult result = DosExecOnLine(program.c_str(), argv, run);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Wait(far), 0);
  EXPECT_EQ(ReadFile(TempPath("far/one two.txt")), "first file");
  EXPECT_EQ(ReadFile(TempPath("far/-dash.txt")), "second file");
}

TEST_F(ProtocolScriptTest, JmodemAndBiModemSayTheyHaveNoProgramAndFail) {
  for (const char* name : {"JMRX", "BITX"}) {  // each pauses 3 s for the user to read it
    const std::string program = Script(name);
    const std::string err = TempPath(std::string(name) + ".err");
    // Standard error of the script into a file, so its words can be read.
    const std::string line = "exec 2>'" + err + "'; exec '" + program + "' 1 115200";
    const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
    LineChildRun run;
    run.keyFd = -1;
    const LineChildResult result = DosExecOnLine("/bin/sh", argv, run);
    EXPECT_EQ(result.status, 1) << name;
    EXPECT_NE(ReadFile(err).find("no "), std::string::npos) << name << ": " << ReadFile(err);
    EXPECT_NE(ReadFile(err).find("program on this system"), std::string::npos) << name;
  }
}

}  // namespace
