// Two kx on the same serial device (a pseudo-terminal held by the test), each in its own tmux
// server: the first holds the device's lock file, the second reports the holder and runs
// without a line; the first's exit removes the lock, and a stale lock is taken over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/integration/terminal_session.h"

namespace {

using kxe2e::KxSession;

class DeviceLockE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kxe2e::HaveTmux() || !kxe2e::HaveKx()) GTEST_SKIP() << "needs tmux and kx";
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    device_ = ptsname(master_);
    lockFile_ = locks_.Dir() + "/LCK..pts_" + device_.substr(device_.rfind('/') + 1);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
  }
  std::vector<std::string> Settings() const { return {"LOCKDIR=" + locks_.Dir()}; }
  std::string Lock() const {
    std::ifstream in(lockFile_);
    std::string s;
    std::getline(in, s);
    return s;
  }

  KxSession locks_;  // only its directory: the lock directory of both programs
  int master_ = -1;
  std::string device_, lockFile_;
};

TEST_F(DeviceLockE2e, TheSecondProgramNamesTheHolderAndRunsWithoutALine) {
  KxSession first, second;
  ASSERT_TRUE(first.Start(Settings(), "--device " + device_));
  ASSERT_TRUE(first.WaitScreen("(" + device_ + ")")) << first.Screen();
  ASSERT_TRUE(KxSession::WaitFor([&] { return !Lock().empty(); }));
  const std::string holder = Lock().substr(Lock().find_first_not_of(' '));
  ASSERT_TRUE(second.Start(Settings(), "--device " + device_));
  EXPECT_TRUE(second.WaitScreen("is in use by process " + holder + " (kx)")) << second.Screen();
  EXPECT_TRUE(second.WaitScreen("inoperative")) << second.Screen();
  // It goes on without a line: past the message, the terminal screen and its status line.
  second.Keys({"Enter"});
  EXPECT_TRUE(second.WaitScreen("Alt-H=Help")) << second.Screen();
  EXPECT_FALSE(second.Ended());
  // The first one's exit gives the device up.
  first.Keys({"Enter"});
  first.WaitScreen("Alt-H=Help");
  first.Keys({"M-x"});
  first.WaitScreen("Exit Program?");
  first.Keys({"y"});
  EXPECT_TRUE(first.WaitScreen("kx-exit=0")) << first.Screen();
  EXPECT_TRUE(KxSession::WaitFor([&] { return !std::filesystem::exists(lockFile_); }));
}

TEST_F(DeviceLockE2e, AStaleLockIsTakenOver) {
  // A PID no process has: above the kernel's largest.
  std::ofstream(lockFile_) << "   9999999\n";
  KxSession kx;
  ASSERT_TRUE(kx.Start(Settings(), "--device " + device_));
  EXPECT_TRUE(kx.WaitScreen("(" + device_ + ")")) << kx.Screen();
  EXPECT_TRUE(KxSession::WaitFor([&] { return Lock().find("9999999") == std::string::npos; }));
}

}  // namespace
