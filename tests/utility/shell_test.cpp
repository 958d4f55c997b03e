// The command shell, spawned programs and the door start and return (the door runner itself
// is left out here: a unit test cannot be replaced by it; the end-to-end tests run it).
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/utility/utility_fixture.h"

namespace {

// The hook is a plain function pointer and carries no state, so its words are kept at file level.
std::vector<std::string> spawnWords;
// Hands out pointers into spawnWords, which stay good only while the vector is unchanged. At most
// max are stored, and the result counts those stored.
int SpawnTokens(const char** tokens, int max) {
  int n = 0;
  for (const std::string& w : spawnWords)
    if (n < max) tokens[n++] = w.c_str();
  return n;
}

class ShellTest : public UtilityTest {
 protected:
  void SetUp() override {
    UtilityTest::SetUp();
    utilityHooks.scriptTokens = SpawnTokens;
    // File-level words outlive a test, so those of the test before are dropped; no words is the
    // starting state.
    spawnWords.clear();
    // A door runner that is not there: a unit test must never be replaced by a program.
    HostSettingSet("HATCH", (TempDir() + "/no-such-hatch").c_str());
  }
  void TearDown() override {
    // The settings are global as well, so the path of the missing runner is taken back after each
    // test.
    HostSettingsReset();
    UtilityTest::TearDown();
  }
};

TEST_F(ShellTest, SpawnRunsTheProgramDirectlyAndReturnsItsExitCode) {
  spawnWords = {"sh", "-c", "exit 3"};
  // The command word is accepted in capitals here and in small letters below. The child's own exit
  // code comes back, unlike that of a command run through the shell.
  EXPECT_EQ(ShellCommand(".SPAWN"), 3);
}

TEST_F(ShellTest, SpawnedArgumentsTravelAsSeparateWordsNeverThroughAShell) {
  // x becomes $0, so the last word is $1 and must be the only argument. Joined into a shell line,
  // it would split at the blank and touch would create pwned.
  spawnWords = {"sh", "-c", "test \"$1\" = 'a b;touch pwned' && test $# -eq 1", "x",
                "a b;touch pwned"};
  EXPECT_EQ(ShellCommand(".spawn"), 0);
  EXPECT_NE(access(TempPath("pwned").c_str(), F_OK), 0);
}

TEST_F(ShellTest, SpawnWithNoWordsReportsCannotLocateRequestedFile) {
  TypeKeysAt(100, " ");
  EXPECT_LT(ShellCommand(".spawn"), 0);
  EXPECT_TRUE(Shows("ERROR: cannot locate requested file")) << ScreenText();
}

TEST_F(ShellTest, SpawnOfAMissingProgramNamesIt) {
  spawnWords = {"no-such-program-here"};
  TypeKeysAt(100, " ");
  EXPECT_LT(ShellCommand(".spawn"), 0);
  EXPECT_TRUE(Shows("cannot locate requested file: no-such-program-here")) << ScreenText();
}

TEST_F(ShellTest, ThroughTheCommandShellTheResultIsZeroWhateverTheChildReturns) {
  EXPECT_EQ(ShellCommand("exit 5"), 0);
  // The redirection takes effect only if a shell interprets the line, so the file shows which way
  // the command went.
  EXPECT_EQ(ShellCommand("echo made > made.txt"), 0);
  EXPECT_EQ(ReadFile(TempPath("made.txt")), "made\n");
}

TEST_F(ShellTest, ACommandLongerThanTheShellTakesIsNotEnoughMemory) {
  TypeKeysAt(100, " ");
  // 5 + 130 = 135 characters. The line is refused, not cut, and the negative result sets it apart
  // from the 0 of a command that ran.
  EXPECT_LT(ShellCommand(("echo " + std::string(130, 'x')).c_str()), 0);
  EXPECT_TRUE(Shows("ERROR: Not enough memory")) << ScreenText();
}

TEST_F(ShellTest, TheLineStaysAttachedAndTheScreenComesBackAfterAChild) {
  ConPrintAt(1, 1, "the terminal before");
  // The drop counter catches a DTR that fell and was raised again, which comparing the register
  // before and after would miss.
  const int drops = line.dtrDrops;
  const uint8_t mcr = PcInPort(static_cast<uint16_t>(comPort.base + kUartMcr));
  EXPECT_EQ(ShellCommand("true"), 0);
  EXPECT_EQ(PcUartBackEnd(1), &line);
  EXPECT_EQ(line.dtrDrops, drops);
  EXPECT_EQ(PcInPort(static_cast<uint16_t>(comPort.base + kUartMcr)) & (kMcrDtr | kMcrRts),
            mcr & (kMcrDtr | kMcrRts));
  EXPECT_TRUE(comPort.vectorsInstalled);
  EXPECT_TRUE(Shows("the terminal before"));
  // 15 characters arrive and 15 are counted, so reception works again and nothing older was
  // waiting in the buffer.
  Receive("after the child");
  EXPECT_EQ(ComRxCount(), 15);
}

// -1 means that the hook has not run, so a skipped hook cannot pass for a closed file, which is 0.
int openWhileChildRan = -1;
void NoteDirectoryOpen() {
  openWhileChildRan = dirState.fileOpen;
}

TEST_F(ShellTest, TheDirectoryFileIsClosedThroughItsOwnerAroundAChildAndOpenAgainAfter) {
  std::strcpy(Settings.directoryPath, TempDir().c_str());
  std::strcpy(Settings.directoryName, "KX");
  ASSERT_TRUE(DirOpen(false));
  ASSERT_EQ(dirState.fileOpen, 1);
  // The hook runs once the terminal is down, just before the child starts.
  utilityHooks.beforeChild = NoteDirectoryOpen;
  openWhileChildRan = -1;
  EXPECT_EQ(ShellCommand("true"), 0);
  EXPECT_EQ(openWhileChildRan, 0);
  EXPECT_EQ(dirState.fileOpen, 1);
  // The flag alone could be stale, so the handle is checked as well.
  EXPECT_TRUE(DosHandleOpen(dirState.handle));
}

void WanderOff() {
  // This moves the test process itself, not a child, so ShellCommand has to change back
  // explicitly.
  if (chdir("/") != 0) ADD_FAILURE() << "cannot change to /";
}

TEST_F(ShellTest, TheShellReturnsToTheDirectoryCurrentBeforeItWhateverChangedIt) {
  // Something around the child leaves another directory current; the shell comes back.
  utilityHooks.beforeChild = WanderOff;
  EXPECT_EQ(ShellCommand("true"), 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), TempDir());
}

TEST_F(ShellTest, ExecuteDosCommandRunsTheTypedLineAndEscCancels) {
  Type("echo typed > typed.txt\r");
  ExecuteDosCommand();
  EXPECT_EQ(ReadFile(TempPath("typed.txt")), "typed\n");
  // The line is complete when Esc comes, and still nothing of it may run.
  Type("touch no.txt\x1b");
  ExecuteDosCommand();
  EXPECT_NE(access(TempPath("no.txt").c_str(), F_OK), 0);
}

// --- Doors -------------------------------------------------------------------------------

TEST_F(ShellTest, AMissingDoorRunnerSaysCannotFindAndTheTerminalResumes) {
  Type("door.sh\r");
  // In user mode with an empty command the name is asked for at the keyboard; the protocol mode
  // tests pass it as an argument.
  RunDoor(kDoorModeUser, "");
  EXPECT_TRUE(Shows("Cannot find: " + TempDir() + "/no-such-hatch")) << ScreenText();
  EXPECT_TRUE(comPort.vectorsInstalled);
  EXPECT_EQ(WinCount, 0);
  // The drop file is written before the runner is started, so it exists even after a failed start.
  // Its first line is the typed command, 7 characters and CR LF.
  EXPECT_EQ(ReadFile(TempPath("KXDOOR.DAT")).substr(0, 9), "door.sh\r\n");
}

TEST_F(ShellTest, BeforeADoorStartsFilesAreClosedThroughTheirOwners) {
  std::strcpy(Settings.keepLog, "TRUE");
  LogWrite("before the door");
  ASSERT_EQ(LogOpen, 1);
  RunDoor(kDoorModeProtocol, "door.sh");
  // The log was closed by its owner, so its state is true, and it opens again for the next.
  EXPECT_EQ(LogOpen, 0);
  // This write finds the log closed and opens it again. The earlier text must still be there, so
  // reopening may not empty the file.
  LogWrite("after the door");
  const std::string log = ReadFile(TempPath("KX.LOG"));
  EXPECT_NE(log.find("before the door"), std::string::npos) << log;
  EXPECT_NE(log.find("after the door"), std::string::npos) << log;
}

TEST_F(ShellTest, AFailedDoorStartLeavesCaptureAndItsTextAsTheyWere) {
  CaptureStart(1);
  for (char c : std::string("captured before\r\n")) CaptureChar(static_cast<uint8_t>(c));
  RunDoor(kDoorModeProtocol, "door.sh");
  EXPECT_EQ(CaptureState, 1);
  for (char c : std::string("captured after")) CaptureChar(static_cast<uint8_t>(c));
  CaptureLines lines;
  CaptureLinesBuild(&lines);
  // Captured text may be in the spill file or still in memory, so the two are joined in that
  // order. The unbroken match shows that the failed start lost, repeated and inserted nothing at
  // the seam.
  const std::string spill = ReadFile(TempPath("$$SPILL"));
  EXPECT_NE((spill + lines.text).find("captured before\r\ncaptured after"), std::string::npos)
      << spill << "|" << lines.text;
}

TEST_F(ShellTest, HostPathsLongerThanTheirDropFileFieldAreRefusedNotCut) {
  std::string deep = TempDir();
  // Each turn adds 21 characters until the path has at least 61, one more than is kept of a
  // directory on reading. mkdir makes a single level, so it is called for each.
  while (deep.size() <= 60) {
    deep += "/" + std::string(20, 'p');
    mkdir(deep.c_str(), 0755);
  }
  ASSERT_EQ(chdir(deep.c_str()), 0);
  RunDoor(kDoorModeProtocol, "door.sh");
  EXPECT_TRUE(Shows("directory name too long")) << ScreenText();
  // The length is checked before the drop file is written, so a refusal leaves none behind.
  EXPECT_NE(access(TempPath("KXDOOR.DAT").c_str(), F_OK), 0);
  EXPECT_TRUE(comPort.vectorsInstalled);
}

TEST_F(ShellTest, EscAtTheChildNameResumesWithoutADoor) {
  Type("\x1b");
  RunDoor(kDoorModeUser, "");
  // Esc also comes before the drop file is written.
  EXPECT_NE(access(TempPath("KXDOOR.DAT").c_str(), F_OK), 0);
  EXPECT_TRUE(comPort.vectorsInstalled);
}

TEST_F(ShellTest, DoorRunnerArgumentsFollowTheDoorInterface) {
  CableMode = 1;
  LogPrinter = 0;
  CaptureStart(1);
  comPort.linkRate = 2400;
  const std::vector<std::string> a = DoorRunnerArguments(kDoorModeProtocol);
  // Asserted first because the checks below index up to 10.
  ASSERT_EQ(a.size(), 11u);
  EXPECT_EQ(a[0], TempDir() + "/no-such-hatch");
  EXPECT_EQ(a[1], "d");
  EXPECT_EQ(a[2], "-exl");
  // The same form as ExecPortText gives: port 1, base 3F8h, interrupt 4.
  EXPECT_EQ(a[4], "1:03F8:4");
  // The line rate here and the link rate in argument 10 are passed separately and need not be
  // equal.
  EXPECT_EQ(a[5], std::to_string(comPort.lineRate));
  EXPECT_EQ(a[6] + a[7] + a[8], "081");
  EXPECT_EQ(a[9], "oBAEBA");
  EXPECT_EQ(a[10], "2400");
}

TEST_F(ShellTest, DoorReturnRestoresTheStatusLineAndTheSession) {
  DoorFile f;
  f.statusName = "Far BBS";
  f.call.connectClock = " 9:30.00";
  f.captureCount = 7;
  f.transfer.returnDirectory = TempDir();
  f.startDirectory = "/start";
  f.state.connected = 1;
  f.state.quiet = 1;
  f.state.bellFrequency = 933;
  f.pass.doorInfoName = "INFO NAME";
  WriteTempFile("KXDOOR.DAT", DropFileText(f));
  mkdir(TempPath("elsewhere").c_str(), 0755);
  // The drop file lies in TempDir() and not in the directory made current here, yet it must be
  // found; afterwards the return directory must be current.
  ASSERT_EQ(chdir(TempPath("elsewhere").c_str()), 0);
  DoorReturn();
  EXPECT_STREQ(ConnectedName, "Far BBS");
  EXPECT_STREQ(CallStart, " 9:30.00");
  EXPECT_EQ(CapturePages, 7);
  EXPECT_EQ(Connected, 1);
  EXPECT_EQ(Quiet, 1);
  EXPECT_EQ(BellFrequency, 933);
  EXPECT_STREQ(StartDirectory, "/start");
  EXPECT_EQ(DoorPassThrough.doorInfoName, "INFO NAME");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), TempDir());
  // The status line shows the name, the timer of a call since 9:30 and nothing else broken.
  StatusLineDraw();
  EXPECT_NE(ScreenRow(25).find("Far BBS"), std::string::npos) << ScreenRow(25);
  EXPECT_NE(ScreenRow(25).find(" 0:30"), std::string::npos) << ScreenRow(25);
}

TEST_F(ShellTest, DoorReturnFromADropFileCutShortRestoresOnlyWhatWasRead) {
  DoorFile f;
  f.statusName = "Half BBS";
  f.captureCount = 3;
  f.startDirectory = "/never";
  f.state.quiet = 1;
  const std::string text = DropFileText(f);
  size_t at = 0;
  for (int i = 0; i < 12; ++i) at = text.find("\r\n", at) + 2;
  WriteTempFile("KXDOOR.DAT", text.substr(0, at));
  std::strcpy(StartDirectory, "/kept");
  Quiet = 0;
  DoorReturn();
  EXPECT_STREQ(ConnectedName, "Half BBS");
  EXPECT_EQ(CapturePages, 3);
  EXPECT_STREQ(StartDirectory, "/kept");
  EXPECT_EQ(Quiet, 0);
}

TEST_F(ShellTest, DoorReturnFromADropFileWithOverLongLinesKeepsEachFieldInItsBounds) {
  std::string text;
  for (int line = 1; line <= kDropFileLines; ++line)
    text += (line == 25 ? DropStateLineText(DoorStateLine{}) : std::string(100000, 'z')) + "\r\n";
  WriteTempFile("KXDOOR.DAT", text);
  DoorReturn();
  // Each field has its own bound, here 30, 60, 13 and 60 characters, so one common limit would not
  // do.
  EXPECT_STREQ(ConnectedName, std::string(30, 'z').c_str());
  EXPECT_STREQ(CurrentCall.dialString, std::string(60, 'z').c_str());
  EXPECT_STREQ(CurrentCall.logonScript, std::string(13, 'z').c_str());
  EXPECT_EQ(std::string(StartDirectory).size(), 60u);
}

TEST_F(ShellTest, DoorReturnWithoutADropFileRestoresNothing) {
  std::strcpy(ConnectedName, "");
  DoorReturn();
  EXPECT_STREQ(ConnectedName, "");
  EXPECT_EQ(Connected, 0);
}

std::string resultsDirectory;
char resultsAction = 0;
// Notes the current directory at the moment of the call, since DoorReturn changes it again before
// the test can look. An empty text stands for a failed getcwd.
void RecordResults(const DoorTransfer&, char action) {
  char cwd[4096];
  resultsDirectory = getcwd(cwd, sizeof cwd) ? cwd : "";
  resultsAction = action;
}

TEST_F(ShellTest, AfterAnOverlayProtocolTheResultsAreCollectedInTheWorkDirectory) {
  mkdir(TempPath("up").c_str(), 0755);
  // The work directory lies inside the transfer directory, so DoorReturn has to go there for the
  // results and then on to the return directory.
  mkdir(TempPath("up/KX$WORK$").c_str(), 0755);
  DoorFile f;
  f.transfer.returnDirectory = TempDir();
  f.transfer.transferDirectory = TempPath("up");
  f.transfer.title = "Zmodem RX: ";
  WriteTempFile("KXDOOR.DAT", DropFileText(f));
  ExecState[3] = 'E';
  utilityHooks.transferResults = RecordResults;
  // Cleared so that a directory recorded earlier cannot satisfy the check.
  resultsDirectory.clear();
  DoorReturn();
  EXPECT_EQ(resultsAction, 'R');
  EXPECT_EQ(resultsDirectory, TempPath("up/KX$WORK$"));
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), TempDir());
}

}  // namespace
