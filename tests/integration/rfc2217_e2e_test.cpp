// The network serial port against ser2net from Debian: an RFC 2217 accepter on a loopback port
// in front of a pseudo-terminal pair. The far end of the pair is the test: it reads the
// termios ser2net sets on it and carries the data. The line is serviced as the program's
// wait would service it, with real time between the rounds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/line_rfc2217.h"

extern char** environ;

namespace {

// A TCP port of the loopback interface that nobody listens on now.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) return -1;
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

class Ser2netTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/sbin/ser2net", X_OK) != 0) GTEST_SKIP() << "ser2net is not installed";
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    const std::string slave = ptsname(master_);
    termios t{};
    tcgetattr(master_, &t);
    cfmakeraw(&t);
    tcsetattr(master_, TCSANOW, &t);
    port_ = FreePort();
    ASSERT_GT(port_, 0);
    const std::string config = "connection: &far\n  accepter: telnet(rfc2217),tcp,127.0.0.1," +
                               std::to_string(port_) + "\n  connector: serialdev," + slave +
                               ",9600n81,local\n";
    const std::string yaml = config;
    std::vector<std::string> args = {"ser2net", "-n", "-u", "-Y", yaml};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&server_, "/usr/sbin/ser2net", nullptr, nullptr, argv.data(), environ),
              0);
    // The accepter is up once a connection is taken.
    std::string error;
    for (int i = 0; i < 100 && line_ == nullptr; ++i) {
      line_ = OpenRfc2217Line("127.0.0.1:" + std::to_string(port_), &error, 1000, 3000);
      if (line_ == nullptr) usleep(50000);
    }
    ASSERT_NE(line_, nullptr) << error;
  }
  void TearDown() override {
    delete line_;
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  // Services the line for about ms of real time, or until done says so.
  bool Run(
      int ms, const std::function<bool()>& done = [] { return false; }) {
    for (int waited = 0; waited < ms; waited += 5) {
      line_->BeforeWait();
      pollfd p[2] = {
          {line_->Fd(), static_cast<short>(POLLIN | (line_->WantWrite() ? POLLOUT : 0)), 0},
          {master_, POLLIN, 0}};
      poll(p, 2, 5);
      line_->Service();
      if (done()) return true;
    }
    return false;
  }
  termios FarTermios() {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }
  const ComPortState& State() {
    bool active = false;
    const ComPortState* s = Rfc2217LineState(line_, &active);
    EXPECT_TRUE(active);
    return *s;
  }

  int master_ = -1, port_ = 0;
  pid_t server_ = 0;
  LineBackEnd* line_ = nullptr;
};

// The pty driver keeps its words at 8 bits without parity whatever it is told, so the far
// pty's termios shows the rate and the stop bits; the data size and the parity show in the
// server's answers, which it gives once it has set them on the device.
TEST_F(Ser2netTest, RateAndFormatReachTheFarPty) {
  EXPECT_EQ(line_->Describe().find("plain telnet"), std::string::npos) << line_->Describe();
  line_->SetFormat(LineFormat{19200, 7, 1, 2});
  EXPECT_TRUE(Run(3000, [&] {
    const termios t = FarTermios();
    return cfgetospeed(&t) == B19200 && (t.c_cflag & CSTOPB) != 0 && State().stopSize == 2;
  }));
  const termios t = FarTermios();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_EQ(State().baudRate, 19200u);
  EXPECT_EQ(State().dataSize, 7);
  EXPECT_EQ(State().parity, 3) << "even";
  line_->SetFormat(LineFormat{2400, 8, 2, 1});
  EXPECT_TRUE(Run(3000, [&] {
    const termios u = FarTermios();
    return cfgetospeed(&u) == B2400 && (u.c_cflag & CSTOPB) == 0;
  }));
  EXPECT_EQ(State().parity, 2) << "odd";
}

// A pty has no modem-control lines, so ser2net takes DTR and RTS without an answer there; a
// break it answers once it has sent it.
TEST_F(Ser2netTest, ABreakReachesTheServer) {
  Run(300);
  line_->SetBreak(true);
  EXPECT_TRUE(Run(3000, [&] { return State().lastControl == kCpoBreakOn; }));
  line_->SetBreak(false);
  Run(300);
}

TEST_F(Ser2netTest, AMebibyteOfRandomBytesEachWayArrivesIntact) {
  line_->SetFormat(LineFormat{115200, 8, 0, 1});
  Run(300);
  std::mt19937 random(2217);
  std::string out(1 << 20, '\0'), back(1 << 20, '\0');
  for (char& c : out) c = static_cast<char>(random());
  for (char& c : back) c = static_cast<char>(random());
  size_t sent = 0, farSent = 0;
  std::string gotFar, gotHere;
  const bool done = Run(120000, [&] {
    while (sent < out.size()) {
      const size_t n = line_->Write(reinterpret_cast<const uint8_t*>(out.data()) + sent,
                                    std::min<size_t>(4096, out.size() - sent));
      if (n == 0) break;
      sent += n;
    }
    uint8_t buf[16384];
    for (ssize_t n; (n = read(master_, buf, sizeof buf)) > 0;)
      gotFar.append(reinterpret_cast<char*>(buf), size_t(n));
    while (farSent < back.size()) {
      const ssize_t n =
          write(master_, back.data() + farSent, std::min<size_t>(4096, back.size() - farSent));
      if (n <= 0) break;
      farSent += size_t(n);
    }
    for (size_t n; (n = line_->Read(buf, sizeof buf)) > 0;)
      gotHere.append(reinterpret_cast<char*>(buf), n);
    return gotFar.size() >= out.size() && gotHere.size() >= back.size();
  });
  EXPECT_TRUE(done) << "far " << gotFar.size() << " here " << gotHere.size();
  EXPECT_TRUE(gotFar == out) << "to the far pty";
  EXPECT_TRUE(gotHere == back) << "from the far pty";
}

// A Ymodem batch through the line layer over the network port: kxfer's COM1 is the ser2net
// accepter (KX_COM1=rfc2217:127.0.0.1:PORT), lrzsz runs on the far end of the pty pair behind
// it. ser2net reports a pty's modem lines as down, so kxfer takes the carrier as present (-c).
class Ser2netYmodemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/sbin/ser2net", X_OK) != 0) GTEST_SKIP() << "ser2net is not installed";
    if (access("/usr/bin/rb", X_OK) != 0) GTEST_SKIP() << "lrzsz is not installed";
    dir_ =
        std::filesystem::temp_directory_path() / ("kx-rfc2217-ymodem-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "ours");
    std::filesystem::create_directories(dir_ / "far");
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    const std::string slave = ptsname(master_);
    // Held open so the far program does not read a hang-up before ser2net opens the device.
    slave_ = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    termios t{};
    tcgetattr(master_, &t);
    cfmakeraw(&t);
    tcsetattr(master_, TCSANOW, &t);
    port_ = FreePort();
    ASSERT_GT(port_, 0);
    std::string yaml = "connection: &far\n  accepter: telnet(rfc2217),tcp,127.0.0.1," +
                       std::to_string(port_) + "\n  connector: serialdev," + slave +
                       ",9600n81,local\n";
    server_ = Spawn({"/usr/sbin/ser2net", "-n", "-u", "-Y", yaml}, -1, "", {});
    ASSERT_GT(server_, 0);
    // The accepter is up once it takes a connection.
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port_));
      up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(fd);
      if (!up) usleep(50000);
    }
    ASSERT_TRUE(up);
    usleep(200000);  // the probe's connection is closed on the server's side
  }
  void TearDown() override {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // Starts a program; with fd >= 0 it is its standard input and output, in the directory cwd.
  static pid_t Spawn(std::vector<std::string> args, int fd, const std::string& cwd,
                     const std::vector<std::string>& extraEnv) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    for (const std::string& e : extraEnv) env.push_back(e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, fd, 0);
      posix_spawn_file_actions_adddup2(&actions, fd, 1);
    }
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }
  // The exit status of a program, or -1 when it is still running after seconds.
  static int Wait(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid)
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      usleep(50000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  static void WriteRandom(const std::filesystem::path& path, size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string Com1() const { return "KX_COM1=rfc2217:127.0.0.1:" + std::to_string(port_); }
  static std::string Kxfer() { return std::string(KX_BINARY_DIR) + "/tools/kxfer"; }

  std::filesystem::path dir_;
  int master_ = -1, slave_ = -1, port_ = 0;
  pid_t server_ = 0;
};

TEST_F(Ser2netYmodemTest, ABatchSentToRbArrivesIntact) {
  WriteRandom(dir_ / "ours" / "first.bin", 300000, 1);
  WriteRandom(dir_ / "ours" / "second.bin", 1234, 2);
  const pid_t far = Spawn({"/usr/bin/rb"}, master_, (dir_ / "far").string(), {});
  ASSERT_GT(far, 0);
  const pid_t ours =
      Spawn({Kxfer(), "-q", "-c", "-t", "20", "send", "ymodem",
             (dir_ / "ours" / "first.bin").string(), (dir_ / "ours" / "second.bin").string()},
            -1, "", {Com1()});
  ASSERT_GT(ours, 0);
  EXPECT_EQ(Wait(ours, 60), 0) << "kxfer";
  EXPECT_EQ(Wait(far, 20), 0) << "rb";
  for (const char* name : {"first.bin", "second.bin"})
    EXPECT_TRUE(Read(dir_ / "far" / name) == Read(dir_ / "ours" / name)) << name;
}

// sb sends 1K blocks (-k), each one answered over the network port before the next.
TEST_F(Ser2netYmodemTest, ABatchFromSbArrivesIntact) {
  WriteRandom(dir_ / "far" / "first.bin", 100000, 3);
  WriteRandom(dir_ / "far" / "second.bin", 1234, 4);
  const pid_t far =
      Spawn({"/usr/bin/sb", "-k", "first.bin", "second.bin"}, master_, (dir_ / "far").string(), {});
  ASSERT_GT(far, 0);
  const pid_t ours =
      Spawn({Kxfer(), "-q", "-c", "-t", "20", "receive", "ymodem", (dir_ / "ours").string()}, -1,
            "", {Com1()});
  ASSERT_GT(ours, 0);
  EXPECT_EQ(Wait(ours, 60), 0) << "kxfer";
  EXPECT_EQ(Wait(far, 20), 0) << "sb";
  for (const char* name : {"first.bin", "second.bin"})
    EXPECT_TRUE(Read(dir_ / "ours" / name) == Read(dir_ / "far" / name)) << name;
}

}  // namespace
