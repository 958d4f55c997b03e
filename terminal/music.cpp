// The music interpreter of the TTY/ANSI emulation: notes, rests, lengths, octaves, tempo and
// style, played on the PC speaker with the time spent through DelayMs.
#include "terminal/music.h"

#include <cstdint>

#include "base/settings.h"
#include "base/timing.h"
#include "console/keyboard.h"
#include "platform/speaker.h"

// Interprets a music string one command at a time and plays it synchronously. PlayMusic takes
// letters from a MusicReader; notes and rests go to PlayNote, which holds the caller in DelayMs
// for their duration, while the other commands change the five settings below for the notes that
// follow. Characters that are no command are skipped.
uint16_t Tempo = 120;
uint16_t NoteLength = 4;
uint16_t Octave = 4;
uint16_t OnFraction = 112;
uint16_t OffFraction = 16;

namespace {

// Duration multipliers in 128ths, indexed by the number of dots: one dot gives 192/128 = 1.5, two
// give 224/128 = 1.75.
constexpr int32_t kDotFactor[7] = {128, 192, 224, 240, 248, 252, 254};
// Three entries a letter from A to G: flat, natural, sharp. C natural is entry 3*2+1 = 7, 1047 Hz.
constexpr int32_t kLetterHz[21] = {1661, 1760, 1865, 1865, 1976, 1976, 988,  1047, 1109, 1109, 1175,
                                   1245, 1245, 1319, 1319, 1319, 1397, 1480, 1480, 1568, 1661};
constexpr int32_t kOctaveFactor[7] = {8, 16, 32, 64, 128, 256, 512};
// Frequencies for the N command, twelve semitones an octave; N34 is entry 33, 440 Hz. Octave plays
// no part here.
constexpr int32_t kNoteHz[84] = {
    65,   69,   73,   78,   82,   87,   92,   98,   104,  110,  117,  124,  131,  139,
    147,  156,  165,  175,  185,  196,  208,  220,  233,  247,  262,  277,  294,  311,
    330,  349,  370,  392,  415,  440,  467,  494,  524,  555,  588,  623,  660,  699,
    740,  784,  831,  880,  933,  988,  1047, 1109, 1175, 1245, 1319, 1397, 1480, 1568,
    1661, 1760, 1865, 1976, 2094, 2218, 2350, 2490, 2638, 2794, 2960, 3136, 3322, 3520,
    3730, 3952, 4188, 4436, 4700, 4980, 5276, 5588, 5920, 6272, 6644, 7040, 7460, 7904};

// Lengths beyond a 64th note give no sound worth playing and, with the tempo, could make the
// duration zero or negative; they are limited here.
constexpr int kMaxLength = 64;
constexpr int kMaxDots = 6;

class MusicReader {
 public:
  explicit MusicReader(const char* text) : p_(text) {}
  bool AtEnd() const { return *p_ == 0; }
  // At the terminator it returns 0 without advancing, so a command cut off at the end of the
  // string cannot read past it.
  char Next() {
    const char c = *p_;
    if (c) ++p_;
    return Upper(c);
  }
  char Peek() const { return Upper(*p_); }
  // Decimal digits at the reading place; -1 when there are none. Large values saturate.
  int Number() {
    if (*p_ < '0' || *p_ > '9') return -1;
    int value = 0;
    while (*p_ >= '0' && *p_ <= '9') {
      // Further digits are consumed but not added, which prevents overflow: "123456" yields 12345.
      if (value < 10000) value = value * 10 + (*p_ - '0');
      ++p_;
    }
    return value;
  }
  int Dots() {
    int dots = 0;
    while (*p_ == '.') {
      ++dots;
      ++p_;
    }
    return dots > kMaxDots ? kMaxDots : dots;
  }

 private:
  static char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
  const char* p_;
};

// A missing (-1) or zero length takes the default NoteLength. The fallback to 4 keeps PlayNote's
// divisor above zero even if that global is 0.
int LimitLength(int length) {
  if (length <= 0) length = NoteLength;
  if (length <= 0) length = 4;
  return length > kMaxLength ? kMaxLength : length;
}

// A note of a slow tune lasts seconds: its time is spent in steps this long, with a look at
// the keyboard before each.
constexpr int32_t kNoteStepMs = 10;

// Spends the milliseconds of a note or a pause; the line and the screen are serviced meanwhile
// (received bytes go on into the receive ring). False when a key ended the wait: the key is
// taken, and the music stops at once.
bool NoteWait(int32_t ms) {
  while (ms > 0) {
    if (KeyAvail()) {
      const int c = KeyRead();
      if (c == 0 || c == 224) KeyRead();
      return false;
    }
    const int32_t step = ms < kNoteStepMs ? ms : kNoteStepMs;
    DelayMs(static_cast<uint32_t>(step));
    ms -= step;
  }
  return true;
}

// Plays frequency hz (0 = rest) for a note of the length and dots at the current tempo; false
// when a key stopped it.
bool PlayNote(int32_t hz, int length, int dots) {
  int32_t tempo = Tempo;
  if (tempo < 32) tempo = 32;
  if (tempo > 255) tempo = 255;
  const int32_t base = 264000 * kDotFactor[dots] / (tempo * LimitLength(length) * 128) - 3;
  if (base <= 0) return true;
  const int32_t onMs = base * OnFraction / 128;
  const int32_t offMs = base * OffFraction / 128;
  if (hz > 0) {
    PcSpeakerOn(static_cast<int>(hz));
  } else {
    PcSpeakerOff();
  }
  if (!NoteWait(onMs)) return false;
  if (OffFraction > 10) {
    PcSpeakerOff();
    if (!NoteWait(offMs)) return false;
  }
  return true;
}

int32_t LetterHz(int note) {
  if (note < 0 || note > 20) return 0;
  const int octave = Octave > 6 ? 6 : Octave;
  // Multiplying before dividing keeps the precision. A natural in octave 2 is 1760*32/128 = 440
  // Hz.
  return kLetterHz[note] * kOctaveFactor[octave] / 128;
}

}  // namespace

void MusicReset() {
  Tempo = 120;
  NoteLength = 4;
  Octave = 4;
  OnFraction = 112;
  OffFraction = 16;
}

void PlayMusic(const char* text) {
  if (Settings.playMusic[0] == 'F' || Settings.playMusic[0] == 'f') return;
  MusicReader in(text);
  while (!in.AtEnd()) {
    const char c = in.Next();
    if (c >= 'A' && c <= 'G') {
      int note = 3 * (c - 'A') + 1;
      const char accidental = in.Peek();
      if (accidental == '#' || accidental == '+') {
        ++note;
        in.Next();
      } else if (accidental == '-') {
        --note;
        in.Next();
      }
      const int length = in.Number();
      const int dots = in.Dots();
      if (!PlayNote(LetterHz(note), length, dots)) break;
    } else if (c == 'P') {
      const int length = in.Number();
      if (!PlayNote(0, length, in.Dots())) break;
    } else if (c == 'N') {
      int n = in.Number();
      if (n < 0) n = 0;
      if (n > 84) n = 84;
      const int dots = in.Dots();
      if (!PlayNote(n == 0 ? 0 : kNoteHz[n - 1], 0, dots)) break;
    } else if (c == 'L') {
      const int n = in.Number();
      NoteLength = static_cast<uint16_t>(n <= 0 ? 4 : (n > kMaxLength ? kMaxLength : n));
    } else if (c == 'O') {
      const int n = in.Number();
      Octave = static_cast<uint16_t>(n < 0 ? Octave : (n > 6 ? 6 : n));
    } else if (c == '<') {
      if (Octave > 0) --Octave;
    } else if (c == '>') {
      if (Octave < 6) ++Octave;
    } else if (c == 'T') {
      int n = in.Number();
      if (n < 0) n = Tempo;
      Tempo = static_cast<uint16_t>(n < 32 ? 32 : (n > 255 ? 255 : n));
    } else if (c == 'M') {
      const char style = in.Next();
      if (style == 'N') {
        OnFraction = 112;
        OffFraction = 16;
      } else if (style == 'L') {
        OnFraction = 128;
        OffFraction = 0;
      } else if (style == 'S') {
        OnFraction = 96;
        OffFraction = 32;
      }
    }
  }
  PcSpeakerOff();
}
