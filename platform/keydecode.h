// Decoder of host terminal input (xterm, tmux, Linux console sequences and UTF-8) into PC key
// events: hardware scan code, the classic BIOS key word and the shift flags (see keyboard.h).
// Alt+key arrives as ESC+key or with the meta bit; a lone ESC is told from the start of a
// sequence by a short time-out, so Flush is called when no byte followed in time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct PcKeyStroke {
  uint8_t scan = 0;       // hardware scan code (port 60h)
  uint16_t biosWord = 0;  // scan * 256 + character; 0 when the classic BIOS has no code for it
  uint8_t shift = 0;      // shift flags held (bits 0/1 shift, 2 ctrl, 3 alt)
};

class KeyDecoder {
 public:
  // Decodes what it can of the bytes; an incomplete sequence waits for more.
  void Feed(const uint8_t* bytes, size_t count, std::vector<PcKeyStroke>* out);
  // Ends an incomplete sequence (time-out): a lone ESC becomes the Esc key.
  void Flush(std::vector<PcKeyStroke>* out);
  bool Pending() const { return len_ > 0; }
  void Reset() { len_ = 0; }

 private:
  // Decodes from the front of buf_: bytes used (strokes appended), or 0 when more are needed.
  // When final is set nothing waits: an incomplete sequence gives up its first byte.
  size_t DecodeFront(bool final, std::vector<PcKeyStroke>* out);
  void Drain(bool final, std::vector<PcKeyStroke>* out);
  uint8_t buf_[32] = {};
  size_t len_ = 0;
};

// Shift flag bits of a stroke (keyboard.h's byte at 0040:0017).
constexpr uint8_t kShiftLeft = 0x02, kShiftCtrl = 0x04, kShiftAlt = 0x08;

// Milliseconds a lone ESC waits for the rest of a sequence.
constexpr int kEscTimeoutMs = 30;
