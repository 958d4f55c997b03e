// Door programs: the drop file written from the session, the program replaced by the door
// runner with the line handed over, and the session taken back from the drop file when the
// runner starts the program again.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/timing.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "directory/directory.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/uart_model.h"
#include "serial/uart.h"
#include "terminal/capture.h"
#include "terminal/remotekeys.h"
#include "terminal/terminal.h"
#include "utility/utility.h"

namespace {

constexpr char kDropFileName[] = "KXDOOR.DAT";
constexpr int kDirectoryField = 60;  // characters the drop file keeps of a directory

std::string CurrentDirectory() {
  char current[4096];
  return DosGetCurrentDirectory(current, sizeof current) ? std::string(current) : std::string();
}

char Letter(int value) {
  return static_cast<char>('A' + (value != 0 ? 1 : 0));
}

// The drop file's record from the session as it stands.
DoorFile SessionToDoor(int mode, const std::string& command) {
  DoorFile f;
  f.command = command;
  f.pass = DoorPassThrough;
  f.statusName = ConnectedName;
  f.call.connectClock = CurrentCall.connectClock;
  f.call.dialString = CurrentCall.dialString;
  f.call.name = CurrentCall.name;
  f.call.lastCalled = CurrentCall.lastCalled;
  f.call.logonScript = CurrentCall.logonScript;
  f.call.password = CurrentCall.password;
  f.call.connected = CurrentCall.connected;
  f.call.bytesSent = static_cast<int32_t>(CurrentCall.bytesSent);
  f.call.bytesReceived = static_cast<int32_t>(CurrentCall.bytesReceived);
  f.call.protocolKey = static_cast<char>(CurrentCall.protocol);
  f.call.entryNumber = CurrentCall.entryNumber;
  f.captureCount = CapturePages;
  const std::string current = CurrentDirectory();
  f.transfer.returnDirectory = current;
  f.transfer.transferDirectory = current;
  if (mode == kDoorModeProtocol && utilityHooks.transferToDoor)
    utilityHooks.transferToDoor(&f.transfer);
  f.startDirectory = StartDirectory;
  DoorStateLine& s = f.state;
  s.flag1 = DoorPassThrough.flag1;
  s.flag6 = DoorPassThrough.flag6;
  s.flag12 = DoorPassThrough.flag12;
  s.connected = f.call.connected;
  s.quiet = Quiet;
  s.stripHighBit = comPort.stripHighBit;
  s.bytesSent = f.call.bytesSent;
  s.bytesReceived = f.call.bytesReceived;
  s.overlayOff = OverlayOff;
  s.optionVS = DoorOptionVS;
  s.optionS = DoorOptionS;
  s.optionM = DoorOptionM;
  s.optionMN = DoorOptionMN;
  s.protocolKey = f.call.protocolKey;
  s.bellFrequency = BellFrequency;
  s.bellDuration = BellDuration;
  s.emulation = Emulation;
  s.keepDtr = KeepDtr;
  s.loopsPerMs = static_cast<int32_t>(LoopsPerMs);
  s.entryNumber = f.call.entryNumber;
  s.screenRows = ScreenRows;
  return f;
}

// A directory longer than its line of the drop file would come back as another one.
bool DirectoriesFit(const DoorFile& f) {
  for (const std::string* d :
       {&f.transfer.returnDirectory, &f.transfer.transferDirectory, &f.startDirectory})
    if (d->size() > static_cast<size_t>(kDirectoryField)) return false;
  return true;
}

bool WriteDropFile(const DoorFile& f) {
  char path[kDirectoryTextSize + 16];
  ProgramFile(path, kDropFileName);
  const int handle = CreateRetry(path);
  if (handle < 0) return false;
  const std::string text = DropFileText(f);
  const bool whole = WriteRetry(handle, text.data(), static_cast<int>(text.size())) ==
                     static_cast<int>(text.size());
  if (!whole) ReportFileError("write", path);
  return CloseReport(handle, path) == 0 && whole;
}

void ResumeAfterDoor() {
  TerminalResume();
  StatusRefresh();
  StatusLineDraw();
}

// The line's hand-over for the door runner and the program after it, set in the environment
// the door runner inherits; the earlier value comes back if the runner does not start.
struct LineEnvironment {
  std::string key, previous;
  bool set = false;
};

LineEnvironment HandLineOver() {
  LineEnvironment env;
  env.key = "KX_COM" + std::to_string(comPort.portNumber);
  const char* old = DosGetEnv(env.key.c_str());
  env.previous = old ? old : "";
  const std::string handOver = PcUartHandOver(comPort.portNumber);
  if (!handOver.empty()) {
    DosPutEnv((env.key + "=" + handOver).c_str());
    env.set = true;
  }
  return env;
}

void TakeLineBack(const LineEnvironment& env) {
  if (env.set) DosPutEnv((env.key + "=" + env.previous).c_str());
  PcUartTakeBack(comPort.portNumber);
}

// The action of a pending external transfer from its title: "RX:" receive, "BI:" two-way.
char TransferAction(const std::string& title) {
  if (title.size() > 1) {
    const std::string rest = title.substr(1);
    if (rest.find("RX:") != std::string::npos) return 'R';
    if (rest.find("BI:") != std::string::npos) return 'B';
  }
  return 'S';
}

void FinishExternalTransfer(const DoorFile& f) {
  const char action = TransferAction(f.transfer.title);
  DosChangeDirectory(f.transfer.transferDirectory.c_str());
  if (action == 'R') {
    DosChangeDirectory("KX$WORK$");
  } else if (action == 'B') {
    const std::string download = Settings.downloadPath[0] != '\0'
                                     ? std::string(Settings.downloadPath)
                                     : f.transfer.transferDirectory;
    DosChangeDirectory((download + "\\KX$WORK$").c_str());
  }
  if (utilityHooks.transferResults) utilityHooks.transferResults(f.transfer, action);
}

}  // namespace

std::string ExecPortText(int port, unsigned base, int irq) {
  char text[24];
  FormatText(text, sizeof text, "%d:%04X:%d", port, base & 0xFFFF, irq);
  return text;
}

std::string DoorRunnerPath() {
  const std::string setting = HostSetting("HATCH");
  if (!setting.empty()) return setting;
  std::string own = DosOwnProgramPath();
  const size_t slash = own.find_last_of('/');
  return (slash == std::string::npos ? std::string(".") : own.substr(0, slash)) + "/hatch";
}

std::vector<std::string> DoorRunnerArguments(int mode) {
  std::string letters = "o";
  letters += Letter(CableMode);
  letters += Letter(LogPrinter);
  letters += mode == kDoorModeProtocol ? 'E' : 'A';
  letters += static_cast<char>('A' + (CaptureState <= 2 ? CaptureState : 0));
  letters += 'A';
  return {
      DoorRunnerPath(),
      "d",
      "-exl",
      DosOwnProgramPath(),
      ExecPortText(comPort.portNumber, comPort.base, comPort.irq),
      std::to_string(comPort.lineRate),
      std::to_string(comPort.lineParity),
      std::to_string(comPort.lineDataBits),
      std::to_string(comPort.lineStopBits),
      letters,
      std::to_string(comPort.linkRate),
  };
}

void RunDoor(int mode, const char* commandLine) {
  TerminalSuspend();
  std::string command = commandLine ? commandLine : "";
  if (mode == kDoorModeUser) {
    WinOpen(1, 8, 80, 12, "Exec Port");
    ConPuts(" Enter name of child: ");
    char text[kDoorCommandEdit + 1] = "";
    const int escaped = InputEmpty(text, kDoorCommandEdit, 0);
    WinClose();
    if (escaped || text[0] == '\0') {
      ResumeAfterDoor();
      return;
    }
    command = text;
  }
  // The command keeps its case: program names on this host are case-sensitive.
  const DoorFile f = SessionToDoor(mode, command);
  if (!DirectoriesFit(f)) {
    ResumeAfterDoor();
    ShowError("directory name too long for the door file");
    return;
  }
  if (!WriteDropFile(f)) {
    ResumeAfterDoor();
    return;
  }
  // The files go through their owners, so that their state stays true should the door
  // runner not start; the program's own handles are not inherited by it in any case.
  if (CaptureState != 0 && FirstPage != nullptr) SpillPages(kCaptureAll);
  LogClose();
  RecordCloseAll();
  const std::vector<std::string> args = DoorRunnerArguments(mode);
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  char programDirectory[kDirectoryTextSize + 8];
  FormatText(programDirectory, sizeof programDirectory, "KXPATH=%s", ProgramDirectory);
  const char* oldKxpath = DosGetEnv("KXPATH");
  const std::string previousKxpath = oldKxpath ? oldKxpath : "";
  DosPutEnv(programDirectory);
  const LineEnvironment env = HandLineOver();

  WinOpen(1, 1, 80, ScreenRows, "");
  ClearWindow();
  DosReplaceProgram(args[0].c_str(), argv.data());

  // Only when the door runner did not start.
  WinClose();
  TakeLineBack(env);
  DosPutEnv(("KXPATH=" + previousKxpath).c_str());
  ResumeAfterDoor();
  ConPrintf("\r\nCannot find: %s\r\n", args[0].c_str());
}

void DoorReturn() {
  char path[kDirectoryTextSize + 16];
  ProgramFile(path, kDropFileName);
  FILE* stream = OpenTextRetry(path);
  DoorFile f;
  int lines = 0;
  if (stream != nullptr) {
    lines = DropFileRead(stream, &f);
    std::fclose(stream);
  }
  if (lines >= 2) DoorPassThrough.doorInfoName = f.pass.doorInfoName;
  if (lines >= 3) DoorPassThrough.clearedText = f.pass.clearedText;
  if (lines >= 4) {
    CopyBounded(ConnectedName, f.statusName.c_str());
    NameChanged = 1;
  }
  if (lines >= 5 && !f.call.connectClock.empty())
    CopyBounded(CallStart, f.call.connectClock.c_str());
  if (lines >= 7) DoorPassThrough.line7 = f.pass.line7;
  if (lines >= 9) DoorPassThrough.line9 = f.pass.line9;
  if (lines >= 10) DoorPassThrough.line10 = f.pass.line10;
  if (lines >= 11 && f.captureCount >= 0 && f.captureCount <= 0xFFFF)
    CapturePages = static_cast<uint16_t>(f.captureCount);
  if (lines >= 16) CopyBounded(StartDirectory, f.startDirectory.c_str());
  if (lines == kDropFileLines) {
    const DoorStateLine& s = f.state;
    DoorPassThrough.flag1 = s.flag1;
    DoorPassThrough.flag6 = s.flag6;
    DoorPassThrough.flag12 = s.flag12;
    DoorPassThrough.line26 = f.pass.line26;
    Connected = static_cast<uint8_t>(s.connected);
    CurrentCall.connected = static_cast<uint8_t>(s.connected);
    CurrentCall.bytesSent = static_cast<uint32_t>(s.bytesSent);
    CurrentCall.bytesReceived = static_cast<uint32_t>(s.bytesReceived);
    CurrentCall.protocol = static_cast<uint8_t>(s.protocolKey);
    CurrentCall.entryNumber = static_cast<uint16_t>(s.entryNumber);
    Quiet = static_cast<uint8_t>(s.quiet);
    ComSetStripHighBit(s.stripHighBit != 0);
    OverlayOff = static_cast<uint8_t>(s.overlayOff);
    DoorOptionVS = static_cast<uint8_t>(s.optionVS);
    DoorOptionS = static_cast<uint8_t>(s.optionS);
    DoorOptionM = static_cast<uint8_t>(s.optionM);
    DoorOptionMN = static_cast<uint8_t>(s.optionMN);
    BellFrequency = static_cast<uint16_t>(s.bellFrequency);
    BellDuration = static_cast<uint16_t>(s.bellDuration);
    if (s.emulation <= 2) Emulation = static_cast<uint8_t>(s.emulation);
    KeepDtr = static_cast<uint8_t>(s.keepDtr);
    if (s.loopsPerMs > 0) LoopsPerMs = static_cast<uint32_t>(s.loopsPerMs);
  }
  if (lines >= 17) CopyBounded(CurrentCall.dialString, f.call.dialString.c_str());
  if (lines >= 18) CopyBounded(CurrentCall.name, f.call.name.c_str());
  if (lines >= 19) CopyBounded(CurrentCall.lastCalled, f.call.lastCalled.c_str());
  if (lines >= 20) CopyBounded(CurrentCall.logonScript, f.call.logonScript.c_str());
  if (lines >= 21) CopyBounded(CurrentCall.password, f.call.password.c_str());
  StatusRefresh();
  StatusLineDraw();
  if (lines >= 24 && ExecState[3] == 'E') FinishExternalTransfer(f);
  if (lines >= 13 && !f.transfer.returnDirectory.empty())
    DosChangeDirectory(f.transfer.returnDirectory.c_str());
}
