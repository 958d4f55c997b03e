// The UART driver: opening, closing and programming the port, the interrupt routine, the two
// rings and the flow control between them and the line.
#include "serial/uart.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/timing.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/events.h"
#include "platform/uart_model.h"
#include "serial/modem.h"

constinit ComPort comPort{};
constinit SerialHooks serialHooks{};

namespace {

constexpr uint8_t kPcjrModel = 0xFD;
constexpr uint32_t kProgrammableRates[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 115200};

uint8_t In(int reg) {
  return PcInPort(comPort.reg[reg]);
}
void Out(int reg, uint8_t v) {
  PcOutPort(comPort.reg[reg], v);
}
// Register accesses of ComSetLine are each followed by 2 ms, as slow UARTs need.
uint8_t SlowIn(int reg) {
  uint8_t v = In(reg);
  DelayMs(2);
  return v;
}
void SlowOut(int reg, uint8_t v) {
  Out(reg, v);
  DelayMs(2);
}
uint8_t SlowInPort(uint16_t port) {
  uint8_t v = PcInPort(port);
  DelayMs(2);
  return v;
}
void SlowOutPort(uint16_t port, uint8_t v) {
  PcOutPort(port, v);
  DelayMs(2);
}

bool CtsFlow() {
  return FlagOn(Settings.ctsFlow);
}
uint8_t XonChar() {
  return static_cast<uint8_t>(Settings.xonChar);
}
uint8_t XoffChar() {
  return static_cast<uint8_t>(Settings.xoffChar);
}

// The rings are not a power of two long: an index steps and wraps by a compare, not a
// division, since it moves once for every byte on the line.
uint16_t RxNext(uint16_t i) {
  return static_cast<uint16_t>(i + 1 == kRxRingSize ? 0 : i + 1);
}
uint16_t TxNext(uint16_t i) {
  return static_cast<uint16_t>(i + 1 == kTxRingSize ? 0 : i + 1);
}

uint16_t RxCountRaw() {
  return comPort.rxHead >= comPort.rxTail
             ? static_cast<uint16_t>(comPort.rxHead - comPort.rxTail)
             : static_cast<uint16_t>(comPort.rxHead + kRxRingSize - comPort.rxTail);
}
uint16_t TxCountRaw() {
  return comPort.txHead >= comPort.txTail
             ? static_cast<uint16_t>(comPort.txHead - comPort.txTail)
             : static_cast<uint16_t>(comPort.txHead + kTxRingSize - comPort.txTail);
}
bool TxEmpty() {
  return comPort.txHead == comPort.txTail;
}

// Free room of the receive ring, for the UART model's intake from a host back end.
size_t RxRoom() {
  return static_cast<size_t>(kRxRingSize - 1 - RxCountRaw());
}

// Stores a received byte; a full ring drops it (the high-water XOFF should prevent that).
void RxStore(uint8_t b) {
  uint16_t next = RxNext(comPort.rxHead);
  if (next == comPort.rxTail) {
    ++comPort.rxDropped;
    return;
  }
  comPort.rxRing[comPort.rxHead] = b;
  comPort.rxHead = next;
}

// While the remote's XON/XOFF is honoured, an XON that finds the transmission running (the
// remote's second XOFF has already resumed it, or the pause timed out) is flow control all the
// same: stored, it would stand in the receive ring as if the remote had sent data or a reply.
bool FlowControlByte(uint8_t b) {
  return comPort.honourXoff && b == XonChar();
}

// Stores a run of received bytes, each as RxStore would.
void RxStoreRun(const uint8_t* data, size_t count) {
  uint16_t head = comPort.rxHead;
  const uint16_t tail = comPort.rxTail;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t next = RxNext(head);
    if (next == tail) {
      comPort.rxDropped += static_cast<uint32_t>(count - i);  // full: the rest is lost too
      break;
    }
    comPort.rxRing[head] = data[i];
    head = next;
  }
  comPort.rxHead = head;
}

// ctsFlow is the CTS flow-control setting, read once per interrupt.
void CtsUpdate(bool ctsFlow) {
  uint8_t msr = In(kUartMsr);
  comPort.ctsHeld = (ctsFlow && !(msr & kMsrCts)) ? 1 : 0;
}

void IsrTransmit() {
  if (TxEmpty() || comPort.remoteXoff || comPort.ctsHeld) {
    comPort.txBusy = 0;
    return;
  }
  // Up to five bytes into a FIFO, one into a plain holding register, as one string output
  // (two when the run wraps round the end of the ring).
  const uint16_t pending = TxCountRaw();
  uint16_t n = comPort.uartKind == kUart16550Fifo ? 5 : 1;
  if (n > pending) n = pending;
  uint16_t first = static_cast<uint16_t>(kTxRingSize - comPort.txTail);
  if (first > n) first = n;
  PcOutPortString(comPort.reg[kUartThr], &comPort.txRing[comPort.txTail], first);
  if (n > first) PcOutPortString(comPort.reg[kUartThr], &comPort.txRing[0], n - first);
  const uint16_t tail = static_cast<uint16_t>(comPort.txTail + n);
  comPort.txTail = static_cast<uint16_t>(tail >= kTxRingSize ? tail - kTxRingSize : tail);
  comPort.txBusy = 1;
}

enum class IsrStep { kStatus, kIdentify, kTransmit, kReceive, kLeave };

// A receive burst takes at most this many bytes.
constexpr size_t kBurstBytes = 7;

IsrStep IsrReceive() {
  uint8_t buf[kBurstBytes];
  uint8_t* run = buf;
  run[0] = In(kUartRbr);
  // Any received byte resumes a transmission paused by the remote, and is itself dropped.
  if (!comPort.ctsHeld && comPort.remoteXoff) {
    comPort.remoteXoff = 0;
    comPort.xoffWaitTicks = 0;
    return comPort.txBusy == 0 ? IsrStep::kTransmit : IsrStep::kStatus;
  }
  const bool honour = comPort.honourXoff != 0;
  if (!honour) {
    // Every byte is stored: the first, then one run of up to six that ends on an LSR without
    // data (a store never makes rxHead equal rxTail: a full ring drops the byte instead).
    RxStore(run[0]);
    if (comPort.uartKind != kUart16550Fifo || comPort.rxHead == comPort.rxTail)
      return IsrStep::kStatus;
    const size_t want = kBurstBytes - 1;
    if (static_cast<size_t>(kRxRingSize - comPort.rxHead) >= want && RxRoom() >= want) {
      const size_t n =
          PcInPortReceiveRun(comPort.reg[kUartRbr], &comPort.rxRing[comPort.rxHead], want, -1, -1);
      const uint16_t head = static_cast<uint16_t>(comPort.rxHead + n);
      comPort.rxHead = head == kRxRingSize ? 0 : head;
    } else {
      RxStoreRun(buf, PcInPortReceiveRun(comPort.reg[kUartRbr], buf, want, -1, -1));
    }
    return IsrStep::kStatus;
  }
  const uint8_t xoff = XoffChar(), xon = XonChar();
  // After the first byte the burst goes on while LSR shows data: the UART hands over those
  // reads as runs that end after an honoured XOFF or XON, so that such a byte meets its rule
  // below before anything after it is read.
  const int stopA = honour ? xoff : -1, stopB = honour ? xon : -1;
  size_t n = 1, taken = 1;
  bool more = true;     // the reads so far did not end on an LSR that found no data
  bool inRing = false;  // the run was read straight into the ring at rxHead
  for (;;) {
    // No flow-control byte before the last of a run: it ends after one.
    if (inRing) {
      comPort.rxHead = static_cast<uint16_t>(comPort.rxHead + n - 1);
    } else {
      RxStoreRun(run, n - 1);
    }
    const uint8_t b = run[n - 1];
    if (honour && b == xoff) {
      comPort.remoteXoff = 1;
      return IsrStep::kStatus;
    }
    if (!FlowControlByte(b)) RxStore(b);
    if (!more || comPort.uartKind != kUart16550Fifo || comPort.rxHead == comPort.rxTail ||
        taken >= kBurstBytes)
      return IsrStep::kStatus;
    const size_t want = kBurstBytes - taken;
    // A run that fits before the end of the ring and inside its room is read straight into
    // it; the slots after rxHead are free, so only what is stored moves rxHead.
    inRing = static_cast<size_t>(kRxRingSize - comPort.rxHead) >= want && RxRoom() >= want;
    run = inRing ? &comPort.rxRing[comPort.rxHead] : buf;
    n = PcInPortReceiveRun(comPort.reg[kUartRbr], run, want, stopA, stopB);
    if (n == 0) return IsrStep::kStatus;
    taken += n;
    // A run that ended on a flow-control byte read no LSR after it; any other run ended on
    // an LSR without data or on the burst limit.
    more = honour && (run[n - 1] == xoff || run[n - 1] == xon);
  }
}

void XoffResume() {
  comPort.remoteXoff = 0;
  comPort.xoffWaitTicks = 0;
  ComFlushRx();
  comPort.txBusy = 0;
  ComTxKick();
}

// The status line's speed field: the rate, or kLineGoneText while the line's device is away.
void ShowSpeed() {
  char text[6];
  if (serialHooks.speedText)
    serialHooks.speedText(comPort.lineAbsent ? kLineGoneText : BaudText(comPort.shownRate, text));
}

// Follows the line's device going away and coming back; the speed field shows it.
void WatchLinePresence() {
  const bool absent = PcUartLineAbsent(comPort.portNumber);
  if (absent == comPort.lineAbsent) return;
  comPort.lineAbsent = absent;
  ShowSpeed();
}

int ValidPort(int n) {
  return (n >= 1 && n <= 4) ? n : 1;
}

}  // namespace

void ComReset() {
  comPort = ComPort{};
}

void SerialHooksReset() {
  serialHooks = SerialHooks{};
}

// ---- Rates -----------------------------------------------------------------------------

uint32_t BaudNormalise(uint32_t rate) {
  switch (rate) {
    case 19:
      return 19200;
    case 38:
      return 38400;
    case 115:
      return 115200;
    case 300:
    case 1200:
    case 2400:
    case 4800:
    case 9600:
    case 19200:
    case 38400:
    case 115200:
      return rate;
    default:
      return static_cast<uint32_t>(Settings.defaultBaud);
  }
}

uint32_t BaudClamp(uint32_t rate) {
  uint32_t maxBaud = static_cast<uint32_t>(Settings.maxBaud);
  uint32_t minBaud = static_cast<uint32_t>(Settings.minBaud);
  if (rate >= maxBaud) rate = maxBaud;
  if (!(rate > minBaud)) rate = minBaud;
  return rate;
}

char* BaudText(uint32_t rate, char* out) {
  if (rate >= 100000) {
    std::memcpy(out, "115k ", 6);
  } else {
    std::snprintf(out, 6, "%5ld", static_cast<long>(rate));
  }
  return out;
}

int ComRateCode(uint32_t rate) {
  switch (rate) {
    case 300:
      return 2;
    case 2400:
      return 5;
    case 4800:
      return 6;
    case 9600:
      return 7;
    case 19200:
      return 8;
    case 38400:
      return 9;
    case 115200:
      return 10;
    default:
      return 4;
  }
}

uint16_t ComDivisorForCode(int code) {
  static constexpr uint16_t kDivisors[11] = {96, 96, 384, 192, 96, 48, 24, 12, 6, 3, 1};
  return (code >= 0 && code <= 10) ? kDivisors[code] : 96;
}

bool ComRateProgrammable(uint32_t rate) {
  for (uint32_t r : kProgrammableRates)
    if (r == rate) return true;
  return false;
}

// ---- Open, close, program --------------------------------------------------------------

void ComOpen() {
  comPort.savedCriticalVector = nullptr;
  DosSetCriticalHandler(CriticalErrorHandler);
  int n = ValidPort(Settings.comPort);
  comPort.portNumber = static_cast<int16_t>(n);
  bool pcjr = PcMachineModel() == kPcjrModel;
  uint16_t base;
  if (pcjr) {
    base = BiosDataWord(2 * (n - 1));
  } else {
    base = CommandPortBase[n] ? CommandPortBase[n] : kComPortTable[n - 1].base;
    comPort.savedKeyboardVector = PcKeyboardHookInstalled();
    PcSetKeyboardHook(KeyboardHook);
  }
  comPort.base = base;
  // The IRQ comes from the table row of the base; a base in no row keeps the port's own row
  // but answers nothing, so the port is found inoperative.
  int irq = kComPortTable[n - 1].irq;
  for (const ComPortTableRow& row : kComPortTable)
    if (row.base == base) irq = row.irq;
  if (!pcjr && CommandPortIrq[n] >= 0 && CommandPortIrq[n] <= 7) irq = CommandPortIrq[n];
  comPort.irq = static_cast<int16_t>(irq);
  comPort.picMask = static_cast<uint16_t>(1u << irq);
  comPort.txHead = comPort.txTail = 0;
  comPort.xoffSent = 0;
  comPort.rxHead = comPort.rxTail = 0;
  comPort.rxHighWater = kRxHighWaterReset;
  for (int i = 0; i < 7; ++i) comPort.reg[i] = static_cast<uint16_t>(base + i);
  // The host line behind the port (the virtual modem, a device, ...), kept across re-opens.
  PcUartAttachFromHost(n);
  PcUartSetReceiveRoom(n, RxRoom);
  comPort.savedIrqVector = PcGetVector(8 + irq);
  PcSetVector(8 + irq, ComIsr);
  comPort.vectorsInstalled = true;
  ComSetLine(comPort.lineRate, comPort.lineRate, comPort.lineStopBits, comPort.lineDataBits,
             comPort.lineParity);
  ComPurgeTx();
}

void ComClose() {
  if (!comPort.vectorsInstalled) return;
  PcDisableInterrupts();
  uint8_t ier = In(kUartIer);
  Out(kUartIer, ier & 0xF0);
  uint8_t mask = PcInPort(kPicMaskPort);
  PcOutPort(kPicMaskPort, static_cast<uint8_t>(mask | comPort.picMask));
  PcEnableInterrupts();
  PcSetVector(8 + comPort.irq, comPort.savedIrqVector);
  DosSetCriticalHandler(comPort.savedCriticalVector);
  if (PcMachineModel() != kPcjrModel) PcSetKeyboardHook(comPort.savedKeyboardVector);
  Out(kUartFcr, 0x00);
  comPort.vectorsInstalled = false;
}

void ComSetLine(uint32_t rate, uint32_t linkRate, int stopBits, int dataBits, int parity) {
  // Values out of range (a damaged entry, a script) fall back to 8-N-1 parts so that no
  // table below is indexed outside its rows.
  if (stopBits != 1 && stopBits != 2) stopBits = 1;
  if (dataBits != 7 && dataBits != 8) dataBits = 8;
  if (parity < 0 || parity > 3) parity = 0;
  comPort.linkRate = linkRate;
  int code = ComRateCode(rate);
  comPort.shownRate = rate;
  ShowSpeed();
  uint16_t format = static_cast<uint16_t>((dataBits - 7) * 4 + parity);
  if (format != comPort.lastFormatIndex) {
    ModemSend(Settings.formatCommand[format]);
    comPort.lastFormatIndex = format;
  }
  if (rate != comPort.lastRate) {
    ModemSend(Settings.speedCommand[code - 2]);
    comPort.lastRate = rate;
  }
  uint8_t lcv = dataBits == 7 ? 0x02 : 0x03;
  if (stopBits == 2) lcv |= 0x04;
  if (parity == 1) lcv |= 0x18;
  if (parity == 2) lcv |= 0x08;
  comPort.setHighBit = comPort.stripHighBit = 0;
  if (parity == 3) comPort.setHighBit = comPort.stripHighBit = 1;
  if (FlagOn(Settings.stripEighthBit)) comPort.stripHighBit = 1;
  ComDrainTx();
  comPort.uartKind = kUartNormal8250;
  comPort.xoffWaitTicks = 0;
  comPort.remoteXoff = 0;
  comPort.ierShadow = SlowIn(kUartIer);
  SlowOut(kUartIer, comPort.ierShadow & 0xF0);
  // The PCjr's BIOS serial service is not part of this machine: its port is programmed
  // through the divisor like the others.
  SlowOut(kUartFcr, 0x00);
  uint8_t iir = SlowIn(kUartIir);
  if (iir & 0xF8) {
    comPort.uartKind = kUartInoperative;
    ConPrintf("\r\nCOM Port %d is inoperative.\r\n", comPort.portNumber);
    const char* why = PcUartAttachError(comPort.portNumber);
    if (why && *why) ConPrintf("(%s)\r\n", why);
    DelayMs(5000);
  } else {
    SlowOut(kUartFcr, 0x41);
    iir = SlowIn(kUartIir);
    if ((iir & 0xF8) && (iir & 0xF0) == 0xC0) comPort.uartKind = kUart16550Fifo;
  }
  uint16_t divisor = ComDivisorForCode(code);
  SlowOut(kUartLcr, kLcrDlab);
  SlowOut(kUartDlm, static_cast<uint8_t>(divisor >> 8));
  SlowOut(kUartDll, static_cast<uint8_t>(divisor & 0xFF));
  SlowOut(kUartLcr, lcv);
  comPort.lcrShadow = lcv;
  SlowIn(kUartMsr);
  SlowIn(kUartIir);
  SlowIn(kUartRbr);
  SlowIn(kUartLsr);
  comPort.mcrShadow = SlowIn(kUartMcr) & static_cast<uint8_t>(~kMcrLoop);
  SlowOut(kUartMcr, comPort.mcrShadow | kMcrDtr | kMcrRts | kMcrOut2);
  PcDisableInterrupts();
  uint8_t mask = SlowInPort(kPicMaskPort);
  SlowOutPort(kPicMaskPort, static_cast<uint8_t>(mask & ~comPort.picMask));
  PcEnableInterrupts();
  comPort.ierShadow = SlowIn(kUartIer) | 0x0F;
  SlowOut(kUartIer, comPort.ierShadow);
  DelayMs(5);
}

void ComLineDefaults() {
  comPort.lineRate = BaudClamp(static_cast<uint32_t>(Settings.defaultBaud));
  comPort.lineStopBits = static_cast<uint16_t>(Settings.stopBits == 2 ? 2 : 1);
  comPort.lineDataBits = static_cast<uint16_t>(Settings.dataBits == 7 ? 7 : 8);
  comPort.lineParity =
      static_cast<uint16_t>(Settings.parity >= 0 && Settings.parity <= 3 ? Settings.parity : 0);
  ComSetLine(comPort.lineRate, comPort.lineRate, comPort.lineStopBits, comPort.lineDataBits,
             comPort.lineParity);
}

// ---- The interrupt routine -------------------------------------------------------------

namespace {

// What the interrupt identification (IIR bits 0-3) leads to.
IsrStep Identify(uint8_t id, bool ctsFlow, uint16_t prevHeld) {
  switch (id) {
    case 0x00:  // modem status
      CtsUpdate(ctsFlow);
      return (ctsFlow && prevHeld) ? IsrStep::kTransmit : IsrStep::kIdentify;
    case 0x01:  // nothing pending; CTS back after a hold restarts the transmitter
      return (!prevHeld || comPort.ctsHeld) ? IsrStep::kLeave : IsrStep::kTransmit;
    case 0x02:
      return IsrStep::kTransmit;
    case 0x04:
    case 0x0C:
      return IsrStep::kReceive;
    case 0x06:
      In(kUartLsr);
      return IsrStep::kStatus;
    default:
      In(kUartMsr);
      In(kUartLsr);
      return IsrStep::kStatus;
  }
}

// After a transmission: the CTS update and the identification, and the transmissions that
// follow for as long as the UART asks for bytes, handed to the UART as one run. A FIFO takes
// five bytes each time; the run stops before a piece that would wrap round the end of the
// ring, which IsrTransmit then sends.
IsrStep IsrTransmitRun(bool ctsFlow) {
  size_t count = 0;
  const uint16_t pending = TxCountRaw();
  if (comPort.uartKind == kUart16550Fifo && !comPort.remoteXoff && pending > 0) {
    count = std::min<size_t>(pending, kTxRingSize - comPort.txTail);
    if (count < pending) count -= count % 5;
  }
  uint8_t msr = 0, iir = 0;
  const size_t sent = PcOutPortTransmitRun(comPort.reg[kUartThr], &comPort.txRing[comPort.txTail],
                                           count, 5, ctsFlow ? kMsrCts : 0, &msr, &iir);
  if (sent > 0) {
    const size_t tail = comPort.txTail + sent;
    comPort.txTail = static_cast<uint16_t>(tail >= kTxRingSize ? tail - kTxRingSize : tail);
    comPort.txBusy = 1;
  }
  comPort.ctsHeld = (ctsFlow && !(msr & kMsrCts)) ? 1 : 0;
  return Identify(iir & 0x0F, ctsFlow, 0);
}

// After a receive burst: the CTS update and the identification, and while every byte is
// stored (a FIFO, the remote's XON/XOFF not honoured, no paused transmission), the bursts
// that follow for as long as the UART shows received data and the ring has room for a whole
// burst before its end, handed to the UART as one run read straight into the ring.
IsrStep IsrReceiveRun(bool ctsFlow, uint16_t prevHeld) {
  size_t room = 0;
  if (comPort.uartKind == kUart16550Fifo && !comPort.honourXoff && !comPort.remoteXoff)
    room = std::min(static_cast<size_t>(kRxRingSize - comPort.rxHead), RxRoom());
  uint8_t msr = 0, iir = 0;
  const size_t n = PcInPortReceiveBursts(comPort.reg[kUartRbr], &comPort.rxRing[comPort.rxHead],
                                         room, kBurstBytes, &msr, &iir);
  const size_t head = comPort.rxHead + n;
  comPort.rxHead = static_cast<uint16_t>(head == kRxRingSize ? 0 : head);
  comPort.ctsHeld = (ctsFlow && !(msr & kMsrCts)) ? 1 : 0;
  return Identify(iir & 0x0F, ctsFlow, prevHeld);
}

}  // namespace

void ComIsr() {
  PcDisableInterrupts();
  const bool ctsFlow = CtsFlow();
  uint16_t prevHeld = comPort.ctsHeld;
  IsrStep step = IsrStep::kStatus;
  // Each pass services one condition; the bound only guards against a UART that never
  // stops reporting one.
  for (int guard = 0; step != IsrStep::kLeave && guard < 100000; ++guard) {
    switch (step) {
      case IsrStep::kStatus:
        CtsUpdate(ctsFlow);
        step = IsrStep::kIdentify;
        break;
      case IsrStep::kIdentify:
        step = Identify(In(kUartIir) & 0x0F, ctsFlow, prevHeld);
        break;
      case IsrStep::kTransmit:
        IsrTransmit();
        prevHeld = 0;
        step = IsrTransmitRun(ctsFlow);
        break;
      case IsrStep::kReceive:
        step = IsrReceive();
        if (step == IsrStep::kStatus) step = IsrReceiveRun(ctsFlow, prevHeld);
        break;
      case IsrStep::kLeave:
        break;
    }
  }
  if (RxCountRaw() > comPort.rxHighWater) {
    ComSendXoffNow();
    comPort.txBusy = 1;
    comPort.rxHighWater = static_cast<uint16_t>(comPort.rxHighWater + 1024);
  }
  PcOutPort(kPicCommandPort, kPicEoi);
  PcEnableInterrupts();
}

// ---- Transmit --------------------------------------------------------------------------

void ComTxKick() {
  if (comPort.uartKind == kUartInoperative) return;
  ComCtsWait();
  PcDisableInterrupts();
  if (!comPort.txBusy && !comPort.remoteXoff && !TxEmpty()) {
    comPort.txBusy = 1;
    Out(kUartThr, comPort.txRing[comPort.txTail]);
    comPort.txTail = TxNext(comPort.txTail);
  }
  PcEnableInterrupts();
}

void ComCtsWait() {
  if (!CtsFlow()) return;
  for (int pauses = 1; comPort.ctsHeld; ++pauses) {
    DelayMs(50);
    // While a script runs nobody may be there to see the line stuck: after ten seconds the
    // transmitter goes on, as a full transmit ring's wait does.
    if (pauses >= 200 && serialHooks.scriptDepth && serialHooks.scriptDepth() > 0) {
      comPort.ctsHeld = 0;
      break;
    }
    if (pauses % 100 == 0) {
      PcDisableInterrupts();
      uint8_t msr = In(kUartMsr);
      comPort.ctsHeld = (msr & kMsrCts) ? 0 : 1;
      if (!(msr & kMsrDcd)) comPort.ctsHeld = 0;
      PcEnableInterrupts();
    }
  }
}

void ComPutByte(uint8_t byte) {
  uint16_t next = TxNext(comPort.txHead);
  int pauses = 0;
  while (next == comPort.txTail && comPort.uartKind != kUartInoperative) {
    // A 50 ms pause that ends as soon as the interrupt has made room.
    PcPoll();
    for (int ms = 0; ms < 50 && next == comPort.txTail; ++ms) DelayMs(1);
    if (next != comPort.txTail) break;
    if (++pauses >= 200) {
      // Ten seconds without room: restart the transmitter whatever it waits for.
      comPort.txBusy = 0;
      comPort.xoffWaitTicks = 0;
      comPort.remoteXoff = 0;
      ComTxKick();
    }
  }
  if (comPort.setHighBit) byte |= 0x80;
  comPort.txRing[comPort.txHead] = byte;
  comPort.txHead = next;
  if (!comPort.txBusy) ComTxKick();
}

size_t ComPutBytesQueued(const uint8_t* data, size_t count) {
  if (!comPort.txBusy || comPort.uartKind == kUartInoperative) return 0;
  const size_t n = std::min(count, static_cast<size_t>(kTxRingSize - 1 - TxCountRaw()));
  // The run goes in as at most two pieces: up to the end of the ring, then from its start.
  const uint16_t head = comPort.txHead;
  const size_t first = std::min(n, static_cast<size_t>(kTxRingSize - head));
  uint8_t* ring = comPort.txRing.data();
  std::memcpy(ring + head, data, first);
  std::memcpy(ring, data + first, n - first);
  if (comPort.setHighBit) {
    for (size_t i = 0; i < first; ++i) ring[head + i] |= 0x80;
    for (size_t i = 0; i < n - first; ++i) ring[i] |= 0x80;
  }
  const size_t next = head + n;
  comPort.txHead = static_cast<uint16_t>(next >= kTxRingSize ? next - kTxRingSize : next);
  return n;
}

void ComPushOut() {
  if (comPort.uartKind != kUartInoperative) PcFlushHeldOutput();
}

void ComPurgeTx() {
  PcDisableInterrupts();
  comPort.txTail = comPort.txHead;
  comPort.xoffWaitTicks = 0;
  comPort.txBusy = 0;
  comPort.remoteXoff = 0;
  PcEnableInterrupts();
}

void ComDrainTx() {
  if (comPort.uartKind == kUartInoperative) return;
  for (;;) {
    // With the transmitter interrupt off (a command sent before the port is programmed)
    // nothing would ever empty the ring: the bytes go out once the interrupt is on.
    if (!(In(kUartIer) & 0x02)) return;
    ComCtsWait();
    ComXoffWatch();
    if (TxEmpty()) return;
    if (!ComCarrier()) return;
    PcPoll();
    if (TxEmpty()) return;
    DelayMs(1);
  }
}

void ComDrainFlush() {
  ComDrainTx();
  ComFlushRx();
}

// ---- Receive ---------------------------------------------------------------------------

namespace {

int TakeByte() {
  uint8_t b = comPort.rxRing[comPort.rxTail];
  comPort.rxTail = RxNext(comPort.rxTail);
  if (comPort.stripHighBit) b &= 0x7F;
  if (comPort.xoffSent && RxCountRaw() < kRxXonBelow) ComSendXonNow();
  return b;
}

// Copies n waiting bytes (n <= the count) out of the ring and steps rxTail past them.
void CopyOut(uint8_t* out, size_t n) {
  const uint16_t tail = comPort.rxTail;
  const size_t first = std::min(n, static_cast<size_t>(kRxRingSize - tail));
  std::memcpy(out, comPort.rxRing.data() + tail, first);
  std::memcpy(out + first, comPort.rxRing.data(), n - first);
  if (comPort.stripHighBit) {
    for (size_t i = 0; i < n; ++i) out[i] &= 0x7F;
  }
  const size_t next = tail + n;
  comPort.rxTail = static_cast<uint16_t>(next >= kRxRingSize ? next - kRxRingSize : next);
}

// n TakeByte calls in a row (n <= the count): the owed XON goes out right after the byte
// that leaves fewer than 2720 waiting, as it would one byte at a time.
void TakeRun(uint8_t* out, size_t n) {
  if (comPort.xoffSent) {
    const size_t waiting = RxCountRaw();
    const size_t xonAfter = waiting >= kRxXonBelow ? waiting - kRxXonBelow + 1 : 1;
    if (xonAfter <= n) {
      CopyOut(out, xonAfter);
      ComSendXonNow();
      out += xonAfter;
      n -= xonAfter;
    }
  }
  CopyOut(out, n);
}

}  // namespace

int ComGetByte() {
  bool polled = false;
  for (;;) {
    if (comPort.rxHead != comPort.rxTail) {
      int b = TakeByte();
      if (serialHooks.backgroundPoll) serialHooks.backgroundPoll(1);
      return b;
    }
    // Nothing in the ring: let the machine deliver what has arrived meanwhile.
    if (!polled) {
      polled = true;
      PcPoll();
      continue;
    }
    if (comPort.uartKind != kUart16550Fifo) break;
    // A byte may sit in the FIFO below its trigger level.
    PcDisableInterrupts();
    if (comPort.rxHead != comPort.rxTail) {
      PcEnableInterrupts();
      continue;
    }
    if (!(In(kUartLsr) & kLsrDataReady)) {
      PcEnableInterrupts();
      break;
    }
    uint8_t b = In(kUartRbr);
    if (comPort.remoteXoff) {
      comPort.remoteXoff = 0;
      comPort.xoffWaitTicks = 0;
      PcEnableInterrupts();
      ComTxKick();
      continue;
    }
    if (comPort.honourXoff && b == XoffChar()) {
      comPort.remoteXoff = 1;
    } else if (!FlowControlByte(b)) {
      RxStore(b);
    }
    PcEnableInterrupts();
  }
  ComSendXonNow();
  ComXoffWatch();
  if (serialHooks.backgroundPoll) serialHooks.backgroundPoll(0);
  return -1;
}

size_t ComGetBytes(uint8_t* out, size_t max) {
  size_t got = 0;
  while (got < max && comPort.rxHead != comPort.rxTail) {
    // The first byte of a stretch is taken and polled as ComGetByte does it.
    out[got++] = static_cast<uint8_t>(TakeByte());
    if (serialHooks.backgroundPoll) serialHooks.backgroundPoll(1);
    size_t run = std::min(max - got, static_cast<size_t>(RxCountRaw()));
    if (serialHooks.backgroundPoll) {
      // The bytes after it whose polls would only count go in one piece. Those polls touch
      // nothing that taking a byte touches, so accounting for them first changes nothing.
      const int quiet = serialHooks.backgroundPollQuiet
                            ? serialHooks.backgroundPollQuiet(static_cast<int>(run))
                            : 0;
      run = std::min(run, static_cast<size_t>(std::max(quiet, 0)));
    }
    TakeRun(out + got, run);
    got += run;
  }
  return got;
}

size_t ComRxSpanBefore(uint8_t value, size_t max) {
  const size_t waiting = std::min(max, static_cast<size_t>(RxCountRaw()));
  const uint8_t mask = comPort.stripHighBit ? 0x7F : 0xFF;
  const uint16_t tail = comPort.rxTail;
  // The waiting bytes lie in at most two pieces of the ring: up to its end, then from its start.
  const size_t first = std::min(waiting, static_cast<size_t>(kRxRingSize - tail));
  const auto scan = [&](const uint8_t* data, size_t n) -> size_t {
    if (mask == 0xFF) {
      const void* at = std::memchr(data, value, n);
      return at ? static_cast<size_t>(static_cast<const uint8_t*>(at) - data) : n;
    }
    for (size_t i = 0; i < n; ++i)
      if ((data[i] & mask) == value) return i;
    return n;
  };
  const size_t inFirst = scan(comPort.rxRing.data() + tail, first);
  if (inFirst < first) return inFirst;
  return first + scan(comPort.rxRing.data(), waiting - first);
}

uint16_t ComRxCount() {
  if (comPort.rxHead == comPort.rxTail) PcPoll();
  return RxCountRaw();
}

uint8_t ComRxPeek() {
  return comPort.rxRing[comPort.rxTail];
}

void ComFlushRx() {
  PcDisableInterrupts();
  comPort.rxTail = comPort.rxHead;
  comPort.rxHighWater = kRxHighWaterReset;
  PcEnableInterrupts();
}

void ComXoffWatch() {
  if (comPort.remoteXoff != 1) return;
  DelayMs(10);
  if (KeyPeekRaw()) {
    XoffResume();
    return;
  }
  ++comPort.xoffWaitTicks;
  bool fixedDte = Settings.fixedDteRate[0] != 'F';
  if (comPort.xoffWaitTicks > 6000 || (comPort.xoffWaitTicks > 1000 && !fixedDte)) XoffResume();
}

// ---- Flow control, carrier, modem lines ------------------------------------------------

void ComXoffPause(int on) {
  comPort.honourXoff = on ? 1 : 0;
}

void ComPutXoff() {
  ComPutByte(XoffChar());
  comPort.xoffSent = 1;
}

void ComPutOwedXon() {
  if (!comPort.xoffSent) return;
  ComPutByte(XonChar());
  comPort.xoffSent = 0;
}

void ComCtsHoldClear() {
  comPort.ctsHeld = 0;
}

void ComStoreLineRate(uint32_t rate) {
  comPort.lineRate = rate;
}

void ComStoreStopBits(int stopBits) {
  comPort.lineStopBits = static_cast<uint16_t>(stopBits);
}

void ComStoreDataBits(int dataBits) {
  comPort.lineDataBits = static_cast<uint16_t>(dataBits);
}

void ComStoreParity(int parity) {
  comPort.lineParity = static_cast<uint16_t>(parity);
}

void ComSetStripHighBit(bool on) {
  comPort.stripHighBit = on ? 1 : 0;
}

void ComSendXoffNow() {
  Out(kUartThr, XoffChar());
  comPort.xoffSent = 1;
}

void ComSendXonNow() {
  if (!comPort.xoffSent) return;
  Out(kUartThr, XonChar());
  comPort.rxHighWater = kRxHighWaterReset;
  comPort.xoffSent = 0;
}

int ComCarrier() {
  // The carrier is watched by every poll, and with it whether the device is there at all.
  WatchLinePresence();
  // A port with no line has nobody at the far end: no carrier, whatever an absent UART's
  // status register reads as.
  if (comPort.uartKind == kUartInoperative) {
    comPort.carrierSeen = 0;
    return 0;
  }
  if (In(kUartMsr) & kMsrDcd) {
    comPort.carrierSeen = 1;
    return 1;
  }
  if (comPort.carrierSeen) {
    // A loss counts only when it lasts 100 ms.
    for (int i = 0; i < 5; ++i) {
      DelayMs(20);
      if (In(kUartMsr) & kMsrDcd) {
        comPort.carrierSeen = 1;
        return 1;
      }
    }
  }
  comPort.carrierSeen = 0;
  return 0;
}

void ComSendBreak() {
  WinOpen(15, 8, 66, 14, "");
  ConPrintAt(21, 3, "Break");
  GotoXY(50, 5);
  PcDisableInterrupts();
  uint8_t lcr = SlowIn(kUartLcr);
  SlowOut(kUartLcr, lcr | kLcrBreak);
  PcEnableInterrupts();
  DelayMs(static_cast<uint32_t>(Settings.breakMs > 0 ? Settings.breakMs : 0));
  PcDisableInterrupts();
  lcr = SlowIn(kUartLcr);
  SlowOut(kUartLcr, lcr & static_cast<uint8_t>(~kLcrBreak));
  PcEnableInterrupts();
  WinClose();
}

void ComDropDtr() {
  uint8_t mcr = In(kUartMcr) & static_cast<uint8_t>(~(kMcrDtr | kMcrRts));
  Out(kUartMcr, mcr);
  comPort.mcrShadow = mcr;
}

void ComRaiseDtr() {
  DelayMs(1000);
  uint8_t mcr = In(kUartMcr) | kMcrDtr | kMcrRts;
  Out(kUartMcr, mcr);
  comPort.mcrShadow = mcr;
  DelayMs(1000);
}

void ComSetRts(int on) {
  uint8_t mcr = In(kUartMcr);
  mcr = on ? (mcr | kMcrRts) : (mcr & static_cast<uint8_t>(~kMcrRts));
  Out(kUartMcr, mcr);
  comPort.mcrShadow = mcr;
  if (!on) DelayMs(5);
}

void ShowUartStatus(int column, int row) {
  static const char* const kKinds[3] = {"normal 8250.", "16550A FIFO.", "inoperative."};
  ConPrintAt(column, row, "UART Status: COM%d, ", comPort.portNumber);
  ConPuts(kKinds[comPort.uartKind <= kUartInoperative ? comPort.uartKind : kUartInoperative]);
  std::string line = PcUartDescription(comPort.portNumber);
  if (line.empty()) line = PcUartAttachError(comPort.portNumber);
  // The name of the line behind the port goes after the kind. In a window too narrow for it
  // (Alt-J) it takes the row below, under "UART Status", when the window has that row; only
  // failing that is it cut to what is left of the row, so the status never wraps.
  if (line.empty()) return;
  if (line.size() > 40) line.resize(40);
  const int width = WinRight - WinLeft + 1;
  int left = width - WhereX() - 4;
  if (static_cast<int>(line.size()) > left && row + 1 <= WinBottom - WinTop + 1 &&
      static_cast<int>(line.size()) + 2 <= width - column + 1) {
    ConPrintAt(column, row + 1, "(%s)", line.c_str());
    return;
  }
  if (left <= 0) return;
  if (line.size() > static_cast<size_t>(left)) line.resize(static_cast<size_t>(left));
  ConPrintf("  (%s)", line.c_str());
}
