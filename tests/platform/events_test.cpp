// The platform's wait: sources, deadlines, interrupts and activity under the fake clock, and a
// ready descriptor under the real one.
#include "platform/events.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/support/pc_fixture.h"

namespace {

// A source that wants service at given clock times and records when it ran past each.
class TimedSource : public PcEventSource {
 public:
  void Service() override {
    ++services;
    while (!due.empty() && due.front() <= PcNowMs()) {
      fired.push_back(PcNowMs());
      due.erase(due.begin());
      if (signal) PcSignalActivity();
    }
  }
  int64_t NextDueMs() override { return due.empty() ? -1 : due.front(); }
  std::vector<int64_t> due, fired;
  int services = 0;
  bool signal = false;
};

int isrCalls = 0;
void CountingIsr() {
  ++isrCalls;
}

class EventsTest : public PcTest {
 protected:
  void TearDown() override {
    PcRemoveEventSource(&source);
    PcRemoveInterrupt(CountingIsr);
    PcTest::TearDown();
  }
  TimedSource source;
};

TEST_F(EventsTest, SleepSpendsItAllAndServicesEachDeadlineOnTime) {
  int64_t t0 = PcNowMs();
  source.due = {t0 + 40, t0 + 90};
  PcAddEventSource(&source);
  PcSleepMs(100);
  EXPECT_EQ(PcNowMs(), t0 + 100);
  ASSERT_EQ(source.fired.size(), 2u);
  EXPECT_EQ(source.fired[0], t0 + 40);
  EXPECT_EQ(source.fired[1], t0 + 90);
}

TEST_F(EventsTest, SleepIsNotCutShortByActivity) {
  int64_t t0 = PcNowMs();
  source.due = {t0 + 10};
  source.signal = true;
  PcAddEventSource(&source);
  PcSleepMs(50);
  EXPECT_EQ(PcNowMs(), t0 + 50);
}

TEST_F(EventsTest, IdleEndsAtTheDeadlineThatSignalled) {
  int64_t t0 = PcNowMs();
  source.due = {t0 + 7};
  source.signal = true;
  PcAddEventSource(&source);
  PcIdleMs(100);
  EXPECT_EQ(PcNowMs(), t0 + 7);
}

TEST_F(EventsTest, IdleRunsItsFullTimeWhenNothingHappens) {
  int64_t t0 = PcNowMs();
  PcIdleMs(25);
  EXPECT_EQ(PcNowMs(), t0 + 25);
}

TEST_F(EventsTest, IdleReturnsAtOnceWhenAKeyWaits) {
  PushKeyWord(0x1E61);
  int64_t t0 = PcNowMs();
  PcIdleMs(100);
  EXPECT_EQ(PcNowMs(), t0);
}

TEST_F(EventsTest, IdleWakesForAKeyTypedLater) {
  int64_t t0 = PcNowMs();
  TypeKeysAt(t0 + 30, "k");
  PcIdleMs(1000);
  EXPECT_EQ(PcNowMs(), t0 + 30);
  EXPECT_TRUE(BiosKeyAvailable());
}

TEST_F(EventsTest, InterruptsRunAtEveryPollAfterSources) {
  isrCalls = 0;
  PcAddInterrupt(CountingIsr);
  PcAddInterrupt(CountingIsr);  // added once only
  PcPoll();
  PcPoll();
  EXPECT_EQ(isrCalls, 2);
  PcRemoveInterrupt(CountingIsr);
  PcPoll();
  EXPECT_EQ(isrCalls, 2);
}

TEST_F(EventsTest, WaitsPresentTheScreen) {
  HeadlessResetStats();
  PcIdleMs(5);
  PcSleepMs(5);
  EXPECT_EQ(HeadlessStats().presents, 2);
}

TEST_F(EventsTest, PollingWithoutWaitingStillPresentsEveryTwentyMs) {
  PcPresent(true);
  HeadlessResetStats();
  for (int ms = 0; ms < 100; ++ms) {
    PcPoll();
    PcPoll();
    clock.Advance(1);
  }
  EXPECT_EQ(HeadlessStats().presents, 4);  // at 20, 40, 60 and 80 ms
}

TEST_F(EventsTest, OutputPresentsAtMostEveryTwentyMs) {
  HeadlessResetStats();
  PcPresent(true);
  for (int i = 0; i < 100; ++i) PcPresent();
  EXPECT_EQ(HeadlessStats().presents, 1);
  clock.Advance(kPresentIntervalMs);
  PcPresent();
  EXPECT_EQ(HeadlessStats().presents, 2);
}

// A source that removes itself while being serviced.
class OneShot : public PcEventSource {
 public:
  void Service() override {
    ++runs;
    PcRemoveEventSource(this);
  }
  int runs = 0;
};

// A source that counts the calls before the waits.
class WaitWatcher : public PcEventSource {
 public:
  void Service() override {}
  void BeforeWait() override { ++beforeWaits; }
  int beforeWaits = 0;
};

TEST_F(EventsTest, SourcesHearOfEveryWaitButNotOfPlainPolls) {
  WaitWatcher watcher;
  PcAddEventSource(&watcher);
  PcPoll();
  PcPoll();
  EXPECT_EQ(watcher.beforeWaits, 0);
  PcSleepMs(3);  // under the fake clock: one wait
  EXPECT_EQ(watcher.beforeWaits, 1);
  PcIdleMs(2);
  EXPECT_EQ(watcher.beforeWaits, 2);
  PcRemoveEventSource(&watcher);
}

// Before a disk call the interrupt routines run (a transmitter moves what it has queued) and
// then the sources hand over what they hold; the sources are not serviced (no reads).
int flushOrder = 0, interruptRanAt = 0;
void CountingInterrupt() {
  interruptRanAt = ++flushOrder;
}

class OrderWatcher : public PcEventSource {
 public:
  void Service() override { ++services; }
  void BeforeWait() override { handedOverAt = ++flushOrder; }
  int services = 0, handedOverAt = 0;
};

TEST_F(EventsTest, FlushRunsTheInterruptsThenHandsOverHeldOutput) {
  OrderWatcher watcher;
  PcAddEventSource(&watcher);
  PcAddInterrupt(CountingInterrupt);
  flushOrder = interruptRanAt = 0;
  PcFlushHeldOutput();
  EXPECT_EQ(interruptRanAt, 1);
  EXPECT_EQ(watcher.handedOverAt, 2);
  EXPECT_EQ(watcher.services, 0);
  PcRemoveInterrupt(CountingInterrupt);
  PcRemoveEventSource(&watcher);
}

TEST_F(EventsTest, SourceMayRemoveItselfDuringService) {
  OneShot once;
  PcAddEventSource(&once);
  PcPoll();
  PcPoll();
  EXPECT_EQ(once.runs, 1);
}

// A source that takes another one off the list while being serviced.
class Remover : public PcEventSource {
 public:
  void Service() override {
    ++runs;
    if (victim != nullptr) PcRemoveEventSource(victim);
  }
  PcEventSource* victim = nullptr;
  int runs = 0;
};

int removingIsrCalls = 0;
void RemovingIsr() {
  ++removingIsrCalls;
  PcRemoveInterrupt(CountingIsr);
}

// A source or routine taken off the list during a poll is not run later in the same poll;
// the others still are, in that poll and the next.
TEST_F(EventsTest, ARemovedSourceOrRoutineDoesNotRunLaterInThePoll) {
  Remover first, third;
  OneShot second;
  first.victim = &second;
  PcAddEventSource(&first);
  PcAddEventSource(&second);
  PcAddEventSource(&third);
  isrCalls = removingIsrCalls = 0;
  PcAddInterrupt(RemovingIsr);
  PcAddInterrupt(CountingIsr);
  PcPoll();
  EXPECT_EQ(second.runs, 0);
  EXPECT_EQ(third.runs, 1);
  EXPECT_EQ(isrCalls, 0);
  PcPoll();
  EXPECT_EQ(first.runs, 2);
  EXPECT_EQ(third.runs, 2);
  EXPECT_EQ(removingIsrCalls, 2);
  PcRemoveInterrupt(RemovingIsr);
  PcRemoveEventSource(&first);
  PcRemoveEventSource(&third);
}

// A pipe source: its descriptor is ready, Service reads it.
class PipeSource : public PcEventSource {
 public:
  explicit PipeSource(int fd) : fd_(fd) {}
  int Fd() override { return fd_; }
  void Service() override {
    char buf[16];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
      PcSignalActivity();
    }
  }
  std::string got;

 private:
  int fd_;
};

TEST_F(EventsTest, RealClockIdleReturnsForAReadyDescriptor) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  PipeSource pipeSource(fds[0]);
  PcAddEventSource(&pipeSource);
  PcSetClock(nullptr);
  ASSERT_EQ(write(fds[1], "hi", 2), 2);
  int64_t t0 = PcNowMs();
  PcIdleMs(5000);
  EXPECT_LT(PcNowMs() - t0, 1000);
  EXPECT_EQ(pipeSource.got, "hi");
  PcSetClock(&clock);
  PcRemoveEventSource(&pipeSource);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace

namespace {

// Records whether the wait had found its descriptor ready when it was serviced.
class ReadySource : public PcEventSource {
 public:
  explicit ReadySource(int fd) : fd_(fd) {}
  int Fd() override { return fd_; }
  void Service() override { seenReady.push_back(PcSourceReady(this)); }
  std::vector<bool> seenReady;

 private:
  int fd_;
};

class EventsReadyTest : public PcTest {};

TEST_F(EventsReadyTest, ReadinessIsReportedOnlyAfterTheWaitThatSawIt) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  ReadySource source(fds[0]);
  PcAddEventSource(&source);
  PcPoll();  // no wait before: not ready
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  PcSleepMs(1);  // the wait polls the descriptor and finds it ready
  PcPoll();      // a later poll without a wait does not claim it again
  PcRemoveEventSource(&source);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(source.seenReady, (std::vector<bool>{false, false, true, false}));
}

}  // namespace
