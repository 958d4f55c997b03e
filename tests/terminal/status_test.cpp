// The status line: every field in its columns and colours, the toggle, and the screen blanker.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "tests/terminal/terminal_fixture.h"

namespace {

// The status line off line with nothing switched on, at 10:00 and a line speed of " 2400",
// written out cell by cell: 17 blanks, the help field, the OFF LINE field, the lock keys,
// emulation, HDX, Q, PR, CD, Chk/SCR, speed and clock.
const std::string kIdleStatus = std::string(17, ' ') +
                                "\xB3 Alt-H=Help \xB3"  // 18-31
                                " OFF LINE    \xB3"     // 32-45
                                "  "                    // 46-47 caps, num
                                "\xB3  \xB3"            // 48-51
                                "   \xB3"               // 52-55
                                " \xB3"                 // 56-57
                                "  \xB3"                // 58-60
                                "  \xB3"                // 61-63
                                "   \xB3"               // 64-67
                                " 2400\xB3 10:00";      // 68-79

// Draws the line once with a fixed speed text and clock, so each test starts from kIdleStatus on
// row 25. Both values are set before the draw, because the expected text contains them.
class StatusTest : public TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    StatusSpeedText(" 2400");
    clock.SetTime(PcDateTime{2026, 12, 18, 10, 0, 0, 0, 5});
    StatusLineDraw();
  }
};

TEST_F(StatusTest, IdleLineHasEveryFieldInItsColumn) {
  EXPECT_EQ(Cells(1, 25, 79), kIdleStatus);
}

// The speed field while the line's device is unplugged: the terminal's poll finds it gone, a
// rate change meanwhile keeps it so, and the rate in force comes back with the device.
TEST_F(StatusTest, SpeedFieldShowsAGoneDeviceUntilItIsBack) {
  serialHooks.speedText = StatusSpeedText;  // as the program installs it
  ComSetLine(9600, 9600, 1, 8, 0);
  BackgroundPoll(0);
  StatusLineDraw();
  ASSERT_EQ(Cells(68, 25, 6), " 9600\xB3");

  line.absent = true;
  BackgroundPoll(0);
  StatusLineDraw();
  EXPECT_EQ(Cells(68, 25, 6), std::string(kLineGoneText) + "\xB3");
  ComSetLine(19200, 19200, 1, 8, 0);
  BackgroundPoll(0);
  StatusLineDraw();
  EXPECT_EQ(Cells(68, 25, 6), std::string(kLineGoneText) + "\xB3") << "still gone";

  line.absent = false;
  BackgroundPoll(0);
  StatusLineDraw();
  EXPECT_EQ(Cells(68, 25, 6), "19200\xB3") << "the rate in force once it is back";
}

TEST_F(StatusTest, LineIsDrawnInTheStatusColours) {
  // A text attribute holds the background in the high four bits and the foreground in the low
  // four: background 1 with foreground 7 gives 23.
  const uint8_t want = static_cast<uint8_t>(Settings.statusBg * 16 + Settings.statusFg);
  for (int col = 1; col <= 79; ++col) EXPECT_EQ(AttrAt(col, 25), want) << "column " << col;
}

struct FieldCase {
  const char* name;
  // Run inside the test body, after SetUp has drawn the idle line, so the field has to change on a
  // line that is already on the screen.
  std::function<void()> setup;
  int col;
  // The text usually includes the closing bar, so a field of the wrong width fails even when its
  // words are right.
  std::string text;
};

class StatusFieldTest : public StatusTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(StatusFieldTest, ShowsTheField) {
  GetParam().setup();
  StatusRefresh();
  StatusLineDraw();
  const FieldCase& c = GetParam();
  EXPECT_EQ(Cells(c.col, 25, static_cast<int>(c.text.size())), c.text);
}

// The name field starts in column 2 and is 29 wide off line, with its bar in column 31, or 37 wide
// in a call, with its bar in column 39. " CAPTURE: 3" is 11 characters, hence 18 or 26 blanks
// after such a text. The "52" literals are split after the bar because a hex escape would take the
// digits in as well.
const FieldCase kFields[] = {
    {"HalfDuplexShowsHDX", [] { HalfDuplex = 1; }, 52, "HDX\xB3"},
    {"QuietShowsQ", [] { Quiet = 1; }, 56, "Q\xB3"},
    {"PrinterEchoShowsPR", [] { PrinterEcho = 1; }, 58, "PR\xB3"},
    {"CarrierShowsCD", [] { CarrierState = 1; }, 61, "CD\xB3"},
    {"ChecksumShowsChk", [] { ChecksumMode = 1; }, 64, "Chk\xB3"},
    {"ScriptShowsSCR", [] { ScriptActive = 1; }, 64, "SCR\xB3"},
    {"ChecksumWinsOverScript",
     [] {
       // Both flags are on, and they share columns 64-66; the checksum text has priority.
       ChecksumMode = 1;
       ScriptActive = 1;
     },
     64, "Chk\xB3"},
    {"Vt100ShowsVT", [] { Emulation = 1; }, 48, "\xB3VT\xB3"},
    {"Vt52Shows52", [] { Emulation = 2; }, 48,
     "\xB3"
     "52\xB3"},
    {"CapsLockShowsCaret", [] { BiosData()[kBiosShiftFlags] |= 0x40; }, 46, "^ "},
    {"NumLockShowsHash", [] { BiosData()[kBiosShiftFlags] |= 0x20; }, 46, " #"},
    {"CableModeReplacesOffLine", [] { CableMode = 1; }, 31, "\xB3 CABLE MODE  \xB3"},
    {"FastLineShows115k", [] { StatusSpeedText("115k "); }, 68, "115k \xB3"},
    {"CaptureOffLinePadsTo29",
     [] {
       CaptureState = 1;
       CapturePages = 3;
       NameChanged = 1;
     },
     2, " CAPTURE: 3" + std::string(18, ' ') + "\xB3"},
    {"SuspendedCapture",
     [] {
       CaptureState = 2;
       CapturePages = 12;
       NameChanged = 1;
     },
     2, " suspend: 12" + std::string(17, ' ') + "\xB3"},
    {"ConnectedShowsNameAndCallTimer",
     [] {
       // The call began at 9:15 and the clock stands at 10:00, so the timer reads 0:45.
       Connected = 1;
       std::strcpy(ConnectedName, "Night Owl BBS");
       std::strcpy(CallStart, " 9:15.00");
       NameChanged = 1;
     },
     2, "Night Owl BBS" + std::string(24, ' ') + "\xB3 0:45\xB3"},
    {"ConnectedCaptureFieldPadsTo37",
     [] {
       Connected = 1;
       std::strcpy(CallStart, "10:00.00");
       CaptureState = 1;
       CapturePages = 1;
       NameChanged = 1;
     },
     2, " CAPTURE: 1" + std::string(26, ' ') + "\xB3 0:00\xB3"},
};

INSTANTIATE_TEST_SUITE_P(Fields, StatusFieldTest, ::testing::ValuesIn(kFields),
                         [](const auto& info) { return std::string(info.param.name); });

// Every combination of the flag fields, with the clock and the call timer at times that
// need one digit, two digits and the hour 0, against the line put together here from the
// field table with the formatted print.
struct ClockCase {
  // Seconds count even though the timer shows only hours and minutes, since the elapsed time is
  // rounded down to whole minutes.
  int hour, minute, second;
  const char* callStart;  // of a call in progress
};

// Two entries test the wrap at midnight. From 23:00.00 to 0:05.09 is 3909 seconds, shown as 1:05.
// A start of 12:34.57 seen at 12:34.56 lies one second ahead, which counts as 86399 seconds and
// shows 23:59.
const ClockCase kClocks[] = {
    {10, 0, 0, "10:00.00"},   {0, 5, 9, "23:00.00"},    {9, 59, 59, " 9:00.01"},
    {23, 59, 59, " 1:02.03"}, {12, 34, 56, "12:34.57"}, {20, 30, 0, "10:30.00"},
};

TEST_F(StatusTest, EveryFieldCombinationReadsAsTheFieldTable) {
  const char* speeds[] = {" 2400", "115k ", "38400"};
  for (const ClockCase& when : kClocks) {
    clock.SetTime(PcDateTime{2026, 12, 18, when.hour, when.minute, when.second, 0, 5});
    // The low six bits are one flag each, bits 7 and 8 are the lock keys and bit 9 is the
    // connection. Emulation, cable mode and speed come from remainders of the mask, so they vary
    // along with the flags without needing bits of their own.
    for (int mask = 0; mask < 1 << 10; ++mask) {
      HalfDuplex = mask & 1;
      Quiet = (mask >> 1) & 1;
      PrinterEcho = (mask >> 2) & 1;
      CarrierState = (mask >> 3) & 1;
      ChecksumMode = (mask >> 4) & 1;
      ScriptActive = (mask >> 5) & 1;
      Emulation = static_cast<uint8_t>((mask >> 6) % 3);
      // 0x40 is Caps Lock and 0x20 is Num Lock. The two low bits, the Shift keys, stay set
      // throughout to show that they do not affect the line.
      const uint8_t shift =
          static_cast<uint8_t>(((mask >> 7) & 1 ? 0x40 : 0) | ((mask >> 8) & 1 ? 0x20 : 0) | 0x03);
      BiosData()[kBiosShiftFlags] = shift;
      Connected = (mask >> 9) & 1;
      CableMode = (mask % 7) == 3;
      std::strcpy(CallStart, when.callStart);
      StatusSpeedText(speeds[mask % 3]);
      StatusLineDraw();

      char clockText[32], line[128];
      // Midnight is shown as hour 24. The text is first made with seconds, "24:05.09", and then
      // cut at index 5 to leave "24:05".
      std::snprintf(clockText, sizeof clockText, "%2d:%02d.%02d", when.hour == 0 ? 24 : when.hour,
                    when.minute, when.second);
      clockText[5] = 0;
      // This part starts at column 46 with the lock keys and is the same with or without a call;
      // the field in front of it is added below.
      std::snprintf(line, sizeof line, "%c%c\xB3%s\xB3%s\xB3%s\xB3%s\xB3%s\xB3%s\xB3%s\xB3 %s",
                    (shift & 0x40) ? '^' : ' ', (shift & 0x20) ? '#' : ' ',
                    Emulation == 1   ? "VT"
                    : Emulation == 2 ? "52"
                                     : "  ",
                    HalfDuplex ? "HDX" : "   ", Quiet ? "Q" : " ", PrinterEcho ? "PR" : "  ",
                    CarrierState ? "CD" : "  ",
                    ChecksumMode   ? "Chk"
                    : ScriptActive ? "SCR"
                                   : "   ",
                    speeds[mask % 3], clockText);
      std::string want = line;
      int from = 46;
      if (Connected) {
        // atoi skips a leading blank and stops at the colon or dot, so " 9:00.01" gives 9, 0 and 1
        // at offsets 0, 3 and 6. The remainder by 24 turns an hour written as 24 into 0.
        const int start = (std::atoi(when.callStart) % 24) * 3600 +
                          std::atoi(when.callStart + 3) * 60 + std::atoi(when.callStart + 6);
        const int now = when.hour * 3600 + when.minute * 60 + when.second;
        // The C++ remainder keeps the sign of a negative difference, so a day is added and the
        // remainder taken again. A difference of -1 becomes 86399 seconds, or 1439 minutes.
        const int minutes = ((now - start) % 86400 + 86400) % 86400 / 60;
        char timer[16];
        // The timer with its bars is 7 cells, so it starts at column 39 to end just before column
        // 46. The off-line field below is 15 cells and starts at column 31 for the same reason.
        std::snprintf(timer, sizeof timer, "\xB3%2d:%02d\xB3", minutes / 60, minutes % 60);
        want = timer + want;
        from = 39;
      } else {
        want = std::string(CableMode ? "\xB3 CABLE MODE  \xB3" : "\xB3 OFF LINE    \xB3") + want;
        from = 31;
      }
      ASSERT_EQ(Cells(from, 25, static_cast<int>(want.size())), want)
          << "flags " << mask << " at " << when.hour << ":" << when.minute;
    }
  }
}

TEST_F(StatusTest, TheStatusRowIsNeverWrittenByTerminalText) {
  // Whatever window a screen before the loop left active (the sign-on uses the whole screen),
  // the received text and the locally echoed typing scroll only the terminal area.
  for (const bool echo : {false, true}) {
    SetWindow(1, 1, 80, ScreenRows);
    GotoAbs(1, 24);
    HalfDuplex = echo ? 1 : 0;
    AutoLinefeed = echo ? 1 : 0;  // the typed CR becomes CR LF on the screen
    for (int i = 0; i < 30; ++i) {
      if (echo) {
        TypeKeys("typed\r");
        for (int k = 0; k < 6; ++k) TerminalPass(1);
      } else {
        Receive("received line\r\n");
        for (int k = 0; k < 4; ++k) TerminalPass(1);
      }
    }
    EXPECT_EQ(Cells(1, 25, 79), kIdleStatus) << (echo ? "echo" : "received");
    for (int row = 1; row <= 24; ++row)
      EXPECT_EQ(Cells(1, row, 80).find("Alt-H"), std::string::npos)
          << (echo ? "echo" : "received") << " row " << row << ": " << Cells(1, row, 80);
    EXPECT_EQ(Cells(1, 23, 5), echo ? "typed" : "recei");
  }
}

TEST_F(StatusTest, PassesLeaveTheWholeAreaToTextBelowAScrollRegion) {
  // Text below a scroll region is written in the whole terminal area; the passes between
  // its pieces keep it there.
  Emulation = 1;
  Receive("\x1b[5;10r\x1b[20;1Hbelow");
  for (int k = 0; k < 4; ++k) TerminalPass(1);
  Receive(" more");
  for (int k = 0; k < 4; ++k) TerminalPass(1);
  EXPECT_EQ(Cells(1, 20, 10), "below more");
  EXPECT_EQ(Cells(18, 25, 14), "\xB3 Alt-H=Help \xB3");
}

// With StatusFrozen set, even a refresh request followed by a direct draw leaves the HDX columns
// blank.
TEST_F(StatusTest, FrozenLineIsNotRedrawn) {
  StatusFrozen = 1;
  HalfDuplex = 1;
  StatusRefresh();
  StatusLineDraw();
  EXPECT_EQ(Cells(52, 25, 4), "   \xB3");
}

TEST_F(StatusTest, BackgroundPollRedrawsOnLockKeyChange) {
  // The first poll settles the line on the present lock keys, so the second has only the Caps Lock
  // change to react to.
  BackgroundPoll(0);
  BiosData()[kBiosShiftFlags] |= 0x40;
  BackgroundPoll(0);
  EXPECT_EQ(Cells(46, 25, 1), "^");
  EXPECT_EQ(LastDrawnFlags, 0x40);
}

// Setting a flag variable is not enough for the background poll to show it; the change needs a
// StatusRefresh request, unlike the lock keys, which the poll notices itself.
TEST_F(StatusTest, RefreshRequestRedrawsAtTheNextPoll) {
  BackgroundPoll(0);
  Quiet = 1;
  BackgroundPoll(0);
  EXPECT_EQ(Cells(56, 25, 1), " ") << "no change of the lock keys, no request: no redraw";
  StatusRefresh();
  BackgroundPoll(0);
  EXPECT_EQ(Cells(56, 25, 1), "Q");
}

TEST_F(StatusTest, ClockIsRefreshedEveryThousandPolls) {
  BackgroundPoll(0);
  clock.SetTime(PcDateTime{2026, 12, 18, 10, 7, 0, 0, 5});
  // The first poll above counted: the 1001st poll is the tick.
  for (int i = 0; i < 999; ++i) BackgroundPoll(0);
  // The poll before the clock change and the 999 after it make 1000, and the old time is still on
  // the screen. One more poll brings the new time.
  EXPECT_EQ(Cells(75, 25, 5), "10:00");
  BackgroundPoll(0);
  EXPECT_EQ(Cells(75, 25, 5), "10:07");
}

// Row 25 belongs either to the status line or to the terminal. While TermBottomRow is 25,
// StatusLineDraw has to leave the row alone even after a refresh request, or it would overwrite
// terminal text.
TEST_F(StatusTest, ToggleHidesAndBringsBackTheLine) {
  ASSERT_EQ(TermBottomRow, 24);
  StatusToggle();
  EXPECT_EQ(TermBottomRow, 25);
  EXPECT_EQ(ScrollBottom, 25) << "the scroll region followed the terminal area";
  EXPECT_EQ(Cells(1, 25, 80), Blanks(80));
  StatusRefresh();
  StatusLineDraw();
  EXPECT_EQ(Cells(1, 25, 80), Blanks(80)) << "no status line while the terminal has the row";
  StatusToggle();
  EXPECT_EQ(TermBottomRow, 24);
  EXPECT_EQ(ScrollBottom, 24);
  EXPECT_EQ(Cells(1, 25, 79), kIdleStatus);
}

// Text on row 25 would be lost under the returning status line, so the terminal area moves up one
// row first. The cursor goes to row 24 along with its text.
TEST_F(StatusTest, ToggleBackScrollsTheLastRowUpFirst) {
  StatusToggle();
  TermPutChar('\r');
  GotoAbs(1, 25);
  for (char c : std::string("last row")) TermPutChar(static_cast<uint8_t>(c));
  StatusToggle();
  EXPECT_EQ(Cells(1, 24, 8), "last row");
  EXPECT_EQ(Cells(1, 25, 79), kIdleStatus);
  int col, row;
  GetCursorAbs(&col, &row);
  EXPECT_EQ(row, 24);
}

// The region ends at row 20 and not at the bottom of the terminal area, so the toggle must leave
// it as it was set.
TEST_F(StatusTest, ScrollRegionOfItsOwnDoesNotFollowTheToggle) {
  ScrollTop = 5;
  ScrollBottom = 20;
  StatusToggle();
  EXPECT_EQ(ScrollBottom, 20);
}

// --- Screen blanker --------------------------------------------------------------------

// Runs a function once when the clock reaches a time, while the program waits.
class AtTime : public PcEventSource {
 public:
  // Registers the object by address, and the destructor removes it again, so a local in a test is
  // serviced only during its own lifetime. Variables captured by reference must be declared before
  // it.
  AtTime(int64_t atMs, std::function<void()> fn) : at_(atMs), fn_(std::move(fn)) {
    PcAddEventSource(this);
  }
  ~AtTime() override { PcRemoveEventSource(this); }
  void Service() override {
    if (done_ || PcNowMs() < at_) return;
    // Marked done before the call, because the function may itself run code that waits and
    // services the event sources again; otherwise it could start a second time inside itself.
    done_ = true;
    fn_();
  }
  // Gives -1 once the function has run, so the finished event has no due time left.
  int64_t NextDueMs() override { return done_ ? -1 : at_; }
  bool done() const { return done_; }

 private:
  int64_t at_;
  std::function<void()> fn_;
  bool done_ = false;
};

class BlankerTest : public StatusTest {
 protected:
  // The start time is taken last, and the times in the tests count from it. The copy of the top 24
  // rows leaves out the status line, whose clock moves on during a test.
  void SetUp() override {
    StatusTest::SetUp();
    Settings.blankMinutes = 1;
    for (char c : std::string("terminal text")) TermPutChar(static_cast<uint8_t>(c));
    before_ = ScreenText(25);
    before24_ = ScreenText(24);
    start_ = PcNowMs();
  }
  // Background polls, 10 ms apart, until the blanker has run or the time is up.
  bool PollUntilBlanked(int64_t maxMs) {
    while (PcNowMs() - start_ < maxMs) {
      // At 10 ms a poll, the thousand polls between two ticks take about ten seconds, which is the
      // step in which idle time is noticed. The limit is measured from start_, not from this call.
      clock.Advance(10);
      if (BackgroundPoll(0) == 1) return true;
    }
    return false;
  }
  // The cells that are not blank, as "col,row:text" runs.
  static std::string NonBlank() {
    std::string out;
    for (int row = 1; row <= 25; ++row) {
      const std::string r = Cells(1, row, 80);
      // Blanks between the first and last character stay in the run, so each row gives at most one
      // entry. Columns are reported from 1, hence the + 1 below.
      const size_t first = r.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      const size_t last = r.find_last_not_of(' ');
      out += std::to_string(first + 1) + "," + std::to_string(row) + ":" +
             r.substr(first, last - first + 1) + ";";
    }
    return out;
  }
  // One run of text "col,row:text;" as column, row and text; false otherwise.
  static bool OneRun(const std::string& runs, int* col, int* row, std::string* text) {
    char buf[96] = {};
    // Exactly one semicolon means exactly one row has text, so leftovers of an earlier clock
    // position make this fail. The width 95 below leaves room for the closing zero in buf.
    if (std::count(runs.begin(), runs.end(), ';') != 1) return false;
    if (std::sscanf(runs.c_str(), "%d,%d:%95[^;]", col, row, buf) != 3) return false;
    *text = buf;
    return true;
  }
  static bool IsTimeText(const std::string& t) {
    // "h:mm.ss" or "hh:mm.ss"
    const std::string shape = t.size() == 7 ? "9:99.99" : "99:99.99";
    // A text that is neither 7 nor 8 characters long is compared with the longer shape and fails
    // here.
    if (t.size() != shape.size()) return false;
    for (size_t i = 0; i < t.size(); ++i)
      if (shape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != shape[i])
        return false;
    return true;
  }
  std::string before_, before24_;
  int64_t start_ = 0;
};

TEST_F(BlankerTest, BlanksAfterTheIdleMinuteAndAKeyBringsTheScreenBack) {
  std::string at55, at150;
  AtTime snap55(start_ + 55000, [&] { at55 = ScreenText(24); });
  AtTime snap150(start_ + 150000, [&] { at150 = NonBlank(); });
  // The blanker waits inside the poll that started it, so PollUntilBlanked returns only after this
  // key. Both snapshots are taken during that time or before it.
  TypeKeysAt(start_ + 200000, "x");
  ASSERT_TRUE(PollUntilBlanked(400000));
  EXPECT_EQ(at55, before24_) << "not blanked before the minute is over";
  // Blanked at the tick after the minute (the first tick restarted the timer), then the time
  // walks one row down and one column right every ten seconds.
  int col = 0, row = 0;
  std::string text;
  ASSERT_TRUE(OneRun(at150, &col, &row, &text)) << at150;
  EXPECT_EQ(col, row) << at150;
  EXPECT_TRUE(IsTimeText(text)) << text;
  // Started between 70 and 81 seconds: seven or eight steps made by 150 seconds.
  EXPECT_GE(row, 8);
  EXPECT_LE(row, 9);
  EXPECT_GE(PcNowMs() - start_, 200000) << "only the key ended the blanking";
  EXPECT_EQ(ScreenText(24), before24_) << "terminal area restored";
  // Only the blanks and the help field are compared, since the clock further right no longer reads
  // 10:00.
  EXPECT_EQ(Cells(1, 25, 31), kIdleStatus.substr(0, 31)) << "status line redrawn";
  EXPECT_EQ(KeyAvail(), 0) << "the key that ended the blanking is consumed";
  EXPECT_EQ(WinCount, 0);
  EXPECT_EQ(Activity, 1);
}

TEST_F(BlankerTest, ReceivedByteEndsTheBlanking) {
  AtTime arrive(start_ + 120000, [&] { line.Arrive("z"); });
  ASSERT_TRUE(PollUntilBlanked(400000));
  EXPECT_LT(PcNowMs() - start_, 140000);
  EXPECT_EQ(WinCount, 0);
}

TEST_F(BlankerTest, ZeroMinutesNeverBlanks) {
  Settings.blankMinutes = 0;
  // Five minutes of idle polling pass without the blanker running.
  EXPECT_FALSE(PollUntilBlanked(300000));
  EXPECT_EQ(ScreenText(25).substr(0, 13), "terminal text");
}

TEST_F(BlankerTest, ActivityRestartsTheIdleTime) {
  bool blanked = false;
  // Thirty rounds of 1001 polls at 10 ms make about 300 seconds, five times the idle limit. Only
  // the first poll of each round reports activity.
  for (int tick = 0; tick < 30 && !blanked; ++tick) {
    for (int i = 0; i < 1001 && !blanked; ++i) {
      clock.Advance(10);
      blanked = BackgroundPoll(i == 0 ? 1 : 0) == 1;
    }
  }
  EXPECT_FALSE(blanked) << "a key every ten seconds keeps the screen";
}

TEST_F(BlankerTest, CannotBeEnteredAgainFromItsOwnWait) {
  // Starts at -1, so the check for one open window also fails if the inner function never ran.
  int windowsInside = -1;
  int64_t innerMs = -1;
  AtTime inner(start_ + 130000, [&] {
    const int64_t t = PcNowMs();
    ScreenBlanker();
    // More than a thousand polls are made so that at least one tick falls inside the blanker's
    // wait, the point at which a second blanking could begin.
    for (int i = 0; i < 1002; ++i) BackgroundPoll(0);
    innerMs = PcNowMs() - t;
    windowsInside = WinCount;
  });
  TypeKeysAt(start_ + 160000, "x");
  ASSERT_TRUE(PollUntilBlanked(400000));
  EXPECT_TRUE(inner.done());
  EXPECT_EQ(windowsInside, 1) << "only the blanker's own window is open";
  EXPECT_LT(innerMs, 1000) << "the nested calls came back at once";
  EXPECT_EQ(WinCount, 0);
  EXPECT_EQ(ScreenText(24), before24_);
}

TEST_F(BlankerTest, WalkWrapsAndTouchesOnlyRowsThatExist) {
  // The text buffer has 50 rows; the screen shows 25. Row 26 must never be written.
  for (int col = 0; col < 80; ++col) pcVideo.mem[static_cast<size_t>(25 * 160 + col * 2)] = 'X';
  // Started at about 80 seconds: 26 steps later the walk has gone past row 25 back to row 1.
  std::string at345;
  AtTime snap(start_ + 345000, [&] { at345 = NonBlank(); });
  TypeKeysAt(start_ + 400000, "x");
  ASSERT_TRUE(PollUntilBlanked(600000));
  int col = 0, row = 0;
  std::string text;
  ASSERT_TRUE(OneRun(at345, &col, &row, &text)) << at345;
  // The row has wrapped while the column has gone on: 26 steps from column 1, row 1 lead to column
  // 27, row 2, a difference of 25.
  EXPECT_EQ(col - row, 25) << at345;
  EXPECT_TRUE(IsTimeText(text)) << text;
  for (int col = 0; col < 80; ++col)
    ASSERT_EQ(pcVideo.mem[static_cast<size_t>(25 * 160 + col * 2)], 'X') << "column " << col + 1;
}

}  // namespace

namespace {

// NameChanged is not set here, so the change of Connected alone has to redraw the name field, both
// when the call starts and when it ends. The name with its leading blank and padding fills columns
// 1-38, and the timer with its bars fills 39-45.
TEST_F(StatusTest, CallStartAndEndRedrawTheNameField) {
  Connected = 1;
  std::strcpy(ConnectedName, "Night Owl BBS");
  std::strcpy(CallStart, "10:00.00");
  StatusLineDraw();
  EXPECT_EQ(Cells(1, 25, 45), " Night Owl BBS" + std::string(24, ' ') + "\xB3 0:00\xB3");
  Connected = 0;
  ConnectedName[0] = 0;
  StatusLineDraw();
  EXPECT_EQ(Cells(1, 25, 79), kIdleStatus);
}

}  // namespace
