// End to end in tmux: the setup menus from Alt-I, a setting saved to KX.CNF, the port
// reopened, the macro editor from Alt-M and a function-key macro typed into the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/integration/terminal_session.h"

using kxe2e::KxSession;

namespace {

#define REQUIRE_KX()                                                 \
  do {                                                               \
    if (!kxe2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed"; \
    if (!kxe2e::HaveKx()) GTEST_SKIP() << "kx has not been built";   \
  } while (0)

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh program directory whose configuration keeps windows quiet.
void Prepare(KxSession& kx) {
  kx.WriteFile("KX.CNF", "WN=TRUE\r\n");
}

bool TraceHas(const KxSession& kx, const std::string& line) {
  for (const std::string& l : kx.Trace())
    if (l == line) return true;
  return false;
}

// The keys the terminal dispatched, as the key trace lists them ("key 122").
std::string TraceText(const KxSession& kx) {
  std::string all;
  for (const std::string& l : kx.Trace()) all += l + "\n";
  return all;
}

// A "z" typed after a menu was left reaches the terminal: the menu is closed.
bool BackInTerminal(const KxSession& kx) {
  // Apart from the Esc before it, or the two would arrive as Alt-Z.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  kx.Type("z");
  return kx.WaitFor([&] { return TraceHas(kx, "key 122"); });
}

TEST(SetupEndToEnd, AltIShowsTheMainMenuAndItsSubMenus) {
  REQUIRE_KX();
  KxSession kx;
  Prepare(kx);
  ASSERT_TRUE(kx.StartToTerminal());
  kx.Keys({"M-i"});
  ASSERT_TRUE(kx.WaitScreen("Reconfigure.  Use: | for CR, ~ for delay.")) << kx.Screen();
  EXPECT_NE(kx.Row(3).find("  1. COM port (1-4) ........ 1 "), std::string::npos) << kx.Row(3);
  EXPECT_NE(kx.Row(3).find(" 20. Auto Linefeed mode .... FALSE"), std::string::npos) << kx.Row(3);
  EXPECT_NE(kx.Row(23).find("Enter the number to change or [Esc] to exit:"), std::string::npos);

  struct Sub {
    const char* digits;
    const char* title;
    const char* firstItem;
  };
  const Sub subs[] = {
      {"5", "Baud Rates", "1. Default baud rate .... 1200"},
      {"6", "External Protocols", "1.       Jmodem"},
      {"23", "ASCII Xmit & Macros", "1. Line pacing character"},
      {"26", "PATH Names", "1. Phone Directory PATH"},
      {"27", "Prefixes & Suffixes", "1. Indicator char. [-]"},
      {"28", "Screen Colors", "1. Online foreground"},
      {"29", "Modem Result Codes", "1. Okay .............. 0,OK"},
      {"30", "Miscellaneous", "1. DMA option: FAST/SLOW"},
      {"37", "LAN Setup", "1. PID Number"},
  };
  for (const Sub& s : subs) {
    kx.Type(s.digits);
    kx.Keys({"Enter"});
    EXPECT_TRUE(kx.WaitScreen(s.title)) << s.title << "\n" << kx.Screen();
    EXPECT_TRUE(kx.WaitScreen(s.firstItem)) << s.firstItem << "\n" << kx.Screen();
    kx.Keys({"Escape"});
    EXPECT_TRUE(kx.WaitGone(s.firstItem)) << kx.Screen();
  }
  kx.Keys({"Escape"});
  ASSERT_TRUE(BackInTerminal(kx)) << TraceText(kx);
  // Only opening sub-menus: they count as selections, so the file is written.
  EXPECT_NE(ReadAll(kx.Dir() + "/KX.CNF").find("\r\nRC=18,18,CONNECT 19200/ARQ\r\n"),
            std::string::npos);
}

TEST(SetupEndToEnd, LeavingWithoutAChangeWritesNothing) {
  REQUIRE_KX();
  KxSession kx;
  Prepare(kx);
  ASSERT_TRUE(kx.StartToTerminal());
  const std::string before = ReadAll(kx.Dir() + "/KX.CNF");
  kx.Keys({"M-i"});
  ASSERT_TRUE(kx.WaitScreen("Reconfigure."));
  kx.Keys({"Down", "Right", "Escape"});
  ASSERT_TRUE(BackInTerminal(kx)) << TraceText(kx);
  EXPECT_EQ(ReadAll(kx.Dir() + "/KX.CNF"), before);
}

TEST(SetupEndToEnd, ChangingTheComPortSavesAndReopensThePort) {
  REQUIRE_KX();
  KxSession kx;
  Prepare(kx);
  ASSERT_TRUE(kx.StartToTerminal({"COM1=none", "COM2=none"}));
  kx.Keys({"M-i"});
  ASSERT_TRUE(kx.WaitScreen("Reconfigure."));
  kx.Type("1");
  kx.Keys({"Enter"});
  kx.Type("2");
  kx.Keys({"Enter", "Escape"});
  ASSERT_TRUE(BackInTerminal(kx)) << TraceText(kx);
  ASSERT_TRUE(kx.WaitFor([&] { return ReadAll(kx.Dir() + "/KX.CNF").rfind("CM=2\r\n", 0) == 0; }));
  // The program information window reports the port now open.
  kx.Keys({"M-j"});
  EXPECT_TRUE(kx.WaitScreen("UART Status: COM2")) << kx.Screen();
}

TEST(SetupEndToEnd, FunctionKeyMacroAndTheEditor) {
  REQUIRE_KX();
  KxSession kx;
  Prepare(kx);
  kx.WriteFile("KX.KEY", "typed by F1|\r\n");
  ASSERT_TRUE(kx.StartToTerminal());
  kx.Keys({"F1"});
  // The macro's keys reach the terminal as typed keys ("t", "y", ... and Enter).
  const std::vector<std::string> expected = {"key 116", "key 121", "key 112", "key 101",
                                             "key 100", "key 32",  "key 98",  "key 121",
                                             "key 32",  "key 70",  "key 49",  "key 13"};
  ASSERT_TRUE(kx.WaitFor([&] { return TraceHas(kx, "key 13"); })) << TraceText(kx);
  auto trace = kx.Trace();
  auto at = std::search(trace.begin(), trace.end(), expected.begin(), expected.end());
  EXPECT_NE(at, trace.end()) << TraceText(kx);

  kx.Keys({"M-m"});
  ASSERT_TRUE(kx.WaitScreen("Function Keys: | = CR, ~ = delay, ; = comment, %P = password."));
  EXPECT_TRUE(kx.WaitScreen("[ Unshifted ]"));
  EXPECT_TRUE(kx.WaitScreen("1. typed by F1|"));
  kx.Keys({"Down", "Enter"});
  kx.Type("second");
  kx.Keys({"Enter", "Escape"});
  ASSERT_TRUE(BackInTerminal(kx)) << TraceText(kx);
  ASSERT_TRUE(kx.WaitFor([&] {
    return ReadAll(kx.Dir() + "/KX.KEY").rfind("typed by F1|\r\nsecond\r\n", 0) == 0;
  })) << ReadAll(kx.Dir() + "/KX.KEY");
}

}  // namespace
