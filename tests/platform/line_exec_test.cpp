// The programs the user starts from kx (the shell, a batch file, a protocol program) do not
// inherit the line: a serial device, the command on a pseudo-terminal and the modem's call are
// closed on exec. A hand-over to a door keeps the line across the exec; when the door runner
// did not start, the line is taken back and closed on exec again.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/line_device.h"
#include "platform/line_modem.h"
#include "platform/line_pty.h"
#include "tests/support/pc_fixture.h"

namespace {

// True when a program started now would find the descriptor open.
bool ChildInherits(int fd) {
  const std::string command = "test -e /proc/self/fd/" + std::to_string(fd);
  return std::system(command.c_str()) == 0;
}

class LineExecTest : public PcTest {
 public:
  void TearDown() override {
    line_.reset();
    for (int fd : far_)
      if (fd >= 0) close(fd);
    PcTest::TearDown();
  }
  // A device: the slave of a pseudo-terminal pair the test holds.
  std::string DevicePath() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    far_[0] = master;
    return ptsname(master);
  }
  std::unique_ptr<LineBackEnd> line_;
  int far_[2] = {-1, -1};
};

TEST_F(LineExecTest, ChildrenDoNotInheritTheLineUntilItIsHandedOver) {
  HostSettingSet("LOCKDIR", TempDir().c_str());
  const std::function<LineBackEnd*(LineExecTest*, std::string*)> opens[] = {
      [](LineExecTest* t, std::string* error) { return OpenDeviceLine(t->DevicePath(), error); },
      [](LineExecTest*, std::string* error) { return OpenPtyLine("cat", error); },
      [](LineExecTest* t, std::string* error) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
          return static_cast<LineBackEnd*>(nullptr);
        t->far_[1] = pair[1];
        return AdoptVirtualModemCall(ModemOptions{}, std::to_string(pair[0]) + ":0:1:1", error);
      },
  };
  const char* names[] = {"device", "pseudo-terminal", "modem call"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    std::string error;
    line_.reset(opens[i](this, &error));
    ASSERT_NE(line_, nullptr) << error;
    const int fd = line_->LineDescriptor();
    ASSERT_GT(fd, 2);
    EXPECT_FALSE(ChildInherits(fd));
    EXPECT_FALSE(line_->HandOver().empty());
    EXPECT_TRUE(ChildInherits(fd));
    line_->TakeBack();
    EXPECT_FALSE(ChildInherits(fd));
    line_.reset();
    for (int& far : far_) {
      if (far >= 0) close(far);
      far = -1;
    }
  }
}

}  // namespace
