// libFuzzer target: arbitrary bytes as KXDOOR.DAT (a door may leave anything there). Reading
// must never crash; every field read back stays within the length its line keeps, the count
// of lines is at most 26, and a record read back writes a file that reads back the same.
#include "utility/dropfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string path;

void Setup() {
  char pattern[] = "/tmp/kxfuzz-door-XXXXXX";
  if (char* made = mkdtemp(pattern)) path = std::string(made) + "/KXDOOR.DAT";
}

int Read(const std::string& bytes, DoorFile* f) {
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return 0;
  const int lines = DropFileRead(in, f);
  std::fclose(in);
  return lines;
}

void Within(const std::string& field, int line) {
  if (field.size() > static_cast<size_t>(DropFieldLength(line))) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (path.empty()) return 0;
  DoorFile f;
  const int lines = Read(std::string(reinterpret_cast<const char*>(data), size), &f);
  if (lines < 0 || lines > kDropFileLines) __builtin_trap();
  Within(f.pass.doorInfoName, 2);
  Within(f.statusName, 4);
  Within(f.call.connectClock, 5);
  Within(f.transfer.returnDirectory, 13);
  Within(f.startDirectory, 16);
  Within(f.call.dialString, 17);
  Within(f.call.password, 21);
  Within(f.transfer.title, 23);
  Within(f.pass.line26, 26);
  if (DropStateLineText(f.state).size() != static_cast<size_t>(kStateLineLength)) __builtin_trap();
  // What was read, written again, reads back the same.
  DoorFile again;
  if (Read(DropFileText(f), &again) != kDropFileLines) __builtin_trap();
  if (again.statusName != f.statusName || again.call.dialString != f.call.dialString ||
      again.captureCount != f.captureCount || again.state.bellFrequency != f.state.bellFrequency ||
      again.state.loopsPerMs != f.state.loopsPerMs || again.pass.line26 != f.pass.line26)
    __builtin_trap();
  return 0;
}
