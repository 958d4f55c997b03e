// End-to-end tests of the terminal loop: the built kx runs in an 80 x 25 tmux pane with a
// fresh program directory; keys go in through tmux send-keys, the pane and the key trace
// (host setting KEYTRACE) are read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "tests/integration/terminal_session.h"

using kxe2e::KxSession;

namespace {

#define REQUIRE_KX()                                                 \
  do {                                                               \
    if (!kxe2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed"; \
    if (!kxe2e::HaveKx()) GTEST_SKIP() << "kx has not been built";   \
  } while (0)

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool TraceHas(const KxSession& kx, const std::string& line) {
  const auto t = kx.Trace();
  return std::find(t.begin(), t.end(), line) != t.end();
}

// The text has the shape: "9" a digit, "_" a digit or a blank, anything else itself.
bool Shaped(const std::string& text, const std::string& shape) {
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == '9'   ? !digit
        : shape[i] == '_' ? !(digit || text[i] == ' ')
                          : text[i] != shape[i])
      return false;
  }
  return true;
}

int Digits(const std::string& text) {
  int n = 0;
  for (char c : text)
    if (c >= '0' && c <= '9') n = n * 10 + (c - '0');
  return n;
}

// The last five characters of the status line are the time of day as hh:mm.
bool ClockNearNow(std::string statusRow) {
  while (!statusRow.empty() && statusRow.back() == ' ') statusRow.pop_back();
  if (statusRow.size() < 5) return false;
  const std::string clock = statusRow.substr(statusRow.size() - 5);
  if (!Shaped(clock, "_9:99")) return false;
  const int shown = Digits(clock.substr(0, 2)) % 24 * 60 + Digits(clock.substr(3));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int minutes = local.tm_hour * 60 + local.tm_min;
  return shown == minutes || (shown + 1) % 1440 == minutes;
}

TEST(TerminalEndToEnd, StartsWithInitializingSignOnThenTerminalScreen) {
  REQUIRE_KX();
  KxSession kx;
  ASSERT_TRUE(kx.Start(kxe2e::kModem));
  EXPECT_TRUE(kx.WaitScreen("Initializing", 5000));
  ASSERT_TRUE(kx.WaitScreen("Speed Index"));
  auto rows = kx.Rows();
  EXPECT_EQ(rows[0].rfind("KXO RELAY 16.00", 0), 0u) << rows[0];
  EXPECT_EQ(rows[5].rfind("Free Memory: ", 0), 0u) << rows[5];
  EXPECT_EQ(rows[6].rfind("Speed Index: ", 0), 0u) << rows[6];
  EXPECT_EQ(rows[7].rfind("UART Status: COM1, ", 0), 0u) << rows[7];
  // No key: the sign-on ends by itself after its five seconds.
  ASSERT_TRUE(kx.WaitScreen("Alt-H=Help", 9000));
  const std::string status = kx.Row(25);
  EXPECT_TRUE(Contains(status, "\u2502 Alt-H=Help \u2502")) << status;
  EXPECT_TRUE(Contains(status, "\u2502 OFF LINE    \u2502")) << status;
  EXPECT_TRUE(ClockNearNow(status)) << status;
  EXPECT_TRUE(Contains(status, "\u2502 1200\u2502 ")) << "the default line speed: " << status;
}

TEST(TerminalEndToEnd, KeyEndsSignOnAtOnceAndIsNotPassedOn) {
  REQUIRE_KX();
  KxSession kx;
  ASSERT_TRUE(kx.Start(kxe2e::kModem));
  ASSERT_TRUE(kx.WaitScreen("Speed Index"));
  const auto pressed = std::chrono::steady_clock::now();
  kx.Type("q");
  ASSERT_TRUE(kx.WaitScreen("Alt-H=Help"));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - pressed);
  EXPECT_LT(waited.count(), 3000) << "the five-second wait was not cut short";
  // The first keys the loop sees are the injected start-up key; the "q" never arrives.
  ASSERT_TRUE(kx.WaitTrace(1));
  EXPECT_EQ(kx.Trace()[0], "key 27 32");
  EXPECT_FALSE(TraceHas(kx, "key 113"));
}

TEST(TerminalEndToEnd, AltXAsksAndYesLeavesWithStatusZero) {
  REQUIRE_KX();
  KxSession kx;
  ASSERT_TRUE(kx.StartToTerminal(kxe2e::kModem));
  kx.Keys({"M-x"});
  ASSERT_TRUE(kx.WaitScreen("Exit Program?"));
  EXPECT_TRUE(TraceHas(kx, "key 27 45"));
  kx.Type("y");
  ASSERT_TRUE(KxSession::WaitFor([&] { return kx.Ended(); }));
  EXPECT_EQ(kx.ExitStatus(), 0);
  // The host terminal is given back: normal screen, cursor shown, the program's screen gone.
  EXPECT_EQ(kx.Format("#{alternate_on}"), "0");
  EXPECT_EQ(kx.Format("#{cursor_flag}"), "1");
  EXPECT_FALSE(Contains(kx.Screen(), "Alt-H=Help"));
}

TEST(TerminalEndToEnd, AltXAnsweredNoKeepsRunning) {
  REQUIRE_KX();
  KxSession kx;
  ASSERT_TRUE(kx.StartToTerminal(kxe2e::kModem));
  kx.Keys({"M-x"});
  ASSERT_TRUE(kx.WaitScreen("Exit Program?"));
  kx.Type("n");
  ASSERT_TRUE(kx.WaitGone("Exit Program?"));
  EXPECT_FALSE(kx.Ended());
  EXPECT_TRUE(Contains(kx.Row(25), "Alt-H=Help"));
}

TEST(TerminalEndToEnd, AltJShowsProgramInformationUntilAKey) {
  REQUIRE_KX();
  KxSession kx;
  ASSERT_TRUE(kx.StartToTerminal(kxe2e::kModem));
  kx.Keys({"M-j"});
  ASSERT_TRUE(kx.WaitScreen("Strike any key"));
  EXPECT_TRUE(TraceHas(kx, "key 27 36"));
  const auto rows = kx.Rows();
  // Frame from column 11, row 7 to column 70, row 14, titled with the name and version.
  // (The UART line may be longer than the window, so the lines are looked for in it.)
  EXPECT_EQ(rows[6].find("\u2552"), 10u) << rows[6];
  EXPECT_TRUE(Contains(rows[6], "\u25c4 KXO RELAY 16.00 \u25ba")) << rows[6];
  EXPECT_EQ(rows[13].find("\u255b"), rows[13].find("\u2558") + 59 * 3) << rows[13];
  std::string window;
  for (int r = 7; r <= 12; ++r) window += rows[static_cast<size_t>(r)] + "\n";
  const std::string indent(18, ' ');
  EXPECT_TRUE(Contains(window, indent + " Free Memory: ")) << window;
  EXPECT_TRUE(Contains(window, indent + " Speed Index: ")) << window;
  EXPECT_TRUE(Contains(window, indent + " UART Status: COM1, 16550A FIFO.")) << window;
  EXPECT_TRUE(Contains(rows[12], indent + " Strike any key...")) << rows[12];
  kx.Keys({"Space"});
  ASSERT_TRUE(kx.WaitGone("Strike any key"));
  EXPECT_FALSE(Contains(kx.Screen(), "KXO RELAY 16.00 \u25ba")) << "the window is closed";
}

TEST(TerminalEndToEnd, CtrlHomeHidesAndBringsBackTheStatusLine) {
  REQUIRE_KX();
  KxSession kx;
  ASSERT_TRUE(kx.StartToTerminal(kxe2e::kModem));
  kx.Keys({"C-Home"});
  ASSERT_TRUE(kx.WaitGone("Alt-H=Help"));
  EXPECT_TRUE(TraceHas(kx, "key 27 119"));
  EXPECT_EQ(kx.Row(25).find_first_not_of(' '), std::string::npos) << kx.Row(25);
  kx.Keys({"C-Home"});
  ASSERT_TRUE(kx.WaitScreen("Alt-H=Help"));
  EXPECT_TRUE(Contains(kx.Row(25), "OFF LINE"));
}

TEST(TerminalEndToEnd, AltSevenSplitsTheScreenAndCountsTheChatLine) {
  REQUIRE_KX();
  KxSession kx;
  ASSERT_TRUE(kx.StartToTerminal(kxe2e::kModem));
  kx.Keys({"M-7"});
  ASSERT_TRUE(kx.WaitScreen("[ Local ]"));
  auto rows = kx.Rows();
  EXPECT_EQ(rows[0].find("[ Remote ]"), 36u * 3) << rows[0];  // 36 line glyphs of 3 bytes
  EXPECT_TRUE(Contains(rows[17], "[ Local ]")) << rows[17];
  EXPECT_TRUE(Contains(rows[17], "[  0]")) << rows[17];
  kx.Type("abc");
  ASSERT_TRUE(kx.WaitScreen("[  3]"));
  EXPECT_EQ(kx.Row(19).rfind("abc", 0), 0u) << kx.Row(19);
  kx.Keys({"BSpace"});
  ASSERT_TRUE(kx.WaitScreen("[  2]"));
  kx.Keys({"M-7"});
  ASSERT_TRUE(kx.WaitGone("[ Local ]"));
  EXPECT_FALSE(Contains(kx.Screen(), "[ Remote ]"));
  EXPECT_TRUE(Contains(kx.Row(25), "Alt-H=Help"));
}

TEST(TerminalEndToEnd, AltEEchoesLocallyAndAltWClearsTheScreen) {
  REQUIRE_KX();
  KxSession kx;
  ASSERT_TRUE(kx.StartToTerminal(kxe2e::kModem));
  kx.Keys({"M-e"});
  ASSERT_TRUE(kx.WaitScreen("HDX"));
  kx.Type("hello");
  ASSERT_TRUE(kx.WaitScreen("hello"));
  kx.Keys({"M-w"});
  ASSERT_TRUE(kx.WaitGone("hello"));
  EXPECT_TRUE(TraceHas(kx, "key 27 17"));
  EXPECT_TRUE(Contains(kx.Row(25), "Alt-H=Help"));
  EXPECT_TRUE(Contains(kx.Row(25), "HDX"));
}

TEST(TerminalEndToEnd, AltFShowsTheTimeFix) {
  REQUIRE_KX();
  KxSession kx;
  ASSERT_TRUE(kx.StartToTerminal(kxe2e::kModem));
  kx.Keys({"M-f"});
  ASSERT_TRUE(kx.WaitScreen("Time Fix :"));
  const std::string screen = kx.Screen();
  const size_t at = screen.find("Time Fix :  ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_TRUE(Shaped(screen.substr(at + 12, 8), "_9:99.99")) << screen;
}

TEST(TerminalEndToEnd, TypedCommandIsAnsweredByTheVirtualModem) {
  REQUIRE_KX();
  KxSession kx;
  ASSERT_TRUE(kx.StartToTerminal(kxe2e::kModem));
  kx.Type("AT");
  kx.Keys({"Enter"});
  ASSERT_TRUE(kx.WaitScreen("OK"));
  EXPECT_TRUE(TraceHas(kx, "key 13"));
}

// Every extended key reaches the command-key table with its code. Remote-keys mode (Ctrl-Down)
// is on, so each key is only sent to the line and the function keys are not taken by the
// macro player.
TEST(TerminalEndToEnd, ExtendedKeysReachTheCommandTableWithTheirCodes) {
  REQUIRE_KX();
  KxSession kx;
  ASSERT_TRUE(kx.StartToTerminal(kxe2e::kModem));
  kx.Keys({"C-Down"});
  ASSERT_TRUE(kx.WaitFor([&] { return TraceHas(kx, "key 27 164"); }));
  struct Case {
    const char* tmux;
    const char* trace;
  };
  std::vector<Case> cases;
  std::vector<std::string> owned;
  const char* fnames[12] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                            "F7", "F8", "F9", "F10", "F11", "F12"};
  auto add = [&](const std::string& key, int first, int code) {
    owned.push_back(key);
    owned.push_back("key " + std::to_string(first) + " " + std::to_string(code));
  };
  for (int i = 0; i < 10; ++i) {
    add(fnames[i], 27, 59 + i);
    add(std::string("S-") + fnames[i], 27, 84 + i);
    add(std::string("C-") + fnames[i], 27, 94 + i);
    add(std::string("M-") + fnames[i], 27, 104 + i);
  }
  add("F11", 27, 167);
  add("F12", 27, 168);
  add("S-F11", 27, 169);
  add("S-F12", 27, 170);
  add("C-F11", 27, 171);
  add("C-F12", 27, 172);
  add("M-F11", 27, 173);
  add("M-F12", 27, 174);
  const char* letters = "qwertyuiopasdfghjklzxcvbnm";
  const int letterCodes[26] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                               33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  for (int i = 0; i < 26; ++i) add(std::string("M-") + letters[i], 27, letterCodes[i]);
  for (int d = 1; d <= 9; ++d) add("M-" + std::to_string(d), 27, 119 + d);
  add("M-0", 27, 129);
  // The cursor block reports 224 to the enhanced BIOS service; the BIOS keyboard (the default)
  // hands it on as an extended key with 0, which the poll turns into ESC.
  add("Up", 27, 72);
  add("Down", 27, 80);
  add("Left", 27, 75);
  add("Right", 27, 77);
  add("Home", 27, 71);
  add("End", 27, 79);
  add("PPage", 27, 73);
  add("NPage", 27, 81);
  add("IC", 27, 82);
  add("DC", 27, 83);
  add("C-Home", 27, 119);
  add("C-End", 27, 117);
  add("BTab", 27, 15);
  add("C-Down", 27, 164);  // last: switches remote-keys mode off again
  for (size_t i = 0; i < owned.size(); i += 2)
    cases.push_back({owned[i].c_str(), owned[i + 1].c_str()});

  const size_t before = kx.Trace().size();
  for (const Case& c : cases) {
    const size_t n = kx.Trace().size();
    kx.Keys({c.tmux});
    ASSERT_TRUE(kx.WaitTrace(n + 1, 3000)) << c.tmux << " reached nothing";
    EXPECT_EQ(kx.Trace().back(), c.trace) << c.tmux;
  }
  EXPECT_EQ(kx.Trace().size(), before + cases.size());
}

// With remote-keys mode off, a function key plays the macro of its slot: each slot of KX.KEY
// holds "#nn." with its slot number, and the keys it types reach the loop one by one.
TEST(TerminalEndToEnd, FunctionKeysPlayTheMacroOfTheirSlot) {
  REQUIRE_KX();
  KxSession kx;
  std::string macros;
  for (int slot = 0; slot < 48; ++slot) {
    char line[16];
    std::snprintf(line, sizeof line, "#%02d.\r\n", slot);
    macros += line;
  }
  kx.WriteFile("KX.KEY", macros);
  ASSERT_TRUE(kx.StartToTerminal(kxe2e::kModem));
  struct Case {
    std::string key;
    int slot;
  };
  std::vector<Case> cases;
  const char* prefix[4] = {"", "S-", "C-", "M-"};
  for (int s = 0; s < 4; ++s) {
    for (int k = 1; k <= 10; ++k)
      cases.push_back({prefix[s] + ("F" + std::to_string(k)), s * 10 + k - 1});
    cases.push_back({prefix[s] + std::string("F11"), 40 + s * 2});
    cases.push_back({prefix[s] + std::string("F12"), 41 + s * 2});
  }
  for (const Case& c : cases) {
    const size_t n = kx.Trace().size();
    kx.Keys({c.key});
    ASSERT_TRUE(kx.WaitTrace(n + 4, 3000)) << c.key << " played nothing";
    const auto t = kx.Trace();
    std::string typed;
    for (size_t i = n; i < t.size(); ++i) {
      const int b = std::atoi(t[i].c_str() + 4);
      typed += static_cast<char>(b);
    }
    char want[8];
    std::snprintf(want, sizeof want, "#%02d.", c.slot);
    EXPECT_EQ(typed, want) << c.key;
  }
}

// With an empty macro table a function key starts an empty macro: nothing reaches the loop.
TEST(TerminalEndToEnd, FunctionKeysWithEmptyMacrosProduceNothing) {
  REQUIRE_KX();
  KxSession kx;
  ASSERT_TRUE(kx.StartToTerminal(kxe2e::kModem));
  const size_t n = kx.Trace().size();
  kx.Keys({"F1", "S-F3", "C-F10", "M-F5", "F11", "M-F12"});
  kx.Type("z");
  ASSERT_TRUE(kx.WaitTrace(n + 1));
  const auto t = kx.Trace();
  EXPECT_EQ(std::vector<std::string>(t.begin() + static_cast<long>(n), t.end()),
            std::vector<std::string>{"key 122"});
}

}  // namespace
