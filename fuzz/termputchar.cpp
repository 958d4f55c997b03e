// libFuzzer target: random received bytes through TermPutChar in all three emulations. The
// first byte picks the emulation, whether the status line is shown and whether the bytes go
// one by one or in blocks; afterwards the cursor must be inside the terminal area and the
// scroll region inside it too.
#include <cstddef>
#include <cstdint>

#include "console/video.h"
#include "terminal/emulation.h"
#include "terminal/emulation_headless.h"
#include "terminal/terminal.h"

namespace {

void Check() {
  int col = 0, row = 0;
  GetCursorAbs(&col, &row);
  if (col < 1 || col > 80 || row < 1 || row > TermBottomRow) __builtin_trap();
  if (ScrollTop < 1 || ScrollTop > ScrollBottom || ScrollBottom > TermBottomRow) __builtin_trap();
  if (ParamCount < 1 || ParamCount > kMaxParams || SeqLength >= kSeqTextSize) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  HeadlessEmulatorStart(data[0] % 3);
  if (data[0] & 0x80) {
    TermBottomRow = 25;
    ResetEmulation();
  }
  if (data[0] & 0x40) {
    // The block entry, which takes runs of text at once, in pieces of up to 100 bytes.
    for (size_t i = 1; i < size; i += 100) {
      TermPutBlock(data + i, static_cast<int>(size - i < 100 ? size - i : 100));
      Check();
    }
    return 0;
  }
  for (size_t i = 1; i < size; ++i) {
    // Emulation changes by sequence (ESC <, ESC [ 2 l) are part of what is fuzzed.
    TermPutChar(data[i]);
    Check();
  }
  return 0;
}
