// The script's links to the dialing directory and the transfers.
#include "script/links.h"

#include <cctype>
#include <cstring>

#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/text.h"
#include "config/config.h"
#include "config/macros.h"
#include "directory/directory.h"
#include "script/script.h"

namespace {

// "MACROS" or any beginning of it (the empty text included).
bool MacroWord(const char* word) {
  static const char kMacros[] = "MACROS";
  const size_t n = std::strlen(word);
  if (n > sizeof kMacros - 1) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(word[i])) != kMacros[i]) return false;
  return true;
}

// A file name without its extension, cut to max characters.
void BaseName(char* out, size_t size, const char* name, size_t max) {
  char text[kTokenSize];
  CopyBounded(text, name);
  text[std::strcspn(text, ".")] = 0;
  if (std::strlen(text) > max) text[max] = 0;
  CopyBounded(out, text, size);
}

}  // namespace

int ScriptExchange(ScriptRun*) {
  const char* what = scriptState.tokens[1];
  const char* name = scriptState.tokens[2];
  char path[160];
  if (MacroWord(what)) {
    char base[14];
    BaseName(base, sizeof base, name, 13);
    FormatText(path, sizeof path, "%s\\%s.KEY", ProgramDirectory, base);
    if (!FileExists(path)) {
      ShowCannotAccess(path);
      scriptState.cancel = true;
      return 0;
    }
    CopyBounded(Settings.macroFileName, base);
    MacroLoad();
    ConfigWrite();
    return 0;
  }
  if (ScriptWordIs(what, "CONFIG")) {
    // The name with ".CNF" must fit the configuration file name, or later saves would go to
    // a file of a shorter name.
    char base[10], file[14];
    BaseName(base, sizeof base, name, 9);
    FormatText(file, sizeof file, "%s.CNF", base);
    ProgramFile(path, file);
    if (!FileExists(path)) {
      ShowCannotAccess(path);
      scriptState.cancel = true;
      return 0;
    }
    ConfigRead(file);
    return 0;
  }
  // A directory: T1 DIRECTORY with the name in T2, or the name directly in T1.
  const char* directory = ScriptWordIs(what, "DIRECTORY") ? name : what;
  char base[14];
  BaseName(base, sizeof base, directory, 13);
  if (!DirExchangeByName(base)) scriptState.cancel = true;
  return 0;
}

int ScriptSetOnline(bool on) {
  dirState.status = on ? kDirConnected : kDirNone;
  return 3;
}

void ScriptCallClearName() {
  CurrentCall.name[0] = 0;
}

const char* ScriptCallLogonScript() {
  return CurrentCall.logonScript;
}

void ScriptRunDialScript() {
  char name[sizeof CurrentCall.dialScript];
  CopyBounded(name, CurrentCall.dialScript);
  if (name[0] != 0) RunScript(name);
}

int ScriptExternalProtocolIndex(const char* word) {
  for (int i = 0; i < kExternalProtocolCount; ++i) {
    const ExternalProtocol& p = Settings.externalProtocols[i];
    if (p.menuChar != ' ' && p.name[0] != 0 && ScriptWordIs(p.name, word)) return i;
  }
  return -1;
}
