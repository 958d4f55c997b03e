// Payloads of the telnet COM-PORT-OPTION, built and read byte by byte.
#include "platform/rfc2217.h"

// Builds the payloads a client sends as a command code followed by its value, and decodes the
// server's payloads into a ComPortState. ComPortServerPayload subtracts 100 from the first byte,
// checks the exact length for that command and only then stores the value, so a malformed payload
// changes nothing but the ignored count.
std::string ComPortCommandBytes(ComPortCommand command, uint8_t value) {
  return std::string{static_cast<char>(command), static_cast<char>(value)};
}

std::string ComPortBaudBytes(uint32_t rate) {
  std::string s(1, static_cast<char>(kCpoSetBaudRate));
  // Highest byte first: 9600 is 2580h, so the payload is 01 00 00 25 80.
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((rate >> shift) & 0xFF);
  return s;
}

// Even and odd trade places between the two numberings, so the UART's value cannot be passed on by
// adding one.
uint8_t ComPortParityValue(int parity) {
  switch (parity) {
    case 1:
      return 3;  // even
    case 2:
      return 2;  // odd
    case 3:
      return 4;  // mark
    case 4:
      return 5;  // space
    default:
      return 1;  // none
  }
}

uint8_t ComPortStopValue(int stopBits) {
  return stopBits == 2 ? 2 : 1;
}

bool ComPortServerPayload(ComPortState* state, const uint8_t* data, size_t size) {
  // Every answer but a signature is the code and its value: one byte, or four for the rate.
  if (size < 1 || data[0] < kCpoServerOffset) {
    ++state->ignored;
    return false;
  }
  const int command = data[0] - kCpoServerOffset;
  if (command == kCpoSignature) return true;  // the server's name: any text, nothing to keep
  if (command == kCpoSetBaudRate) {
    if (size != 5) {
      ++state->ignored;
      return false;
    }
    // The casts come before the shifts because a plain byte would be promoted to signed int, where
    // a high byte of 80h or more reaches the sign bit.
    state->baudRate = static_cast<uint32_t>(data[1]) << 24 | static_cast<uint32_t>(data[2]) << 16 |
                      static_cast<uint32_t>(data[3]) << 8 | data[4];
    return true;
  }
  if (command == kCpoFlowControlSuspend || command == kCpoFlowControlResume) {
    if (size != 1) {
      ++state->ignored;
      return false;
    }
    state->suspended = command == kCpoFlowControlSuspend;
    return true;
  }
  // Unknown codes pass through this length check too; those with two bytes are counted in the
  // default case.
  if (size != 2) {
    ++state->ignored;
    return false;
  }
  const uint8_t value = data[1];
  switch (command) {
    case kCpoSetDataSize:
      state->dataSize = value;
      return true;
    case kCpoSetParity:
      state->parity = value;
      return true;
    case kCpoSetStopSize:
      state->stopSize = value;
      return true;
    case kCpoSetControl:
      state->lastControl = value;
      ++state->controlAnswers;
      return true;
    case kCpoNotifyLineState:
      state->lineState = value;
      return true;
    case kCpoNotifyModemState:
      state->modemState = value;
      // The flag tells a reported state of 0, with all modem lines low, from no report yet.
      state->haveModemState = true;
      return true;
    case kCpoSetLineStateMask:
    case kCpoSetModemStateMask:
    case kCpoPurgeData:
      return true;
    default:
      ++state->ignored;
      return false;
  }
}
