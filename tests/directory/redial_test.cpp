// The redial loop and circular dialing under the fake clock: the silent wait and the
// countdown, the restart after a failure, the keys, the order of the marked entries and the
// results that stop, cancel or repeat.
#include <string>
#include <vector>

#include "base/timing.h"
#include "tests/directory/dir_fixture.h"

namespace {

// The dialing loops run here against a scripted modem, and the tests judge them by when and what
// was dialed. A loop returns only when dialing ends, so replies, keys and screen samples are all
// prepared beforehand and arrive as the fake clock moves. The redial tests measure the time
// between dial commands, while the circular tests compare the list of numbers dialed. Both then
// look at the call data and at the entries on disk for the effects of a connection.
class RedialTest : public DialTest {
 protected:
  void SetUp() override {
    DialTest::SetUp();
    // The expected gaps follow from these two values: 60 less 3 gives 57 silent seconds, and the
    // countdown adds 90.
    Settings.redialSeconds = 90;
    Settings.carrierTimeout = 60;
    CopyBounded(CurrentCall.dialString, "ATDT5551212|~");
    CopyBounded(CurrentCall.name, "Owl");
  }
  // Seconds between the ends of two dial commands.
  double Gap(size_t first, size_t second) const {
    // Indexes count from 0 and are not checked, so a test first asserts the number of dials.
    return double(modem.dials[second].atMs - modem.dials[first].atMs) / 1000.0;
  }
  // Esc once the given number of dials were sent (checked every second).
  void EscAfterDials(size_t count) {
    escAfter_ = count;
    // The pointer must be set before the source is added, because Service reads the modem through
    // it.
    watcher_.test = this;
    PcAddEventSource(&watcher_);
  }
  void TearDown() override {
    // The watcher is a member of the test, so it has to leave the event list before the test
    // object is gone. This runs as well for tests that never added it.
    PcRemoveEventSource(&watcher_);
    DialTest::TearDown();
  }

 private:
  // Presses Esc from within the running loop. The key is sent once only, 1.5 seconds after the
  // dial count is seen.
  struct Watcher : PcEventSource {
    RedialTest* test = nullptr;
    bool sent = false;
    void Service() override {
      if (!sent && test->modem.dials.size() >= test->escAfter_) {
        sent = true;
        test->TypeKeysAt(PcNowMs() + 1500, "\x1b");
      }
    }
    // While waiting it asks to be called again in a second, so the clock cannot jump past the dial
    // it looks for. After the key, -1 says that nothing more is due.
    int64_t NextDueMs() override { return sent ? -1 : PcNowMs() + 1000; }
  };
  Watcher watcher_;
  size_t escAfter_ = 0;
};

TEST_F(RedialTest, SilentWaitOfCtLessThreeThenTheCountdownOfRt) {
  EscAfterDials(2);
  std::string silent, counting;
  // At 50 seconds the wait of 57 is still running, so no countdown may be on the screen yet.
  SampleScreenAt(PcNowMs() + 50000, &silent);
  const int64_t start = PcNowMs();
  // Takes a second sample at 65 seconds, when the countdown has begun. It fires once and then
  // reports nothing due.
  struct Later : PcEventSource {
    std::string* out;
    int64_t at;
    bool done = false;
    void Service() override {
      if (!done && PcNowMs() >= at) {
        *out = ScreenText(25);
        done = true;
      }
    }
    int64_t NextDueMs() override { return done ? -1 : at; }
  } later;
  later.out = &counting;
  later.at = start + 65000;
  PcAddEventSource(&later);
  EXPECT_EQ(RedialLoop(true), kDirNone);
  // The source lives on the stack of this test and must be removed before it goes out of scope.
  PcRemoveEventSource(&later);
  ASSERT_EQ(modem.dials.size(), 2u);
  EXPECT_EQ(silent.find("Countdown:"), std::string::npos) << silent;
  EXPECT_NE(silent.find("Waiting for CONNECT."), std::string::npos) << silent;
  EXPECT_NE(counting.find(" Countdown: "), std::string::npos) << counting;
  EXPECT_NE(counting.find("[N]ext, [Esc] Exit"), std::string::npos);
  // 57 silent seconds, the countdown from 90 to 1, and the time the dial command takes.
  EXPECT_GE(Gap(0, 1), 147.0);
  EXPECT_LT(Gap(0, 1), 150.0) << Gap(0, 1);
  EXPECT_NE(modem.sent.find("A\r"), std::string::npos) << "Esc cuts the modem's dial";
}

TEST_F(RedialTest, FailureRestartsTheCountdownFromRtAfterTheShortPause) {
  modem.Script({{"BUSY", 10000}});
  EscAfterDials(2);
  EXPECT_EQ(RedialLoop(true), kDirNone);
  ASSERT_EQ(modem.dials.size(), 2u);
  // BUSY after 10 s, the pause of 4 s, the countdown of 90.
  EXPECT_GE(Gap(0, 1), 103.5);
  // A dial without a reply would take at least 147 seconds, so this bound shows that BUSY ended
  // the silent wait early.
  EXPECT_LT(Gap(0, 1), 106.0) << Gap(0, 1);
}

TEST_F(RedialTest, NextBeforeTheCountdownDoesNotRedialEarly) {
  // Five seconds is inside the silent wait, where the key has no effect: the gap stays 57 + 90 =
  // 147.
  TypeKeysAt(PcNowMs() + 5000, "n");
  EscAfterDials(2);
  RedialLoop(true);
  ASSERT_EQ(modem.dials.size(), 2u);
  EXPECT_GE(Gap(0, 1), 147.0);
}

TEST_F(RedialTest, NextDuringTheCountdownRedialsAtOnce) {
  // At 70 seconds the countdown is running. The key time counts from the start of the test but the
  // gap from the end of the first dial command, so the gap may come out a little below 70.
  TypeKeysAt(PcNowMs() + 70000, "n");
  EscAfterDials(2);
  RedialLoop(true);
  ASSERT_EQ(modem.dials.size(), 2u);
  EXPECT_GE(Gap(0, 1), 68.0);
  EXPECT_LT(Gap(0, 1), 71.5);
}

TEST_F(RedialTest, ConnectCreditsTheLastDialedEntry) {
  DirEntry e = Entry("Owl", "5551212");
  WriteDirectory({Entry("Other"), e});
  ASSERT_TRUE(DirOpenFile());
  DirRememberEntry(2, e);
  DirCloseFile();
  // Cleared after DirRememberEntry, so that the 2 found at the end must have come from
  // lastDialedEntry.
  CurrentCall.entryNumber = 0;
  CurrentCall.lastDialedEntry = 2;
  modem.Script({{"CONNECT 2400", 5000}});
  EXPECT_EQ(RedialLoop(false), kDirConnected);
  EXPECT_EQ(CurrentCall.entryNumber, 2);
  EXPECT_EQ(DiskEntry(2).calls, 1);
  EXPECT_EQ(DiskEntry(1).calls, 0);
  EXPECT_NE(Log().find("CONNECT 2400 Owl"), std::string::npos) << Log();
}

TEST_F(RedialTest, EmptyDialStringReturnsAtOnce) {
  CurrentCall.dialString[0] = 0;
  const int64_t before = PcNowMs();
  EXPECT_EQ(RedialLoop(true), kDirNone);
  // The fake clock has not moved, so the loop returned without waiting at all.
  EXPECT_EQ(PcNowMs(), before);
  EXPECT_TRUE(modem.dials.empty());
}

class CircularTest : public DialTest {
 protected:
  void SetUp() override {
    DialTest::SetUp();
    Settings.carrierTimeout = 40;
  }
  // Entries 1..count with the numbers 555000n, the given ones marked, each with a logon
  // script so that a connection needs no key.
  void Prepare(int count, const std::vector<int>& marked) {
    std::vector<DirEntry> entries;
    for (int n = 1; n <= count; ++n) {
      // Entry 3 is named "E3" and has the number 5553, so the last digit of a dialed number tells
      // which entry it was.
      DirEntry e = Entry(("E" + std::to_string(n)).c_str(), ("555" + std::to_string(n)).c_str());
      CopyBounded(e.logonScript, "LOGON");
      for (int m : marked)
        if (m == n) e.mark = kMarkOn;
      entries.push_back(e);
    }
    WriteDirectory(entries);
  }
  std::vector<std::string> Dialed() const {
    std::vector<std::string> out;
    // Cuts off the four characters "ATDT" and leaves the number.
    for (const FakeModem::Dial& d : modem.dials) out.push_back(d.command.substr(4));
    return out;
  }
};

TEST_F(CircularTest, StartsBehindTheHighlightWrapsAndStopsAtTheFirstConnection) {
  Prepare(8, {3, 7});
  dirState.page = 0;
  dirState.position = 5;
  // From entry 5 the next marked one is 7, then the search wraps to 3. Three BUSY replies use up
  // 7, 3 and 7, and the fourth dial connects entry 3.
  modem.Script({{"BUSY"}, {"BUSY"}, {"BUSY"}, {"CONNECT 2400"}});
  EXPECT_EQ(CircularDial(), kDirConnected);
  EXPECT_EQ(Dialed(), (std::vector<std::string>{"5557", "5553", "5557", "5553"}));
  EXPECT_EQ(DiskEntry(3).calls, 1);
  // Only the connected entry loses its mark; entry 7 is still to be called.
  EXPECT_EQ(DiskEntry(3).mark, kMarkOff);
  EXPECT_EQ(DiskEntry(7).mark, kMarkOn);
  EXPECT_EQ(CurrentCall.entryNumber, 3);
  EXPECT_FALSE(dirState.fileOpen);
}

TEST_F(CircularTest, VoiceUnmarksTheEntryAndLaterPassesSkipIt) {
  Prepare(5, {2, 4});
  dirState.position = 1;
  // VOICE takes the mark off entry 2. Entry 4 is busy, and as the next pass finds only entry 4, it
  // is dialed twice running.
  modem.Script({{"VOICE"}, {"BUSY"}, {"CONNECT 2400"}});
  EXPECT_EQ(CircularDial(), kDirConnected);
  EXPECT_EQ(Dialed(), (std::vector<std::string>{"5552", "5554", "5554"}));
  EXPECT_EQ(DiskEntry(2).mark, kMarkOff);
}

TEST_F(CircularTest, NoDialToneStopsCircularDialing) {
  Prepare(3, {1, 2});
  // The highlighted entry is itself marked and is dialed first, so the search begins at the
  // highlight.
  dirState.position = 1;
  modem.Script({{"NO DIAL TONE"}});
  EXPECT_EQ(CircularDial(), kDirNone);
  EXPECT_EQ(Dialed(), (std::vector<std::string>{"5551"}));
}

TEST_F(CircularTest, RepeatModeDialsTheSameEntryAgainOnBusy) {
  Prepare(3, {1, 2});
  dirState.position = 1;
  // The key comes at 4 seconds, before BUSY at 6, so repeat mode is on when the reply arrives.
  // Entry 2 is marked too but never gets its turn.
  TypeKeysAt(PcNowMs() + 4000, "r");
  modem.Script({{"BUSY", 6000}, {"BUSY"}, {"CONNECT 2400"}});
  EXPECT_EQ(CircularDial(), kDirConnected);
  EXPECT_EQ(Dialed(), (std::vector<std::string>{"5551", "5551", "5551"}));
}

TEST_F(CircularTest, NoMarkedEntriesSaysSoAndWaitsForAKey) {
  Prepare(4, {});
  std::string screen;
  SampleScreenAt(PcNowMs() + 3000, &screen);
  // The key comes a second after the sample, so the message has to stay on the screen until then.
  TypeKeysAt(PcNowMs() + 4000, " ");
  EXPECT_EQ(CircularDial(), kDirNone);
  EXPECT_NE(screen.find(" No entries marked!"), std::string::npos) << screen;
  EXPECT_TRUE(modem.dials.empty());
}

TEST_F(CircularTest, EntriesAbove999AreNeverReached) {
  std::vector<DirEntry> entries;
  for (int n = 1; n <= 1001; ++n) {
    DirEntry e = Entry("E", ("555" + std::to_string(n)).c_str());
    if (n == 2 || n == 1000) e.mark = kMarkOn;
    entries.push_back(e);
  }
  WriteDirectory(entries);
  dirState.position = 1;
  // Entry 2 is dialed on every pass and 1000 on none. The last reply is needed to end the loop, as
  // BUSY alone would keep it going.
  modem.Script({{"BUSY"}, {"BUSY"}, {"NO DIAL TONE"}});
  EXPECT_EQ(CircularDial(), kDirNone);
  EXPECT_EQ(Dialed(), (std::vector<std::string>{"5552", "5552", "5552"}));
}

TEST_F(CircularTest, EscWhileDialingStops) {
  Prepare(3, {1, 2});
  dirState.position = 1;
  // No reply is scripted, so at 5 seconds the first dial is still waiting and Esc must break it
  // off before entry 2 is tried.
  TypeKeysAt(PcNowMs() + 5000, "\x1b");
  EXPECT_EQ(CircularDial(), kDirNone);
  EXPECT_EQ(Dialed(), (std::vector<std::string>{"5551"}));
  EXPECT_NE(modem.sent.find("A\r"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(CircularTest, MarkedEntryWithADialScriptRunsItAndCountsItsConnection) {
  Prepare(3, {2});
  std::vector<DirEntry> entries;
  DirEntry scripted = Entry("Scripted", "5552");
  CopyBounded(scripted.dialScript, "DIALIT");
  CopyBounded(scripted.logonScript, "LOGON");
  scripted.mark = kMarkOn;
  WriteDirectory({Entry("One"), scripted});
  // Static, so that the lambda below can count without a capture. It is set to 0 separately
  // because a static keeps its value if the test is run again in the same process.
  static int runs;
  runs = 0;
  // The script reports its result through dirState.status. Circular dialing treats this like a
  // connection of its own: it stops, counts the call and clears the mark.
  directoryHooks.runDialScript = [] {
    ++runs;
    dirState.status = kDirConnected;
  };
  dirState.position = 1;
  EXPECT_EQ(CircularDial(), kDirConnected);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(modem.dials.empty()) << "the script dials, not the dialer";
  EXPECT_EQ(DiskEntry(2).calls, 1);
  EXPECT_EQ(DiskEntry(2).mark, kMarkOff);
}

}  // namespace
