// kx in tmux started on a program directory it cannot use as it wants: a configuration file
// it cannot read, a directory nothing may be created in. Each failure is reported at once and
// start-up goes on with the values in memory; no retries meant for a file locked by another
// program are spent on them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/integration/terminal_session.h"

namespace {

using kxe2e::KxSession;
using Clock = std::chrono::steady_clock;

#define REQUIRE_KX()                                                 \
  do {                                                               \
    if (!kxe2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed"; \
    if (!kxe2e::HaveKx()) GTEST_SKIP() << "kx has not been built";   \
  } while (0)

// Starts kx by hand (the key trace goes outside the program directory) and returns the
// seconds until the sign-on screen shows.
double SecondsToSignOn(KxSession& kx, const std::string& trace, std::string* seen) {
  const std::string env = " -e KXPATH=" + kx.Dir() + " -e KX_COM1=none -e KX_KEYTRACE=" + trace +
                          " -e LANG=C.UTF-8 -e LC_ALL=C.UTF-8";
  const auto start = Clock::now();
  if (kx.Tmux("-f /dev/null new-session -d -x 80 -y 25 -s kx" + env + " 'env -u KX_SCREEN " +
              kxe2e::KxBinary() + "' \\; set-option -t kx remain-on-exit on") != 0)
    return -1;
  // What the program reports on the way is collected until the sign-on shows.
  KxSession::WaitFor(
      [&] {
        const std::string s = kx.Screen();
        if (s.find("ERROR") != std::string::npos && seen->find(s) == std::string::npos) *seen += s;
        return s.find("Speed Index: ") != std::string::npos;
      },
      90000);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool MakeImmutable(const std::string& dir, bool on) {
  const std::string command =
      std::string("chattr ") + (on ? "+i" : "-i") + " '" + dir + "' > /dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST(StartupFaultsEndToEnd, UnreadableConfigurationIsReportedAtOnceAndStartUpGoesOn) {
  REQUIRE_KX();
  KxSession kx;
  // Something that exists but is no readable file stands where KX.CNF is looked for.
  std::filesystem::create_directory(kx.Dir() + "/KX.CNF");
  const std::string trace = kx.Dir() + "/trace.txt";
  std::string seen;
  const double seconds = SecondsToSignOn(kx, trace, &seen);
  ASSERT_GE(seconds, 0);
  EXPECT_NE(seen.find("ERROR: unable to open: "), std::string::npos) << seen;
  EXPECT_NE(seen.find("KX.CNF"), std::string::npos) << seen;
  // The report waits 5 seconds; thirty seconds of retries would come on top.
  EXPECT_LT(seconds, 20.0) << seen;
  ASSERT_TRUE(kx.WaitScreen("Speed Index: "));
  kx.Keys({"Space"});
  EXPECT_TRUE(KxSession::WaitFor([&] { return std::filesystem::exists(trace); })) << kx.Screen();
}

TEST(StartupFaultsEndToEnd, ReadOnlyProgramDirectoryIsReportedAtOnceAndStartUpGoesOn) {
  REQUIRE_KX();
  KxSession kx;
  // No KX.CNF and no KX.KEY, and nothing may be created: both creates fail.
  if (!MakeImmutable(kx.Dir(), true)) GTEST_SKIP() << "no immutable directories here";
  const std::string trace = kx.Dir() + "-trace.txt";
  std::string seen;
  const double seconds = SecondsToSignOn(kx, trace, &seen);
  const std::string screen = kx.Screen();
  bool dispatched = false;
  if (seconds >= 0 && screen.find("Speed Index: ") != std::string::npos) {
    kx.Keys({"Space"});
    dispatched = KxSession::WaitFor([&] { return std::filesystem::exists(trace); });
  }
  kx.Tmux("kill-server");
  MakeImmutable(kx.Dir(), false);
  std::filesystem::remove(trace);
  ASSERT_GE(seconds, 0);
  EXPECT_NE(seen.find("ERROR: unable to create: "), std::string::npos) << seen;
  // Two reports of 5 seconds each; 32 attempts a second apart for each file would come on top.
  EXPECT_LT(seconds, 25.0) << seen;
  EXPECT_TRUE(dispatched) << screen;
}

}  // namespace
