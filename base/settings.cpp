// The settings record, its built-in defaults, the flag tests and the emulation number.
#include "base/settings.h"

#include <cstring>

#include "base/text.h"

constinit SettingsRecord Settings{};
constinit SettingsDerived SettingsDerivedValues{};
constinit char ConfigFileName[14] = "KX.CNF";

void SettingsReset() {
  Settings = SettingsRecord{};
  SettingsDerivedValues = SettingsDerived{};
  CopyBounded(ConfigFileName, "KX.CNF");
}

bool FlagOn(const char* flag) {
  return flag[0] == 'T';
}

bool FlagNotFalse(const char* flag) {
  return flag[0] != 'F';
}

void FlagSet(char (&flag)[6], bool on) {
  CopyBounded(flag, on ? "TRUE" : "FALSE");
}

uint8_t EmulationFromText(const char* text) {
  // Trimmed and upper-cased copy.
  char t[8] = "";
  while (*text == ' ') ++text;
  size_t n = 0;
  for (; text[n] && n < sizeof t - 1; ++n) {
    char c = text[n];
    t[n] = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  }
  t[n] = '\0';
  while (n > 0 && t[n - 1] == ' ') t[--n] = '\0';
  // A text of digits is taken as the number it spells ("052" is 52).
  long number = -1;
  if (t[0] >= '0' && t[0] <= '9') {
    number = 0;
    for (const char* d = t; *d && number >= 0; ++d)
      number = (*d >= '0' && *d <= '9' && number < 100000) ? number * 10 + (*d - '0') : -1;
  }
  if (std::strcmp(t, "VT52") == 0 || number == 52) return 2;
  if (std::strcmp(t, "ON") == 0 || std::strcmp(t, "VT100") == 0 || number == 100 || t[0] == 'T')
    return 1;
  return 0;
}
