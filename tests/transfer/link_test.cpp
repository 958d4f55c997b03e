// Whole transfers between real programs over pseudo-terminal pairs: kxfer against lrzsz's
// sx, rx, sb and rb, and kxfer against itself for every protocol, over a plain link, a link
// with one-way latency and a noisy link. The link is tests/transfer/kxlink.py.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

const std::string kKxfer = std::string(KX_BINARY_DIR) + "/tools/kxfer";
const std::string kLink = std::string(KX_SOURCE_DIR) + "/tests/transfer/kxlink.py";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spill(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

std::string Random(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(rng() & 0xFF);
  return s;
}

// The sender flushes the line before it listens: a receiver started with it would ask too
// early and wait for its own retry.
const Args kLateReceiver = {"--delay-b", "0.5"};
// lrzsz flushes its terminal right after its last bytes (the last acknowledgement, the end of
// a batch); its output goes through a pipe so that the flush cannot throw them away. Its
// receivers also empty their input right after each acknowledgement: over a link without any
// delay our next block can be there already and be thrown away (then a 5-second wait and a
// NAK), so the link to them takes 2 ms each way, as a real line would.
const Args kLrzszA = {"--split-a"};
const Args kLrzszB = {"--delay-b", "0.5", "--split-b", "--latency", "2"};

bool HaveLrzsz() {
  return access("/usr/bin/sx", X_OK) == 0 && access("/usr/bin/rb", X_OK) == 0;
}

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kxlink-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir_ = buf.data();
    fs::create_directory(Src());
    fs::create_directory(Dst());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Src() const { return dir_ + "/src"; }
  std::string Dst() const { return dir_ + "/dst"; }
  std::string Log(const char* side) const { return dir_ + "/" + side + ".log"; }

  std::string MakeFile(const std::string& name, const std::string& data, time_t mtime = 0) {
    const std::string path = Src() + "/" + name;
    Spill(path, data);
    if (mtime != 0) {
      // The exact second: a time worked out from two clock readings is a second out when a
      // second ends between them.
      struct timespec times[2] = {};
      times[0].tv_nsec = UTIME_OMIT;
      times[1].tv_sec = mtime;
      EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }
    return path;
  }

  // Runs A and B on the two ends of a link; returns kxlink's exit status.
  int RunLink(const Args& options, const Args& a, const Args& b) {
    Args argv = {"python3", kLink, "--timeout", "240", "--cwd-b", Dst()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--");
    argv.insert(argv.end(), a.begin(), a.end());
    argv.push_back("--");
    argv.insert(argv.end(), b.begin(), b.end());
    std::vector<char*> cargv;
    for (auto& s : argv) cargv.push_back(const_cast<char*>(s.c_str()));
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string out = dir_ + "/link.out";
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, "python3", &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (err != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    linkLine_ = Slurp(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  Args Kxfer(const char* side, Args rest) {
    Args a = {kKxfer, "-e", Log(side)};
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
  }
  std::string dir_;
  std::string linkLine_;
};

// Xmodem without a size keeps the whole last block: the data, then SUB up to 128 bytes.
void ExpectPadded(const std::string& got, const std::string& sent) {
  ASSERT_GE(got.size(), sent.size());
  EXPECT_EQ(got.substr(0, sent.size()), sent);
  EXPECT_EQ(got.size() % 128, 0u);
  EXPECT_EQ(got.substr(sent.size()), std::string(got.size() - sent.size(), '\x1A'));
  EXPECT_LE(got.size(), std::max<size_t>(128, (sent.size() + 127) / 128 * 128 + 896));
}

// --- lrzsz ----------------------------------------------------------------------------

TEST_F(LinkTest, SxChecksumToOurXmodem) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz missing";
  const std::string data = Random(3000, 1);
  const std::string f = MakeFile("a.bin", data);
  ASSERT_EQ(RunLink(kLrzszA, {"sx", "-q", f}, Kxfer("b", {"-k", "receive", "xmodem", "got.bin"})),
            0)
      << linkLine_;
  ExpectPadded(Slurp(Dst() + "/got.bin"), data);
}

TEST_F(LinkTest, SxCrcToOurXmodem) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz missing";
  const std::string data = Random(5000, 2);
  const std::string f = MakeFile("a.bin", data);
  ASSERT_EQ(RunLink(kLrzszA, {"sx", "-q", f}, Kxfer("b", {"receive", "xmodem", "got.bin"})), 0)
      << linkLine_;
  ExpectPadded(Slurp(Dst() + "/got.bin"), data);
}

TEST_F(LinkTest, SxOneKToOurXmodem) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz missing";
  const std::string data = Random(10000, 3);
  const std::string f = MakeFile("a.bin", data);
  ASSERT_EQ(RunLink(kLrzszA, {"sx", "-k", "-q", f}, Kxfer("b", {"receive", "xmodem", "got.bin"})),
            0)
      << linkLine_;
  ExpectPadded(Slurp(Dst() + "/got.bin"), data);
}

TEST_F(LinkTest, OurXmodemToRxChecksum) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz missing";
  const std::string data = Random(2000, 4);
  const std::string f = MakeFile("a.bin", data);
  ASSERT_EQ(RunLink(kLrzszB, Kxfer("a", {"send", "xmodem", f}), {"rx", "-q", "got.bin"}), 0)
      << linkLine_;
  ExpectPadded(Slurp(Dst() + "/got.bin"), data);
}

TEST_F(LinkTest, OurXmodemToRxCrc) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz missing";
  const std::string data = Random(2000, 5);
  const std::string f = MakeFile("a.bin", data);
  ASSERT_EQ(RunLink(kLrzszB, Kxfer("a", {"send", "xmodem", f}), {"rx", "-c", "-q", "got.bin"}), 0)
      << linkLine_;
  ExpectPadded(Slurp(Dst() + "/got.bin"), data);
}

TEST_F(LinkTest, OurOneKXmodemToRx) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz missing";
  const std::string data = Random(7000, 6);
  const std::string f = MakeFile("a.bin", data);
  ASSERT_EQ(RunLink(kLrzszB, Kxfer("a", {"send", "xmodem-1k", f}), {"rx", "-c", "-q", "got.bin"}),
            0)
      << linkLine_;
  ExpectPadded(Slurp(Dst() + "/got.bin"), data);
}

struct BatchFile {
  std::string name;
  size_t size;
};
const std::vector<BatchFile> kBatch = {{"zero.bin", 0},     {"one.bin", 1},    {"b127.bin", 127},
                                       {"b128.bin", 128},   {"b129.bin", 129}, {"k3.bin", 3072},
                                       {"mib.bin", 1 << 20}};

TEST_F(LinkTest, SbBatchToOurYmodem) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz missing";
  Args a = {"sb", "-k", "-q"};
  for (size_t i = 0; i < kBatch.size(); ++i) {
    a.push_back(MakeFile(kBatch[i].name, Random(kBatch[i].size, 10 + unsigned(i)),
                         1600000000 + 86400 * time_t(i) + 2 * time_t(i)));
  }
  ASSERT_EQ(RunLink(kLrzszA, a, Kxfer("b", {"receive", "ymodem", "."})), 0) << linkLine_;
  for (size_t i = 0; i < kBatch.size(); ++i) {
    const std::string got = Dst() + "/" + kBatch[i].name;
    EXPECT_EQ(Slurp(got), Slurp(Src() + "/" + kBatch[i].name)) << kBatch[i].name;
    struct stat st {};
    ASSERT_EQ(stat(got.c_str(), &st), 0) << kBatch[i].name;
    EXPECT_EQ(st.st_mtime, 1600000000 + 86400 * time_t(i) + 2 * time_t(i)) << kBatch[i].name;
  }
}

TEST_F(LinkTest, OurYmodemBatchToRb) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz missing";
  Args a = {"send", "ymodem"};
  for (size_t i = 0; i < kBatch.size(); ++i) {
    a.push_back(MakeFile(kBatch[i].name, Random(kBatch[i].size, 20 + unsigned(i)),
                         1600000000 + 3600 * time_t(i)));
  }
  ASSERT_EQ(RunLink(kLrzszB, Kxfer("a", a), {"rb", "-q"}), 0) << linkLine_;
  for (size_t i = 0; i < kBatch.size(); ++i) {
    const std::string got = Dst() + "/" + kBatch[i].name;
    EXPECT_EQ(Slurp(got), Slurp(Src() + "/" + kBatch[i].name)) << kBatch[i].name;
    struct stat st {};
    ASSERT_EQ(stat(got.c_str(), &st), 0) << kBatch[i].name;
    EXPECT_EQ(st.st_mtime, 1600000000 + 3600 * time_t(i)) << kBatch[i].name;
  }
}

TEST_F(LinkTest, SbToOurYmodemG) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz missing";
  const std::string f1 = MakeFile("g1.bin", Random(20000, 30), 1650000000);
  const std::string f2 = MakeFile("g2.bin", Random(129, 31), 1650000002);
  // At a serial line's rate: Ymodem-G has no acknowledgements, so an unthrottled sender
  // could outrun the receive ring.
  ASSERT_EQ(RunLink({"--rate", "115200", "--split-a"}, {"sb", "-k", "-q", f1, f2},
                    Kxfer("b", {"receive", "ymodem-g", "."})),
            0)
      << linkLine_;
  EXPECT_EQ(Slurp(Dst() + "/g1.bin"), Slurp(f1));
  EXPECT_EQ(Slurp(Dst() + "/g2.bin"), Slurp(f2));
}

// --- kxfer with nobody at its keyboard ---------------------------------------------------

// A windowed sender reads a silent line until the user gives up; kxfer gives up for the user
// after -t seconds without a byte. The peer starts the transfer and then stays silent, with
// its carrier up, for 20 seconds: kxfer must have cancelled well before the peer went away.
TEST_F(LinkTest, KxferGivesUpOnAPeerThatFallsSilent) {
  const std::string f = MakeFile("a.bin", Random(20000, 50));
  const Args silentPeer = {"python3", "-c",
                           "import sys, time\n"
                           "sys.stdout.buffer.write(b'W'); sys.stdout.flush(); time.sleep(20)"};
  EXPECT_EQ(
      RunLink({"--delay-b", "0.5"}, Kxfer("a", {"-t", "2", "send", "wxmodem", f}), silentPeer), 1)
      << linkLine_;
  EXPECT_NE(linkLine_.find("a=1 "), std::string::npos) << linkLine_;
  // The cancel sequence is the last the sender writes, seconds after its blocks, and it went
  // out while the peer was still there (the Esc takes effect at the next read of a reply, at
  // most 10 seconds on). A sender left waiting sees only the carrier go when the peer ends,
  // and its cancel sequence never reaches the link.
  const size_t at = linkLine_.find("span=");
  ASSERT_NE(at, std::string::npos) << linkLine_;
  const double span = std::stod(linkLine_.substr(at + 5));
  EXPECT_GT(span, 1.0) << linkLine_;
  EXPECT_LT(span, 16.0) << linkLine_;
  EXPECT_NE(Slurp(Log("a")).find("File transfer canceled!"), std::string::npos) << Slurp(Log("a"));
}

// SIGINT, SIGTERM and SIGHUP cancel a transfer cleanly: the cancel sequence goes to the peer,
// one line on standard error says why, and the exit status is not 0.
TEST_F(LinkTest, KxferSignalCancelsTheTransferAndSaysWhy) {
  const std::string f = MakeFile("a.bin", Random(5000, 51));
  for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signo);
    int toKx[2], fromKx[2], errKx[2];
    ASSERT_EQ(pipe(toKx), 0);
    ASSERT_EQ(pipe(fromKx), 0);
    ASSERT_EQ(pipe(errKx), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, toKx[0], 0);
    posix_spawn_file_actions_adddup2(&fa, fromKx[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errKx[1], 2);
    for (int fd : {toKx[0], toKx[1], fromKx[0], fromKx[1], errKx[0], errKx[1]}) {
      posix_spawn_file_actions_addclose(&fa, fd);
    }
    std::vector<std::string> args = {kKxfer, "send", "xmodem", f};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, kKxfer.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(toKx[0]);
    close(fromKx[1]);
    close(errKx[1]);
    // Once it waits for the receiver (its progress says so), the signal comes.
    std::string err;
    char buf[512];
    while (err.find("Wait for receiver to begin.") == std::string::npos) {
      const ssize_t n = read(errKx[0], buf, sizeof buf);
      if (n <= 0) break;
      err.append(buf, size_t(n));
    }
    kill(pid, signo);
    for (ssize_t n; (n = read(errKx[0], buf, sizeof buf)) > 0;) err.append(buf, size_t(n));
    std::string out;
    for (ssize_t n; (n = read(fromKx[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    int status = 0;
    waitpid(pid, &status, 0);
    close(toKx[1]);
    close(fromKx[0]);
    close(errKx[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by the signal: " << err;
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(out.find("\x18\x18\x18\x18\x18\b\b\b\b\b"), std::string::npos);
    EXPECT_NE(err.find("kxfer: stopped by signal " + std::to_string(signo) + "\n"),
              std::string::npos)
        << err;
  }
}

// --- kxfer against itself ----------------------------------------------------------------

struct Protocol {
  const char* name;
  bool batch;
  bool checksum;
};
const Protocol kProtocols[] = {
    {"xmodem", false, true},   {"xmodem", false, false},   {"xmodem-1k", false, false},
    {"wxmodem", false, false}, {"ymodem", true, false},    {"ymodem-g", true, false},
    {"telink", true, false},   {"telink-1k", true, false}, {"sealink", true, false},
    {"megalink", true, false},
};

std::string CaseName(const Protocol& p) {
  std::string s = p.name;
  for (char& c : s) {
    if (c == '-') c = '_';
  }
  return s + (p.checksum ? "_checksum" : "");
}

class OwnLinkTest : public LinkTest, public ::testing::WithParamInterface<Protocol> {
 protected:
  // Sends two files (one for the single-file protocols) and checks what arrived. With a
  // noisy link the transfer may end cancelled, but a file reported complete must be whole.
  void Run(const Args& linkOptions, bool noisy) {
    const Protocol& p = GetParam();
    // A lower-case "u" in a name: the Modem7 name of Telink carries it as a letter.
    std::vector<std::string> names = {"output.dat", "second.dat"};
    std::vector<std::string> datas = {Random(5000, 40), Random(1500, 41)};
    if (!p.batch) names.resize(1);
    Args send = {"send", p.name};
    // Even seconds: the Telink header carries the DOS stamp, which counts in two seconds.
    auto stamp = [](size_t i) { return 1600000000 + 86400 * time_t(i) + 2 * time_t(i); };
    for (size_t i = 0; i < names.size(); ++i)
      send.push_back(MakeFile(names[i], datas[i], stamp(i)));
    Args receive;
    if (p.checksum) receive.push_back("-k");
    receive.push_back("receive");
    receive.push_back(p.name);
    receive.push_back(p.batch ? "." : "got.dat");
    const int rc = RunLink(linkOptions, Kxfer("a", send), Kxfer("b", receive));
    const std::string log = Slurp(Log("b"));
    if (!noisy) {
      ASSERT_EQ(rc, 0) << linkLine_ << "\n" << log;
    }
    // Every file the receiver called complete is whole.
    size_t complete = 0;
    for (size_t at = log.find("File transfer complete."); at != std::string::npos;
         at = log.find("File transfer complete.", at + 1)) {
      ++complete;
    }
    if (rc == 0) {
      EXPECT_EQ(complete, names.size()) << log;
    } else {
      // A failure in a header phase is announced by the side that gave up.
      const std::string both = log + Slurp(Log("a"));
      EXPECT_TRUE(both.find("File transfer canceled!") != std::string::npos ||
                  both.find("Transfer startup canceled!") != std::string::npos)
          << both;
    }
    for (size_t i = 0; i < complete && i < names.size(); ++i) {
      const std::string got = Slurp(Dst() + "/" + (p.batch ? names[i] : "got.dat"));
      if (p.batch) {
        EXPECT_EQ(got, datas[i]) << names[i] << "\n" << log;
        // Every batch header carries the file's date, and the receiver sets it.
        struct stat st {};
        ASSERT_EQ(stat((Dst() + "/" + names[i]).c_str(), &st), 0) << names[i];
        EXPECT_EQ(st.st_mtime, stamp(i)) << names[i];
      } else {
        ExpectPadded(got, datas[i]);
      }
    }
  }
};

TEST_P(OwnLinkTest, PlainLink) {
  Run({}, false);
}
TEST_P(OwnLinkTest, LatencyLink) {
  Run({"--latency", "30"}, false);
}
TEST_P(OwnLinkTest, NoisyLink) {
  if (GetParam().checksum) GTEST_SKIP() << "an 8-bit checksum does not catch every damage";
  Run({"--noise", "0.0005", "--seed", "7"}, true);
}

// The streaming protocols over an unthrottled link with a file many times the receive ring:
// the receiver holds the sender back with XOFF and lets it go with XON, and neither side
// waits for anything on the way.
class StreamLinkTest : public LinkTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StreamLinkTest, FileOfManyRingsArrivesWhole) {
  const std::string data = Random(300 * 1024, 50);
  const std::string f = MakeFile("big.bin", data);
  ASSERT_EQ(RunLink(kLateReceiver, Kxfer("a", {"send", GetParam(), f}),
                    Kxfer("b", {"receive", GetParam(), "."})),
            0)
      << linkLine_ << "\n"
      << Slurp(Log("b"));
  EXPECT_EQ(Slurp(Dst() + "/big.bin"), data);
  // Neither end stood still for a reply timeout.
  double seconds = 0;
  const size_t at = linkLine_.find("seconds=");
  ASSERT_NE(at, std::string::npos) << linkLine_;
  seconds = std::atof(linkLine_.c_str() + at + 8);
  EXPECT_LT(seconds, 9.0) << linkLine_;
}

INSTANTIATE_TEST_SUITE_P(Streaming, StreamLinkTest, ::testing::Values("ymodem-g", "megalink"),
                         [](const auto& info) {
                           std::string s = info.param;
                           for (char& c : s) {
                             if (c == '-') c = '_';
                           }
                           return s;
                         });

INSTANTIATE_TEST_SUITE_P(Protocols, OwnLinkTest, ::testing::ValuesIn(kProtocols),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
