// Fixture of the script tests: the terminal fixture (fake clock, headless screen, COM1 on a
// scripted line) with the script interpreter reset, the temporary directory current, and a
// remote that answers what the script sends: each rule waits for a text on the line and then
// queues its reply, optionally after a pause of clock time.
#pragma once
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "script/script.h"
#include "tests/terminal/terminal_fixture.h"

class ScriptTest : public TerminalTest {
 protected:
  // A remote that replies: when `trigger` has been sent (empty: at once), `reply` arrives
  // `afterMs` later. Rules fire in order, each once.
  struct Rule {
    std::string trigger;
    std::string reply;
    int64_t afterMs = 0;
  };
  class Remote : public PcEventSource {
   public:
    explicit Remote(FakeLine* line) : line_(line) {}
    void Service() override {
      while (next < rules.size()) {
        Rule& r = rules[next];
        if (dueMs < 0) {
          const size_t at = line_->SentText().find(r.trigger, seen);
          if (at == std::string::npos) return;
          seen = at + r.trigger.size();
          dueMs = PcNowMs() + r.afterMs;
        }
        if (PcNowMs() < dueMs) return;
        line_->Arrive(r.reply);
        dueMs = -1;
        ++next;
        PcSignalActivity();
      }
    }
    int64_t NextDueMs() override { return dueMs; }
    std::vector<Rule> rules;
    size_t next = 0;
    size_t seen = 0;
    int64_t dueMs = -1;

   private:
    FakeLine* line_;
  };

  void SetUp() override {
    TerminalTest::SetUp();
    ScriptReset();
    EnterTempDir();
    PcAddEventSource(&remote);
  }
  void TearDown() override {
    PcRemoveEventSource(&remote);
    ScriptReset();
    TerminalTest::TearDown();
  }

  // Writes the script file (lines joined with CR LF, as DOS editors write them) and runs it.
  void RunLines(const std::vector<std::string>& lines, const std::string& name = "TEST.SCR") {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    WriteTempFile(name, text);
    RunScript(name.c_str());
  }
  // Row of the screen as text, trailing blanks removed.
  static std::string Row(int row) {
    std::string s = Cells(1, row, 80);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // Every row of the screen joined with "\n".
  static std::string ScreenText() {
    std::string s;
    for (int r = 1; r <= 25; ++r) s += Row(r) + "\n";
    return s;
  }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
  static std::string Var(int n) { return scriptState.variables[n]; }

  Remote remote{&line};
};

// One line worked on outside a script file, as the line cycle would (tests of single lines).
inline bool ProcessOne(const std::string& text) {
  static ScriptRun run;
  run = ScriptRun{};
  CopyBounded(run.line, text.c_str());
  return ScriptProcessLine(&run);
}
