// kxdir FILE: a dialing-directory file as text, one line per slot: the header's tag and seed,
// then each entry's number, whether it is in use or free, its mark, and every field as the
// program reads it (texts cut at their fields' ends, damaged line settings made safe). Exit
// status 0, 1 when the file cannot be read, 2 when its tag is not the program's. A password is
// only said to be there, never shown.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "directory/directory.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kxdir FILE.DIR\n");
    return 1;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
    bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  if (bytes.size() < size_t(kDirHeaderSize)) {
    std::printf("%zu bytes: shorter than the header\n", bytes.size());
    return 2;
  }
  uint8_t header[kDirHeaderSize];
  std::memcpy(header, bytes.data(), sizeof header);
  DirHeaderUnscramble(header);
  const bool ok = DirHeaderTagOk(header);
  std::printf("tag \"%.14s\"%s, seed %u, %zu slots%s\n", reinterpret_cast<char*>(header + 2),
              ok ? "" : " (not this program's)", unsigned(header[76] | header[77] << 8),
              (bytes.size() - kDirHeaderSize) / kDirEntrySize,
              (bytes.size() - kDirHeaderSize) % kDirEntrySize ? ", a last record cut short" : "");
  for (size_t at = kDirHeaderSize, n = 1; at < bytes.size(); at += kDirEntrySize, ++n) {
    uint8_t raw[kDirEntrySize] = {};
    std::memcpy(raw, bytes.data() + at, std::min(size_t(kDirEntrySize), bytes.size() - at));
    DirEntry e;
    DirDecodeEntry(raw, &e);
    std::printf(
        "%4zu %s%s name=\"%s\" hours=\"%s\" phone=\"%s\" date=\"%s\" time=\"%s\" calls=%u "
        "minutes=%u up=%u down=%u baud=%u %u%c%u protocol=%c logon=\"%s\" dial=\"%s\" "
        "vt=%c strip=%c hdx=%c city=\"%s\" comment1=\"%s\" comment2=\"%s\" password=%s\n",
        n, e.status == 0 ? "used" : "free", e.mark == kMarkOn ? " marked" : "", e.name, e.hours,
        e.phone, e.lastDate, e.lastTime, unsigned(e.calls), unsigned(e.connectMinutes),
        unsigned(e.uploadBytes), unsigned(e.downloadBytes), unsigned(e.baud), unsigned(e.dataBits),
        "NEOM"[e.parity & 3], unsigned(e.stopBits),
        e.protocol >= 'A' && e.protocol <= '\\' ? char(e.protocol) : '-', e.logonScript,
        e.dialScript, e.emulation > ' ' ? e.emulation : '-', e.strip > ' ' ? e.strip : '-',
        e.halfDuplex > ' ' ? e.halfDuplex : '-', e.cityCode, e.comment1, e.comment2,
        e.password[0] ? "set" : "none");
  }
  return ok ? 0 : 2;
}
