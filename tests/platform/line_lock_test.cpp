// Exclusive use of a serial device: the UUCP lock file in the lock directory (a temporary one
// here, through LOCKDIR), a stale lock taken over, a live holder named, TIOCEXCL while the
// line is open, and everything given up when the line closes. The device is a pseudo-terminal.
#include "platform/line_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/host.h"
#include "platform/line_device.h"
#include "tests/support/pc_fixture.h"

extern char** environ;

namespace {

class LineLockTest : public PcTest {
 protected:
  void SetUp() override {
    PcTest::SetUp();
    HostSettingSet("LOCKDIR", TempDir().c_str());
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    device_ = ptsname(master_);
    lockFile_ = TempPath("LCK..pts_" + device_.substr(device_.rfind('/') + 1));
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    close(master_);
    PcTest::TearDown();
  }
  // A process of another program that lives until the test ends; its PID.
  pid_t OtherProcess() {
    const char* argv[] = {"sleep", "60", nullptr};
    posix_spawnp(&child_, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ);
    // Until the child has become the other program, it still bears this one's name.
    const std::string comm = "/proc/" + std::to_string(child_) + "/comm";
    for (int i = 0; i < 200 && ReadFile(comm) != "sleep\n"; ++i) usleep(5000);
    return child_;
  }
  static std::string Pid(long pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10ld\n", pid);
    return text;
  }
  int master_ = -1;
  pid_t child_ = 0;
  std::string device_, lockFile_;
};

TEST_F(LineLockTest, TheOpenLineHoldsTheLockAndTheDeviceAndGivesThemUpWhenClosed) {
  std::string error;
  LineBackEnd* line = OpenDeviceLine(device_, &error);
  ASSERT_NE(line, nullptr) << error;
  EXPECT_EQ(LineLockPath(device_), lockFile_);
  EXPECT_EQ(ReadFile(lockFile_), Pid(getpid())) << "ten digits and a newline";
  int exclusive = 0;
  ASSERT_EQ(ioctl(line->LineDescriptor(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);
  delete line;
  EXPECT_EQ(access(lockFile_.c_str(), F_OK), -1) << "the lock file is gone";
}

TEST_F(LineLockTest, ADeviceLockedByALiveProcessIsRefusedNamingIt) {
  const pid_t other = OtherProcess();
  ASSERT_GT(other, 0);
  WriteTempFile(lockFile_.substr(TempDir().size() + 1), Pid(other));
  std::string error;
  EXPECT_EQ(OpenDeviceLine(device_, &error), nullptr);
  EXPECT_NE(error.find("in use by process " + std::to_string(other)), std::string::npos) << error;
  EXPECT_NE(error.find("(sleep)"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(lockFile_), Pid(other)) << "the holder's lock is left alone";
}

TEST_F(LineLockTest, AStaleLockIsTakenOver) {
  const pid_t gone = OtherProcess();
  kill(gone, SIGKILL);
  waitpid(gone, nullptr, 0);
  child_ = 0;
  WriteTempFile(lockFile_.substr(TempDir().size() + 1), Pid(gone));
  std::string error;
  LineBackEnd* line = OpenDeviceLine(device_, &error);
  ASSERT_NE(line, nullptr) << error;
  EXPECT_EQ(ReadFile(lockFile_), Pid(getpid()));
  delete line;
}

TEST_F(LineLockTest, ADamagedLockFileIsStale) {
  WriteTempFile(lockFile_.substr(TempDir().size() + 1), "garbage");
  std::string error;
  EXPECT_TRUE(LineLockAcquire(device_, &error)) << error;
  EXPECT_EQ(ReadFile(lockFile_), Pid(getpid()));
  LineLockRelease(device_);
  EXPECT_EQ(access(lockFile_.c_str(), F_OK), -1);
}

TEST_F(LineLockTest, ALockOfThisProcessIsItsOwnAfterTheProgramWasReplaced) {
  // The door runner replaces the program and keeps the PID: the lock it finds is its own.
  WriteTempFile(lockFile_.substr(TempDir().size() + 1), Pid(getpid()));
  std::string error;
  EXPECT_TRUE(LineLockAcquire(device_, &error)) << error;
  LineLockRelease(device_);
}

TEST_F(LineLockTest, AnUnwritableLockDirectoryMeansNoLock) {
  HostSettingSet("LOCKDIR", TempPath("missing").c_str());
  EXPECT_EQ(LineLockDirectory(), "");
  std::string error;
  LineBackEnd* line = OpenDeviceLine(device_, &error);
  EXPECT_NE(line, nullptr) << error;
  delete line;
}

}  // namespace
