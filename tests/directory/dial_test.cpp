// Dialing and the bookkeeping of a call: dial strings, an entry's settings, the current call,
// call progress, the CONNECT and DISCONNECT lines, the entry's statistics and when they must
// not be written, what follows the directory screen, and the manual log entry.
#include <string>
#include <vector>

#include "base/flags.h"
#include "base/timing.h"
#include "console/keyboard.h"
#include "serial/modem.h"
#include "terminal/terminal.h"
#include "tests/directory/dir_fixture.h"

namespace {

// Follows a call from the dial string to the statistics written at its end, using a scripted modem
// and a directory file on disk. Prepare writes and loads the entries, DialListEntry leaves its
// outcome in dirState.status, and ConnectBookkeeping and EndCall handle the two ends of a
// connection. CurrentCall carries the entry's number, name and file between these steps, so a
// connection must be recorded before the call ends. Checks read the log and the directory file
// back rather than trusting memory alone.
class DialStringTest : public DirTest {
 protected:
  void SetUp() override {
    DirTest::SetUp();
    // Each string contains the character that selects its slot, so an expected dial string shows
    // directly which indicators were replaced and in what order.
    const char* strings[6] = {"<->", "<+>", "<*>", "<!>", "<?>", "<&>"};
    for (int i = 0; i < 6; ++i) CopyBounded(Settings.dialIndicator[i], strings[i]);
  }
};

struct DialCase {
  const char* rule;
  const char* number;
  const char* prefix;
  const char* suffix;
  const char* dialString;
  const char* numberLeft;
};

// The parts are joined as dial prefix, typed prefix, the entry's leading indicators, number, its
// trailing indicators, typed suffix and postfix. At most two indicators are taken from each end:
// in 555?!& the last two are replaced and the question mark stays in the number.
const DialCase kDialCases[] = {
    {"PlainNumberGetsPrefixAndPostfix", "5551212", "", "", "ATDT5551212|~", "5551212"},
    {"TwoLeadingAndOneTrailingIndicator", "-+5551212*", "", "", "ATDT<-><+>5551212<*>|~",
     "5551212"},
    {"TypedPrefixComesBeforeTheEntrysOwn", "-5551212", "!", "", "ATDT<!><->5551212|~", "5551212"},
    {"TypedSuffixComesAfterTheEntrysOwn", "5551212*", "", "&", "ATDT5551212<*><&>|~", "5551212"},
    {"OnlyTwoLeadingIndicatorsAreTaken", "-+*555", "", "", "ATDT<-><+>*555|~", "*555"},
    {"OnlyTwoTrailingIndicatorsAreTaken", "555?!&", "", "", "ATDT555?<!><&>|~", "555?"},
    {"HostAndPortPassUnchanged", "bbs.example.org:2323", "", "", "ATDTbbs.example.org:2323|~",
     "bbs.example.org:2323"},
    {"IndicatorsAloneLeaveAnEmptyNumber", "-&", "", "", "ATDT<-><&>|~", ""},
};

TEST_F(DialStringTest, IndicatorCases) {
  for (const DialCase& c : kDialCases) {
    // The buffer is filled anew for each case because BuildDialString strips the indicators from
    // it in place.
    char number[25];
    CopyBounded(number, c.number);
    BuildDialString(number, c.prefix, c.suffix);
    EXPECT_STREQ(CurrentCall.dialString, c.dialString) << c.rule;
    EXPECT_STREQ(number, c.numberLeft) << c.rule;
  }
}

// The indicator strings are up to 30 characters each: the dial string stays within 59.
TEST_F(DialStringTest, DialStringStaysWithinItsBufferWhateverTheStrings) {
  for (int i = 0; i < 6; ++i) CopyBounded(Settings.dialIndicator[i], std::string(30, 'x').c_str());
  CopyBounded(Settings.dialPrefix, std::string(21, 'P').c_str());
  CopyBounded(Settings.dialSuffix, std::string(21, 'S').c_str());
  char number[25];
  // Uncut, the result would have 300 characters: eight indicators of 30, the 18 digits, and 21
  // each for prefix and postfix.
  CopyBounded(number, "-+123456789012345678*!");
  // A marker in another field of CurrentCall, checked after the call.
  CurrentCall.name[0] = 'N';
  BuildDialString(number, "?&", "!?");
  EXPECT_EQ(std::strlen(CurrentCall.dialString), 59u);
  EXPECT_EQ(std::string(CurrentCall.dialString, 21), std::string(21, 'P'));
  EXPECT_EQ(CurrentCall.name[0], 'N') << "nothing written past the dial string";
}

class CallTest : public DialTest {};

TEST_F(CallTest, DefaultDialSendsTheDigitsACarriageReturnAndAPause) {
  char number[25] = "5551212";
  BuildDialString(number, "", "");
  const int64_t before = PcNowMs();
  ModemSend(CurrentCall.dialString);
  // The bar in the postfix goes out as a carriage return; the tilde sends nothing and only costs
  // time.
  EXPECT_EQ(modem.sent, "ATDT5551212\r");
  EXPECT_GE(PcNowMs() - before, 1000) << "the postfix's tilde pauses";
}

TEST_F(CallTest, EntrySettingsDialInTheConfiguredFormatAndConnectInTheEntrys) {
  Settings.maxBaud = 38400;
  DirEntry e = Entry("Fmt");
  e.baud = 9600;
  e.parity = 1;
  e.dataBits = 7;
  e.stopBits = 2;
  e.emulation = 'V';
  e.halfDuplex = 'T';
  e.strip = 'T';
  ApplyEntrySettings(e);
  EXPECT_EQ(comPort.lineRate, 9600u);
  // The low five bits of the line control value hold data bits, stop bits and parity, and 0x03
  // means 8-N-1. The entry's 7 data bits, parity and 2 stop bits are only kept in the line fields
  // at this stage, because the modem is still spoken to in the configured format.
  EXPECT_EQ(comPort.lcrShadow & 0x1F, 0x03) << "dialed 8-N-1 as configured";
  EXPECT_EQ(comPort.lineParity, 1);
  EXPECT_EQ(comPort.lineDataBits, 7);
  EXPECT_EQ(comPort.lineStopBits, 2);
  EXPECT_EQ(Emulation, 2);
  EXPECT_EQ(HalfDuplex, 1);
  EXPECT_EQ(comPort.stripHighBit, 1);
  // A letter that names no emulation falls back to the configured one, here 1.
  e.emulation = 'x';
  e.halfDuplex = 'F';
  e.strip = 'F';
  e.baud = 0;  // not set: the configured rate
  SettingsDerivedValues.emulation = 1;
  ApplyEntrySettings(e);
  EXPECT_EQ(Emulation, 1);
  EXPECT_EQ(HalfDuplex, 0);
  EXPECT_EQ(comPort.stripHighBit, 0);
  EXPECT_EQ(comPort.lineRate, uint32_t(Settings.defaultBaud));
}

TEST_F(CallTest, FillCurrentCallJoinsTheLastCallAndDropsItsLeadingBlank) {
  DirEntry e = Entry("Owl");
  // A one-digit month is stored with a leading blank, which must not appear in the joined text.
  CopyBounded(e.lastDate, " 3-05-90");
  CopyBounded(e.lastTime, "14:07");
  CopyBounded(e.password, "pw");
  e.protocol = kProtocolUnset;
  e.mark = kMarkOn;
  FillCurrentCall(e);
  EXPECT_STREQ(CurrentCall.lastCalled, "3-05-90 14:07");
  EXPECT_STREQ(CurrentCall.password, "pw");
  EXPECT_EQ(CurrentCall.protocol, kProtocolNone);
  EXPECT_EQ(CurrentCall.marked, 1);
  EXPECT_STREQ(DirCallText('P'), "pw");
}

// Entry 2 of a directory is dialed from a loaded page.
class ListDialTest : public DialTest {
 protected:
  // A failed ASSERT_TRUE leaves only this helper: the page is then not loaded, but the calling
  // test runs on.
  void Prepare(const std::vector<DirEntry>& entries) {
    WriteDirectory(entries);
    ASSERT_TRUE(DirOpen(false));
    DirLoadPage(0);
  }
};

TEST_F(ListDialTest, ConnectIsLoggedAndTheCallEndsWithTheEntrysStatistics) {
  DirEntry owl = Entry("Night Owl", "5551212");
  owl.mark = kMarkOn;
  owl.calls = 3;
  Prepare({Entry("First"), owl});
  modem.Script({{"CONNECT 2400"}});
  DialListEntry(2, "", "");
  EXPECT_EQ(dirState.status, kDirConnected);
  ASSERT_EQ(modem.dials.size(), 1u);
  EXPECT_EQ(modem.dials[0].command, "ATDT5551212");
  ConnectBookkeeping();
  // Recording the connection raises the entry's call count on disk from 3 to 4 and stamps the date
  // and time.
  EXPECT_TRUE(DirRecordConnection(CurrentCall.entryNumber, false));
  EXPECT_NE(Log().find("CONNECT 2400 Night Owl                       ATDT5551212|~"),
            std::string::npos)
      << Log();
  EXPECT_EQ(DiskEntry(2).calls, 4);
  EXPECT_STREQ(DiskEntry(2).lastDate, "12-18-26");
  EXPECT_STREQ(DiskEntry(2).lastTime, "10:00");
  EXPECT_STREQ(ConnectedName, "Night Owl");

  DirCountTransfer(true, 5000);
  // 70000 is larger than 16 bits can hold, so a byte count cut to that width would show up in the
  // file.
  DirCountTransfer(false, 70000);
  // The delay is 7530 seconds, logged as 2:05.30 and stored as 2 * 60 + 5 = 125 minutes.
  DelayMs((2 * 3600 + 5 * 60 + 30) * 1000);
  DirCloseFile();  // the end of the call opens the file itself
  EndCall();
  EXPECT_NE(Log().find("DISCONNECT   2:05.30"), std::string::npos) << Log();
  const DirEntry after = DiskEntry(2);
  EXPECT_EQ(after.connectMinutes, 125u) << "hours * 60 + minutes, seconds dropped";
  EXPECT_EQ(after.uploadBytes, 5000u);
  EXPECT_EQ(after.downloadBytes, 70000u);
  EXPECT_EQ(after.mark, kMarkOff);
  EXPECT_FALSE(dirState.fileOpen) << "closed again";
  EXPECT_EQ(Connected, 0);
  EXPECT_STREQ(ConnectedName, "");
}

TEST_F(ListDialTest, BusyEndsWithTheBusyFlagAndRemembersTheEntryForRedial) {
  Prepare({Entry("A"), Entry("B", "5550002")});
  modem.Script({{"BUSY"}});
  DialListEntry(2, "", "");
  EXPECT_EQ(dirState.status, kDirNone);
  EXPECT_EQ(CurrentCall.busy, 1);
  // The entry number is cleared because no call exists, while lastDialedEntry keeps 2 so that a
  // redial can find the entry.
  EXPECT_EQ(CurrentCall.entryNumber, 0);
  EXPECT_EQ(CurrentCall.lastDialedEntry, 2);
}

TEST_F(ListDialTest, NoResultGivesUpAfterTheCarrierTimeoutButAtLeastFortySeconds) {
  Prepare({Entry("Silent")});
  for (int ct : {10, 60}) {
    Settings.carrierTimeout = int16_t(ct);
    const int64_t before = PcNowMs();
    DialListEntry(1, "", "");
    const int64_t waited = PcNowMs() - before;
    // The larger of 40 seconds and the setting counts: 10 gives 40000 ms, 60 gives 60000 ms. The
    // upper limit below allows 4 seconds more for sending the command and ending the attempt.
    const int64_t expected = (ct < 40 ? 40 : ct) * 1000;
    EXPECT_GE(waited, expected) << ct;
    EXPECT_LT(waited, expected + 4000) << ct;
    EXPECT_EQ(dirState.status, kDirNone);
  }
}

TEST_F(ListDialTest, EmptyNumberIsADirectLineAndADialScriptIsHandedOn) {
  DirEntry scripted = Entry("Scripted", "5551212");
  CopyBounded(scripted.dialScript, "DIALIT");
  Prepare({Entry("Direct", ""), scripted});
  // Neither an empty number nor a dial script reaches the modem; the status alone tells the caller
  // how to go on. The second entry has a number as well, yet its script takes precedence.
  DialListEntry(1, "", "");
  EXPECT_EQ(dirState.status, kDirDirect);
  EXPECT_TRUE(modem.dials.empty());
  DialListEntry(2, "", "");
  EXPECT_EQ(dirState.status, kDirScript);
  EXPECT_STREQ(CurrentCall.dialScript, "DIALIT");
  EXPECT_TRUE(modem.dials.empty());
}

TEST_F(ListDialTest, FreeSlotsAndPositionsOutsideThePageDialNothing) {
  Prepare({FreeEntry("Gone")});
  // Position 0 is before the page, 1 holds a freed entry and 17 is past the page. The status is
  // preset to 7 so that a refusal can be seen to leave it alone.
  for (int position : {0, 1, 17}) {
    dirState.status = 7;
    DialListEntry(position, "", "");
    EXPECT_EQ(dirState.status, 7) << position;
  }
  EXPECT_TRUE(modem.dials.empty());
}

// A number that no longer names the entry that was dialed never gets its statistics.
TEST_F(ListDialTest, StaleEntryNumberNeverUpdatesAnotherEntrysStatistics) {
  Prepare({Entry("Alpha"), Entry("Bravo")});
  modem.Script({{"CONNECT 2400"}});
  DialListEntry(2, "", "");
  ConnectBookkeeping();
  DirCloseFile();
  // Another program replaced entry 2 meanwhile.
  WriteDirectory({Entry("Alpha"), Entry("Charlie")});
  // The call was made to Bravo, but record 2 now holds Charlie. The number alone still fits the
  // file, so the entry's identity has to be compared before anything is written.
  EndCall();
  EXPECT_EQ(DiskEntry(2).calls, 0);
  EXPECT_EQ(DiskEntry(1).calls, 0);

  // After a sort the remembered numbers are gone.
  ASSERT_TRUE(DirOpen(false));
  DirLoadPage(0);
  modem.Script({{"BUSY"}});
  DialListEntry(2, "", "");
  ASSERT_EQ(CurrentCall.lastDialedEntry, 2);
  DirCloseFile();
  // Sorting can move records, so a number remembered from before may point at a different entry
  // and is set to 0.
  ASSERT_TRUE(DirSortFile(1));
  EXPECT_EQ(CurrentCall.lastDialedEntry, 0);
  EXPECT_FALSE(DirRecordConnection(2, false));

  // A manual dial names no entry: the earlier one is not credited with its call.
  ASSERT_TRUE(DirOpen(false));
  DirLoadPage(0);
  modem.Script({{"BUSY"}});
  DialListEntry(1, "", "");
  ASSERT_EQ(CurrentCall.lastDialedEntry, 1);
  // The Escape key is scheduled before ManualDial starts, as that call takes its input from the
  // keyboard.
  TypeLater({"\x1b"});
  ManualDial();
  EXPECT_EQ(CurrentCall.lastDialedEntry, 0);
  EXPECT_EQ(DiskEntry(1).calls, 0);
}

TEST_F(ListDialTest, FailedReadNeverWritesARecordBack) {
  Prepare({Entry("Only")});
  const std::string before = ReadFile(DirPath());
  // The connected state is built by hand, with the right file name, so that the number beyond the
  // end of the file is what makes the update fail.
  CurrentCall.connected = 1;
  CurrentCall.entryNumber = 5;  // beyond the file
  CopyBounded(CurrentCall.entryName, "");
  CopyBounded(CurrentCall.entryFile, dirState.fileName);
  CopyBounded(CurrentCall.connectClock, TimeString());
  EndCall();
  EXPECT_EQ(ReadFile(DirPath()), before);
  EXPECT_FALSE(DirRecordConnection(5, false));
  EXPECT_EQ(ReadFile(DirPath()), before);
}

TEST_F(ListDialTest, SuppressedEndOnlyClearsItsFlag) {
  Prepare({Entry("Kept")});
  CurrentCall.connected = 1;
  CurrentCall.suppressEnd = 1;
  // The flag holds off a single EndCall: it is used up here while the connection stays marked as
  // open.
  EndCall();
  EXPECT_EQ(CurrentCall.connected, 1);
  EXPECT_EQ(CurrentCall.suppressEnd, 0);
}

TEST_F(CallTest, DialScriptThatConnectsUpdatesAndUnmarksItsEntry) {
  DirEntry e = Entry("Scripted");
  e.mark = kMarkOn;
  CopyBounded(e.logonScript, "LOGON");
  WriteDirectory({e});
  ASSERT_TRUE(DirOpenFile());
  // The entry is remembered while the directory is open, since PostDial later has to find it again
  // in a closed file.
  DirRememberEntry(1, e);
  FillCurrentCall(e);
  DirCloseFile();
  // Static, so that the lambda can count without capturing anything; it is set to 0 separately
  // because its value outlives one run of the test.
  static int runs;
  runs = 0;
  directoryHooks.runDialScript = [] {
    ++runs;
    // The script reports success only through this status, which PostDial reads after the hook
    // returns.
    dirState.status = kDirConnected;
  };
  PostDial(kDirCircularScript);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(DiskEntry(1).calls, 1);
  EXPECT_EQ(DiskEntry(1).mark, kMarkOff);
  EXPECT_EQ(LogonScriptPending, 1) << "the logon script is asked for";
  EXPECT_EQ(PendingStart, 1);
}

TEST_F(CallTest, DialScriptWithoutConnectionAsksForTheDirectoryAgain) {
  directoryHooks.runDialScript = [] {};
  // Both requests are cleared first, so the values found afterwards were set by PostDial.
  OpenDirectoryAtStart = 0;
  PendingStart = 0;
  PostDial(kDirScript);
  EXPECT_EQ(OpenDirectoryAtStart, 1);
  EXPECT_EQ(PendingStart, 1);
  EXPECT_EQ(LogonScriptPending, 0);
}

TEST_F(CallTest, ManualLogEntryLogsEachLineUntilAnEmptyOne) {
  // The second of the two final carriage returns enters an empty line, which ends the input.
  std::vector<std::string> keys = Chars("first note\rsecond\r\r");
  TypeLater(keys);
  ManualLogEntry();
  EXPECT_NE(Log().find("  ; first note\r\n"), std::string::npos) << Log();
  EXPECT_NE(Log().find("  ; second\r\n"), std::string::npos);
}

TEST_F(CallTest, ManualLogEntryNeedsLogging) {
  CopyBounded(Settings.keepLog, "FALSE");
  std::string screen;
  // ManualLogEntry waits for a key, so the screen is sampled at 100 ms, while the message is up,
  // and the key that dismisses it follows at 200 ms.
  SampleScreenAt(PcNowMs() + 100, &screen);
  TypeKeysAt(PcNowMs() + 200, " ");
  ManualLogEntry();
  EXPECT_NE(screen.find("Logging must be enabled 1st."), std::string::npos) << screen;
  EXPECT_EQ(Log(), "");
}

TEST_F(CallTest, FetchLoadsAnyEntryAndRefusesNumbersOutsideTheFile) {
  DirEntry gone = FreeEntry("Deleted one");
  WriteDirectory({Entry("One"), gone});
  EXPECT_TRUE(DirFetchEntry(2));
  EXPECT_STREQ(CurrentCall.name, "Deleted one");
  // A deleted entry can still be fetched; its status 1 tells the caller that the slot is free.
  EXPECT_EQ(CurrentCall.entryStatus, 1);
  EXPECT_FALSE(DirFetchEntry(0));
  EXPECT_FALSE(DirFetchEntry(3));
  // A refused number also clears the entry loaded earlier, so old data cannot be mistaken for the
  // requested entry.
  EXPECT_STREQ(CurrentCall.name, "");
  EXPECT_FALSE(dirState.fileOpen);
}

}  // namespace

namespace {

TEST_F(ListDialTest, CarrierLossEndsTheCallWithItsStatistics) {
  Prepare({Entry("Dropper", "5551212")});
  // The hook lets the serial side's carrier watch end the call, so the test never calls EndCall
  // itself.
  serialHooks.endCall = EndCall;
  modem.Script({{"CONNECT 2400"}});
  DialListEntry(1, "", "");
  ASSERT_EQ(dirState.status, kDirConnected);
  ConnectBookkeeping();
  DirCloseFile();
  for (int i = 0; i < 50; ++i) BackgroundPoll(0);  // carrier seen
  DelayMs(3 * 60 * 1000);
  modem.Hangup();
  // At most 200 polls of 10 ms, about 2 seconds, are allowed for noticing the loss.
  for (int i = 0; i < 200 && CurrentCall.connected; ++i) {
    BackgroundPoll(0);
    DelayMs(10);
  }
  EXPECT_EQ(CurrentCall.connected, 0) << "the carrier watch ended the call";
  // Only the minutes are compared, as the polling adds a varying amount to the seconds.
  EXPECT_NE(Log().find("DISCONNECT   0:03."), std::string::npos) << Log();
  EXPECT_EQ(DiskEntry(1).connectMinutes, 3u);
  serialHooks.endCall = nullptr;
}

TEST_F(CallTest, CreationFailureIsReportedAndNothingIsOpen) {
  // The parent directory does not exist either, so the file cannot be created there.
  CopyBounded(Settings.directoryPath, (TempDir() + "/missing/deeper").c_str());
  // The key is scheduled 8 seconds ahead so that an error message waiting for one does not hold up
  // the test.
  TypeKeysAt(PcNowMs() + 8000, " ");
  EXPECT_FALSE(DirOpen(true));
  EXPECT_FALSE(dirState.fileOpen);
  EXPECT_NE(Screen().find("unable to create"), std::string::npos) << Screen();
}

}  // namespace
