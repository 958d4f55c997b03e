// The transfer front end: the key table, the send list from file patterns, the default
// name from the screen, and external protocols run on the line with the work directory,
// duplicates and log lines. The external programs here are small shell scripts in the
// program directory that record what they were given.
#include "transfer/frontend.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/files.h"
#include "base/text.h"
#include "base/timing.h"
#include "directory/directory.h"
#include "platform/host.h"
#include "terminal/capture.h"
#include "tests/transfer/xfer_fixture.h"

namespace {

namespace fs = std::filesystem;

class FrontEndTest : public XferTest {
 protected:
  void SetUp() override {
    XferTest::SetUp();
    TransferFrontReset();
    StartupReset();
    CurrentCall = CurrentCallRecord{};
    fs::create_directories(TempPath("prog"));
    fs::create_directories(TempPath("down"));
    fs::create_directories(TempPath("up"));
    CopyBounded(ProgramDirectory, TempPath("prog").c_str());
    CopyBounded(Settings.downloadPath, TempPath("down").c_str());
    CopyBounded(Settings.uploadPath, TempPath("up").c_str());
    CopyBounded(Settings.logPath, TempPath("prog").c_str());
    CopyBounded(Settings.keepLog, "TRUE");
    LogReset();
    EnterTempDir();
    counted_ = {0, 0};
    transferHooks.countBytes = [](bool sent, int32_t bytes) {
      (sent ? counted_.first : counted_.second) += bytes;
    };
  }
  void TearDown() override {
    LogReset();
    SendListEmpty();
    XferTest::TearDown();
  }
  // COM1 on a descriptor line, the port at 115200 bit/s.
  bool OpenLine() {
    if (!OpenPipeLine()) return false;
    comPort.lineRate = 115200;
    return true;
  }
  // An executable script in the program directory.
  void Script(const std::string& name, const std::string& body) {
    const std::string path = TempPath("prog/" + name);
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
  }
  // The session log's lines after its header, without date and time.
  std::vector<std::string> LogLines() {
    LogReset();
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(TempPath("prog/KX.LOG")));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // "mm-dd hh:mm " in front of every entry.
      if (line.size() > 12 && line[2] == '-' && line[5] == ' ') lines.push_back(line.substr(12));
    }
    if (lines.empty()) {
      ADD_FAILURE() << "log: " << ReadFile(TempPath("prog/KX.LOG"));
    }
    return lines;
  }
  static std::pair<int64_t, int64_t> counted_;
};
std::pair<int64_t, int64_t> FrontEndTest::counted_;

// Zmodem is the third external protocol: slot "O".
constexpr char kZmodemSlot = 'O';

TEST_F(FrontEndTest, TheKeyTableMapsMenuKeysToSlots) {
  struct Case {
    char key;
    char slot;
  } cases[] = {{'T', 'A'}, {'1', 'B'}, {'X', 'D'}, {'W', 'E'}, {'Y', 'F'}, {'B', 'G'},
               {'S', 'I'}, {'M', 'K'}, {'G', 'L'}, {'J', 'M'}, {'K', 'N'}, {'Z', 'O'},
               {'I', 'P'}, {'z', 'O'}, {'Q', 0},   {'C', 0},   {'H', 0}};
  for (const Case& c : cases) {
    const int slot = SlotOfKey(c.key);
    if (c.slot == 0) {
      EXPECT_EQ(slot, -1) << c.key;
    } else {
      EXPECT_EQ(slot, SlotIndex(c.slot)) << c.key;
    }
  }
  // An external record whose menu character is no letter or digit has no key.
  Settings.externalProtocols[2].menuChar = ' ';
  EXPECT_EQ(SlotOfKey('Z'), -1);
  EXPECT_FALSE(SlotUsable(SlotIndex('O')));
}

TEST_F(FrontEndTest, TheMenuChoosesBySlotKeyNotSlotLetter) {
  int slot = -1;
  TypeKeys("T");
  EXPECT_EQ(SelectProtocol(&slot, -1, false), SlotIndex('A'));
  TypeKeys("z");
  EXPECT_EQ(SelectProtocol(&slot, -1, false), SlotIndex('O'));
  EXPECT_EQ(slot, SlotIndex('O'));
  TypeKeys("\r\x1b");  // Enter means nothing without a current slot; Esc leaves
  EXPECT_EQ(SelectProtocol(&slot, -1, false), kMenuExit);
  TypeKeys("\r");
  EXPECT_EQ(SelectProtocol(&slot, SlotIndex('D'), false), kMenuNoChange);
  EXPECT_EQ(slot, SlotIndex('D'));
}

TEST_F(FrontEndTest, TheDirectorysEntriesKeepKeysAndTheCallGetsSlotLetters) {
  EXPECT_EQ(ProtocolSlotOfKey('Z'), 'O');
  EXPECT_EQ(ProtocolSlotOfKey('T'), 'A');
  EXPECT_EQ(ProtocolSlotOfKey('Q'), ' ');
  TypeKeys("z");
  EXPECT_EQ(DirectorySelectProtocol('T'), 'Z');
  TypeKeys("\r");
  EXPECT_EQ(DirectorySelectProtocol('T'), 13);
  TypeKeys(" ");
  EXPECT_EQ(DirectorySelectProtocol('T'), ' ');
  TypeKeys("\x1b");
  EXPECT_EQ(DirectorySelectProtocol('T'), 27);
}

TEST_F(FrontEndTest, ASendThatFindsNoFilesMakesItsProtocolTheCurrentOne) {
  ASSERT_TRUE(OpenLine());
  // Xmodem from the menu, a name that matches nothing; a key ends the four-second wait. The
  // next round starts with Xmodem chosen: Esc at its name goes back to the menu, Esc leaves.
  TypeKeys("xnone.zip\r \x1b\x1b");
  SendCommand();
  EXPECT_EQ(CurrentCall.protocol, 'D');
  EXPECT_EQ(KeyAvail(), 0);
  EXPECT_EQ(WinCount, 0);
}

TEST_F(FrontEndTest, SendListMatchesDosWildCardsWithEitherCase) {
  fs::create_directories(TempPath("up/sub"));
  WriteTempFile("up/Alpha.TXT", "12345");
  WriteTempFile("up/beta.txt", "1");
  WriteTempFile("up/README", "123");
  WriteTempFile("up/sub/inner.dat", "xy");
  ASSERT_TRUE(ChangeDirectory(TempPath("up").c_str()));
  struct Case {
    const char* patterns;
    int files;
    int64_t total;
  } cases[] = {
      {"*.txt", 2, 6},      {"ALPHA.*", 1, 5},         {"*.*", 3, 9},  // "sub" is no file
      {"sub\\*.DAT", 1, 2}, {"readme;beta.txt", 2, 4}, {"nothing.here", 0, 0},
  };
  for (const Case& c : cases) {
    int64_t total = -1;
    EXPECT_EQ(BuildSendList(c.patterns, &total), c.files) << c.patterns;
    EXPECT_EQ(total, c.total) << c.patterns;
    EXPECT_EQ(SendListCount(), c.files) << c.patterns;
  }
  int64_t total = 0;
  BuildSendList("sub/*.dat", &total);
  ASSERT_NE(SendListHead, nullptr);
  EXPECT_STREQ(SendListHead->path, "sub/inner.dat");
  EXPECT_EQ(SendListHead->size, 2);
  EXPECT_EQ(SendListHead->tagged, 1);
}

TEST_F(FrontEndTest, APatternThatFindsNothingIsReported) {
  ASSERT_TRUE(ChangeDirectory(TempPath("up").c_str()));
  sender.result = 0;
  int64_t total = 0;
  EXPECT_EQ(BuildSendList("missing.zip", &total), 0);
  EXPECT_EQ(sender.result, 3);
  sender.result = 0;
  EXPECT_EQ(BuildSendList("*.*", &total), 0);
  EXPECT_EQ(sender.result, 0);
}

TEST_F(FrontEndTest, PickListSendsOnlyTheTaggedFilesInPathOrder) {
  ASSERT_TRUE(ChangeDirectory(TempPath("up").c_str()));
  for (const char* n : {"c.bin", "a.bin", "b.bin"}) WriteTempFile(std::string("up/") + n, "x");
  int64_t total = 0;
  ASSERT_EQ(BuildSendList("*.bin", &total), 3);
  // Down to the second (b.bin), tag it, End to the last (c.bin), tag it, Esc.
  TypeKeys("\x1b[B \x1b[F\r\x1b");
  EXPECT_EQ(PickList(), 2);
  ASSERT_NE(SendListHead, nullptr);
  EXPECT_STREQ(SendListHead->path, "b.bin");
  ASSERT_NE(SendListHead->next, nullptr);
  EXPECT_STREQ(SendListHead->next->path, "c.bin");
  EXPECT_EQ(SendListHead->next->previous, SendListHead);
  // The sender gets the tagged ones.
  SendListToSender();
  ASSERT_NE(sendList, nullptr);
  EXPECT_STREQ(sendList->path, "b.bin");
  ASSERT_NE(sendList->next, nullptr);
  EXPECT_STREQ(sendList->next->path, "c.bin");
  EXPECT_EQ(sendList->next->next, nullptr);
}

// Puts a text on the terminal screen at a row, with the cursor after it.
void ScreenText(int row, const char* text) {
  ConWriteAt(1, row, text);
  GotoAbs(int(std::strlen(text)) + 1, row);
}

TEST_F(FrontEndTest, DefaultNameFromScreenTakesTheOfferedName) {
  struct Case {
    const char* screen;
    const char* name;
  } cases[] = {
      {"Ready to send? file.zip", "FILE.ZIP"},
      {"Download:   report.txt  ", "REPORT.TXT"},
      {"File; a.b c", "A.B"},
      {"at 12:34 x.y", ""},   // a colon after a digit is a time, not a prompt
      {"Name? ..zip", ""},    // a dot first
      {"Name? archive", ""},  // no dot
      {"Name? a..b", ""},     // a dot followed by a dot
  };
  for (const Case& c : cases) {
    VideoReset();
    VideoInit();
    ScreenText(3, c.screen);
    char name[kTransferNameMax + 1] = "unchanged";
    DefaultNameFromScreen(name, sizeof name);
    EXPECT_STREQ(name, c.name) << c.screen;
  }
}

TEST_F(FrontEndTest, DefaultNameFromScreenNeverNamesAPathOutsideTheDownloadDirectory) {
  const char* screens[] = {"Sending: ../up.zip", "Sending: /etc/a.cf", "Sending: sub/x.zip",
                           "Sending: .hidden.z", "Sending: a\\b.zip"};
  for (const char* s : screens) {
    VideoReset();
    VideoInit();
    ScreenText(2, s);
    char name[kTransferNameMax + 1] = "unchanged";
    DefaultNameFromScreen(name, sizeof name);
    EXPECT_STREQ(name, "") << s;
  }
}

TEST_F(FrontEndTest, ExternalReceiveRunsInTheWorkDirectoryAndMovesTheFiles) {
  ASSERT_TRUE(OpenLine());
  // The program records its arguments and where it ran, and receives two files.
  Script("ZMRX",
         "printf '%s|' \"$@\" > \"$KXPATH/args\"; pwd > \"$KXPATH/where\";\n"
         "printf hello > new.txt; printf 12345678 > Mixed.Case\n");
  WriteTempFile("down/new.txt", "old");
  ASSERT_TRUE(ChangeDirectory(TempPath("down").c_str()));
  EXPECT_EQ(RunExternal("RX", "*.*", kZmodemSlot), 0);
  EXPECT_EQ(ReadFile(TempPath("prog/args")), "1|115200|");
  EXPECT_EQ(ReadFile(TempPath("prog/where")), TempPath("down/KX$WORK$") + "\n");
  EXPECT_EQ(ReadFile(TempPath("down/new.txt")), "old");
  EXPECT_EQ(ReadFile(TempPath("down/DUPS/new.txt")), "hello");
  EXPECT_EQ(ReadFile(TempPath("down/Mixed.Case")), "12345678");
  EXPECT_FALSE(fs::exists(TempPath("down/KX$WORK$")));
  EXPECT_EQ(counted_.second, 13);
  const std::vector<std::string> log = LogLines();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3].rfind("  ZMODEM RX: 2 FILES  13 BYTES  ", 0), 0u) << log[0];
  // The per-file lines, in the order the files were found.
  std::vector<std::string> files(log.end() - 2, log.end());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files[0], "    Mixed.Case          8");
  EXPECT_EQ(files[1], "    new.txt             5  DUP");
}

TEST_F(FrontEndTest, ReceivedFilesAreNeverOverwrittenInDups) {
  ASSERT_TRUE(OpenLine());
  Script("ZMRX", "printf third > same.txt\n");
  WriteTempFile("down/same.txt", "first");
  fs::create_directories(TempPath("down/DUPS"));
  WriteTempFile("down/DUPS/same.txt", "second");
  ASSERT_TRUE(ChangeDirectory(TempPath("down").c_str()));
  EXPECT_EQ(RunExternal("RX", "*.*", kZmodemSlot), 0);
  EXPECT_EQ(ReadFile(TempPath("down/same.txt")), "first");
  EXPECT_EQ(ReadFile(TempPath("down/DUPS/same.txt")), "second");
  EXPECT_EQ(ReadFile(TempPath("down/DUPS/same~1.txt")), "third");
}

TEST_F(FrontEndTest, ReceivedFilesAreCollectedEvenWhenTheTransferTookNoTime) {
  // The fake clock does not move while the program runs: no second has passed, and the
  // efficiency figure is 0. The file found decides.
  ASSERT_TRUE(OpenLine());
  Script("ZMRX", "printf data > quick.bin\n");
  ASSERT_TRUE(ChangeDirectory(TempPath("down").c_str()));
  EXPECT_EQ(RunExternal("RX", "*.*", kZmodemSlot), 0);
  EXPECT_EQ(ReadFile(TempPath("down/quick.bin")), "data");
  const std::vector<std::string> log = LogLines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "  ZMODEM RX: 1 FILES  4 BYTES  0:00.00 TIME  0 CPS");
  EXPECT_EQ(log[log.size() - 1], "    quick.bin           4");
}

TEST_F(FrontEndTest, ReceivedFilesAreCollectedWhenTheLinkIsFasterThanItsNominalRate) {
  // 200,000 bytes in one second on a connection reported as 2400 bit/s: an efficiency far
  // above 300 per cent, which the figures alone would take for nothing transferred.
  comPort.linkRate = 2400;
  fs::create_directories(TempPath("down/KX$WORK$"));
  WriteTempFile("down/KX$WORK$/fast.bin", std::string(200000, 'f'));
  ExternalTransfer t;
  CopyBounded(t.action, "RX");
  CopyBounded(t.title, "ZMODEM RX: ");
  CopyBounded(t.startTime, TimeString());
  clock.Advance(1000);
  CopyBounded(t.work, TempPath("down/KX$WORK$").c_str());
  CopyBounded(t.download, TempPath("down").c_str());
  CopyBounded(t.pattern, "*.*");
  t.status = 0;
  ExternalResults(t);
  EXPECT_EQ(fs::file_size(TempPath("down/fast.bin")), 200000u);
  const std::vector<std::string> log = LogLines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "  ZMODEM RX: 1 FILES  200000 BYTES  0:00.01 TIME  200000 CPS");
  EXPECT_EQ(counted_.second, 200000);
}

TEST_F(FrontEndTest, AFileThatCannotBeMovedStaysInTheWorkDirectory) {
  ASSERT_TRUE(OpenLine());
  // The name is taken in the download directory, and DUPS cannot be made (a file has its
  // name): the received file is not deleted, it stays where it was received.
  Script("ZMRX", "printf new > taken.txt\n");
  WriteTempFile("down/taken.txt", "old");
  WriteTempFile("down/DUPS", "in the way");
  ASSERT_TRUE(ChangeDirectory(TempPath("down").c_str()));
  RunExternal("RX", "*.*", kZmodemSlot);
  EXPECT_EQ(ReadFile(TempPath("down/taken.txt")), "old");
  EXPECT_EQ(ReadFile(TempPath("down/KX$WORK$/taken.txt")), "new");
}

TEST_F(FrontEndTest, AProgramThatFailsHalfWayLeavesItsFileReceived) {
  // The disk filled up under the program: what it wrote is kept, moved and logged.
  ASSERT_TRUE(OpenLine());
  Script("ZMRX", "printf partial > part.bin; exit 1\n");
  ASSERT_TRUE(ChangeDirectory(TempPath("down").c_str()));
  EXPECT_EQ(RunExternal("RX", "*.*", kZmodemSlot), 0);
  EXPECT_EQ(ReadFile(TempPath("down/part.bin")), "partial");
}

TEST_F(FrontEndTest, ASendThatFailsCountsNothingAsSent) {
  ASSERT_TRUE(OpenLine());
  Script("ZMTX", "exit 2\n");
  WriteTempFile("up/one.txt", "1234");
  ASSERT_TRUE(ChangeDirectory(TempPath("up").c_str()));
  int64_t total = 0;
  ASSERT_EQ(BuildSendList("one.txt", &total), 1);
  RunExternal("TX", "one.txt", kZmodemSlot);
  EXPECT_EQ(counted_.first, 0);
}

TEST_F(FrontEndTest, ATwoWayProtocolGetsItsFilesAndItsLogIsRead) {
  ASSERT_TRUE(OpenLine());
  // BiModem (slot P) is two-way: no name, the action word BI, TWOWAY.BBS in the work
  // directory; the program names its log on the first line of TWOWAY.BBS for the results.
  const std::string logLine =
      std::string(" 01-03-27  R") + "     1234" + " bytes  0 errs   C:\\DL\\got.dat";
  Script("BITX",
         "cp TWOWAY.BBS \"$KXPATH/given\"; printf '%s|' \"$@\" > \"$KXPATH/args\";\n"
         "printf 'L=%s\\r\\n' \"$KXPATH/bi.log\" > TWOWAY.BBS;\n"
         "printf '%s\\r\\n' '" +
             logLine +
             "' > \"$KXPATH/bi.log\";\n"
             "head -c 1234 /dev/zero > got.dat\n");
  ASSERT_TRUE(ChangeDirectory(TempPath("up").c_str()));
  EXPECT_EQ(RunExternal("TX", "", 'P'), 0);
  EXPECT_EQ(ReadFile(TempPath("prog/given")),
            "TERM\r\n" + TempPath("up") + "\r\n" + TempPath("down") + "\\KX$WORK$\r\n");
  EXPECT_EQ(ReadFile(TempPath("prog/args")), "1|115200|");
  EXPECT_EQ(fs::file_size(TempPath("down/got.dat")), 1234u);
  EXPECT_FALSE(fs::exists(TempPath("down/KX$WORK$")));
  const std::vector<std::string> log = LogLines();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3], "  BIMODEM LOG");
  EXPECT_EQ(log[log.size() - 2], "    RX: got.dat          1234");
  EXPECT_EQ(log[log.size() - 1].rfind("  BIMODEM: 1 FILES  1234 BYTES  ", 0), 0u) << log.back();
  EXPECT_EQ(counted_.second, 1234);
  EXPECT_EQ(fs::current_path().string(), TempPath("up"));
}

TEST_F(FrontEndTest, FilesAreCollectedOnlyFromInsideTheRealWorkDirectory) {
  ASSERT_TRUE(OpenLine());
  // The program puts a link to another directory where the work directory was: nothing is
  // taken from there.
  fs::create_directories(TempPath("elsewhere"));
  WriteTempFile("elsewhere/secret.txt", "not received");
  Script("ZMRX", "cd ..; rmdir 'KX$WORK$'; ln -s ../elsewhere 'KX$WORK$'\n");
  ASSERT_TRUE(ChangeDirectory(TempPath("down").c_str()));
  RunExternal("RX", "*.*", kZmodemSlot);
  EXPECT_EQ(ReadFile(TempPath("elsewhere/secret.txt")), "not received");
  EXPECT_FALSE(fs::exists(TempPath("down/secret.txt")));
  EXPECT_EQ(fs::current_path().string(), TempPath("down"));
}

TEST_F(FrontEndTest, RateFiguresUse64BitsAndNeverDivideByZero) {
  EXPECT_EQ(TransferRate(5000000000LL, 0), 0);
  EXPECT_EQ(TransferRate(5000000000LL, 2), 2500000000LL);
  EXPECT_EQ(TransferRate(0, 10), 0);
}

TEST_F(FrontEndTest, AWorkDirectoryLeftWithFilesIsNeitherUsedNorEmptied) {
  ASSERT_TRUE(OpenLine());
  Script("ZMRX", "touch \"$KXPATH/ran\"\n");
  fs::create_directories(TempPath("down/KX$WORK$"));
  WriteTempFile("down/KX$WORK$/earlier.bin", "keep me");
  ASSERT_TRUE(ChangeDirectory(TempPath("down").c_str()));
  EXPECT_EQ(RunExternal("RX", "*.*", kZmodemSlot), -1);
  EXPECT_FALSE(fs::exists(TempPath("prog/ran")));
  EXPECT_EQ(ReadFile(TempPath("down/KX$WORK$/earlier.bin")), "keep me");
  EXPECT_FALSE(fs::exists(TempPath("down/earlier.bin")));
}

TEST_F(FrontEndTest, AWorkDirectoryThatCannotBeCreatedStopsTheTransfer) {
  ASSERT_TRUE(OpenLine());
  Script("ZMRX", "touch \"$KXPATH/ran\"\n");
  WriteTempFile("down/KX$WORK$", "a file in the way");
  ASSERT_TRUE(ChangeDirectory(TempPath("down").c_str()));
  EXPECT_EQ(RunExternal("RX", "*.*", kZmodemSlot), -1);
  EXPECT_FALSE(fs::exists(TempPath("prog/ran")));
  EXPECT_EQ(ReadFile(TempPath("down/KX$WORK$")), "a file in the way");
}

TEST_F(FrontEndTest, FileNamesNeverBecomeShellSyntax) {
  ASSERT_TRUE(OpenLine());
  // Each argument on a line of its own; anything a shell would run leaves a mark.
  Script("ZMTX", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$KXPATH/args\"\n");
  const std::string nasty = "a b'c\";d $(touch HACKED) `touch HACKED2`.txt";
  WriteTempFile("up/" + nasty, "payload");
  WriteTempFile("up/Lower.txt", "x");
  ASSERT_TRUE(ChangeDirectory(TempPath("up").c_str()));
  int64_t total = 0;
  ASSERT_EQ(BuildSendList("a* lower.TXT", &total), 2);
  EXPECT_EQ(RunExternal("TX", "a* lower.TXT", kZmodemSlot), 0);
  EXPECT_EQ(ReadFile(TempPath("prog/args")), "1\n115200\n" + nasty + "\nLower.txt\n");
  EXPECT_FALSE(fs::exists(TempPath("up/HACKED")));
  EXPECT_FALSE(fs::exists(TempPath("up/HACKED2")));
  EXPECT_FALSE(fs::exists(TempPath("prog/HACKED")));
  // The list file holds every file, as the send list names them.
  EXPECT_EQ(ReadFile(TempPath("prog/KX_XMIT.LST")), nasty + "\r\nLower.txt\r\n");
  EXPECT_EQ(counted_.first, 8);
}

TEST_F(FrontEndTest, OnlyTheLeadingFilesFitTheCommandLineButAllAreListed) {
  ASSERT_TRUE(OpenLine());
  Script("ZMTX", "printf '%s|' \"$@\" > \"$KXPATH/args\"\n");
  ASSERT_TRUE(ChangeDirectory(TempPath("up").c_str()));
  std::string expectList;
  for (int i = 0; i < 8; ++i) {
    const std::string n = "file-number-" + std::to_string(i) + ".dat";
    WriteTempFile("up/" + n, "x");
  }
  int64_t total = 0;
  ASSERT_EQ(BuildSendList("file-number-*.dat", &total), 8);
  for (SendListEntry* e = SendListHead; e != nullptr; e = e->next)
    expectList += std::string(e->path) + "\r\n";
  EXPECT_EQ(RunExternal("TX", "file-number-*.dat", kZmodemSlot), 0);
  // "ZMTX 1 115200 " and four names of 17 characters stay within 90 characters.
  const std::string args = ReadFile(TempPath("prog/args"));
  EXPECT_EQ(std::count(args.begin(), args.end(), '|'), 2 + 4) << args;
  EXPECT_EQ(ReadFile(TempPath("prog/KX_XMIT.LST")), expectList);
}

TEST_F(FrontEndTest, AMissingOrNotExecutableProgramIsReportedAndNothingIsLost) {
  ASSERT_TRUE(OpenLine());
  ASSERT_TRUE(ChangeDirectory(TempPath("down").c_str()));
  // Jmodem's code is JM; no JMRX exists in the program directory, nor on PATH here.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", TempPath("nowhere").c_str(), 1);
  HostSettingSet("DATADIR", TempPath("nowhere").c_str());
  Settings.externalProtocols[0].batCode[0] = 'Q';  // no shipped script has this code
  EXPECT_EQ(RunExternal("RX", "*.*", 'M'), -1);
  WriteTempFile("prog/QMRX", "#!/bin/sh\n");
  EXPECT_EQ(RunExternal("RX", "*.*", 'M'), -1);
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_FALSE(fs::exists(TempPath("down/KX$WORK$")));
}

TEST_F(FrontEndTest, AutomaticDownloadReceivesIntoTheDownloadDirectoryOnly) {
  ASSERT_TRUE(OpenLine());
  // Whatever the sender names, the files land in the download directory.
  Script("ZMRX", "printf x > \"got file.bin\"; mkdir -p sub; printf y > sub/inner\n");
  EXPECT_EQ(AutoDownload(), 1);
  EXPECT_EQ(ReadFile(TempPath("down/got file.bin")), "x");
  EXPECT_FALSE(fs::exists(TempPath("got file.bin")));
  // A directory the program made moves along with the files.
  EXPECT_EQ(ReadFile(TempPath("down/sub/inner")), "y");
  EXPECT_FALSE(fs::exists(TempPath("down/KX$WORK$")));
  // The current directory is back where it was.
  EXPECT_EQ(fs::current_path().string(), TempDir());
}

TEST_F(FrontEndTest, AutomaticDownloadNeedsAnExternalProtocolWithKeyZ) {
  ASSERT_TRUE(OpenLine());
  Script("ZMRX", "touch \"$KXPATH/ran\"\n");
  Settings.externalProtocols[2].menuChar = 'Q';
  EXPECT_EQ(AutoDownload(), 0);
  EXPECT_FALSE(fs::exists(TempPath("prog/ran")));
  // Nor does it receive anywhere else when the download directory cannot be entered.
  Settings.externalProtocols[2].menuChar = 'Z';
  CopyBounded(Settings.downloadPath, TempPath("gone").c_str());
  EXPECT_EQ(AutoDownload(), 0);
  EXPECT_FALSE(fs::exists(TempPath("prog/ran")));
}

}  // namespace
