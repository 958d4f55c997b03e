// Speaker back ends: silent, the host terminal's bell, and a recording one for tests.
#include "platform/speaker.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/screen.h"

namespace {

class Silent : public SpeakerBackend {
 public:
  void On(int) override {}
  void Off() override {}
};

// The terminal bell cannot hold a tone: it rings once when a tone starts after silence.
class Bell : public SpeakerBackend {
 public:
  void On(int frequencyHz) override {
    if (sounding_ || frequencyHz <= 0) return;
    sounding_ = true;
    if (ScreenRenderer* r = PcRenderer()) r->Bell();
  }
  void Off() override { sounding_ = false; }

 private:
  bool sounding_ = false;
};

Silent silent;
Bell bell;
SpeakerBackend* speaker = nullptr;

}  // namespace

void PcSetSpeaker(SpeakerBackend* backend) {
  speaker = backend;
}
SpeakerBackend* PcSpeaker() {
  return speaker;
}

void PcSpeakerOn(int frequencyHz) {
  if (speaker) speaker->On(frequencyHz);
}

void PcSpeakerOff() {
  if (speaker) speaker->Off();
}

SpeakerBackend* SilentSpeaker() {
  return &silent;
}
SpeakerBackend* BellSpeaker() {
  return &bell;
}

void RecordingSpeaker::On(int frequencyHz) {
  // A new frequency without an Off ends the tone before it.
  if (current_ > 0) Off();
  current_ = frequencyHz;
  startMs_ = PcNowMs();
}

void RecordingSpeaker::Off() {
  if (current_ <= 0) return;
  tones.push_back(ToneRecord{current_, startMs_, PcNowMs() - startMs_});
  current_ = 0;
}

std::vector<std::string> RecordingSpeaker::Lines() const {
  std::vector<std::string> lines;
  char text[48];
  for (const ToneRecord& t : tones) {
    std::snprintf(text, sizeof text, "tone %d %lld", t.frequencyHz,
                  static_cast<long long>(t.durationMs));
    lines.emplace_back(text);
  }
  return lines;
}
