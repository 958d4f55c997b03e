// Whole scripts through RunScript: the line cycle, labels and GOTO, CASE blocks, CALL, CHAIN,
// CYCLE, the cancel key, echo, and the messages of bad scripts.
#include <filesystem>
#include <string>

#include "base/flags.h"
#include "base/settings.h"
#include "tests/script/script_fixture.h"

namespace {

// Each test writes a script into the temporary directory, runs it to its end and then checks what
// reached the line, the screen or the global state. RunLines does both steps for the main script;
// scripts reached through CALL or CHAIN must be written before it. Nothing can step in while a
// script runs, so keys and the remote's replies are queued beforehand, with times of the test
// clock where the moment matters. A trailing SEND often serves as a probe: its text on the line
// shows that the script got that far, and its absence that it ended earlier.
TEST_F(ScriptTest, WriteAndWriteLnShowTokensWithoutBlanks) {
  RunLines({"WRITE a b", "WRITELN \" c\"", "WRITELN next"});
  EXPECT_TRUE(Has(ScreenText(), "ab c\nnext")) << ScreenText();
}

TEST_F(ScriptTest, CommentsLabelsAndBlankLinesDoNothing) {
  RunLines({"; WRITELN comment", ":LABEL", "", "   ", "WRITELN done"});
  EXPECT_FALSE(Has(ScreenText(), "comment"));
  EXPECT_TRUE(Has(ScreenText(), "done"));
}

TEST_F(ScriptTest, SendGoesToTheLineAndSendLnEndsWithReturn) {
  RunLines({"V3 = \"hello world\"", "SEND %3", "SENDLN x y"});
  EXPECT_EQ(TakeSent(), "hello worldxy\r");
}

// Without quotes the line splits at blanks and only the first word becomes the value; the quoted
// form in the test above keeps both words.
TEST_F(ScriptTest, AssignmentWithoutQuotesKeepsOneWord) {
  RunLines({"V3 = hello world", "SEND %3"});
  EXPECT_EQ(TakeSent(), "hello");
}

TEST_F(ScriptTest, VariablesAreClearedWhenTheOutermostScriptEnds) {
  RunLines({"V1 = kept"});
  EXPECT_EQ(Var(1), "");
  EXPECT_EQ(scriptState.depth, 0);
  EXPECT_EQ(ScriptActive, 0);
}

TEST_F(ScriptTest, FailFlagIsKeptWhenAScriptStarts) {
  // Set before the run: a start that cleared the flag would send 0.
  scriptState.fail = 1;
  RunLines({"SEND %FAIL"});
  EXPECT_EQ(TakeSent(), "1");
}

TEST_F(ScriptTest, GotoForwardNeedsNoRewind) {
  RunLines({"GOTO SKIP", "WRITELN skipped", ":skip", "WRITELN reached"});
  EXPECT_FALSE(Has(ScreenText(), "skipped"));
  EXPECT_TRUE(Has(ScreenText(), "reached"));
}

TEST_F(ScriptTest, GotoBackwardFindsTheLabelAfterTheRewind) {
  // Each pass adds 1 and gives six digits, 000001, then 000002, both below 000003, so GOTO runs
  // again. At 000003 the condition fails and control falls through to SEND. The leading zeros
  // matter because CASE compares text.
  RunLines({":TOP", "V1 ADD %1 1", "CASE %1", "< 000003", "GOTO top", "ESAC", "SEND %1"});
  EXPECT_EQ(TakeSent(), "000003");
}

TEST_F(ScriptTest, GotoToAMissingLabelEndsSilently) {
  // The only label has another name, so the search runs to the end of the file and the script ends
  // there without a message.
  RunLines({":HERE", "GOTO NOWHERE", "WRITELN after"});
  const std::string screen = ScreenText();
  EXPECT_FALSE(Has(screen, "after"));
  EXPECT_FALSE(Has(screen, "ERROR"));
}

TEST_F(ScriptTest, CaseRunsOnlyTheMatchingBranch) {
  // The final "!" stands after ESAC and shows that normal running resumes once the block is over.
  RunLines({"CASE b", "= A", "SEND a", "= B", "SEND b", "?", "SEND default", "ESAC", "SEND !"});
  EXPECT_EQ(TakeSent(), "b!");
}

TEST_F(ScriptTest, CaseDefaultBranchWhenNothingMatched) {
  RunLines({"CASE z", "= A", "SEND a", "?", "SEND default", "ESAC"});
  EXPECT_EQ(TakeSent(), "default");
}

TEST_F(ScriptTest, CaseLaterConditionsStartActiveBranchesAgain) {
  // Branches do not exclude each other: "abc" contains b, which sends 1, and also equals ABC when
  // case is ignored, which sends 2. Only "?" is passed over, because something matched before it.
  RunLines({"CASE abc", "~ b", "SEND 1", "= ABC", "SEND 2", "?", "SEND 3", "ESAC"});
  EXPECT_EQ(TakeSent(), "12");
}

TEST_F(ScriptTest, CaseComparesTextNotNumbers) {
  // As text "10" sorts before "9", since '1' comes before '9'. A comparison by number would send
  // nothing.
  RunLines({"CASE 10", "< 9", "SEND before", "ESAC"});
  EXPECT_EQ(TakeSent(), "before");
}

TEST_F(ScriptTest, CaseOnAReceivedLine) {
  remote.rules = {{"", "Welcome to KXBBS\r\n"}};
  RunLines({"GETLN V2", "CASE %2", "~ kxbbs", "SEND known", "?", "SEND unknown", "ESAC"});
  EXPECT_EQ(TakeSent(), "known");
}

TEST_F(ScriptTest, CallRunsTheOtherScriptAndComesBack) {
  // The variables are shared by caller and called script: V1 is set in SUB.SCR and read by the
  // caller after the return.
  WriteTempFile("SUB.SCR", "SEND sub\r\nV1 = fromsub\r\n");
  RunLines({"SEND main", "CALL sub", "SEND %1"});
  EXPECT_EQ(TakeSent(), "mainsubfromsub");
}

TEST_F(ScriptTest, ChainHandsOverAndDoesNotComeBack) {
  // V1 must outlive the script that set it: the chained script still sends "kept", although the
  // first script is over.
  WriteTempFile("NEXT.SCR", "SEND next\r\nSEND %1\r\n");
  RunLines({"V1 = kept", "CHAIN next", "SEND notreached"});
  EXPECT_EQ(TakeSent(), "nextkept");
}

TEST_F(ScriptTest, CycleRunsTheScriptCountTimes) {
  // The count is the total number of passes, with the first one included: CYCLE 3 sends three x,
  // not four.
  RunLines({"SEND x", "CYCLE 3"});
  EXPECT_EQ(TakeSent(), "xxx");
}

TEST_F(ScriptTest, CycleWithoutCountRunsTenTimes) {
  RunLines({"SEND x", "CYCLE"});
  EXPECT_EQ(TakeSent(), std::string(10, 'x'));
}

TEST_F(ScriptTest, ControlKeyEndsTheCycleAtTheNextCycle) {
  // The first pass sends x and pauses until about 1000 ms, the second sends x and pauses until
  // about 2000 ms. The key at 1500 ms falls into that second pause, which still runs out; only the
  // CYCLE after it ends the script, hence two x.
  TypeKeysAt(PcNowMs() + 1500, "\x03");
  RunLines({"SEND x", "TWAIT 1000", "CYCLE 50"});
  EXPECT_EQ(TakeSent(), "xx");
}

TEST_F(ScriptTest, EscEndsACycleWithTheCanceledMessage) {
  TypeKeysAt(PcNowMs() + 200, "\x1b");
  RunLines({"SEND xy", "CYCLE 30000"}, "LOOP.SCR");
  const std::string sent = TakeSent();
  // The number of passes in 200 ms depends on the clock time each one takes, so the test only sets
  // bounds: at least two passes of two characters, and far fewer than the 30000 asked for.
  EXPECT_GE(sent.size(), 4u);
  EXPECT_LT(sent.size(), 40u);
  EXPECT_TRUE(Has(ScreenText(), "LOOP.SCR script canceled.")) << ScreenText();
}

TEST_F(ScriptTest, EscInACalledScriptEndsOnlyThatScript) {
  WriteTempFile("INNER.SCR", "SEND in\r\nWAIT 60 NEVER\r\nSEND notreached\r\n");
  // Three seconds is well inside the 60-second WAIT, so Esc meets the inner script while it waits.
  TypeKeysAt(PcNowMs() + 3000, "\x1b");
  RunLines({"CALL inner", "SEND back"});
  const std::string sent = TakeSent();
  EXPECT_EQ(sent.substr(0, 2), "in");
  EXPECT_NE(sent.find("back"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("notreached"), std::string::npos);
  // The message shows the name as CALL gave it, "inner", without the upper case and extension of
  // the file.
  EXPECT_TRUE(Has(ScreenText(), "inner script canceled.")) << ScreenText();
}

TEST_F(ScriptTest, QuitEndsOnlyTheCurrentScript) {
  WriteTempFile("Q.SCR", "SEND q\r\nQUIT\r\nSEND no\r\n");
  RunLines({"CALL q", "SEND yes"});
  EXPECT_EQ(TakeSent(), "qyes");
}

// Unlike QUIT, EXIT in the called script also ends the caller, whose SEND never runs, and sets
// QuitRequested.
TEST_F(ScriptTest, ExitEndsEveryScript) {
  WriteTempFile("X.SCR", "EXIT\r\nSEND no\r\n");
  RunLines({"CALL x", "SEND no"});
  EXPECT_EQ(TakeSent(), "");
  EXPECT_EQ(QuitRequested, 1);
}

TEST_F(ScriptTest, UnknownCommandShowsItsTokensAndEnds) {
  RunLines({"FROBNICATE one two three four five six", "SEND no"});
  // The message holds the command and the four words after it; "five" and "six" are left off.
  EXPECT_TRUE(Has(ScreenText(), "ERROR: Unknown command, FROBNICATE one two three four"))
      << ScreenText();
  EXPECT_FALSE(Has(ScreenText(), "five"));
  EXPECT_EQ(TakeSent(), "");
}

TEST_F(ScriptTest, CommandWordsIgnoreCase) {
  RunLines({"sendln hi"});
  EXPECT_EQ(TakeSent(), "hi\r");
}

TEST_F(ScriptTest, EchoShowsEveryLineCut) {
  const std::string longWord(300, 'w');
  RunLines({"ECHO ON", "V1 = " + longWord});
  const std::string screen = ScreenText();
  EXPECT_TRUE(Has(screen, "ECHO: V1 = www"));
  // 245 characters of the line: "V1 = " and 240 w.
  size_t count = 0;
  for (char c : screen) count += c == 'w';
  // The echoed line runs over several 80-column rows, which ScreenText joins with newlines, so the
  // test counts the letters and does not search for one long run.
  EXPECT_EQ(count, 240u);
  EXPECT_TRUE(Has(screen, "TEST.SCR finished."));
}

TEST_F(ScriptTest, ControlZEndsTheFile) {
  // The hex escape ends before the S, which is no hex digit, so the second line begins with
  // Ctrl-Z. Neither that line nor the one after it runs.
  WriteTempFile("Z.SCR", "SEND a\r\n\x1aSEND b\r\nSEND c\r\n");
  RunScript("Z");
  EXPECT_EQ(TakeSent(), "a");
}

// "SEND " and 373 letters fill the 378 characters exactly, so WRITELN starts the next piece. The
// letters split into four tokens of 82, each followed by one lost letter, and a last token of 41:
// 4 * 82 + 41 = 369.
TEST_F(ScriptTest, LongLineIsReadInPieces) {
  // 378 characters make one line; the rest is read as the next line.
  RunLines({"SEND " + std::string(373, 'a') + "WRITELN tail"});
  // Tokens of 82 characters, each losing the character after it.
  EXPECT_EQ(TakeSent(), std::string(369, 'a'));
  EXPECT_TRUE(Has(ScreenText(), "tail"));
}

TEST_F(ScriptTest, BinaryFileEndsWithAnErrorAndNoCrash) {
  std::string binary;
  // The factor is odd, so every run of 256 steps yields each byte value once, zero and the control
  // characters among them.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919 + 13) % 256);
  WriteTempFile("BIN.SCR", binary);
  RunScript("BIN");
  EXPECT_EQ(scriptState.depth, 0);
}

TEST_F(ScriptTest, MissingScriptAsksAndStopsOnNo) {
  TypeKeys("n");
  RunScript("NOSUCH");
  const std::string screen = ScreenText();
  EXPECT_TRUE(Has(screen, "Cannot locate NOSUCH.SCR.  Continue?")) << screen;
  EXPECT_TRUE(Has(screen, "Script processing terminated."));
}

TEST_F(ScriptTest, MissingScriptAsksForAnotherName) {
  WriteTempFile("REAL.SCR", "SEND real\r\n");
  TypeKeys("y");
  // Keys are taken in the order queued: "y" answers the question, then the name and Enter answer
  // the prompt.
  TypeKeys("real\r");
  RunScript("GONE");
  EXPECT_TRUE(Has(ScreenText(), "Enter the script name:"));
  EXPECT_EQ(TakeSent(), "real");
}

TEST_F(ScriptTest, MissingCalledScriptGivesUpByItself) {
  // No key is queued here: inside a running script the missing file must not wait for an answer,
  // and the caller goes on with its next line.
  RunLines({"CALL gone", "SEND after"});
  EXPECT_TRUE(Has(ScreenText(), "Script processing terminated."));
  EXPECT_EQ(TakeSent(), "after");
}

TEST_F(ScriptTest, ScriptPathIsPutBeforeAPlainName) {
  std::filesystem::create_directory(TempPath("SCR"));
  WriteTempFile("SCR/PATHED.SCR", "SEND pathed\r\n");
  // The current directory is the one above SCR, so the file is found only if the path is put
  // before the name.
  CopyBounded(Settings.scriptPath, (TempDir() + "/SCR").c_str());
  RunScript("pathed");
  EXPECT_EQ(TakeSent(), "pathed");
}

TEST_F(ScriptTest, ScriptFileNameRules) {
  char out[160];
  Settings.scriptPath[0] = 0;
  ScriptFileName("logon", out, sizeof out);
  EXPECT_STREQ(out, "LOGON.SCR");
  CopyBounded(Settings.scriptPath, "C:\\KX\\SCRIPTS");
  ScriptFileName("logon.txt", out, sizeof out);
  EXPECT_STREQ(out, "C:\\KX\\SCRIPTS\\LOGON.TXT");
  // The script path is still set here, but a name with its own drive or directory does not get it.
  // Upper case and the default extension apply all the same.
  ScriptFileName("D:LOGON", out, sizeof out);
  EXPECT_STREQ(out, "D:LOGON.SCR");
  ScriptFileName("sub\\logon", out, sizeof out);
  EXPECT_STREQ(out, "SUB\\LOGON.SCR");
}

TEST_F(ScriptTest, HostIsNotAvailable) {
  RunLines({"HOST", "SEND no"});
  EXPECT_TRUE(Has(ScreenText(), "Host Mode not available in KXO version!"));
  EXPECT_EQ(TakeSent(), "");
}

TEST_F(ScriptTest, BadDirectoryIsAnError) {
  RunLines({"CD /no/such/dir", "SEND no"});
  EXPECT_TRUE(Has(ScreenText(), "ERROR: Bad directory, CD /no/such/dir")) << ScreenText();
  EXPECT_EQ(TakeSent(), "");
}

TEST_F(ScriptTest, DriveLetterLineDoesNothingElse) {
  // Neither line may be taken for an unknown command, which would end the script before SEND.
  RunLines({"C:", "c", "SEND ok"});
  EXPECT_EQ(TakeSent(), "ok");
}

TEST_F(ScriptTest, SingleStepWaitsForAKeyAfterEachLine) {
  const int64_t start = PcNowMs();
  // One key for each of the three lines: the line that turns single step on already waits after
  // itself, so the run lasts until the third key at 3000 ms.
  for (int i = 1; i <= 3; ++i) TypeKeysAt(start + i * 1000, " ");
  RunLines({"SINGLE STEP ON", "SEND a", "SEND b"});
  EXPECT_EQ(TakeSent(), "ab");
  EXPECT_GE(PcNowMs() - start, 3000);
  EXPECT_EQ(scriptState.singleStep, 1);
}

TEST_F(ScriptTest, SwitchesToggleWithoutArgument) {
  // ECHO TRUE turns echo on and the bare ECHO flips it back to 0.
  RunLines({"DUPLEX", "QUIET ON", "ECHO TRUE", "ECHO"});
  EXPECT_EQ(HalfDuplex, 1);
  EXPECT_EQ(Quiet, 1);
  EXPECT_EQ(scriptState.echo, 0);
}

TEST_F(ScriptTest, LogWritesItsTokensWithBlanks) {
  FlagSet(Settings.keepLog, true);
  CopyBounded(Settings.logPath, TempDir().c_str());
  RunLines({"LOG called the board \"\" done"});
  LogReset();
  const std::string log = ReadFile(TempPath("KX.LOG"));
  // The empty token still gets its blanks, hence the two between "board" and "done".
  EXPECT_TRUE(Has(log, "  ; called the board  done")) << log;
}

TEST_F(ScriptTest, TheCommandTableKeepsItsOrder) {
  int count = 0;
  const ScriptCommand* table = ScriptCommandTable(&count);
  ASSERT_EQ(count, 66);
  EXPECT_STREQ(table[0].name, "WRITELN");
  EXPECT_STREQ(table[19].name, "FETCH");
  EXPECT_STREQ(table[46].name, "HOST");
  EXPECT_STREQ(table[count - 1].name, "SINGLE");
  // Every name must lead back to its own entry, so a duplicate name would fail here. A command
  // added to the table changes the count above and may shift the fixed positions.
  for (int i = 0; i < count; ++i) EXPECT_EQ(FindScriptCommand(table[i].name), &table[i]);
}

}  // namespace
