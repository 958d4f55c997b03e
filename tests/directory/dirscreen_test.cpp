// The directory screen: its layout, views, highlight and paging keys, the editing commands,
// the exchange of directories, what a dial leaves it with, and the commands reached through
// the help screen that must find the screen closed.
#include "directory/dirscreen.h"

#include <string>
#include <vector>

#include "platform/video.h"
#include "tests/directory/dir_fixture.h"

namespace {

// Drives the real directory screen with timed keystrokes on the fake clock and checks what it
// leaves behind: the returned status, the exit key, sampled screen text, dirState, and the files
// on disk. A test first writes its directory files and scripts the modem, then calls Run, which
// returns when DirectoryScreen does; the strokes therefore have to end with something that closes
// the screen, usually Esc. View, page and position stay in dirState between two runs of one test,
// and several tests continue from where the previous run stopped.
class ScreenTest : public DialTest {
 protected:
  // Runs the screen with the strokes (50 ms apart); the screen is sampled just before the
  // last stroke. Returns the status; the exit key in exitKey.
  int Run(const std::vector<std::string>& strokes, std::string* screen = nullptr) {
    // Stroke n is due at 50 * n ms, so with two strokes the sample is taken at 75 ms, between
    // them. Sample and strokes are both scheduled beforehand, since DirectoryScreen doesn't return
    // until it is closed.
    if (screen) SampleScreenAt(PcNowMs() + 50 * int64_t(strokes.size()) - 25, screen);
    TypeLater(strokes);
    return DirectoryScreen(&exitKey);
  }
  // Screen memory has 80 cells a row and two bytes a cell, the character first and then its
  // colours. Column and row count from 1: column 6 of row 4 is cell 3 * 80 + 5 = 245, whose colour
  // byte is at 491.
  static uint8_t Attr(int col, int row) {
    return pcVideo.mem[size_t(((row - 1) * 80 + col - 1) * 2 + 1)];
  }
  // Text of an absolute screen row (the screen text holds the code page bytes, one a cell).
  static std::string RowText(const std::string& screen, int row) {
    // Skips row - 1 line ends and returns the text up to the next one, so the sample must contain
    // that row. Since each cell is one byte, positions in the result correspond to screen columns.
    size_t at = 0;
    for (int r = 1; r < row && at != std::string::npos; ++r) at = screen.find('\n', at) + 1;
    return screen.substr(at, screen.find('\n', at) - at);
  }
  // The number in the name equals the entry's number in the file, so a name found on screen or
  // disk tells which record it came from.
  std::vector<DirEntry> Numbered(int count) {
    std::vector<DirEntry> entries;
    for (int i = 1; i <= count; ++i) entries.push_back(Entry(("BBS " + std::to_string(i)).c_str()));
    return entries;
  }
  int exitKey = -1;
};

// CDh is the double horizontal line of the PC code page, used for the rules under the headings and
// below the list.
std::string Rule(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += '\xCD';
  return out;
}

// One used and marked entry, one free slot and one plain entry cover the kinds of row. Entries
// start at row 4, so the 16 of a page end at row 19 and the rule follows at row 20. The free slot
// keeps its line and its number, so the third entry isn't moved up; its old name must not appear.
TEST_F(ScreenTest, LayoutTitleHeadingsEntriesRuleAndCommandBar) {
  DirEntry owl = Entry("Night Owl BBS", "5551212");
  CopyBounded(owl.hours, "24 hrs");
  CopyBounded(owl.lastDate, " 3-05-90");
  owl.mark = kMarkOn;
  WriteDirectory({owl, FreeEntry("gone"), Entry("Third")});
  std::string screen;
  EXPECT_EQ(Run({"\x1b"}, &screen), kDirNone);
  EXPECT_EQ(exitKey, 0);
  EXPECT_NE(RowText(screen, 1).find("[Esc] Exit.  Phone Dir: KX        "), std::string::npos)
      << screen;
  EXPECT_EQ(RowText(screen, 2).substr(0, 1 + 3 * 0), "\xB3");
  EXPECT_NE(RowText(screen, 2).find("  #        BBS Description           Hours        Phone "
                                    "Number          Date "),
            std::string::npos)
      << RowText(screen, 2);
  EXPECT_NE(RowText(screen, 3).find("  " + Rule(1) + "        " + Rule(3) + " " + Rule(11)),
            std::string::npos)
      << RowText(screen, 3);
  EXPECT_NE(RowText(screen, 4).find("  1\x10Night Owl BBS                  24 hrs      "
                                    "5551212                   3-05"),
            std::string::npos)
      << RowText(screen, 4);
  EXPECT_NE(RowText(screen, 5).find("  2                "), std::string::npos);
  EXPECT_EQ(RowText(screen, 5).find("gone"), std::string::npos) << "a free slot shows its number";
  EXPECT_NE(RowText(screen, 6).find("  3 Third"), std::string::npos);
  EXPECT_NE(RowText(screen, 20).find(Rule(78)), std::string::npos) << RowText(screen, 20);
  EXPECT_NE(RowText(screen, 21).find(" Entry Number      [A]dd       [G] Mark"), std::string::npos);
  EXPECT_NE(RowText(screen, 23).find("[E]xch Ph Dir     [K]ill      [N]ext Loc"), std::string::npos)
      << screen;
  EXPECT_FALSE(dirState.screenOpen);
  EXPECT_FALSE(dirState.fileOpen) << "the file is closed with the screen";
}

// Run's sample holds text without colours, so an event source reads the colour bytes while the
// screen is running. Entries 1 and 2 are at rows 4 and 5. Background 1 and foreground 14 give 1 *
// 16 + 14 = 1Eh for the highlight, and the row it has left must return to the window's own
// colours.
TEST_F(ScreenTest, HighlightIsDrawnInTheDirectoryColours) {
  WriteDirectory(Numbered(3));
  Settings.dirHiliteFg = 14;
  Settings.dirHiliteBg = 1;
  struct Probe : PcEventSource {
    int64_t at;
    uint8_t first = 0, second = 0;
    bool done = false;
    void Service() override {
      if (!done && PcNowMs() >= at) {
        first = Attr(6, 4);
        second = Attr(6, 5);
        done = true;
      }
    }
    // Gives the time at which the probe wants service, and -1 once it has taken its one reading.
    int64_t NextDueMs() override { return done ? -1 : at; }
  } probe;
  // At 75 ms the Down key (50 ms) has been handled and the Esc (100 ms) has not.
  probe.at = PcNowMs() + 75;
  PcAddEventSource(&probe);
  Run({"\x1b[B", "\x1b"});
  // The probe is a local object, so it has to be taken off the list of event sources before it
  // goes out of scope.
  PcRemoveEventSource(&probe);
  EXPECT_EQ(probe.second, 0x1E) << "the highlight moved to entry 2";
  EXPECT_EQ(probe.first, uint8_t(Settings.windowBg * 16 + Settings.windowFg));
}

// The first run goes to view 1, where 125 minutes show as 2:05 and the byte counts in units of
// 1024: 4096 gives 4 and 70000 gives 68, rounded down. The view is kept between runs, so five more
// steps make six and return to 0, and Left from there wraps to 5.
TEST_F(ScreenTest, SixViewsWrapBothWays) {
  DirEntry e = Entry("Stats");
  e.calls = 7;
  e.connectMinutes = 125;
  e.uploadBytes = 4096;
  e.downloadBytes = 70000;
  CopyBounded(e.lastDate, "12-18-26");
  CopyBounded(e.lastTime, "10:00");
  e.protocol = 'F';
  WriteDirectory({e});
  std::string screen;
  Run({"t", "\x1b"}, &screen);
  EXPECT_NE(RowText(screen, 2).find("  No. Elapse   Date   Time  Pr  U/L   D/L "),
            std::string::npos);
  EXPECT_NE(RowText(screen, 4).find("    7   2:05 12-18-26 10:00 Y      4    68"),
            std::string::npos)
      << RowText(screen, 4);
  EXPECT_EQ(dirState.view, 1);
  Run({"t", "t", "t", "t", "t", "\x1b"});
  EXPECT_EQ(dirState.view, 0) << "six steps come back";
  Run({"\x1b[D", "\x1b"}, &screen);
  EXPECT_EQ(dirState.view, 5);
  EXPECT_NE(RowText(screen, 2).find("Comment 2"), std::string::npos);
}

// The logon password is a secret: the password view and the editor show only that there is
// one; the editor keeps it unless it is typed over.
TEST_F(ScreenTest, PasswordIsNeverShownInTheClear) {
  DirEntry e = Entry("Secretive");
  CopyBounded(e.password, "hunter2");
  WriteDirectory({e});
  std::string screen;
  // Three steps from view 0 reach the password view. The seven characters of the password appear
  // as eight asterisks, so the mask doesn't stand for them one by one.
  Run({"t", "t", "t", "\x1b"}, &screen);
  EXPECT_EQ(screen.find("hunter2"), std::string::npos) << screen;
  EXPECT_NE(RowText(screen, 4).find("Secretive                      ********"), std::string::npos)
      << RowText(screen, 4);
  std::vector<std::string> keys = {"c", "\r", "\r", "\r", "\r"};
  for (int i = 0; i < 6; ++i) keys.push_back("\r");  // baud to dial script as they are
  std::string atPassword;
  // Eleven strokes are in the list at this point and the Enter at the password will be the
  // twelfth, due at 600 ms. The sample at 625 ms sees the editor just after that field was left,
  // with its line still on screen.
  SampleScreenAt(PcNowMs() + 50 * int64_t(keys.size() + 1) + 25, &atPassword);
  keys.push_back("\r");    // the password as it is
  keys.push_back("\x1b");  // Esc at the city code
  keys.push_back("\x1b");
  Run(keys);
  EXPECT_EQ(atPassword.find("hunter2"), std::string::npos) << atPassword;
  EXPECT_NE(atPassword.find("Password       : ********"), std::string::npos) << atPassword;
  // Leaving the field with Enter must store the old password and not the asterisks that were
  // displayed for it.
  EXPECT_STREQ(DiskEntry(1).password, "hunter2");
}

// Up and Down stop at the edges of the page and don't turn it. With 20 entries the last page holds
// entries 17 to 20 and 12 free slots, and the highlight may go down into those, to position 16.
// PgUp changes the page but keeps the position, here 15, while Home goes to entry 1 from any page.
TEST_F(ScreenTest, UpStaysOnTheFirstEntryAndDownOnTheLastSlotOfTheLastPage) {
  WriteDirectory(Numbered(20));
  Run({"\x1b[A", "\x1b"});
  EXPECT_EQ(dirState.page, 0);
  EXPECT_EQ(dirState.position, 1);
  std::vector<std::string> keys = {"\x1b[F"};
  for (int i = 0; i < 20; ++i) keys.push_back("\x1b[B");
  keys.push_back("\x1b");
  Run(keys);
  EXPECT_EQ(dirState.page, 1);
  EXPECT_EQ(dirState.position, 16) << "stays on the last position, a free slot";
  Run({"\x1b[A", "\x1b[5~", "\x1b"});
  EXPECT_EQ(dirState.page, 0);
  EXPECT_EQ(dirState.position, 15);
  Run({"\x1b[6~", "\x1b[H", "\x1b"});
  EXPECT_EQ(dirState.page, 0);
  EXPECT_EQ(dirState.position, 1);
}

// With no entries there is no page to go to, and Home, End, PgUp and PgDn must leave page 0 as it
// is. Add then writes what has been typed so far even if the editor is left with Esc at the first
// field. The fields not reached keep the values of a new entry: the protocol unset and the speed
// from the settings.
TEST_F(ScreenTest, EmptyDirectoryPagingKeysDoNothingAndAddWritesEntryOne) {
  WriteDirectory({});
  Run({"\x1b[H", "\x1b[F", "\x1b[5~", "\x1b[6~", "\x1b"});
  EXPECT_EQ(dirState.page, 0);
  std::vector<std::string> keys = {"a"};
  for (char c : std::string("New BBS")) keys.push_back(std::string(1, c));
  keys.push_back("\x1b");  // abandoned: written all the same
  keys.push_back("\x1b");
  Run(keys);
  ASSERT_EQ(DiskSlots(), 1);
  EXPECT_STREQ(DiskEntry(1).name, "New BBS");
  EXPECT_EQ(DiskEntry(1).protocol, kProtocolUnset);
  EXPECT_EQ(DiskEntry(1).baud, uint32_t(Settings.defaultBaud));
}

// Index 4 is entry 5, the one free slot. The new entry goes there with status 0, and its name must
// replace the old "BBS 5" completely; the file stays at 20 slots.
TEST_F(ScreenTest, AddReusesADeletedSlot) {
  std::vector<DirEntry> entries = Numbered(20);
  entries[4].status = 1;
  WriteDirectory(entries);
  Run({"a", "R", "e", "\x1b", "\x1b"});
  EXPECT_EQ(DiskSlots(), 20);
  EXPECT_STREQ(DiskEntry(5).name, "Re");
  EXPECT_EQ(DiskEntry(5).status, 0);
}

// Entry 20 is page 1, position 4, the same position that entry 4 has on page 0. If the editor
// wrote by position before the page was changed, it would hit entry 4, so that one is checked too.
// The typed X replaces the old name and isn't appended to it.
TEST_F(ScreenTest, ChangeOfAnEntryOnAnotherPageShowsThatPageAndEditsItsRow) {
  WriteDirectory(Numbered(20));
  Run({"c", "2", "0", "\r", "X", "\x1b", "\x1b"});
  EXPECT_EQ(dirState.page, 1);
  EXPECT_EQ(dirState.position, 4);
  EXPECT_STREQ(DiskEntry(20).name, "X");
  EXPECT_STREQ(DiskEntry(4).name, "BBS 4");
}

// Deleting takes two steps when the entry isn't in view: the first command just turns to its page,
// 18 being page 1, position 2, so the user sees what would go. The second run starts on that page,
// and the same strokes now delete. Deletion changes the status and leaves the other contents.
// CurrentCall must lose its entry number, or the end of the call would be booked to a slot that
// may since have been reused.
TEST_F(ScreenTest, KillOnAnotherPageOnlyShowsItAndASecondKillDeletes) {
  WriteDirectory(Numbered(20));
  CurrentCall.entryNumber = 18;
  Run({"k", "1", "8", "\r", "\x1b"});
  EXPECT_EQ(dirState.page, 1);
  EXPECT_EQ(DiskEntry(18).status, 0) << "only shown";
  Run({"k", "1", "8", "\r", "\x1b"});
  EXPECT_EQ(DiskEntry(18).status, 1);
  EXPECT_STREQ(DiskEntry(18).name, "BBS 18") << "a deleted slot keeps its contents";
  EXPECT_EQ(CurrentCall.entryNumber, 0) << "no statistics for a deleted entry";
}

// Date and time are columns of view 1, so the command changes to that view for the editing and
// leaves the screen in it. Both answers are typed as single strokes, each ended by its own Enter.
TEST_F(ScreenTest, ChangeDateEditsDateAndTimeInViewOne) {
  WriteDirectory(Numbered(3));
  std::vector<std::string> keys = {"r", "2", "\r"};
  for (char c : std::string("01-02-03\r12:34\r")) keys.push_back(std::string(1, c));
  keys.push_back("\x1b");
  Run(keys);
  EXPECT_EQ(dirState.view, 1);
  EXPECT_STREQ(DiskEntry(2).lastDate, "01-02-03");
  EXPECT_STREQ(DiskEntry(2).lastTime, "12:34");
}

TEST_F(ScreenTest, SpaceTogglesTheMarkOnDiskAndOnScreen) {
  WriteDirectory(Numbered(2));
  std::string screen;
  Run({" ", "\x1b"}, &screen);
  EXPECT_EQ(DiskEntry(1).mark, kMarkOn);
  // The literal is split because B is a hexadecimal digit: written together, \x10BB would be read
  // as one escape and not as the mark followed by the name.
  EXPECT_NE(RowText(screen, 4).find("  1\x10"
                                    "BBS 1"),
            std::string::npos)
      << RowText(screen, 4);
}

// The colon is what makes the name unacceptable. Enter is the seventh stroke, at 350 ms, and the
// sample is due at 400 ms. The space then answers the message, Esc closes the screen, and the
// current directory name must be the old one.
TEST_F(ScreenTest, ExchangeRefusesSpecialCharacters) {
  WriteDirectory(Numbered(1));
  std::string screen;
  SampleScreenAt(PcNowMs() + 400, &screen);
  Run({"e", "\x7f", "\x7f", "a", ":", "b", "\r", " ", "\x1b"});
  EXPECT_NE(screen.find("Filename must not contain special characters."), std::string::npos)
      << screen;
  EXPECT_STREQ(Settings.directoryName, "KX");
}

// The file is exactly as long as a header, so it is refused for its tag and not for its length.
// After the failed exchange the settings must name KX again, or the next opening would run into
// the same foreign file.
TEST_F(ScreenTest, ExchangeToAForeignFileFallsBackToThePreviousDirectory) {
  WriteDirectory(Numbered(1));
  WriteTempFile("OTHER.DIR", std::string(128, 'x'));
  Run({"e", "O", "T", "H", "E", "R", "\r", "\x1b"});
  EXPECT_STREQ(Settings.directoryName, "KX");
}

// A name without a file is no error: a directory with nothing but the 128-byte header is created.
// The choice is also written to the configuration as PD=NEW, so it holds for the next start and
// not just for this session.
TEST_F(ScreenTest, ExchangeToANewNameCreatesItAndSavesTheConfiguration) {
  WriteDirectory(Numbered(1));
  Run({"e", "N", "E", "W", "\r", "\x1b"});
  EXPECT_STREQ(Settings.directoryName, "NEW");
  EXPECT_EQ(ReadFile(TempPath("NEW.DIR")).size(), 128u);
  EXPECT_NE(ReadFile(TempPath("KX.CNF")).find("PD=NEW"), std::string::npos);
  EXPECT_EQ(dirState.page, 0);
}

// With automatic redial on, a busy line closes the screen and hands the caller a key code, so that
// redialing runs outside the screen; lastDialedEntry tells it which entry to use. With it off the
// screen stays open after the busy reply and the exit key is 0.
TEST_F(ScreenTest, BusyWithAutoRedialClosesWithTheRedialKey) {
  WriteDirectory({Entry("Busy", "5550000")});
  modem.Script({{"BUSY"}});
  EXPECT_EQ(Run({"\r"}), kDirNone);
  EXPECT_EQ(exitKey, 0x22);
  EXPECT_EQ(CurrentCall.lastDialedEntry, 1);
  CopyBounded(Settings.autoRedialOnBusy, "FALSE");
  modem.Script({{"BUSY"}});
  // The list of strokes passed to Run holds just the Enter that dials, so the Esc needed to end
  // the run is typed separately, 12 seconds later on the fake clock, when the dial is over.
  TypeKeysAt(PcNowMs() + 12000, "\x1b");
  EXPECT_EQ(Run({"\r"}), kDirNone);
  EXPECT_EQ(exitKey, 0) << "without AR the screen stays until Esc";
}

// With no number there is nothing to dial, and the call is reported as kDirDirect instead of
// kDirConnected. It still counts as a call and gets the date of the fake clock, but the log has no
// CONNECT line, as no modem reply exists to quote.
TEST_F(ScreenTest, EmptyNumberCountsAsAConnectionWithoutConnectLine) {
  WriteDirectory({Entry("Direct", "")});
  EXPECT_EQ(Run({"\r"}), kDirDirect);
  EXPECT_EQ(DiskEntry(1).calls, 1);
  EXPECT_STREQ(DiskEntry(1).lastDate, "12-18-26");
  EXPECT_EQ(Log().find("CONNECT"), std::string::npos) << Log();
}

// The count goes up when the connection is made, not when it ends. The log line joins the modem's
// reply and the entry's name, and CurrentCall keeps the entry number so that later statistics
// reach the right record.
TEST_F(ScreenTest, ConnectionFromTheListIsCountedAndLogged) {
  WriteDirectory({Entry("Up", "5551212")});
  modem.Script({{"CONNECT 2400"}});
  EXPECT_EQ(Run({"\r"}), kDirConnected);
  EXPECT_EQ(DiskEntry(1).calls, 1);
  EXPECT_NE(Log().find("CONNECT 2400 Up"), std::string::npos) << Log();
  EXPECT_EQ(CurrentCall.entryNumber, 1);
}

// All six indicators are emptied first so that no default can get into the dial string. Typing "!"
// before the entry number puts the fourth one, "9,", in front of the number, which gives
// ATDT9,5551111. In the second run 7 is beyond the single entry of the file, and the sample at 125
// ms is taken after the Enter at 100 ms and before the space that answers the message.
TEST_F(ScreenTest, AutoDialTakesTypedIndicatorsAndReportsNumbersNotInUse) {
  for (int i = 0; i < 6; ++i) CopyBounded(Settings.dialIndicator[i], "");
  CopyBounded(Settings.dialIndicator[3], "9,");  // "!"
  WriteDirectory({Entry("One", "5551111")});
  modem.Script({{"CONNECT 2400"}});
  EXPECT_EQ(Run({"!", "1", "\r"}), kDirConnected);
  ASSERT_EQ(modem.dials.size(), 1u);
  EXPECT_EQ(modem.dials[0].command, "ATDT9,5551111");
  std::string screen;
  SampleScreenAt(PcNowMs() + 125, &screen);
  Run({"7", "\r", " ", "\x1b"});
  EXPECT_NE(screen.find("Number not in use."), std::string::npos) << screen;
}

// Esc followed directly by a letter stands for Alt with that letter. The directory screen has no
// command on Alt+X, so it closes and passes on the PC scan code, 45, for its caller to act on.
TEST_F(ScreenTest, OtherExtendedKeysCloseTheScreenWithTheirCode) {
  WriteDirectory(Numbered(1));
  Run({"\x1bx"});
  EXPECT_EQ(exitKey, 45);
}

// The help screen runs its commands while the directory screen is open: those that would use
// the screen's file or page, or open a second screen, are refused; circular dialing is handed
// back to run once the screen has closed.
TEST_F(ScreenTest, HelpCommandsThatNeedTheScreenClosedAreRefusedOrDeferred) {
  // The names are stored in the wrong order on purpose, so a sort that did run would show on disk.
  WriteDirectory({Entry("b"), Entry("a")});
  // The hook's lambda captures nothing, so it reports through static variables. These outlive the
  // test body and are therefore set again before the run.
  static int inner, circular;
  static bool kept;
  directoryHooks.helpMenu = [] {
    // The handle is noted before the commands are tried; a command that closed and reopened the
    // file could leave fileOpen set and still have spoiled the screen's position in its page.
    const int16_t handle = dirState.handle;
    int key = 0;
    inner = DirectoryScreen(&key);
    DirSortCommand();
    circular = CircularDial();
    kept = dirState.fileOpen != 0 && dirState.handle == handle && dirState.screenOpen != 0;
    return 0;
  };
  inner = circular = -1;
  Run({"\x1bh", "\x1b[B", "\x1b"});
  EXPECT_EQ(inner, kDirNone);
  EXPECT_EQ(circular, kDirNone);
  EXPECT_STREQ(DiskEntry(1).name, "b") << "not sorted under the open screen";
  EXPECT_EQ(dirState.position, 2) << "the screen still works";
  EXPECT_TRUE(kept) << "the screen's file and page stay as they were";
  EXPECT_TRUE(modem.dials.empty());
  // The help ended with circular dialing: the screen closes and hands it on.
  directoryHooks.helpMenu = [] { return 2; };
  // No Esc follows, because a help result of 2 closes the screen by itself. The caller receives
  // 125 as the exit key and starts circular dialing when file and window are free again.
  Run({"\x1bh"});
  EXPECT_EQ(exitKey, 125);
  EXPECT_FALSE(dirState.screenOpen);
  // With the split-screen toggle the screen closes without a command.
  directoryHooks.helpMenu = [] { return 1; };
  // A result of 1 also closes the screen without a further key, but the exit key 0 gives the
  // caller nothing to run.
  EXPECT_EQ(Run({"\x1bh"}), kDirNone);
  EXPECT_EQ(exitKey, 0);
}

// A command started from the help may close all windows, the directory's own among them. The
// screen has to notice this and show its window again: the title is in the sample and Down still
// moves the highlight. The window count of 0 at the end shows that none was left open in doing so.
TEST_F(ScreenTest, HelpThatClosedEveryWindowLeavesTheScreenItsWindow) {
  WriteDirectory(Numbered(2));
  directoryHooks.helpMenu = [] {
    WinCloseAll();
    return 0;
  };
  std::string screen;
  Run({"\x1bh", "\x1b[B", "\x1b"}, &screen);
  EXPECT_NE(screen.find("Phone Dir: KX"), std::string::npos) << screen;
  EXPECT_EQ(dirState.position, 2);
  EXPECT_EQ(WinCount, 0) << "closed with the screen";
}

// OTHER.DIR has a valid header, so the refusal can come only from the open screen, and the same
// call succeeds once it has closed. Changing the file under the screen would leave its page
// showing entries of another directory. The variable starts as true so that false must come from
// the call.
TEST_F(ScreenTest, ScriptExchangeIsRefusedWhileTheScreenIsOpen) {
  WriteDirectory(Numbered(1));
  WriteDirectory({}, "OTHER");
  static bool exchanged;
  exchanged = true;
  directoryHooks.helpMenu = [] {
    exchanged = DirExchangeByName("OTHER");
    return 0;
  };
  Run({"\x1bh", "\x1b"});
  EXPECT_FALSE(exchanged);
  EXPECT_STREQ(Settings.directoryName, "KX");
  EXPECT_TRUE(DirExchangeByName("OTHER")) << "with the screen closed it is done";
  EXPECT_STREQ(Settings.directoryName, "OTHER");
}

// No strokes are given, so the run ends only if the screen closes by itself after the five-second
// message. The file is longer than a header, which means it fails on its tag, and its contents
// must be untouched.
TEST_F(ScreenTest, ForeignFileClosesTheScreenAtOnce) {
  WriteTempFile("KX.DIR", std::string(300, 'z'));
  const int64_t before = PcNowMs();
  EXPECT_EQ(Run({}), kDirNone);
  EXPECT_GE(PcNowMs() - before, 5000);
  EXPECT_EQ(ReadFile(DirPath()), std::string(300, 'z'));
}

}  // namespace

namespace {

// Tab in place of a name lists the directory files, and Enter takes the first, here ALPHA. The
// sample at 125 ms falls between Tab at 100 ms and Enter at 150 ms. The new directory is shown
// from its first entry, since the old page and position mean nothing in another file.
TEST_F(ScreenTest, ExchangeWithTabOffersThePickListOfDirectoryFiles) {
  WriteDirectory(Numbered(1));
  WriteDirectory({Entry("In Alpha")}, "ALPHA");
  std::string screen;
  SampleScreenAt(PcNowMs() + 125, &screen);
  Run({"e", "\t", "\r", "\x1b"});
  EXPECT_NE(screen.find("Pick List"), std::string::npos) << screen;
  EXPECT_STREQ(Settings.directoryName, "ALPHA");
  EXPECT_EQ(DiskEntry(1, "ALPHA").name, std::string("In Alpha"));
  EXPECT_EQ(dirState.page, 0);
  EXPECT_EQ(dirState.position, 1);
}

// Goes through the whole editor once, in the order in which it asks. The answers after the phone
// are speed, data bits, parity, stop bits, logon script, dial script, password, city code,
// emulation, strip and half duplex. A new or moved field shifts all later answers, so the list has
// to be kept in step with the editor.
TEST_F(ScreenTest, EditorFieldRulesAndTheTotalsQuestion) {
  DirEntry e = Entry("Old");
  e.calls = 9;
  e.connectMinutes = 99;
  WriteDirectory({e});
  std::vector<std::string> keys = {"c", "\r", "\r", "\r", "\r"};  // number 1, name, hours, phone
  for (const char* answer :
       {"19", "6", "o", "3", "  LOGON.SCR ", " DIAL ", "pw", "CITY", "v", "t", "x"}) {
    for (char c : std::string(answer)) keys.push_back(std::string(1, c));
    keys.push_back("\r");
  }
  keys.push_back("\r");  // comment 1
  keys.push_back("\r");  // comment 2
  keys.push_back("f");   // the protocol letter
  keys.push_back("\r");
  keys.push_back("y");  // clear the totals
  keys.push_back("\x1b");
  Run(keys);
  const DirEntry after = DiskEntry(1);
  // The results show how loosely answers are taken: 19 is short for 19200, the unusable 6 and 3
  // become 8 data bits and 1 stop bit, "o" is stored as parity 2, and small letters become
  // capitals. Half duplex isn't limited to T or F, so the X is kept.
  EXPECT_EQ(after.baud, 19200u) << "19 means 19200";
  EXPECT_EQ(after.dataBits, 8) << "anything but 7 or 8 is 8";
  EXPECT_EQ(after.parity, 2);
  EXPECT_EQ(after.stopBits, 1);
  EXPECT_STREQ(after.logonScript, "LOGON.SCR") << "blanks trimmed";
  EXPECT_STREQ(after.dialScript, "DIAL");
  EXPECT_STREQ(after.password, "pw");
  EXPECT_STREQ(after.cityCode, "CITY");
  EXPECT_EQ(after.emulation, 'V');
  EXPECT_EQ(after.strip, 'T');
  EXPECT_EQ(after.halfDuplex, 'X');
  EXPECT_EQ(after.protocol, 'F');
  // The "y" to the question at the end is what sets the totals, 9 calls and 99 minutes before,
  // back to zero.
  EXPECT_EQ(after.calls, 0);
  EXPECT_EQ(after.connectMinutes, 0u);
}

// The search looks inside the names, so "19" finds "BBS 19", which is page 1, position 3. The
// first sample is taken 25 ms after the sixth stroke, the Enter that starts the search, and before
// the space that answers the message.
TEST_F(ScreenTest, LocateWithoutAMatchSaysSoAndStaysOnThePage) {
  WriteDirectory(Numbered(20));
  std::string screen;
  SampleScreenAt(PcNowMs() + 50 * 6 + 25, &screen);
  Run({"\x1b[6~", "l", "z", "z", "z", "\r", " ", "\x1b"});
  EXPECT_NE(screen.find("Name not found on file."), std::string::npos) << screen;
  EXPECT_EQ(dirState.page, 1);
  Run({"l", "1", "9", "\r", "\x1b"});
  EXPECT_EQ(dirState.page, 1);
  EXPECT_EQ(dirState.position, 3);
  // "N" after the last match finds nothing more: the page and the highlight stay.
  Run({"l", "1", "9", "\r", "\x1b[A", "n", "\x1b"});
  EXPECT_EQ(dirState.page, 1);
  EXPECT_EQ(dirState.position, 2);
}

TEST_F(ScreenTest, ProtocolColumnLabelsAndExternalNames) {
  // Room for three characters and the terminator. Labels are padded to three cells so that the
  // columns after them stay in line, and an entry with no protocol gets three blanks instead of a
  // question mark.
  char label[4];
  const std::pair<uint8_t, const char*> cases[] = {{'A', "T  "}, {'B', "1k "},
                                                   {'C', "?  "}, {'D', "X  "},
                                                   {'E', "Wx "}, {'F', "Y  "},
                                                   {'G', "BY "}, {'H', "?  "},
                                                   {'I', "SL "}, {'J', "?  "},
                                                   {'K', "ML "}, {'L', "YG "},
                                                   {' ', "   "}, {kProtocolUnset, "   "},
                                                   {'M', "JM "}, {'O', "ZM "}};
  for (const auto& c : cases) {
    DirProtocolLabel(c.first, label);
    EXPECT_STREQ(label, c.second) << c.first;
  }
}

}  // namespace

namespace {

// A connection made by Manual Dial is a call like any other: logged, and ended by EndCall.
TEST_F(ScreenTest, ManualDialConnectionIsLoggedAndCountsNoEntry) {
  // The listed entry is there to prove a negative: its count must be 0 after the connection and
  // again after EndCall. Entry number 0 marks a call that belongs to no record, so the statistics
  // have nowhere to go, while the log still gets both its CONNECT line, under the name "Manual
  // Dial", and its DISCONNECT line.
  WriteDirectory({Entry("Listed", "5550001")});
  modem.Script({{"CONNECT 2400", 8000}});
  std::vector<std::string> keys = {"m"};
  for (char c : std::string("5559999")) keys.push_back(std::string(1, c));
  keys.push_back("\r");
  keys.push_back("\x1b");  // the port dialog as it is
  EXPECT_EQ(Run(keys), kDirConnected);
  ASSERT_EQ(modem.dials.size(), 1u);
  EXPECT_EQ(modem.dials[0].command, "ATDT5559999");
  EXPECT_STREQ(CurrentCall.name, "Manual Dial");
  EXPECT_EQ(CurrentCall.entryNumber, 0);
  EXPECT_EQ(DiskEntry(1).calls, 0);
  EXPECT_NE(Log().find("CONNECT 2400 Manual Dial"), std::string::npos) << Log();
  EXPECT_EQ(CurrentCall.connected, 1);
  EndCall();
  EXPECT_NE(Log().find("DISCONNECT"), std::string::npos) << Log();
  EXPECT_EQ(DiskEntry(1).calls, 0);
}

}  // namespace
