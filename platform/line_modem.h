// The built-in virtual Hayes modem: the line back end that COM1 uses unless the host settings
// say otherwise. In command mode it takes AT commands from the program (echo, verbal or
// numeric result codes of the default result-code table, S-registers); ATD dials a TCP host
// ("host", "host:port", or a number looked up in its phone book) with telnet option
// negotiation (binary both ways, suppress go-ahead, remote echo) and IAC escaping, or raw; it
// answers calls on a TCP port (RING per call, ATA or S0 auto-answer). DCD follows the
// connection, "+++" with the S12 guard time returns to command mode, a dropped DTR hangs up,
// and the remote closing gives NO CARRIER. Dialing never blocks: name look-up and connect run
// in the background and give a result code within the S7 carrier wait.
#pragma once
#include <cstdint>
#include <string>

#include "platform/line_fd.h"
#include "platform/uart_model.h"

struct ModemOptions {
  int port = 1;               // the COM port it serves (names its host settings)
  std::string listenAddress;  // answer mode: "PORT" or "HOST:PORT" ("" = no answering)
  uint32_t paceRate = 0;      // bytes are paced to this line rate (0 = as fast as possible)
  std::string phonebook;      // file of "NUMBER=HOST[:PORT]" lines
  bool telnet = true;         // telnet negotiation on calls (false: raw TCP)
};

// MODEMn_LISTEN, MODEMn_PACE, MODEMn_PHONEBOOK, MODEMn_TELNET from the host settings.
ModemOptions ModemOptionsFromHost(int port);
// A new virtual modem; nullptr with the reason in *error (for instance a listen port in use).
LineBackEnd* CreateVirtualModem(const ModemOptions& options, std::string* error);
// A virtual modem that takes over a call the program inherited, as a previous program handed
// it over ("FD:T:RB:LB": the connection's descriptor, telnet in use, and binary mode from the
// remote and towards it): on line at once, with no CONNECT and no new negotiation. It also
// answers on its listen address as a new modem would.
LineBackEnd* AdoptVirtualModemCall(const ModemOptions& options, const std::string& text,
                                   std::string* error);
// The TCP port a virtual modem answers on (0 when it does not listen); for tests and status.
int VirtualModemListenPort(LineBackEnd* modem);
