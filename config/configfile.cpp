// KX.CNF: the key table shared by the reader and the writer, ConfigRead and ConfigWrite.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/text.h"
#include "config/config.h"
#include "platform/dos.h"

namespace {

// How a key's value is read and written.
enum class Form : uint8_t {
  Int,        // 16-bit, "%d"
  Long,       // 32-bit, "%ld"
  Text,       // copied, cut to the field's size, "%s"
  Emulation,  // a text; the emulation number is derived as it is read
  Char,       // CC: one character, "%c"
  Constant,   // MH: written as 300, never read
  Formats,    // P0..P7
  Speeds,     // S2..S9, S1
  Protocols,  // E0..E9, EA..EC, EE..EG
  Results,    // RC, nineteen lines
};

struct KeyRow {
  char key[3];
  Form form;
  size_t offset;  // of the field in SettingsRecord
  size_t size;    // bytes of a text field
};

#define INT(k, f) \
  { k, Form::Int, offsetof(SettingsRecord, f), 0 }
#define LONG(k, f) \
  { k, Form::Long, offsetof(SettingsRecord, f), 0 }
#define TEXT(k, f) \
  { k, Form::Text, offsetof(SettingsRecord, f), sizeof(SettingsRecord::f) }

// Every key in the order the writer produces them.
constexpr KeyRow kKeys[] = {
    INT("CM", comPort),
    INT("ST", stopBits),
    INT("DA", dataBits),
    INT("PA", parity),
    TEXT("SR", stripEighthBit),
    LONG("BA", defaultBaud),
    LONG("LB", minBaud),
    {"MH", Form::Constant, 0, 0},
    LONG("MB", maxBaud),
    TEXT("CS", ctsFlow),
    TEXT("RS", rtsFlow),
    INT("CL", captureKb),
    {"P", Form::Formats, 0, 0},
    {"S", Form::Speeds, 0, 0},
    TEXT("PR", dialPrefix),
    TEXT("HU", hangupString),
    {"PF", Form::Text, offsetof(SettingsRecord, dialIndicator) + 0 * 31, 31},
    {"P+", Form::Text, offsetof(SettingsRecord, dialIndicator) + 1 * 31, 31},
    {"P*", Form::Text, offsetof(SettingsRecord, dialIndicator) + 2 * 31, 31},
    {"P!", Form::Text, offsetof(SettingsRecord, dialIndicator) + 3 * 31, 31},
    {"P?", Form::Text, offsetof(SettingsRecord, dialIndicator) + 4 * 31, 31},
    {"P&", Form::Text, offsetof(SettingsRecord, dialIndicator) + 5 * 31, 31},
    TEXT("PO", dialSuffix),
    TEXT("MI", modemInit),
    TEXT("SY", speakerOn),
    TEXT("SN", speakerOff),
    INT("RT", redialSeconds),
    TEXT("HY", onHookString),
    TEXT("HN", offHookString),
    TEXT("FC", carrierForced),
    TEXT("AR", autoRedialOnBusy),
    INT("CT", carrierTimeout),
    TEXT("DP", directoryPath),
    TEXT("TP", downloadPath),
    TEXT("UP", uploadPath),
    TEXT("SP", scriptPath),
    INT("LN", pidNumber),
    TEXT("LD", pidName),
    TEXT("LR", lanPath),
    {"E", Form::Protocols, 0, 0},
    TEXT("LF", autoLinefeed),
    TEXT("LO", logPath),
    INT("TL", tildeDelayMs),
    INT("BL", breakMs),
    TEXT("CP", capturePath),
    INT("XO", xonChar),
    INT("XF", xoffChar),
    {"VT", Form::Emulation, offsetof(SettingsRecord, emulation), sizeof(SettingsRecord::emulation)},
    TEXT("EW", explodingWindows),
    TEXT("WN", stopWindowWhistle),
    TEXT("SO", biosVideo),
    TEXT("BK", biosKeyboard),
    TEXT("LS", tallScreen),
    INT("FG", onlineFg),
    INT("BG", onlineBg),
    {"CC", Form::Char, offsetof(SettingsRecord, macroCommentChar), 1},
    INT("MX", xmodemBuffers),
    TEXT("PC", pacingChar),
    TEXT("EL", asciiEolMode),
    TEXT("BP", padEmptyLines),
    INT("WF", windowFg),
    INT("WB", windowBg),
    INT("WR", frameFg),
    INT("WS", frameBg),
    INT("WU", titleFg),
    INT("WV", titleBg),
    INT("DU", dirHiliteFg),
    INT("DV", dirHiliteBg),
    INT("CR", chatRemoteFg),
    INT("CF", chatLocalFg),
    INT("HF", hiliteFg),
    INT("HB", hiliteBg),
    INT("OF", loliteFg),
    INT("OB", loliteBg),
    INT("TF", statusFg),
    INT("TB", statusBg),
    TEXT("LG", keepLog),
    INT("AD", asciiCharDelayMs),
    TEXT("AE", asciiLocalEcho),
    INT("MD", macroCharDelayMs),
    INT("ED", asciiLineDelayMs),
    TEXT("PD", directoryName),
    TEXT("DM", dmaMode),
    TEXT("FD", fixedDteRate),
    TEXT("MM", playMusic),
    INT("LP", linesPerPage),
    TEXT("KY", macroFileName),
    TEXT("BS", swapBackspace),
    TEXT("AW", autoWrap),
    TEXT("CK", checkDiskSpace),
    INT("SB", blankMinutes),
    TEXT("AS", answerString),
    TEXT("PG", paginatePrinter),
    TEXT("EQ", enqAnswerBack),
    {"RC", Form::Results, 0, 0},
};

#undef INT
#undef LONG
#undef TEXT

// P0..P7 name the word formats in this order of format index (7-N 7-E 7-O 8-N 8-E 8-O 7-M 8-M).
constexpr int kFormatOfDigit[kFormatCommandCount] = {0, 1, 2, 4, 5, 6, 3, 7};
// E lines: the slot letters in slot order (no D: ED is the ASCII line delay).
constexpr char kSlotLetters[] = "0123456789ABCEFG";

uint8_t* FieldAt(size_t offset) {
  return reinterpret_cast<uint8_t*>(&Settings) + offset;
}

void StoreText(char* field, size_t size, const char* text) {
  CopyBounded(field, text, size);
}

// Decimal value as the reader takes it: leading blanks and a sign, digits up to the first
// non-digit, nothing usable reads as 0. A number too large for 32 bits reads as the largest
// of its sign (then repaired like any value out of range), never as its low bits, which would
// make an absurd rate look like a plausible one.
int32_t ReadNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) return value > INT32_MAX ? INT32_MIN : int32_t(-value);
  return value > INT32_MAX ? INT32_MAX : int32_t(value);
}

void ReadProtocol(int slot, const char* value) {
  ExternalProtocol& p = Settings.externalProtocols[slot];
  size_t n = std::strlen(value);
  auto at = [&](size_t i) { return i < n ? value[i] : ' '; };
  p.menuChar = at(0);
  p.batchXfer = at(2);
  p.twoWay = at(4);
  p.overlay = at(6);
  p.batCode[0] = at(8);
  p.batCode[1] = at(9);
  p.batCode[2] = '\0';
  StoreText(p.name, sizeof p.name, n > 11 ? value + 11 : "");
}

void ReadResult(const char* value) {
  // The number before the first comma selects the entry; a comma in the first place or none
  // at all leaves the line unused.
  const char* comma = value[0] ? std::strchr(value + 1, ',') : nullptr;
  if (comma == nullptr) return;
  int32_t code = ReadNumber(value);
  if (code < 0 || code >= kResultCodeCount) return;
  StoreText(Settings.resultCodes[code], 53, comma + 1);
}

// Stores one line's value under its key; unknown keys are skipped.
void StoreLine(const char key[2], const char* value) {
  int32_t number = ReadNumber(value);
  if (key[0] == 'P' && key[1] >= '0' && key[1] <= '7') {
    StoreText(Settings.formatCommand[kFormatOfDigit[key[1] - '0']], 16, value);
    return;
  }
  if (key[0] == 'S' && key[1] >= '1' && key[1] <= '9') {
    int index = key[1] == '1' ? 8 : key[1] - '2';
    StoreText(Settings.speedCommand[index], 16, value);
    return;
  }
  if (key[0] == 'E' && key[1] != '\0') {
    if (const char* slot = std::strchr(kSlotLetters, key[1])) {
      ReadProtocol(int(slot - kSlotLetters), value);
      return;
    }
  }
  for (const KeyRow& row : kKeys) {
    if (row.key[0] != key[0] || row.key[1] != key[1] || row.key[1] == '\0') continue;
    uint8_t* field = FieldAt(row.offset);
    switch (row.form) {
      case Form::Int: {
        int16_t v = int16_t(uint16_t(uint32_t(number) & 0xFFFF));
        std::memcpy(field, &v, sizeof v);
        break;
      }
      case Form::Long:
        std::memcpy(field, &number, sizeof number);
        break;
      case Form::Text:
        StoreText(reinterpret_cast<char*>(field), row.size, value);
        break;
      case Form::Emulation:
        StoreText(reinterpret_cast<char*>(field), row.size, value);
        SettingsDerivedValues.emulation = EmulationFromText(Settings.emulation);
        break;
      case Form::Char:
        Settings.macroCommentChar = value[0];
        break;
      case Form::Results:
        ReadResult(value);
        break;
      case Form::Constant:
      case Form::Formats:
      case Form::Speeds:
      case Form::Protocols:
        break;
    }
    return;
  }
}

// Appends one formatted line to the file image.
void Line(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Line(std::string& out, const char* format, ...) {
  char buffer[160];
  va_list args;
  va_start(args, format);
  int n = FormatTextV(buffer, sizeof buffer, format, args);
  va_end(args);
  // By length: a comment character of NUL is written as the byte it is, line end included.
  if (n > int(sizeof buffer) - 1) n = int(sizeof buffer) - 1;
  if (n > 0) out.append(buffer, size_t(n));
}

void WriteRow(std::string& out, const KeyRow& row) {
  const uint8_t* field = FieldAt(row.offset);
  const char* text = reinterpret_cast<const char*>(field);
  switch (row.form) {
    case Form::Int: {
      int16_t v;
      std::memcpy(&v, field, sizeof v);
      Line(out, "%s=%d\r\n", row.key, v);
      break;
    }
    case Form::Long: {
      int32_t v;
      std::memcpy(&v, field, sizeof v);
      Line(out, "%s=%ld\r\n", row.key, long(v));
      break;
    }
    case Form::Text:
    case Form::Emulation:
      Line(out, "%s=%s\r\n", row.key, text);
      break;
    case Form::Char:
      Line(out, "CC=%c\r\n", Settings.macroCommentChar);
      break;
    case Form::Constant:
      Line(out, "MH=%ld\r\n", 300L);
      break;
    case Form::Formats:
      for (int d = 0; d < kFormatCommandCount; ++d)
        Line(out, "P%d=%s\r\n", d, Settings.formatCommand[kFormatOfDigit[d]]);
      break;
    case Form::Speeds:
      for (int i = 0; i < kSpeedCommandCount; ++i)
        Line(out, "S%d=%s\r\n", i == 8 ? 1 : i + 2, Settings.speedCommand[i]);
      break;
    case Form::Protocols:
      for (int s = 0; s < kExternalProtocolCount; ++s) {
        const ExternalProtocol& p = Settings.externalProtocols[s];
        Line(out, "E%c=%c,%c,%c,%c,%-2s,%s\r\n", kSlotLetters[s], p.menuChar, p.batchXfer, p.twoWay,
             p.overlay, p.batCode, p.name);
      }
      break;
    case Form::Results:
      for (int i = 0; i < kResultCodeCount; ++i)
        Line(out, "RC=%d,%s\r\n", i, Settings.resultCodes[i]);
      break;
  }
}

// The file's name in the program directory, and the name of the temporary file written
// beside it (the last character of the name replaced by "$": KX.CNF -> KX.CN$).
void ConfigPaths(char (&path)[128], char (&temp)[128]) {
  ProgramFile(path, ConfigFileName);
  CopyBounded(temp, path);
  size_t n = std::strlen(temp);
  if (n > 0) temp[n - 1] = '$';
}

}  // namespace

std::string ConfigImage() {
  std::string out;
  out.reserve(4096);
  for (const KeyRow& row : kKeys) WriteRow(out, row);
  return out;
}

void ConfigReadLine(const char* line) {
  char key[2] = {line[0], line[0] ? line[1] : '\0'};
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  size_t n = std::strlen(line);
  ConfigStoreLine(key, n >= 3 ? line + 3 : "");
}

void ConfigStoreLine(const char key[2], const char* value) {
  StoreLine(key, value);
}

void ConfigCheckRanges() {
  // Values that size buffers or index tables are made safe as soon as they are read, before
  // anything allocates or looks up with them; the rest waits for ConfigNormalise.
  if (Settings.comPort < 1 || Settings.comPort > 4) Settings.comPort = 1;
  if (Settings.parity < 0 || Settings.parity > 3) Settings.parity = 0;
  if (Settings.dataBits != 7) Settings.dataBits = 8;
  if (Settings.stopBits != 2) Settings.stopBits = 1;
  if (Settings.captureKb < 8) Settings.captureKb = 8;
  if (Settings.captureKb > 256) Settings.captureKb = 256;
  if (Settings.xmodemBuffers < 4) Settings.xmodemBuffers = 4;
  if (Settings.xmodemBuffers > 255) Settings.xmodemBuffers = 255;
}

int ConfigRead(const char* fileName) {
  CopyBounded(ConfigFileName, fileName);
  char path[128], temp[128];
  ConfigPaths(path, temp);
  int result = 0;
  RecoverReplacement(path, temp);
  FILE* file = OpenTextRetry(path);
  if (file == nullptr) {
    // Only a file that is not there is created (a missing directory is reported by the
    // create); one that exists but cannot be opened has been reported and is left as it is.
    if (LastError == kDosErrFileNotFound || LastError == kDosErrPathNotFound)
      result = ConfigWrite();
    else
      result = -1;
  } else {
    char line[256];
    while (std::fgets(line, 255, file) != nullptr) {
      if (line[0] == 0x1A) continue;
      line[std::strcspn(line, "\r\n")] = '\0';
      ConfigReadLine(line);
    }
    std::fclose(file);
    ConfigCheckRanges();
  }
  WriteStatusRecord(3, "TERMINAL MODE");
  return result;
}

int ConfigWrite() {
  char path[128], temp[128];
  ConfigPaths(path, temp);
  std::string image = ConfigImage();
  return ReplaceFile(path, temp, image.data(), int(image.size()));
}

int ReplaceFile(const char* path, const char* temp, const void* data, int size) {
  // The new contents go to a file beside the old one, which is replaced only once the new
  // one is complete on disk: a full disk or a crash leaves the old file intact.
  int handle = CreateRetry(temp);
  if (handle < 0) return -1;
  if (WriteRetry(handle, data, size) != size) {
    ReportFileError("write", path);
    DosClose(handle);
    DosDelete(temp);
    return -1;
  }
  DosCommit(handle);
  if (CloseReport(handle, temp) < 0) {
    DosDelete(temp);
    return -1;
  }
  // DOS renames only onto a free name: the old file goes first. From here until the rename
  // the complete new contents wait under the temporary name, where RecoverReplacement
  // finds them should the program stop in between.
  if (DosGetAttributes(path) >= 0 && DosDelete(path) < 0) {
    LastError = uint16_t(DosLastError());
    ReportFileError("replace", path);
    DosDelete(temp);
    return -1;
  }
  if (DosRename(temp, path) < 0) {
    LastError = uint16_t(DosLastError());
    ReportFileError("rename", path);
    return -1;
  }
  return 0;
}

void RecoverReplacement(const char* path, const char* temp) {
  if (DosGetAttributes(path) < 0 && DosGetAttributes(temp) >= 0) DosRename(temp, path);
}

constinit ConfigHooks configHooks{};

void ConfigHooksReset() {
  configHooks = ConfigHooks{};
}
