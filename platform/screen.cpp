// Renderer selection, the present throttle, the headless renderer and the text dumps of the
// screen used by tests and tools.
#include "platform/screen.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/video.h"

namespace {

// CP437 as the PC's character generator draws it, control range included.
constexpr char32_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// A renderer that draws nothing and counts the calls it gets, so a test can check when the screen
// would have been presented, suspended, resumed or rung.
class Headless : public ScreenRenderer {
 public:
  bool Open() override {
    // Publishes the pretend host height to the video state; a later change of rows does not reach
    // it until Open runs again.
    pcVideo.hostMaxRows = rows;
    return true;
  }
  void Close() override {}
  void Present(bool) override { ++presents; }
  int HostRows() override { return rows; }
  void Suspend() override { ++suspends; }
  void Resume() override { ++resumes; }
  void Bell() override { ++bells; }
  int rows = 50;
  int presents = 0, suspends = 0, resumes = 0, bells = 0;
};

Headless headless;
ScreenRenderer* renderer = nullptr;
// A time far in the past: with the clock at 0 the elapsed time is already 1000000 ms, so the first
// present is not held back by the throttle.
int64_t lastPresentMs = -1000000;

// A count that is zero, negative or above kVideoMaxRows is replaced by the current screen height,
// not clamped to the limit.
int DumpRows(int rows) {
  return rows <= 0 || rows > kVideoMaxRows ? pcVideo.rows : rows;
}

}  // namespace

// Only the pointer is swapped: neither the old nor the new renderer is opened or closed here.
// Resetting the time keeps the old renderer's last present from delaying the new one's first.
void PcSetRenderer(ScreenRenderer* r) {
  renderer = r;
  lastPresentMs = -1000000;
}

ScreenRenderer* PcRenderer() {
  return renderer;
}

void PcPresent(bool force) {
  if (!renderer) return;
  int64_t now = PcCoarseNowMs();
  // A call that comes too soon is dropped, not queued, so the latest changes show only at a later
  // call. A forced present skips this test but still restarts the interval.
  if (!force && now - lastPresentMs < kPresentIntervalMs) return;
  lastPresentMs = now;
  renderer->Present(false);
}

ScreenRenderer* HeadlessRenderer() {
  return &headless;
}

void HeadlessSetHostRows(int rows) {
  headless.rows = rows;
}

HeadlessCounts HeadlessStats() {
  return HeadlessCounts{headless.presents, headless.suspends, headless.resumes, headless.bells};
}

// The counters go back to zero, while the host row setting stays.
void HeadlessResetStats() {
  headless.presents = headless.suspends = headless.resumes = headless.bells = 0;
}

// Each cell is two bytes, the character and then its attribute, hence the factor of 2. With 80
// columns, row 1, column 2 counted from 0 would be at (80 + 2) * 2 = 164. The bytes stay in CP437
// and trailing blanks are kept, so each line is kVideoCols characters and a newline.
std::string ScreenText(int rows) {
  rows = DumpRows(rows);
  std::string out;
  out.reserve(static_cast<size_t>(rows) * (kVideoCols + 1));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kVideoCols; ++c)
      out += static_cast<char>(pcVideo.mem[(r * kVideoCols + c) * 2]);
    out += '\n';
  }
  return out;
}

std::string ScreenAttrs(int rows) {
  rows = DumpRows(rows);
  std::string out;
  // Two hex digits and the terminating zero; attribute 7 gives "07", which keeps every cell two
  // characters wide.
  char hex[3];
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kVideoCols; ++c) {
      std::snprintf(hex, sizeof hex, "%02X", pcVideo.mem[(r * kVideoCols + c) * 2 + 1]);
      out += hex;
    }
    out += '\n';
  }
  return out;
}

// Rows count from 1 here, unlike the loops above. A row out of range gives an empty string, and so
// does a blank row.
std::string ScreenRow(int row) {
  std::string out;
  if (row < 1 || row > kVideoMaxRows) return out;
  for (int c = 0; c < kVideoCols; ++c)
    out += static_cast<char>(pcVideo.mem[((row - 1) * kVideoCols + c) * 2]);
  size_t end = out.find_last_not_of(' ');
  // When the row holds nothing but spaces the search returns npos, and erasing from 0 empties the
  // string.
  out.erase(end == std::string::npos ? 0 : end + 1);
  return out;
}

char32_t Cp437ToUnicode(uint8_t ch) {
  // The table has 256 entries, so no byte value can index past its end.
  return kCp437[ch];
}

// Finds the code by searching the table backwards from glyph to byte: U+00E9 is the entry at 82h,
// and U+263A the one at 01h. 0 means no match.
uint8_t UnicodeToCp437(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<uint8_t>(cp);
  for (int i = 0x80; i < 256; ++i)
    if (kCp437[i] == cp) return static_cast<uint8_t>(i);
  // The search starts at 1 because entry 0 is a second blank, and 0 is the result for no match.
  for (int i = 1; i < 0x20; ++i)
    if (kCp437[i] == cp) return static_cast<uint8_t>(i);
  // The house sign sits at 7Fh, which neither loop covers.
  if (cp == 0x2302) return 0x7F;
  return 0;
}
