// Host terminal input to PC key strokes. Plain bytes map through the US layout; ESC starts a
// CSI (ESC [) or SS3 (ESC O) sequence or makes the next key an Alt key; bytes with the high
// bit are UTF-8 text (mapped to CP437) or, when they cannot be, a meta-bit Alt key.
#include "platform/keydecode.h"

#include <cstring>

#include "platform/screen.h"

namespace {

constexpr uint8_t kEsc = 0x1B;

// US-layout scan code of each printable character, and whether Shift makes it.
struct AsciiKey {
  uint8_t scan;
  bool shifted;
};

AsciiKey AsciiScan(uint8_t c) {
  static constexpr const char* kRows[] = {
      "\x29`~",
      "\x02"
      "1!",
      "\x03"
      "2@",
      "\x04"
      "3#",
      "\x05"
      "4$",
      "\x06"
      "5%",
      "\x07"
      "6^",
      "\x08"
      "7&",
      "\x09"
      "8*",
      "\x0A"
      "9(",
      "\x0B"
      "0)",
      "\x0C-_",
      "\x0D=+",
      "\x1A[{",
      "\x1B]}",
      "\x27;:",
      "\x28'\"",
      "\x2B\\|",
      "\x33,<",
      "\x34.>",
      "\x35/?",
      "\x39  ",
  };
  static constexpr const char kLetters[] =
      "qwertyuiop"
      "asdfghjkl"
      "zxcvbnm";
  static constexpr uint8_t kLetterScan[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                                            0x19, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                                            0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
  if (c >= 'A' && c <= 'Z') return {AsciiScan(static_cast<uint8_t>(c + 32)).scan, true};
  if (c >= 'a' && c <= 'z') {
    const char* at = std::strchr(kLetters, c);
    return {kLetterScan[at - kLetters], false};
  }
  for (const char* row : kRows) {
    if (static_cast<uint8_t>(row[1]) == c) return {static_cast<uint8_t>(row[0]), false};
    if (static_cast<uint8_t>(row[2]) == c) return {static_cast<uint8_t>(row[0]), c != ' '};
  }
  return {0, false};
}

PcKeyStroke Stroke(uint8_t scan, uint16_t word, uint8_t shift) {
  return PcKeyStroke{scan, word, shift};
}

// A byte as typed without Alt: printable characters and the control characters.
PcKeyStroke PlainKey(uint8_t c) {
  switch (c) {
    case 0x0D:
      return Stroke(0x1C, 0x1C0D, 0);
    case 0x09:
      return Stroke(0x0F, 0x0F09, 0);
    case 0x08:
    case 0x7F:
      return Stroke(0x0E, 0x0E08, 0);
    case kEsc:
      return Stroke(0x01, 0x011B, 0);
    case 0x00:
      return Stroke(0x03, 0x0300, kShiftCtrl);
    case 0x1C:
      return Stroke(0x2B, 0x2B1C, kShiftCtrl);
    case 0x1D:
      return Stroke(0x1B, 0x1B1D, kShiftCtrl);
    case 0x1E:
      return Stroke(0x07, 0x071E, kShiftCtrl);
    case 0x1F:
      return Stroke(0x0C, 0x0C1F, kShiftCtrl);
    default:
      break;
  }
  if (c >= 1 && c <= 26) {
    uint8_t scan = AsciiScan(static_cast<uint8_t>('a' + c - 1)).scan;
    return Stroke(scan, static_cast<uint16_t>(scan << 8 | c), kShiftCtrl);
  }
  AsciiKey k = AsciiScan(c);
  return Stroke(k.scan, static_cast<uint16_t>(k.scan << 8 | c), k.shifted ? kShiftLeft : 0);
}

// A byte typed with Alt held (ESC prefix or meta bit). The classic BIOS has codes for the
// letters, the digit row, minus, equals and space; other Alt keys reach only the hook.
PcKeyStroke AltKey(uint8_t c) {
  if (c >= 1 && c <= 26 && c != 0x08 && c != 0x09 && c != 0x0D) {
    PcKeyStroke k = PlainKey(c);
    return Stroke(k.scan, 0, kShiftCtrl | kShiftAlt);
  }
  PcKeyStroke k = PlainKey(c);
  uint8_t shift = static_cast<uint8_t>((k.shift & ~kShiftCtrl) | kShiftAlt);
  uint16_t word = 0;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
    word = static_cast<uint16_t>(k.scan << 8);
  else if (c >= '1' && c <= '9')
    word = static_cast<uint16_t>((120 + c - '1') << 8);
  else if (c == '0')
    word = 129 << 8;
  else if (c == '-')
    word = 130 << 8;
  else if (c == '=')
    word = 131 << 8;
  else if (c == ' ')
    word = 0x3920;
  return Stroke(k.scan, word, shift);
}

// The named keys of the sequences, with their classic BIOS words by modifier.
enum Named {
  kUp,
  kDown,
  kRight,
  kLeft,
  kHome,
  kEnd,
  kIns,
  kDel,
  kPgUp,
  kPgDn,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kBackTab,
  kNone
};

PcKeyStroke NamedKey(Named key, int modifier) {
  uint8_t shift = 0;
  if (modifier >= 2) {
    int bits = modifier - 1;
    if (bits & 1) shift |= kShiftLeft;
    if (bits & 2) shift |= kShiftAlt;
    if (bits & 4) shift |= kShiftCtrl;
    if (bits & 8) shift |= kShiftAlt;  // meta
  }
  bool alt = shift & kShiftAlt, ctrl = shift & kShiftCtrl, shifted = shift & kShiftLeft;
  if (key >= kF1 && key <= kF10) {
    int i = key - kF1;
    uint8_t scan = static_cast<uint8_t>(59 + i);
    int code = alt ? 104 + i : ctrl ? 94 + i : shifted ? 84 + i : 59 + i;
    return Stroke(scan, static_cast<uint16_t>(code << 8), shift);
  }
  if (key == kF11) return Stroke(87, 0, shift);
  if (key == kF12) return Stroke(88, 0, shift);
  if (key == kBackTab) return Stroke(0x0F, alt || ctrl ? 0 : 0x0F00, shift | kShiftLeft);
  // The separate cursor block: scan, and the Ctrl code of the classic BIOS (0 for none).
  struct Block {
    uint8_t scan;
    uint8_t ctrlCode;
  };
  static constexpr Block kBlock[] = {
      {72, 0},   {80, 0}, {77, 116}, {75, 115}, {71, 119},
      {79, 117}, {82, 0}, {83, 0},   {73, 132}, {81, 118},
  };
  const Block& b = kBlock[key];
  if (alt) return Stroke(b.scan, 0, shift);
  if (ctrl)
    return Stroke(b.scan, b.ctrlCode ? static_cast<uint16_t>(b.ctrlCode << 8 | 0xE0) : 0, shift);
  return Stroke(b.scan, static_cast<uint16_t>(b.scan << 8 | 0xE0), shift);
}

Named FinalLetterKey(uint8_t final) {
  switch (final) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
      return kF1;
    case 'Q':
      return kF2;
    case 'R':
      return kF3;
    case 'S':
      return kF4;
    case 'Z':
      return kBackTab;
    default:
      return kNone;
  }
}

Named TildeKey(int code) {
  switch (code) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kIns;
    case 3:
      return kDel;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPgUp;
    case 6:
      return kPgDn;
    case 11:
      return kF1;
    case 12:
      return kF2;
    case 13:
      return kF3;
    case 14:
      return kF4;
    case 15:
      return kF5;
    case 17:
      return kF6;
    case 18:
      return kF7;
    case 19:
      return kF8;
    case 20:
      return kF9;
    case 21:
      return kF10;
    case 23:
      return kF11;
    case 24:
      return kF12;
    default:
      return kNone;
  }
}

// SS3 keys of the numeric keypad in application mode.
bool KeypadKey(uint8_t final, PcKeyStroke* out) {
  if (final == 'M') {
    *out = PlainKey(0x0D);
    return true;
  }
  static constexpr char kKeypad[] =
      "jklmno"
      "pqrstuvwxy";
  static constexpr char kChars[] =
      "*+,-./"
      "0123456789";
  const char* at = std::strchr(kKeypad, final);
  if (!at || !final) return false;
  *out = PlainKey(static_cast<uint8_t>(kChars[at - kKeypad]));
  return true;
}

int Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

void KeyDecoder::Feed(const uint8_t* bytes, size_t count, std::vector<PcKeyStroke>* out) {
  for (size_t i = 0; i < count; ++i) {
    if (len_ == sizeof buf_) Drain(true, out);  // a sequence this long is not one we know
    buf_[len_++] = bytes[i];
    Drain(false, out);
  }
}

void KeyDecoder::Flush(std::vector<PcKeyStroke>* out) {
  Drain(true, out);
}

void KeyDecoder::Drain(bool final, std::vector<PcKeyStroke>* out) {
  while (len_ > 0) {
    size_t used = DecodeFront(final, out);
    if (used == 0) return;
    if (used > len_) used = len_;
    std::memmove(buf_, buf_ + used, len_ - used);
    len_ -= used;
  }
}

namespace {

// A UTF-8 character at the front: CP437 text, or a meta-bit Alt key when the bytes are not
// UTF-8. 0 when more bytes are needed.
size_t DecodeHighByte(const uint8_t* b, size_t n, bool final, std::vector<PcKeyStroke>* out) {
  uint8_t c = b[0];
  size_t need = static_cast<size_t>(Utf8Length(c));
  bool broken = need == 0;
  for (size_t i = 1; !broken && i < n && i < need; ++i) broken = (b[i] & 0xC0) != 0x80;
  if (!broken && n < need && !final) return 0;
  if (broken || n < need) {
    out->push_back(AltKey(c & 0x7F));
    return 1;
  }
  char32_t cp = c & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < need; ++i) cp = cp << 6 | (b[i] & 0x3F);
  uint8_t pc = UnicodeToCp437(cp);
  if (pc >= 0x80)
    out->push_back(Stroke(0, pc, 0));
  else if (pc != 0)
    out->push_back(PlainKey(pc));
  return need;
}

// The parameters and final byte of a CSI or SS3 sequence.
struct Sequence {
  bool csi = false;
  int params[4] = {0, 0, 0, 0};
  int count = 0;        // parameters given
  uint8_t final = 0;    // 0: a sequence that gives no key (a private reply)
  bool linuxF = false;  // ESC [ [ A .. E
};

// The key of a CSI ... ~ sequence and its rxvt forms (final '$' shift, '^' ctrl, '@' both).
Named TildeSequenceKey(const Sequence& q, int* modifier) {
  Named key = TildeKey(q.params[0]);
  if (q.count >= 2) *modifier = q.params[1];
  if (q.final == '$') *modifier = 2;
  if (q.final == '^') *modifier = 5;
  if (q.final == '@') *modifier = 6;
  // The Linux console and rxvt send Shift-F3..F10 as the keys F13..F20.
  static constexpr struct {
    int code;
    Named key;
  } kShiftedF[] = {
      {25, kF3}, {26, kF4}, {28, kF5}, {29, kF6}, {31, kF7}, {32, kF8}, {33, kF9}, {34, kF10},
  };
  for (const auto& f : kShiftedF)
    if (key == kNone && q.params[0] == f.code) {
      key = f.key;
      *modifier = ((*modifier - 1) | 1) + 1;
    }
  return key;
}

// Appends the stroke of a complete sequence; unknown sequences give nothing.
void SequenceKey(const Sequence& q, bool altPrefix, std::vector<PcKeyStroke>* out) {
  int modifier = 1;
  Named key = kNone;
  if (q.csi && (q.final == '~' || q.final == '$' || q.final == '^' || q.final == '@')) {
    key = TildeSequenceKey(q, &modifier);
  } else if (q.final >= 'a' && q.final <= 'd') {
    // rxvt: ESC [ a..d are Shift and ESC O a..d Ctrl with the arrows.
    static constexpr Named kArrows[] = {kUp, kDown, kRight, kLeft};
    out->push_back(NamedKey(kArrows[q.final - 'a'], (q.csi ? 2 : 5) + (altPrefix ? 2 : 0)));
    return;
  } else {
    key = FinalLetterKey(q.final);
    if (key == kNone && !q.csi) {
      PcKeyStroke k;
      if (KeypadKey(q.final, &k)) out->push_back(k);
      return;
    }
    // CSI 1;5A, and the older SS3 5A / CSI 5A forms, carry the modifier last.
    if (q.count >= 2)
      modifier = q.params[1];
    else if (q.count == 1 && q.params[0] >= 2)
      modifier = q.params[0];
  }
  if (key == kNone) return;
  if (modifier < 1) modifier = 1;
  if (altPrefix) modifier = ((modifier - 1) | 2) + 1;
  out->push_back(NamedKey(key, modifier));
}

// Parses the sequence whose '[' or 'O' is at b[start]. Returns the bytes it takes, or 0 when
// it is incomplete. A byte that cannot be in a sequence ends it: the bytes before it are
// dropped and *broken is set.
size_t ParseSequence(const uint8_t* b, size_t n, size_t start, Sequence* q, bool* broken) {
  q->csi = b[start] == '[';
  size_t i = start + 1;
  if (i >= n) return 0;
  if (q->csi && b[i] == '[') {
    // Linux console: ESC [ [ A .. E are F1 .. F5.
    if (i + 1 >= n) return 0;
    q->linuxF = true;
    q->final = b[i + 1];
    return i + 2;
  }
  size_t paramStart = i;
  while (i < n && b[i] >= 0x30 && b[i] <= 0x3F) ++i;
  // rxvt ends its shifted keys with '$' (ESC [ 5 $), which is otherwise an intermediate.
  bool rxvtShift = q->csi && i < n && b[i] == '$' && i > paramStart;
  if (!rxvtShift)
    while (i < n && b[i] >= 0x20 && b[i] <= 0x2F) ++i;
  if (i >= n) return 0;
  q->final = b[i];
  if (!rxvtShift && (q->final < 0x40 || q->final > 0x7E)) {
    *broken = true;
    return i;
  }
  // Private replies (?, >, <, =) are taken whole and give no key.
  if (paramStart < i && b[paramStart] >= 0x3C) q->final = 0;
  bool any = false;
  for (size_t j = paramStart; j < i && q->count < 4; ++j) {
    if (b[j] >= '0' && b[j] <= '9') {
      int& p = q->params[q->count];
      p = p * 10 + (b[j] - '0');
      if (p > 1000) p = 1000;
      any = true;
    } else if (b[j] == ';') {
      ++q->count;
    }
  }
  q->count = any || q->count > 0 ? q->count + 1 : 0;
  if (q->count > 4) q->count = 4;
  return i + 1;
}

}  // namespace

size_t KeyDecoder::DecodeFront(bool final, std::vector<PcKeyStroke>* out) {
  const uint8_t* b = buf_;
  size_t n = len_;
  if (b[0] >= 0x80) return DecodeHighByte(b, n, final, out);
  if (b[0] != kEsc) {
    out->push_back(PlainKey(b[0]));
    return 1;
  }
  // An incomplete sequence when nothing more will come: a lone ESC [ or ESC O was Alt-[ or
  // Alt-Shift-O; otherwise the ESC is the Esc key and the rest is decoded again on its own.
  auto incomplete = [&]() -> size_t {
    if (!final) return 0;
    if (n == 2 && (b[1] == '[' || b[1] == 'O')) {
      out->push_back(AltKey(b[1]));
      return 2;
    }
    out->push_back(PlainKey(kEsc));
    return 1;
  };
  if (n == 1) return incomplete();
  size_t start = 1;  // index of '[' or 'O'
  bool altPrefix = false;
  if (b[1] == kEsc) {
    // ESC ESC [ ... is Alt with a sequence; ESC ESC otherwise is the Esc key twice.
    if (n == 2) return incomplete();
    if (b[2] != '[' && b[2] != 'O') {
      out->push_back(PlainKey(kEsc));
      return 1;
    }
    start = 2;
    altPrefix = true;
  } else if (b[1] != '[' && b[1] != 'O') {
    if (b[1] >= 0x80) {
      out->push_back(PlainKey(kEsc));
      return 1;
    }
    out->push_back(AltKey(b[1]));
    return 2;
  }
  Sequence q;
  bool broken = false;
  size_t used = ParseSequence(b, n, start, &q, &broken);
  if (used == 0) return incomplete();
  if (broken) return used;
  if (q.linuxF) {
    if (q.final >= 'A' && q.final <= 'E')
      out->push_back(NamedKey(static_cast<Named>(kF1 + (q.final - 'A')), altPrefix ? 3 : 1));
    return used;
  }
  if (q.final != 0) SequenceKey(q, altPrefix, out);
  return used;
}
