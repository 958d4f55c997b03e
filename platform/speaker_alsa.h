// The sound-card speaker: the PC speaker's tones played as square waves through ALSA. A tone
// is written to the card as the program goes (no thread, no busy waiting): On starts a tone,
// and every platform poll tops up the card's buffer without blocking. When no card opens (or
// the program was built without ALSA) the speaker is silent.
#pragma once
#include "platform/speaker.h"

// The process-wide sound-card speaker; opens the ALSA device named by the host setting
// SOUNDDEVICE ("default" when unset) on first use. Never nullptr.
SpeakerBackend* AlsaSpeaker();
// True when a sound card opened (after AlsaSpeaker was called once).
bool AlsaSpeakerAvailable();
