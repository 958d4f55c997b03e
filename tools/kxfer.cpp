// kxfer: the program's internal transfer protocols as a stand-alone tool, with standard input
// and output as the line (like sx and rx), progress on standard error and a headless screen.
// When the host setting COM1 is given (the KX_COM1 environment variable: a device, a network
// serial port rfc2217:HOST:PORT, ...) that line is used instead of standard input and output.
//
//   kxfer [-r RATE] [-o] [-k] [-q] [-c] [-e LOG] [-t SECONDS] [-l ERRORS] send PROTOCOL FILE...
//   kxfer [-r RATE] [-o] [-k] [-q] [-c] [-e LOG] [-t SECONDS] [-l ERRORS] receive PROTOCOL
//         FILE|DIRECTORY
//
// Protocols: xmodem, xmodem-1k (1024-byte Xmodem), ymodem (batch), ymodem-g, telink,
// telink-1k, modem7, sealink, megalink, wxmodem. -k receives Xmodem in checksum mode, -o
// overwrites existing files (otherwise they are refused), -r gives the line's rate: the line
// is paced at it, as a port of that rate carries bytes, and it is the rate of the estimates
// (without -r the line runs as fast as the peer reads, the estimates at 115200), -q keeps
// standard error quiet, -c takes the carrier as present (a line without DCD), -e writes the
// progress and the
// messages to a file instead. -t gives up after SECONDS without a byte from the peer (default
// 300, 0: never), as a person at the keyboard would with Esc. When errors pile up the
// protocols ask "Continue?"; kxfer answers yes, as a person watching a noisy line would, unless
// -l gives a number of errors in the whole transfer after which it gives up. SIGINT, SIGTERM
// and SIGHUP cancel the transfer (the cancel sequence goes to the peer). Every refusal or
// failure ends with one line "kxfer: WHY" on standard error (unless -q) and the cancel
// sequence to the peer. Exit status 0 when every file was transferred.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "base/settings.h"
#include "console/keyboard.h"
#include "console/window.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/events.h"
#include "platform/host.h"
#include "platform/line_fd.h"
#include "platform/uart_model.h"
#include "serial/uart.h"
#include "transfer/framing.h"
#include "transfer/headless.h"
#include "transfer/receiver.h"
#include "transfer/sender.h"
#include "transfer/stats.h"

namespace {

bool quiet = false;
bool ignoreCarrier = false;  // -c: the carrier is taken as present, as the forced-carrier setting
FILE* progress = stderr;
bool overwrite = false;
long errorLimit = 0;  // errors after which kxfer gives up (0: never)

void Status(const char* line) {
  if (quiet) return;
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::fprintf(progress, "\r%s", text.c_str());
}

void Message(const char* text) {
  if (quiet) return;
  std::string t;
  for (const char* p = text; *p != 0; ++p) {
    if (*p != '\r' && *p != '\n') t += *p;
  }
  if (!t.empty()) std::fprintf(progress, "\n%s", t.c_str());
  std::fflush(progress);
}

int Usage() {
  std::fprintf(
      stderr,
      "usage: kxfer [-r RATE] [-o] [-k] [-q] [-c] [-e LOG] [-t SECONDS] [-l ERRORS] send "
      "PROTOCOL FILE...\n"
      "       kxfer [-r RATE] [-o] [-k] [-q] [-c] [-e LOG] [-t SECONDS] [-l ERRORS] receive "
      "PROTOCOL FILE|DIRECTORY\n"
      "protocols: xmodem xmodem-1k ymodem ymodem-g telink telink-1k modem7 sealink "
      "megalink wxmodem\n");
  return 2;
}

// Nobody sits at kxfer's keyboard. Every wait of the protocols has its limit but one: a
// windowed sender reads a silent line again and again until the user gives up. After this
// long without a byte from the peer, kxfer presses Esc, and the question that follows is
// answered No.
class SilenceWatch : public PcEventSource {
 public:
  explicit SilenceWatch(int64_t limitMs) : limitMs_(limitMs) {}
  // A silent line is one the program waits on, so the watch looks at the line before each
  // wait (and each hand-over of held output), not in the polls between them, which run for
  // every few bytes of a block.
  void Service() override {}
  void BeforeWait() override {
    // Pressing Esc ends the transfer at its next look at the keyboard; the question that
    // follows is answered No, with the reason.
    if (HostEndSignal() != 0 && headlessAnswers.giveUp != HeadlessAnswers::kSignal) {
      headlessAnswers.giveUp = HeadlessAnswers::kSignal;
      headlessAnswers.signal = HostEndSignal();
      // A signal ends the transfer now, not at the end of the wait in progress: the running
      // read sees the transfer given up and returns.
      TransferFail("stopped by signal %d", HostEndSignal());
      transferAlive = 0;
      KeyStuff(0x011B);
      return;
    }
    if (limitMs_ <= 0) return;
    const int64_t now = PcNowMs();
    if (sinceMs_ < 0 || comPort.rxHead != head_) {
      head_ = comPort.rxHead;
      sinceMs_ = now;
      return;
    }
    if (now - sinceMs_ < limitMs_) return;
    if (headlessAnswers.giveUp == HeadlessAnswers::kGoOn) {
      headlessAnswers.giveUp = HeadlessAnswers::kSilence;
    }
    KeyStuff(0x011B);
    sinceMs_ = now;
  }
  int64_t NextDueMs() override { return sinceMs_ < 0 || limitMs_ <= 0 ? -1 : sinceMs_ + limitMs_; }

 private:
  int64_t limitMs_;
  int64_t sinceMs_ = -1;
  uint16_t head_ = 0;
};

// Lets everything queued reach the descriptor before the process ends (at most a few
// seconds: a peer that reads nothing more cannot hold kxfer).
void DrainLine() {
  ComDrainTx();
  for (int waited = 0; PcUartUnsent(1) > 0 && waited < 5000; waited += 10) PcSleepMs(10);
  PcSleepMs(300);
}

// A directory receive needs its directory.
bool IsDirectory(const std::string& path) {
  const int attributes = DosGetAttributes(path.c_str());
  return attributes >= 0 && (attributes & kAttrDirectory) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  long rate = 115200;
  bool rateGiven = false;
  long patience = 300;
  bool checksum = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) {
      rate = std::strtol(argv[++i], nullptr, 10);
      if (rate <= 0 || rate > 4000000) return Usage();
      rateGiven = true;
    } else if (std::strcmp(argv[i], "-t") == 0 && i + 1 < argc) {
      char* end = nullptr;
      patience = std::strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != 0 || patience < 0 || patience > 86400) return Usage();
    } else if (std::strcmp(argv[i], "-l") == 0 && i + 1 < argc) {
      char* end = nullptr;
      errorLimit = std::strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != 0 || errorLimit < 0 || errorLimit > 1000000) return Usage();
    } else if (std::strcmp(argv[i], "-o") == 0) {
      overwrite = true;
    } else if (std::strcmp(argv[i], "-k") == 0) {
      checksum = true;
    } else if (std::strcmp(argv[i], "-e") == 0 && i + 1 < argc) {
      progress = std::fopen(argv[++i], "w");
      if (progress == nullptr) return Usage();
    } else if (std::strcmp(argv[i], "-q") == 0) {
      quiet = true;
    } else if (std::strcmp(argv[i], "-c") == 0) {
      ignoreCarrier = true;
    } else {
      return Usage();
    }
  }
  if (argc - i < 3) return Usage();
  const bool sending = std::strcmp(argv[i], "send") == 0;
  if (!sending && std::strcmp(argv[i], "receive") != 0) return Usage();
  const TransferProtocol* protocol = FindTransferProtocol(argv[i + 1]);
  if (protocol == nullptr) return Usage();

  HeadlessTransferReset(checksum);
  InstallCoreHooks();
  headlessAnswers.overwrite = overwrite;
  headlessAnswers.errorLimit = errorLimit;
  headlessAnswers.silenceSeconds = patience;
  transferHooks.status = Status;
  transferHooks.message = Message;
  Settings.comPort = 1;
  // A line without a carrier signal (a cable or a network port whose device has no DCD) is
  // used as the program's forced-carrier setting uses it.
  if (ignoreCarrier) std::snprintf(Settings.carrierForced, sizeof Settings.carrierForced, "TRUE");
  // COM1 of the host settings (KX_COM1, as for the program) is the line when it is given;
  // otherwise standard input and output are.
  if (!HostSetting("COM1").empty()) {
    if (!PcUartAttachFromHost(1)) {
      std::fprintf(stderr, "kxfer: no line for COM1: %s\n", PcUartAttachError(1));
      return 1;
    }
  } else if (!PcUartAttachFds(1, 0, 1)) {
    std::fprintf(stderr, "kxfer: cannot use standard input and output as the line\n");
    return 1;
  }
  // With -r the line is paced at that rate, as a port of that rate would carry it; without,
  // it runs as fast as the peer reads, a few kilobytes at most on their way.
  if (auto* line = dynamic_cast<FdLine*>(PcUartBackEnd(1))) line->PaceAtRate(rateGiven);
  ComOpen();
  // The rate is the line's for the whole run: every later ComSetLine (a transfer sets the
  // word format) programs it again.
  comPort.lineRate = uint32_t(rate);
  ComSetLine(uint32_t(rate), uint32_t(rate), 1, 8, 0);
  protocol->preset();
  HostCatchEndSignals();
  SilenceWatch watch(patience * 1000);
  PcAddEventSource(&watch);

  WinOpen(5, 1, 76, 16, sending ? "Transmit" : "Receive");
  int result;
  if (sending) {
    SendListClear();
    for (int f = i + 2; f < argc; ++f) SendListAdd(argv[f]);
    SendFiles();
    result = sender.result;
  } else {
    std::string target = argv[i + 2];
    if (TransferMode.batch && !IsDirectory(target)) {
      TransferFail("no such directory: %s", target.c_str());
      result = 1;
    } else {
      if (TransferMode.batch) {
        if (!target.empty() && target.back() != '/') target += '/';
        char name[4];
        ModeBatchAnyName(name, sizeof name);
        target += name;
      }
      ReceiveFiles(target.c_str());
      result = receiver.result;
    }
  }
  HeadlessEndTransfer(result);
  DrainLine();
  if (!quiet) std::fprintf(progress, "\n");
  std::fflush(progress);
  if (result != 0 && !quiet) {
    std::fprintf(stderr, "kxfer: %s\n",
                 transferFailure[0] != 0 ? transferFailure : "the transfer failed");
  }
  PcRemoveEventSource(&watch);
  WinClose();
  ComClose();
  return result == 0 ? 0 : 1;
}
