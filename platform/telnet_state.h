// What both telnet lines (the virtual modem's call and the RFC 2217 port) keep of a telnet
// connection on top of libtelnet: binary mode each way from the negotiation, the far end's
// data with the padding of a bare CR removed, and a look at the bytes before libtelnet
// parses them.
#pragma once
#ifdef KX_HAVE_LIBTELNET
#include <cstddef>
#include <cstdint>

// After <cstddef>: libtelnet's header uses size_t without declaring it.
#include <libtelnet.h>

#include "platform/line_fd.h"

// Follows the binary option through libtelnet's negotiation events: WILL and WONT say
// whether the far end sends binary, DO and DONT whether it takes binary. Other events and
// options change nothing.
void TelnetNoteBinary(const telnet_event_t* ev, bool* remoteBinary, bool* localBinary);

// The far end's data bytes into the queue. Without binary mode a bare CR travels as CR NUL:
// the NUL is padding and goes (lastWasCr carries the state across calls).
void TelnetTakeData(const uint8_t* p, size_t size, bool remoteBinary, bool* lastWasCr,
                    ByteQueue* out);

// Watches the commands in the bytes from the far end before libtelnet reads them (IAC IAC is
// a data byte; the state survives a split read). libtelnet starts decompressing whatever
// follows a subnegotiation of the compression option, which neither line ever asks for, so
// the option is renamed there to one libtelnet passes by.
class TelnetCommandWatch {
 public:
  // Returns true when the far end refused `option` (IAC DONT option) among the bytes.
  bool Scan(uint8_t* p, size_t size, int option = -1);

 private:
  int state_ = 0;  // 1 after IAC, 2 after IAC DONT, 3 after IAC SB
};
#endif
