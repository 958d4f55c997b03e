// The variable functions of an assignment "Vn FUNC A B C" (A = token 2, B = token 3, C =
// token 4). Numbers are read as 16-bit integers and numeric results are written "%06d";
// the assignment cuts every result to 78 characters and wraps it in double quotes.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "script/script.h"

namespace {

using Tokens = const char (*)[kTokenSize];

constexpr int kTextLimit = 80;  // widths and positions are limited to this

int16_t Number(const char* text) {
  return static_cast<int16_t>(std::atoi(text));
}

void PutNumber(char* value, int number) {
  FormatText(value, kVariableSize, "%06d", static_cast<int16_t>(number));
}

void Pos(char* value, Tokens t) {
  char a[kTokenSize], b[kTokenSize];
  CopyBounded(a, t[2]);
  CopyBounded(b, t[3]);
  UpperText(a);
  UpperText(b);
  const char* found = std::strstr(b, a);
  PutNumber(value, found == nullptr ? 0 : static_cast<int>(found - b) + 1);
}

void Val(char* value, Tokens t) {
  PutNumber(value, Number(t[2]));
}

void Str(char* value, Tokens t) {
  int width = Number(t[3]);
  if (width > kTextLimit) width = kTextLimit;
  if (width < -kTextLimit) width = -kTextLimit;
  char text[kTextLimit + 8];
  FormatText(text, sizeof text, "%*d", width, Number(t[2]));
  text[kTextLimit] = 0;
  CopyBounded(value, text, kVariableSize);
}

void Right(char* value, Tokens t) {
  int count = Number(t[3]);
  if (count > kTextLimit) count = kTextLimit;
  const int length = static_cast<int>(std::strlen(t[2]));
  if (count <= 0 || length < count) {
    CopyBounded(value, t[2], kVariableSize);
    return;
  }
  CopyBounded(value, t[2] + length - count, kVariableSize);
}

void Copy(char* value, Tokens t) {
  int first = Number(t[3]);
  if (first > kTextLimit) first = kTextLimit;
  const int length = static_cast<int>(std::strlen(t[2]));
  if (first <= 0 || length < first) {
    CopyBounded(value, t[2], kVariableSize);
    return;
  }
  SubText(value, kVariableSize, t[2], first, Number(t[4]));
}

void Add(char* value, Tokens t) {
  PutNumber(value, Number(t[2]) + Number(t[3]));
}
void Sub(char* value, Tokens t) {
  PutNumber(value, Number(t[2]) - Number(t[3]));
}
void Mul(char* value, Tokens t) {
  PutNumber(value, Number(t[2]) * Number(t[3]));
}
void Div(char* value, Tokens t) {
  const int divisor = Number(t[3]);
  PutNumber(value, divisor == 0 ? 0 : Number(t[2]) / divisor);
}

void TrimFunction(char* value, Tokens t) {
  CopyBounded(value, t[2], kVariableSize);
  Trim(value);
}

void Concat(char* value, Tokens t) {
  value[0] = 0;
  size_t length = 0;
  for (int i = 2; i < kScriptTokens && t[i][0] != 0; ++i) {
    const size_t n = std::strlen(t[i]);
    if (length + n > 79) break;
    std::memcpy(value + length, t[i], n);
    length += n;
    value[length] = 0;
  }
}

void Len(char* value, Tokens t) {
  PutNumber(value, static_cast<int>(std::strlen(t[2])));
}

// Minutes of a time text "hh:mm..." (hours and minutes only).
int Minutes(const char* text) {
  const int hours = std::atoi(text);
  const char* colon = std::strchr(text, ':');
  const int minutes = colon != nullptr ? std::atoi(colon + 1) : 0;
  return hours * 60 + minutes;
}

void Tdiff(char* value, Tokens t) {
  PutNumber(value, Minutes(t[2]) - Minutes(t[3]));
}

void Upper(char* value, Tokens t) {
  CopyBounded(value, t[2], kVariableSize);
  UpperText(value);
}

void Lower(char* value, Tokens t) {
  CopyBounded(value, t[2], kVariableSize);
  for (char* p = value; *p != 0; ++p)
    *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
}

void Pad(char* value, Tokens t) {
  const int width = Number(t[3]);
  const int wanted = width < 0 ? -width : width;
  const char fill = t[4][0] != 0 ? t[4][0] : ' ';
  char text[kTextLimit + 1];
  CopyBounded(text, t[2]);
  const int length = static_cast<int>(std::strlen(text));
  if (wanted <= kTextLimit && length < wanted) {
    const int add = wanted - length;
    if (width > 0) {
      std::memset(text + length, fill, static_cast<size_t>(add));
      text[wanted] = 0;
    } else {
      std::memmove(text + add, text, static_cast<size_t>(length) + 1);
      std::memset(text, fill, static_cast<size_t>(add));
    }
  }
  CopyBounded(value, text, kVariableSize);
}

constexpr ScriptFunction kFunctions[] = {
    {"POS", Pos},     {"VAL", Val},           {"STR", Str},       {"RIGHT", Right},
    {"COPY", Copy},   {"ADD", Add},           {"SUB", Sub},       {"MUL", Mul},
    {"DIV", Div},     {"TRIM", TrimFunction}, {"CONCAT", Concat}, {"LEN", Len},
    {"TDIFF", Tdiff}, {"UPPER", Upper},       {"LOWER", Lower},   {"PAD", Pad},
};

}  // namespace

const ScriptFunction* ScriptFunctionTable(int* count) {
  *count = static_cast<int>(sizeof kFunctions / sizeof kFunctions[0]);
  return kFunctions;
}

const ScriptFunction* FindScriptFunction(const char* word) {
  char upper[kTokenSize];
  CopyBounded(upper, word);
  UpperText(upper);
  for (const ScriptFunction& f : kFunctions)
    if (std::strcmp(f.name, upper) == 0) return &f;
  return nullptr;
}
