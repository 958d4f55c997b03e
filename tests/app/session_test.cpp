// The kx program end to end in tmux: the sign-on screen, leaving with status 0, the status
// record at start and exit, an invalid KXPATH, unknown options.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/integration/terminal_session.h"

namespace {

using kxe2e::KxSession;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class KxSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kxe2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(kxe2e::HaveKx()) << "build the kx target first";
  }
  // Alt-X and "y" at the exit question; true when the program ended.
  static bool Leave(KxSession& kx) {
    kx.Keys({"M-x"});
    if (!kx.WaitScreen("Exit Program?")) {
      ADD_FAILURE() << "no exit question:\n" << kx.Screen();
      return false;
    }
    kx.Type("y");
    // Shutdown takes a few seconds (a port without a line is reported for 5 seconds when it
    // is set back to the default line settings).
    if (KxSession::WaitFor([&] { return kx.Dead(); }, 15000)) return true;
    ADD_FAILURE() << "still running:\n" << kx.Screen();
    return false;
  }
};

TEST_F(KxSessionTest, SignOnScreenEndsAtAKeyAndTheExitKeyLeavesWithStatus0) {
  KxSession kx;
  ASSERT_TRUE(kx.Start());
  ASSERT_TRUE(kx.WaitScreen("Speed Index: "));
  EXPECT_EQ(kx.Row(1).substr(0, 15), "KXO RELAY 16.00");
  EXPECT_EQ(kx.Row(6).substr(0, 13), "Free Memory: ");
  EXPECT_EQ(kx.Row(7).substr(0, 13), "Speed Index: ");
  EXPECT_EQ(kx.Row(8).substr(0, 31), "UART Status: COM1, inoperative.");
  // The sign-on waits 5 seconds unless a key ends it; the key is taken, not dispatched. The
  // first key poll after it injects the dialing-directory key, which the trace shows.
  auto keyAt = std::chrono::steady_clock::now();
  kx.Type("a");
  ASSERT_TRUE(kx.WaitTrace(1, 4000));
  EXPECT_LT(std::chrono::steady_clock::now() - keyAt, std::chrono::milliseconds(4000));
  for (const std::string& line : kx.Trace()) EXPECT_NE(line, "key 97");
  ASSERT_TRUE(Leave(kx));
  EXPECT_EQ(kx.ExitStatus(), 0);
}

TEST_F(KxSessionTest, StatusRecordIsTerminalModeWhileRunningAndInactiveAfter) {
  KxSession kx;
  std::string record(2 * 384, '\x55');
  kx.WriteFile("PID_FILE.BBS", record);
  kx.WriteFile("KX.CNF", "LR=" + kx.Dir() + "\r\nLN=1\r\nLD=NODE1\r\n");
  ASSERT_TRUE(kx.StartToTerminal());
  std::string running = Slurp(kx.Dir() + "/PID_FILE.BBS");
  ASSERT_EQ(running.size(), 2u * 384);
  EXPECT_EQ(running.substr(0, 384), record.substr(0, 384));
  EXPECT_EQ(running[384], 3);
  EXPECT_EQ(std::string(running.c_str() + 384 + 2), "NODE1");
  EXPECT_EQ(std::string(running.c_str() + 384 + 36), "TERMINAL MODE");
  ASSERT_TRUE(Leave(kx));
  EXPECT_EQ(kx.ExitStatus(), 0);
  std::string after = Slurp(kx.Dir() + "/PID_FILE.BBS");
  EXPECT_EQ(after[384], 0);
  EXPECT_EQ(std::string(after.c_str() + 384 + 36), "INACTIVE");
  EXPECT_EQ(after.substr(384 + 101, 60), record.substr(101, 60));
}

TEST_F(KxSessionTest, CtrlBreakDoesNothing) {
  KxSession kx;
  ASSERT_TRUE(kx.StartToTerminal());
  // The pane runs a shell script that runs kx: the signal goes to kx, the shell's child.
  std::string shell = kx.Format("#{pane_pid}");
  std::string pid = kxe2e::Run("pgrep -P " + shell);
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(pid.find('\n'), std::string::npos) << pid;
  // The interrupt signal is the host's Ctrl-Break.
  ASSERT_EQ(std::system(("kill -INT " + pid).c_str()), 0);
  ASSERT_EQ(std::system(("kill -INT " + pid).c_str()), 0);
  EXPECT_FALSE(KxSession::WaitFor([&] { return kx.Dead(); }, 1500));
  ASSERT_TRUE(Leave(kx));
  EXPECT_EQ(kx.ExitStatus(), 0);
}

TEST_F(KxSessionTest, UnknownOptionsAreIgnored) {
  KxSession kx;
  ASSERT_TRUE(kx.Start({"COM1=none"}, "-z -#"));
  ASSERT_TRUE(kx.WaitScreen("Speed Index: "));
  kx.Keys({"Space"});
  ASSERT_TRUE(kx.WaitTrace(1));  // the start-up actions have run: keys are dispatched now
  ASSERT_TRUE(Leave(kx));
  EXPECT_EQ(kx.ExitStatus(), 0);
}

TEST_F(KxSessionTest, InvalidKxpathIsReportedAndTheCurrentDirectoryUsed) {
  KxSession kx;
  const std::string missing = kx.Dir() + "/nowhere";
  // Started by hand: KXPATH names a directory that does not exist, the pane starts in the
  // session's directory.
  std::string env = " -e KXPATH=" + missing + " -e KX_COM1=none -e KX_KEYTRACE=" + kx.TracePath() +
                    " -e LANG=C.UTF-8 -e LC_ALL=C.UTF-8";
  ASSERT_EQ(kx.Tmux("-f /dev/null new-session -d -x 80 -y 25 -s kx -c " + kx.Dir() + env +
                    " 'env -u KX_SCREEN " + kxe2e::KxBinary() +
                    "' \\; set-option -t kx remain-on-exit on"),
            0);
  ASSERT_TRUE(kx.WaitScreen("ERROR: KXPATH=" + missing + " is invalid."));
  EXPECT_FALSE(std::filesystem::exists(kx.Dir() + "/KX.CNF"));  // waiting for the key
  kx.Keys({"Space"});
  ASSERT_TRUE(kx.WaitScreen("Speed Index: "));
  EXPECT_TRUE(std::filesystem::exists(kx.Dir() + "/KX.CNF"));
  kx.Keys({"Space"});
  ASSERT_TRUE(kx.WaitTrace(1));  // the start-up actions have run: keys are dispatched now
  ASSERT_TRUE(Leave(kx));
  EXPECT_EQ(kx.ExitStatus(), 0);
}

// Makes a directory read-only for everyone, root included (the immutable attribute); false
// where the file system does not offer it.
bool MakeImmutable(const std::string& dir, bool on) {
  std::string command =
      std::string("chattr ") + (on ? "+i" : "-i") + " '" + dir + "' > /dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST_F(KxSessionTest, ReadOnlyProgramDirectoryWithItsFilesStartsAndLeaves) {
  KxSession kx;
  // A first run creates the configuration and macro files.
  ASSERT_TRUE(kx.StartToTerminal());
  ASSERT_TRUE(Leave(kx));
  ASSERT_EQ(kx.ExitStatus(), 0);
  kx.Tmux("kill-server");
  ASSERT_TRUE(std::filesystem::exists(kx.Dir() + "/KX.CNF"));
  ASSERT_TRUE(std::filesystem::exists(kx.Dir() + "/KX.KEY"));
  std::filesystem::remove(kx.TracePath());
  if (!MakeImmutable(kx.Dir(), true)) GTEST_SKIP() << "no immutable directories here";
  // The trace goes outside the read-only directory.
  std::string trace = kx.Dir() + "-trace.txt";
  std::string env = " -e KXPATH=" + kx.Dir() + " -e KX_COM1=none -e KX_KEYTRACE=" + trace +
                    " -e LANG=C.UTF-8 -e LC_ALL=C.UTF-8";
  bool started =
      kx.Tmux("-f /dev/null new-session -d -x 80 -y 25 -s kx" + env + " 'env -u KX_SCREEN " +
              kxe2e::KxBinary() + "' \\; set-option -t kx remain-on-exit on") == 0;
  bool signOn = started && kx.WaitScreen("Speed Index: ");
  if (signOn) kx.Keys({"Space"});
  bool dispatched = signOn && KxSession::WaitFor([&] { return std::filesystem::exists(trace); });
  std::string screen = kx.Screen();
  bool left = dispatched && Leave(kx);
  MakeImmutable(kx.Dir(), false);
  std::filesystem::remove(trace);
  ASSERT_TRUE(started);
  EXPECT_TRUE(signOn) << screen;
  EXPECT_TRUE(dispatched) << screen;
  EXPECT_EQ(screen.find("ERROR"), std::string::npos) << screen;
  ASSERT_TRUE(left);
  EXPECT_EQ(kx.ExitStatus(), 0);
}

}  // namespace
