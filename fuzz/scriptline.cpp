// libFuzzer target: a script line and the values of three variables, as arbitrary bytes
// (the first three lines are the values of variables 1 to 3, the rest is the line). The
// substitution must stay inside its line buffer, never expand a substituted value again, and
// the tokeniser must give at most 20 terminated tokens of at most 82 characters each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "script/script.h"

namespace {

FakeClock fuzzClock;

size_t Count(const std::string& text, char c) {
  size_t n = 0;
  for (char x : text) n += x == c;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (PcSetClock(&fuzzClock), true);
  (void)ready;
  ScriptReset();
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  for (int n = 1; n <= 3; ++n) {
    const size_t end = input.find('\n', at);
    if (end == std::string::npos) break;
    ScriptSetVariable(n, input.substr(at, end - at).c_str());
    at = end + 1;
  }
  std::string line = input.substr(at);
  line = line.substr(0, std::strcspn(line.c_str(), "\r\n"));
  if (line.size() > kScriptLineMax) line.resize(kScriptLineMax);

  ExpandedLine expanded;
  ScriptSubstitute(line.c_str(), &expanded);
  if (expanded.length < 0 || expanded.length >= kLineBufferSize) std::abort();
  if (expanded.text[expanded.length] != 0) std::abort();
  // Every "%" of the result was written by the line itself ("%%", or a "%" left alone) or
  // came from a value: no more than the line and the values hold together.
  size_t percents = Count(line, '%');
  for (int n = 1; n <= 3; ++n) percents += Count(scriptState.variables[n], '%') * Count(line, '%');
  if (Count(expanded.text, '%') > percents) std::abort();

  ScriptTokenise(expanded);
  for (const auto& token : scriptState.tokens) {
    const void* end = std::memchr(token, 0, kTokenSize);
    if (end == nullptr) std::abort();
    if (std::strlen(token) > kTokenMax) std::abort();
  }
  return 0;
}
