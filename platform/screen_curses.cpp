// The curses renderer: shows the emulated text buffer on the host terminal, drawing only the
// cells that changed since the last frame presented, and reads the terminal's input bytes
// itself (curses' key decoding is not used) for the keyboard decoder.
//
// Any terminal of 80 columns and the screen's rows less one will do: the 80 columns are
// centred in a wider one, and a terminal one row short (80 x 24 for the 25-row screen) shows
// every row above the status line, the status line itself in the terminal's title and, while
// Alt-Home (a key the PC keyboard gives the program no code for) toggles it, over the bottom
// row. In a locale without UTF-8 the glyphs are drawn with the terminal's own line-drawing set
// and the nearest ASCII; the locale is never changed.
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/keydecode.h"
#include "platform/screen.h"
#include "platform/video.h"

namespace {

volatile sig_atomic_t resizePending = 0;
int resizePipe[2] = {-1, -1};

void OnWindowChange(int) {
  resizePending = 1;
  if (resizePipe[1] >= 0) {
    char b = 1;
    ssize_t ignored = write(resizePipe[1], &b, 1);
    (void)ignored;
  }
}

// PC colour number to the curses colour of the same hue.
constexpr short kCursesHue[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The terminal's own line-drawing character for a CP437 glyph, 0 when it has none.
chtype LineDrawing(uint8_t ch) {
  switch (ch) {
    case 0xB0:
    case 0xB1:
    case 0xB2:
      return ACS_CKBOARD;
    case 0xB3:
    case 0xBA:
      return ACS_VLINE;
    case 0xC4:
    case 0xCD:
      return ACS_HLINE;
    case 0xB4:
    case 0xB5:
    case 0xB6:
    case 0xB9:
      return ACS_RTEE;
    case 0xC3:
    case 0xC6:
    case 0xC7:
    case 0xCC:
      return ACS_LTEE;
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0:
      return ACS_BTEE;
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2:
      return ACS_TTEE;
    case 0xC5:
    case 0xCE:
    case 0xD7:
    case 0xD8:
      return ACS_PLUS;
    case 0xB7:
    case 0xB8:
    case 0xBB:
    case 0xBF:
      return ACS_URCORNER;
    case 0xBC:
    case 0xBD:
    case 0xBE:
    case 0xD9:
      return ACS_LRCORNER;
    case 0xC0:
    case 0xC8:
    case 0xD3:
    case 0xD4:
      return ACS_LLCORNER;
    case 0xC9:
    case 0xD5:
    case 0xD6:
    case 0xDA:
      return ACS_ULCORNER;
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
    case 0xFE:
      return ACS_BLOCK;
    case 0xF8:
      return ACS_DEGREE;
    case 0xF1:
      return ACS_PLMINUS;
    case 0x07:
    case 0xF9:
    case 0xFA:
      return ACS_BULLET;
    case 0xF3:
      return ACS_LEQUAL;
    case 0xF2:
      return ACS_GEQUAL;
    case 0xE3:
      return ACS_PI;
    case 0x9C:
      return ACS_STERLING;
    case 0x04:
      return ACS_DIAMOND;
    case 0x18:
    case 0x1E:
      return ACS_UARROW;
    case 0x19:
    case 0x1F:
      return ACS_DARROW;
    case 0x1A:
    case 0x10:
      return ACS_RARROW;
    case 0x1B:
    case 0x11:
      return ACS_LARROW;
    default:
      return 0;
  }
}

// The nearest ASCII character of each CP437 glyph outside printable ASCII (by code; the
// printable range stands for itself).
constexpr char kNearestLow[33] = " oovo+o.#o#mfdd*><|!PS_|^v><L-^v";
constexpr char kNearestHigh[129] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--24!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFTOd8fen"
    "=+><()/~o..vn2# ";

static_assert(sizeof kNearestLow == 33 && sizeof kNearestHigh == 129);

char NearestAscii(uint8_t ch) {
  if (ch < 0x20) return kNearestLow[ch];
  if (ch == 0x7F) return '^';
  if (ch >= 0x80) return kNearestHigh[ch - 0x80];
  return static_cast<char>(ch);
}

// What a user asks for with these keys while the screen cannot be shown: to leave.
bool LeaveKey(const PcKeyStroke& k) {
  bool ctrlC = (k.biosWord & 0xFF) == 0x03;
  bool altX = k.scan == 0x2D && (k.shift & kShiftAlt) != 0 && (k.biosWord & 0xFF) == 0;
  return ctrlC || altX;
}

bool StatusViewKey(const PcKeyStroke& k) {
  return k.scan == 71 && (k.shift & kShiftAlt) != 0 && k.biosWord == 0;
}

void (*leaveHandler)() = nullptr;

class CursesScreen : public ScreenRenderer {
 public:
  bool Open() override;
  void Close() override;
  void Present(bool force) override;
  int HostRows() override { return open_ ? LINES : 25; }
  void Suspend() override;
  void Resume() override;
  void Bell() override {
    if (open_ && !suspended_) {
      beep();
      doupdate();
    }
  }
  int InputFd() override { return open_ && !suspended_ ? STDIN_FILENO : -1; }
  void NoteResize();
  // The size message is shown: the screen cannot be.
  bool TooSmall() const { return open_ && tooSmall_; }
  // The terminal is one row short and Alt-Home moves the status line over its bottom row.
  bool ToggleStatusView() {
    if (!open_ || !Short()) return false;
    statusOverBottom_ = !statusOverBottom_;
    valid_ = false;
    return true;
  }

 private:
  bool Short() const { return LINES == pcVideo.rows - 1; }
  // The screen row (0-based) shown on a host row.
  int SourceRow(int hostRow, int shown) const {
    return Short() && statusOverBottom_ && hostRow == shown - 1 ? pcVideo.rows - 1 : hostRow;
  }
  void ShowTitle();
  void SetupColours();
  void DrawCell(int row, int col, uint8_t ch, uint8_t attr);
  void ShowTooSmall();
  void SetHostRows();
  bool open_ = false, suspended_ = false;
  bool valid_ = false;  // last_ holds what the terminal shows
  bool tooSmall_ = false;
  bool wide16_ = false;  // 16 foreground colours available
  bool utf8_ = false;    // the locale's characters are UTF-8: every glyph has its own
  bool statusOverBottom_ = false;
  int colOffset_ = 0;  // columns left of the 80 in a wider terminal
  std::string lastTitle_;
  int lastRows_ = 0;
  int lastVisibility_ = -1, lastCursorRow_ = -1, lastCursorCol_ = -1;
  int stdinFlags_ = 0;

 public:
  int cellsDrawn = 0;

 private:
  SCREEN* screen_ = nullptr;
  struct sigaction oldWinch_ {};
  std::array<uint8_t, kVideoBytes> last_{};
};

CursesScreen cursesScreen;

// Host terminal bytes to key strokes, with the lone-ESC time-out as the source's deadline.
class TerminalKeys : public PcEventSource {
 public:
  int Fd() override { return eof_ ? -1 : cursesScreen.InputFd(); }
  void Service() override {
    int fd = Fd();
    std::vector<PcKeyStroke> strokes;
    // Between waits the terminal is read at most once a millisecond: the program polls for
    // every byte it takes from the line, and a typist needs no finer grain.
    int64_t now = PcNowMs();
    // Keys held back wait for room in the type-ahead buffer; while many wait, the terminal's
    // own buffer keeps the rest.
    if (fd >= 0 && held_.size() < kMaxHeld && (PcSourceReady(this) || now != lastReadMs_)) {
      lastReadMs_ = now;
      uint8_t bytes[256];
      for (;;) {
        ssize_t n = read(fd, bytes, sizeof bytes);
        if (n > 0) {
          decoder_.Feed(bytes, static_cast<size_t>(n), &strokes);
          lastByteMs_ = PcNowMs();
          continue;
        }
        if (n == 0) eof_ = true;  // the terminal went away
        break;
      }
    }
    if (decoder_.Pending() && PcNowMs() - lastByteMs_ >= kEscTimeoutMs) decoder_.Flush(&strokes);
    for (const PcKeyStroke& k : strokes) {
      // Alt-Home reaches the program as nothing: on a terminal one row short it moves the
      // status line.
      if (StatusViewKey(k) && cursesScreen.ToggleStatusView()) {
        PcPresent(true);
        continue;
      }
      if (cursesScreen.TooSmall() && LeaveKey(k) && leaveHandler != nullptr) leaveHandler();
      held_.push_back(k);
    }
    size_t given = 0;
    while (given < held_.size() && BiosKeyRoom() >= kKeyRoomNeeded) {
      const PcKeyStroke& k = held_[given++];
      PcKeyEvent(k.scan, k.biosWord, k.shift);
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<long>(given));
    if (given > 0) PcSignalActivity();
  }
  int64_t NextDueMs() override { return decoder_.Pending() ? lastByteMs_ + kEscTimeoutMs : -1; }
  void Reset() {
    decoder_.Reset();
    held_.clear();
    eof_ = false;
  }

 private:
  static constexpr size_t kMaxHeld = 1024;
  std::vector<PcKeyStroke> held_;  // decoded, waiting for room in the type-ahead buffer
  KeyDecoder decoder_;
  int64_t lastByteMs_ = 0;
  int64_t lastReadMs_ = -1;
  bool eof_ = false;
};

TerminalKeys terminalKeys;

// The self-pipe written by the SIGWINCH handler, so a wait ends when the window changes.
class ResizeWatch : public PcEventSource {
 public:
  int Fd() override { return resizePipe[0]; }
  void Service() override {
    // The signal handler sets the flag before it writes the pipe: with no flag and no wait that
    // saw the pipe ready there is nothing to read.
    if (!resizePending && !PcSourceReady(this)) return;
    if (resizePipe[0] >= 0) {
      char drain[64];
      while (read(resizePipe[0], drain, sizeof drain) > 0) {
      }
    }
    if (resizePending) {
      cursesScreen.NoteResize();
      PcPresent(true);
    }
  }
};

ResizeWatch resizeWatch;

bool Utf8Locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

bool CursesScreen::Open() {
  if (open_) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  // Only the character type follows the user's locale (numbers keep the C formatting), and
  // it is the user's: a locale without UTF-8 gets the terminal's line drawing, not UTF-8.
  std::setlocale(LC_CTYPE, "");
  utf8_ = Utf8Locale();
  screen_ = newterm(nullptr, stdout, stdin);
  if (!screen_) return false;
  set_term(screen_);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  meta(stdscr, TRUE);
  leaveok(stdscr, FALSE);
  SetupColours();
  stdinFlags_ = fcntl(STDIN_FILENO, F_GETFL);
  fcntl(STDIN_FILENO, F_SETFL, stdinFlags_ | O_NONBLOCK);
  if (resizePipe[0] < 0 && pipe2(resizePipe, O_NONBLOCK | O_CLOEXEC) != 0)
    resizePipe[0] = resizePipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = OnWindowChange;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, &oldWinch_);
  open_ = true;
  suspended_ = false;
  valid_ = false;
  terminalKeys.Reset();
  PcAddEventSource(&terminalKeys);
  PcAddEventSource(&resizeWatch);
  SetHostRows();
  Present(true);
  return true;
}

void CursesScreen::SetupColours() {
  if (!has_colors()) return;
  start_color();
  wide16_ = COLORS >= 16 && COLOR_PAIRS >= 129;
  int fgCount = wide16_ ? 16 : 8;
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < fgCount; ++fg) {
      short hue = static_cast<short>(kCursesHue[fg & 7] + (fg >= 8 ? 8 : 0));
      init_pair(static_cast<short>(bg * fgCount + fg + 1), hue, kCursesHue[bg]);
    }
}

void CursesScreen::SetHostRows() {
  pcVideo.hostMaxRows = LINES >= 50 ? 50 : LINES >= 43 ? 43 : 25;
}

void CursesScreen::DrawCell(int row, int col, uint8_t ch, uint8_t attr) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  attr_t a = A_NORMAL;
  short pair = 0;
  if (has_colors()) {
    if (wide16_) {
      pair = static_cast<short>(bg * 16 + fg + 1);
    } else {
      pair = static_cast<short>(bg * 8 + (fg & 7) + 1);
      if (fg & 8) a |= A_BOLD;
    }
  } else {
    if (fg & 8) a |= A_BOLD;
    if (bg != 0 && (fg & 7) == 0) a |= A_REVERSE;
  }
  if (attr & 0x80) a |= A_BLINK;
  col += colOffset_;
  char32_t glyph = Cp437ToUnicode(ch);
  if (!utf8_ && glyph >= 0x80) {
    chtype drawing = LineDrawing(ch);
    mbstate_t state{};
    char bytes[MB_LEN_MAX];
    if (drawing == 0 && wcrtomb(bytes, static_cast<wchar_t>(glyph), &state) == size_t(-1)) {
      mvaddch(row, col,
              static_cast<chtype>(static_cast<uint8_t>(NearestAscii(ch))) | a | COLOR_PAIR(pair));
      return;
    }
    if (drawing != 0) {
      mvaddch(row, col, drawing | a | COLOR_PAIR(pair));
      return;
    }
  }
  wchar_t text[2] = {static_cast<wchar_t>(glyph), 0};
  cchar_t cell;
  setcchar(&cell, text, a, pair, nullptr);
  mvadd_wch(row, col, &cell);
}

void CursesScreen::ShowTitle() {
  // The status line, as text the locale can show, in the terminal's title.
  std::string title;
  const int row = pcVideo.rows - 1;
  for (int c = 0; c < kVideoCols; ++c) {
    uint8_t ch = pcVideo.mem[(row * kVideoCols + c) * 2];
    char32_t glyph = Cp437ToUnicode(ch);
    if (glyph < 0x80) {
      title += static_cast<char>(glyph < 0x20 ? ' ' : glyph);
    } else if (utf8_) {
      char bytes[MB_LEN_MAX];
      mbstate_t state{};
      size_t n = wcrtomb(bytes, static_cast<wchar_t>(glyph), &state);
      if (n != size_t(-1)) title.append(bytes, n);
    } else {
      title += NearestAscii(ch);
    }
  }
  size_t end = title.find_last_not_of(' ');
  title.erase(end == std::string::npos ? 0 : end + 1);
  if (title == lastTitle_) return;
  lastTitle_ = title;
  // The terminal's status-line capability when it has one, else the title sequence that
  // xterm, tmux, screen and their kin take.
  const char* to = tigetstr(const_cast<char*>("tsl"));
  const char* from = tigetstr(const_cast<char*>("fsl"));
  bool caps = to != nullptr && to != reinterpret_cast<char*>(-1) && from != nullptr &&
              from != reinterpret_cast<char*>(-1);
  const char* term = std::getenv("TERM");
  bool osc = term != nullptr &&
             (std::strncmp(term, "xterm", 5) == 0 || std::strncmp(term, "tmux", 4) == 0 ||
              std::strncmp(term, "screen", 6) == 0 || std::strncmp(term, "rxvt", 4) == 0);
  if (!caps && !osc) return;
  std::string out = caps ? std::string(to) + title + from : "\033]2;" + title + "\007";
  fflush(stdout);
  ssize_t ignored = write(STDOUT_FILENO, out.data(), out.size());
  (void)ignored;
}

void CursesScreen::ShowTooSmall() {
  // The rows asked for are those of the current mode: 25, or 43/50 with the small font.
  char size[48];
  std::snprintf(size, sizeof size, "of at least 80 x %d characters.", pcVideo.rows - 1);
  const char* kLines[] = {"KX Relay needs a terminal window", size, "",
                          leaveHandler ? "Alt-X or Ctrl-C leaves." : ""};
  attrset(A_NORMAL);
  erase();
  int top = LINES / 2 - 2;
  for (int i = 0; i < 4; ++i) {
    int len = static_cast<int>(std::strlen(kLines[i]));
    int col = COLS > len ? (COLS - len) / 2 : 0;
    if (top + i >= 0 && top + i < LINES) mvaddnstr(top + i, col, kLines[i], COLS);
  }
  curs_set(0);
  refresh();
}

void CursesScreen::Present(bool force) {
  if (!open_ || suspended_) return;
  if (resizePending) NoteResize();
  int rows = pcVideo.rows;
  if (LINES < rows - 1 || COLS < kVideoCols) {
    if (!tooSmall_ || force) ShowTooSmall();
    tooSmall_ = true;
    valid_ = false;
    return;
  }
  int shown = std::min(LINES, rows);
  int offset = (COLS - kVideoCols) / 2;
  if (tooSmall_ || rows != lastRows_ || offset != colOffset_) {
    erase();
    valid_ = false;
    lastTitle_.clear();
  }
  colOffset_ = offset;
  tooSmall_ = false;
  if (force) {
    valid_ = false;
    clearok(curscr, TRUE);
  }
  cellsDrawn = 0;
  for (int h = 0; h < shown; ++h) {
    int r = SourceRow(h, shown);
    for (int c = 0; c < kVideoCols; ++c) {
      int i = (r * kVideoCols + c) * 2;
      uint8_t ch = pcVideo.mem[i], attr = pcVideo.mem[i + 1];
      if (valid_ && last_[i] == ch && last_[i + 1] == attr) continue;
      DrawCell(h, c, ch, attr);
      ++cellsDrawn;
      last_[i] = ch;
      last_[i + 1] = attr;
    }
  }
  if (shown < rows) ShowTitle();
  bool wasValid = valid_;
  valid_ = true;
  lastRows_ = rows;
  uint16_t shape = pcVideo.cursorShape;
  int start = (shape >> 8) & 0x1F, end = shape & 0x1F;
  int visibility = (shape & 0x2000) || start > end ? 0 : end - start >= 4 ? 2 : 1;
  int cursorRow = std::min(pcVideo.cursorRow, shown - 1),
      cursorCol = pcVideo.cursorCol + colOffset_;
  // Nothing changed: no update at all (curses would still block signals around one).
  if (wasValid && cellsDrawn == 0 && visibility == lastVisibility_ && cursorRow == lastCursorRow_ &&
      cursorCol == lastCursorCol_)
    return;
  if (visibility != lastVisibility_ || !wasValid) curs_set(visibility);
  lastVisibility_ = visibility;
  lastCursorRow_ = cursorRow;
  lastCursorCol_ = cursorCol;
  move(cursorRow, cursorCol);
  refresh();
}

void CursesScreen::NoteResize() {
  resizePending = 0;
  if (!open_) return;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  SetHostRows();
  valid_ = false;
  clearok(curscr, TRUE);
}

void CursesScreen::Suspend() {
  if (!open_ || suspended_) return;
  def_prog_mode();
  curs_set(1);
  endwin();
  // The child shares the terminal's open file: it must find it blocking.
  fcntl(STDIN_FILENO, F_SETFL, stdinFlags_ & ~O_NONBLOCK);
  suspended_ = true;
}

void CursesScreen::Resume() {
  if (!open_ || !suspended_) return;
  fcntl(STDIN_FILENO, F_SETFL, stdinFlags_ | O_NONBLOCK);
  reset_prog_mode();
  suspended_ = false;
  NoteResize();
  Present(true);
}

void CursesScreen::Close() {
  if (!open_) return;
  PcRemoveEventSource(&terminalKeys);
  PcRemoveEventSource(&resizeWatch);
  if (!suspended_) {
    curs_set(1);
    attrset(A_NORMAL);
    endwin();
  }
  delscreen(screen_);
  screen_ = nullptr;
  fcntl(STDIN_FILENO, F_SETFL, stdinFlags_);
  sigaction(SIGWINCH, &oldWinch_, nullptr);
  open_ = suspended_ = false;
}

}  // namespace

ScreenRenderer* CursesRenderer() {
  return &cursesScreen;
}
void PcSetLeaveHandler(void (*handler)()) {
  leaveHandler = handler;
}
int CursesCellsDrawn() {
  return cursesScreen.cellsDrawn;
}
