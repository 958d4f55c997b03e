// An external protocol in overlay mode: its words go into the drop file as the door's command
// line, the pending transfer with them, and after the door's return the received files are
// collected from the work directory into the download directory. The door runner itself is
// left out (a unit test cannot be replaced by it); a missing one keeps the program here.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/app.h"
#include "base/text.h"
#include "tests/utility/utility_fixture.h"
#include "transfer/frontend.h"

namespace {

class OverlayTest : public UtilityTest {
 protected:
  void SetUp() override {
    UtilityTest::SetUp();
    HostSettingSet("HATCH", (TempDir() + "/no-such-hatch").c_str());
    utilityHooks.transferToDoor = OverlayToDoor;
    utilityHooks.transferResults = OverlayResults;
  }
  void TearDown() override {
    HostSettingsReset();
    UtilityTest::TearDown();
  }
  DoorFile ReadDropFile() {
    DoorFile f;
    FILE* stream = std::fopen(TempPath("KXDOOR.DAT").c_str(), "r");
    EXPECT_NE(stream, nullptr);
    if (stream != nullptr) {
      EXPECT_EQ(DropFileRead(stream, &f), 26);
      std::fclose(stream);
    }
    return f;
  }
};

TEST_F(OverlayTest, TheProtocolsWordsAndItsTransferReachTheDropFile) {
  mkdir(TempPath("down").c_str(), 0755);
  CopyBounded(OverlayTransfer.action, "RX", sizeof OverlayTransfer.action);
  CopyBounded(OverlayTransfer.title, "ZMODEM RX: ", sizeof OverlayTransfer.title);
  CopyBounded(OverlayTransfer.startTime, "12:00:00", sizeof OverlayTransfer.startTime);
  CopyBounded(OverlayTransfer.download, TempPath("down").c_str(), sizeof OverlayTransfer.download);
  CopyBounded(OverlayTransfer.before, TempDir().c_str(), sizeof OverlayTransfer.before);
  CopyBounded(OverlayTransfer.pattern, "*.*", sizeof OverlayTransfer.pattern);
  const char* argv[] = {"/opt/p/ZMRX", "1", "2400", "a name; with blanks", "", nullptr};
  TypeKeysAt(100, " ");
  EXPECT_EQ(OverlayRunDoor(argv), -1);  // the door runner is missing here
  const DoorFile f = ReadDropFile();
  // Line 1, the door runner's command line: it splits at blanks, '"' grouping words.
  const std::string text = ReadFile(TempPath("KXDOOR.DAT"));
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "/opt/p/ZMRX 1 2400 \"a name; with blanks\" \"\"");
  EXPECT_EQ(f.transfer.title, "ZMODEM RX: ");
  EXPECT_EQ(f.transfer.startTime, "12:00:00");
  EXPECT_EQ(f.transfer.fileName, "*.*");
  EXPECT_EQ(f.transfer.returnDirectory, TempDir());
  EXPECT_EQ(f.transfer.transferDirectory, TempPath("down"));
}

TEST_F(OverlayTest, AfterTheDoorTheReceivedFilesMoveToTheDownloadDirectory) {
  mkdir(TempPath("down").c_str(), 0755);
  mkdir(TempPath("down/KX$WORK$").c_str(), 0755);
  WriteTempFile("down/KX$WORK$/got.bin", "the file");
  DoorFile f;
  f.transfer.returnDirectory = TempDir();
  f.transfer.transferDirectory = TempPath("down");
  f.transfer.title = "ZMODEM RX: ";
  f.transfer.fileName = "*.*";
  WriteTempFile("KXDOOR.DAT", DropFileText(f));
  ExecState[3] = 'E';
  DoorReturn();
  EXPECT_EQ(access(TempPath("down/got.bin").c_str(), F_OK), 0);
  EXPECT_NE(access(TempPath("down/KX$WORK$/got.bin").c_str(), F_OK), 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), TempDir());
}

}  // namespace
