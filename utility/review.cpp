// The capture review (Alt-8) and its search: the pages in memory read as lines, shown a
// screenful at a time in a full-screen window.
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "base/text.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "terminal/capture.h"
#include "terminal/terminal.h"
#include "utility/fileutil.h"

namespace {

char searchText[kSearchTextMax + 1] = "";

constexpr char kReviewKeys[] =
    "\x11 [Home], [End], [PgUp] Backup, [PgDn] Forward, [L]ocate, [Esc] Exit \x10";

// The text rows of the review: rows 2 to ScreenRows - 2.
int ReviewRows() {
  return ScreenRows - 3;
}

void DrawLines(const CaptureLines& lines, int top) {
  ClearWindow();
  char shown[kReviewWidth + 1];
  const int rows = ReviewRows();
  for (int r = 0; r < rows; ++r) {
    const size_t index = static_cast<size_t>(top + r);
    if (index >= lines.Count()) break;
    const uint32_t start = lines.starts[index];
    const int n =
        PrepareLine(lines.text.data() + start, lines.ends[index] - start, shown, kReviewWidth);
    GotoXY(1, r + 1);
    ConPutGlyphs(reinterpret_cast<const uint8_t*>(shown), n);
  }
}

// The key as the review reads it: a letter upper-cased, an extended key by its scan code
// (Home is "G", Up "H", PgUp "I", End "O", Down "P"), Esc as 27.
int ReviewKey() {
  char key[kKeyTextSize];
  const int c = KeyGet(key);
  if (key[0] != '\0' && key[1] != '\0') return static_cast<uint8_t>(key[1]);
  return std::toupper(c);
}

}  // namespace

void FileUtilResetReview() {
  searchText[0] = '\0';
}

void CaptureLinesBuild(CaptureLines* lines) {
  lines->text.clear();
  lines->starts.clear();
  lines->ends.clear();
  for (const CapturePage* page = FirstPage; page != nullptr; page = page->next)
    lines->text.append(page->text, page->length);
  const std::string& t = lines->text;
  const uint32_t n = static_cast<uint32_t>(t.size());
  uint32_t start = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const char c = t[i];
    if (c != '\r' && c != '\n') continue;
    lines->starts.push_back(start);
    lines->ends.push_back(i);
    if (i + 1 < n && ((c == '\r' && t[i + 1] == '\n') || (c == '\n' && t[i + 1] == '\r'))) ++i;
    start = i + 1;
  }
  // The text after the last separator is a line of its own; an empty buffer is one empty line.
  if (start < n || lines->starts.empty()) {
    lines->starts.push_back(start);
    lines->ends.push_back(n);
  }
}

int CaptureSearch(const CaptureLines& lines, int from, const char* pattern) {
  const int count = static_cast<int>(lines.Count());
  if (count == 0) return -1;
  if (from < 0 || from >= count) from = 0;
  std::string upper = lines.text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string wanted = pattern;
  for (char& c : wanted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string_view all(upper);
  for (int k = 0; k < count; ++k) {
    const int i = (from + k) % count;
    const size_t start = lines.starts[static_cast<size_t>(i)];
    const std::string_view line = all.substr(start, lines.ends[static_cast<size_t>(i)] - start);
    if (line.find(wanted) != std::string_view::npos) return i;
  }
  return -1;
}

int SearchCapture(const CaptureLines& lines, int top) {
  WinOpen(1, 9, 80, 13, "Search Capture Buffer");
  ConPuts(" Search for: ");
  EscAllowed = 1;
  InputShown(searchText, kSearchTextMax, 0);
  if (ExitKey == 27) {
    WinClose();
    return top;
  }
  UpperText(searchText);
  WinOpen(31, 15, 50, 17, "");
  ConPuts(" S E A R C H I N G");
  const int found = CaptureSearch(lines, top, searchText);
  WinClose();
  WinClose();
  return found >= 0 ? found : top;
}

void ReviewCapture() {
  if (CaptureState == 0) return;
  // The review has the whole screen: the status line stays away until it ends.
  const uint8_t frozen = StatusFrozen;
  StatusFrozen = 1;
  WinCloseAll();
  WinOpen(1, 1, 80, ScreenRows, "Review Capture Buffer");
  ConWriteAt(6, ScreenRows, kReviewKeys);
  SetWindow(1, 2, 80, ScreenRows - 2);
  CaptureLines lines;
  CaptureLinesBuild(&lines);
  const int rows = ReviewRows();
  const int count = static_cast<int>(lines.Count());
  const int endTop = count > rows ? count - rows : 0;
  int top = endTop;
  for (;;) {
    DrawLines(lines, top);
    const int key = ReviewKey();
    if (key == 27) break;
    switch (key) {
      case 'G':
        top = 0;
        break;
      case 'H':
        if (top > 0) --top;
        break;
      case 'I':
        top = top > rows ? top - rows : 0;
        break;
      case 'L':
        top = SearchCapture(lines, top);
        SetWindow(1, 2, 80, ScreenRows - 2);
        break;
      case 'O':
        top = endTop;
        break;
      case 'P':
        if (top < endTop) ++top;
        break;
      default:
        top = top + rows < endTop ? top + rows : endTop;
        break;
    }
  }
  WinClose();
  StatusFrozen = frozen;
  StatusRefresh();
}
