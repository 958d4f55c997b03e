// Host settings: KXHOST.INI in the program directory, overridden by KX_<KEY> variables.
#include "platform/host.h"

#include <signal.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/dos.h"
#include "platform/printer.h"
#include "platform/printer_sinks.h"
#include "platform/screen.h"
#include "platform/speaker.h"
#include "platform/speaker_alsa.h"

// In the README's order; the long options come first, as `kx --help` lists them.
const HostKey kHostKeys[] = {
    {"COM%d", "modem, device:PATH, rfc2217:HOST:PORT, pty:COMMAND ARGS, fd:R,W, none",
     "the line of a COM port (COM1: the virtual modem)", "device", "PATH", "device:%s"},
    {"PORT", "1 to 4", "the COM port this run uses, not KX.CNF's", "port", "N", "%s"},
    {"BAUD", "a line rate", "this run's line rate; KX.CNF stays as it is", "baud", "RATE", "%s"},
    {"MODEM%d_LISTEN", "PORT or HOST:PORT", "calls to this TCP port ring the virtual modem",
     "listen", "[HOST:]PORT", "%s"},
    {"DIAL", "HOST[:PORT]", "dialed once the terminal screen shows", "dial", "HOST[:PORT]", "%s"},
    {"KXPATH", "a directory", "the program directory (environment only)", "program-dir", "DIR",
     "%s"},
    {"SCREEN", "curses, headless", "the renderer; headless shows nothing", "headless", nullptr,
     "headless"},
    {"SPEAKER", "bell, silent, sound",
     "the speaker: the terminal's bell, nothing, or the sound card", nullptr, nullptr, nullptr},
    {"KEYTRACE", "a file name", "every key the terminal dispatches is appended to it", nullptr,
     nullptr, nullptr},
    {"SOUNDDEVICE", "an ALSA device name", "the sound card of the sound speaker", nullptr, nullptr,
     nullptr},
    {"PRINTER", "file, file:PATH, command:PROGRAM ARGS, none", "where LPT1 output goes", nullptr,
     nullptr, nullptr},
    {"DATADIR", "a directory", "where KX.WIN is looked for when the program directory has none",
     nullptr, nullptr, nullptr},
    {"LOCKDIR", "a directory", "where serial devices are locked (UUCP lock files)", nullptr,
     nullptr, nullptr},
    {"MODEM%d_PACE", "a line rate", "the virtual modem passes bytes no faster than that rate",
     nullptr, nullptr, nullptr},
    {"MODEM%d_PHONEBOOK", "a file name", "NUMBER=HOST[:PORT] lines the virtual modem dials",
     nullptr, nullptr, nullptr},
    {"MODEM%d_TELNET", "yes, no", "telnet on the virtual modem's calls, or raw TCP", nullptr,
     nullptr, nullptr},
};

const int kHostKeyCount = static_cast<int>(sizeof kHostKeys / sizeof kHostKeys[0]);

const HostKey* HostKeyByOption(const char* option) {
  for (const HostKey& k : kHostKeys)
    if (k.option != nullptr && option != nullptr && std::strcmp(k.option, option) == 0) return &k;
  return nullptr;
}

namespace {

// Looks up named settings and attaches the screen, speaker and printer they choose. HostSetting
// asks three layers in turn: values set by the process, the environment, then the file. Load or
// set values before HostOpenDevices, which reads the screen and speaker choices once; later
// changes leave the installed devices alone.
std::map<std::string, std::string> fileValues;  // from KXHOST.INI
std::map<std::string, std::string> setValues;   // set by the process itself

std::string Upper(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string Trim(const std::string& text) {
  size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = text.find_last_not_of(" \t\r\n");
  return text.substr(b, e - b + 1);
}

}  // namespace

void HostSettingsLoad(const char* directory) {
  // Cleared before the file is opened, so a reload from a directory without one leaves no stale
  // values; setValues is kept.
  fileValues.clear();
  std::string path =
      directory && *directory ? std::string(directory) + "/KXHOST.INI" : "KXHOST.INI";
  FILE* f = std::fopen(DosHostPath(path.c_str()).c_str(), "r");
  if (!f) return;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    std::string text = line;
    // A '#' cuts the line wherever it stands, so no value can contain one: "speaker = silent #
    // night" stores "silent" under "SPEAKER".
    size_t hash = text.find('#');
    if (hash != std::string::npos) text.erase(hash);
    size_t eq = text.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Upper(Trim(text.substr(0, eq)));
    if (key.empty()) continue;
    // Only the first '=' splits the line, and a repeated key keeps its last value.
    fileValues[key] = Trim(text.substr(eq + 1));
  }
  std::fclose(f);
}

std::string HostSetting(const char* key) {
  std::string name = Upper(key ? key : "");
  auto set = setValues.find(name);
  // An entry wins even when its value is empty, hiding the environment and the file until
  // HostSettingsReset.
  if (set != setValues.end()) return set->second;
  if (const char* env = std::getenv(("KX_" + name).c_str())) return env;
  auto file = fileValues.find(name);
  return file != fileValues.end() ? file->second : std::string();
}

void HostSettingSet(const char* key, const char* value) {
  setValues[Upper(key ? key : "")] = value ? value : "";
}

void HostSettingsReset() {
  fileValues.clear();
  setValues.clear();
}

bool HostOpenDevices(const char* programDirectory) {
  bool ok = true;
  std::string screen = Upper(HostSetting("SCREEN"));
  ScreenRenderer* renderer = screen == "HEADLESS" ? HeadlessRenderer() : CursesRenderer();
  if (!renderer->Open()) {
    ok = false;
    renderer = HeadlessRenderer();
    renderer->Open();
  }
  PcSetRenderer(renderer);
  std::string speaker = Upper(HostSetting("SPEAKER"));
  // An unset or unknown value falls through to the bell.
  if (speaker == "SILENT")
    PcSetSpeaker(SilentSpeaker());
  else if (speaker == "SOUND")
    PcSetSpeaker(AlsaSpeaker());
  else
    PcSetSpeaker(BellSpeaker());
  PcSetPrinter(PrinterSinkFromHostSetting(programDirectory));
  return ok;
}

void HostCloseDevices() {
  // The printer is detached before its sink closes, so nothing prints into a closed sink.
  PcSetPrinter(nullptr);
  PrinterSinkClose();
  if (PcSpeaker()) PcSpeaker()->Off();
  if (ScreenRenderer* r = PcRenderer()) r->Close();
  PcSetRenderer(nullptr);
}

namespace {
volatile std::sig_atomic_t endSignal = 0;
void NoteEndSignal(int signo) {
  if (endSignal == 0) endSignal = signo;
}
}  // namespace

void HostCatchEndSignals() {
  struct sigaction act {};
  act.sa_handler = NoteEndSignal;
  sigemptyset(&act.sa_mask);
  act.sa_flags = 0;  // no restart: the wait in progress returns at once
  sigaction(SIGINT, &act, nullptr);
  sigaction(SIGTERM, &act, nullptr);
  sigaction(SIGHUP, &act, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

int HostEndSignal() {
  return endSignal;
}
