// The line on a host serial device through termios: rate and word format as the UART's LCR
// and divisor program them, DTR and RTS from MCR, CTS, DSR, RI and DCD from the device, break
// from LCR bit 6. A device without modem lines (a pseudo-terminal) reports them all present.
// A device that goes away (a USB adapter unplugged: an error on the descriptor, or its node
// gone or replaced) drops every modem line, so a call ends as on a port whose carrier went;
// bytes sent meanwhile are refused (taken and dropped), and the device is opened again with
// its rate, format, DTR and RTS as soon as its node is back.
#pragma once
#include <string>

#include "platform/line_fd.h"

class DeviceLine : public FdLine {
 public:
  DeviceLine(int fd, std::string path);
  // Gives up the exclusive use (TIOCEXCL) and the lock file, unless the line was handed over
  // to the program that replaces this one.
  ~DeviceLine() override;
  void Service() override;
  int64_t NextDueMs() override;
  size_t Write(const uint8_t* data, size_t count) override;
  size_t WriteRoom() override;
  uint8_t ModemLines() override;
  void SetControl(bool dtr, bool rts) override;
  void SetFormat(const LineFormat& format) override;
  void SetBreak(bool on) override;
  std::string Describe() override;
  bool Gone() const { return gone_; }
  bool Absent() override { return gone_; }
  // "devfd:N:PATH", taken back by AdoptDeviceLine.
  std::string HandOver() override;
  void TakeBack() override;

 private:
  void ReadLines();
  // The device went away: the descriptor is given up and the reopening begins.
  void Lose();
  void TryReopen(int64_t now);
  // True when the node of the path is no longer the device that is open.
  bool NodeChanged();
  std::string path_;
  bool gone_ = false;
  int64_t retryAtMs_ = 0, checkAtMs_ = 0;
  LineFormat format_;
  bool haveFormat_ = false, haveControl_ = false, dtr_ = false, rts_ = false;
  bool hasLines_ = true;  // TIOCMGET works on this device
  uint8_t lines_ = 0;
  bool handedOver_ = false;
};

// Opens the device (non-blocking, no controlling terminal, raw) for this program alone: the
// UUCP lock file (platform/line_lock.h) and TIOCEXCL; nullptr with the reason in *error when
// it cannot be opened, is no terminal, or is in use by another program (named in the reason).
LineBackEnd* OpenDeviceLine(const std::string& path, std::string* error);
// A device line on a descriptor the program inherited ("N:PATH"); nullptr with the reason.
LineBackEnd* AdoptDeviceLine(const std::string& text, std::string* error);
// The termios speed constant of a rate (B0 when there is none).
unsigned LineSpeedConstant(uint32_t rate);
