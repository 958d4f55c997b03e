// A serial port on the network: telnet with the COM-PORT-OPTION (RFC 2217) to a console
// server or ser2net. The rate, data bits, parity and stop bits the program programs into the
// UART go to the server as SET-BAUDRATE, SET-DATASIZE, SET-PARITY and SET-STOPSIZE; DTR and
// RTS and a break as SET-CONTROL; the server's NOTIFY-MODEMSTATE drives CTS, DSR, RI and DCD,
// so a carrier loss at the far port ends a call as on a local port; FLOWCONTROL-SUSPEND holds
// the data sent until RESUME. A server that refuses the option leaves a plain telnet line,
// and the sign-on line says so. The connection's end drops every modem line.
#pragma once
#include <cstdint>
#include <string>

#include "platform/rfc2217.h"
#include "platform/uart_model.h"

// "HOST:PORT" (a numeric IPv6 address in brackets): the line, connected and with the option
// offered; nullptr with the reason in *error when the name or the connection fails. The
// connection is waited for up to connectMs, and the server's answer to the option up to
// answerMs more (a server that does not answer in time is a plain telnet line until it does).
LineBackEnd* OpenRfc2217Line(const std::string& address, std::string* error, int connectMs = 5000,
                             int answerMs = 1500);

// What the server of an RFC 2217 line has answered and reported so far, whether it took the
// option; nullptr for a line of another kind.
const ComPortState* Rfc2217LineState(LineBackEnd* line, bool* optionActive);

// The line's receive path without a socket: a line that takes the server's bytes from the
// caller and keeps what it would send (for the option parser's fuzz target and tests).
class Rfc2217Probe {
 public:
  Rfc2217Probe();
  ~Rfc2217Probe();
  // The server's bytes, as they would arrive from the network.
  void Receive(const uint8_t* data, size_t size);
  // Bytes the line would have sent to the server so far, and the data it passed on.
  const std::string& Sent() const;
  std::string TakeReceived();
  LineBackEnd* Line();
  const ComPortState& State() const;
  bool OptionActive() const;
  bool OptionRefused() const;

 private:
  class Impl;
  Impl* impl_;
};
