// kxwin: checks the sections of a screen text file (KX.WIN) and, with --write, puts the right
// check value into each section header.
//
//   kxwin KX.WIN           lists every section with its check value; status 1 on a mismatch
//   kxwin --write KX.WIN   writes the computed values into the headers (columns 8 to 11)
//
// The check is computed here independently of the program's reader: table-driven, with the
// augmented seed of the reader turned into the equivalent initial value once, so a mistake in
// either one shows as a file the other refuses.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/screentext.h"

namespace {

constexpr size_t kPieceChars = kScreenLineMax;

struct Crc16 {
  uint16_t table[256];
  Crc16() {
    for (int i = 0; i < 256; ++i) {
      uint16_t r = static_cast<uint16_t>(i << 8);
      for (int b = 0; b < 8; ++b)
        r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ 0x1021 : r << 1);
      table[i] = r;
    }
  }
  uint16_t Step(uint16_t crc, uint8_t byte) const {
    return static_cast<uint16_t>((crc << 8) ^ table[((crc >> 8) ^ byte) & 0xFF]);
  }
};

// The seed sits in the register before the data and two zero bytes follow the data: the same
// as a plain CRC whose initial value is the seed times x^16 modulo the polynomial.
uint16_t InitialValue(uint16_t seed) {
  uint32_t r = seed;
  for (int bit = 0; bit < 16; ++bit) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x11021;
  }
  return static_cast<uint16_t>(r);
}

struct Section {
  size_t headerLine;  // index into the file's lines
  int number;
  std::string body;  // decoded text
  uint16_t check;    // computed
  bool headerValid;  // the header had four hexadecimal digits
  uint16_t stated;   // value in the header
  bool tooLong;
};

std::string StripLineEnd(const std::string& line) {
  size_t n = line.size();
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
  return line.substr(0, n);
}

bool HexDigits(const std::string& text, size_t from, uint16_t* value) {
  if (text.size() < from + 4) return false;
  unsigned v = 0;
  for (size_t i = from; i < from + 4; ++i) {
    char c = text[i];
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                     : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<unsigned>(d);
  }
  *value = static_cast<uint16_t>(v);
  return true;
}

// The section number of a header piece, or -1.
int HeaderNumber(const std::string& piece) {
  if (piece.size() < 4 || piece[0] != '@' || piece[1] != 'S') return -1;
  size_t i = 3;
  while (i < piece.size() && piece[i] == ' ') ++i;
  if (i < piece.size() && piece[i] == '-') return -1;
  size_t start = i;
  long value = 0;
  while (i < piece.size() && piece[i] >= '0' && piece[i] <= '9' && value < 100000)
    value = value * 10 + (piece[i++] - '0');
  if (i == start || value > 9) return -1;
  return static_cast<int>(value);
}

// Decodes one body piece into the section and the check.
void Decode(const std::string& piece, Section& s, const Crc16& crc) {
  size_t i = 0;
  if (!piece.empty() && piece[0] == ';') {
    if (piece.size() < 2 || (piece[1] != 'O' && piece[1] != 'R')) return;
    i = 2;
  }
  auto put = [&](char c, bool checked) {
    s.body.push_back(c);
    if (checked) s.check = crc.Step(s.check, static_cast<uint8_t>(c));
  };
  for (; i < piece.size(); ++i) {
    char c = piece[i];
    if (c == '"') continue;
    if (c != '\\') {
      put(c, true);
      continue;
    }
    if (++i >= piece.size()) break;
    switch (piece[i]) {
      case 'n':
        put('\r', false);
        put('\n', true);
        break;
      case 'r':
        put('\r', true);
        break;
      case 'a':
        put('\a', true);
        break;
      case '0':
        put('\0', true);
        break;
      default:
        put(piece[i], true);
        break;
    }
  }
}

bool ReadLines(const char* path, std::vector<std::string>* lines) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::string current;
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    current.push_back(static_cast<char>(c));
    if (c == '\n') {
      lines->push_back(current);
      current.clear();
    }
  }
  if (!current.empty()) lines->push_back(current);
  std::fclose(f);
  return true;
}

std::vector<Section> Scan(const std::vector<std::string>& lines) {
  Crc16 crc;
  std::vector<Section> sections;
  bool inSection = false;
  for (size_t li = 0; li < lines.size(); ++li) {
    std::string text = StripLineEnd(lines[li]);
    // The reader takes a long line in pieces; each piece is a line of its own to it.
    std::vector<std::string> pieces;
    for (size_t at = 0; at < text.size(); at += kPieceChars)
      pieces.push_back(text.substr(at, kPieceChars));
    if (pieces.empty()) pieces.emplace_back();
    for (size_t pi = 0; pi < pieces.size(); ++pi) {
      const std::string& piece = pieces[pi];
      if (!piece.empty() && piece[0] == 26) continue;
      if (inSection) {
        if (!piece.empty() && piece[0] == '@') {
          inSection = false;
        } else {
          Decode(piece, sections.back(), crc);
        }
        continue;
      }
      int number = HeaderNumber(piece);
      if (number < 0) continue;
      Section s{};
      s.headerLine = pi == 0 ? li : static_cast<size_t>(-1);
      s.number = number;
      s.check = InitialValue(kScreenTextCrcSeed);
      s.headerValid = HexDigits(piece, 8, &s.stated);
      sections.push_back(s);
      inSection = true;
    }
  }
  for (Section& s : sections) {
    s.check ^= kScreenTextCrcXor;
    s.tooLong = s.body.size() + 1 > kScreenSectionBuffer;
  }
  return sections;
}

void WriteCheck(std::string& line, uint16_t check) {
  std::string end;
  size_t n = line.size();
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
  end = line.substr(n);
  std::string text = line.substr(0, n);
  if (text.size() < 12) text.resize(12, ' ');
  char hex[5];
  std::snprintf(hex, sizeof hex, "%04X", check);
  text.replace(8, 4, hex);
  line = text + end;
}

}  // namespace

int main(int argc, char** argv) {
  bool write = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--write") == 0)
      write = true;
    else
      path = argv[i];
  }
  if (path == nullptr) {
    std::fprintf(stderr, "usage: kxwin [--write] KX.WIN\n");
    return 2;
  }
  std::vector<std::string> lines;
  if (!ReadLines(path, &lines)) {
    std::fprintf(stderr, "kxwin: cannot read %s\n", path);
    return 2;
  }
  std::vector<Section> sections = Scan(lines);
  int bad = 0;
  for (Section& s : sections) {
    bool ok = s.headerValid && s.stated == s.check && !s.tooLong;
    if (write && s.headerLine != static_cast<size_t>(-1)) {
      WriteCheck(lines[s.headerLine], s.check);
      ok = !s.tooLong;
    }
    std::printf("section %d: %zu bytes, check %04X%s%s\n", s.number, s.body.size(), s.check,
                s.tooLong ? ", longer than the section buffer" : "",
                ok || write ? "" : ", MISMATCH");
    if (!ok) ++bad;
  }
  if (write) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
      std::fprintf(stderr, "kxwin: cannot write %s\n", path);
      return 2;
    }
    for (const std::string& line : lines) std::fwrite(line.data(), 1, line.size(), f);
    if (std::fclose(f) != 0) {
      std::fprintf(stderr, "kxwin: cannot write %s\n", path);
      return 2;
    }
  }
  return bad == 0 ? 0 : 1;
}
