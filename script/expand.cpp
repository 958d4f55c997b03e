// Expansion of a script line: variables (%n), "%%", and the system words (%BAUD, %TIME ...),
// then the split into tokens. A substituted value is text only: the scan goes on behind it,
// and its characters never end a token, open a quoted token or expand again, so text received
// from the line and stored in a variable stays one token whatever it holds.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/settings.h"
#include "base/text.h"
#include "base/timing.h"
#include "directory/directory.h"
#include "script/script.h"
#include "serial/uart.h"

namespace {

// Appends to the expanded line; false (nothing appended) when it would not fit.
bool Put(ExpandedLine* out, char c, bool literal) {
  if (out->length >= kLineBufferSize - 2) return false;
  out->text[out->length] = c;
  out->literal[out->length] = literal ? 1 : 0;
  ++out->length;
  return true;
}

// A value goes in as text. A value wrapped in double quotes (as variables keep theirs) keeps
// its outer quotes as quotes, so it becomes one token without them.
void PutValue(ExpandedLine* out, const char* value) {
  const size_t n = std::strlen(value);
  if (n >= 2 && value[0] == '"' && value[n - 1] == '"') {
    Put(out, '"', false);
    for (size_t i = 1; i + 1 < n; ++i) Put(out, value[i], true);
    Put(out, '"', false);
    return;
  }
  for (size_t i = 0; i < n; ++i) Put(out, value[i], true);
}

void WordBaud(char* out, size_t size) {
  FormatText(out, size, "%ld", static_cast<long>(comPort.lineRate));
}
void WordTime(char* out, size_t size) {
  CopyBounded(out, TimeString(), size);
}
void WordDate(char* out, size_t size) {
  CopyBounded(out, DateString(), size);
}
void WordCom(char* out, size_t size) {
  FormatText(out, size, "%d", Settings.comPort);
}
void WordDcd(char* out, size_t size) {
  FormatText(out, size, "%d", ComCarrier() ? 1 : 0);
}
void WordFail(char* out, size_t size) {
  FormatText(out, size, "%d", scriptState.fail ? 1 : 0);
}
void WordMarked(char* out, size_t size) {
  FormatText(out, size, "%d", CurrentCall.marked ? 1 : 0);
}
void WordBusy(char* out, size_t size) {
  FormatText(out, size, "%d", CurrentCall.busy ? 1 : 0);
}
void WordName(char* out, size_t size) {
  char name[40];
  CopyBounded(name, CurrentCall.name);
  FormatText(out, size, "\"%s\"", name);
}
void WordCity(char* out, size_t size) {
  char city[7];
  CopyBounded(city, CurrentCall.cityCode);
  if (city[0] == 0) CopyBounded(city, " ");
  UpperText(city);
  FormatText(out, size, "\"%s\"", city);
}
void WordNum(char* out, size_t size) {
  char number[50];
  CopyBounded(number, CurrentCall.dialString);
  FormatText(out, size, "\"%s\"", number);
}
void WordDeleted(char* out, size_t size) {
  FormatText(out, size, "%d", CurrentCall.entryStatus);
}

struct SystemWord {
  const char* word;
  void (*value)(char* out, size_t size);
};

// The words in their fixed order; none is the beginning of another.
constexpr SystemWord kSystemWords[] = {
    {"BAUD", WordBaud}, {"TIME", WordTime}, {"DATE", WordDate},     {"COM", WordCom},
    {"DCD", WordDcd},   {"FAIL", WordFail}, {"MARKED", WordMarked}, {"BUSY", WordBusy},
    {"NAME", WordName}, {"CITY", WordCity}, {"NUM", WordNum},       {"DELETED", WordDeleted},
};

const SystemWord* MatchWord(const char* at) {
  for (const SystemWord& w : kSystemWords) {
    const size_t n = std::strlen(w.word);
    size_t i = 0;
    while (i < n && at[i] != 0 &&
           std::toupper(static_cast<unsigned char>(at[i])) == static_cast<unsigned char>(w.word[i]))
      ++i;
    if (i == n) return &w;
  }
  return nullptr;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

void ScriptSubstitute(const char* raw, ExpandedLine* out) {
  *out = ExpandedLine{};
  const int rawLength = static_cast<int>(std::strlen(raw));
  int pos = 0;
  while (pos < rawLength) {
    const char c = raw[pos];
    if (c != '%') {
      Put(out, c, false);
      ++pos;
      continue;
    }
    // What the line would measure now, the "%" and what follows included.
    const int lineLength = out->length + (rawLength - pos);
    const char next = raw[pos + 1];
    if (IsDigit(next)) {
      int number = 0;
      for (int i = pos + 1; i < rawLength && IsDigit(raw[i]) && number < 1000; ++i)
        number = number * 10 + (raw[i] - '0');
      const int n = number < kScriptVariables ? number : 0;
      const int used = n >= 10 ? 3 : 2;
      const char* value = scriptState.variables[n];
      if (static_cast<int>(std::strlen(value)) + lineLength < kExpandLimit) {
        PutValue(out, value);
        pos += used;
      } else {
        Put(out, c, false);
        ++pos;
      }
      continue;
    }
    if (next == '%') {
      Put(out, '%', false);
      pos += 2;
      continue;
    }
    const SystemWord* word = MatchWord(raw + pos + 1);
    if (word == nullptr) {
      Put(out, c, false);
      ++pos;
      continue;
    }
    char value[96];
    word->value(value, sizeof value);
    if (static_cast<int>(std::strlen(value)) + lineLength < kExpandLimit) {
      PutValue(out, value);
      pos += 1 + static_cast<int>(std::strlen(word->word));
    } else {
      Put(out, c, false);
      ++pos;
    }
  }
  out->text[out->length] = 0;
}

void ScriptTokenise(const ExpandedLine& line) {
  for (auto& token : scriptState.tokens) token[0] = 0;
  const int length = line.length;
  auto delimiter = [&](int i) {
    const char c = line.text[i];
    return !line.literal[i] && (c == ' ' || c == '\t' || c == ',');
  };
  auto quote = [&](int i) { return !line.literal[i] && line.text[i] == '"'; };
  int pos = 0;
  int count = 0;
  while (pos < length && count < kScriptTokens) {
    while (pos < length && delimiter(pos)) ++pos;
    if (pos >= length) break;
    char* token = scriptState.tokens[count++];
    int n = 0;
    const bool quoted = quote(pos);
    if (quoted) ++pos;
    while (pos < length) {
      if (quoted ? quote(pos) : delimiter(pos)) {
        ++pos;  // the character that ends the token is consumed
        break;
      }
      if (n == kTokenMax) {
        ++pos;  // an overlong token loses its 83rd character
        break;
      }
      token[n++] = line.text[pos++];
    }
    token[n] = 0;
  }
}

void ScriptExpandLine(const char* raw) {
  ExpandedLine line;
  ScriptSubstitute(raw, &line);
  ScriptTokenise(line);
}
