// The host line back ends other than the modem: a serial device through termios (a pseudo-
// terminal pair stands in for the device), a program on a pseudo-terminal, a pair of
// descriptors.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "tests/serial/serial_fixture.h"

namespace {

// A child program runs on its own time: polls the line until the condition holds or five
// seconds of real time have passed.
template <class Condition>
bool Eventually(Condition condition) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The condition is tested before the clock, so one that already holds returns at once. It is
  // called again on each round and may collect data as it goes, as the program tests below do.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    DelayMs(1);
  }
  return true;
}

// The test holds the master side and plays the remote; the driver opens the slave side by its
// path, as it would a real serial device.
class DeviceLineTest : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    // The slave side can be opened only after it has been granted and unlocked.
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slavePath_ = ptsname(master_);
    // With nothing to read, a blocking master would hang MasterRead; this way read fails at once
    // and the loop goes on.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    SerialTest::TearDown();
    // TearDown also runs after a failed assertion in SetUp, when master_ may still be -1.
    if (master_ >= 0) close(master_);
  }
  void OpenOnDevice() {
    // The port number and the name of the setting below must agree, or Open would look at another
    // line.
    Settings.comPort = 2;
    HostSettingSet("COM2", ("device:" + slavePath_).c_str());
    Open();
    ASSERT_NE(comPort.uartKind, kUartInoperative);
  }
  // A Linux pseudo-terminal keeps the rate and stop bits but forces 8 bits without parity.
  bool PtyKeepsWordFormat() {
    int fd = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    tcgetattr(fd, &t);
    termios saved = t;
    // The size bits are a field and must be cleared first: CS7 put over CS8 would leave CS8.
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB;
    tcsetattr(fd, TCSANOW, &t);
    termios back{};
    // tcsetattr reports success even if only some of the changes were made, so the result is read
    // back. The saved settings then return, because they belong to the terminal and the driver
    // shares them.
    tcgetattr(fd, &back);
    tcsetattr(fd, TCSANOW, &saved);
    close(fd);
    return (back.c_cflag & CSIZE) == CS7 && (back.c_cflag & PARENB);
  }
  termios SlaveTermios() {
    termios t{};
    // The settings belong to the terminal and not to a descriptor, so a second open sees what the
    // driver has set.
    int fd = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    tcgetattr(fd, &t);
    close(fd);
    return t;
  }
  void MasterWrite(const std::string& s) {
    size_t done = 0;
    // A full pseudo-terminal takes only part of the data or none. The delay gives the driver time
    // to read, and the bound on the rounds ends the test should it never do so.
    for (int i = 0; done < s.size() && i < 100000; ++i) {
      ssize_t n = write(master_, s.data() + done, s.size() - done);
      if (n > 0)
        done += static_cast<size_t>(n);
      else
        DelayMs(1);
    }
    ASSERT_EQ(done, s.size());
  }
  std::string MasterRead(int ms = 50) {
    std::string s;
    char buf[4096];
    // The loop uses its whole time even after data has come, so an empty result means that nothing
    // arrived during all of it.
    for (int i = 0; i < ms; ++i) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) s.append(buf, static_cast<size_t>(n));
      DelayMs(1);
    }
    return s;
  }
  std::string ReadBytes(size_t count, int ms = 2000) {
    std::string s;
    // Stops at exactly count bytes and leaves the rest in the receive buffer, which the high-water
    // test relies on.
    for (int i = 0; i < ms && s.size() < count; ++i) {
      int b;
      while (s.size() < count && (b = ComGetByte()) >= 0) s += static_cast<char>(b);
      if (s.size() < count) DelayMs(1);
    }
    return s;
  }

  int master_ = -1;
  std::string slavePath_;
};

TEST_F(DeviceLineTest, RateAndFormatReachTermios) {
  OpenOnDevice();
  termios t = SlaveTermios();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & PARENB, 0u);
  // Asked before the format changes, so that the checks of data bits and parity are skipped where
  // the pseudo-terminal cannot hold them.
  bool wordFormat = PtyKeepsWordFormat();
  ComSetLine(9600, 9600, 1, 7, 1);
  t = SlaveTermios();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
  EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
  if (wordFormat) {
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
    EXPECT_NE(t.c_cflag & PARENB, 0u);
    EXPECT_EQ(t.c_cflag & PARODD, 0u);
  }
  // Parity 2 is odd and the 1 used above is even, as the PARODD checks show; the last argument is
  // the number of stop bits.
  ComSetLine(115200, 115200, 2, 8, 2);
  t = SlaveTermios();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  if (wordFormat) {
    EXPECT_NE(t.c_cflag & PARENB, 0u);
    EXPECT_NE(t.c_cflag & PARODD, 0u);
  }
  // The driver does flow control itself: the device passes XON and XOFF as data.
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
}

TEST_F(DeviceLineTest, DataBothWays) {
  OpenOnDevice();
  MasterWrite("from the remote");
  EXPECT_EQ(ReadBytes(15), "from the remote");
  for (char c : std::string("to the remote")) ComPutByte(static_cast<uint8_t>(c));
  ComDrainTx();
  EXPECT_EQ(MasterRead(), "to the remote");
}

TEST_F(DeviceLineTest, XoffFromTheRemotePausesOutput) {
  OpenOnDevice();
  ComXoffPause(1);
  MasterWrite("\x13");
  DelayMs(10);
  // The XOFF must have been taken in before the byte is queued, or 'a' would go out at once.
  ASSERT_EQ(comPort.remoteXoff, 1);
  ComPutByte('a');
  EXPECT_EQ(MasterRead(), "");
  // An ordinary character, not XON, is enough to release the held 'a' in this mode.
  MasterWrite("x");
  EXPECT_EQ(MasterRead(), "a");
}

TEST_F(DeviceLineTest, HighWaterSendsXoffAndXonToTheRemote) {
  OpenOnDevice();
  std::string data(4200, 'd');
  MasterWrite(data);
  std::string seen;
  // Reads in short steps, because the delay in each one lets the driver take in more of the 4200
  // bytes until it sends XOFF.
  for (int i = 0; i < 500 && seen.find('\x13') == std::string::npos; ++i) seen += MasterRead(1);
  EXPECT_EQ(seen, "\x13");
  // Taking 1481 bytes leaves 2719 in the buffer, the level at which XON goes out.
  EXPECT_EQ(ReadBytes(4200 - 2719), std::string(4200 - 2719, 'd'));
  EXPECT_EQ(MasterRead(), "\x11");
}

TEST_F(DeviceLineTest, PseudoTerminalHasNoModemLinesAndCountsAsReady) {
  FlagSet(Settings.ctsFlow, true);
  OpenOnDevice();
  EXPECT_EQ(ComCarrier(), 1);
  // CTS flow control is on, so a missing CTS counted as down would hold this byte back.
  ComPutByte('c');
  EXPECT_EQ(MasterRead(), "c");
}

TEST_F(DeviceLineTest, SignOnLineNamesTheDevice) {
  OpenOnDevice();
  ShowUartStatus(1, 1);
  EXPECT_TRUE(ScreenHas("UART Status: COM2, 16550A FIFO.  (" + slavePath_ + ")")) << ScreenText();
}

TEST_F(DeviceLineTest, SignOnLineInANarrowWindowPutsTheLinesNameOnTheRowBelow) {
  OpenOnDevice();
  // The program information window: columns 11-70, the status written after an 18-blank indent.
  SetWindow(12, 8, 69, 13);
  ClearWindow();
  ShowUartStatus(19, 2);
  const std::string row = ScreenRow(9);
  // Window column 19 is screen column 12 + 18 = 30, hence 29 blanks, and window row 2 is screen
  // row 9. The status text ends at column 60, which leaves too little room for the name before the
  // edge at 69.
  EXPECT_EQ(row, std::string(29, ' ') + "UART Status: COM2, 16550A FIFO.") << ScreenText();
  // The device's name whole, under "UART Status", inside the window.
  const std::string below = ScreenRow(10);
  EXPECT_EQ(below, std::string(29, ' ') + "(" + PcUartDescription(2) + ")") << ScreenText();
  EXPECT_LE(below.size(), 69u) << below;
  EXPECT_EQ(ScreenRow(11), "") << ScreenText();
}

TEST_F(DeviceLineTest, FileThatIsNoTerminalIsInoperative) {
  // An ordinary file opens without trouble but has no terminal settings, so it must be turned down
  // after the open.
  std::string path = WriteTempFile("notatty", "x");
  Settings.comPort = 2;
  HostSettingSet("COM2", ("device:" + path).c_str());
  Open();
  EXPECT_EQ(comPort.uartKind, kUartInoperative);
  EXPECT_TRUE(ScreenHas("not a serial device")) << ScreenText();
}

// ---- A program on a pseudo-terminal ----------------------------------------------------

TEST_F(SerialTest, PtyRunsTheCommandAsTheRemote) {
  PcUartReset();
  HostSettingSet("COM1", "pty:/bin/cat");
  comPort.lineRate = 9600;
  Open();
  ASSERT_NE(comPort.uartKind, kUartInoperative);
  EXPECT_EQ(ComCarrier(), 1);
  for (char c : std::string("ping\n")) ComPutByte(static_cast<uint8_t>(c));
  std::string got;
  Eventually([&] {
    for (int b; (b = ComGetByte()) >= 0;) got += static_cast<char>(b);
    return got.size() >= 5;
  });
  // The program's newline must arrive as a bare LF; a pseudo-terminal that still turned it into CR
  // LF would fail here.
  EXPECT_EQ(got, "ping\n");
  ComDropDtr();  // hangs up on the program
  // The program takes real time to end after the hang-up, so the carrier is polled.
  EXPECT_TRUE(Eventually([] { return ComCarrier() == 0; }));
}

TEST_F(SerialTest, PtyCommandWordsAreArguments) {
  PcUartReset();
  HostSettingSet("COM1", "pty:/bin/echo \"two words\" ;ls");
  Open();
  std::string got;
  Eventually([&] {
    for (int b; (b = ComGetByte()) >= 0;) got += static_cast<char>(b);
    // echo may have ended before the first poll; its output must still be readable then.
    return got.find('\n') != std::string::npos;
  });
  EXPECT_EQ(got, "two words ;ls\n");  // no shell: ";ls" is an argument
}

TEST_F(SerialTest, PtyCommandThatDoesNotExistIsInoperative) {
  PcUartReset();
  HostSettingSet("COM1", "pty:/nonexistent/program");
  Open();
  EXPECT_EQ(comPort.uartKind, kUartInoperative);
  EXPECT_TRUE(ScreenHas("/nonexistent/program: No such file or directory")) << ScreenText();
}

// ---- A pair of descriptors -------------------------------------------------------------

TEST_F(SerialTest, DescriptorPairCarriesTheLine) {
  PcUartReset();
  int toProgram[2], fromProgram[2];
  ASSERT_EQ(pipe(toProgram), 0);
  ASSERT_EQ(pipe(fromProgram), 0);
  // The line reads from the first pipe and writes to the second; the test keeps the opposite ends.
  ASSERT_TRUE(PcUartAttachFds(1, toProgram[0], fromProgram[1]));
  Open();
  EXPECT_EQ(ComCarrier(), 1);
  ASSERT_EQ(write(toProgram[1], "in", 2), 2);
  EXPECT_EQ(ReadFor(10), "in");
  ComPutByte('o');
  ComPutByte('k');
  DelayMs(5);
  char buf[8] = {};
  // Makes the read below fail at once, where it would otherwise hang the test if nothing was sent.
  fcntl(fromProgram[0], F_SETFL, O_NONBLOCK);
  EXPECT_EQ(read(fromProgram[0], buf, sizeof buf), 2);
  // The buffer starts as zeros and is longer than the two bytes read, so it is a terminated
  // string.
  EXPECT_STREQ(buf, "ok");
  EXPECT_EQ(PcUartLineDescriptor(1), toProgram[0]);
  close(toProgram[1]);  // the other side went away: carrier drops
  DelayMs(5);
  EXPECT_EQ(ComCarrier(), 0);
  PcUartReset();
  // The write end of the first pipe was closed above, so three descriptors are left.
  close(toProgram[0]);
  close(fromProgram[0]);
  close(fromProgram[1]);
}

TEST_F(SerialTest, FdHostSettingNeedsOpenDescriptors) {
  PcUartReset();
  HostSettingSet("COM1", "fd:987,988");
  Open();
  EXPECT_EQ(comPort.uartKind, kUartInoperative);
  EXPECT_TRUE(ScreenHas("descriptor 987,988 is not open")) << ScreenText();
}

}  // namespace
