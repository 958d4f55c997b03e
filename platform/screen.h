// Renderers that show the emulated text buffer on the host: a curses one for real terminals
// and a headless one for tests. The platform presents the screen when the program waits for
// input and at most every 20 ms during a burst of output, never once per byte.
#pragma once
#include <cstdint>
#include <string>

class ScreenRenderer {
 public:
  virtual ~ScreenRenderer() = default;
  // Takes over the host terminal (or nothing, headless). False when it cannot.
  virtual bool Open() = 0;
  // Gives the host terminal back as it was found (cursor shown, screen restored).
  virtual void Close() = 0;
  // Shows what changed in pcVideo since the last call (everything when force is set).
  virtual void Present(bool force) = 0;
  // Rows the host terminal can show, for the 43/50-row modes.
  virtual int HostRows() = 0;
  // Hands the host terminal to a child program and takes it back afterwards (redraws).
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // Sounds the host terminal's bell (terminal-bell speaker back end).
  virtual void Bell() {}
  // The host terminal's input descriptor, or -1 (headless).
  virtual int InputFd() { return -1; }
};

void PcSetRenderer(ScreenRenderer* renderer);  // nullptr: nothing is shown
ScreenRenderer* PcRenderer();
// Presents now when force is set or 20 ms have passed since the last present.
void PcPresent(bool force = false);
constexpr int kPresentIntervalMs = 20;

ScreenRenderer* HeadlessRenderer();  // a process-wide headless renderer
ScreenRenderer* CursesRenderer();    // a process-wide curses renderer
// Cells the curses renderer drew at its last present (the diff against the frame before).
int CursesCellsDrawn();
// Called when Alt-X or Ctrl-C is typed while the host terminal is too small to show the screen:
// the user cannot see what the keys would do, so they mean "leave now". nullptr: they are
// taken as any other key.
void PcSetLeaveHandler(void (*handler)());

// The headless renderer reports this many host rows (50 unless a test says otherwise) and
// counts what was asked of it.
void HeadlessSetHostRows(int rows);
struct HeadlessCounts {
  int presents, suspends, resumes, bells;
};
HeadlessCounts HeadlessStats();
void HeadlessResetStats();

// The screen as text for tests and tools: one line per row (CP437 bytes as they are, trailing
// blanks kept), rows 1..rows. AttrDump gives one line per row of two hex digits per cell.
std::string ScreenText(int rows = 0);
std::string ScreenAttrs(int rows = 0);
// One row (1-based) as text with trailing blanks removed.
std::string ScreenRow(int row);
// CP437 byte to the Unicode code point shown for it.
char32_t Cp437ToUnicode(uint8_t ch);
// The CP437 byte that shows the code point, or 0 when there is none.
uint8_t UnicodeToCp437(char32_t cp);
