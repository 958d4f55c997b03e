// The macro table, the macro file and the macro player.
#include "config/macros.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/timing.h"
#include "config/config.h"
#include "console/keyboard.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "serial/uart.h"

constinit char MacroTable[kMacroSlots][kMacroSlotSize] = {};
constinit MacroPlayerRecord MacroPlayer{};
constinit int16_t Recording = 0;
constinit int16_t RecordHandle = -1;
constinit int16_t PlaybackFile = 0;
constinit int16_t PlaybackHandle = -1;

namespace {

constexpr char kEsc = 27;

void MacroPaths(char (&path)[128], char (&temp)[128]) {
  char name[24];
  FormatText(name, sizeof name, "%s.KEY", Settings.macroFileName);
  ProgramFile(path, name);
  CopyBounded(temp, path);
  size_t n = std::strlen(temp);
  if (n > 0) temp[n - 1] = '$';
}

// Reads one whole line (any length) and keeps at most max characters of it, cut at its CR or
// LF. False at the end of the file.
bool ReadLine(FILE* file, char* out, size_t max) {
  char piece[256];
  if (std::fgets(piece, sizeof piece, file) == nullptr) return false;
  size_t len = std::strlen(piece);
  bool complete = len > 0 && piece[len - 1] == '\n';
  piece[std::strcspn(piece, "\r\n")] = '\0';
  CopyBounded(out, piece, max + 1);
  while (!complete && std::fgets(piece, sizeof piece, file) != nullptr) {
    len = std::strlen(piece);
    complete = len > 0 && piece[len - 1] == '\n';
  }
  return true;
}

void SetKey(char* key, int first, int second) {
  key[0] = char(first);
  key[1] = char(second);
  key[2] = '\0';
}

void SetChar(char* key, int ch) {
  key[0] = char(ch);
  key[1] = '\0';
}

// Puts text into the buffer at the play position, cutting what no longer fits.
void InsertAtPosition(const char* text) {
  MacroPlayerRecord& p = MacroPlayer;
  std::string held(p.buffer, size_t(p.length));
  held.insert(size_t(p.position), text);
  if (held.size() > size_t(kMacroBufferMax)) held.resize(kMacroBufferMax);
  std::memcpy(p.buffer, held.data(), held.size());
  p.length = int16_t(held.size());
  p.buffer[p.length] = '\0';
}

// Tops the buffer up from the recording being played back.
void FeedFromPlayback() {
  MacroPlayerRecord& p = MacroPlayer;
  p.playing = 1;
  if (p.length - p.position >= 32) return;
  // Drop what has been played, then read until 128 characters are held or the file ends.
  std::memmove(p.buffer, p.buffer + p.position, size_t(p.length - p.position));
  p.length = int16_t(p.length - p.position);
  p.position = 0;
  while (p.length < 128) {
    uint8_t byte = 0;
    if (DosRead(PlaybackHandle, &byte, 1) != 1) {
      // End of the file, or a read error: the playback ends either way.
      DosClose(PlaybackHandle);
      PlaybackHandle = -1;
      PlaybackFile = 0;
      break;
    }
    if (byte == 0x00 || byte == 0xE0) byte = 0xFF;
    p.buffer[p.length++] = char(byte);
  }
  p.buffer[p.length] = '\0';
}

// The user's Esc stops a macro being played (keys typed meanwhile stay in the buffer).
bool EscapeTyped() {
  if (!BiosKeyAvailable()) return false;
  uint16_t head = BiosDataWord(kBiosKbHead);
  uint16_t tail = BiosDataWord(kBiosKbTail);
  if (head == tail) return false;
  uint16_t word = BiosDataWord(head);
  if ((word & 0xFF) != kEsc) return false;
  KeyReadRaw();
  return true;
}

struct KeyName {
  const char* name;
  uint8_t prefixed;  // 1: Esc and the code; 0: the character alone
  uint8_t code;
};

constexpr KeyName kKeyNames[] = {
    {"UP", 1, 72},    {"DOWN", 1, 80},   {"LEFT", 1, 75},   {"RIGHT", 1, 77}, {"HOME", 1, 71},
    {"END", 1, 79},   {"PGUP", 1, 73},   {"PGDN", 1, 81},   {"INS", 1, 82},   {"DEL", 1, 83},
    {"BS", 0, 8},     {"ESC", 0, 27},    {"TAB", 0, 9},     {"BTAB", 1, 15},  {"^END", 1, 117},
    {"^PRT", 1, 114}, {"^DOWN", 1, 164}, {"^HOME", 1, 119}, {"NUL", 1, 0xFF},
};

// BIOS Alt codes of the letters A to Z.
constexpr uint8_t kAltLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Alt with one character: its code, or 0 when the character has none.
int AltCode(char c) {
  if (c >= 'A' && c <= 'Z') return kAltLetters[c - 'A'];
  if (c >= '1' && c <= '9') return 0x78 + (c - '1');
  switch (c) {
    case '0':
      return 0x81;
    case '-':
      return 0x82;
    case '=':
      return 0x83;
    case ' ':
      return 0x1B;
    case '>':
      return 152;
    case '.':
      return 153;
    case '<':
      return 154;
    case '/':
      return 155;
    case ';':
      return 156;
    default:
      return 0;
  }
}

enum class NameResult { Key, Nothing, NotAName };

// Function-key names: F, $F, ^F, @F followed by a number. Nothing for a number outside 1-12.
NameResult FunctionKeyName(const char* name, char* key) {
  int set = 0;
  if (name[0] == '$' || name[0] == '^' || name[0] == '@') {
    set = name[0] == '$' ? 1 : name[0] == '^' ? 2 : 3;
    ++name;
  }
  if (name[0] != 'F' || name[1] == '\0') return NameResult::NotAName;
  int number = 0;
  for (const char* d = name + 1; *d; ++d) {
    if (*d < '0' || *d > '9') return NameResult::NotAName;
    number = number * 10 + (*d - '0');
  }
  if (number < 1 || number > 12) return NameResult::Nothing;
  constexpr int kFirst[4] = {0x3B, 0x54, 0x5E, 0x68};
  int code = number <= 10 ? kFirst[set] + number - 1 : 167 + set * 2 + (number - 11);
  SetKey(key, kEsc, code);
  return NameResult::Key;
}

NameResult DecodeName(const char* name, char* key) {
  if (std::strcmp(name, "?") == 0) {
    MacroPlayer.pausedForInput = 1;
    MacroPauseForInput = 1;
    return NameResult::Nothing;
  }
  for (const KeyName& k : kKeyNames) {
    if (std::strcmp(k.name, name) != 0) continue;
    if (k.prefixed)
      SetKey(key, kEsc, k.code);
    else
      SetChar(key, k.code);
    return NameResult::Key;
  }
  NameResult f = FunctionKeyName(name, key);
  if (f != NameResult::NotAName) return f;
  if (name[0] == '@' && name[1] != '\0' && name[2] == '\0') {
    int code = AltCode(name[1]);
    if (code != 0) {
      SetKey(key, kEsc, code);
      return NameResult::Key;
    }
  }
  return NameResult::NotAName;
}

// "%" escapes; position is just past the "%". True when a key was delivered.
bool PercentEscape(char* key) {
  MacroPlayerRecord& p = MacroPlayer;
  char c = p.position < p.length ? p.buffer[p.position] : '\0';
  char upper = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  char text[48] = "";
  if (c >= '0' && c <= '9') {
    int code = 0;
    while (p.position < p.length && p.buffer[p.position] >= '0' && p.buffer[p.position] <= '9') {
      code = (code * 10 + (p.buffer[p.position] - '0')) & 0xFFFF;
      ++p.position;
    }
    // A character code of 0 cannot travel as a key text: nothing is delivered.
    code &= 0xFF;
    if (code == 0) return false;
    SetChar(key, code);
    return true;
  }
  if (upper == 'B') {
    FormatText(text, sizeof text, "%ld", long(comPort.lineRate));
  } else if (upper == 'C') {
    FormatText(text, sizeof text, "%d", Settings.comPort % 10);
  } else if (upper == 'N' && p.position + 1 < p.length &&
             (p.buffer[p.position + 1] == '1' || p.buffer[p.position + 1] == '2')) {
    ++p.position;
    if (configHooks.callText) CopyBounded(text, configHooks.callText(p.buffer[p.position]));
  } else if (upper == 'P') {
    if (configHooks.callText) CopyBounded(text, configHooks.callText('P'));
  } else {
    SetChar(key, '%');
    return true;
  }
  ++p.position;  // past the letter (or the comment digit)
  InsertAtPosition(text);
  return false;
}

// "{": a key name up to the next "}". True when a key was delivered.
bool BraceName(char* key) {
  MacroPlayerRecord& p = MacroPlayer;
  const char* start = p.buffer + p.position;
  const char* close =
      static_cast<const char*>(std::memchr(start, '}', size_t(p.length - p.position)));
  size_t len = close ? size_t(close - start) : 0;
  if (close == nullptr || len == 0 || len > 6) {
    SetChar(key, '{');
    return true;
  }
  char name[8];
  std::memcpy(name, start, len);
  name[len] = '\0';
  UpperText(name);
  NameResult r = DecodeName(name, key);
  if (r == NameResult::NotAName) {
    SetChar(key, '{');
    return true;
  }
  p.position = int16_t(p.position + len + 1);
  return r == NameResult::Key;
}

}  // namespace

void MacroReset() {
  std::memset(MacroTable, 0, sizeof MacroTable);
  MacroPlayer = MacroPlayerRecord{};
  Recording = 0;
  RecordHandle = -1;
  PlaybackFile = 0;
  PlaybackHandle = -1;
}

int MacroSlot(int keyNumber, int shiftSet) {
  if (keyNumber < 1 || keyNumber > 12) return -1;
  if (shiftSet != 0 && shiftSet != 10 && shiftSet != 20 && shiftSet != 30) return -1;
  return keyNumber <= 10 ? keyNumber + shiftSet - 1 : keyNumber + (shiftSet / 10) * 2 + 29;
}

int MacroLoad() {
  std::memset(MacroTable, 0, sizeof MacroTable);
  char path[128], temp[128];
  MacroPaths(path, temp);
  int result = 0;
  RecoverReplacement(path, temp);
  FILE* file = OpenTextRetry(path);
  if (file == nullptr) {
    if (LastError == kDosErrFileNotFound || LastError == kDosErrPathNotFound) {
      std::string empty;
      for (int i = 0; i < kMacroSlots; ++i) empty += "\r\n";
      result = ReplaceFile(path, temp, empty.data(), int(empty.size()));
    } else {
      result = -1;
    }
  } else {
    char line[kMacroTextMax + 1];
    int slot = 0;
    while (slot < kMacroSlots && ReadLine(file, line, kMacroTextMax)) {
      if (line[0] == 0x1A) continue;
      CopyBounded(MacroTable[slot++], line);
    }
    std::fclose(file);
  }
  ConfigNormalise();
  return result;
}

int MacroSave() {
  if (!MacroPlayer.tableChanged) return 0;
  std::string image;
  for (const auto& slot : MacroTable) {
    image += slot;
    image += "\r\n";
  }
  char path[128], temp[128];
  MacroPaths(path, temp);
  if (ReplaceFile(path, temp, image.data(), int(image.size())) < 0) return -1;
  MacroPlayer.tableChanged = 0;
  return 0;
}

void MacroStart(int keyNumber, int shiftSet, const char* text) {
  MacroPlayerRecord& p = MacroPlayer;
  const char* source = text;
  if (source == nullptr || source[0] == '\0') {
    int slot = shiftSet == -1 ? keyNumber : MacroSlot(keyNumber, shiftSet);
    source = (slot >= 0 && slot < kMacroSlots) ? MacroTable[slot] : "";
  }
  // Copied through a local first: the text may be the buffer itself.
  char copy[kMacroBufferMax + 1];
  CopyBounded(copy, source);
  CopyBounded(p.buffer, copy);
  p.length = int16_t(std::strlen(p.buffer));
  p.position = 0;
  p.playing = 1;
  p.pausedForInput = 0;
}

void MacroStop() {
  MacroPlayerRecord& p = MacroPlayer;
  p.playing = 0;
  p.pausedForInput = 0;
  p.length = p.position = 0;
  p.buffer[0] = '\0';
}

void MacroContinue() {
  MacroPlayer.pausedForInput = 0;
}

void MacroNextKey(char* key) {
  MacroPlayerRecord& p = MacroPlayer;
  key[0] = '\0';
  if (PlaybackFile) FeedFromPlayback();
  if (p.pausedForInput) {
    // The field was left with Esc or Tab: the wait is cancelled along with the macro.
    if (!MacroPauseForInput) MacroStop();
    return;
  }
  if (!p.playing || p.position >= p.length) {
    p.playing = 0;
    p.startsInRow = 0;
    return;
  }
  if (!PlaybackFile && EscapeTyped()) {
    MacroStop();
    p.startsInRow = 0;
    return;
  }
  char c = p.buffer[p.position++];
  bool delivered = false;
  if (c == Settings.macroCommentChar) {
    p.position = p.length;
  } else if (c == '|') {
    SetChar(key, 13);
    delivered = true;
  } else if (c == '~') {
    if (Recording && RecordHandle >= 0) DosWrite(RecordHandle, "~", 1);
    DelayMs(uint32_t(Settings.tildeDelayMs < 0 ? 0 : Settings.tildeDelayMs));
  } else if (c == '%') {
    delivered = PercentEscape(key);
  } else if (c == '{') {
    delivered = BraceName(key);
  } else if (uint8_t(c) == 0xFF) {
    if (p.position < p.length) {
      SetKey(key, kEsc, uint8_t(p.buffer[p.position++]));
      delivered = true;
    }
  } else {
    SetChar(key, uint8_t(c));
    delivered = true;
  }
  if (delivered) {
    // Only a key that the poll turns back into a macro start continues a chain of starts.
    if (!IsFunctionKeyText(key)) p.startsInRow = 0;
    if (Settings.macroCharDelayMs > 0) DelayMs(uint32_t(Settings.macroCharDelayMs));
  }
}

bool IsFunctionKeyText(const char* key) {
  if (key[0] != kEsc || key[1] == '\0') return false;
  int code = uint8_t(key[1]);
  return (code >= 59 && code <= 68) || (code >= 84 && code <= 113) || (code >= 167 && code <= 174);
}

void MacroStartSlot(int slot) {
  MacroPlayerRecord& p = MacroPlayer;
  if (++p.startsInRow > kMacroStartLimit) {
    MacroStop();
    p.startsInRow = 0;
    return;
  }
  MacroStart(slot, -1, "");
}
