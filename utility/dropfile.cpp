// The drop file KXDOOR.DAT: its 26 lines and the state line, written and read back.
#include "utility/dropfile.h"

#include <charconv>
#include <cstring>

#include "base/text.h"
#include "utility/fileutil.h"

DoorPassThroughRecord DoorPassThrough;

namespace {

// Field lengths kept on read-back, lines 1 to 26 (0: ignored or parsed).
constexpr int kFieldLength[kDropFileLines + 1] = {
    0,  // (no line 0)
    0,  40, 30, 30,
    8,  0,  8,  0,
    6,  6,  // 1-10 (9 and 10 are numbers)
    6,  0,  60, 60,
    0,  60,  // 11-16
    60, 30, 20, 14,
    30,  // 17-21
    80, 80, 8,  kStateLineLength,
    40,  // 22-26
};

int Digit(int value) {
  return value != 0 ? 1 : 0;
}

// A number limited to what width digits hold.
long Limit(long value, int width) {
  long largest = 1;
  for (int i = 0; i < width; ++i) largest *= 10;
  --largest;
  if (value < 0) return 0;
  return value > largest ? largest : value;
}

char FlagChar(char c) {
  return c >= '0' && c <= '9' ? c : '0';
}

// The protocol letter as written: the key plus 32, a printable character; a key that would
// not give one is written as no protocol (a blank, "@").
char ProtocolChar(char key) {
  const int c = static_cast<unsigned char>(key) + 32;
  return c > 32 && c < 127 ? static_cast<char>(c) : '@';
}

bool Number(const std::string& line, int first, int width, long* value) {
  const char* begin = line.data() + first;
  const char* end = begin + width;
  for (const char* p = begin; p < end; ++p)
    if (*p < '0' || *p > '9') return false;
  return std::from_chars(begin, end, *value).ec == std::errc();
}

int DigitAt(const std::string& line, int position) {
  const char c = line[static_cast<size_t>(position)];
  return c >= '0' && c <= '9' ? c - '0' : 0;
}

std::string OneLine(const std::string& value) {
  std::string s = value;
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

int NumberOf(const std::string& text) {
  int value = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && *p == ' ') ++p;
  std::from_chars(p, end, value);
  return value;
}

}  // namespace

int DropFieldLength(int line) {
  return line >= 1 && line <= kDropFileLines ? kFieldLength[line] : 0;
}

std::string DropStateLineText(const DoorStateLine& s) {
  char out[160];
  FormatText(out, sizeof out,
             "%c%c%d%d%d%d%c%d%d%d%d%d%c%08ld %08ld %d%d%d%d%d%d%d%d%d%d%d%c%c%04ld %04ld "
             "%d%d%d%d%d%03d %03d %03d %03d %06ld %04ld %03ld",
             ' ', FlagChar(s.flag1), 0, 0, 0, 0, FlagChar(s.flag6), 0, Digit(s.connected),
             Digit(s.quiet), Digit(s.stripHighBit), 0, FlagChar(s.flag12), Limit(s.bytesSent, 8),
             Limit(s.bytesReceived, 8), 0, Digit(s.overlayOff), 0, 0, Digit(s.optionVS), 0, 0,
             Digit(s.optionS), 0, Digit(s.optionM), Digit(s.optionMN), ' ',
             ProtocolChar(s.protocolKey), Limit(s.bellFrequency, 4), Limit(s.bellDuration, 4),
             static_cast<int>(Limit(s.emulation, 1)), 0, 0, Digit(s.keepDtr), 0, 0, 0, 0, 0,
             Limit(s.loopsPerMs, 6), Limit(s.entryNumber, 4), Limit(s.screenRows, 3));
  return out;
}

bool DropStateLineParse(const std::string& line, DoorStateLine* state) {
  if (line.size() < static_cast<size_t>(kStateLineLength)) return false;
  long sent, received, frequency, duration, loops, entry, rows;
  if (!Number(line, 13, 8, &sent) || !Number(line, 22, 8, &received) ||
      !Number(line, 44, 4, &frequency) || !Number(line, 49, 4, &duration) ||
      !Number(line, 75, 6, &loops) || !Number(line, 82, 4, &entry) || !Number(line, 87, 3, &rows))
    return false;
  DoorStateLine s = *state;
  s.flag1 = line[1];
  s.flag6 = line[6];
  s.flag12 = line[12];
  s.connected = DigitAt(line, 8);
  s.quiet = DigitAt(line, 9);
  s.stripHighBit = DigitAt(line, 10);
  s.bytesSent = static_cast<int32_t>(sent);
  s.bytesReceived = static_cast<int32_t>(received);
  s.overlayOff = DigitAt(line, 32);
  s.optionVS = DigitAt(line, 35);
  s.optionS = DigitAt(line, 38);
  s.optionM = DigitAt(line, 40);
  s.optionMN = DigitAt(line, 41);
  // Only a printable letter names a protocol; anything else reads as none.
  const unsigned char key = static_cast<unsigned char>(line[43]);
  s.protocolKey = key > 32 && key < 127 ? static_cast<char>(key - 32) : ' ';
  s.bellFrequency = static_cast<int>(frequency);
  s.bellDuration = static_cast<int>(duration);
  s.emulation = DigitAt(line, 54);
  s.keepDtr = DigitAt(line, 57);
  s.loopsPerMs = static_cast<int32_t>(loops);
  s.entryNumber = static_cast<int>(entry);
  s.screenRows = static_cast<int>(rows);
  *state = s;
  return true;
}

std::string DropFileText(const DoorFile& f) {
  const std::string lines[kDropFileLines] = {
      f.command,
      f.pass.doorInfoName,
      f.pass.clearedText,
      f.statusName,
      f.call.connectClock,
      "",
      f.pass.line7,
      "",
      std::to_string(f.pass.line9),
      std::to_string(f.pass.line10),
      std::to_string(f.captureCount),
      "",
      f.transfer.returnDirectory,
      f.transfer.transferDirectory,
      "",
      f.startDirectory,
      f.call.dialString,
      f.call.name,
      f.call.lastCalled,
      f.call.logonScript,
      f.call.password,
      f.transfer.fileName,
      f.transfer.title,
      f.transfer.startTime,
      DropStateLineText(f.state),
      f.pass.line26,
  };
  std::string text;
  for (const std::string& line : lines) text += OneLine(line) + "\r\n";
  return text;
}

int DropFileRead(FILE* stream, DoorFile* f) {
  // Each line is kept only up to its field (the reader drops the rest of a longer line).
  TextLineReader reader(stream, kStateLineLength + 10);
  std::string line;
  int count = 0;
  std::string state, last;
  while (count < kDropFileLines && reader.Next(&line)) {
    ++count;
    const int keep = DropFieldLength(count);
    if (keep > 0 && line.size() > static_cast<size_t>(keep)) line.resize(static_cast<size_t>(keep));
    switch (count) {
      case 2:
        f->pass.doorInfoName = line;
        break;
      case 3:
        f->pass.clearedText = line;
        break;
      case 4:
        f->statusName = line;
        break;
      case 5:
        f->call.connectClock = line;
        break;
      case 7:
        f->pass.line7 = line;
        break;
      case 9:
        f->pass.line9 = NumberOf(line);
        break;
      case 10:
        f->pass.line10 = NumberOf(line);
        break;
      case 11:
        f->captureCount = NumberOf(line);
        break;
      case 13:
        f->transfer.returnDirectory = line;
        break;
      case 14:
        f->transfer.transferDirectory = line;
        break;
      case 16:
        f->startDirectory = line;
        break;
      case 17:
        f->call.dialString = line;
        break;
      case 18:
        f->call.name = line;
        break;
      case 19:
        f->call.lastCalled = line;
        break;
      case 20:
        f->call.logonScript = line;
        break;
      case 21:
        f->call.password = line;
        break;
      case 22:
        f->transfer.fileName = line;
        break;
      case 23:
        f->transfer.title = line;
        break;
      case 24:
        f->transfer.startTime = line;
        break;
      case 25:
        state = line;
        break;
      case 26:
        last = line;
        break;
      default:
        break;
    }
  }
  if (count == kDropFileLines) {
    if (DropStateLineParse(state, &f->state)) {
      f->pass.flag1 = f->state.flag1;
      f->pass.flag6 = f->state.flag6;
      f->pass.flag12 = f->state.flag12;
      f->call.connected = f->state.connected;
      f->call.bytesSent = f->state.bytesSent;
      f->call.bytesReceived = f->state.bytesReceived;
      f->call.protocolKey = f->state.protocolKey;
      f->call.entryNumber = f->state.entryNumber;
    }
    f->pass.line26 = last;
  }
  return count;
}
