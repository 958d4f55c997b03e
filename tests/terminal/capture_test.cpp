// Capture buffer, spill file, capture files, the exit dialogue, the session log and timers.
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "config/config.h"
#include "tests/terminal/emu_fixture.h"

namespace {

// Feeds text to the capture and checks where it ends up: in the chain of 1024-character pages, in
// the spill file, in a saved file or on the status line. Characters go in through CaptureChar;
// full pages beyond the configured limit move to the spill file, and a save joins the spill file
// and the remaining pages again. Disk faults are produced with a write limit, and questions are
// answered by keys queued before the call that asks them. LogTest builds on the same fixture,
// adding a fixed clock and an enabled log.
class CaptureTest : public EmuTest {
 protected:
  void SetUp() override {
    EmuTest::SetUp();
    // Spill file, saved files and log all land in the test's own temporary directory, which is
    // where Spill() and Log() look for them.
    std::strcpy(Settings.capturePath, TempDir().c_str());
    std::strcpy(Settings.logPath, TempDir().c_str());
  }
  void TearDown() override {
    // Lifts the write limit even when a failed ASSERT left a test before its own reset, so that
    // the limit cannot reach the next test.
    DosTestLimitWrites(-1);
    EmuTest::TearDown();
  }
  // Calls CaptureChar directly, so the text does not pass through the terminal and no line wraps
  // are added to it. Feed() takes the way through the terminal instead.
  static void Add(const std::string& text) {
    for (unsigned char c : text) CaptureChar(c);
  }
  // count characters, page p filled with the letter 'a' + p.
  static void AddPages(int first, int count) {
    // Each page gets a letter of its own, so a test can tell which pages moved: AddPages(4, 1)
    // adds 1024 times 'e'.
    for (int p = first; p < first + count; ++p) Add(std::string(1024, static_cast<char>('a' + p)));
  }
  std::string Spill() { return ReadFile(TempPath("$$SPILL")); }
  // The header line of a capture made at the fixture's clock time, off line.
  static std::string Header(const char* time = "10:00.00") {
    // The time is a parameter because the header carries the moment it is written, which a pause
    // before the write moves on.
    return std::string("\r\n=====[ OFF LINE ]=====[ 12-18-26 ]=====[ ") + time + " ]=====\r\n\r\n";
  }
  // Walks the next links while checking each previous link, and expects the walk to end at
  // CurrentPage; an empty chain therefore needs both pointers null. The empty page opened after a
  // full one is counted too, so the result can be one more than PagesInMemory.
  static int ChainLength() {
    int count = 0;
    const CapturePage* previous = nullptr;
    for (const CapturePage* p = FirstPage; p; p = p->next) {
      EXPECT_EQ(previous, p->previous);
      previous = p;
      ++count;
    }
    EXPECT_EQ(previous, CurrentPage);
    return count;
  }
  // Returns the text itself when it is found, so that a failing EXPECT_EQ prints what was missing
  // instead of a bare false.
  std::string ScreenHas(const std::string& text) {
    return ScreenText().find(text) != std::string::npos ? text : "missing: " + text;
  }
};

TEST_F(CaptureTest, PageHoldsExactly1024Characters) {
  CaptureStart(1);
  Add(std::string(1023, 'x'));
  // CapturePages counts full pages: 1023 characters leave it at 0 and the 1024th makes it 1.
  EXPECT_EQ(0, CapturePages);
  EXPECT_EQ(FirstPage, CurrentPage);
  Add("y");
  EXPECT_EQ(1, CapturePages);
  EXPECT_EQ(1024, FirstPage->length);
  Add("z");
  EXPECT_EQ(1, CurrentPage->length);
  EXPECT_EQ('z', CurrentPage->text[0]);
  EXPECT_EQ(2, ChainLength());
}

TEST_F(CaptureTest, StatusFieldCountsPages) {
  CaptureStart(1);
  AddPages(0, 2);
  EXPECT_NE(std::string::npos, Row(25).find(" CAPTURE: 2")) << Row(25);
  CaptureSuspendKey();
  EXPECT_EQ(2, CaptureState);
  EXPECT_NE(std::string::npos, Row(25).find(" suspend: 2")) << Row(25);
  Add("ignored");
  // The second full page already opened a fresh one, so a length of 0 shows that the suspended
  // capture dropped the text.
  EXPECT_EQ(0, CurrentPage->length);
  CaptureSuspendKey();
  EXPECT_EQ(1, CaptureState);
}

TEST_F(CaptureTest, SpillAtPageLimitMovesHalf) {
  Settings.captureKb = 16;
  CaptureStart(1);
  AddPages(0, 16);
  EXPECT_EQ(16, PagesInMemory);
  EXPECT_EQ("", Spill());
  // The limit itself is allowed; page 17 goes over it. Half the limit, 16 / 2 = 8 pages, is
  // written out, leaving 17 - 8 = 9 in memory and 'a' + 8 = 'i' at the front. The chain has 10
  // pages with the empty one, while CapturePages keeps the total of 17.
  AddPages(16, 1);
  EXPECT_EQ(9, PagesInMemory);
  EXPECT_EQ(17, CapturePages);
  std::string expected = Header();
  for (int p = 0; p < 8; ++p) expected += std::string(1024, static_cast<char>('a' + p));
  EXPECT_EQ(expected, Spill());
  EXPECT_EQ('i', FirstPage->text[0]);
  EXPECT_EQ(10, ChainLength());
}

TEST_F(CaptureTest, SlowDiskPausesTheRemoteDuringASpill) {
  std::strcpy(Settings.dmaMode, "SLOW");
  Settings.captureKb = 2;
  CaptureStart(1);
  AddPages(0, 2);
  const int64_t before = PcNowMs();
  // With a limit of 2 KB the third page starts the spill. The slow setting brackets it with XOFF
  // (0x13) and XON (0x11) and lets at least two seconds pass; the cleared xoffSent shows that no
  // XON is still owed.
  AddPages(2, 1);
  EXPECT_GE(PcNowMs() - before, 2000);
  EXPECT_EQ("\x13\x11", Sent());
  EXPECT_EQ(0, comPort.xoffSent);
}

TEST_F(CaptureTest, SpillSendsTheOwedXonWhateverTheDiskMode) {
  // The receive ring asked the remote to pause (XOFF sent) before the spill; with the fast
  // disk setting the spill adds no pause of its own, but the XON it owes still goes out.
  std::strcpy(Settings.dmaMode, "FAST");
  Settings.captureKb = 2;
  CaptureStart(1);
  AddPages(0, 2);
  comPort.xoffSent = 1;
  const int64_t before = PcNowMs();
  AddPages(2, 1);
  EXPECT_LT(PcNowMs() - before, 2000);
  EXPECT_EQ("\x11", Sent());
  EXPECT_EQ(0, comPort.xoffSent);
}

TEST_F(CaptureTest, BackspaceAtPageStartTakesFromPreviousPage) {
  CaptureStart(1);
  // The 'b' is character 1024: it completes the page and opens an empty one. The backspace has to
  // drop that empty page and take the 'b' from the page before, which brings the count of full
  // pages back to 0.
  Add(std::string(1023, 'a') + "b");
  EXPECT_EQ(1, CapturePages);
  Add("\b");
  EXPECT_EQ(0, CapturePages);
  EXPECT_EQ(FirstPage, CurrentPage);
  EXPECT_EQ(1023, CurrentPage->length);
  EXPECT_EQ(1, ChainLength());
}

TEST_F(CaptureTest, SpillingEverythingLeavesAnEmptyValidChain) {
  CaptureStart(1);
  AddPages(0, 2);
  Add("tail");
  // kCaptureAll writes the partly filled last page as well, so no page is left and both chain
  // pointers become null. The next character must then start a new chain, with first and current
  // page the same.
  SpillPages(kCaptureAll);
  EXPECT_EQ(nullptr, FirstPage);
  EXPECT_EQ(nullptr, CurrentPage);
  EXPECT_EQ(0, PagesInMemory);
  EXPECT_EQ(Header() + std::string(1024, 'a') + std::string(1024, 'b') + "tail", Spill());
  Add("more");
  ASSERT_NE(nullptr, CurrentPage);
  EXPECT_EQ(FirstPage, CurrentPage);
  EXPECT_EQ(4, CurrentPage->length);
}

TEST_F(CaptureTest, FullDiskDuringSpillKeepsUnwrittenPages) {
  Settings.captureKb = 4;
  CaptureStart(1);
  AddPages(0, 4);
  // Room for the header, one whole page and 100 bytes of the second. Two pages are due (half of
  // 4), but the second does not fit: its 100 bytes must not stay in the file, and page 'b' must
  // stay in memory, or a later save would repeat or lose text.
  DosTestLimitWrites(static_cast<int64_t>(Header().size()) + 1024 + 100);
  TypeKeys(" ");  // the key that acknowledges the error message
  AddPages(4, 1);
  DosTestLimitWrites(-1);
  EXPECT_EQ(Header() + std::string(1024, 'a'), Spill());
  EXPECT_EQ(4, PagesInMemory);
  EXPECT_EQ('b', FirstPage->text[0]);
  EXPECT_EQ(5, ChainLength());
  EXPECT_EQ("ERROR: cannot access SPILL FILE", ScreenHas("ERROR: cannot access SPILL FILE"));
}

TEST_F(CaptureTest, FullDiskSuspendsTheCaptureAfterOneMessage) {
  // The disk is full when the spill comes: one message (and its key), then the capture is
  // suspended with its pages in memory; the received text goes on to the screen whole.
  Settings.captureKb = 4;
  CaptureStart(1);
  AddPages(0, 4);
  DosTestLimitWrites(0);
  TypeKeys(" ");
  std::string text;
  for (int i = 0; i < 60; ++i) text += "received line " + std::to_string(i) + " of the text\r\n";
  // Feed passes the text through the terminal, so it reaches both the screen and the capture. The
  // run of 'e' completes the fifth page and sets off the failing spill; the numbered lines come
  // after the suspension and are not captured.
  Feed(std::string(1024, 'e') + text);
  EXPECT_EQ(2, CaptureState);
  EXPECT_EQ(5, PagesInMemory);
  EXPECT_EQ(6, ChainLength());  // the five full pages and the empty one after them
  EXPECT_EQ('a', FirstPage->text[0]);
  EXPECT_FALSE(FileExists(TempPath("$$SPILL").c_str())) << "no spill file without its header";
  const std::string screen = ScreenText(24);
  size_t messages = 0;
  for (size_t at = screen.find("cannot access SPILL FILE"); at != std::string::npos;
       at = screen.find("cannot access SPILL FILE", at + 1))
    ++messages;
  // The 60 lines scroll the screen, so the one message may be gone by now; a message for each
  // further character would still show up here.
  EXPECT_LE(messages, 1u) << screen;
  // The last line ends with a line feed, which leaves the cursor on row 24 and the text on row 23.
  EXPECT_EQ("received line 59 of the text", Row(23)) << screen;
  EXPECT_EQ("received line 58 of the text", Row(22)) << screen;
  EXPECT_NE(std::string::npos, Row(25).find(" suspend: 5")) << Row(25);
  // Alt-C still offers the save; with room on the disk again it saves every page.
  DosTestLimitWrites(-1);
  TypeKeys("y\r\r");
  CaptureKey("");
  EXPECT_EQ(0, CaptureState);
  const std::string saved = ReadFile(TempPath("CAPTURE.KX"));
  ASSERT_EQ(Header().size() + 5 * 1024, saved.size());
  EXPECT_EQ(Header(), saved.substr(0, Header().size()));
  EXPECT_EQ(std::string(1024, 'd'), saved.substr(Header().size() + 3 * 1024, 1024));
  // The terminal's wrap after 80 columns is captured as a line end, so a screen row takes 82
  // bytes. Twelve rows make 984 bytes and 40 more characters fill the page, which happens after
  // 1000 of the 1024 fed.
  EXPECT_EQ(std::string(80, 'e') + "\r\n", saved.substr(Header().size() + 4 * 1024, 82));
}

TEST_F(CaptureTest, FileSizeLimitDuringASpillIsReportedAsAFullDisk) {
  // Under ulimit -f the spill that passes the limit fails like one on a full disk: reported,
  // the capture suspended, the program still running.
  Settings.captureKb = 4;
  CaptureStart(1);
  AddPages(0, 4);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // The limit is smaller than the header and one page together, so the first page cannot be
  // written whole. Lowering just the soft limit lets the test raise it again without privileges.
  // By default the system ends a process that passes the limit with SIGXFSZ.
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  TypeKeys(" ");
  AddPages(4, 2);
  // The limit holds for the whole process, so it is restored before the checks.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(2, CaptureState);
  EXPECT_EQ("ERROR: cannot access SPILL FILE", ScreenHas("ERROR: cannot access SPILL FILE"));
  EXPECT_EQ('a', FirstPage->text[0]);
  // Page 5 set off the failed spill and is kept; page 6 came after the suspension and was ignored.
  EXPECT_EQ(5, PagesInMemory);
}

TEST_F(CaptureTest, SpillFileThatCannotBeOpenedIsNotReplaced) {
  // Something that exists but cannot be opened is reported; nothing is created over it and
  // the pages stay in memory.
  ASSERT_EQ(0, DosMakeDirectory(TempPath("$$SPILL").c_str()));
  CaptureStart(1);
  AddPages(0, 2);
  TypeKeys(" ");
  SpillPages(kCaptureAll);
  EXPECT_EQ(2, PagesInMemory);
  EXPECT_EQ(3, ChainLength());
  EXPECT_EQ(kAttrDirectory, DosGetAttributes(TempPath("$$SPILL").c_str()) & kAttrDirectory);
  EXPECT_EQ("ERROR: cannot access SPILL FILE", ScreenHas("ERROR: cannot access SPILL FILE"));
}

TEST_F(CaptureTest, SaveCopiesSpillThenPages) {
  Settings.captureKb = 2;
  CaptureStart(1);
  AddPages(0, 3);
  Add("end");
  std::strcpy(CaptureName, "OUT.TXT");
  EXPECT_EQ(0, SaveCapture(1));
  // One page was spilled, so the file starts with the spill file's content. That already includes
  // the header, and the save must not write a second one.
  EXPECT_EQ(Spill() + std::string(1024, 'b') + std::string(1024, 'c') + "end",
            ReadFile(TempPath("OUT.TXT")));
}

TEST_F(CaptureTest, SaveWithoutSpillWritesHeader) {
  CaptureStart(1);
  Add("hello");
  std::strcpy(CaptureName, "OUT.TXT");
  EXPECT_EQ(0, SaveCapture(1));
  // Nothing was spilled, so the save has to write the header itself.
  EXPECT_EQ(Header() + "hello", ReadFile(TempPath("OUT.TXT")));
}

TEST_F(CaptureTest, SaveToNameWithItsOwnDirectoryIgnoresCaptureDirectory) {
  const std::string other = TempDir() + "/elsewhere";
  std::filesystem::create_directory(other);
  CaptureStart(1);
  Add("hello");
  // A name with a directory is used as it stands; joined to the capture path it would point to a
  // place that does not exist.
  std::strcpy(CaptureName, (other + "/OUT.TXT").c_str());
  EXPECT_EQ(0, SaveCapture(1));
  EXPECT_EQ(Header() + "hello", ReadFile(other + "/OUT.TXT"));
}

TEST_F(CaptureTest, SaveAppendsWhenAsked) {
  WriteTempFile("OUT.TXT", "OLD");
  CaptureStart(1);
  Add("hello");
  std::strcpy(CaptureName, "OUT.TXT");
  // With 0 as argument SaveCapture asks what to do about an existing file; "y" answers the append
  // question. The old content stays in front and the new text follows under its own header.
  TypeKeys("y");
  EXPECT_EQ(0, SaveCapture(0));
  EXPECT_EQ("OLD" + Header() + "hello", ReadFile(TempPath("OUT.TXT")));
}

TEST_F(CaptureTest, SaveOverwritesWhenAsked) {
  WriteTempFile("OUT.TXT", "OLD");
  CaptureStart(1);
  Add("hello");
  std::strcpy(CaptureName, "OUT.TXT");
  // "n" declines the append, which leads to a second question, and "y" then agrees to overwrite.
  TypeKeys("ny");
  EXPECT_EQ(0, SaveCapture(0));
  EXPECT_EQ(Header() + "hello", ReadFile(TempPath("OUT.TXT")));
}

TEST_F(CaptureTest, SaveNotOverwrittenIsNotSaved) {
  WriteTempFile("OUT.TXT", "OLD");
  CaptureStart(1);
  Add("hello");
  std::strcpy(CaptureName, "OUT.TXT");
  // Both append and overwrite are declined, so the result is nonzero and the caller can tell that
  // nothing was saved.
  TypeKeys("nn");
  EXPECT_NE(0, SaveCapture(0));
  EXPECT_EQ("OLD", ReadFile(TempPath("OUT.TXT")));
}

TEST_F(CaptureTest, EscAtAppendLeavesFileAndCapture) {
  WriteTempFile("OUT.TXT", "OLD");
  CaptureStart(1);
  Add("hello");
  std::strcpy(CaptureName, "OUT.TXT");
  TypeKeys("\x1b");
  EXPECT_NE(0, SaveCapture(0));
  EXPECT_EQ("OLD", ReadFile(TempPath("OUT.TXT")));
  EXPECT_EQ(1, CaptureState);
  EXPECT_EQ(5, CurrentPage->length);
}

TEST_F(CaptureTest, SaveThatFellShortIsNotReportedSaved) {
  CaptureStart(1);
  Add(std::string(3000, 'q'));
  std::strcpy(CaptureName, "OUT.TXT");
  DosTestLimitWrites(100);
  // 3000 characters meet room for 100, so the write falls short and the nonzero result must tell
  // the caller to keep the text.
  EXPECT_NE(0, SaveCapture(1));
  DosTestLimitWrites(-1);
  EXPECT_EQ("ERROR: cannot write capture file", ScreenHas("ERROR: cannot write capture file"));
}

TEST_F(CaptureTest, SaveOnFullDiskKeepsSpillFileAndPages) {
  Settings.captureKb = 2;
  CaptureStart(1);
  AddPages(0, 3);
  const std::string spilled = Spill();
  ASSERT_FALSE(spilled.empty());
  std::strcpy(CaptureName, "OUT.TXT");
  DosTestLimitWrites(500);
  // Page 'a' is in the spill file, 'b' and 'c' are in memory. A failed save must leave both parts
  // as they were, because together they are the one complete copy of the text.
  EXPECT_NE(0, SaveCapture(1));
  DosTestLimitWrites(-1);
  EXPECT_EQ(spilled, Spill());
  EXPECT_EQ(2, PagesInMemory);
  EXPECT_EQ(1, CaptureState);
}

TEST_F(CaptureTest, NamedSaveOnFullDiskLosesNothing) {
  // Neither the capture file nor the spill file can take the text: it stays in memory and
  // the capture goes on.
  Settings.captureKb = 2;
  CaptureStart(1);
  AddPages(0, 3);
  const std::string spilled = Spill();
  DosTestLimitWrites(0);
  TypeKeys(" ");  // acknowledges the spill error
  // A named save that fails falls back to the spill file. With that failing too, ending the
  // capture would lose the pages, so it stays active.
  CaptureKey("OUT.TXT");
  DosTestLimitWrites(-1);
  EXPECT_EQ(1, CaptureState);
  EXPECT_EQ(2, PagesInMemory);
  EXPECT_EQ(spilled, Spill());
}

TEST_F(CaptureTest, FailedNamedSaveKeepsTextInSpillFile) {
  CaptureStart(1);
  Add("precious");
  // The directory does not exist, so the save fails, but the spill file can be written: the text
  // goes there and the capture ends with its pages released.
  CaptureKey("nodir/sub/OUT.TXT");
  EXPECT_EQ(0, CaptureState);
  EXPECT_EQ(nullptr, FirstPage);
  // The failed create was reported with its 5-second pause before the spill file was made.
  EXPECT_EQ(Header("10:00.05") + "precious", Spill());
  EXPECT_EQ("Captured text kept in", ScreenHas("Captured text kept in"));
}

TEST_F(CaptureTest, NamedSaveDiscardsCaptureAndSpill) {
  Settings.captureKb = 2;
  CaptureStart(1);
  AddPages(0, 3);
  CaptureKey("OUT.TXT");
  EXPECT_EQ(0, CaptureState);
  EXPECT_EQ(nullptr, FirstPage);
  EXPECT_FALSE(FileExists(TempPath("$$SPILL").c_str()));
  // The exact size shows that the spilled page and the two in memory were each written once, under
  // a single header.
  EXPECT_EQ(Header().size() + 3 * 1024, ReadFile(TempPath("OUT.TXT")).size());
}

TEST_F(CaptureTest, CaptureKeyStartsCapture) {
  // With no capture running, the key starts one instead of opening the exit dialogue.
  CaptureKey("");
  EXPECT_EQ(1, CaptureState);
  ASSERT_NE(nullptr, CurrentPage);
  EXPECT_STREQ("OFF LINE", HeaderName);
}

TEST_F(CaptureTest, ExitDialogueYesSavesUnderDefaultName) {
  CaptureStart(1);
  Add("bye");
  TypeKeys("y\r\r");
  CaptureKey("");
  EXPECT_EQ(0, CaptureState);
  EXPECT_EQ(Header() + "bye", ReadFile(TempPath("CAPTURE.KX")));
}

TEST_F(CaptureTest, ExitDialogueNoDiscards) {
  Settings.captureKb = 2;
  CaptureStart(1);
  AddPages(0, 3);
  TypeKeys("n\r");
  CaptureKey("");
  EXPECT_EQ(0, CaptureState);
  EXPECT_EQ(nullptr, FirstPage);
  EXPECT_FALSE(FileExists(TempPath("$$SPILL").c_str()));
}

TEST_F(CaptureTest, EndedCaptureLeavesNoCountOnTheStatusLine) {
  // However the capture ends (discarded, saved from the dialogue, saved by name, kept in the
  // spill file at exit), its count leaves the status line with it.
  struct Ending {
    const char* name;
    const char* keys;
    void (*end)();
  };
  // The endings run one after another without a reset between them. The two saves use different
  // file names, so neither meets an existing file and its append question.
  const Ending endings[] = {
      {"discarded", "n\r", [] { CaptureKey(""); }},
      {"saved", "y\r\r", [] { CaptureKey(""); }},
      {"saved by name", "", [] { CaptureKey("NAMED.CAP"); }},
      {"kept at exit", "\x1b", [] { CaptureAtExit(); }},
  };
  for (const Ending& e : endings) {
    CaptureStart(1);
    Add("text");
    ASSERT_NE(std::string::npos, Row(25).find(" CAPTURE: 0")) << e.name << ": " << Row(25);
    TypeKeys(e.keys);
    e.end();
    EXPECT_EQ(0, CaptureState) << e.name;
    EXPECT_EQ(std::string::npos, Row(25).find("CAPTURE")) << e.name << ": " << Row(25);
    EXPECT_NE(std::string::npos, Row(25).find("Alt-H=Help")) << e.name << ": " << Row(25);
  }
}

TEST_F(CaptureTest, ExitDialogueEscChangesNothing) {
  CaptureStart(1);
  Add("keep");
  // Esc during the session means carry on: the capture stays active with its four characters.
  TypeKeys("\x1b");
  CaptureKey("");
  EXPECT_EQ(1, CaptureState);
  EXPECT_EQ(4, CurrentPage->length);
}

TEST_F(CaptureTest, EscAtProgramExitKeepsTextInSpillFile) {
  CaptureStart(1);
  Add("unsaved");
  // The same Esc at program exit cannot mean carry on, so the text is moved to the spill file and
  // the capture ends.
  TypeKeys("\x1b");
  CaptureAtExit();
  EXPECT_EQ(0, CaptureState);
  EXPECT_EQ(Header() + "unsaved", Spill());
  EXPECT_EQ("Captured text kept in", ScreenHas("Captured text kept in"));
}

TEST_F(CaptureTest, SuspendedCaptureIsOfferedAtExit) {
  CaptureStart(1);
  Add("suspended");
  // Suspending stops the collecting but keeps the text, so the exit must still offer it for
  // saving.
  CaptureSuspendKey();
  TypeKeys("y\r\r");
  CaptureAtExit();
  EXPECT_EQ(0, CaptureState);
  EXPECT_EQ(Header() + "suspended", ReadFile(TempPath("CAPTURE.KX")));
}

class LogTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    std::strcpy(Settings.keepLog, "TRUE");
    // The last number is the day of the week, counted from Sunday as 0; 17 March 2026 is a
    // Tuesday.
    clock.SetTime(PcDateTime{2026, 3, 17, 14, 5, 33, 0, 2});
  }
  std::string Log() { return ReadFile(TempPath("KX.LOG")); }
};

TEST_F(LogTest, NewLogStartsWithHeaderLine) {
  LogWrite("CONNECT 2400");
  // A new file gets the start line first. Month, day and hour are padded with a blank, not a zero,
  // so the columns line up.
  EXPECT_EQ("\r\nLOG STARTED:  3-17-26\r\n\r\n 3-17 14:05 CONNECT 2400\r\n", Log());
}

TEST_F(LogTest, ControlCharactersBecomeUnderscores) {
  // The literal is split because "\x1bc" would be read as one longer hexadecimal escape.
  LogWrite(
      "a\tb\x1b"
      "c");
  EXPECT_NE(std::string::npos, Log().find(" 3-17 14:05 a_b_c\r\n"));
}

TEST_F(LogTest, EntriesAppendToExistingLog) {
  WriteTempFile("KX.LOG", "old\r\n");
  LogWrite("one");
  clock.SetTime(PcDateTime{2026, 11, 2, 9, 7, 0, 0, 1});
  LogWrite("two");
  // An existing file gets no start line; the entries follow directly after the old content.
  EXPECT_EQ("old\r\n 3-17 14:05 one\r\n11-02  9:07 two\r\n", Log());
}

TEST_F(LogTest, NothingWrittenWhenLogIsOff) {
  std::strcpy(Settings.keepLog, "FALSE");
  LogWrite("one");
  EXPECT_FALSE(FileExists(TempPath("KX.LOG").c_str()));
}

TEST_F(LogTest, LogLineIsPrintedWithLogPrinter) {
  LogPrinter = 1;
  LogWrite("printed");
  // The file was new, but the printer gets just the entry, without the start line.
  EXPECT_EQ(" 3-17 14:05 printed\r\n", printer.printed);
}

TEST_F(LogTest, OpenFailureOtherThanMissingIsReportedOnce) {
  // A directory in the log's place cannot be opened; it is not "missing", so nothing is
  // created over it and the attempt is not repeated.
  ASSERT_EQ(0, DosMakeDirectory(TempPath("KX.LOG").c_str()));
  LogOpenFile();
  EXPECT_EQ(0, LogOpen);
  EXPECT_EQ(kAttrDirectory, DosGetAttributes(TempPath("KX.LOG").c_str()) & kAttrDirectory);
  EXPECT_EQ("ERROR: Cannot open log: ", ScreenHas("ERROR: Cannot open log: "));
  LogWrite("skipped");
  EXPECT_EQ(0, LogOpen);
}

TEST_F(LogTest, UncreatableLogIsReportedOnce) {
  // The parent directory is missing too, so creating the log fails, and the failure is reported
  // instead of being taken for a new log.
  std::strcpy(Settings.logPath, TempPath("missing/dir").c_str());
  LogOpenFile();
  EXPECT_EQ(0, LogOpen);
  EXPECT_EQ("ERROR: Cannot open log: ", ScreenHas("ERROR: Cannot open log: "));
}

TEST_F(LogTest, NormalisedSettingsCloseTheLogSoTheNextLineGoesToTheNewPlace) {
  configHooks.settingsApplied = TerminalSettingsApplied;
  LogWrite("first");
  ASSERT_NE(std::string::npos, Log().find("first"));
  const std::string other = TempPath("other");
  ASSERT_EQ(0, DosMakeDirectory(other.c_str()));
  std::strcpy(Settings.logPath, other.c_str());
  // ConfigNormalise reaches the terminal through the hook, which closes the open log. Without
  // that, "second" would still go to the file in the old directory.
  ConfigNormalise();
  EXPECT_EQ(0, LogOpen);
  LogWrite("second");
  EXPECT_EQ(std::string::npos, Log().find("second"));
  EXPECT_NE(std::string::npos, ReadFile(other + "/KX.LOG").find("second"));
  configHooks.settingsApplied = nullptr;
}

TEST_F(LogTest, TimersShowStartCurrentAndUsed) {
  clock.SetTime(PcDateTime{2026, 12, 18, 10, 0, 0, 0, 5});
  // The start times are kept as text padded to a fixed width. Used is the current time minus the
  // start: 10:00 - 9:30 gives 0:30, and 10:00 - 9:00 gives 1:00.
  std::strcpy(TimeFixStart, " 9:30.00");
  std::strcpy(CallStart, " 9:00.00");
  ShowTimers();
  EXPECT_EQ("Starting :   9:30.00    9:00.00", ScreenHas("Starting :   9:30.00    9:00.00"));
  EXPECT_EQ("Current  :  10:00.00   10:00.00", ScreenHas("Current  :  10:00.00   10:00.00"));
  EXPECT_EQ("Used     :   0:30.00    1:00.00", ScreenHas("Used     :   0:30.00    1:00.00"));
}

}  // namespace
