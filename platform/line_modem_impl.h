// Private to the virtual modem: its state record and constants, shared by line_modem.cpp
// (command mode, result codes, the dial string) and line_modem_net.cpp (the connection:
// look-up, connect, answer, telnet, pacing and the event-source side).
#pragma once
#include <netdb.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/line_fd.h"
#include "platform/line_modem.h"
#include "platform/telnet_state.h"

namespace virtual_modem {

constexpr size_t kToDteSize = 64 * 1024;
constexpr size_t kToNetSize = 128 * 1024;
constexpr size_t kCommandMax = 255;
constexpr int64_t kRingIntervalMs = 6000;
constexpr int64_t kRingOnMs = 2000;

// Result codes of the default table, numeric and verbal.
enum ModemResult {
  kOk = 0,
  kConnect = 1,
  kRing = 2,
  kNoCarrier = 3,
  kError = 4,
  kNoDialTone = 6,
  kBusy = 7,
  kNoAnswer = 8
};

class VirtualModem : public LineBackEnd {
 public:
  explicit VirtualModem(const ModemOptions& options)
      : opt_(options), toDte_(kToDteSize), toNet_(kToNetSize) {
    Defaults();
  }
  ~VirtualModem() override;
  bool StartListening(std::string* error);
  // Takes over a call handed over by a previous program (AdoptVirtualModemCall).
  void AdoptCall(int fd, bool telnet, bool remoteBinary, bool localBinary);
  std::string HandOver() override;
  void TakeBack() override;
  int ListenPort() const { return listenPort_; }

  int Fd() override;
  bool WantWrite() override;
  int64_t NextDueMs() override;
  void Service() override;
  size_t Write(const uint8_t* data, size_t count) override;
  size_t Available() override;
  size_t Read(uint8_t* data, size_t max) override;
  uint8_t ModemLines() override;
  void SetControl(bool dtr, bool rts) override;
  void SetFormat(const LineFormat& format) override { dteRate_ = format.rate; }
  int LineDescriptor() override { return sock_; }
  std::string Describe() override;

#ifdef KX_HAVE_LIBTELNET
  void TelnetEvent(telnet_event_t* ev);
#endif

 private:
  enum State { kIdle, kDialing, kAnswering, kOnline, kOnlineCommand };

  void Defaults();
  void ToDte(const char* text) {
    toDte_.Push(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
    PcSignalActivity();
  }
  void ToDteByte(uint8_t b) {
    toDte_.Push(&b, 1);
  }
  void Result(int code);
  void ConnectResult();
  void InfoLine(const std::string& text);
  void CommandByte(uint8_t b);
  void Execute(const std::string& line);
  void OnlineByte(uint8_t b, int64_t now);
  size_t WriteOnline(const uint8_t* data, size_t count, int64_t now);
  void EscapeWatch(uint8_t b, int64_t now);
  void NetSend(const uint8_t* data, size_t count);
  void Dial(const std::string& dialString);
  void DialNow(const std::string& dialString);
  void StartConnect();
  void CheckDial(int64_t now);
  void Connected(int fd);
  void HangUp();
  void Drop(int result);
  void Answer();
  void ReadNet();
  void FlushNet();
  void AcceptCalls(int64_t now);
  void Ringing(int64_t now);
  bool LookUpNumber(const std::string& number, std::string* target);
  void FreeLookup();
  void Pace(int64_t now);
  bool Connectedish() const {
    return state_ == kOnline || state_ == kOnlineCommand;
  }
  int GuardMs() const {
    return S_[12] * 20;
  }

  ModemOptions opt_;
  ByteQueue toDte_, toNet_;
  uint8_t S_[256] = {};
  bool echo_ = true, verbose_ = true, quiet_ = false;
  int xLevel_ = 4;
  int selectedReg_ = 0;
  State state_ = kIdle;
  std::string line_;  // the command being typed (after "AT")
  int atState_ = 0;   // 0 waiting for A, 1 seen A, 2 in a command
  std::string lastCommand_;
  bool dtr_ = false, rts_ = false, dtrSeen_ = false;
  uint32_t dteRate_ = 0;
  int sock_ = -1;
  int listenFd_ = -1;
  int listenPort_ = 0;
  int callFd_ = -1;  // an incoming call not yet answered
  int rings_ = 0;
  int64_t nextRingMs_ = 0, lastRingMs_ = -1;
  int64_t deadlineMs_ = 0;  // dial or answer wait
  int64_t nextAcceptMs_ = 0;
  // Name look-up and connect of a dial.
  bool resolving_ = false;
  struct Lookup {
    gaicb request{};
    std::string name, service;
    addrinfo hints{};
  };
  Lookup* lookup_ = nullptr;
  addrinfo* addresses_ = nullptr;
  addrinfo* tryAddress_ = nullptr;
  std::string dialHost_, dialPort_;
  // A dial waiting out the dial-tone time: its string and when it starts.
  std::string pendingDial_;
  int64_t dialCommandMs_ = 0, dialToneUntilMs_ = 0;
  bool waitingTone_ = false;
  bool connecting_ = false;
  bool useTelnet_ = true;
  // "+++": count of escape characters, time of the last DTE byte and of the third "+".
  int plusCount_ = 0;
  int64_t lastDteMs_ = -1000000;
  int64_t plusDoneMs_ = -1;
  // Pacing credits in bytes, and the time they were last topped up.
  double rxCredit_ = 0, txCredit_ = 0;
  int64_t paceMs_ = -1;
#ifdef KX_HAVE_LIBTELNET
  telnet_t* telnet_ = nullptr;
  TelnetCommandWatch watch_;
#endif
  bool remoteBinary_ = false, localBinary_ = false;
  bool lastNetWasCr_ = false;
};

}  // namespace virtual_modem
