// The COM-PORT-OPTION of telnet (option 44): the commands a client sends to a network serial
// port (a console server, ser2net) and the decoding of what the server answers and reports.
// The telnet layer (IAC escaping, negotiation) is libtelnet's; this file only builds and reads
// the payloads of the subnegotiations. The parser takes any bytes: a short, long or unknown
// payload changes nothing but the count of those it ignored.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint8_t kTelnetComPortOption = 44;

// Client to server; the server's answer to each is the same code plus 100.
enum ComPortCommand : uint8_t {
  kCpoSignature = 0,
  kCpoSetBaudRate = 1,
  kCpoSetDataSize = 2,
  kCpoSetParity = 3,
  kCpoSetStopSize = 4,
  kCpoSetControl = 5,
  kCpoNotifyLineState = 6,
  kCpoNotifyModemState = 7,
  kCpoFlowControlSuspend = 8,
  kCpoFlowControlResume = 9,
  kCpoSetLineStateMask = 10,
  kCpoSetModemStateMask = 11,
  kCpoPurgeData = 12,
  kCpoServerOffset = 100,
};

// Values of SET-CONTROL.
enum ComPortControl : uint8_t {
  kCpoFlowNone = 1,
  kCpoBreakOn = 5,
  kCpoBreakOff = 6,
  kCpoDtrOn = 8,
  kCpoDtrOff = 9,
  kCpoRtsOn = 11,
  kCpoRtsOff = 12,
};

// What the server has said so far.
struct ComPortState {
  uint32_t baudRate = 0;    // last SET-BAUDRATE answer (0: none yet)
  uint8_t dataSize = 0;     // last SET-DATASIZE answer
  uint8_t parity = 0;       // last SET-PARITY answer (1 none, 2 odd, 3 even, 4 mark, 5 space)
  uint8_t stopSize = 0;     // last SET-STOPSIZE answer (1 one, 2 two, 3 one and a half)
  uint8_t lastControl = 0;  // last SET-CONTROL answer
  int controlAnswers = 0;   // SET-CONTROL answers received
  bool haveModemState = false;
  uint8_t modemState = 0;  // NOTIFY-MODEMSTATE: DCD 80h, RI 40h, DSR 20h, CTS 10h, deltas
  uint8_t lineState = 0;   // NOTIFY-LINESTATE (break, framing, parity, overrun bits)
  bool suspended = false;  // FLOWCONTROL-SUSPEND: the client holds its data until RESUME
  int ignored = 0;         // payloads that were empty, short, too long or unknown
};

// The payload of a client command with a 1-byte value, or a 4-byte rate (network order).
std::string ComPortCommandBytes(ComPortCommand command, uint8_t value);
std::string ComPortBaudBytes(uint32_t rate);
// The COM-PORT-OPTION parity value of the UART's parity (0 none, 1 even, 2 odd, 3 mark,
// 4 space), and the stop-size value of the stop bits.
uint8_t ComPortParityValue(int parity);
uint8_t ComPortStopValue(int stopBits);

// Takes one subnegotiation payload of option 44 sent by the server (its first byte is the
// command code). Returns false when the payload was ignored.
bool ComPortServerPayload(ComPortState* state, const uint8_t* data, size_t size);
