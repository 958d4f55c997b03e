// The waiting commands under the fake clock, against a remote that answers what is sent:
// WAIT with its time-out and the WHEN replies, GETLN, TWAIT, AWAIT, AUTOBAUD; and the
// screen commands kept inside the screen.
#include <string>

#include "console/video.h"
#include "console/window.h"
#include "serial/uart.h"
#include "tests/script/script_fixture.h"
#include "transfer/framing.h"

namespace {

struct WaitCase {
  const char* name;
  std::string line;
};

class WaitForms : public ScriptTest, public ::testing::WithParamInterface<WaitCase> {};

// Each form waits for CONNECT: it arrives after 25 s, and SEND shows the wait succeeded.
TEST_P(WaitForms, WaitForConnect) {
  remote.rules = {{"", "RING\r\nCONNECT 2400\r\n", 25000}};
  RunLines({GetParam().line, "SEND %FAIL"});
  EXPECT_EQ(TakeSent(), "0");
}

const WaitCase kWaitForms[] = {
    {"SecondsForText", "WAIT 30 FOR CONNECT"},
    {"SecondsText", "WAIT 30 CONNECT"},
    {"TextAloneWaitsForty", "WAIT CONNECT"},
    {"ForText", "WAIT FOR connect"},
};
INSTANTIATE_TEST_SUITE_P(Wait, WaitForms, ::testing::ValuesIn(kWaitForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptTest, WaitTimesOutWithTheMessageAndFail) {
  const int64_t start = PcNowMs();
  RunLines({"WAIT 5 FOR login:", "SEND %FAIL"});
  EXPECT_EQ(TakeSent(), "1");
  EXPECT_GE(PcNowMs() - start, 5000);
  EXPECT_LT(PcNowMs() - start, 6000);
  EXPECT_TRUE(Has(ScreenText(), "ERROR: Timeout WAITing for \"LOGIN:\"")) << ScreenText();
}

TEST_F(ScriptTest, WaitWithoutSecondsGivesUpAfterFortySeconds) {
  const int64_t start = PcNowMs();
  RunLines({"WAIT CONNECT"});
  EXPECT_GE(PcNowMs() - start, 40000);
  EXPECT_LT(PcNowMs() - start, 41000);
}

TEST_F(ScriptTest, EveryReceivedCharacterRestartsTheWaitClock) {
  // One character every 4 s for 24 s: a 5 s wait never times out, then the text comes.
  for (int i = 1; i <= 6; ++i) remote.rules.push_back({"", "x", 4000});
  remote.rules.push_back({"", "go", 4000});
  RunLines({"WAIT 5 go", "SEND %FAIL"});
  EXPECT_EQ(TakeSent(), "0");
}

TEST_F(ScriptTest, WhenAnswersEveryMorePromptOnce) {
  remote.rules = {
      {"", "page 1 More? ", 500}, {"\r", "page 2 More? ", 500}, {"\r", "page 3 Main menu: ", 500}};
  RunLines({"WHEN MORE? |", "WAIT 20 FOR \"menu:\"", "SEND %FAIL"});
  EXPECT_EQ(TakeSent(), "\r\r0");
}

TEST_F(ScriptTest, WhenThenFormAndReuseOfTheSamePattern) {
  remote.rules = {{"", "Name? ", 100}, {"sam", "Pass? ", 100}, {"pw", "ok>", 100}};
  RunLines(
      {"WHEN \"Name?\" THEN wrong", "WHEN \"name?\" THEN sam", "WHEN Pass? pw|", "WAIT 10 ok>"});
  EXPECT_EQ(TakeSent(), "sampw\r");
}

TEST_F(ScriptTest, SeventhWhenTakesTheSlotsInRotation) {
  RunLines({"WHEN a 1", "WHEN b 2", "WHEN c 3", "WHEN d 4", "WHEN e 5", "WHEN f 6", "WHEN g 7",
            "WHEN h 8", "SEND \"\""});
  // Variables and slots are cleared only at the next outermost start: the slots are read here.
  EXPECT_STREQ(scriptState.when[0].pattern, "G");
  EXPECT_STREQ(scriptState.when[1].pattern, "H");
  EXPECT_STREQ(scriptState.when[2].pattern, "C");
}

TEST_F(ScriptTest, WhenWithoutReplyLeavesItsSlotFree) {
  RunLines({"WHEN a 1", "WHEN a"});
  EXPECT_STREQ(scriptState.when[0].reply, "");
}

TEST_F(ScriptTest, GetLineReadsOneLineWithoutItsEnd) {
  remote.rules = {{"", "\r\n  Hello there\r\nnext", 1000}};
  RunLines({"GETLN 4", "SEND %4"});
  EXPECT_EQ(TakeSent(), "Hello there");
}

TEST_F(ScriptTest, GetLineGivesUpAfterTwentySeconds) {
  const int64_t start = PcNowMs();
  RunLines({"GETLN V2", "SEND [%2]"});
  EXPECT_EQ(TakeSent(), "[]");
  EXPECT_GE(PcNowMs() - start, 20000);
}

TEST_F(ScriptTest, GetLineOfReceivedQuotesStaysOneToken) {
  remote.rules = {{"", "x\" HANG-UP \"y\r\n", 100}};
  RunLines({"GETLN 1", "SEND %1 !"});
  // The received text is one token: SEND joins it to the next one, and HANG-UP never runs.
  EXPECT_EQ(TakeSent(), "x\" HANG-UP \"y!");
}

TEST_F(ScriptTest, TwaitPausesAndIgnoresEsc) {
  const int64_t start = PcNowMs();
  TypeKeysAt(start + 500, "\x1b");
  RunLines({"TWAIT 1500", "SEND after"});
  EXPECT_GE(PcNowMs() - start, 1500);
  EXPECT_EQ(TakeSent(), "after");
}

TEST_F(ScriptTest, AwaitWaitsForTheTimeOfDay) {
  // The clock starts at 10:00:00.
  RunLines({"AWAIT 10:01:30", "SEND now"});
  EXPECT_GE(PcNowMs(), 90000);
  EXPECT_EQ(TakeSent(), "now");
  EXPECT_TRUE(Has(ScreenText(), "Waiting for : 10:01:30")) << ScreenText();
}

TEST_F(ScriptTest, AwaitEndsWithEsc) {
  TypeKeysAt(PcNowMs() + 2000, "\x1b");
  RunLines({"AWAIT 11.30", "SEND no"}, "AW.SCR");
  EXPECT_EQ(TakeSent(), "");
  EXPECT_TRUE(Has(ScreenText(), "AW.SCR script canceled."));
}

TEST_F(ScriptTest, AutobaudWithoutAnswerSkipsToEnd) {
  RunLines({"AUTOBAUD", "SEND skipped", " end ", "SEND after"});
  const std::string sent = TakeSent();
  EXPECT_EQ(sent, std::string(15, '\r') + "after");
  EXPECT_TRUE(Has(ScreenText(), "No response from host."));
}

TEST_F(ScriptTest, AutobaudStopsWhenTheRemoteAnswers) {
  remote.rules = {{"  ", "hello"}};
  RunLines({"AUTOBAUD x", "SEND ok"});
  EXPECT_EQ(TakeSent(), "  ok");
}

// --- Screen commands stay on the screen ---------------------------------------------------

TEST_F(ScriptTest, WindowCoordinatesAreClippedToTheScreen) {
  RunLines({"MKWIN -5 2 200 90 Big", "WRITE x", "SEND %FAIL"});
  // The window was opened inside the screen and closed when the script ended.
  EXPECT_EQ(WinCount, 0);
  EXPECT_EQ(TakeSent(), "0");
}

TEST_F(ScriptTest, EleventhWindowIsAScriptError) {
  std::vector<std::string> lines;
  for (int i = 0; i < 10; ++i) lines.push_back("MKWIN 1 1 40 10 w");
  lines.push_back("SEND ten");
  RunLines(lines);
  EXPECT_EQ(TakeSent(), "ten");
  lines.back() = "MKWIN 1 1 40 10 w";
  lines.push_back("SEND eleven");
  RunLines(lines);
  EXPECT_EQ(TakeSent(), "");
  EXPECT_EQ(WinCount, 0);
}

TEST_F(ScriptTest, WindowWithoutInnerAreaIsAScriptError) {
  RunLines({"MKWIN 10 10 11 10 tiny", "SEND notreached"});
  EXPECT_TRUE(Has(ScreenText(), "ERROR: Bad window, MKWIN 10 10 11 10"));
  EXPECT_EQ(TakeSent(), "");
}

TEST_F(ScriptTest, GotoXyIsClippedToTheWindow) {
  RunLines({"GOTOXY 99 -4", "WRITE Z", "GOTOXY 3 99", "WRITE Y"});
  EXPECT_EQ(Cells(80, 1, 1), "Z");
  EXPECT_EQ(Cells(3, 24, 1), "Y");
}

TEST_F(ScriptTest, ColoursAreLimitedToPcColours) {
  RunLines({"SETCOLOR 200 -3", "WRITE c"});
  EXPECT_EQ(Foreground, 15);
  EXPECT_EQ(Background, 0);
  RunLines({"SETCOLOR 130 9"});
  EXPECT_EQ(Foreground, 130);
  EXPECT_EQ(Background, 7);
}

TEST_F(ScriptTest, CallNestingIsBoundedWithAClearMessage) {
  WriteTempFile("SELF.SCR", "SEND >\r\nCALL self\r\nSEND <\r\n");
  RunScript("SELF");
  const std::string sent = TakeSent();
  EXPECT_EQ(sent, std::string(kScriptNestMax, '>') + std::string(kScriptNestMax - 1, '<'));
  EXPECT_TRUE(Has(ScreenText(), "ERROR: Scripts nested too deep, CALL self")) << ScreenText();
  EXPECT_EQ(scriptState.depth, 0);
}

int answers[3];
bool peerHeard = true;

// The background work of each keyboard poll, between the lines of the script: it stands for
// a transfer started there and asks the transfer's three questions, with 7 errors counted and
// a byte from the peer since the transfer began, or none.
int AskLikeATransfer(int) {
  if (ScriptDepth() == 0 || transferHooks.ask == nullptr) return 0;
  transferErrorsAll = 7;
  scriptState.transferRxHead = uint16_t(comPort.rxHead - (peerHeard ? 1 : 0));
  answers[0] = transferHooks.ask(kAskOverwrite, "FILE.TXT");
  answers[1] = transferHooks.ask(kAskContinue, nullptr);
  answers[2] = transferHooks.ask(kAskStop, nullptr);
  return 0;
}

TEST_F(ScriptTest, TransferQuestionsGetTheScriptsAnswerWhileAScriptRuns) {
  struct Case {
    const char* setLine;
    bool heard;  // the peer sent something since the transfer began
    int goOn;    // the answer to "Continue?" after too many errors (0: put on the screen)
  };
  for (const Case& c :
       {Case{"V1 = x", true, 'Y'}, Case{"V1 = x", false, 'N'}, Case{"SET ERRORS 8", true, 'Y'},
        Case{"SET ERRORS 7", true, 'N'}, Case{"SET ERRORS ask", false, 0}}) {
    SCOPED_TRACE(c.setLine);
    peerHeard = c.heard;
    answers[0] = answers[1] = answers[2] = -1;
    consoleHooks.backgroundPoll = AskLikeATransfer;
    RunLines({c.setLine, "SEND x", "SEND y"});
    EXPECT_EQ(answers[0], 'N');  // an existing file is kept
    EXPECT_EQ(answers[1], c.goOn);
    EXPECT_EQ(answers[2], 'N');  // Esc stops the transfer
    EXPECT_EQ(transferHooks.ask, nullptr);
  }
}

TEST_F(ScriptTest, SpawnGetsTheProgramAndItsArgumentsAsWords) {
  static std::vector<std::string> words;
  words.clear();
  consoleHooks.backgroundPoll = [](int) {
    const char* w[15] = {};
    const int n = ScriptCommandWords(w, 15);
    if (n > 0 && words.empty()) words.assign(w, w + n);
    return 0;
  };
  RunLines({"SEND \"a b\" c", "V1 = x"});
  // The first poll after the SEND line sees its tokens.
  EXPECT_EQ(words, (std::vector<std::string>{"a b", "c"}));
}

}  // namespace
