// The BIOS type-ahead ring, the keyboard hook and interrupt 16h.
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include "platform/events.h"
#include "tests/support/pc_fixture.h"

namespace {

class KeyboardTest : public PcTest {};

uint16_t Head() {
  return BiosDataWord(kBiosKbHead);
}
uint16_t Tail() {
  return BiosDataWord(kBiosKbTail);
}

TEST_F(KeyboardTest, ResetLeavesEmptyRingAtItsStart) {
  EXPECT_EQ(Head(), 30);
  EXPECT_EQ(Tail(), 30);
  EXPECT_FALSE(BiosKeyAvailable());
}

TEST_F(KeyboardTest, WordsComeOutInTypedOrder) {
  PushKeyWord(0x1E61);
  PushKeyWord(0x3062);
  EXPECT_EQ(Tail(), 34);
  ASSERT_TRUE(BiosKeyAvailable());
  EXPECT_EQ(BiosKeyRead(), 0x1E61);
  EXPECT_EQ(BiosKeyRead(), 0x3062);
  EXPECT_FALSE(BiosKeyAvailable());
  EXPECT_EQ(Head(), Tail());
}

TEST_F(KeyboardTest, RingHoldsFifteenWordsAndDropsTheSixteenth) {
  for (int i = 0; i < 16; ++i) PushKeyWord(static_cast<uint16_t>(0x1E00 + 'a' + i));
  // Head at 30, tail stopped at 60: the slot before the head stays free.
  EXPECT_EQ(Head(), 30);
  EXPECT_EQ(Tail(), 60);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(BiosKeyRead(), 0x1E00 + 'a' + i) << i;
  EXPECT_FALSE(BiosKeyAvailable());
}

TEST_F(KeyboardTest, TailWrapsFromSixtyToThirty) {
  // Move head and tail to the last slot, then type three keys.
  BiosSetDataWord(kBiosKbHead, 60);
  BiosSetDataWord(kBiosKbTail, 60);
  PushKeyWord(0x1071);
  EXPECT_EQ(Tail(), 30);
  PushKeyWord(0x1177);
  EXPECT_EQ(Tail(), 32);
  EXPECT_EQ(BiosKeyRead(), 0x1071);
  EXPECT_EQ(Head(), 30);
  EXPECT_EQ(BiosKeyRead(), 0x1177);
}

TEST_F(KeyboardTest, FullWhenTailIsJustBeforeHeadAcrossTheWrap) {
  BiosSetDataWord(kBiosKbHead, 32);
  BiosSetDataWord(kBiosKbTail, 32);
  for (int i = 0; i < 20; ++i) PushKeyWord(0x1E61);
  EXPECT_EQ(Tail(), 30);  // tail + 2 == head
  int count = 0;
  while (BiosKeyAvailable()) {
    BiosKeyRead();
    ++count;
  }
  EXPECT_EQ(count, 15);
}

TEST_F(KeyboardTest, CursorBlockWordsLoseTheirE0OnFunctionZero) {
  PushKeyWord(0x48E0);  // Up on the separate cursor block
  PushKeyWord(0x00E0);  // alpha typed on the numeric pad keeps its character
  EXPECT_EQ(BiosDataWord(30), 0x48E0);
  EXPECT_EQ(BiosKeyRead(), 0x4800);
  EXPECT_EQ(BiosKeyRead(), 0x00E0);
}

TEST_F(KeyboardTest, KeyWithoutClassicWordReachesOnlyTheHook) {
  PressKey(87, 0, 0);  // F11
  EXPECT_FALSE(BiosKeyAvailable());
  EXPECT_EQ(PcKeyboardPort(), 87);
}

std::vector<std::string> hookLog;

void RecordingHook() {
  char line[64];
  std::snprintf(line, sizeof line, "port %d flags %02X tail %d", PcKeyboardPort(),
                BiosData()[kBiosShiftFlags], BiosDataWord(kBiosKbTail));
  hookLog.push_back(line);
}

// A hook like the program's: F11 with Ctrl held becomes code 169 stuffed at the tail.
void StuffingHook() {
  if (PcKeyboardPort() != 87 && PcKeyboardPort() != 59) return;
  uint16_t tail = BiosDataWord(kBiosKbTail);
  BiosSetDataWord(tail, (BiosData()[kBiosShiftFlags] & 4) ? 169 << 8 : 167 << 8);
  BiosSetDataWord(kBiosKbTail, static_cast<uint16_t>(tail + 2));
}

TEST_F(KeyboardTest, HookRunsFirstWithPortAndShiftFlagsSet) {
  hookLog.clear();
  PcSetKeyboardHook(RecordingHook);
  PressKey(0x3B, 0x5E00, 0x04);  // Ctrl-F1
  ASSERT_EQ(hookLog.size(), 1u);
  EXPECT_EQ(hookLog[0], "port 59 flags 04 tail 30");  // before the BIOS stored its word
  EXPECT_EQ(BiosKeyRead(), 0x5E00);
}

TEST_F(KeyboardTest, HookCanStuffAWordBeforeTheBiosWord) {
  PcSetKeyboardHook(StuffingHook);
  PressKey(87, 0, 0x04);       // Ctrl-F11: the hook's word only
  PressKey(59, 0x3B00, 0x00);  // F1: the hook's word, then the BIOS word
  EXPECT_EQ(BiosKeyRead(), 169 << 8);
  EXPECT_EQ(BiosKeyRead(), 167 << 8);
  EXPECT_EQ(BiosKeyRead(), 0x3B00);
  EXPECT_FALSE(BiosKeyAvailable());
}

TEST_F(KeyboardTest, LockBitsSurviveAStroke) {
  BiosData()[kBiosShiftFlags] = 0x20;  // num lock
  PressKey(0x1E, 0x1E01, 0x04);
  EXPECT_EQ(BiosData()[kBiosShiftFlags], 0x24);
  PressKey(0x1E, 0x1E61, 0x00);
  EXPECT_EQ(BiosData()[kBiosShiftFlags], 0x20);
}

TEST_F(KeyboardTest, KeyReadWaitsForAKeyThatArrivesLater) {
  int64_t start = PcNowMs();
  TypeKeysAt(start + 750, "x");
  EXPECT_EQ(BiosKeyRead(), 0x2D78);
  EXPECT_GE(PcNowMs() - start, 750);
  EXPECT_LT(PcNowMs() - start, 800);
}

TEST_F(KeyboardTest, BurstLongerThanTheBufferIsHeldNotDropped) {
  const std::string text = "the quick brown fox jumps over the lazy dog";
  TypeKeys(text);
  EXPECT_EQ(BiosKeyRoom(), 1);  // filled up to the room a hook word needs
  std::string got;
  for (size_t i = 0; i < text.size(); ++i) got += static_cast<char>(BiosKeyRead() & 0xFF);
  EXPECT_EQ(got, text);
  EXPECT_FALSE(BiosKeyAvailable());
}

TEST_F(KeyboardTest, RoomCountsFreeWordsAcrossTheWrap) {
  EXPECT_EQ(BiosKeyRoom(), 15);
  BiosSetDataWord(kBiosKbHead, 58);
  BiosSetDataWord(kBiosKbTail, 58);
  PushKeyWord(0x1E61);
  PushKeyWord(0x1E61);
  PushKeyWord(0x1E61);  // tail wrapped to 32
  EXPECT_EQ(BiosDataWord(kBiosKbTail), 32);
  EXPECT_EQ(BiosKeyRoom(), 12);
}

TEST_F(KeyboardTest, ResetRemovesTheHook) {
  PcSetKeyboardHook(RecordingHook);
  PcKeyboardReset();
  EXPECT_EQ(PcKeyboardHookInstalled(), nullptr);
}

}  // namespace

// Start-up's type-ahead: keys typed before the sign-on are kept, a key typed while it shows
// passes (and is taken by its wait), and the kept ones then come first, before what followed.
TEST_F(KeyboardTest, KeysKeptAtStartUpComeFirstAfterTheRelease) {
  static int hookRuns = 0;
  hookRuns = 0;
  PcSetKeyboardHook([] { ++hookRuns; });
  PcKeysHold();
  PcKeyEvent(0x1E, 0x1E41, 0);  // "A"
  PcKeyEvent(0x14, 0x1454, 0);  // "T"
  EXPECT_FALSE(BiosKeyAvailable());
  EXPECT_EQ(PcKeysKept(), 2);
  EXPECT_EQ(hookRuns, 0) << "the hook runs when a kept key goes through";
  PcKeysPassNew();
  PcKeyEvent(0x39, 0x3920, 0);  // a space while the sign-on shows: its wait takes it
  ASSERT_TRUE(BiosKeyAvailable());
  EXPECT_EQ(BiosKeyRead(), 0x3920);
  PcKeyEvent(0x17, 0x1749, 0);  // "I" typed later while the sign-on shows
  PcKeysRelease();
  PcKeyEvent(0x1C, 0x1C0D, 0);  // Enter after the release
  const uint16_t expected[] = {0x1E41, 0x1454, 0x1749, 0x1C0D};
  for (uint16_t word : expected) {
    ASSERT_TRUE(BiosKeyAvailable());
    EXPECT_EQ(BiosKeyRead(), word);
  }
  EXPECT_FALSE(BiosKeyAvailable());
  EXPECT_EQ(PcKeysKept(), 0);
  EXPECT_EQ(hookRuns, 5);  // each key once: A and T at the release, the others at once
  EXPECT_FALSE(PcKeysHolding());
}

// More kept keys than the buffer holds go through as it empties, none lost, in order.
TEST_F(KeyboardTest, KeptKeysBeyondTheBufferGoThroughAsItEmpties) {
  PcKeysHold();
  for (int i = 0; i < 40; ++i) PcKeyEvent(0x1E, static_cast<uint16_t>(0x1E00 + 0x21 + i), 0);
  PcKeysRelease();
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(BiosKeyAvailable()) << i;
    EXPECT_EQ(BiosKeyRead(), 0x1E00 + 0x21 + i);
  }
  EXPECT_FALSE(BiosKeyAvailable());
}
