// The program-wide flags with their reset, the status record and the exit.
#include "base/flags.h"

#include <cstdio>
#include <cstring>

#include "base/files.h"
#include "base/settings.h"
#include "base/text.h"
#include "platform/dos.h"
#include "platform/screen.h"

int16_t QuitRequested = 0;
char StartDirectory[kStartDirectorySize] = "";
char ProgramDirectory[kDirectoryTextSize] = "";
char SavedDirectory[kDirectoryTextSize] = "";
int16_t ExecMode = 0;
uint8_t OpenDirectoryAtStart = 1;
char StartupScript[kDirectoryTextSize] = "";
uint8_t StartupScriptPending = 0;
uint8_t KeepDtr = 0;
uint8_t CableMode = 0;
uint8_t Quiet = 0;
uint16_t BellFrequency = 660;
uint16_t BellDuration = 225;
uint16_t StackBase = 0;
uint8_t LogPrinterAtStart = 0;
char DisplayName[16] = "KXO RELAY ";
char VersionText[8] = "16.00";
char ShortName[16] = "KX 16.00";
int StartRows = 25;
char ConnectedName[kConnectedNameMax + 1] = {};

int16_t ExecComPort = 0;
int32_t ExecLineRate = 0;
int16_t ExecParity = 0;
int16_t ExecDataBits = 8;
int16_t ExecStopBits = 1;
int32_t ExecLinkRate = 0;
char ExecState[kExecStateSize] = "AAAAAAAAAAAAAAAAAAA";
int16_t ExecCaptureState = 0;

uint16_t CommandPortBase[5] = {};
int16_t CommandPortIrq[5] = {-1, -1, -1, -1, -1};

uint8_t DoorOptionM = 0;
uint8_t DoorOptionMN = 1;
uint8_t DoorOptionS = 0;
uint8_t OverlayOff = 1;
uint8_t DoorOptionVS = 0;

namespace {

int statusHandle = -1;
char exitMessage[200] = "";

}  // namespace

void CurrentDirectoryText(char* out, size_t size) {
  char current[512];
  if (!DosGetCurrentDirectory(current, sizeof current) || std::strlen(current) + 1 > size) {
    CopyBounded(out, ".", size);
    return;
  }
  CopyBounded(out, current, size);
}

void StartupReset() {
  QuitRequested = 0;
  StartDirectory[0] = '\0';
  ProgramDirectory[0] = '\0';
  SavedDirectory[0] = '\0';
  ExecMode = 0;
  OpenDirectoryAtStart = 1;
  StartupScript[0] = '\0';
  StartupScriptPending = 0;
  KeepDtr = 0;
  CableMode = 0;
  Quiet = 0;
  BellFrequency = 660;
  BellDuration = 225;
  LogPrinterAtStart = 0;
  ConnectedName[0] = 0;
  ExecComPort = 0;
  ExecLineRate = 0;
  ExecParity = 0;
  ExecDataBits = 8;
  ExecStopBits = 1;
  ExecLinkRate = 0;
  CopyBounded(ExecState, "AAAAAAAAAAAAAAAAAAA");
  ExecCaptureState = 0;
  for (int i = 0; i < 5; ++i) {
    CommandPortBase[i] = 0;
    CommandPortIrq[i] = -1;
  }
  DoorOptionM = 0;
  DoorOptionMN = 1;
  DoorOptionS = 0;
  OverlayOff = 1;
  DoorOptionVS = 0;
  if (statusHandle >= 0) DosClose(statusHandle);
  statusHandle = -1;
  exitMessage[0] = '\0';
}

int OpenStatusFile(int /*statusCode*/) {
  if (statusHandle >= 0) return statusHandle;
  char path[kDirectoryTextSize + 16];
  PathJoin(path, Settings.lanPath, "PID_FILE.BBS");
  int access = DosMajor >= 3 ? ShareMode(kDosReadWrite) : kDosReadWrite;
  int handle = DosOpen(path, access);
  if (handle < 0) {
    LastError = static_cast<uint16_t>(DosLastError());
    // -2 says only that the file is not there (nothing is written then, silently); any other
    // failure is reported as every file service reports it.
    if (LastError == kDosErrFileNotFound || LastError == kDosErrPathNotFound) return -2;
    ReportFileError("open", path);
    return -1;
  }
  statusHandle = handle;
  return handle;
}

void CloseStatusFile() {
  if (statusHandle >= 0) DosClose(statusHandle);
  statusHandle = -1;
}

namespace {

void PutField(uint8_t* record, int offset, int size, const char* text) {
  std::memset(record + offset, 0, static_cast<size_t>(size));
  CopyBounded(reinterpret_cast<char*>(record + offset), text, static_cast<size_t>(size));
}

}  // namespace

int WriteStatusRecord(int statusCode, const char* statusText) {
  if (Settings.lanPath[0] == '\0') return 0;
  // A negative station number would put the record before the start of the file.
  if (Settings.pidNumber < 0) return -1;
  int handle = OpenStatusFile(statusCode);
  if (handle < 0) return handle;
  uint8_t record[kStatusRecordSize] = {};
  auto offset = static_cast<uint32_t>(Settings.pidNumber) * kStatusRecordSize;
  LockRegion(handle, offset, kStatusRecordSize);
  bool whole = SeekCheck(handle, static_cast<int32_t>(offset), 0) == 0 &&
               ReadRetry(handle, record, kStatusRecordSize) == kStatusRecordSize;
  // Only a record read whole is written back: a short file or a failed seek writes nothing.
  if (whole) {
    record[0] = static_cast<uint8_t>(statusCode & 0xFF);
    record[1] = static_cast<uint8_t>((statusCode >> 8) & 0xFF);
    PutField(record, 2, 20, Settings.pidName);
    PutField(record, 22, 14, "KX Relay");
    PutField(record, 36, 32, statusText);
    PutField(record, 68, 32, ConnectedName);
    record[100] = 0;
    record[164] = 0;
    record[310] = 0;
    if (SeekCheck(handle, static_cast<int32_t>(offset), 0) == 0)
      WriteRetry(handle, record, kStatusRecordSize);
  }
  int unlocked = UnlockRegion(handle, offset, kStatusRecordSize);
  return whole ? unlocked : -1;
}

void DefaultDirectoryFile(char* out, size_t size) {
  FormatText(out, size, "%s\\%s.DIR", Settings.directoryPath, "KX");
}

void ExitMessage(const char* text) {
  CopyBounded(exitMessage, text);
}

void ProgramExit(int status) {
  if (ScreenRenderer* renderer = PcRenderer()) {
    renderer->Close();
    PcSetRenderer(nullptr);
  }
  if (exitMessage[0] != '\0') std::fprintf(stderr, "%s\n", exitMessage);
  DosExit(status & 0xFF);
}
