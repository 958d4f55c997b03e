// The curses renderer: shows the emulated text buffer on the host terminal, drawing only the
// cells that changed since the last frame presented, and reads the terminal's input bytes
// itself (curses' key decoding is not used) for the keyboard decoder.
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstring>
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

 private:
  void SetupColours();
  void DrawCell(int row, int col, uint8_t ch, uint8_t attr);
  void ShowTooSmall();
  void SetHostRows();
  bool open_ = false, suspended_ = false;
  bool valid_ = false;  // last_ holds what the terminal shows
  bool tooSmall_ = false;
  bool wide16_ = false;  // 16 foreground colours available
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
    held_.insert(held_.end(), strokes.begin(), strokes.end());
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
  // Only the character type follows the user's locale; numbers keep the C formatting.
  if (!std::setlocale(LC_CTYPE, "") || !Utf8Locale()) std::setlocale(LC_CTYPE, "C.UTF-8");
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
  wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(ch)), 0};
  cchar_t cell;
  setcchar(&cell, text, a, pair, nullptr);
  mvadd_wch(row, col, &cell);
}

void CursesScreen::ShowTooSmall() {
  // The rows asked for are those of the current mode: 25, or 43/50 with the small font.
  char size[48];
  std::snprintf(size, sizeof size, "of at least 80 x %d characters.", pcVideo.rows);
  const char* kLines[] = {"KX Relay needs a terminal window", size};
  attrset(A_NORMAL);
  erase();
  int top = LINES / 2 - 1;
  for (int i = 0; i < 2; ++i) {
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
  if (LINES < rows || COLS < kVideoCols) {
    if (!tooSmall_ || force) ShowTooSmall();
    tooSmall_ = true;
    valid_ = false;
    return;
  }
  if (tooSmall_ || rows != lastRows_) {
    erase();
    valid_ = false;
  }
  tooSmall_ = false;
  if (force) {
    valid_ = false;
    clearok(curscr, TRUE);
  }
  cellsDrawn = 0;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < kVideoCols; ++c) {
      int i = (r * kVideoCols + c) * 2;
      uint8_t ch = pcVideo.mem[i], attr = pcVideo.mem[i + 1];
      if (valid_ && last_[i] == ch && last_[i + 1] == attr) continue;
      DrawCell(r, c, ch, attr);
      ++cellsDrawn;
      last_[i] = ch;
      last_[i + 1] = attr;
    }
  bool wasValid = valid_;
  valid_ = true;
  lastRows_ = rows;
  uint16_t shape = pcVideo.cursorShape;
  int start = (shape >> 8) & 0x1F, end = shape & 0x1F;
  int visibility = (shape & 0x2000) || start > end ? 0 : end - start >= 4 ? 2 : 1;
  int cursorRow = std::min(pcVideo.cursorRow, rows - 1), cursorCol = pcVideo.cursorCol;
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
int CursesCellsDrawn() {
  return cursesScreen.cellsDrawn;
}
