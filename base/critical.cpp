// The critical-error handler: DOS calls it when a file operation meets a hard error (a disk
// not ready, a printer out of paper). It reports, waits, and asks for a retry, so a brief
// fault heals by itself; the same error fifteen times in a row with no keyboard poll between
// them ends the program.
#include "base/files.h"
#include "base/timing.h"

uint16_t CritRepeat = 0;
uint16_t CritLastCode = 0, CritLastAx = 0;

namespace {

constexpr int kAnswerRetry = 1, kAnswerAbort = 2;
constexpr uint16_t kCritRepeatLimit = 15;
constexpr const char* kAreas[4] = {"system file\r\n", "FAT\r\n", "sub-directory\r\n",
                                   "data area\r\n"};

char DriveLetter(uint8_t al) {
  return static_cast<char>('A' + (al % 26));
}

}  // namespace

int CriticalErrorHandler(uint16_t errorCode, uint16_t ax, const DosDeviceHeader* device) {
  if (errorCode == CritLastCode && ax == CritLastAx) {
    ++CritRepeat;
  } else {
    CritRepeat = 1;
    CritLastCode = errorCode;
    CritLastAx = ax;
  }
  auto ah = static_cast<uint8_t>(ax >> 8);
  auto al = static_cast<uint8_t>(ax & 0xFF);
  // A new line, then column 1 of it.
  Say("\r\n\r");
  Say("Critical Err #%d, ", CritRepeat);
  if (ah & 0x80) {
    // Not a disk error: a character device, or a damaged FAT on a block device.
    if (device != nullptr && (device->attribute & 0x8000) != 0)
      Say("Device error: %.8s\r\n", device->name);
    else
      Say("FAT error on drive %c:\r\n", DriveLetter(al));
  } else {
    Say((ah & 1) ? "WRITE ERR drive %c: " : "READ ERR drive %c: ", DriveLetter(al));
    Say("%s", kAreas[(ah >> 1) & 3]);
  }
  DelayMs(5000);
  if (CritRepeat < kCritRepeatLimit) return kAnswerRetry;
  if (baseHooks.serialClose != nullptr) baseHooks.serialClose();
  if (baseHooks.showCursor != nullptr) baseHooks.showCursor();
  Say("\r\n\nProgram aborted by user...\r\n\n");
  return kAnswerAbort;
}

void InstallCriticalHandler() {
  DosSetCriticalHandler(CriticalErrorHandler);
}
