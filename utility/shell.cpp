// The command shell and spawned programs, with the terminal suspended around them and the
// line kept open; the hooks of the utilities.
#include "utility/shell.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/settings.h"
#include "base/text.h"
#include "config/macros.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "directory/directory.h"
#include "platform/dos.h"
#include "platform/events.h"
#include "serial/modem.h"
#include "serial/uart.h"
#include "terminal/terminal.h"
#include "utility/utility.h"

UtilityHooks utilityHooks;

void FileUtilReset();

namespace {

constexpr int kDosErrNoMemory = 8;
constexpr int kSpawnWords = 15;  // the program and up to 14 arguments

struct SuspendRecord {
  uint32_t linkRate = 0;
  uint8_t stripHighBit = 0;
  bool directoryOpen = false;
};
SuspendRecord suspended;

// The screen-lines setting, as start-up applies it.
void ApplyScreenLines() {
  const bool tall = Settings.tallScreen[0] == 'T';
  if (tall && ScreenRows < 43) {
    SetRows8x8();
  } else if (!tall && ScreenRows > 25) {
    SetRows25();
  } else {
    return;
  }
  WinCloseAll();
  ClearWindow();
  WinReset();
}

std::string CurrentDirectory() {
  char current[4096];
  return DosGetCurrentDirectory(current, sizeof current) ? std::string(current) : std::string();
}

void ReportShellError(int error, const std::string& program, bool spawn) {
  if (error == kDosErrNoMemory) {
    ShowError("Not enough memory");
  } else if (error == kDosErrFileNotFound || error == kDosErrPathNotFound) {
    std::string text = "locate requested file";
    if (spawn && !program.empty()) text += ": " + program;
    ShowCannot(text.c_str());
  } else {
    char text[48];
    FormatText(text, sizeof text, "Unknown SHELL Error: %04X", static_cast<unsigned>(error));
    ShowError(text);
  }
  WaitKeyTimed(1000);
}

}  // namespace

void UtilityHooksReset() {
  utilityHooks = UtilityHooks{};
}

void UtilityReset() {
  UtilityHooksReset();
  suspended = SuspendRecord{};
  DoorPassThrough = DoorPassThroughRecord{};
  FileUtilReset();
}

void TerminalSuspend() {
  suspended.linkRate = comPort.linkRate;
  suspended.stripHighBit = comPort.stripHighBit;
  // What the line still holds goes out before the port is closed; the line stays open.
  PcFlushHeldOutput();
  ComClose();
  suspended.directoryOpen = dirState.fileOpen != 0;
  DirCloseFile();
  if (utilityHooks.beforeChild) utilityHooks.beforeChild();
  WinCloseAll();
}

void TerminalResume() {
  OutOfMemoryCheck(54);
  // The screen texts stay loaded while a child runs (memory is no concern here), so a child
  // that changes KX.WIN cannot leave the program without its help and menus.
  MacroLoad();
  ApplyScreenLines();
  if (suspended.directoryOpen) DirOpenFile();
  if (utilityHooks.afterChild) utilityHooks.afterChild();
  ComOpen();
  Activity = 1;
  ComSetLine(comPort.lineRate, suspended.linkRate, comPort.lineStopBits, comPort.lineDataBits,
             comPort.lineParity);
  ComSetStripHighBit(suspended.stripHighBit != 0);
}

int ShellCommand(const char* command) {
  const char* text = command ? command : "";
  const std::string directory = CurrentDirectory();
  const bool spawn = strcasecmp(text, ".spawn") == 0;
  // The script's words are taken before anything else runs.
  std::vector<std::string> words;
  if (spawn && utilityHooks.scriptTokens) {
    const char* tokens[kSpawnWords] = {};
    int n = utilityHooks.scriptTokens(tokens, kSpawnWords);
    for (int i = 0; i < n && i < kSpawnWords; ++i) words.emplace_back(tokens[i] ? tokens[i] : "");
  }

  TerminalSuspend();
  WinOpen(1, 1, 80, ScreenRows, "");
  ClearWindow();
  int result = 0;
  int error = 0;
  if (spawn) {
    if (words.empty()) {
      error = kDosErrFileNotFound;
    } else {
      // The program's name keeps its case: names on this host are case-sensitive.
      std::vector<const char*> argv;
      for (const std::string& w : words) argv.push_back(w.c_str());
      argv.push_back(nullptr);
      result = DosExec(words[0].c_str(), argv.data());
      if (result < 0) error = DosLastError();
    }
  } else if (std::strlen(text) > static_cast<size_t>(kShellCommandMax)) {
    error = kDosErrNoMemory;
  } else {
    result = DosShell(text);
    if (result < 0)
      error = DosLastError();
    else
      result = 0;
  }
  WinClose();
  TerminalResume();
  if (!directory.empty()) DosChangeDirectory(directory.c_str());
  StatusRefresh();
  StatusLineDraw();
  if (error != 0) {
    ReportShellError(error, words.empty() ? std::string() : words[0], spawn);
    return -1;
  }
  return result;
}

void ExecuteDosCommand() {
  WinOpen(1, 8, 80, 12, "Execute DOS Command");
  const std::string directory = CurrentDirectory();
  ConPrintf("%s>", directory.c_str());
  char line[78] = "";
  const int escaped = InputEmpty(line, 77, 0);
  WinClose();
  if (escaped) return;
  ShellCommand(line);
}
