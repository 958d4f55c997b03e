// Bounded operations on zero-terminated texts. Every operation that writes a text is given the
// size of its destination (the array overloads take it from the array) and never writes past
// it; the result is always terminated. Positions given as "position" are 1-based.
#pragma once
#include <cstdarg>
#include <cstddef>

// Copies at most size - 1 characters and always terminates (nothing when size is 0).
void CopyBounded(char* out, const char* in, size_t size);
template <size_t N>
void CopyBounded(char (&out)[N], const char* in) {
  CopyBounded(out, in, N);
}
// length characters of in from the 1-based position first (fewer at its end).
void SubText(char* out, size_t size, const char* in, int first, int length);
template <size_t N>
void SubText(char (&out)[N], const char* in, int first, int length) {
  SubText(out, N, in, first, length);
}
// Removes count characters at the 1-based position (nothing outside the text).
void DeleteText(char* text, int position, int count);
// Inserts before the 1-based position (a position past the end appends); the result is cut
// at 510 characters and at the size of the text's array.
void InsertText(char* text, size_t size, const char* insertion, int position);
template <size_t N>
void InsertText(char (&text)[N], const char* insertion, int position) {
  InsertText(text, N, insertion, position);
}
// 0-based position of the first occurrence of pattern in text; -1 when absent, 0 for "".
int FindText(const char* pattern, const char* text);
// Appends blanks up to width characters (within the array) and terminates there.
void PadRight(char* text, size_t size, int width);
template <size_t N>
void PadRight(char (&text)[N], int width) {
  PadRight(text, N, width);
}
// Removes leading and trailing blanks in place.
void Trim(char* text);
// Upper-cases in place (ASCII letters).
void UpperText(char* text);
// Trim, upper-case, remove one trailing backslash, append ":" when a single letter (a drive)
// is left.
void NormalizePath(char* text, size_t size);
template <size_t N>
void NormalizePath(char (&text)[N]) {
  NormalizePath(text, N);
}
// The same without upper-casing, for host paths (names on the host are case-sensitive); a
// trailing slash goes too (not the root "/"), and ":" follows only a single letter.
void NormalizeHostPath(char* text, size_t size);
template <size_t N>
void NormalizeHostPath(char (&text)[N]) {
  NormalizeHostPath(text, N);
}

// Formatted printing into a buffer, cut at its size (give sizeof of the array); returns the
// length written.
int FormatText(char* out, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int FormatTextV(char* out, size_t size, const char* format, va_list args);
// Formats at the end of the text already in out, cut at its size; returns the new length.
int AppendText(char* out, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
