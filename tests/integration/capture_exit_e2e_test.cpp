// kx in tmux leaving with a capture open: the text kept in the spill file is announced where a
// person still sees it after the program has given the terminal back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/integration/terminal_session.h"

namespace {

using kxe2e::KxSession;

#define REQUIRE_KX()                                                 \
  do {                                                               \
    if (!kxe2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed"; \
    if (!kxe2e::HaveKx()) GTEST_SKIP() << "kx has not been built";   \
  } while (0)

TEST(CaptureExitEndToEnd, CaptureKeptInTheSpillFileAtExitIsAnnounced) {
  REQUIRE_KX();
  KxSession kx;
  ASSERT_TRUE(kx.StartToTerminal(kxe2e::kModem));
  kx.Keys({"M-c"});
  ASSERT_TRUE(kx.WaitScreen("CAPTURE: 0")) << kx.Screen();
  for (char c : std::string("ATI")) {
    kx.Type(std::string(1, c));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  kx.Keys({"Enter"});
  ASSERT_TRUE(kx.WaitScreen("virtual modem")) << kx.Screen();
  kx.Keys({"M-x"});
  ASSERT_TRUE(kx.WaitScreen("Exit Program?")) << kx.Screen();
  kx.Type("y");
  ASSERT_TRUE(kx.WaitScreen("Save the captured text?")) << kx.Screen();
  kx.Keys({"Escape"});
  ASSERT_TRUE(KxSession::WaitFor([&] { return kx.Ended(); }, 20000)) << kx.Screen();
  EXPECT_EQ(kx.ExitStatus(), 0);
  EXPECT_NE(kx.Screen().find("Captured text kept in " + kx.Dir() + "/$$SPILL"), std::string::npos)
      << kx.Screen();
  EXPECT_TRUE(std::filesystem::exists(kx.Dir() + "/$$SPILL"));
}

}  // namespace
