/*
 * Sets up and tears down the emulated PC around each test and feeds it keys. Typed bytes are
 * decoded into strokes that wait in one queue, held, and leave it in order as the key buffer has
 * room. Bytes scheduled for a clock time join that queue when the event source is polled. Single
 * key events bypass the queue, so they can overtake strokes still held.
 */
#include "tests/support/pc_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/app.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/keydecode.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "platform/video.h"

namespace {

// Each call starts a fresh decoder, so an escape sequence split over two calls is not joined.
// Flush ends whatever is still pending.
std::vector<PcKeyStroke> Decode(const std::string& bytes) {
  KeyDecoder decoder;
  std::vector<PcKeyStroke> strokes;
  decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &strokes);
  decoder.Flush(&strokes);
  return strokes;
}

}  // namespace

void PcTest::SetUp() {
  PcSetClock(&clock);
  HeadlessSetHostRows(50);
  HeadlessResetStats();
  HeadlessRenderer()->Open();
  PcSetRenderer(HeadlessRenderer());
  PcVideoReset();
  PcKeyboardReset();
  DosResetHandles();
  HostSettingsReset();
  PcSetSpeaker(&speaker);
  PcSetPrinter(nullptr);
  PcAddEventSource(&scheduled_);
  PcClearActivity();
  ResetHooks();
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kxtest-XXXXXX";
  // mkdtemp rewrites the X's in place, so it needs a writable, zero-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  ASSERT_NE(mkdtemp(buf.data()), nullptr) << "cannot make a temporary directory";
  tempDir_ = buf.data();
}

void PcTest::TearDown() {
  // The source, clock and speaker are members of the fixture, so their pointers must be withdrawn
  // before it is destroyed.
  PcRemoveEventSource(&scheduled_);
  DosResetHandles();
  PcSetSpeaker(nullptr);
  PcSetPrinter(nullptr);
  // Leaves the temporary directory before it is deleted.
  if (!savedCwd_.empty()) {
    if (chdir(savedCwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << savedCwd_;
    savedCwd_.clear();
  }
  if (!tempDir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(tempDir_, ec);
    tempDir_.clear();
  }
  PcSetRenderer(nullptr);
  PcSetClock(nullptr);
}

void PcTest::TypeKeys(const std::string& terminalBytes) {
  std::vector<PcKeyStroke> strokes = Decode(terminalBytes);
  scheduled_.held.insert(scheduled_.held.end(), strokes.begin(), strokes.end());
  scheduled_.GiveHeld();
}

void PcTest::PressKey(uint8_t scan, uint16_t biosWord, uint8_t shift) {
  PcKeyEvent(scan, biosWord, shift);
  PcSignalActivity();
}

// For example, 0x1E61 gives scan 0x1E.
void PcTest::PushKeyWord(uint16_t biosWord, uint8_t shift) {
  PressKey(static_cast<uint8_t>(biosWord >> 8), biosWord, shift);
}

void PcTest::TypeKeysAt(int64_t atMs, const std::string& terminalBytes) {
  scheduled_.entries.push_back({atMs, terminalBytes});
}

void PcTest::EnterTempDir() {
  // Only the first call saves the directory; a second would otherwise record the temporary one as
  // the place to return to.
  if (savedCwd_.empty()) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) savedCwd_ = cwd;
  }
  ASSERT_EQ(chdir(tempDir_.c_str()), 0);
}

std::string PcTest::WriteTempFile(const std::string& name, const std::string& contents) {
  std::string path = TempPath(name);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    ADD_FAILURE() << "cannot write " << path;
    return path;
  }
  std::fwrite(contents.data(), 1, contents.size(), f);
  std::fclose(f);
  return path;
}

std::string PcTest::ReadFile(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// Entries due in the same poll are queued in the order they were added, not by time: with 50 added
// before 20, a poll at 60 queues the 50 entry first.
void PcTest::ScheduledKeys::Service() {
  int64_t now = PcNowMs();
  for (size_t i = 0; i < entries.size();) {
    if (entries[i].atMs <= now) {
      std::vector<PcKeyStroke> strokes = Decode(entries[i].bytes);
      entries.erase(entries.begin() + static_cast<long>(i));
      held.insert(held.end(), strokes.begin(), strokes.end());
    } else {
      ++i;
    }
  }
  GiveHeld();
}

// Room is checked again before each stroke, and the rest stay held for a later poll.
void PcTest::ScheduledKeys::GiveHeld() {
  size_t given = 0;
  while (given < held.size() && BiosKeyRoom() >= kKeyRoomNeeded) {
    PcKeyEvent(held[given].scan, held[given].biosWord, held[given].shift);
    ++given;
  }
  held.erase(held.begin(), held.begin() + static_cast<long>(given));
  if (given > 0) PcSignalActivity();
}

// Returns the earliest entry time, or -1 with none; held strokes do not count.
int64_t PcTest::ScheduledKeys::NextDueMs() {
  int64_t next = -1;
  for (const Entry& e : entries)
    if (next < 0 || e.atMs < next) next = e.atMs;
  return next;
}
