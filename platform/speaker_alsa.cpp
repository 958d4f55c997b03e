// The sound-card speaker: square waves written to an ALSA playback device opened in
// non-blocking mode. The device's buffer holds about 100 ms; every platform poll (the speaker
// is an event source while a tone sounds) tops it up with what the device can take, so nothing
// ever waits on the card. Without ALSA, or without a card, the speaker is silent.
#include "platform/speaker_alsa.h"

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/host.h"

#ifdef KX_HAVE_ALSA
#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdint>
#include <string>
#endif

namespace {

#ifdef KX_HAVE_ALSA

constexpr unsigned kRate = 44100;
constexpr unsigned kLatencyUs = 100000;  // the device buffer
constexpr int16_t kAmplitude = 6000;
constexpr int kChunkFrames = 1024;

// ALSA reports a missing card on stderr, which would garble the terminal screen.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

class AlsaTone : public SpeakerBackend, public PcEventSource {
 public:
  bool Open() {
    if (tried_) return pcm_ != nullptr;
    tried_ = true;
    snd_lib_error_set_handler(QuietAlsaErrors);
    std::string device = HostSetting("SOUNDDEVICE");
    if (device.empty()) device = "default";
    if (snd_pcm_open(&pcm_, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
      pcm_ = nullptr;
      return false;
    }
    if (snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                           kLatencyUs) < 0) {
      snd_pcm_close(pcm_);
      pcm_ = nullptr;
      return false;
    }
    return true;
  }
  bool Available() const { return pcm_ != nullptr; }

  void On(int frequencyHz) override {
    if (!pcm_ || frequencyHz <= 0) return;
    if (frequencyHz == frequency_) return;
    if (frequency_ == 0) {
      snd_pcm_prepare(pcm_);
      phase_ = 0;
    }
    frequency_ = frequencyHz;
    if (!registered_) {
      PcAddEventSource(this);
      registered_ = true;
    }
    Fill();
  }

  void Off() override {
    if (!pcm_ || frequency_ == 0) return;
    frequency_ = 0;
    snd_pcm_drop(pcm_);
    if (registered_) {
      PcRemoveEventSource(this);
      registered_ = false;
    }
  }

  void Service() override { Fill(); }
  int64_t NextDueMs() override { return frequency_ ? PcNowMs() + 20 : -1; }

 private:
  // Writes as many frames of the square wave as the device takes now.
  void Fill() {
    if (!pcm_ || frequency_ == 0) return;
    snd_pcm_sframes_t room = snd_pcm_avail_update(pcm_);
    if (room < 0) {
      if (snd_pcm_recover(pcm_, static_cast<int>(room), 1) < 0) return;
      room = snd_pcm_avail_update(pcm_);
      if (room < 0) return;
    }
    // Half a period in frames, as a fraction kept in hundredths of a frame.
    const uint32_t halfPeriod = kRate * 100u / (2u * static_cast<uint32_t>(frequency_));
    while (room > 0) {
      const int frames = room > kChunkFrames ? kChunkFrames : static_cast<int>(room);
      for (int i = 0; i < frames; ++i) {
        chunk_[i] = (phase_ / (halfPeriod ? halfPeriod : 1)) % 2 ? -kAmplitude : kAmplitude;
        phase_ += 100;
        if (phase_ >= 2 * halfPeriod) phase_ -= 2 * halfPeriod;
      }
      const snd_pcm_sframes_t done =
          snd_pcm_writei(pcm_, chunk_, static_cast<snd_pcm_uframes_t>(frames));
      if (done < 0) {
        if (done != -EAGAIN) snd_pcm_recover(pcm_, static_cast<int>(done), 1);
        return;
      }
      room -= done;
      if (done < frames) return;
      if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
    }
  }

  snd_pcm_t* pcm_ = nullptr;
  bool tried_ = false;
  bool registered_ = false;
  int frequency_ = 0;
  uint32_t phase_ = 0;
  int16_t chunk_[kChunkFrames] = {};
};

AlsaTone& Speaker() {
  static AlsaTone speaker;
  speaker.Open();
  return speaker;
}

#else

class NoCard : public SpeakerBackend {
 public:
  void On(int) override {}
  void Off() override {}
};

NoCard& Speaker() {
  static NoCard speaker;
  return speaker;
}

#endif

}  // namespace

SpeakerBackend* AlsaSpeaker() {
  return &Speaker();
}

bool AlsaSpeakerAvailable() {
#ifdef KX_HAVE_ALSA
  return Speaker().Available();
#else
  return false;
#endif
}
