// The modem layer over the scripted line: command strings, result-line matching, connect
// handling, hang-up, the transfer carrier check, alarms and the timed key wait.
#include "tests/serial/serial_fixture.h"

namespace {

class ModemTest : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    Open();
    // Drops anything sent while the port was opened, so that sent[0] is the first character of the
    // test itself.
    line.sent.clear();
    WinOpen(1, 1, 80, 10, "");  // the call-progress window the results are shown in
  }
  // Reads one result after the reply has arrived; the reply comes 5 ms from now.
  int ReadReply(const std::string& reply, int column = 2, int row = 2) {
    // The arrival is set 5 ms ahead and the clock moved 10 ms, so the reply is waiting when the
    // read starts. Window position 2, 2 shows up in screen row 3, which the tests look at.
    line.ArriveAt(PcNowMs() + 5, reply);
    DelayMs(10);
    return ModemReadResult(column, row);
  }
  std::string Row(int row) { return ScreenRow(row); }
};

// ---- ModemSend -------------------------------------------------------------------------

TEST_F(ModemTest, SendPacesEachCharacterThenFlushes) {
  // The last character goes out at 99 ms and the wait after it lasts 400 ms, so a reply at 300 ms
  // falls inside the wait and is flushed. The '|' is sent as CR.
  line.ArriveAt(PcNowMs() + 300, "AT\r\r\nOK\r\n");  // echo and reply
  int64_t start = PcNowMs();
  ModemSend("AT|");
  ASSERT_EQ(line.SentText(), "AT\r");
  EXPECT_EQ(line.sent[0].atMs - start, 33);
  EXPECT_EQ(line.sent[1].atMs - start, 66);
  EXPECT_EQ(line.sent[2].atMs - start, 99);
  EXPECT_EQ(PcNowMs() - start, 99 + 400);
  EXPECT_EQ(ComRxCount(), 0);  // the echo and the OK are dropped
}

TEST_F(ModemTest, EmptyStringSendsNothingButSetsActivity) {
  // Static, because the hook is a lambda without captures; it is set to 0 again since it outlives
  // a single run of the test.
  static int activity = 0;
  activity = 0;
  serialHooks.setActivity = [] { ++activity; };
  line.Arrive("kept");
  DelayMs(5);
  int64_t start = PcNowMs();
  ModemSend("");
  EXPECT_EQ(activity, 1);
  EXPECT_EQ(PcNowMs(), start);
  // With nothing to send there is neither a wait nor a flush, so the four bytes of "kept" are
  // still there.
  EXPECT_EQ(ComRxCount(), 4);
  EXPECT_EQ(line.SentText(), "");
}

TEST_F(ModemTest, TildeDrainsAndPausesTheTildeDelay) {
  Settings.tildeDelayMs = 700;
  int64_t start = PcNowMs();
  ModemSend("~+++~ATH|");
  // A '~' is never sent, but it costs its 33 ms slot and then the pause. The second one sits
  // between the third "+" and the "A", which are sent[2] and sent[3].
  ASSERT_EQ(line.SentText(), "+++ATH\r");
  // 33 ms, then the 700 ms tilde pause before the first "+".
  EXPECT_EQ(line.sent[0].atMs - start, 33 + 700 + 33);
  EXPECT_EQ(line.sent[3].atMs - line.sent[2].atMs, 33 + 700 + 33);
}

// ---- ModemReadResult matching ----------------------------------------------------------

struct MatchCase {
  const char* name;
  const char* reply;
  int expect;
};

TEST_F(ModemTest, ResultTableMatchesWholeItems) {
  // An entry holds the number, a comma, and then the words, with '|' between alternatives.
  std::snprintf(Settings.resultCodes[7], sizeof Settings.resultCodes[7], "7,BUSY|LINE BUSY");
  // A reply has to match an item to its end: "1" is not "11", RING is not RINGING, and "NO CARR"
  // gives nothing. A match may begin after a blank inside the item, though, so "CARRIER" alone is
  // still 3.
  const MatchCase cases[] = {
      {"VerbalOk", "OK\r\n", 0},
      {"NumericOk", "0\r", 0},
      {"NumericEleven", "11\r", 11},
      {"OneDoesNotMatchEleven", "1\r", 1},
      {"RingDoesNotMatchRinging", "RING\r\n", 2},
      {"Ringing", "RINGING\r\n", 11},
      {"NoCarrier", "NO CARRIER\r\n", 3},
      {"Busy", "BUSY\r\n", 7},
      {"AlternativeWords", "LINE BUSY\r\n", 7},
      {"AlternativeNumber", "7\r", 7},
      {"NoAnswer", "NO ANSWER\r\n", 8},
      {"LastWordsAfterABlankMatch", "CARRIER\r\n", 3},
      {"PartOfAWordIsNoMatch", "NO CARR\r\n", kResultNothing},
      {"Garbage", "#$%&\r\n", kResultNothing},
      {"EchoOfDial", "ATDT5551212\r\n", kResultNothing},
      {"FirstCharacterCr", "\r\nOK\r\n", kResultCarriageReturn},
  };
  for (const MatchCase& c : cases) {
    // Bytes that one case leaves unread would otherwise be taken as the start of the next reply.
    ComFlushRx();
    EXPECT_EQ(ReadReply(c.reply), c.expect) << c.name;
  }
}

TEST_F(ModemTest, NothingWaitingGivesNothingWithinTenMs) {
  int64_t start = PcNowMs();
  EXPECT_EQ(ModemReadResult(2, 2), kResultNothing);
  EXPECT_LE(PcNowMs() - start, 12);
}

TEST_F(ModemTest, ControlCharacterBeforeTheLineIsSkipped) {
  // A leading line feed is passed over, unlike a leading CR, which has a result of its own in the
  // table above.
  EXPECT_EQ(ReadReply("\nOK\r"), 0);
}

TEST_F(ModemTest, FirstCharacterWithBitSevenIsTakenWithoutIt) {
  // 0xCF without bit 7 is 0x4F, the letter O, so the line reads "OK".
  EXPECT_EQ(ReadReply("\xCFK\r"), 0);
}

TEST_F(ModemTest, LineEndsAfterFourSecondsWithoutAByte) {
  line.ArriveAt(PcNowMs() + 5, "BUSY");
  DelayMs(10);
  int64_t start = PcNowMs();
  // No CR ever comes; the silence ends the line, and what was read is still matched.
  EXPECT_EQ(ModemReadResult(2, 2), 7);
  EXPECT_GE(PcNowMs() - start, 4000);
  EXPECT_LT(PcNowMs() - start, 4200);
}

TEST_F(ModemTest, LongLineIsCutAtEightyCharacters) {
  EXPECT_EQ(ReadReply(std::string(100, 'X') + "\r\n"), kResultNothing);
  // 102 bytes arrive and 80 are taken, which leaves 20 X, the CR and the LF.
  EXPECT_EQ(ComRxCount(), 22);  // the rest of the line stays for the next read
}

TEST_F(ModemTest, UnknownLineIsShownWithQuestionMarks) {
  EXPECT_EQ(ReadReply("HELLO\r\n"), kResultNothing);
  EXPECT_NE(Row(3).find("HELLO ??"), std::string::npos) << ScreenText();
}

TEST_F(ModemTest, EchoedDialCommandIsDroppedSilently) {
  EXPECT_EQ(ReadReply("ATDT5551212\r\n"), kResultNothing);
  EXPECT_EQ(Row(3).find("ATDT"), std::string::npos) << ScreenText();
}

TEST_F(ModemTest, SilentReadShowsNothing) {
  // Column and row 0 ask for a read without display.
  EXPECT_EQ(ReadReply("HELLO\r\n", 0, 0), kResultNothing);
  EXPECT_EQ(ScreenText().find("HELLO"), std::string::npos);
}

// ---- CONNECT handling ------------------------------------------------------------------

struct ConnectCase {
  const char* name;
  const char* reply;
  // The rate of the port before the reply comes in.
  uint32_t lineRate;
  // When set, the port keeps its rate whatever speed the modem reports.
  bool fixedDte;
  int expect;
  // The port rate and the link rate are checked separately because they may differ: after "CONNECT
  // 1200" a 9600 port goes down to 1200 with the link, but a 19200 port stays and only the link
  // becomes 1200.
  uint32_t lineAfter;
  uint32_t linkAfter;
  const char* shown;
};

TEST_F(ModemTest, ConnectRates) {
  const ConnectCase cases[] = {
      {"BareConnectAtSlowPortIsPortRate", "CONNECT\r\n", 2400, false, 1, 2400, 2400, "CONNECT"},
      {"NumericOneShowsPortRate", "1\r", 2400, false, 1, 2400, 2400, "CONNECT 2400"},
      {"BareConnectAtFastPortLowersIt", "CONNECT\r\n", 9600, false, 1, 300, 300, "CONNECT"},
      {"Connect1200LowersA9600Port", "CONNECT 1200\r\n", 9600, false, 5, 1200, 1200,
       "CONNECT 1200"},
      {"Connect1200Keeps19200Port", "CONNECT 1200\r\n", 19200, false, 5, 19200, 1200,
       "CONNECT 1200"},
      {"FixedDteKeepsThePort", "CONNECT 1200\r\n", 9600, true, 5, 9600, 1200, "CONNECT 1200"},
      {"UnknownSpeedIsEighteen", "CONNECT 14400/V42\r\n", 9600, false, 18, 9600, 14400,
       "CONNECT 14400/V42"},
      {"ConnectFastIs300", "CONNECT FAST\r\n", 19200, false, 18, 19200, 300, "CONNECT FAST"},
      {"NumericFifteenIsEcc", "15\r", 2400, false, 15, 1200, 1200, "CONNECT 1200/ECC"},
      {"NumericFiveShowsRate", "5\r", 2400, false, 5, 1200, 1200, "CONNECT 1200"},
      {"NumericEighteen", "18\r", 2400, false, 18, 2400, 19200, "CONNECT 19200/ECC"},
      {"SpeedWithoutDivisorTakesTheRateBelow", "CONNECT 7200\r\n", 9600, false, 18, 4800, 7200,
       "CONNECT 7200"},
      {"TruncatedIs300", "CONNECT \r\n", 2400, false, 18, 2400, 2400, "CONNECT"},
      {"HugeSpeedIs300", "CONNECT 99999999999\r\n", 2400, false, 18, 2400, 2400, "CONNECT 9"},
  };
  for (const ConnectCase& c : cases) {
    comPort.lineRate = c.lineRate;
    ComSetLine(c.lineRate, c.lineRate, 1, 8, 0);
    FlagSet(Settings.fixedDteRate, c.fixedDte);
    ClearWindow();
    // Removes the entries made by the setup above, so that a format entry found later comes from
    // the reply.
    line.log.clear();
    ComFlushRx();
    EXPECT_EQ(ReadReply(c.reply), c.expect) << c.name;
    EXPECT_EQ(comPort.lineRate, c.lineAfter) << c.name;
    EXPECT_EQ(comPort.linkRate, c.linkAfter) << c.name;
    EXPECT_NE(Row(3).find(c.shown), std::string::npos) << c.name << ": " << Row(3);
    // The UART runs at the port rate (a rate it can be programmed for).
    char expect[40];
    std::snprintf(expect, sizeof expect, "format %u 8N1", c.lineAfter);
    // Only a changed rate has to show up in the log; a port that keeps its rate need not be
    // programmed again.
    if (c.lineAfter != c.lineRate) {
      EXPECT_TRUE(line.Logged(expect)) << c.name;
    }
  }
}

TEST_F(ModemTest, ErrorSoundsTheAlarmAndWaits) {
  Quiet = 0;
  int64_t start = PcNowMs();
  EXPECT_EQ(ReadReply("4\r"), 4);
  EXPECT_NE(Row(3).find("ERROR"), std::string::npos) << Row(3);
  EXPECT_EQ(speaker.tones.size(), 150u);  // 75 pairs
  // A pair is two tones of 32 ms, so 75 pairs take 4800 ms, on top of a wait of four seconds.
  EXPECT_GE(PcNowMs() - start, 4000 + 75 * 64);
}

TEST_F(ModemTest, NumericVoiceShowsWords) {
  EXPECT_EQ(ReadReply("12\r"), 12);
  EXPECT_NE(Row(3).find("VOICE"), std::string::npos) << Row(3);
}

// ---- Hang-up ---------------------------------------------------------------------------

TEST_F(ModemTest, HangUpSendsTheHangupStringThenTheInit) {
  static int ended = 0;
  ended = 0;
  serialHooks.endCall = [] { ++ended; };
  std::snprintf(Settings.modemInit, sizeof Settings.modemInit, "ATZ|");
  // Hanging up must also switch XOFF handling off again, which is checked below.
  ComXoffPause(1);
  ModemHangUp();
  EXPECT_EQ(line.SentText(), "+++ATH\rATZ\r");
  EXPECT_EQ(comPort.honourXoff, 0);
  EXPECT_EQ(ended, 1);
  // The first close takes the window from SetUp and the second finds none, so the hang-up has
  // closed whatever it opened itself.
  EXPECT_NE(WinClose(), 0);  // only the test's window is left
  EXPECT_EQ(WinClose(), 0);
  // One second of silence before and after "+++".
  EXPECT_GE(line.sent[3].atMs - line.sent[2].atMs, 1000);
}

TEST_F(ModemTest, EmptyHangupStringDropsDtrForASecond) {
  Settings.hangupString[0] = '\0';
  std::snprintf(Settings.modemInit, sizeof Settings.modemInit, "AT|");
  ModemHangUp();
  // LoggedAt is negative for an entry that is not there, hence the check before the difference is
  // taken.
  int64_t off = line.LoggedAt("dtr off rts off"), on = line.LoggedAt("dtr on rts on");
  ASSERT_GE(off, 0);
  EXPECT_EQ(on - off, 1000);
  EXPECT_EQ(line.SentText(), "AT\r");
}

// ---- Transfers -------------------------------------------------------------------------

int16_t alive = 1;

TEST_F(ModemTest, CarrierLossEndsTheTransfer) {
  static int ended = 0;
  ended = 0;
  // The flag is shared by several tests, so each sets it before handing its address to the hook.
  alive = 1;
  serialHooks.transferAlive = &alive;
  serialHooks.endCall = [] { ++ended; };
  EXPECT_EQ(TransferAbortCheck(), 0);
  EXPECT_EQ(alive, 1);
  // Carrier detect is missing from these lines, which is how the loss is simulated.
  line.lines = kLineCts | kLineDsr;
  TypeKeysAt(PcNowMs() + 3000, "x");  // ends the alarm
  TransferAbortCheck();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(ended, 1);
  // The check may return only after the key has ended the alarm.
  EXPECT_GE(PcNowMs(), 3000);
}

TEST_F(ModemTest, ForcedCarrierIgnoresTheLoss) {
  alive = 1;
  serialHooks.transferAlive = &alive;
  FlagSet(Settings.carrierForced, true);
  line.lines = kLineCts | kLineDsr;
  TransferAbortCheck();
  EXPECT_EQ(alive, 1);
}

TEST_F(ModemTest, EscRunsTheContinuePrompt) {
  // The return type is spelled out because the bare constant would make the lambda return int.
  serialHooks.continuePrompt = []() -> uint8_t { return 0x18; };
  TypeKeys("\x1b");
  EXPECT_EQ(TransferAbortCheck(), 0x18);
}

TEST_F(ModemTest, OwnContinuePromptAnswers) {
  alive = 1;
  serialHooks.transferAlive = &alive;
  TypeKeys("\x1b");
  // The answer is timed to come after the Esc has been taken. "y" lets the transfer go on, while
  // "n" below also clears the alive flag.
  TypeKeysAt(PcNowMs() + 100, "y");
  EXPECT_EQ(TransferAbortCheck(), 0x15);
  EXPECT_EQ(alive, 1);
  TypeKeys("\x1b");
  TypeKeysAt(PcNowMs() + 100, "n");
  EXPECT_EQ(TransferAbortCheck(), 0x18);
  EXPECT_EQ(alive, 0);
}

// ---- Alarms and the timed key wait -----------------------------------------------------

TEST_F(ModemTest, AlarmPairsAtTheBellFrequencies) {
  Quiet = 0;
  // The result 0 means the alarm ran to its end without a key. Kind 2 has 34 pairs, so 68 tones.
  EXPECT_EQ(Alarm(2), 0);
  ASSERT_EQ(speaker.tones.size(), 2u * 34);
  EXPECT_EQ(speaker.tones[0].frequencyHz, 660);
  EXPECT_EQ(speaker.tones[0].durationMs, 32);
  EXPECT_EQ(speaker.tones[1].frequencyHz, 1650);
  EXPECT_EQ(speaker.tones[1].durationMs, 32);
}

TEST_F(ModemTest, KeyEndsTheAlarm) {
  Quiet = 0;
  TypeKeysAt(PcNowMs() + 200, "k");
  // A key makes the result 1. At 64 ms a pair, 200 ms leave time for only a few of the 75 pairs.
  EXPECT_EQ(Alarm(0), 1);
  EXPECT_LT(speaker.tones.size(), 150u);
}

TEST_F(ModemTest, QuietAlarmIsSilentAndQuick) {
  Quiet = 1;
  int64_t start = PcNowMs();
  EXPECT_EQ(Alarm(0), 0);
  EXPECT_TRUE(speaker.tones.empty());
  EXPECT_EQ(PcNowMs(), start);
}

TEST_F(ModemTest, AlarmUntilKeyWaitsForTheKey) {
  Quiet = 1;
  // A quiet alarm takes no time at all, so the 30 seconds come entirely from waiting for the key.
  TypeKeysAt(PcNowMs() + 30000, "q");
  AlarmUntilKey(0);
  EXPECT_GE(PcNowMs(), 30000);
}

TEST_F(ModemTest, WaitKeyTimedRunsOutWithY) {
  int64_t start = PcNowMs();
  // The argument counts steps of about 10 ms, so 400 is a little over four seconds. Running out
  // counts as a yes.
  EXPECT_EQ(WaitKeyTimed(400), 'Y');
  EXPECT_GT(PcNowMs() - start, 4000);
  EXPECT_LT(PcNowMs() - start, 4100);
}

TEST_F(ModemTest, WaitKeyTimedReturnsTheKeyUpperCased) {
  TypeKeysAt(PcNowMs() + 1000, "n");
  EXPECT_EQ(WaitKeyTimed(400), 'N');
}

}  // namespace
