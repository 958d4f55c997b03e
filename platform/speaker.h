// The PC speaker through timer channel 2: on at a frequency, off. Back ends: silent, the host
// terminal's bell, a recording one for tests, and the sound card where one is present.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class SpeakerBackend {
 public:
  virtual ~SpeakerBackend() = default;
  virtual void On(int frequencyHz) = 0;
  virtual void Off() = 0;
};

void PcSetSpeaker(SpeakerBackend* backend);  // nullptr: silent
SpeakerBackend* PcSpeaker();
void PcSpeakerOn(int frequencyHz);
void PcSpeakerOff();

SpeakerBackend* SilentSpeaker();
SpeakerBackend* BellSpeaker();  // rings the host terminal bell when a tone starts

// Records each tone as frequency and duration in clock milliseconds.
class RecordingSpeaker : public SpeakerBackend {
 public:
  struct ToneRecord {
    int frequencyHz;
    int64_t startMs;
    int64_t durationMs;
  };
  void On(int frequencyHz) override;
  void Off() override;
  std::vector<ToneRecord> tones;
  std::vector<std::string> Lines() const;  // "tone 660 225"
 private:
  int current_ = 0;
  int64_t startMs_ = 0;
};
