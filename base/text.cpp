// Bounded string operations shared by the whole program.
#include "base/text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Texts longer than this are cut by InsertText (its work buffer held 512 bytes).
constexpr size_t kInsertLimit = 510;

// A single letter left is a drive: it gets its colon.
void DriveColon(char* text, size_t size) {
  if (std::strlen(text) == 1 && std::isalpha(static_cast<unsigned char>(text[0])) && size >= 3) {
    text[1] = ':';
    text[2] = '\0';
  }
}

// Length of a text, at most limit (the text may fill its array without a terminator).
size_t BoundedLength(const char* text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return n;
}

}  // namespace

void CopyBounded(char* out, const char* in, size_t size) {
  if (size == 0) return;
  size_t n = 0;
  if (in != nullptr) {
    while (n + 1 < size && in[n] != '\0') {
      out[n] = in[n];
      ++n;
    }
  }
  out[n] = '\0';
}

void SubText(char* out, size_t size, const char* in, int first, int length) {
  if (size == 0) return;
  out[0] = '\0';
  if (first < 1 || length <= 0) return;
  size_t inLength = std::strlen(in);
  if (static_cast<size_t>(first) > inLength) return;
  size_t want = static_cast<size_t>(length) + 1;
  CopyBounded(out, in + first - 1, want < size ? want : size);
}

void DeleteText(char* text, int position, int count) {
  size_t n = std::strlen(text);
  if (position < 1 || count <= 0 || static_cast<size_t>(position) > n) return;
  size_t from = static_cast<size_t>(position) - 1;
  size_t gone = static_cast<size_t>(count);
  if (gone > n - from) gone = n - from;
  std::memmove(text + from, text + from + gone, n - from - gone + 1);
}

void InsertText(char* text, size_t size, const char* insertion, int position) {
  if (size == 0) return;
  char work[kInsertLimit + 1];
  size_t n = std::strlen(text);
  size_t at = position < 1 ? 0 : static_cast<size_t>(position) - 1;
  if (at > n) at = n;
  size_t limit = kInsertLimit < size - 1 ? kInsertLimit : size - 1;
  size_t w = 0;
  for (size_t i = 0; i < at && w < limit; ++i) work[w++] = text[i];
  for (size_t i = 0; insertion[i] != '\0' && w < limit; ++i) work[w++] = insertion[i];
  for (size_t i = at; i < n && w < limit; ++i) work[w++] = text[i];
  work[w] = '\0';
  std::memcpy(text, work, w + 1);
}

int FindText(const char* pattern, const char* text) {
  if (pattern[0] == '\0') return 0;
  const char* found = std::strstr(text, pattern);
  return found == nullptr ? -1 : static_cast<int>(found - text);
}

void PadRight(char* text, size_t size, int width) {
  if (size == 0) return;
  size_t n = BoundedLength(text, size - 1);
  size_t target = width < 0 ? 0 : static_cast<size_t>(width);
  if (target > size - 1) target = size - 1;
  while (n < target) text[n++] = ' ';
  // Terminates at the width, so a longer text is cut there as well.
  text[n < target ? n : target] = '\0';
}

void Trim(char* text) {
  size_t start = 0;
  while (text[start] == ' ') ++start;
  size_t n = std::strlen(text + start);
  std::memmove(text, text + start, n + 1);
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

void UpperText(char* text) {
  for (; *text != '\0'; ++text)
    *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

void NormalizePath(char* text, size_t size) {
  Trim(text);
  UpperText(text);
  size_t n = std::strlen(text);
  if (n > 0 && text[n - 1] == '\\') text[n - 1] = '\0';
  DriveColon(text, size);
}

void NormalizeHostPath(char* text, size_t size) {
  Trim(text);
  size_t n = std::strlen(text);
  if (n > 1 && (text[n - 1] == '\\' || text[n - 1] == '/')) text[n - 1] = '\0';
  DriveColon(text, size);
}

int FormatTextV(char* out, size_t size, const char* format, va_list args) {
  if (size == 0) return 0;
  int n = std::vsnprintf(out, size, format, args);
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}

int FormatText(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatTextV(out, size, format, args);
  va_end(args);
  return n;
}

int AppendText(char* out, size_t size, const char* format, ...) {
  if (size == 0) return 0;
  size_t used = BoundedLength(out, size - 1);
  out[used] = '\0';
  va_list args;
  va_start(args, format);
  int n = FormatTextV(out + used, size - used, format, args);
  va_end(args);
  return static_cast<int>(used) + n;
}
