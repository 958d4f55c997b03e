// Fixture of the utility tests: the terminal fixture (fake clock, headless screen, COM1 on a
// scripted line) with the program directory, the capture directory and the current directory
// in the test's temporary directory, the shipped screen texts loaded, and every utility hook
// reset. Keys that never come would leave a prompt waiting: each test types what it needs.
#pragma once
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/screentext.h"
#include "directory/directory.h"
#include "tests/terminal/terminal_fixture.h"
#include "utility/utility.h"

class UtilityTest : public TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    UtilityReset();
    DirectoryReset();
    EnterTempDir();
    std::strcpy(ProgramDirectory, TempDir().c_str());
    std::strcpy(Settings.capturePath, TempDir().c_str());
    std::strcpy(Settings.logPath, TempDir().c_str());
    // Windows open at once: no whistle pauses on the fake clock before the first key.
    std::strcpy(Settings.stopWindowWhistle, "TRUE");
    const std::string win = std::string(KX_SOURCE_DIR) + "/data/KX.WIN";
    ASSERT_EQ(ScreenTextReadFile(win.c_str()), kScreenTextOk);
  }
  void TearDown() override {
    DropSnapshots();
    DosTestLimitWrites(-1);
    ScreenTextFree();
    UtilityReset();
    LogReset();
    TerminalTest::TearDown();
  }
  // The screen holds the text somewhere.
  static bool Shows(const std::string& text) {
    return ScreenText().find(text) != std::string::npos;
  }
  // Keys typed as the terminal sends them: Enter is "\r", Esc a lone "\x1b".
  void Type(const std::string& keys) { TypeKeys(keys); }

  // Row (1-based) of a screen text.
  static std::string ScreenRowOf(const std::string& screen, int row) {
    size_t at = 0;
    for (int r = 1; r < row && at != std::string::npos; ++r) {
      at = screen.find('\n', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return std::string();
    return screen.substr(at, screen.find('\n', at) - at);
  }

  // The screen as it is when the fake clock reaches atMs, while the program waits for a key;
  // read after the operation returned. Keys for later go with TypeKeysAt after atMs.
  const std::string& ScreenAt(int64_t atMs) {
    auto probe = std::make_unique<Snapshot>();
    probe->at = atMs;
    PcAddEventSource(probe.get());
    snapshots_.push_back(std::move(probe));
    return snapshots_.back()->screen;
  }

 private:
  struct Snapshot : PcEventSource {
    int64_t at = -1;
    std::string screen;
    void Service() override {
      if (at >= 0 && PcNowMs() >= at) {
        at = -1;
        screen = ScreenText();
      }
    }
    int64_t NextDueMs() override { return at; }
  };
  std::vector<std::unique_ptr<Snapshot>> snapshots_;

 protected:
  void DropSnapshots() {
    for (auto& s : snapshots_) PcRemoveEventSource(s.get());
    snapshots_.clear();
  }
};
