// A serial device that goes away and comes back under the same name, as a USB adapter that is
// unplugged and plugged in again: the name is a link (as udev's /dev/serial/by-id names are)
// to the slave of a pseudo-terminal pair the test holds. Its end drops the modem lines and
// refuses typed bytes; the line is opened again, with its rate, once the name leads to a
// device again.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/host.h"
#include "platform/line_device.h"
#include "tests/support/pc_fixture.h"

namespace {

class DeviceReturnTest : public PcTest {
 protected:
  void SetUp() override {
    PcTest::SetUp();
    HostSettingSet("LOCKDIR", TempDir().c_str());
    link_ = TempPath("ttyUSB-test");
    Plug();
    std::string error;
    line_ = static_cast<DeviceLine*>(OpenDeviceLine(link_, &error));
    ASSERT_NE(line_, nullptr) << error;
    PcAddEventSource(line_);
  }
  void TearDown() override {
    if (line_) {
      PcRemoveEventSource(line_);
      delete line_;
    }
    if (master_ >= 0) close(master_);
    PcTest::TearDown();
  }
  // A new pseudo-terminal pair, its slave under the link's name.
  void Plug() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    termios t{};
    tcgetattr(master_, &t);
    cfmakeraw(&t);
    tcsetattr(master_, TCSANOW, &t);
    unlink(link_.c_str());
    ASSERT_EQ(symlink(ptsname(master_), link_.c_str()), 0);
  }
  // The adapter unplugged: the far side closes and the name goes.
  void Unplug() {
    close(master_);
    master_ = -1;
    unlink(link_.c_str());
  }
  std::string FarRead() {
    std::string s;
    char buf[256];
    for (ssize_t n; (n = read(master_, buf, sizeof buf)) > 0;) s.append(buf, size_t(n));
    return s;
  }
  std::string LineRead() {
    std::string s;
    uint8_t buf[256];
    for (size_t n; (n = line_->Read(buf, sizeof buf)) > 0;)
      s.append(reinterpret_cast<char*>(buf), n);
    return s;
  }
  void Send(const std::string& text) {
    line_->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    line_->BeforeWait();
  }

  std::string link_;
  int master_ = -1;
  DeviceLine* line_ = nullptr;
};

TEST_F(DeviceReturnTest, CarrierDropsWhileTheDeviceIsGoneAndTheLineComesBack) {
  line_->SetFormat(LineFormat{9600, 8, 0, 1});
  line_->SetControl(true, true);
  ASSERT_EQ(write(master_, "before", 6), 6);
  PcSleepMs(5);
  EXPECT_EQ(LineRead(), "before");
  EXPECT_NE(line_->ModemLines() & kLineDcd, 0);

  Unplug();
  PcSleepMs(5);
  EXPECT_TRUE(line_->Gone());
  EXPECT_TRUE(line_->Absent()) << "what the status line is told";
  EXPECT_EQ(line_->ModemLines(), 0) << "carrier and the other lines drop";
  EXPECT_NE(line_->Describe().find("gone"), std::string::npos);
  const std::string typed(100000, 'x');
  EXPECT_EQ(line_->Write(reinterpret_cast<const uint8_t*>(typed.data()), typed.size()),
            typed.size());
  EXPECT_EQ(line_->Unsent(), 0u) << "refused, not queued";
  PcSleepMs(2000);
  EXPECT_TRUE(line_->Gone()) << "nothing to open yet";

  Plug();
  PcSleepMs(600);
  ASSERT_FALSE(line_->Gone()) << "opened again without a restart";
  EXPECT_FALSE(line_->Absent());
  EXPECT_NE(line_->ModemLines() & kLineDcd, 0);
  termios t{};
  tcgetattr(master_, &t);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600)) << "its rate put back";
  EXPECT_EQ(FarRead(), "") << "nothing typed while it was gone arrives";
  Send("after");
  PcSleepMs(5);
  EXPECT_EQ(FarRead(), "after");
  ASSERT_EQ(write(master_, "again", 5), 5);
  PcSleepMs(5);
  EXPECT_EQ(LineRead(), "again");
}

TEST_F(DeviceReturnTest, ANameThatLeadsToAnotherDeviceIsAReturn) {
  // The adapter was replaced while the old descriptor still answered: the link points to a
  // new device now, and the line follows it.
  const int oldMaster = master_;
  master_ = -1;
  Plug();
  PcSleepMs(1100);  // the node is compared once a second
  PcSleepMs(600);
  EXPECT_FALSE(line_->Gone());
  Send("new");
  PcSleepMs(5);
  EXPECT_EQ(FarRead(), "new");
  close(oldMaster);
}

}  // namespace
