// ANSI music: the tones a music string plays, as frequencies and durations on the recording
// speaker. Expected values are worked out by hand from the note, octave, dot and timing
// tables of the music language (base = 264000 x dots / (tempo x length x 128) - 3 ms).
#include <cstring>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/speaker_alsa.h"
#include "tests/terminal/emu_fixture.h"

namespace {

class MusicTest : public EmuTest {
 protected:
  void SetUp() override {
    EmuTest::SetUp();
    PcSetSpeaker(&speaker);
  }
  void TearDown() override {
    PcSetSpeaker(nullptr);
    EmuTest::TearDown();
  }
  std::vector<std::string> Tones() { return speaker.Lines(); }
};

using Lines = std::vector<std::string>;

TEST_F(MusicTest, AnsiMusicStringPlaysNotesAfterStyleLetter) {
  // T120 L4: base 547 ms; normal style sounds 112/128 of it (478) and rests 16/128 (68).
  Feed("\x1b[MFCDE\x0e");
  EXPECT_EQ((Lines{"tone 1047 478", "tone 1175 478", "tone 1319 478"}), Tones());
  ASSERT_EQ(3u, speaker.tones.size());
  EXPECT_EQ(546, speaker.tones[1].startMs - speaker.tones[0].startMs);
  EXPECT_EQ("", Row(1)) << "a music string shows nothing";
  EXPECT_EQ(0, InEscape);
}

TEST_F(MusicTest, AKeyStopsTheMusicAtOnceAndReceivedBytesKeepArriving) {
  // A slow tune of 40 bytes lasts over a minute and a half; a key two seconds in stops it at
  // once (and is taken), and what the remote sent meanwhile is waiting in the receive ring.
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + " sent while it played\r\n";
  line.rx = text;
  const int64_t start = PcNowMs();
  TypeKeysAt(start + 2000, " ");
  Feed("\x1b[MF T32 L1 CDEFGABCDEFGABCDEFGABCDE\x0e");
  EXPECT_GE(PcNowMs() - start, 2000);
  EXPECT_LT(PcNowMs() - start, 2100);
  ASSERT_EQ(1u, speaker.tones.size());
  EXPECT_EQ(1047, speaker.tones[0].frequencyHz);
  EXPECT_LT(speaker.tones[0].durationMs, 2100);
  EXPECT_EQ(0, KeyAvail()) << "the key that stopped the music is taken";
  EXPECT_EQ(text.size(), ComRxCount());
  EXPECT_EQ(0u, comPort.rxDropped);
}

TEST_F(MusicTest, TempoLengthAndOctave) {
  // T240 L8: base 134 ms, 117 sounding. O3 halves the frequencies.
  Feed("\x1b[MF T240 L8 O3 C G\x0e");
  EXPECT_EQ((Lines{"tone 523 117", "tone 784 117"}), Tones());
}

TEST_F(MusicTest, SharpsFlatsAndNumberedNotes) {
  Feed("\x1b[MF C# D- N34 N0 N200\x0e");
  EXPECT_EQ((Lines{"tone 1109 478", "tone 1109 478", "tone 440 478", "tone 7904 478"}), Tones());
}

TEST_F(MusicTest, DotsLengthenAndStopAtSix) {
  // One dot: 264000 x 192 / (120 x 4 x 128) - 3 = 822, 719 sounding; six dots: 1088, 952.
  Feed("\x1b[MF C. C...... C.........\x0e");
  EXPECT_EQ((Lines{"tone 1047 719", "tone 1047 952", "tone 1047 952"}), Tones());
}

TEST_F(MusicTest, LegatoAndStaccato) {
  Feed("\x1b[MF ML C MS D\x0e");
  // Legato sounds the whole 547 ms and the next note follows at once; staccato 96/128.
  EXPECT_EQ((Lines{"tone 1047 547", "tone 1175 410"}), Tones());
}

TEST_F(MusicTest, StringRunsOverLinesUntilShiftOut) {
  Feed("\x1b[MF C\r\nD\x0e");
  EXPECT_EQ((Lines{"tone 1047 478", "tone 1175 478"}), Tones());
  EXPECT_EQ("", Row(1));
  EXPECT_EQ("", Row(2));
}

TEST_F(MusicTest, SettingsCarryToTheNextString) {
  Feed("\x1b[MF T240\x0e");
  Feed("\x1b[MF C\x0e");
  EXPECT_EQ((Lines{"tone 1047 238"}), Tones());
}

TEST_F(MusicTest, CursorCommandsStillMoveInTtyAnsi) {
  Feed("\x1b[5;1H\x1b[2A");
  EXPECT_EQ("cursor 1,3", CursorText());
  EXPECT_TRUE(Tones().empty());
}

TEST_F(MusicTest, SwallowedWhenMusicIsOff) {
  std::strcpy(Settings.playMusic, "FALSE");
  const int64_t before = PcNowMs();
  Feed("\x1b[MFCDE\x0eok");
  EXPECT_TRUE(Tones().empty());
  EXPECT_EQ(before, PcNowMs());
  EXPECT_EQ("ok", Row(1));
}

TEST_F(MusicTest, HugeLengthNeverFreezes) {
  // A length this large would make the duration negative; it is limited to a 64th note.
  const int64_t before = PcNowMs();
  PlayMusic("C65535 P9999 N10 L0 C0 T0 C ");
  EXPECT_LT(PcNowMs() - before, 5000);
  ASSERT_FALSE(speaker.tones.empty());
  for (const auto& tone : speaker.tones) {
    EXPECT_GT(tone.durationMs, 0);
    EXPECT_LT(tone.durationMs, 20000);
  }
}

TEST_F(MusicTest, SlowestNoteIsBounded) {
  const int64_t before = PcNowMs();
  PlayMusic("T1 L1 C...... ");
  // T1 is raised to 32: 264000 x 254 / (32 x 1 x 128) - 3 = 16368 ms.
  EXPECT_EQ((Lines{"tone 1047 14322"}), Tones());
  EXPECT_EQ(16368, PcNowMs() - before);
}

TEST_F(MusicTest, SpeakerOffAtEnd) {
  PlayMusic("ML C");
  EXPECT_EQ((Lines{"tone 1047 547"}), Tones()) << "the tone ends with the string";
}

// The sound-card speaker on ALSA's null device: a tone is written without blocking while the
// program waits, and stops at Off.
TEST_F(MusicTest, SoundCardSpeakerPlaysWithoutBlocking) {
  HostSettingSet("SOUNDDEVICE", "null");
  SpeakerBackend* card = AlsaSpeaker();
  if (!AlsaSpeakerAvailable()) GTEST_SKIP() << "built without ALSA or no null device";
  PcSetSpeaker(card);
  const int64_t before = PcNowMs();
  // T255 L64: 13 ms a note, 11 sounding and 1 silent; the card takes the rest of the time.
  PlayMusic("MF T255 L64 C D E ");
  EXPECT_EQ(36, PcNowMs() - before);
  PcSetSpeaker(&speaker);
  HostSettingsReset();
}

}  // namespace
