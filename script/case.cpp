// The conditions that start a branch of a CASE block. Subject and argument are compared as
// texts ignoring case ("10" sorts before "9"); EXIST looks for a file; TRUE and FALSE read
// the subject as a number.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "script/script.h"

namespace {

int CompareIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = std::toupper(static_cast<unsigned char>(*a));
    const int cb = std::toupper(static_cast<unsigned char>(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}

bool ContainsIgnoringCase(const char* text, const char* part) {
  const size_t n = std::strlen(part);
  for (const char* p = text;; ++p) {
    size_t i = 0;
    while (i < n && p[i] != 0 &&
           std::toupper(static_cast<unsigned char>(p[i])) ==
               std::toupper(static_cast<unsigned char>(part[i])))
      ++i;
    if (i == n) return true;
    if (*p == 0) return false;
  }
}

}  // namespace

int CaseCondition(const char* token, const char* subject, const char* argument, bool matched) {
  const int order = CompareIgnoringCase(subject, argument);
  if (std::strcmp(token, "?") == 0) return matched ? 0 : 1;
  if (std::strcmp(token, "=") == 0) return order == 0;
  if (std::strcmp(token, ">") == 0) return order > 0;
  if (std::strcmp(token, "<") == 0) return order < 0;
  if (std::strcmp(token, "~") == 0) return ContainsIgnoringCase(subject, argument);
  if (std::strcmp(token, "<=") == 0) return order <= 0;
  if (std::strcmp(token, ">=") == 0) return order >= 0;
  if (std::strcmp(token, "<>") == 0 || std::strcmp(token, "><") == 0) return order != 0;
  if (std::strcmp(token, "EXIST") == 0) return subject[0] != 0 && FileExists(subject);
  if (std::strcmp(token, "!EXIST") == 0) return !(subject[0] != 0 && FileExists(subject));
  if (std::strcmp(token, "TRUE") == 0) return std::atoi(subject) != 0;
  if (std::strcmp(token, "FALSE") == 0) return std::atoi(subject) == 0;
  return -1;
}
