// The UART driver: the one open serial port (COM1-COM4), its interrupt routine ComIsr, the
// receive ring (6144 bytes) and transmit ring (2560 bytes), XON/XOFF and CTS flow control,
// carrier, break, DTR and RTS, and the line rate and word format.
//
// State: the single record comPort, shared by ComIsr and the foreground. ComIsr owns rxHead
// and txTail, the foreground owns rxTail and txHead; shared flags are changed by the
// foreground only with interrupts disabled (PcDisableInterrupts). Anyone may read comPort;
// only this component writes it. ComReset() puts it back to the state before the first
// ComOpen (start-up and every test fixture).
//
// Conventions: rates in bit/s; parity 0 none, 1 even, 2 odd, 3 mark; data bits 7 or 8; stop
// bits 1 or 2; port numbers 1-4; pauses in milliseconds of the program's clock.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/dos.h"
#include "platform/events.h"
#include "platform/keyboard.h"

constexpr uint16_t kRxRingSize = 6144;
constexpr uint16_t kTxRingSize = 2560;
constexpr uint16_t kRxHighWaterReset = 4096;
constexpr uint16_t kRxXonBelow = 2720;
// The speed field of the status line while the line's device is gone (unplugged).
constexpr char kLineGoneText[] = "GONE ";

// What ComSetLine found at the port address.
enum UartKind : uint8_t {
  kUartNormal8250 = 0,   // no usable FIFO
  kUart16550Fifo = 1,    // 16550A with its FIFOs enabled
  kUartInoperative = 2,  // no UART answered
};

// The fixed port table: base address and IRQ of COM1-COM4 (index 0 is COM1).
struct ComPortTableRow {
  uint16_t base;
  uint16_t irq;
};
constexpr ComPortTableRow kComPortTable[4] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};

// UART register offsets and bits used by the driver.
constexpr uint16_t kUartRbr = 0, kUartThr = 0, kUartDll = 0, kUartIer = 1, kUartDlm = 1,
                   kUartIir = 2, kUartFcr = 2, kUartLcr = 3, kUartMcr = 4, kUartLsr = 5,
                   kUartMsr = 6;
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kMsrCts = 0x10, kMsrDcd = 0x80;
constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut2 = 0x08, kMcrLoop = 0x10;
constexpr uint8_t kLcrBreak = 0x40, kLcrDlab = 0x80;
constexpr uint16_t kPicMaskPort = 0x21, kPicCommandPort = 0x20;
constexpr uint8_t kPicEoi = 0x20;

using ComIsrFn = void (*)();

struct ComPort {
  int16_t portNumber = 1;     // 1 to 4, from Settings.comPort
  uint16_t base = 0x3F8;      // I/O base
  int16_t irq = 4;            // IRQ line from the port table
  uint16_t picMask = 1 << 4;  // 1 << irq
  uint16_t reg[7] = {};       // base + 0 .. base + 6, precomputed by ComOpen
  ComIsrFn savedIrqVector = nullptr;
  KeyboardHookFn savedKeyboardVector = nullptr;
  DosCriticalHandler savedCriticalVector = nullptr;
  bool vectorsInstalled = false;  // ComOpen has run and ComClose has not
  std::array<uint8_t, kRxRingSize> rxRing{};
  uint16_t rxHead = 0;  // next free slot: ComIsr (and ComGetByte's FIFO poll, disabled)
  uint16_t rxTail = 0;  // next byte to read: foreground
  std::array<uint8_t, kTxRingSize> txRing{};
  uint16_t txHead = 0;  // next free slot: foreground
  uint16_t txTail = 0;  // next byte to send: ComIsr, ComTxKick and ComPurgeTx (disabled)
  uint16_t txBusy = 0;  // a transmitter-empty interrupt is expected
  uint16_t ctsHeld = 0;
  uint8_t remoteXoff = 0;
  uint16_t xoffWaitTicks = 0;  // 10 ms ticks spent paused by the remote
  uint8_t xoffSent = 0;        // we sent XOFF and owe the remote an XON
  uint16_t rxHighWater = kRxHighWaterReset;
  uint8_t honourXoff = 0;
  uint8_t setHighBit = 0;    // mark parity: bit 7 forced on in every byte queued
  uint8_t stripHighBit = 0;  // bit 7 cleared in every byte taken
  uint8_t carrierSeen = 0;
  UartKind uartKind = kUartNormal8250;
  uint8_t ierShadow = 0, mcrShadow = 0, lcrShadow = 0;
  uint16_t lastFormatIndex = 0;  // word-format index last announced to the modem
  uint32_t lastRate = 0;         // rate last announced to the modem
  uint32_t lineRate = 0;         // the port's programmed rate
  uint32_t shownRate = 0;        // the rate the status line's speed field shows
  bool lineAbsent = false;       // the line's device is gone: the speed field says so
  uint32_t linkRate = 0;         // the connection speed reported by the modem
  uint16_t lineStopBits = 1, lineDataBits = 8, lineParity = 0;
  uint32_t rxDropped = 0;  // bytes dropped because the receive ring was full
};
extern ComPort comPort;

// Calls from the driver and the modem layer up into the higher layers. app/ installs them
// (InstallHooks); a null slot does nothing (a null transferAlive: no transfer is running).
struct SerialHooks {
  void (*backgroundPoll)(int activity) = nullptr;  // the terminal's BackgroundPoll
  // The polls of up to count more bytes taken in a row, right after a backgroundPoll(1): it
  // accounts for those that would change nothing but the poll count and returns how many
  // (0 to count); the driver runs backgroundPoll(1) itself for the byte after them.
  int (*backgroundPollQuiet)(int count) = nullptr;
  void (*speedText)(const char* text) = nullptr;  // status-line rate text (BaudText)
  void (*setActivity)() = nullptr;                // the terminal's Activity flag (blanker)
  // The call ended: after a hang-up, after a carrier loss during a transfer, and after the
  // terminal loop saw the carrier drop during a call. The dialer closes the call (its log
  // line, its counters, the connected name).
  void (*endCall)() = nullptr;
  uint8_t (*continuePrompt)() = nullptr;   // the transfer's ContinuePrompt: NAK or CAN
  int16_t* transferAlive = nullptr;        // the transfer's go-on flag
  void (*forceStatusRefresh)() = nullptr;  // the status line is redrawn at the next poll
  int (*scriptDepth)() = nullptr;          // nesting depth of running scripts
  bool (*scriptOnline)() = nullptr;        // a script runs the terminal through ONLINE
};
extern SerialHooks serialHooks;
// Every slot back to null.
void SerialHooksReset();

// Back to the state before the first ComOpen (the UART model is reset separately with
// PcUartReset; the hooks with SerialHooksReset). ComOpen installs the console's KeyboardHook
// and the file services' CriticalErrorHandler itself.
void ComReset();

// Opens the port Settings.comPort: vectors, rings, flow control, then ComSetLine with the
// line parameters in force and ComPurgeTx.
void ComOpen();
// Masks the port's interrupt, restores the vectors, switches the FIFO off. MCR is untouched.
void ComClose();
// Reprograms rate and word format (sending the non-Hayes format and speed commands first).
void ComSetLine(uint32_t rate, uint32_t linkRate, int stopBits, int dataBits, int parity);
// lineRate = BaudClamp(defaultBaud), format from the settings, then ComSetLine.
void ComLineDefaults();
// The interrupt routine, installed on vector 8 + irq by ComOpen.
void ComIsr();

// Queues one byte, waiting while the transmit ring is full (never on an inoperative port).
void ComPutByte(uint8_t byte);
// Queues up to count bytes straight into the ring, as ComPutByte would one by one while the
// transmitter runs and the ring has room; returns how many it queued (0 when the transmitter
// is idle or the ring full: the next byte then goes through ComPutByte, which waits or starts).
size_t ComPutBytesQueued(const uint8_t* data, size_t count);
// Hands what the transmitter has taken from the ring to the line at once, instead of at the
// program's next wait: for the first byte and the end of a block, or a reply, that the peer
// waits for, so that nothing the program does meanwhile (the rest of the block, a status
// line, the next block) holds it back.
void ComPushOut();
// The next received byte (0-255), or -1 when none waits.
int ComGetByte();
// Takes up to max received bytes into out, the same as that many ComGetByte calls in a row
// that each find a byte waiting (high bit stripped, the owed XON, a background poll for every
// byte); stops where the ring is empty, without looking at the line. Returns how many.
size_t ComGetBytes(uint8_t* out, size_t max);
// How many of the bytes waiting in the receive ring (at most max) come before the first one
// that will be taken as value (after the high-bit strip); all of them when none will. Looks
// only at the ring, not at the line, and takes nothing.
size_t ComRxSpanBefore(uint8_t value, size_t max);
// Bytes waiting in the receive ring, 0 to 6143.
uint16_t ComRxCount();
// The next received byte without taking it; meaningful only when ComRxCount() > 0.
uint8_t ComRxPeek();
void ComFlushRx();
void ComPurgeTx();
// Waits until the transmit ring is empty or carrier is lost.
void ComDrainTx();
void ComDrainFlush();
// 1 when carrier (DCD) is present; a loss is confirmed over 100 ms.
int ComCarrier();
// Switches the honouring of a received XOFF on or off.
void ComXoffPause(int on);
// An XOFF through the transmit ring, noted as owing the remote an XON (the capture's pause
// while a slow disk is written); and that XON through the ring when one is owed.
void ComPutXoff();
void ComPutOwedXon();
// Lets go of a transmit hold of CTS flow control (the settings were normalised).
void ComCtsHoldClear();
// The line values ComOpen and the next ComSetLine use (lineRate and the word format), stored
// without programming the UART: start-up, the port dialog, a dialing-directory entry.
void ComStoreLineRate(uint32_t rate);
void ComStoreStopBits(int stopBits);
void ComStoreDataBits(int dataBits);
void ComStoreParity(int parity);
// Bit 7 cleared in every received byte taken, or not (stripHighBit).
void ComSetStripHighBit(bool on);
void ComSendXoffNow();
void ComSendXonNow();
// Shows the "Break" window and holds the line in break for Settings.breakMs.
void ComSendBreak();
void ComDropDtr();
// Waits 1 s, raises DTR and RTS, waits 1 s.
void ComRaiseDtr();
void ComSetRts(int on);
// Starts the transmitter when it is idle; used by ComPutByte and the XOFF rules.
void ComTxKick();
void ComCtsWait();
void ComXoffWatch();

// Prints "UART Status: COMn, " and the kind of UART at a window position (1-based).
void ShowUartStatus(int column, int row);

uint32_t BaudNormalise(uint32_t rate);
uint32_t BaudClamp(uint32_t rate);
// The 5-character rate text ("115k " or "%5ld") into out (at least 6 bytes); returns out.
char* BaudText(uint32_t rate, char* out);

// Rate code of ComSetLine (2 = 300 ... 10 = 115200, 4 for anything unknown) and its divisor.
int ComRateCode(uint32_t rate);
uint16_t ComDivisorForCode(int code);
// True when the rate is one the UART can be programmed for (a divisor of the table).
bool ComRateProgrammable(uint32_t rate);
