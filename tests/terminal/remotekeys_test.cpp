// Remote-keys mode, keyboard recording into *.MAC files and their playback.
#include "terminal/remotekeys.h"

#include <string>
#include <vector>

#include "platform/dos.h"
#include "terminal/emulation.h"
#include "tests/config/config_fixture.h"
#include "tests/support/fake_line.h"

namespace {

// Turns polled keys into readable text and checks it against what recording writes and playback
// replays. Tests feed typed keys or a prepared *.MAC file, drain the key poll through the fixture,
// and compare a space-separated list such as "a x72 CR", where x72 is an extended key with code
// 72. Recording and playback share global handles and flags, which the fixture sets directly
// unless a test goes through the name prompt. A recording has to be closed before its file is read
// back.
std::string Describe(const char* key) {
  uint8_t a = uint8_t(key[0]), b = uint8_t(key[1]);
  if ((a == 27 || a == 224) && b != 0) return "x" + std::to_string(b);
  if (a == 13) return "CR";
  if (a == 27) return "ESC";
  return a >= 32 && a < 127 ? std::string(1, char(a)) : "#" + std::to_string(a);
}

class RemoteKeysTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    QuietWindows();
    KeyboardHooksInstall();
  }
  // Closes a recording that a failed assertion left open, before the base fixture tears down.
  void TearDown() override {
    RecordCloseAll();
    ConfigTest::TearDown();
  }
  // Collects keys until five polls in a row bring nothing, so a short gap inside a macro or
  // playback does not end the list. The limit counts polls, not keys, which lets a test stop
  // partway through a playback.
  static std::string Poll(int limit = 2000) {
    std::string out;
    int empty = 0;
    for (int i = 0; i < limit && empty < 5; ++i) {
      char key[kKeyTextSize] = "";
      KeyPoll(key);
      if (key[0] == '\0') {
        ++empty;
        continue;
      }
      empty = 0;
      if (!out.empty()) out += ' ';
      out += Describe(key);
    }
    return out;
  }
  // Starts recording without the name prompt: the flag and the handle have to be set together. A
  // failed ASSERT here leaves only this helper, not the calling test.
  void RecordInto(const std::string& name) {
    int h = DosCreate(TempPath(name).c_str());
    ASSERT_GE(h, 0);
    RecordHandle = int16_t(h);
    Recording = 1;
  }
  void PlayFrom(const std::string& name) {
    int h = DosOpen(TempPath(name).c_str(), kDosRead);
    ASSERT_GE(h, 0);
    PlaybackHandle = int16_t(h);
    PlaybackFile = 1;
  }
};

struct RecordCase {
  const char* name;
  std::string key;
  // With 1, a character that has a meaning in macro notation is written as % and its decimal code,
  // so "{" becomes %123; with 0 it goes out unchanged.
  int escapeFlag;
  std::string bytes;
};

// Expected bytes holding a NUL are built with an explicit length, since a plain literal would end
// at the NUL and compare as empty.
const RecordCase kRecord[] = {
    {"OrdinaryCharacter", "a", 1, "a"},
    {"PercentIsEscaped", "%", 1, "%37"},
    {"BraceIsEscaped", "{", 1, "%123"},
    {"BarIsEscaped", "|", 1, "%124"},
    {"TildeIsEscaped", "~", 1, "%126"},
    {"WithoutEscapeFlagAsItIs", "%", 0, "%"},
    {"ExtendedKeyIsNulAndCode", "\x1bH", 1, std::string("\0H", 2)},
    {"CursorBlockKeyIsNulAndCode", "\xe0K", 1, std::string("\0K", 2)},
    {"FunctionKeyIsNotWritten", "\x1b;", 1, ""},
    {"AltF10IsNotWritten", "\x1bq", 1, ""},
    {"F11FamilyIsNotWritten", "\x1b\xaa", 1, ""},
    {"StopRecordingIsNotWritten", "\x1b\x99", 1, ""},
    {"StartRecordingIsWritten", "\x1b\x98", 1, std::string("\0\x98", 2)},
};

class RecordKeyCase : public RemoteKeysTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordKeyCase, Writes) {
  RecordInto("T.MAC");
  const RecordCase& c = GetParam();
  RecordKey(c.key.c_str(), int(c.key.size()), c.escapeFlag);
  RecordCloseAll();
  EXPECT_EQ(ReadFile(TempPath("T.MAC")), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Keys, RecordKeyCase, ::testing::ValuesIn(kRecord),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteKeysTest, NothingIsWrittenWhenNotRecording) {
  RecordInto("T.MAC");
  // The handle stays open, so the flag alone has to keep the key out of the file.
  Recording = 0;
  RecordKey("a", 1, 1);
  RecordCloseAll();
  EXPECT_EQ(ReadFile(TempPath("T.MAC")), "");
}

TEST_F(RemoteKeysTest, RecordingThroughThePollRecordsTheMacroNotTheKey) {
  CopyBounded(MacroTable[1], "xy~z");  // F2
  RecordInto("T.MAC");
  TypeKeys("a%");
  TypeKeys("\x1bOQ");  // F2
  EXPECT_EQ(Poll(), "a % x y z");
  TypeKeys("\x1b[A");  // Up
  EXPECT_EQ(Poll(), "x72");
  RecordCloseAll();
  // The typed % is escaped to %37, but the macro text goes in raw, with its ~ that produced no key
  // in the poll. Up adds NUL and H, giving 10 bytes.
  EXPECT_EQ(ReadFile(TempPath("T.MAC")), std::string("a%37xy~z\0H", 10));
}

TEST_F(RemoteKeysTest, PlaybackReplaysTheNotation) {
  // Covers each notation once: %37 gives %, {UP} and NUL H both give x72, | gives CR, and the 0xE0
  // prefix with P gives x80.
  WriteTempFile("P.MAC", std::string("hi%37{UP}\0H|\xe0P", 14));
  PlayFrom("P.MAC");
  EXPECT_EQ(Poll(), "h i % x72 x72 CR x80");
  EXPECT_EQ(PlaybackFile, 0) << "the end of the file ends the playback";
  EXPECT_EQ(PlaybackHandle, -1);
}

// Round trip where | occurs in two roles: the typed one must come back as a character, the one
// from the F3 macro as CR. Without the escaping both would play as CR.
TEST_F(RemoteKeysTest, RecordedKeysPlayBackAsTyped) {
  CopyBounded(MacroTable[2], "m|");  // F3
  RecordInto("R.MAC");
  TypeKeys("5%{|~");
  TypeKeys("\x1bOR");  // F3
  TypeKeys("\x1b[B");  // Down
  std::string typed = Poll();
  RecordCloseAll();
  EXPECT_EQ(typed, "5 % { | ~ m CR x80");
  PlayFrom("R.MAC");
  EXPECT_EQ(Poll(), typed);
}

TEST_F(RemoteKeysTest, LongRecordingIsReadInPieces) {
  std::string text;
  // Cycling letters reveal a piece that is lost, repeated or out of order where two reads meet.
  for (int i = 0; i < 500; ++i) text += char('a' + i % 26);
  WriteTempFile("L.MAC", text);
  PlayFrom("L.MAC");
  std::string keys = Poll(5000);
  std::string expected;
  for (char c : text) {
    if (!expected.empty()) expected += ' ';
    expected += c;
  }
  EXPECT_EQ(keys, expected);
}

TEST_F(RemoteKeysTest, CommentCharInARecordingDropsWhatIsHeldAndReadingGoesOn) {
  std::string text = "ab;cd" + std::string(200, 'e');
  WriteTempFile("C.MAC", text);
  PlayFrom("C.MAC");
  std::string keys = Poll(5000);
  // Only the keys before the semicolon are fixed; how many of the e's survive is left open. The
  // length must not go negative when the held text is dropped.
  EXPECT_EQ(keys.substr(0, 3), "a b");
  EXPECT_GE(MacroPlayer.length, 0);
  EXPECT_EQ(PlaybackFile, 0);
}

TEST_F(RemoteKeysTest, EscDuringPlaybackStopsItAndIsNotPassedOn) {
  WriteTempFile("E.MAC", std::string(300, 'q'));
  PlayFrom("E.MAC");
  // Ten polls take at most ten of the 300 keys, so playback is still running when Esc arrives.
  std::string first = Poll(10);
  EXPECT_EQ(first.substr(0, 3), "q q");
  TypeKeys("\x1b");
  std::string rest = Poll(10);
  EXPECT_EQ(rest.find("ESC"), std::string::npos) << rest;
  EXPECT_EQ(PlaybackFile, 0);
  // Text already read from the file must be discarded too, or more q's would follow.
  EXPECT_EQ(Poll(), "");
}

TEST_F(RemoteKeysTest, RecordStartAsksForTheNameAndAddsMac) {
  // The answers are queued beforehand because RecordStart reads them itself before it returns.
  TypeLater({"L", "O", "G", "O", "N", "\r"});
  RecordStart();
  EXPECT_EQ(Recording, 1);
  RecordKey("k", 1, 1);
  RecordStop();
  EXPECT_EQ(Recording, 0);
  EXPECT_EQ(ReadFile(TempPath("LOGON.MAC")), "k");
}

TEST_F(RemoteKeysTest, RecordStopShowsItsMessage) {
  RecordInto("S.MAC");
  RecordStop();
  EXPECT_NE(Screen().find("Keyboard Recording Stopped."), std::string::npos);
}

TEST_F(RemoteKeysTest, RecordStartWithEscStartsNothing) {
  // Esc cancels even after part of a name has been typed.
  TypeLater({"x", "\x1b"});
  RecordStart();
  EXPECT_EQ(Recording, 0);
}

TEST_F(RemoteKeysTest, PlaybackOfAMissingFileIsReported) {
  std::string screen;
  TypeLater({"n", "o", "n", "e", "\r", " "});
  // The error appears while PlaybackStart is running, so the sample is scheduled before the call.
  SampleScreenAt(PcNowMs() + 280, &screen);
  PlaybackStart();
  EXPECT_EQ(PlaybackFile, 0);
  EXPECT_NE(screen.find("ERROR: cannot access"), std::string::npos) << screen;
  EXPECT_NE(screen.find("NONE.MAC"), std::string::npos) << "the name is shown upper-cased";
}

TEST_F(RemoteKeysTest, PlaybackStartPlaysTheNamedFile) {
  WriteTempFile("GO.MAC", "go|");
  TypeLater({"G", "O", "\r"});
  PlaybackStart();
  EXPECT_EQ(PlaybackFile, 1);
  EXPECT_EQ(Poll(), "g o CR");
}

struct NameCase {
  const char* name;
  const char* typed;
  bool inProgramDirectory;
  const char* result;
};
const NameCase kNames[] = {
    {"NoDotGetsMac", "LOGON", true, "LOGON.MAC"},
    {"DotKeepsTheName", "keys.txt", true, "keys.txt"},
    {"DriveIsUsedUnchanged", "A:KEYS.TXT", false, "A:KEYS.TXT"},
    {"PathGetsMacButNoDirectory", "/tmp/rec", false, "/tmp/rec.MAC"},
    {"BackslashPath", "sub\\rec.x", false, "sub\\rec.x"},
};
class RecordName : public RemoteKeysTest, public ::testing::WithParamInterface<NameCase> {};
TEST_P(RecordName, IsMadeWhole) {
  char out[128];
  RecordFileName(GetParam().typed, out, sizeof out);
  // The test directory stands for the program directory, joined with a backslash. Names with a
  // drive or a path are expected without it.
  std::string expected = GetParam().inProgramDirectory ? TempDir() + "\\" + GetParam().result
                                                       : std::string(GetParam().result);
  EXPECT_EQ(std::string(out), expected);
}
INSTANTIATE_TEST_SUITE_P(Names, RecordName, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteKeysTest, ToggleWithTheStatusLineShown) {
  // A bottom row of ScreenLastRow means the status line is shown, ScreenRows that the terminal has
  // its row. The toggle only returns the key code that changes this, so the test moves the row
  // itself.
  TermBottomRow = uint8_t(ScreenLastRow);
  Emulation = 2;
  EXPECT_EQ(RemoteKeysToggle(), 119) << "Ctrl-Home hides the status line";
  EXPECT_EQ(RemoteKeys, 1);
  EXPECT_EQ(Emulation, 1);
  EXPECT_EQ(SavedEmulation, 2);
  TermBottomRow = uint8_t(ScreenRows);  // what Ctrl-Home did
  EXPECT_EQ(RemoteKeysToggle(), 119) << "and shows it again";
  EXPECT_EQ(RemoteKeys, 0);
  EXPECT_EQ(Emulation, 2);
}

// The return value is 0 when the status line is already as the new mode wants it: switching on
// while hidden, or off while shown. Switching off while hidden asks for 119.
TEST_F(RemoteKeysTest, ToggleWithTheStatusLineHidden) {
  TermBottomRow = uint8_t(ScreenRows);
  EXPECT_EQ(RemoteKeysToggle(), 0);
  EXPECT_EQ(RemoteKeysToggle(), 119);
  TermBottomRow = uint8_t(ScreenLastRow);
  RemoteKeys = 1;
  EXPECT_EQ(RemoteKeysToggle(), 0);
}

TEST_F(RemoteKeysTest, RemoteKeysModeSendsNulAndTheCode) {
  auto* line = new FakeLine;
  PcUartAttach(1, line, true);
  Settings.comPort = 1;
  ComOpen();
  RemoteKeys = 1;
  EXPECT_EQ(CommandKey("\x1b\x48", 0), 0);  // Up
  CommandKey("\x1b\x3b", 0);                // F1
  // The queued bytes have to go out before the fake line can report them as sent.
  ComDrainTx();
  EXPECT_EQ(line->SentText(), std::string("\0\x48\0\x3b", 4));
  ComClose();
  PcUartReset();
}

}  // namespace
