// The command line and the program directory from KXPATH.
#include "app/startup.h"

#include <charconv>
#include <cstring>
#include <string>

#include "app/cmdline.h"
#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/text.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "terminal/terminal.h"

namespace {

// Indexed directly by the digit after "L", so it must keep ten entries: "L3" picks 370.
constexpr uint16_t kBellTable[10] = {156, 208, 277, 370, 494, 660, 740, 831, 933, 1047};
constexpr int kExecLastArgument = 8;

// Only the pointer is kept, so the array given to SetCommandLine must stay alive until
// InitializeAll calls ParseCommandLine(0, nullptr). With nothing saved, the count of 0 keeps the
// parse loop from running.
int savedArgc = 0;
const char* const* savedArgv = nullptr;

// A decimal number filling the whole text; false when it is not one.
bool WholeNumber(const char* text, int32_t* value) {
  const char* end = text + std::strlen(text);
  // from_chars takes no leading blank or plus sign and reports overflow as an error. "2400x" does
  // store 2400 but stops short of the end, so callers may use the value only after a true result.
  auto [last, error] = std::from_chars(text, end, *value);
  return error == std::errc() && last == end && text != end;
}

// Hexadecimal digits at the start of a text; false when there are none.
bool HexPrefix(const char* first, const char* last, uint32_t* value, const char** stop) {
  auto [end, error] = std::from_chars(first, last, *value, 16);
  *stop = end;
  return error == std::errc();
}

void RejectExecArgument(int position, const char* text) {
  char line[120];
  FormatText(line, sizeof line, "use exec-mode argument %d: %.60s", position, text);
  ShowCannot(line);
}

// Argument 2: "n:hhhh:i" — COM number, base address (hexadecimal) and interrupt line.
bool ExecPortArgument(const char* text) {
  // The columns are fixed: the port digit at 0, up to four hexadecimal digits from 2, the
  // interrupt digit at 7. The address is therefore padded to four digits: "1:03F8:4" gives port 1,
  // base 3F8h and interrupt 4.
  size_t n = std::strlen(text);
  if (n < 1 || text[0] < '1' || text[0] > '4') return false;
  int port = text[0] - '0';
  uint32_t base = 0;
  int16_t irq = -1;
  if (n >= 3) {
    const char* last = text + (n < 6 ? n : 6);
    const char* stop = nullptr;
    if (!HexPrefix(text + 2, last, &base, &stop) || base > 0xFFFF) return false;
  }
  if (n >= 8) {
    if (text[7] < '0' || text[7] > '7') return false;
    irq = static_cast<int16_t>(text[7] - '0');
  }
  // Nothing is stored until the whole text has passed, so a refused argument changes nothing. Base
  // 0 and interrupt -1 stand for "not given" and keep the table entries, so "2" alone just selects
  // the port.
  ExecComPort = static_cast<int16_t>(port);
  if (base != 0) CommandPortBase[port] = static_cast<uint16_t>(base);
  if (irq >= 0) CommandPortIrq[port] = irq;
  return true;
}

// Arguments 2 to 8 of an exec-mode start, each checked before it is stored.
int ExecArguments(int argc, const char* const* argv) {
  // A bad argument sets the result to -1 but does not stop the checks: each bad one is reported,
  // and the good ones are still stored.
  int result = 0;
  // An argument past the end of the line comes back as nullptr and is skipped, which keeps the
  // field's earlier value and is not an error.
  auto arg = [&](int position) -> const char* {
    return position < argc ? argv[position] : nullptr;
  };
  if (const char* a = arg(2); a != nullptr && !ExecPortArgument(a)) {
    RejectExecArgument(2, a);
    result = -1;
  }
  int32_t rate = 0;
  if (const char* a = arg(3); a != nullptr) {
    if (WholeNumber(a, &rate) && rate > 0) {
      ExecLineRate = rate;
    } else {
      RejectExecArgument(3, a);
      result = -1;
    }
  }
  struct Digit {
    int position;
    int16_t* field;
    int low, high;
  };
  const Digit digits[3] = {
      {4, &ExecParity, 0, 3}, {5, &ExecDataBits, 7, 8}, {6, &ExecStopBits, 1, 2}};
  for (const Digit& d : digits) {
    const char* a = arg(d.position);
    if (a == nullptr) continue;
    // The first character alone decides. For data bits, "7" gives 7 and is stored, while "6" falls
    // below the low limit and is refused.
    int value = a[0] - '0';
    if (a[0] == '\0' || value < d.low || value > d.high) {
      RejectExecArgument(d.position, a);
      result = -1;
      continue;
    }
    *d.field = static_cast<int16_t>(value);
  }
  if (const char* a = arg(7); a != nullptr) {
    CopyBounded(ExecState, a);
    size_t n = std::strlen(ExecState);
    // State letters count from 'A' as 0, so "B" in the second place gives cable mode 1 and forces
    // the carrier flag, as the "C" option does.
    if (n >= 2 && ExecState[1] != 'A') {
      CableMode = static_cast<uint8_t>(ExecState[1] - 'A');
      FlagSet(Settings.carrierForced, true);
    }
    if (n >= 3) LogPrinterAtStart = static_cast<uint8_t>(ExecState[2] - 'A');
    // The capture state is 0 off, 1 capturing or 2 suspended; another letter is refused.
    if (n >= 5 && ExecState[4] >= 'A' && ExecState[4] <= 'C') {
      ExecCaptureState = static_cast<int16_t>(ExecState[4] - 'A');
    } else if (n >= 5) {
      RejectExecArgument(7, a);
      result = -1;
    }
  }
  if (const char* a = arg(8); a != nullptr) {
    // Zero is accepted here, unlike for the line rate in argument 3, which must be positive.
    if (WholeNumber(a, &rate) && rate >= 0) {
      ExecLinkRate = rate;
    } else {
      RejectExecArgument(8, a);
      result = -1;
    }
  }
  return result;
}

// "L" d[:ms]: the bell's frequency from the table and its duration.
void BellOption(const char* text) {
  // The digit and the ":ms" part are independent: "3:200" sets both, ":200" the duration alone. A
  // duration over 65535 would not fit the 16-bit field and is ignored.
  if (text[0] >= '0' && text[0] <= '9') BellFrequency = kBellTable[text[0] - '0'];
  const char* colon = std::strchr(text, ':');
  int32_t ms = 0;
  if (colon != nullptr && WholeNumber(colon + 1, &ms) && ms >= 0 && ms <= 0xFFFF)
    BellDuration = static_cast<uint16_t>(ms);
}

// "$" hhhh[:n]: base address and interrupt line of the port a "1".."4" option selected.
void AddressOption(const char* text, int port) {
  const char* last = text + std::strlen(text);
  uint32_t base = 0;
  const char* stop = nullptr;
  // Port 0 means no "1".."4" option has come before, so the order on the command line matters: "-2
  // $2E8:3" gives port 2 base 2E8h and interrupt 3, while "$2E8:3" first is ignored.
  if (!HexPrefix(text, last, &base, &stop) || base == 0 || base > 0xFFFF || port == 0) return;
  CommandPortBase[port] = static_cast<uint16_t>(base);
  const char* colon = std::strchr(text, ':');
  if (colon != nullptr && colon[1] >= '0' && colon[1] <= '7')
    CommandPortIrq[port] = static_cast<int16_t>(colon[1] - '0');
}

}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
  savedArgc = argc;
  savedArgv = argv;
}

int ParseCommandLine(int argc, const char* const* argv) {
  if (argv == nullptr) {
    argc = savedArgc;
    argv = savedArgv;
  }
  int result = 0;
  int port = 0;
  bool namesOnly = false;  // after "--" every argument is a name
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!namesOnly && std::strcmp(a, "--") == 0) {
      namesOnly = true;
      continue;
    }
    // The long options and the device paths were put into force before start-up.
    if (int length =
            namesOnly ? 0 : CommandLineLongOptionLength(a, i + 1 < argc ? argv[i + 1] : nullptr);
        length > 0) {
      // The loop's own ++i steps over the last argument of the option: for a length of 2, one is
      // added here and one there.
      i += length - 1;
      continue;
    }
    if (CommandLineDevicePath(a)) continue;
    if (!namesOnly && a[0] == '-') {
      char option[64];
      // Upper-casing a copy lets options match in either case and leaves the caller's argv
      // untouched.
      CopyBounded(option, a + 1);
      UpperText(option);
      switch (option[0]) {
        case '1':
        case '2':
        case '3':
        case '4':
          port = option[0] - '0';
          break;
        case 'C':
          FlagSet(Settings.carrierForced, true);
          CableMode = 1;
          // InitializeAll returns 1 only while this flag is set in exec mode, so clearing it also
          // keeps RunProgram from calling DoorReturn.
          OpenDirectoryAtStart = 0;
          break;
        case 'D':
          KeepDtr = 1;
          break;
        case 'E':
          ExecMode = 1;
          if (ExecArguments(argc, argv) != 0) result = -1;
          // ExecArguments reads argv[2] to argv[8] by position, wherever "E" stands. Moving to 8
          // makes the loop go on at 9, so those values are not parsed again as options or script
          // names.
          if (i < kExecLastArgument) i = kExecLastArgument;
          break;
        case 'K':
          CaptureAtStart = 1;
          break;
        case 'L':
          BellOption(option + 1);
          break;
        case 'P':
          LogPrinterAtStart = 1;
          break;
        case 'M':
          if (option[1] == 'N') {
            DoorOptionM = 0;
            DoorOptionMN = 0;
          } else {
            DoorOptionM = 1;
          }
          break;
        case 'S':
          DoorOptionS = 1;
          break;
        case 'V':
          if (option[1] == 'E')
            OverlayOff = 0;
          else if (option[1] == 'S')
            DoorOptionVS = DoorOptionVS ? 0 : 1;
          break;
        case 'Q':
          Quiet = 1;
          break;
        default:
          break;  // an unknown option is ignored
      }
    } else if (!namesOnly && a[0] == '$') {
      AddressOption(a + 1, port);
    } else {
      // A later name replaces an earlier one.
      CopyBounded(StartupScript, a);
      StartupScriptPending = 1;
    }
  }
  return result;
}

void ProgramDirectoryFromKxpath() {
  const char* kxpath = DosGetEnv("KXPATH");
  if (kxpath == nullptr) return;
  CopyBounded(ProgramDirectory, kxpath);
  NormalizeHostPath(ProgramDirectory);
  CurrentDirectoryText(SavedDirectory, kStartDirectorySize);
  if (DirExists(ProgramDirectory)) return;
  ClearWindow();
  // This runs before InitializeAll calls InstallHooks, so the message goes straight to the
  // console; the reports of base/files.h print nothing while their write hook is null.
  ConPrintf("\r\nERROR: KXPATH=%s is invalid.\r\n", ProgramDirectory);
  CurrentDirectoryText(ProgramDirectory, kStartDirectorySize);
  char key[kKeyTextSize];
  StartupKeyGet(key);
  ClearWindow();
}

void StartupKeyGet(char* key) {
  // Holding is resumed only if it was on at entry; otherwise keys would start being kept back for
  // a caller that never asked for it.
  bool held = PcKeysHolding();
  if (held) PcKeysPassNew();
  KeyGet(key);
  if (held) PcKeysHold();
}

bool ProgramDirectoryDefault(char* out, size_t size, bool create) {
  // The current directory goes in first, so each later return, true or false, leaves a usable path
  // in out.
  CurrentDirectoryText(out, size);
  // The 8 extra bytes take the separator, "KX.CNF" and the terminating zero.
  char here[kDirectoryTextSize + 8];
  PathJoin(here, sizeof here, out, "KX.CNF");
  if (DosGetAttributes(here) >= 0) return true;
  std::string config;
  const char* xdg = DosGetEnv("XDG_CONFIG_HOME");
  const char* home = DosGetEnv("HOME");
  // A relative XDG_CONFIG_HOME is to be ignored, as the XDG rules say.
  if (xdg != nullptr && xdg[0] == '/')
    config = std::string(xdg) + "/kx";
  else if (home != nullptr && home[0] == '/')
    config = std::string(home) + "/.config/kx";
  else
    return true;
  // The program keeps at most 61 characters of its directory: a longer one cannot be used.
  if (config.size() + 1 > size) return false;
  // Without create, the path is returned whether or not the directory exists.
  if (create && DosMakeDirectories(config.c_str()) != 0) return false;
  CopyBounded(out, config.c_str(), size);
  return true;
}
