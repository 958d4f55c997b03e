// A child program on the line: the relay between its socket and a descriptor line keeps
// every byte in order (the unread received bytes first), the user's Esc ends a child that
// hangs, and programs are found in the places given and on PATH, letters of either case.
#include "platform/line_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/line_device.h"
#include "platform/uart_model.h"
#include "tests/support/socket_line.h"

namespace {

// Runs real programs through DosExecOnLine with a line attached and compares what the far end, the
// child and the result each saw. The relay tests use the socket line whose other end is Far(),
// while the device test attaches a pseudo-terminal to a port of its own. Where a child needs input
// or a key during the run, a thread supplies it, because the call returns only once the child has
// ended. The last test covers DosFindProgram's search on its own, with a temporary directory tree
// and a replaced PATH.
class LineChildTest : public SocketLineTest {};

// The fixed seed gives the same bytes on every run, so a failure repeats. Control codes, zero and
// Esc occur among them, so a relay that interprets any value shows up.
std::string RandomBytes(size_t n) {
  std::mt19937 rng(7);
  std::string s(n, '\0');
  for (char& c : s) c = char(rng() & 0xFF);
  return s;
}

// Writes everything to the far side while reading what comes back, until want bytes came.
std::string Exchange(int fd, const std::string& out, size_t want) {
  // Sending and receiving share one loop because the child echoes while it reads: writing a
  // megabyte first would fill the buffers in both directions and stall both ends.
  std::string in;
  size_t sent = 0;
  // After 30 seconds the loop gives up and returns what came, so a stuck relay fails the caller's
  // size check and does not hang the test.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (in.size() < want && std::chrono::steady_clock::now() < end) {
    // POLLOUT is asked for only while bytes remain; a writable socket would otherwise make every
    // poll return at once and spin.
    pollfd p{fd, short(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
    poll(&p, 1, 50);
    if ((p.revents & POLLOUT) && sent < out.size()) {
      // send may take fewer bytes than offered, so sent advances by its return value. MSG_NOSIGNAL
      // turns a closed peer into an error, where SIGPIPE would kill the test program.
      const ssize_t w = send(fd, out.data() + sent, std::min<size_t>(out.size() - sent, 8192),
                             MSG_DONTWAIT | MSG_NOSIGNAL);
      if (w > 0) sent += size_t(w);
    }
    if (p.revents & POLLIN) {
      char buf[8192];
      const ssize_t r = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (r > 0) in.append(buf, size_t(r));
      if (r == 0) break;
    }
  }
  return in;
}

TEST_F(LineChildTest, ThePendingBytesComeFirstAndNoByteIsLostOrDuplicated) {
  // The literal is split because a hex escape runs on through hex digits: joined, B00 would become
  // part of the \x18.
  const std::string pending =
      "\x18"
      "B00";
  const std::string data = RandomBytes(1 << 20);
  // 4 pending bytes plus 1048576 make 1048580, which the shell receives as $0 and hands to head as
  // its count.
  const std::string total = std::to_string(pending.size() + data.size());
  // The child gives back exactly what it reads, and ends after the last byte.
  const char* argv[] = {"sh", "-c", "exec head -c \"$0\"", total.c_str(), nullptr};
  LineChildRun run;
  run.pending = reinterpret_cast<const uint8_t*>(pending.data());
  run.pendingCount = pending.size();
  run.keyFd = -1;
  std::string echoed;
  std::thread far([&] { echoed = Exchange(Far(), data, pending.size() + data.size()); });
  const LineChildResult result = DosExecOnLine("/bin/sh", argv, run);
  far.join();
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.relayed);
  EXPECT_FALSE(result.endedByUser);
  EXPECT_EQ(result.toChild, pending.size() + data.size());
  EXPECT_EQ(result.fromChild, pending.size() + data.size());
  ASSERT_EQ(echoed.size(), pending.size() + data.size());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of a megabyte each.
  EXPECT_TRUE(echoed == pending + data) << "the bytes differ";
}

TEST_F(LineChildTest, TheChildsEnvironmentAndArgumentsArriveAsGiven) {
  const std::string out = TempPath("args.txt");
  const char* env[] = {"KX_TEST_VALUE=a b;c", nullptr};
  // After -c the shell takes the next argument as $0, here the output file, and "$@" starts with
  // the one after it. printf repeats its format for each value, so three values give three fields
  // ending in a bar. A second shell parsing on the way would split the quotes and semicolon or run
  // $(true).
  const char* argv[] = {"sh",
                        "-c",
                        "printf '%s|' \"$@\" \"$KX_TEST_VALUE\" > \"$0\"",
                        out.c_str(),
                        "it's a \"name\"; rm -rf x",
                        "$(true)",
                        nullptr};
  LineChildRun run;
  run.environment = env;
  run.keyFd = -1;
  const LineChildResult result = DosExecOnLine("/bin/sh", argv, run);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFile(out), "it's a \"name\"; rm -rf x|$(true)|a b;c|");
}

TEST_F(LineChildTest, EscEndsAChildThatHangs) {
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  const char* argv[] = {"sleep", "30", nullptr};
  LineChildRun run;
  run.keyFd = keys[0];
  // The delay lets the child start before Esc arrives through the pipe that stands for the
  // keyboard.
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(write(keys[1], "\x1b", 1), 1);
  });
  const auto start = std::chrono::steady_clock::now();
  const LineChildResult result = DosExecOnLine("/bin/sleep", argv, run);
  typist.join();
  const auto took = std::chrono::steady_clock::now() - start;
  close(keys[0]);
  close(keys[1]);
  EXPECT_TRUE(result.endedByUser);
  // 143, the shell's convention for a program ended by signal 15, SIGTERM.
  EXPECT_EQ(result.status, 128 + 15);
  // Well below the child's 30 seconds of sleep, so it cannot have ended by itself.
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(LineChildTest, AKeysSequenceIsNotEsc) {
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  // Both sequences begin with the Esc byte, and one write makes the bytes that follow it available
  // together with it.
  ASSERT_EQ(write(keys[1], "\x1b[A\x1bOP", 6), 6);  // Up, F1
  const char* argv[] = {"sh", "-c", "sleep 0.5", nullptr};
  LineChildRun run;
  run.keyFd = keys[0];
  const LineChildResult result = DosExecOnLine("/bin/sh", argv, run);
  close(keys[0]);
  close(keys[1]);
  EXPECT_FALSE(result.endedByUser);
  EXPECT_EQ(result.status, 0);
}

TEST_F(LineChildTest, AProgramThatCannotStartIsReported) {
  const char* argv[] = {"nothere", nullptr};
  LineChildRun run;
  run.keyFd = -1;
  const LineChildResult missing = DosExecOnLine(TempPath("nothere").c_str(), argv, run);
  EXPECT_EQ(missing.status, -1);
  // Checked before the second run, which sets an error of its own.
  EXPECT_EQ(DosLastError(), kDosErrFileNotFound);
  const std::string plain = WriteTempFile("plain", "#!/bin/sh\nexit 0\n");
  const LineChildResult denied = DosExecOnLine(plain.c_str(), argv, run);
  EXPECT_EQ(denied.status, -1);
  EXPECT_EQ(DosLastError(), kDosErrAccessDenied);
}

TEST_F(LineChildTest, APortWithoutALineStartsNothing) {
  // The file appears only if the child ran, so its absence shows more than the status does.
  const std::string marker = TempPath("ran");
  const char* argv[] = {"sh", "-c", "touch \"$0\"", marker.c_str(), nullptr};
  LineChildRun run;
  run.port = 3;
  run.keyFd = -1;
  const LineChildResult result = DosExecOnLine("/bin/sh", argv, run);
  EXPECT_EQ(result.status, -1);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(LineChildTest, ADeviceIsHandedOverAsItsDescriptor) {
  // A pseudo-terminal's slave stands for a serial device here.
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  // OpenDeviceLine opens the slave again by name, so this descriptor is not needed.
  close(slave);
  std::string error;
  LineBackEnd* device = OpenDeviceLine(name, &error);
  ASSERT_NE(device, nullptr) << error;
  PcUartAttach(2, device, true);
  const std::string out = TempPath("got");
  const char* argv[] = {"sh", "-c", "head -c 5 > \"$0\"; printf done", out.c_str(), nullptr};
  LineChildRun run;
  run.port = 2;
  run.keyFd = -1;
  // No newline follows, so head gets its five bytes only if the line is not in the terminal's
  // line-by-line mode.
  ASSERT_EQ(write(master, "hello", 5), 5);
  const LineChildResult result = DosExecOnLine("/bin/sh", argv, run);
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(result.relayed);
  EXPECT_EQ(ReadFile(out), "hello");
  // Zeroed so that the four bytes read below end as a string.
  char buf[16] = {};
  pollfd p{master, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  EXPECT_EQ(read(master, buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "done");
  // The program's own use of the descriptor goes on as before: non-blocking.
  EXPECT_TRUE(fcntl(PcUartLineDescriptor(2), F_GETFL) & O_NONBLOCK);
  PcUartDetach(2);
  close(master);
}

class FindProgramTest : public PcTest {};

TEST_F(FindProgramTest, FoundInTheGivenPlacesThenOnPathWithOrWithoutBat) {
  std::filesystem::create_directories(TempPath("first"));
  std::filesystem::create_directories(TempPath("second"));
  std::filesystem::create_directories(TempPath("bin"));
  auto make = [&](const std::string& path, bool executable) {
    std::ofstream(TempPath(path)) << "#!/bin/sh\n";
    chmod(TempPath(path).c_str(), executable ? 0755 : 0644);
  };
  make("second/zmrx", true);
  make("first/KrRx.bat", true);
  make("bin/JMTX", true);
  make("first/BIRX", false);
  const std::string first = TempPath("first"), second = TempPath("second");
  const char* dirs[] = {first.c_str(), second.c_str(), nullptr};
  // Copied into a string because setenv may invalidate the pointer getenv returned.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", TempPath("bin").c_str(), 1);
  char out[512];
  struct Case {
    const char* name;
    int result;
    std::string path;
  } cases[] = {
      {"ZMRX", 0, TempPath("second/zmrx")},
      {"KRRX", 0, TempPath("first/KrRx.bat")},
      {"JMTX", 0, TempPath("bin/JMTX")},
      {"BIRX", 1, TempPath("first/BIRX")},
      {"ZMTX", -1, ""},
      {"../bin/JMTX", -1, ""},
  };
  // Result 0 is a program that can run, 1 a file found without execute permission, whose path is
  // still given, and -1 nothing found. The last name is refused although first/../bin/JMTX exists.
  for (const Case& c : cases) {
    // Cleared so that a path left by the previous case cannot pass for this one's.
    out[0] = 0;
    EXPECT_EQ(DosFindProgram(c.name, dirs, out, sizeof out), c.result) << c.name;
    if (c.result >= 0) {
      EXPECT_EQ(std::string(out), c.path) << c.name;
    }
  }
  setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
