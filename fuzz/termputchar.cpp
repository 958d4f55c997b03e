// libFuzzer target: random received bytes through the emulation in all three emulations. The
// first byte picks the emulation, whether the status line is shown, whether a capture runs and
// the block size. The bytes go once one by one through TermPutChar, with the cursor and the
// scroll region checked to stay inside the terminal area after every byte, and once in blocks
// through TermPutBlock; both must leave the same cells, cursor, window, emulation state and
// captured text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "console/video.h"
#include "platform/video.h"
#include "terminal/capture.h"
#include "terminal/emulation.h"
#include "terminal/emulation_headless.h"
#include "terminal/terminal.h"

namespace {

// Block sizes: single bytes, sizes that cut runs and sequences at odd places, and more than
// any row.
constexpr int kBlockSizes[8] = {1, 2, 3, 7, 16, 79, 81, 100};

struct Outcome {
  std::array<uint8_t, kVideoBytes> cells;
  int col, row, left, top, right, bottom, attr;
  std::string state;
  std::string captured;
};

void Check() {
  int col = 0, row = 0;
  GetCursorAbs(&col, &row);
  if (col < 1 || col > 80 || row < 1 || row > TermBottomRow) __builtin_trap();
  if (ScrollTop < 1 || ScrollTop > ScrollBottom || ScrollBottom > TermBottomRow) __builtin_trap();
  if (ParamCount < 1 || ParamCount > kMaxParams || SeqLength >= kSeqTextSize) __builtin_trap();
}

void Start(uint8_t setup) {
  HeadlessEmulatorStart(setup % 3);
  if (setup & 0x80) {
    SetTermBottomRow(25);
    ResetEmulation();
  }
  if (setup & 0x40) {
    CaptureStart(1);
    PageLimit = 1000;  // no spill file: the capture stays in memory
  }
}

void Add(std::string* out, int value) {
  out->append(std::to_string(value));
  out->push_back(' ');
}

Outcome Take() {
  Outcome out{};
  std::memcpy(out.cells.data(), pcVideo.mem.data(), out.cells.size());
  GetCursorAbs(&out.col, &out.row);
  out.left = WinLeft;
  out.top = WinTop;
  out.right = WinRight;
  out.bottom = WinBottom;
  out.attr = CurrentAttr;
  std::string& s = out.state;
  for (int v : {int(Emulation),    int(InEscape),      int(SeqIntro),    int(ParamCount),
                int(Vt52Addr),     int(Vt52AddrCount), int(AttrFg),      int(AttrBg),
                int(Bold),         int(Blink),         int(ScrollTop),   int(ScrollBottom),
                int(ScrollHeight), int(OutsideRegion), int(OriginMode),  int(InsertMode),
                int(LineWrap),     int(WrapPending),   int(NewLineMode), int(DisplayOn),
                int(PrinterEcho),  int(PrintedLines),  int(KeypadApp),   int(CursorApp),
                int(G0Graphics),   int(G1Graphics),    int(UseG1),       int(SavedCol),
                int(SavedRow),     int(SavedFg),       int(SavedBg),     int(NoLogOnce)})
    Add(&s, v);
  s.append(SeqText, SeqLength);
  for (int i = 0; i < ParamCount && i < kMaxParams; ++i) Add(&s, Params[i]);
  for (uint16_t colour : ColorMap) Add(&s, colour);
  for (uint8_t stop : TabStops) Add(&s, stop);
  for (const CapturePage* page = FirstPage; page; page = page->next)
    out.captured.append(page->text, page->length);
  return out;
}

bool Same(const Outcome& a, const Outcome& b) {
  return a.cells == b.cells && a.col == b.col && a.row == b.row && a.left == b.left &&
         a.top == b.top && a.right == b.right && a.bottom == b.bottom && a.attr == b.attr &&
         a.state == b.state && a.captured == b.captured;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t setup = data[0];
  const uint8_t* bytes = data + 1;
  const int count = static_cast<int>(size - 1);

  // Emulation changes by sequence (ESC <, ESC [ 2 l) are part of what is fuzzed.
  Start(setup);
  for (int i = 0; i < count; ++i) {
    TermPutChar(bytes[i]);
    Check();
  }
  const Outcome single = Take();

  Start(setup);
  const int block = kBlockSizes[(setup >> 3) & 7];
  for (int at = 0; at < count; at += block) {
    TermPutBlock(bytes + at, count - at < block ? count - at : block);
    Check();
  }
  if (!Same(single, Take())) __builtin_trap();
  CaptureReset();
  return 0;
}
