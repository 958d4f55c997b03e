// libFuzzer target: host terminal bytes through the key decoder. The first byte sets where
// the input is cut into reads; the strokes must not depend on the cuts, carry only the
// modifier bits, and nothing may be left pending after the time-out flush.
#include "platform/keydecode.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

bool SameStrokes(const std::vector<PcKeyStroke>& a, const std::vector<PcKeyStroke>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].scan != b[i].scan || a[i].biosWord != b[i].biosWord || a[i].shift != b[i].shift)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t cut = data[0] % 7 + 1;
  const uint8_t* bytes = data + 1;
  size_t count = size - 1;
  KeyDecoder whole, pieces;
  std::vector<PcKeyStroke> a, b;
  whole.Feed(bytes, count, &a);
  whole.Flush(&a);
  for (size_t i = 0; i < count; i += cut)
    pieces.Feed(bytes + i, count - i < cut ? count - i : cut, &b);
  pieces.Flush(&b);
  if (!SameStrokes(a, b)) __builtin_trap();
  if (whole.Pending() || pieces.Pending()) __builtin_trap();
  for (const PcKeyStroke& k : a)
    if (k.shift & 0xF1) __builtin_trap();
  return 0;
}
