// Host settings: KXHOST.INI, the KX_<KEY> environment and values set by the process.
#include "platform/host.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/screen.h"
#include "platform/speaker.h"
#include "tests/support/pc_fixture.h"

namespace {

// Checks how a setting is looked up in three layers: a value set by the process wins over the KX_
// environment variable, which wins over the file. Loading fills only the file layer, and
// HostOpenDevices then picks the devices from the result.
class HostTest : public PcTest {
 protected:
  // The environment outlives a test, so the variables are removed before they can override another
  // test's file.
  void TearDown() override {
    unsetenv("KX_SPEAKER");
    unsetenv("KX_TESTKEY");
    PcTest::TearDown();
  }
};

// Blanks around key and value, text after "#" and the carriage return are dropped, and a line
// without "=" is skipped. An absent key reads as an empty string.
TEST_F(HostTest, FileLinesWithCommentsAndBlanks) {
  WriteTempFile("KXHOST.INI",
                "# host of the test\n SCREEN = headless \nspeaker=silent # quiet\n\nbroken "
                "line\nCOM1=modem\r\n");
  HostSettingsLoad(TempDir().c_str());
  EXPECT_EQ(HostSetting("SCREEN"), "headless");
  EXPECT_EQ(HostSetting("SPEAKER"), "silent");
  EXPECT_EQ(HostSetting("speaker"), "silent");
  EXPECT_EQ(HostSetting("COM1"), "modem");
  EXPECT_EQ(HostSetting("PRINTER"), "");
}

TEST_F(HostTest, FileIsFoundIgnoringCase) {
  WriteTempFile("kxhost.ini", "TESTKEY=lower\n");
  HostSettingsLoad(TempDir().c_str());
  EXPECT_EQ(HostSetting("TESTKEY"), "lower");
}

TEST_F(HostTest, EnvironmentWinsOverFileAndSetWinsOverBoth) {
  WriteTempFile("KXHOST.INI", "SPEAKER=silent\nTESTKEY=file\n");
  HostSettingsLoad(TempDir().c_str());
  setenv("KX_SPEAKER", "bell", 1);
  EXPECT_EQ(HostSetting("SPEAKER"), "bell");
  EXPECT_EQ(HostSetting("TESTKEY"), "file");
  HostSettingSet("SPEAKER", "sound");
  EXPECT_EQ(HostSetting("SPEAKER"), "sound");
  // The reset clears the file and process layers but not the environment, so "bell" shows through
  // again.
  HostSettingsReset();
  EXPECT_EQ(HostSetting("TESTKEY"), "");
  EXPECT_EQ(HostSetting("SPEAKER"), "bell");
}

// A load replaces the file layer as a whole; keys missing from the new file disappear.
TEST_F(HostTest, LoadingAgainReplacesTheFileValues) {
  WriteTempFile("KXHOST.INI", "TESTKEY=first\n");
  HostSettingsLoad(TempDir().c_str());
  WriteTempFile("KXHOST.INI", "OTHER=second\n");
  HostSettingsLoad(TempDir().c_str());
  EXPECT_EQ(HostSetting("TESTKEY"), "");
  EXPECT_EQ(HostSetting("OTHER"), "second");
}

TEST_F(HostTest, OpenDevicesInstallsWhatTheSettingsName) {
  HostSettingSet("SCREEN", "headless");
  HostSettingSet("SPEAKER", "silent");
  HostSettingSet("PRINTER", "none");
  EXPECT_TRUE(HostOpenDevices(TempDir().c_str()));
  EXPECT_EQ(PcRenderer(), HeadlessRenderer());
  EXPECT_EQ(PcSpeaker(), SilentSpeaker());
  // Opening again without closing switches the speaker.
  HostSettingSet("SPEAKER", "bell");
  HostOpenDevices(TempDir().c_str());
  EXPECT_EQ(PcSpeaker(), BellSpeaker());
  HostCloseDevices();
  EXPECT_EQ(PcRenderer(), nullptr);
}

}  // namespace
