/*
 * Raw bytes pass through Scan first, which may alter them in place; negotiation events then set
 * the caller's two binary flags, and the remote one decides whether TelnetTakeData strips padding.
 */
#include "platform/telnet_state.h"

#ifdef KX_HAVE_LIBTELNET

namespace {

// An option number nobody has, in place of the compression option.
constexpr uint8_t kUnaskedOption = 137;

}  // namespace

void TelnetNoteBinary(const telnet_event_t* ev, bool* remoteBinary, bool* localBinary) {
  if (ev->neg.telopt != TELNET_TELOPT_BINARY) return;
  switch (ev->type) {
    case TELNET_EV_WILL:
      *remoteBinary = true;
      break;
    case TELNET_EV_WONT:
      *remoteBinary = false;
      break;
    case TELNET_EV_DO:
      *localBinary = true;
      break;
    case TELNET_EV_DONT:
      *localBinary = false;
      break;
    default:
      break;
  }
}

void TelnetTakeData(const uint8_t* p, size_t size, bool remoteBinary, bool* lastWasCr,
                    ByteQueue* out) {
  if (remoteBinary) {
    out->Push(p, size);
    return;
  }
  size_t run = 0;  // start of the bytes not yet pushed
  for (size_t i = 0; i < size; ++i) {
    // For A CR NUL B, the NUL at i = 2 pushes A CR and moves run to 3, leaving B for the final
    // push.
    if (*lastWasCr && p[i] == 0) {
      out->Push(p + run, i - run);
      run = i + 1;
      *lastWasCr = false;
      continue;
    }
    *lastWasCr = p[i] == '\r';
  }
  out->Push(p + run, size - run);
}

bool TelnetCommandWatch::Scan(uint8_t* p, size_t size, int option) {
  bool refused = false;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = p[i];
    if (state_ == 1) {
      // A second IAC goes back to 0, so an escaped 255 data byte does not start a command.
      state_ = b == TELNET_DONT ? 2 : b == TELNET_SB ? 3 : 0;
    } else if (state_ == 2 || state_ == 3) {
      // A byte converts to 0..255, so the default option of -1 never matches.
      if (state_ == 2 && int(b) == option) refused = true;
      if (state_ == 3 && b == TELNET_TELOPT_COMPRESS2) p[i] = kUnaskedOption;
      state_ = b == TELNET_IAC ? 1 : 0;
    } else if (b == TELNET_IAC) {
      state_ = 1;
    }
  }
  return refused;
}

#endif
