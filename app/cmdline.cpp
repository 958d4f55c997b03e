// The long options and paths of the command line, read before start-up, and the run settings
// they leave for it.
#include "app/cmdline.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "base/flags.h"
#include "base/settings.h"
#include "base/text.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "serial/uart.h"

namespace {

constexpr int kExecLastArgument = 8;
constexpr int32_t kHighestRate = 115200;  // the UART's clock over the smallest divisor
constexpr int32_t kLowestRate = 50;

bool WholeNumber(const std::string& text, int32_t* value) {
  const char* first = text.data();
  const char* last = first + text.size();
  auto [end, error] = std::from_chars(first, last, *value);
  return error == std::errc() && end == last && first != last;
}

// A TCP port number, 0 to 65535 (0: any free port, for listening).
bool TcpPort(const std::string& text, bool zeroAllowed) {
  int32_t n = 0;
  return WholeNumber(text, &n) && n >= (zeroAllowed ? 0 : 1) && n <= 65535;
}

// HOST[:PORT] for the dial command: the characters of host names and addresses only, so the
// text cannot carry the modem string's own "|" and "~" or a second command.
bool DialTarget(const std::string& text) {
  if (text.empty() || text.size() > 60) return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::strchr(".-_:[]/", c) != nullptr;
    if (!ok) return false;
  }
  return true;
}

// [HOST:]PORT for answering.
bool ListenAddress(const std::string& text) {
  size_t colon = text.rfind(':');
  std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
  return TcpPort(port, true) && (colon == std::string::npos || colon > 0);
}

// Checks one option's value; the reason when it is refused.
bool ValueAccepted(const HostKey& k, const std::string& value, std::string* error) {
  std::string option = std::string("--") + k.option;
  int32_t n = 0;
  if (value.empty()) {
    *error = option + " needs a value";
    return false;
  }
  if (std::strcmp(k.key, "PORT") == 0 && !(WholeNumber(value, &n) && n >= 1 && n <= 4)) {
    *error = option + " takes a COM port number, 1 to 4: " + value;
    return false;
  }
  if (std::strcmp(k.key, "BAUD") == 0 &&
      !(WholeNumber(value, &n) && n >= kLowestRate && n <= kHighestRate)) {
    *error = option + " takes a line rate from 50 to 115200: " + value;
    return false;
  }
  if (std::strcmp(k.key, "DIAL") == 0 && !DialTarget(value)) {
    *error = option + " takes HOST or HOST:PORT: " + value;
    return false;
  }
  if (std::strcmp(k.key, "MODEM%d_LISTEN") == 0 && !ListenAddress(value)) {
    *error = option + " takes PORT or HOST:PORT: " + value;
    return false;
  }
  return true;
}

// A long option's name and value: "--name=value", or "--name" and the next argument.
struct LongOption {
  std::string name, value;
  bool hasValue = false;
  bool valueApart = false;  // the value is the next argument
};

LongOption SplitLongOption(const char* argument, const char* next) {
  LongOption o;
  std::string text = argument + 2;
  size_t eq = text.find('=');
  o.name = text.substr(0, eq);
  if (eq != std::string::npos) {
    o.value = text.substr(eq + 1);
    o.hasValue = true;
    return o;
  }
  const HostKey* k = HostKeyByOption(o.name.c_str());
  if (k != nullptr && k->arg != nullptr && next != nullptr) {
    o.value = next;
    o.hasValue = true;
    o.valueApart = true;
  }
  return o;
}

bool IsLongOption(const char* a) {
  return a[0] == '-' && a[1] == '-' && a[2] != '\0';
}

}  // namespace

int CommandLineLongOptionLength(const char* argument, const char* next) {
  if (!IsLongOption(argument)) return 0;
  return SplitLongOption(argument, next).valueApart ? 2 : 1;
}

bool CommandLineDevicePath(const char* argument) {
  return argument[0] == '/' && DosIsCharDevice(argument);
}

CommandLineAction CommandLineHostOptions(int argc, const char* const* argv, std::string* error) {
  // Settings made per port wait for the port, which --port may give after them.
  std::string device, listen;
  std::string port;
  bool namesOnly = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!namesOnly && std::strcmp(a, "--") == 0) {
      namesOnly = true;
      continue;
    }
    if (namesOnly || a[0] == '/') {
      if (CommandLineDevicePath(a)) device = a;
      continue;
    }
    if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "-?") == 0) return kCommandLineHelp;
    // Exec mode reads its arguments by position, up to the eighth.
    if (a[0] == '-' && (a[1] == 'e' || a[1] == 'E')) {
      if (i < kExecLastArgument) i = kExecLastArgument;
      continue;
    }
    if (!IsLongOption(a)) continue;
    LongOption o = SplitLongOption(a, i + 1 < argc ? argv[i + 1] : nullptr);
    if (o.name == "help") return kCommandLineHelp;
    if (o.name == "version") return kCommandLineVersion;
    const HostKey* k = HostKeyByOption(o.name.c_str());
    if (k == nullptr) {
      *error = "unknown option --" + o.name;
      return kCommandLineError;
    }
    if (k->arg == nullptr && o.hasValue) {
      *error = "--" + o.name + " takes no value";
      return kCommandLineError;
    }
    if (k->arg != nullptr && !o.hasValue) {
      *error = "--" + o.name + " needs " + k->arg;
      return kCommandLineError;
    }
    if (o.valueApart) ++i;
    if (k->arg != nullptr && !ValueAccepted(*k, o.value, error)) return kCommandLineError;
    char value[512];
    std::snprintf(value, sizeof value, k->set, o.value.c_str());
    if (std::strcmp(k->key, "COM%d") == 0) {
      device = o.value;
    } else if (std::strcmp(k->key, "MODEM%d_LISTEN") == 0) {
      listen = value;
    } else if (std::strcmp(k->key, "PORT") == 0) {
      port = value;
    } else if (std::strcmp(k->key, "KXPATH") == 0) {
      // The program directory is named by the environment, as a DOS user set it.
      DosPutEnv(("KXPATH=" + std::string(value)).c_str());
    } else {
      HostSettingSet(k->key, value);
    }
  }
  // A line given without --port is COM1's, and the run uses COM1.
  if (port.empty() && !device.empty()) port = "1";
  if (!port.empty()) HostSettingSet("PORT", port.c_str());
  int n = port.empty() ? 1 : port[0] - '0';
  if (!device.empty()) {
    // A network serial port is named as rfc2217://HOST:PORT; anything else is a device path.
    const std::string line =
        device.rfind("rfc2217://", 0) == 0 ? "rfc2217:" + device.substr(10) : "device:" + device;
    HostSettingSet(("COM" + std::to_string(n)).c_str(), line.c_str());
  }
  if (!listen.empty())
    HostSettingSet(("MODEM" + std::to_string(n) + "_LISTEN").c_str(), listen.c_str());
  return kCommandLineRun;
}

namespace {

// A key as the help shows it: "%d" becomes "n" (COMn, MODEMn_LISTEN).
std::string KeyShown(const char* key) {
  std::string k = key;
  size_t at = k.find("%d");
  if (at != std::string::npos) k.replace(at, 2, "n");
  return k;
}

}  // namespace

std::string CommandLineUsage(bool full) {
  std::string out =
      "Usage: kx [OPTION]... [SCRIPT | DEVICE]\n"
      "A full-screen serial communications terminal: a serial device, or telnet and TCP hosts\n"
      "through the built-in virtual Hayes modem. Alt-X leaves, Alt-H opens the help menu.\n"
      "\n"
      "  -h, --help                show this help and exit\n"
      "      --version             show the version and exit\n";
  for (int i = 0; i < kHostKeyCount; ++i) {
    const HostKey& k = kHostKeys[i];
    if (k.option == nullptr) continue;
    std::string left = std::string("--") + k.option + (k.arg ? std::string(" ") + k.arg : "");
    char line[200];
    std::snprintf(line, sizeof line, "      %-20s  %s\n", left.c_str(), k.help);
    out += line;
  }
  out +=
      "\n"
      "The letter options of the program follow a \"-\": -C cable (no carrier detect),\n"
      "-D keep DTR up at exit, -K capture from the start, -L d[:ms] bell tone, -P log printer,\n"
      "-Q quiet, -1 to -4 with $hhhh[:n] a port's address and interrupt line, -E the door\n"
      "runner's restart. An argument beginning with \"/\" is a path: a character device becomes\n"
      "the line of the COM port in use (COM1 unless --port says), anything else the script run\n"
      "at start, as a name without \"/\" is.\n";
  if (!full) return out + "\"kx --help\" lists the host settings too.\n";
  out +=
      "\n"
      "Each long option is a host setting for this run. The host settings are the lines\n"
      "KEY=value of KXHOST.INI in the program directory; the environment variable KX_KEY\n"
      "overrides a line, and an option both (n is the COM port, 1 to 4):\n";
  for (int i = 0; i < kHostKeyCount; ++i) {
    const HostKey& k = kHostKeys[i];
    std::string option = k.option ? std::string("  (--") + k.option + ")" : "";
    char line[400];
    std::snprintf(line, sizeof line, "  %s=%s%s\n      %s\n", KeyShown(k.key).c_str(), k.values,
                  option.c_str(), k.help);
    out += line;
  }
  out +=
      "\n"
      "The program directory is $KXPATH; without it the current directory when it holds\n"
      "KX.CNF, else $XDG_CONFIG_HOME/kx (~/.config/kx), made on the first start.\n"
      "See kx(1).\n";
  return out;
}

std::string CommandLineVersion() {
  return std::string(DisplayName) + VersionText + "\nA serial communications terminal.\n";
}

void CommandLineRunSettings() {
  std::string port = HostSetting("PORT");
  int32_t n = 0;
  if (WholeNumber(port, &n) && n >= 1 && n <= 4) Settings.comPort = static_cast<int16_t>(n);
  std::string baud = HostSetting("BAUD");
  int32_t rate = 0;
  if (WholeNumber(baud, &rate) && rate >= kLowestRate && rate <= kHighestRate) {
    Settings.defaultBaud = rate;
    if (Settings.maxBaud < rate) Settings.maxBaud = rate;
    if (Settings.minBaud > rate) Settings.minBaud = rate;
  }
  // A dial asked for on the command line is what the user wants to see, not the directory.
  if (!HostSetting("DIAL").empty()) OpenDirectoryAtStart = 0;
}

void CommandLineDial() {
  std::string target = HostSetting("DIAL");
  if (!DialTarget(target)) return;
  // Typed to the modem as a user would type it, so the terminal shows its answers (CONNECT,
  // BUSY, NO CARRIER) as it shows every received byte.
  char command[80];
  FormatText(command, sizeof command, "ATD%s\r", target.c_str());
  for (const char* p = command; *p != '\0'; ++p) ComPutByte(static_cast<uint8_t>(*p));
}
