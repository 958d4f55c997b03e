// The line on a local program: the program runs on the slave side of a pseudo-terminal (its
// standard input, output and error), started with an argument vector (no shell). Carrier is
// present while the program runs; dropping DTR hangs it up (SIGHUP).
#pragma once
#include <string>
#include <vector>

#include "platform/line_fd.h"

class PtyLine : public FdLine {
 public:
  PtyLine(int master, int pid, std::string command);
  ~PtyLine() override;
  void Service() override;
  uint8_t ModemLines() override;
  void SetControl(bool dtr, bool rts) override;
  std::string Describe() override { return "pty: " + command_; }
  bool Running() const { return pid_ > 0; }
  // "ptyfd:N:PID:COMMAND", taken back by AdoptPtyLine (the program keeps its process, so the
  // program on the pseudo-terminal stays its child).
  std::string HandOver() override;

 private:
  void Reap(bool wait);
  int pid_;
  std::string command_;
  bool dtrSeen_ = false;
};

// Splits a command text into words at blanks (double quotes group words; no other shell
// syntax) and starts it on a new pseudo-terminal. nullptr with the reason in *error.
LineBackEnd* OpenPtyLine(const std::string& command, std::string* error);
std::vector<std::string> LineSplitWords(const std::string& text);
// A pseudo-terminal line on an inherited master descriptor ("N:PID:COMMAND").
LineBackEnd* AdoptPtyLine(const std::string& text, std::string* error);
