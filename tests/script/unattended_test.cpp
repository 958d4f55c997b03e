// Waits nobody can answer while a script runs end by themselves: the alarm that waits for a
// key, and a line held by CTS flow control.
#include <string>

#include "base/flags.h"
#include "base/settings.h"
#include "serial/modem.h"
#include "serial/uart.h"
#include "tests/script/script_fixture.h"

namespace {

// Raises CTS on the line at a clock time (the way out of a stuck line for the test itself).
class CtsAt : public PcEventSource {
 public:
  CtsAt(FakeLine* line, int64_t atMs) : line_(line), atMs_(atMs) {}
  void Service() override {
    if (PcNowMs() >= atMs_) line_->lines |= kLineCts;
  }
  int64_t NextDueMs() override { return (line_->lines & kLineCts) ? -1 : atMs_; }

 private:
  FakeLine* line_;
  int64_t atMs_;
};

class UnattendedTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    serialHooks.scriptDepth = ScriptDepth;
    serialHooks.scriptOnline = ScriptOnline;
  }
};

TEST_F(UnattendedTest, AlarmEndsByItselfWhileAScriptRuns) {
  const int64_t start = PcNowMs();
  TypeKeysAt(start + 600000, " ");  // a key after ten minutes, should the alarm wait for one
  RunLines({"ALARM", "SEND after"});
  EXPECT_LT(PcNowMs() - start, 60000);
  EXPECT_EQ(TakeSent(), "after");
}

TEST_F(UnattendedTest, AlarmWithoutAScriptStillWaitsForTheKey) {
  const int64_t start = PcNowMs();
  TypeKeysAt(start + 120000, " ");
  AlarmUntilKey(0);
  EXPECT_GE(PcNowMs() - start, 120000);
}

TEST_F(UnattendedTest, CtsHeldLineGoesOnAfterTenSecondsWhileAScriptRuns) {
  FlagSet(Settings.ctsFlow, true);
  line.lines = kLineDsr | kLineDcd;  // carrier up, CTS down
  CtsAt rescue(&line, PcNowMs() + 600000);
  PcAddEventSource(&rescue);
  const int64_t start = PcNowMs();
  RunLines({"SEND x"});
  const int64_t spent = PcNowMs() - start;
  PcRemoveEventSource(&rescue);
  EXPECT_LT(spent, 60000);
  EXPECT_GE(spent, 10000);
  EXPECT_EQ(TakeSent(), "x");
}

}  // namespace
