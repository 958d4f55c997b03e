// Keyboard: both read paths, the hook table, key texts, KeyPoll with its hooks, tones.
#include <cstring>
#include <string>
#include <vector>

#include "console_fixture.h"

namespace {

// Drives the keyboard layer through the emulated PC: keys enter the type-ahead buffer by
// PcKeyEvent or KeyStuff and come out as raw words, as single bytes or as the short key texts of
// KeyPoll. KeyPoll also works with consoleHooks, which can replay macro keys, start macros, record
// keys and stop a playback. InstallHooks points those hooks at a HookLog owned by the test, so it
// has to run before the first poll that is to be logged. The parameterised suites push tables of
// scan codes and shifts through KeyboardHook and check the text or the macro slot that results.
class KeyboardTest : public ConsoleTest {};

// What the hooks saw, for the KeyPoll tests.
struct HookLog {
  std::vector<std::string> replay;  // keys the macro player hands out, front first
  std::vector<int> started;
  std::vector<std::string> recorded;
  // One entry per background poll: 1 when the poll delivered a key, 0 when it found none.
  std::vector<int> activity;
  bool playback = false;
  int playbackStops = 0;
  // While true, function keys come out as key texts instead of starting macros.
  bool remoteKeys = false;
  int continued = 0;
};
// The hook lambdas capture nothing, so they reach the log through this pointer. It points at a
// local of the running test and must not be used after that test returns.
HookLog* hooks = nullptr;

void InstallHooks(HookLog* log) {
  hooks = log;
  consoleHooks.macroNextKey = [](char* key) {
    // Leaving the key untouched is how the player says it has nothing to replay.
    if (hooks->replay.empty()) return;
    std::strcpy(key, hooks->replay.front().c_str());
    hooks->replay.erase(hooks->replay.begin());
  };
  consoleHooks.macroStart = [](int slot) { hooks->started.push_back(slot); };
  consoleHooks.macroContinue = [] { ++hooks->continued; };
  consoleHooks.recordKey = [](const char* key, int length, int escapeFlag) {
    EXPECT_EQ(escapeFlag, 1);
    // Built from pointer and length, so the log holds exactly the bytes the length covers.
    hooks->recorded.emplace_back(key, static_cast<size_t>(length));
  };
  consoleHooks.playbackActive = [] { return hooks->playback; };
  consoleHooks.playbackStop = [] {
    hooks->playback = false;
    ++hooks->playbackStops;
  };
  consoleHooks.remoteKeys = [] { return hooks->remoteKeys; };
  consoleHooks.backgroundPoll = [](int activity) {
    // The odd base makes the value recognisable when KeyPoll passes it on: 40 for an idle poll, 41
    // for one with a key.
    hooks->activity.push_back(activity);
    return 40 + activity;
  };
}

std::string Poll() {
  // Starts with text in it, so an empty result proves that KeyPoll cleared the buffer and did not
  // just leave it alone.
  char key[kKeyTextSize] = "zz";
  KeyPoll(key);
  return key;
}

// With FALSE the keys are read straight from the ring in the BIOS data area, whose two-byte slots
// lie at offsets 30 to 60. Three keys from 58 on fill 58, 60 and 30, which leaves the tail at 32,
// and the reads must move the head along the same way.
TEST_F(KeyboardTest, DirectPathWrapsTheHeadFrom62To30) {
  std::strcpy(Settings.biosKeyboard, "FALSE");
  BiosSetDataWord(kBiosKbHead, 58);
  BiosSetDataWord(kBiosKbTail, 58);
  Key(0x1E61);  // at 58
  Key(0x3062);  // at 60, tail wraps to 30
  Key(0x2E63);  // at 30
  EXPECT_EQ(BiosDataWord(kBiosKbTail), 32);
  // Peeking must not consume: the read after it still gets the first key.
  EXPECT_EQ(KeyPeekRaw(), 1);
  EXPECT_EQ(KeyReadRaw(), 0x1E61);
  EXPECT_EQ(BiosDataWord(kBiosKbHead), 60);
  EXPECT_EQ(KeyReadRaw(), 0x3062);
  EXPECT_EQ(BiosDataWord(kBiosKbHead), 30);
  EXPECT_EQ(KeyRead(), 'c');
  EXPECT_EQ(BiosDataWord(kBiosKbHead), 32);
  EXPECT_EQ(KeyPeekRaw(), 0);
}

TEST_F(KeyboardTest, KeyStuffWrapsTheTailAndStopsWhenFull) {
  BiosSetDataWord(kBiosKbHead, 30);
  BiosSetDataWord(kBiosKbTail, 30);
  // The ring has sixteen slots but holds fifteen keys, because equal head and tail mean empty. The
  // tail ends at 30 + 15 * 2 = 60, and one more step would wrap it onto the head.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(KeyStuff(static_cast<uint16_t>(0x1000 + i)), 1) << i;
  EXPECT_EQ(BiosDataWord(kBiosKbTail), 60);
  EXPECT_EQ(KeyStuff(0x2222), 0);  // tail 60 and head 30: full
  EXPECT_EQ(BiosDataWord(kBiosKbTail), 60);
  // Now the tail is behind the head. Slots 36 and 38 are free, but only the first may be filled,
  // since the tail would otherwise reach 40.
  BiosSetDataWord(kBiosKbHead, 40);
  BiosSetDataWord(kBiosKbTail, 36);
  EXPECT_EQ(KeyStuff(0x3333), 1);
  EXPECT_EQ(BiosDataWord(kBiosKbTail), 38);
  EXPECT_EQ(KeyStuff(0x4444), 0);  // tail + 2 = head: full
  EXPECT_EQ(BiosDataWord(36), 0x3333);
}

TEST_F(KeyboardTest, BothPathsReadTheSameKeys) {
  for (const char* setting : {"TRUE", "FALSE"}) {
    PcKeyboardReset();
    std::strcpy(Settings.biosKeyboard, setting);
    Keys({0x1E61, kF1Key, kGreyRightKey});
    EXPECT_EQ(KeyAvail(), 1) << setting;
    EXPECT_EQ(KeyRead(), 'a') << setting;
    // F1 has a zero character byte, so the first read gives 0 and parks the scan code, 0x3B = 59,
    // in PendingKey. The next read hands it out and sets PendingKey back to -1.
    EXPECT_EQ(KeyRead(), 0) << setting;
    EXPECT_EQ(PendingKey, 59) << setting;
    EXPECT_EQ(KeyAvail(), 1) << setting;
    EXPECT_EQ(KeyRead(), 59) << setting;
    EXPECT_EQ(PendingKey, -1) << setting;
    // The BIOS read service hands the separate cursor block out like the old grey keys;
    // the type-ahead buffer itself holds 224.
    EXPECT_EQ(KeyRead(), setting[0] == 'T' ? 0 : 224) << setting;
    EXPECT_EQ(KeyRead(), 77) << setting;
    EXPECT_EQ(KeyAvail(), 0) << setting;
  }
}

struct HookCase {
  const char* name;
  uint8_t scan;
  // 0 when the event brings no BIOS key, so a text can then come only from the hook.
  uint16_t biosWord;
  // Shift bits as the BIOS keeps them: 1 right Shift, 2 left Shift, 4 Ctrl, 8 Alt.
  uint8_t shift;
  std::string text;  // key text KeyPoll gives
};
// The codes of F11 and F12 alternate from 167 (0xA7) to 174 (0xAE), in pairs for plain, Shift,
// Ctrl and Alt. Ctrl and Shift together, 0x06, give the Ctrl code 171, so Ctrl has to be matched
// before Shift.
const HookCase kHookCases[] = {
    {"F11Alone", 87, 0, 0x00, "\x1b\xa7"},
    {"ShiftF11", 87, 0, 0x02, "\x1b\xa9"},
    {"RightShiftF11", 87, 0, 0x01, "\x1b\xa9"},
    {"CtrlF11", 87, 0, 0x04, "\x1b\xab"},
    {"AltF11", 87, 0, 0x08, "\x1b\xad"},
    {"CtrlShiftF11TakesFirstMatch", 87, 0, 0x06, "\x1b\xab"},
    {"F12Alone", 88, 0, 0x00, "\x1b\xa8"},
    {"ShiftF12", 88, 0, 0x02, "\x1b\xaa"},
    {"CtrlF12", 88, 0, 0x04, "\x1b\xac"},
    {"AltF12", 88, 0, 0x08, "\x1b\xae"},
    {"CtrlDownWithoutBiosCode", 80, 0, 0x04, "\x1b\xa4"},
    {"DownAloneIsTheBiosKey", 80, 0x5000, 0x00, "\x1b\x50"},
    {"AltDownIsNotInTheTable", 80, 0x5000, 0x08, "\x1b\x50"},
    {"F1IsTheBiosKey", 59, 0x3B00, 0x00, "\x1b\x3b"},
    {"OrdinaryLetter", 30, 0x1E61, 0x00, "a"},
};

class HookTableTest : public ConsoleTest, public ::testing::WithParamInterface<HookCase> {};

TEST_P(HookTableTest, HookProducesItsCode) {
  const HookCase& tc = GetParam();
  PcSetKeyboardHook(KeyboardHook);
  consoleHooks.remoteKeys = [] { return true; };  // no macros: the key itself comes out
  PcKeyEvent(tc.scan, tc.biosWord, tc.shift);
  EXPECT_EQ(Poll(), tc.text);
  EXPECT_EQ(Poll(), "");  // one key word only
}

INSTANTIATE_TEST_SUITE_P(Keys, HookTableTest, ::testing::ValuesIn(kHookCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, HookIgnoresBreakCodes) {
  PcSetKeyboardHook(KeyboardHook);
  // A released key sends its scan code with bit 7 set. If the hook took it, each stroke of F11
  // would enter two keys.
  PcKeyEvent(87 | 0x80, 0, 0);
  EXPECT_EQ(KeyAvail(), 0);
}

TEST_F(KeyboardTest, HookCodeSplitsIntoPendingKey) {
  // Scan code 87 in the high byte marks the word as the hook's, so KeyRead splits it into 0 and
  // 167 like an extended key. The same low byte under scan code 16 is an ordinary character.
  KeyStuff(0x5700 + 167);
  EXPECT_EQ(KeyRead(), 0);
  EXPECT_EQ(KeyRead(), 167);
  // A character in that range that did not come from the hook passes as it is.
  KeyStuff(0x1000 + 167);
  EXPECT_EQ(KeyRead(), 167);
  EXPECT_EQ(PendingKey, -1);
}

TEST_F(KeyboardTest, KeyPollMakesTwoByteKeysAndRecordsThem) {
  HookLog log;
  InstallHooks(&log);
  log.remoteKeys = true;
  // Needed for the 0xE0 prefix: the BIOS path gives 0 as the first byte of a grey key.
  std::strcpy(Settings.biosKeyboard, "FALSE");
  Keys({kGreyRightKey, 0x1E61, kF1Key});
  EXPECT_EQ(Poll(), "\xe0\x4d");
  EXPECT_EQ(Poll(), "a");
  EXPECT_EQ(Poll(), "\x1b\x3b");
  EXPECT_EQ(Poll(), "");
  EXPECT_EQ(log.recorded, (std::vector<std::string>{"\xe0\x4d", "a", "\x1b\x3b"}));
  EXPECT_EQ(log.activity, (std::vector<int>{1, 1, 1, 0}));
  EXPECT_TRUE(log.started.empty());
}

TEST_F(KeyboardTest, KeyPollReturnsTheBackgroundPollResult) {
  HookLog log;
  InstallHooks(&log);
  char key[kKeyTextSize];
  EXPECT_EQ(KeyPoll(key), 40);
  Type("x");
  EXPECT_EQ(KeyPoll(key), 41);
}

struct MacroKeyCase {
  const char* name;
  uint16_t biosWord;
  uint8_t scan, shift;
  int slot;
};
// Slots 0 to 9 are the plain keys F1 to F10, followed by ten each for Shift, Ctrl and Alt. F11 and
// F12 come after them in the order of their hook codes, 167 giving slot 40 and 174 giving slot 47.
const MacroKeyCase kMacroKeys[] = {
    {"F1", 0x3B00, 59, 0, 0},      {"F10", 0x4400, 68, 0, 9},     {"ShiftF1", 0x5400, 59, 2, 10},
    {"CtrlF1", 0x5E00, 59, 4, 20}, {"AltF10", 0x7100, 68, 8, 39}, {"F11", 0, 87, 0, 40},
    {"AltF12", 0, 88, 8, 47},
};

class MacroKeyTest : public ConsoleTest, public ::testing::WithParamInterface<MacroKeyCase> {};

TEST_P(MacroKeyTest, FunctionKeyStartsItsMacro) {
  HookLog log;
  InstallHooks(&log);
  PcSetKeyboardHook(KeyboardHook);
  const MacroKeyCase& tc = GetParam();
  PcKeyEvent(tc.scan, tc.biosWord, tc.shift);
  // With nothing to replay, the poll that starts the macro has no key to go on with and returns an
  // empty text.
  log.replay = {};
  EXPECT_EQ(Poll(), "");  // the key is swallowed by the macro start
  EXPECT_EQ(log.started, std::vector<int>{tc.slot});
}

INSTANTIATE_TEST_SUITE_P(Keys, MacroKeyTest, ::testing::ValuesIn(kMacroKeys),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, RemoteKeysModeSendsF11InsteadOfPlayingIt) {
  HookLog log;
  InstallHooks(&log);
  PcSetKeyboardHook(KeyboardHook);
  log.remoteKeys = true;
  PcKeyEvent(87, 0, 0);
  EXPECT_EQ(Poll(), "\x1b\xa7");
  EXPECT_TRUE(log.started.empty());
}

TEST_F(KeyboardTest, MacroStartGoesOnWithTheReplayedKey) {
  HookLog log;
  InstallHooks(&log);
  Key(kF1Key);
  // The player has nothing at first; after the start it hands out the macro's first key.
  consoleHooks.macroStart = [](int slot) {
    hooks->started.push_back(slot);
    hooks->replay = {"h", "i"};
  };
  // One poll reads F1, starts the macro and asks the player again, so the caller never sees F1. It
  // is still recorded, ahead of the macro's keys.
  EXPECT_EQ(Poll(), "h");
  EXPECT_EQ(Poll(), "i");
  EXPECT_EQ(log.started, std::vector<int>{0});
  EXPECT_EQ(log.recorded, (std::vector<std::string>{"\x1b\x3b", "h", "i"}));
}

TEST_F(KeyboardTest, ReplayedKeyComesBeforeTypedKeys) {
  HookLog log;
  InstallHooks(&log);
  log.replay = {"m"};
  Type("t");
  EXPECT_EQ(Poll(), "m");
  EXPECT_EQ(Poll(), "t");
}

TEST_F(KeyboardTest, EscDuringFilePlaybackStopsItAndIsNotPassedOn) {
  HookLog log;
  InstallHooks(&log);
  log.playback = true;
  log.replay = {"p", "q"};
  Key(kEsc);
  // The first pass had already taken "p" when Esc was noticed, so that key is lost. The stop hook
  // here leaves the replay list alone, which is why "q" is still there.
  EXPECT_EQ(Poll(), "q");  // the poll started again after stopping the playback
  EXPECT_EQ(log.playbackStops, 1);
  EXPECT_FALSE(log.playback);
  EXPECT_EQ(KeyAvail(), 0);
}

TEST_F(KeyboardTest, MacroThatStartsItselfDoesNotHangThePoll) {
  HookLog log;
  InstallHooks(&log);
  // Each restart meets F1 again, so KeyPoll can end only by limiting its restarts. The test
  // accepts 2 to 64 of them.
  consoleHooks.macroNextKey = [](char* key) { std::strcpy(key, "\x1b\x3b"); };  // always F1
  EXPECT_EQ(Poll(), "");
  EXPECT_GT(log.started.size(), 1u);
  EXPECT_LE(log.started.size(), 64u);
}

TEST_F(KeyboardTest, KeyGetWaitsWithoutSpinning) {
  // A key arriving later: KeyGet idles on the clock until it is there.
  struct LateKey : PcEventSource {
    int64_t due;
    bool sent = false;
    void Service() override {
      // Service can run again after the due time; without the flag it would type another key on
      // each call.
      if (!sent && PcNowMs() >= due) {
        sent = true;
        PcKeyEvent(0x39, 0x3958, 0);
      }
    }
    int64_t NextDueMs() override { return sent ? -1 : due; }
  } late;
  late.due = PcNowMs() + 500;
  PcAddEventSource(&late);
  char key[kKeyTextSize];
  EXPECT_EQ(KeyGet(key), 'X');
  EXPECT_GE(PcNowMs(), late.due);
  // The source is a local, so it has to be unregistered before it goes out of scope.
  PcRemoveEventSource(&late);
}

TEST_F(KeyboardTest, KeyFlushDiscardsWaitingKeys) {
  Type("abc");
  KeyFlush(50);
  EXPECT_EQ(KeyAvail(), 0);
  EXPECT_GE(clock.MonoMs(), 100);
}

TEST_F(KeyboardTest, KeyWaitAvailWaitsThenTells) {
  EXPECT_EQ(KeyWaitAvail(30), 0);
  EXPECT_GE(clock.MonoMs(), 30);
  Type("a");
  EXPECT_EQ(KeyWaitAvail(10), 1);
}

TEST_F(KeyboardTest, BeepUsesTheBellSettingsAndQuietSilencesIt) {
  Beep();
  Tone(440, 100);
  EXPECT_EQ(speaker.Lines(), (std::vector<std::string>{"tone 660 225", "tone 440 100"}));
  Quiet = 1;
  Beep();
  EXPECT_EQ(speaker.tones.size(), 2u);
}

}  // namespace

namespace {

TEST_F(KeyboardTest, TerminalF11ReachesTheHook) {
  PcSetKeyboardHook(KeyboardHook);
  consoleHooks.remoteKeys = [] { return true; };
  // The number after the semicolon is the modifier, 2 meaning Shift. The decoder must turn both
  // sequences into events that the hook sees as scan code 87.
  TypeKeys("\x1b[23~\x1b[23;2~");  // F11, Shift-F11
  EXPECT_EQ(Poll(), "\x1b\xa7");
  EXPECT_EQ(Poll(), "\x1b\xa9");
  EXPECT_EQ(Poll(), "");
}

}  // namespace
