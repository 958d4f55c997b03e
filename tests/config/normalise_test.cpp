// ConfigNormalise: texts trimmed and upper-cased, paths, protocol slots, ranges, derived switches.
#include <string>
#include <vector>

#include "tests/config/config_fixture.h"

namespace {

// Puts untidy values straight into Settings, runs ConfigNormalise and reads back the repaired
// fields, the numbers derived from them and the port state. Hooks set before the call record what
// ConfigNormalise reports to other parts of the program.
class NormaliseTest : public ConfigTest {};

TEST_F(NormaliseTest, FlagsAreTrimmedAndUpperCased) {
  CopyBounded(Settings.ctsFlow, " true");
  CopyBounded(Settings.keepLog, "yes ");
  CopyBounded(Settings.biosVideo, "mixed");
  CopyBounded(Settings.asciiEolMode, " crlf");
  ConfigNormalise();
  EXPECT_STREQ(Settings.ctsFlow, "TRUE");
  EXPECT_STREQ(Settings.keepLog, "YES");
  EXPECT_STREQ(Settings.biosVideo, "MIXED");
  EXPECT_STREQ(Settings.asciiEolMode, "CRLF");
}

TEST_F(NormaliseTest, DerivedSwitchesFollowTheirFlags) {
  CopyBounded(Settings.autoLinefeed, "true");
  CopyBounded(Settings.stripEighthBit, "T");
  // The test is on the letter F alone, so even "no" leaves wrapping on, while a lower-case "f"
  // further down turns it off.
  CopyBounded(Settings.autoWrap, "no");  // only F switches wrapping off
  CopyBounded(Settings.swapBackspace, "FALSE");
  Settings.blankMinutes = 3;
  ConfigNormalise();
  EXPECT_EQ(SettingsDerivedValues.autoLinefeed, 1);
  EXPECT_EQ(SettingsDerivedValues.stripHighBit, 1);
  EXPECT_EQ(SettingsDerivedValues.autoWrap, 1);
  EXPECT_EQ(SettingsDerivedValues.swapBackspace, 0);
  // Minutes become hundredths of a second: 3 * 60 * 100 = 18000.
  EXPECT_EQ(SettingsDerivedValues.blankHundredths, 18000);
  CopyBounded(Settings.autoWrap, "f");
  ConfigNormalise();
  EXPECT_EQ(SettingsDerivedValues.autoWrap, 0);
}

TEST_F(NormaliseTest, PathsLoseOneTrailingBackslashAndKeepTheirCase) {
  // The text ends in two backslashes and a blank. The blank goes first, then one backslash, so one
  // remains. A lone drive letter gains a colon.
  CopyBounded(Settings.directoryPath, "  /home/Kx/Dir\\\\ ");
  CopyBounded(Settings.capturePath, "d");
  ConfigNormalise();
  EXPECT_STREQ(Settings.directoryPath, "/home/Kx/Dir\\");
  EXPECT_STREQ(Settings.capturePath, "d:");
}

TEST_F(NormaliseTest, ModemStringsAndResultCodesAreTrimmed) {
  CopyBounded(Settings.dialPrefix, "  ATDT ");
  CopyBounded(Settings.resultCodes[3], " 3,NO CARRIER  ");
  ConfigNormalise();
  EXPECT_STREQ(Settings.dialPrefix, "ATDT");
  EXPECT_STREQ(Settings.resultCodes[3], "3,NO CARRIER");
}

TEST_F(NormaliseTest, ProtocolSlotsAreAnnouncedToTheProtocolMenu) {
  // Static so that the captureless lambda can reach it, and cleared because it outlives the test.
  static std::vector<std::string> seen;
  seen.clear();
  configHooks.protocolSlot = [](int slot, bool used) {
    seen.push_back(std::to_string(slot) + (used ? "+" : "-"));
  };
  Settings.externalProtocols[5].menuChar = 'q';
  ConfigNormalise();
  // The hook is called once for each of the 16 slots, in order, used or not. Slot 5 counts as used
  // because it has a menu key.
  ASSERT_EQ(seen.size(), 16u);
  EXPECT_EQ(seen[0], "0+");
  EXPECT_EQ(seen[4], "4-");
  EXPECT_EQ(seen[5], "5+");
  EXPECT_EQ(Settings.externalProtocols[5].menuChar, 'Q');
  EXPECT_STREQ(Settings.externalProtocols[5].batCode, "__") << "padded with blanks, then cleaned";
}

TEST_F(NormaliseTest, PortAndRatesAreRepaired) {
  Settings.comPort = 0;
  // Short forms are completed: 115 becomes 115200 and 38 becomes 38400. The unknown rate 1234
  // becomes 115200, and port 0 becomes 1.
  Settings.defaultBaud = 115;
  Settings.minBaud = 1234;
  Settings.maxBaud = 38;
  ConfigNormalise();
  EXPECT_EQ(Settings.comPort, 1);
  EXPECT_EQ(Settings.defaultBaud, 115200);
  EXPECT_EQ(Settings.minBaud, 115200);
  EXPECT_EQ(Settings.maxBaud, 38400);
}

TEST_F(NormaliseTest, ClearsTheHeldCtsAndTellsTheTerminal) {
  static int calls = 0;
  calls = 0;
  comPort.ctsHeld = 1;
  configHooks.settingsApplied = [] { ++calls; };
  ConfigNormalise();
  EXPECT_EQ(comPort.ctsHeld, 0);
  // One call of ConfigNormalise gives exactly one call of the hook.
  EXPECT_EQ(calls, 1);
}

}  // namespace
