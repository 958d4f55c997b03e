// libFuzzer target: a peer that answers with random bytes, against every internal protocol's
// receiver and sender. The first byte picks the protocol (low four bits), checksum mode (bit
// 4) and the direction (bit 7: send a small file). The rest is a list of pieces, each two
// bytes W (most significant first), a length byte L and L - 1 bytes (L = 0: the carrier drops;
// L = 255: 254 bytes, and the next piece follows on). A piece is on its way once the program
// has sent W more bytes since the piece before it, and arrives when the program next waits:
// what the program reads depends on what it sent, as with a real peer, and a flush on its
// side does not throw the whole input away. What arrives before the program has sent anything
// comes again every three seconds until it does, as a receiver repeats its start character.
// A conversation recorded between two copies of the program gives a seed whose pieces arrive
// where they did then.
//
// Every run must end (the fake clock makes each timeout pass at once), and a receiver must
// never create anything outside its target directory: the directory holding the target is
// checked to contain nothing else afterwards. A windowed sender reads a silent line without
// end until the user gives up, so the user presses Esc after ten minutes in which the program
// sent nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/app.h"
#include "base/settings.h"
#include "console/keyboard.h"
#include "console/window.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/uart_model.h"
#include "serial/uart.h"
#include "transfer/framing.h"
#include "transfer/headless.h"
#include "transfer/receiver.h"
#include "transfer/sender.h"

namespace {

class PeerLine : public LineBackEnd {
 public:
  void Start(const uint8_t* data, size_t size) {
    data_ = data;
    size_ = size;
    pos_ = 0;
    in_.clear();
    carrier_ = true;
    active_ = true;
    written_ = 0;
    sentAny_ = false;
    coming_.clear();
    Release();
    opening_ = coming_;
    repeatAtMs_ = PcNowMs() + kRepeatMs;
  }
  // Ends the conversation: the input belongs to the fuzzer again, and what the port does
  // from now on (it is closed, the next run opens it) takes nothing from it.
  void Stop() {
    active_ = false;
    data_ = nullptr;
    size_ = pos_ = 0;
    in_.clear();
    coming_.clear();
  }
  void Service() override {
    if (active_ && !sentAny_ && !opening_.empty() && PcNowMs() >= repeatAtMs_) {
      coming_ += opening_;
      repeatAtMs_ = PcNowMs() + kRepeatMs;
    }
    if (!active_ || PcNowMs() < patienceEndsMs_) return;
    KeyStuff(0x011B);
    patienceEndsMs_ = PcNowMs() + kPatienceMs;
  }
  int64_t NextDueMs() override {
    if (!active_) return -1;
    return !sentAny_ && !opening_.empty() ? std::min(patienceEndsMs_, repeatAtMs_)
                                          : patienceEndsMs_;
  }
  void BeforeWait() override {
    if (coming_.empty()) return;
    in_ += coming_;
    coming_.clear();
    PcSignalActivity();
  }
  size_t Write(const uint8_t*, size_t count) override {
    if (!active_) return count;
    written_ += count;
    sentAny_ = true;
    Release();
    return count;
  }
  size_t Available() override { return in_.size(); }
  size_t Read(uint8_t* data, size_t max) override {
    const size_t n = std::min(max, in_.size());
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(in_[i]);
    in_.erase(0, n);
    return n;
  }
  uint8_t ModemLines() override { return carrier_ ? (kLineCts | kLineDsr | kLineDcd) : kLineCts; }
  void SetControl(bool, bool) override {}
  std::string Describe() override { return "fuzz"; }

 private:
  // The pieces of the script that the bytes sent so far have earned, onto the line.
  void Release() {
    patienceEndsMs_ = PcNowMs() + kPatienceMs;
    bool more = false;
    while (pos_ + 3 <= size_) {
      const size_t wanted = size_t(data_[pos_]) << 8 | data_[pos_ + 1];
      if (!more && wanted > written_) break;
      if (!more) written_ -= wanted;
      const size_t n = data_[pos_ + 2];
      pos_ += 3;
      if (n == 0) {
        carrier_ = false;
        more = false;
        continue;
      }
      more = n == 255;
      const size_t take = std::min(n - 1, size_ - pos_);
      coming_.append(reinterpret_cast<const char*>(data_ + pos_), take);
      pos_ += take;
    }
    if (pos_ + 3 > size_) pos_ = size_;  // a piece cut short by the end of the input
  }
  const uint8_t* data_ = nullptr;
  size_t size_ = 0, pos_ = 0;
  size_t written_ = 0;       // sent since the last piece arrived
  std::string in_, coming_;  // arrived; on its way until the program waits
  std::string opening_;      // what came before the program sent anything
  bool sentAny_ = false;
  static constexpr int64_t kRepeatMs = 3000;
  int64_t repeatAtMs_ = 0;
  bool carrier_ = true;
  bool active_ = false;
  static constexpr int64_t kPatienceMs = 600000;
  int64_t patienceEndsMs_ = 0;
};

FakeClock fakeClock;
PeerLine line;
std::string workDir;  // holds only "in" (the receive target) and "out.dat" (the file sent)

namespace fs = std::filesystem;

// Removes every file of a directory (anything it cannot remove fails the run).
void EmptyDirectory(const std::string& dir) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (!fs::remove(e.path(), ec)) __builtin_trap();
  }
  if (ec) __builtin_trap();
}

// The work directory must hold nothing the receiver made beside its target.
void CheckWorkDirectory() {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(workDir, ec)) {
    const std::string name = e.path().filename().string();
    if (name != "in" && name != "out.dat") __builtin_trap();
  }
  if (ec) __builtin_trap();
}

// Takes the work directory away when the fuzzer ends.
void RemoveWorkDirectory() {
  std::error_code ec;
  fs::remove_all(workDir, ec);
}

void Setup() {
  // The file services report on the headless screen, as in the program.
  InstallCoreHooks();
  char pattern[] = "/tmp/kxfuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  workDir = pattern;
  std::atexit(RemoveWorkDirectory);
  std::error_code ec;
  if (!fs::create_directory(workDir + "/in", ec)) std::abort();
  FILE* f = std::fopen((workDir + "/out.dat").c_str(), "wb");
  if (f == nullptr) std::abort();
  for (int i = 0; i < 1300; ++i) std::fputc((i * 7) & 0xFF, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (workDir.empty()) Setup();
  PcSetClock(&fakeClock);
  PcUartReset();
  ComReset();
  HeadlessTransferReset((data[0] & 0x10) != 0);
  transferHooks.ask = [](TransferQuestion q, const char*) {
    return int(q == kAskOverwrite ? 'Y' : 'N');
  };
  Settings.comPort = 1;
  PcUartAttach(1, &line, false);
  ComOpen();
  ComSetLine(115200, 115200, 1, 8, 0);
  kTransferProtocols[(data[0] & 0x0F) % kTransferProtocolCount].preset();
  WinOpen(5, 1, 76, 16, "Transfer");
  line.Start(data + 1, size - 1);
  if (data[0] & 0x80) {
    SendListClear();
    SendListAdd((workDir + "/out.dat").c_str());
    SendFiles();
  } else {
    std::string target = workDir + "/in/";
    if (TransferMode.batch) {
      char name[4];
      ModeBatchAnyName(name, sizeof name);
      target += name;
    } else {
      target += "got.dat";
    }
    ReceiveFiles(target.c_str());
  }
  line.Stop();
  WinClose();
  ComClose();
  PcUartReset();
  CheckWorkDirectory();
  EmptyDirectory(workDir + "/in");
  return 0;
}
