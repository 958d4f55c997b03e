// The terminal loop: received bytes and the download probe, start-up key injection, typed keys
// to the line, local echo, the split-screen chat line and the carrier watch.
#include <cstring>
#include <string>

#include "tests/terminal/terminal_fixture.h"

namespace {

// Drives the terminal code on the emulated PC and checks three results: cells of the screen, bytes
// sent on the line, and the shared globals. Remote bytes go in through Receive, which only fills
// the receive ring; DrainAll, RxDrain or TerminalPass must then run before anything shows. Keys
// enter through the keyboard queue or straight through the dispatch functions. The hooks are
// lambdas without captures or plain functions, so what they count lives in namespace-level
// variables that must be zeroed before use. LoopTest is the common base, and the fixtures derived
// from it add case parameters or the split-screen layout.
int downloads = 0;
// The result matters as much as the count: 1 reports that a download started, so the
// announcement's two zeros stay off the screen. With a hook that returns 0 they are shown.
int CountDownload() {
  ++downloads;
  return 1;
}

class LoopTest : public TerminalTest {
 protected:
  // The base set-up resets the components, so it runs first and the counter and hook are put on
  // top of that clean state.
  void SetUp() override {
    TerminalTest::SetUp();
    downloads = 0;
    terminalHooks.autoDownload = CountDownload;
  }
  // RxDrain until the ring is empty.
  void DrainAll() {
    // The limit of 100 passes turns a ring that never empties into a failed check instead of a
    // hanging test.
    for (int i = 0; i < 100 && ComRxCount() > 0; ++i) RxDrain();
  }
};

// --- Received bytes and the automatic-download probe ----------------------------------

struct ProbeCase {
  const char* name;
  std::string received;
  std::string shown;  // row 1 from column 1
  int downloads;
};

// WithParamInterface adds only the parameter; the fixture base already brings in the GoogleTest
// test class, which must not be inherited twice.
class ProbeTest : public LoopTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeTest, ShowsAndStarts) {
  const ProbeCase& c = GetParam();
  Receive(c.received);
  DrainAll();
  // Reads one cell more than the expected text and wants it blank. For CAN, B, 0, 0 the expected
  // text is two cells, so a zero that leaked through would be caught in column 3.
  EXPECT_EQ(Cells(1, 1, static_cast<int>(c.shown.size()) + 1), c.shown + " ");
  EXPECT_EQ(downloads, c.downloads);
}

// Received text is never lost to the probe: only the zeros of a complete announcement that
// starts a download are not shown; the zeros of one that breaks off are shown after all.
const ProbeCase kProbe[] = {
    // CAN is shown as its glyph, "B" as itself; the zeros of the announcement are not shown.
    {"CanB00StartsTheDownload",
     "\x18"
     "B00",
     "\x18"
     "B",
     1},
    {"ZeroAmongFirstFourBytesAtStartIsShown", "A0b", "A0b", 0},
    {"ZerosOfACountAtStartAreAllShown", "L000001", "L000001", 0},
    {"ZeroAfterFourBytesIsShown", "abcd0", "abcd0", 0},
    {"ZeroAfterFourBytesSinceCanIsShown", "\x18xyz0", "\x18xyz0", 0},
    {"CanRestartsTheProbe",
     "abcdef\x18"
     "B00",
     "abcdef\x18"
     "B",
     1},
    {"OtherAnnouncementDoesNotStartAndLosesNoZero",
     "\x18"
     "A00",
     "\x18"
     "A00",
     0},
    {"HeldZeroIsShownWhenTheAnnouncementBreaksOff",
     "\x18"
     "B0x",
     "\x18"
     "B0x",
     0},
    {"HeldZerosAreShownBeforeTheNextCan",
     "\x18"
     "B0\x18"
     "B00",
     "\x18"
     "B0\x18"
     "B",
     1},
    {"ZerosRightAfterCanAreShown",
     "\x18"
     "000",
     "\x18"
     "000",
     0},
    {"ThirdZeroAfterAnnouncementIsShown",
     "\x18"
     "B000",
     "\x18"
     "B0",
     1},
};

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Probe, ProbeTest, ::testing::ValuesIn(kProbe),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoopTest, ProbeBytesAreHeldBackAndReleasedWhenTheMatchFails) {
  // The announcement may arrive over several passes: a held zero is not shown meanwhile, and
  // comes out in its place once the next byte shows the match has failed.
  Receive(
      "\x18"
      "B0");
  DrainAll();
  EXPECT_EQ(Cells(1, 1, 3),
            "\x18"
            "B ");
  // The ring is already empty here, so the zero exists only as this count until the next byte
  // decides whether it is shown.
  EXPECT_EQ(DownloadProbe.held, 1);
  Receive("7");
  DrainAll();
  EXPECT_EQ(Cells(1, 1, 4),
            "\x18"
            "B07");
  EXPECT_EQ(DownloadProbe.held, 0);
  EXPECT_EQ(downloads, 0);
  // The captured text has every byte, in order.
  CaptureStart(1);
  // The literal is cut after \x18 because a hex escape takes in every hex digit that follows; an
  // attached B or 0 would become part of the escape.
  Receive(
      "L000001 \x18"
      "B0"
      "0"
      "x");
  DrainAll();
  // Only the two zeros of the announcement that started the download are absent. The five in
  // "L000001" were never part of a match, and the x after the announcement is ordinary text again.
  EXPECT_EQ(std::string(CurrentPage->text, CurrentPage->length),
            "L000001 \x18"
            "Bx");
  EXPECT_EQ(downloads, 1);
}

TEST_F(LoopTest, AnnouncementWithoutADownloadIsShownWhole) {
  // No download can start (no protocol for it): the announcement is text like any other.
  terminalHooks.autoDownload = [] { return 0; };
  Receive(
      "\x18"
      "B00!");
  DrainAll();
  EXPECT_EQ(Cells(1, 1, 5),
            "\x18"
            "B00!");
  terminalHooks.autoDownload = nullptr;
  // The CR returns to column 1 of the same row, so this text overwrites the first one. The final
  // "?" in place of "!" proves that the new bytes were drawn.
  Receive(
      "\r\x18"
      "B00?");
  DrainAll();
  EXPECT_EQ(Cells(1, 1, 5),
            "\x18"
            "B00?");
}

TEST_F(LoopTest, RxDrainHandlesAtMostOnePassOfBytes) {
  // A pass takes what waits, up to its limit; the keyboard is polled between passes.
  std::string text;
  for (int i = 0; i < 5000; ++i) text += static_cast<char>('a' + i % 26);
  Receive(text);
  ASSERT_EQ(ComRxCount(), 5000);
  EXPECT_EQ(RxDrain(), kRxPassBytes);
  // The sums in this test hold only while kRxPassBytes lies between 2500 and 5000, since the
  // second pass has to take the whole remainder.
  EXPECT_EQ(ComRxCount(), 5000 - kRxPassBytes);
  EXPECT_EQ(RxDrain(), 5000 - kRxPassBytes);
  EXPECT_EQ(RxDrain(), 0);
}

TEST_F(LoopTest, ExecModeSkipsTheProbe) {
  // The same bytes start a download in the first probe case. The counting hook is still installed,
  // so a count of 0 shows that this mode keeps it from being called.
  ExecMode = 1;
  Receive(
      "\x18"
      "B00");
  DrainAll();
  EXPECT_EQ(Cells(1, 1, 4),
            "\x18"
            "B00");
  EXPECT_EQ(downloads, 0);
}

TEST_F(LoopTest, PassWithReceiveOffLeavesTheRing) {
  Receive("abc");
  TerminalPass(0);
  EXPECT_EQ(ComRxCount(), 3);
  TerminalPass(1);
  EXPECT_EQ(ComRxCount(), 0);
  EXPECT_EQ(Cells(1, 1, 3), "abc");
}

// --- Start-up injection -----------------------------------------------------------------

std::string PollText() {
  // The zeroed buffer makes "no key" come back as an empty string. A plain key gives one number;
  // an extended key gives two, 27 and its code, as in "27 46 ".
  char key[kKeyTextSize] = {};
  TermKeyPoll(key);
  std::string s;
  for (int i = 0; key[i] != 0 && i < 2; ++i)
    s += std::to_string(static_cast<uint8_t>(key[i])) + " ";
  return s;
}

int startupScripts = 0;

TEST_F(LoopTest, StartupActionsAreInjectedInOrderAndTypedKeysWaitForThem) {
  PendingStart = 1;
  CaptureAtStart = 1;
  OpenDirectoryAtStart = 1;
  LogonScriptPending = 1;
  // The high byte is the scan code and the low byte the character: 0x61 is 97, the value expected
  // once the actions are done.
  PushKeyWord(0x1E61);  // "a" typed before the actions ran
  EXPECT_EQ(PollText(), "27 46 ");
  EXPECT_EQ(PollText(), "27 32 ");
  EXPECT_EQ(PollText(), "27 122 ");
  EXPECT_EQ(PollText(), "27 122 ") << "the logon-script key until the script command clears it";
  LogonScriptPending = 0;
  // The poll that finds no action left clears PendingStart but returns no key, although "a" is
  // waiting. Typed keys come out from the next poll on.
  EXPECT_EQ(PollText(), "");
  EXPECT_EQ(PendingStart, 0);
  PushKeyWord(0x3062);  // "b" after the actions
  EXPECT_EQ(PollText(), "97 ") << "the early \"a\" waited for the actions, in its place";
  EXPECT_EQ(PollText(), "98 ");
  EXPECT_EQ(PollText(), "");
}

TEST_F(LoopTest, StartupScriptRunsBeforeTheDirectoryAndCancelsIt) {
  startupScripts = 0;
  terminalHooks.runStartupScript = [] { ++startupScripts; };
  PendingStart = 1;
  OpenDirectoryAtStart = 1;
  StartupScriptPending = 1;
  // The script runs inside the poll itself instead of being injected as a key, so one call returns
  // nothing yet clears all three flags.
  EXPECT_EQ(PollText(), "");
  EXPECT_EQ(startupScripts, 1);
  EXPECT_EQ(OpenDirectoryAtStart, 0);
  EXPECT_EQ(StartupScriptPending, 0);
  EXPECT_EQ(PendingStart, 0);
}

TEST_F(LoopTest, CaptureAtStartComesBeforeTheScript) {
  terminalHooks.runStartupScript = [] { ++startupScripts; };
  startupScripts = 0;
  PendingStart = 1;
  CaptureAtStart = 1;
  StartupScriptPending = 1;
  // Each poll performs one action: the capture key uses up this one, and the script has to wait
  // for the next.
  EXPECT_EQ(PollText(), "27 46 ");
  EXPECT_EQ(startupScripts, 0);
  EXPECT_EQ(PollText(), "");
  EXPECT_EQ(startupScripts, 1);
}

// --- Typed keys -------------------------------------------------------------------------

TEST_F(LoopTest, TypedByteGoesToTheLine) {
  DispatchKey("a");
  EXPECT_EQ(TakeSent(), "a");
  EXPECT_EQ(Cells(1, 1, 1), " ") << "no echo in full duplex";
}

TEST_F(LoopTest, EnterInNewLineModeSendsCrLf) {
  NewLineMode = 1;
  DispatchKey("\r");
  EXPECT_EQ(TakeSent(), "\r\n");
}

TEST_F(LoopTest, SwapBackspaceExchangesBackspaceAndDel) {
  // The flag is consulted for each key, so clearing it below takes effect on the very next
  // backspace.
  SettingsDerivedValues.swapBackspace = 1;
  DispatchKey("\b");
  DispatchKey("\x7f");
  EXPECT_EQ(TakeSent(), "\x7f\b");
  SettingsDerivedValues.swapBackspace = 0;
  DispatchKey("\b");
  EXPECT_EQ(TakeSent(), "\b");
}

TEST_F(LoopTest, HalfDuplexEchoesLocally) {
  HalfDuplex = 1;
  // Automatic linefeed changes only the local display. The line still gets a bare CR, unlike
  // new-line mode, which sends CR LF.
  AutoLinefeed = 1;
  DispatchKey("h");
  DispatchKey("i");
  DispatchKey("\r");
  DispatchKey("x");
  EXPECT_EQ(TakeSent(), "hi\rx");
  EXPECT_EQ(Cells(1, 1, 2), "hi");
  EXPECT_EQ(Cells(1, 2, 1), "x") << "CR became CR LF with auto linefeed";
}

TEST_F(LoopTest, LocalEchoRules) {
  LocalEcho('a', 0);
  LocalEcho('b', 0);
  LocalEcho(8, 0);
  LocalEcho(17, 0);
  LocalEcho(19, 0);
  LocalEcho(26, 0);
  LocalEcho('c', 0);
  // Backspace (8) wiped the "b", and 17, 19 and 26 neither drew anything nor moved the cursor, so
  // "c" landed in column 2.
  EXPECT_EQ(Cells(1, 1, 3), "ac ");
  LocalEcho(13, 0);
  LocalEcho('d', 0);
  EXPECT_EQ(Cells(1, 1, 3), "dc ") << "CR without the flag stays on the row";
  LocalEcho(7, 0);
  EXPECT_EQ(speaker.tones.size(), 1u) << "BEL sounds the bell";
  // After the "d" the cursor stood on column 2, so a bell written as a glyph would have replaced
  // this "c".
  EXPECT_EQ(Cells(2, 1, 1), "c") << "and is not written";
}

TEST_F(LoopTest, LocalEchoAndSendPacedAreCaptured) {
  CaptureStart(1);
  LocalEcho('x', 0);
  SendPaced("yz");
  // The capture page gets both texts, while the line gets only "yz": LocalEcho displays and
  // records but does not send.
  EXPECT_EQ(std::string(CurrentPage->text, CurrentPage->length), "xyz");
  EXPECT_EQ(TakeSent(), "yz");
}

TEST_F(LoopTest, SendPacedWaitsTenMillisecondsAfterEachByte) {
  const int64_t t = PcNowMs();
  SendPaced("abcd");
  // Four bytes at 10 ms each make 40 ms, the wait after the last byte included. The upper bound
  // leaves less than two further waits.
  EXPECT_GE(PcNowMs() - t, 40);
  EXPECT_LT(PcNowMs() - t, 60);
}

// --- Split screen -----------------------------------------------------------------------

class SplitTest : public LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    SplitScreen = 1;
    // The base set-up has already reset the screen without the split, so a second reset is needed
    // for SplitScreen to take effect.
    TerminalScreenReset();
  }
  void Chat(const std::string& keys) {
    for (char c : keys) {
      const char key[2] = {c, 0};
      DispatchChatKey(key);
    }
  }
  // Builds the expected row: 80 line-drawing characters with the label written over them from the
  // 1-based column given, so the length stays 80.
  static std::string Divider(const char* label, int at) {
    std::string d(80, '\xC4');
    d.replace(static_cast<size_t>(at - 1), std::strlen(label), label);
    return d;
  }
};

TEST_F(SplitTest, LayoutHasTheTwoDividers) {
  EXPECT_EQ(SplitRow, 18);
  EXPECT_EQ(Emulation, 0);
  EXPECT_EQ(OriginMode, 1);
  EXPECT_EQ(LineWrap, 1);
  EXPECT_EQ(Cells(1, 1, 80), Divider("[ Remote ]", 37));
  std::string local = Divider("[ Local ]", 37);
  // Index 70 is column 71, where the other tests read the count of characters typed, right-aligned
  // in three places.
  local.replace(70, 5, "[  0]");
  EXPECT_EQ(Cells(1, 18, 80), local);
}

TEST_F(SplitTest, ReceivedTextGoesAboveTypedTextBelow) {
  Receive("remote");
  TerminalPass(1);
  Chat("me");
  Receive(" more");
  TerminalPass(1);
  // The second part continues at column 7 of row 2 although "me" was typed in between, so each
  // half must keep its own cursor position.
  EXPECT_EQ(Cells(1, 2, 11), "remote more");
  EXPECT_EQ(Cells(1, 19, 2), "me");
}

TEST_F(SplitTest, ChatLineCountsAndBackspaceTakesBack) {
  Chat("abc");
  EXPECT_EQ(Cells(71, 18, 5), "[  3]");
  Chat("\b");
  EXPECT_EQ(std::string(ChatLine), "ab");
  EXPECT_EQ(Cells(71, 18, 5), "[  2]");
  EXPECT_EQ(Cells(1, 19, 3), "ab ");
  EXPECT_EQ(TakeSent(), "") << "nothing is sent before Enter";
}

TEST_F(SplitTest, EnterSendsTheLine) {
  Chat("hello\r");
  EXPECT_EQ(TakeSent(), "hello\r");
  EXPECT_EQ(std::string(ChatLine), "");
  EXPECT_EQ(Cells(71, 18, 5), "[  0]");
  int col, row;
  GetCursorAbs(&col, &row);
  EXPECT_EQ(row, 20) << "the typed CR became CR LF";
  EXPECT_EQ(col, 1);
}

TEST_F(SplitTest, BackspaceOnAnEmptyLineDoesNothing) {
  // A sent line leaves an "x" on the row above the cursor, giving a backspace that went too far
  // something to destroy.
  Chat("x\r");
  const std::string screen = ScreenText(25);
  int col0, row0;
  GetCursorAbs(&col0, &row0);
  // Discards the "x" and CR already sent, so the last check sees only what the backspaces cause.
  TakeSent();
  Chat("\b\b");
  EXPECT_EQ(std::string(ChatLine), "");
  EXPECT_EQ(ScreenText(25), screen);
  int col, row;
  GetCursorAbs(&col, &row);
  EXPECT_EQ(col, col0);
  EXPECT_EQ(row, row0);
  EXPECT_EQ(TakeSent(), "");
}

TEST_F(SplitTest, LineOf255CharactersIsSentWithoutEnter) {
  Chat(std::string(254, 'q'));
  EXPECT_EQ(Cells(71, 18, 5), "[254]");
  EXPECT_EQ(TakeSent(), "");
  Chat("r");
  // The 255th character itself triggers the sending, and no CR is added to the line.
  EXPECT_EQ(TakeSent(), std::string(254, 'q') + "r");
  EXPECT_EQ(std::string(ChatLine), "");
  EXPECT_EQ(Cells(71, 18, 5), "[  0]");
  Chat("s");
  EXPECT_EQ(std::string(ChatLine), "s") << "the buffer holds its 255 characters and no more";
}

TEST_F(SplitTest, TallScreensMoveTheDivider) {
  // The three values describe one screen height and have to agree: the last two are the row count
  // minus one, 42 for 43 rows.
  ScreenRows = 43;
  ScreenLastRow = 42;
  TermBottomRow = 42;
  TerminalScreenReset();
  EXPECT_EQ(SplitRow, 31);
  ScreenRows = 50;
  ScreenLastRow = 49;
  TermBottomRow = 49;
  TerminalScreenReset();
  EXPECT_EQ(SplitRow, 35);
}

// --- Carrier watch ----------------------------------------------------------------------

int endedCalls = 0;

TEST_F(LoopTest, LostCarrierEndsTheCallAndRings) {
  endedCalls = 0;
  serialHooks.endCall = [] { ++endedCalls; };
  // A loss is a change from carrier to no carrier, so the carrier has to be raised and seen by one
  // poll first. Pump lets the UART model pick up the new line state before that poll.
  line.lines |= kLineDcd;
  Pump();
  BackgroundPoll(0);
  EXPECT_EQ(CarrierState, 1);
  EXPECT_EQ(Cells(61, 25, 2), "CD");
  // Forgets earlier tones, so the count below belongs to the loss alone.
  speaker.tones.clear();
  line.lines &= static_cast<uint8_t>(~kLineDcd);
  Pump();
  BackgroundPoll(0);
  EXPECT_EQ(CarrierState, 0);
  EXPECT_EQ(LastCarrier, 0);
  EXPECT_EQ(endedCalls, 1);
  EXPECT_EQ(speaker.tones.size(), 1u);
  EXPECT_EQ(Cells(61, 25, 2), "  ");
  BackgroundPoll(0);
  EXPECT_EQ(endedCalls, 1) << "once per loss";
}

TEST_F(LoopTest, ForcedCarrierIgnoresTheLoss) {
  endedCalls = 0;
  serialHooks.endCall = [] { ++endedCalls; };
  std::strcpy(Settings.carrierForced, "TRUE");
  // The carrier is raised and dropped just as in the test above, so the setting is the only reason
  // that the call is not ended.
  line.lines |= kLineDcd;
  Pump();
  BackgroundPoll(0);
  line.lines &= static_cast<uint8_t>(~kLineDcd);
  Pump();
  BackgroundPoll(0);
  EXPECT_EQ(endedCalls, 0);
}

TEST_F(LoopTest, BackgroundPollClearsTheCriticalErrorRepeat) {
  CritRepeat = 3;
  BackgroundPoll(0);
  EXPECT_EQ(CritRepeat, 0);
}

TEST_F(LoopTest, KeyTraceRecordsEachKeyOnce) {
  const std::string path = TempPath("keys.txt");
  HostSettingSet("KEYTRACE", path.c_str());
  DispatchKey("a");
  DispatchKey("\x1b\x12");  // Alt-E
  CommandKey("\xe0\x48", 0);
  // Key bytes are logged as unsigned numbers, so 0xE0 reads 224. Three keys give exactly three
  // lines, whichever of the two functions took them.
  EXPECT_EQ(ReadFile(path), "key 97\nkey 27 18\nkey 224 72\n");
}

}  // namespace

namespace {

class SplitScrollTest : public SplitTest {};

TEST_F(SplitScrollTest, ReceivedLinesScrollOnlyBetweenTheDividers) {
  // Typed before the flood of lines, so that scrolling past the lower divider would disturb it.
  Chat("typed");
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\r\n";
  Receive(text);
  for (int i = 0; i < 100 && ComRxCount() > 0; ++i) TerminalPass(1);
  EXPECT_EQ(Cells(37, 1, 10), "[ Remote ]");
  EXPECT_EQ(Cells(37, 18, 9), "[ Local ]");
  EXPECT_EQ(Cells(1, 19, 5), "typed");
  // Rows 2 to 17 hold the last lines received, the cursor on the empty row after them.
  EXPECT_EQ(Cells(1, 16, 8), "line 30 ");
  EXPECT_EQ(Cells(1, 2, 8), "line 16 ");
  EXPECT_EQ(Cells(1, 17, 8), Blanks(8));
}

}  // namespace

namespace {

// Keeps the printed bytes in order, so a test can compare the whole output, control characters
// included.
struct PaperPrinter : PrinterBackend {
  uint8_t Write(uint8_t byte) override {
    paper += static_cast<char>(byte);
    return 0x90;
  }
  std::string paper;
};

TEST_F(LoopTest, LocalEchoGoesToThePrinterWithPrinterEcho) {
  PaperPrinter printer;
  PcSetPrinter(&printer);
  LocalEcho('a', 0);
  PrinterEcho = 1;
  LocalEcho('b', 0);
  LocalEcho(13, 1);
  LocalEcho(8, 0);
  // The printer is a local object, so it is detached before the test ends and its pointer goes
  // stale.
  PcSetPrinter(nullptr);
  // "a" came before printer echo was switched on. The CR with its flag set prints as CR LF, and
  // the backspace as backspace, space, backspace.
  EXPECT_EQ(printer.paper, "b\r\n\b \b");
}

}  // namespace
