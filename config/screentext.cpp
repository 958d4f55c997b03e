// The screen text file reader: sections, their decoding and their check values.
#include "config/screentext.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/text.h"
#include "console/video.h"
#include "platform/dos.h"
#include "platform/host.h"

char* ScreenSections[kScreenSections] = {};
size_t ScreenSectionLength[kScreenSections] = {};

namespace {

constexpr uint16_t kCrcPolynomial = 0x1021;
constexpr char kCtrlZ = 26;

// The section being read: its buffer, the decoded length, the check register.
struct SectionReader {
  int number = -1;
  char* buffer = nullptr;
  size_t length = 0;
  bool tooLong = false;
  uint16_t crc = 0;
  uint16_t expected = 0;
  bool expectedValid = false;
};

void Put(SectionReader& reader, char ch, bool checked) {
  // One byte stays free for the terminator; a longer body is refused, never written past.
  if (reader.length + 1 >= kScreenSectionBuffer) {
    reader.tooLong = true;
    return;
  }
  reader.buffer[reader.length++] = ch;
  if (checked) reader.crc = ScreenTextCrcByte(reader.crc, static_cast<uint8_t>(ch));
}

void DecodeBodyLine(SectionReader& reader, const char* line) {
  const char* p = line;
  if (line[0] == ';') {
    if (line[1] != 'O' && line[1] != 'R') return;  // a comment
    p = line + 2;
  }
  for (; *p != '\0'; ++p) {
    if (*p == '"') continue;
    if (*p != '\\') {
      Put(reader, *p, true);
      continue;
    }
    ++p;
    if (*p == '\0') break;  // a backslash at the end of a line escapes nothing
    switch (*p) {
      case 'n':
        // The CR of a line break is stored but left out of the check.
        Put(reader, '\r', false);
        Put(reader, '\n', true);
        break;
      case 'r':
        Put(reader, '\r', true);
        break;
      case 'a':
        Put(reader, '\a', true);
        break;
      case '0':
        Put(reader, '\0', true);
        break;
      default:
        Put(reader, *p, true);
        break;
    }
  }
}

// "@S" header: the section number from column 3, the check value in columns 8 to 11.
bool ParseHeader(const char* line, SectionReader& reader) {
  size_t n = std::strlen(line);
  if (n < 4) return false;
  const char* first = line + 3;
  const char* last = line + n;
  while (first < last && *first == ' ') ++first;
  int number = -1;
  auto [end, error] = std::from_chars(first, last, number);
  if (error != std::errc() || number < 0 || number >= kScreenSections) return false;
  (void)end;
  reader = SectionReader{};
  reader.number = number;
  reader.crc = kScreenTextCrcSeed;
  if (n >= 12) {
    unsigned value = 0;
    auto [hexEnd, hexError] = std::from_chars(line + 8, line + 12, value, 16);
    reader.expectedValid = hexError == std::errc() && hexEnd == line + 12;
    reader.expected = static_cast<uint16_t>(value);
  }
  return true;
}

// Ends the section: terminates and shrinks the text, stores it, and checks it. False when the
// section is bad.
bool FinishSection(SectionReader& reader) {
  reader.buffer[reader.length] = '\0';
  size_t keep = ((reader.length + 1) & ~static_cast<size_t>(15)) + 32;
  if (keep < kScreenSectionBuffer) {
    if (char* smaller = static_cast<char*>(std::realloc(reader.buffer, keep)))
      reader.buffer = smaller;
  }
  std::free(ScreenSections[reader.number]);  // a later header for a section replaces it
  ScreenSections[reader.number] = reader.buffer;
  ScreenSectionLength[reader.number] = reader.length;
  reader.buffer = nullptr;
  uint16_t check = ScreenTextCrcFinish(reader.crc, kScreenTextCrcXor);
  return !reader.tooLong && reader.expectedValid && check == reader.expected;
}

// Reads one line of at most kScreenLineMax characters without its CR and LF; false at end.
bool ReadLine(FILE* file, char* line, size_t size) {
  if (std::fgets(line, static_cast<int>(size), file) == nullptr) return false;
  size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
  return true;
}

bool ProtocolTablesFit() {
  return ScreenSections[kSectionProtocolNames] != nullptr &&
         ScreenSectionLength[kSectionProtocolNames] >= kProtocolSlots * kProtocolNameWidth &&
         ScreenSections[kSectionProtocolMenu] != nullptr &&
         ScreenSectionLength[kSectionProtocolMenu] >= kProtocolSlots * kProtocolMenuWidth;
}

}  // namespace

uint16_t ScreenTextCrcByte(uint16_t reg, uint8_t byte) {
  for (int bit = 7; bit >= 0; --bit) {
    bool carry = (reg & 0x8000) != 0;
    reg = static_cast<uint16_t>((reg << 1) | ((byte >> bit) & 1));
    if (carry) reg ^= kCrcPolynomial;
  }
  return reg;
}

uint16_t ScreenTextCrcFinish(uint16_t reg, uint16_t xorValue) {
  reg = ScreenTextCrcByte(reg, 0);
  reg = ScreenTextCrcByte(reg, 0);
  return reg ^ xorValue;
}

void ScreenTextFree() {
  for (int i = 0; i < kScreenSections; ++i) {
    std::free(ScreenSections[i]);
    ScreenSections[i] = nullptr;
    ScreenSectionLength[i] = 0;
  }
}

ScreenTextResult ScreenTextReadFile(const char* path) {
  ScreenTextFree();
  FILE* file = OpenTextRetry(path);
  if (file == nullptr) return kScreenTextMissing;
  bool bad = false;
  SectionReader reader;
  bool inSection = false;
  char line[kScreenLineMax + 1];
  while (ReadLine(file, line, sizeof line)) {
    if (line[0] == kCtrlZ) continue;
    if (inSection) {
      if (line[0] == '@') {
        // This line ends the section and is consumed with it, header or not.
        if (!FinishSection(reader)) bad = true;
        inSection = false;
      } else {
        DecodeBodyLine(reader, line);
      }
      continue;
    }
    if (line[0] == '@' && line[1] == 'S' && ParseHeader(line, reader)) {
      reader.buffer = static_cast<char*>(std::malloc(kScreenSectionBuffer));
      if (reader.buffer == nullptr) {
        bad = true;
        break;
      }
      inSection = true;
    }
  }
  if (inSection && !FinishSection(reader)) bad = true;
  std::free(reader.buffer);
  std::fclose(file);
  if (!ProtocolTablesFit()) bad = true;
  return bad ? kScreenTextBad : kScreenTextOk;
}

void ScreenTextLoad() {
  char path[300];
  ProgramFile(path, "KX.WIN");
  ScreenTextResult result = ScreenTextReadFile(path);
  if (result == kScreenTextMissing) {
    // A program directory without its own KX.WIN uses the one shipped with the program: the
    // data directory of the tree the program was installed in (wherever that tree was put),
    // the configured installed data directory, then the source tree's (a built, not
    // installed, program).
    std::string dataDir = HostSetting("DATADIR");
    std::string installed = DosProgramFileDirectory();
    if (!installed.empty()) installed += "/" KX_DATA_DIR_FROM_PROGRAM;
    const char* places[3] = {installed.c_str(), KX_DATA_DIR, KX_SOURCE_DATA_DIR};
    int count = 3;
    if (!dataDir.empty()) {
      places[0] = dataDir.c_str();
      count = 1;
    }
    for (int i = 0; i < count && result == kScreenTextMissing; ++i) {
      FormatText(path, sizeof path, "%s/KX.WIN", places[i]);
      result = ScreenTextReadFile(path);
    }
  }
  if (result == kScreenTextMissing) {
    ConPuts("ERROR cannot find the KX.WIN file!\r\n");
    ExitMessage("ERROR cannot find the KX.WIN file!");
    ProgramExit(1);
  }
  if (result == kScreenTextBad) {
    ConPuts("\r\nERROR while reading KX.WIN file!\r\n");
    ExitMessage("ERROR while reading KX.WIN file!");
    ProgramExit(1);
  }
}

void ShowScreenText(int section) {
  if (section < 0 || section >= kScreenSections || ScreenSections[section] == nullptr) return;
  ConPuts(ScreenSections[section]);
}

char* ProtocolNameSlot(int slot) {
  if (slot < 0 || slot >= kProtocolSlots) return nullptr;
  if (ScreenSections[kSectionProtocolNames] == nullptr ||
      ScreenSectionLength[kSectionProtocolNames] <
          static_cast<size_t>(slot + 1) * kProtocolNameWidth)
    return nullptr;
  return ScreenSections[kSectionProtocolNames] + slot * kProtocolNameWidth;
}

char* ProtocolMenuSlot(int slot) {
  if (slot < 0 || slot >= kProtocolSlots) return nullptr;
  if (ScreenSections[kSectionProtocolMenu] == nullptr ||
      ScreenSectionLength[kSectionProtocolMenu] <
          static_cast<size_t>(slot + 1) * kProtocolMenuWidth)
    return nullptr;
  return ScreenSections[kSectionProtocolMenu] + slot * kProtocolMenuWidth;
}

void ScreenTextProtocolSlot(int external, bool used) {
  constexpr int kFirstExternalSlot = 12;  // slot "M"
  if (external < 0 || external >= kExternalProtocolCount) return;
  char* menu = ProtocolMenuSlot(kFirstExternalSlot + external);
  char* name = ProtocolNameSlot(kFirstExternalSlot + external);
  if (menu == nullptr || name == nullptr) return;
  if (!used) {
    menu[0] = 'x';
    return;
  }
  const ExternalProtocol& protocol = Settings.externalProtocols[external];
  menu[0] = ' ';
  menu[3] = protocol.menuChar;
  size_t length = 0;
  while (length < sizeof protocol.name && protocol.name[length] != '\0') ++length;
  for (int i = 0; i < kProtocolNameWidth; ++i) {
    char ch = static_cast<size_t>(i) < length ? protocol.name[i] : ' ';
    menu[8 + i] = ch;
    name[i] = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
  }
}
