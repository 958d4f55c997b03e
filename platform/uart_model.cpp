// The software 16550A UARTs, the 8259 mask and end-of-interrupt ports, the interrupt flag and
// the hardware interrupt vectors. Interrupts are delivered from the platform's poll.
#include "platform/uart_model.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host.h"
#include "platform/line_device.h"
#include "platform/line_fd.h"
#include "platform/line_modem.h"
#include "platform/line_pty.h"
#include "platform/line_rfc2217.h"

namespace {

constexpr int kIrqs[4] = {4, 3, 4, 3};
constexpr int kFifoSize = 16;
// What the transmitter shifts out during one round of delivery, gathered for a back end that
// has promised to take it (WriteRoom), instead of a call for every few bytes.
constexpr int kWireSize = 1024;
// Rounds of delivery per poll: each moves at most one FIFO load, so a poll takes in at most
// 16 KB; the transmit side empties the whole ring in one round.
constexpr int kMaxRounds = 1024;

struct Uart {
  LineBackEnd* backEnd = nullptr;
  bool owned = false;
  size_t (*room)() = nullptr;
  // The FIFOs are kept in one piece, so that bytes move in and out of them by memcpy: the
  // receive FIFO holds rx[rxHead .. rxHead + rxCount), the transmit FIFO tx[0 .. txCount).
  std::array<uint8_t, kFifoSize> rx{};
  int rxHead = 0, rxCount = 0;
  std::array<uint8_t, kFifoSize> tx{};
  int txCount = 0;
  std::array<uint8_t, kWireSize> wire{};  // shifted out this round, not yet handed over
  int wireCount = 0;
  int wireRoom = 0;  // bytes the back end promised at the start of the round
  // As the BIOS leaves a port: 9600 bit/s, 8 data bits, no parity, 1 stop bit.
  uint8_t ier = 0, lcr = 0x03, mcr = 0, msr = 0, scr = 0, dll = 0x0C, dlm = 0;
  bool fifoOn = false;
  bool fifoPresent = true;  // a 16550A; false: an 8250 or 16450
  int trigger = 1;
  bool threPending = false;  // transmitter-empty condition not yet acknowledged
  uint8_t lsrErrors = 0;
  // What the back end was last told.
  bool toldControl = false, toldDtr = false, toldRts = false, toldBreak = false;
  bool toldFormat = false;
  LineFormat format;
  std::string attachError;
};

std::array<Uart, 4> uarts;
// The UARTs with a back end, in port order: a delivery looks only at these.
std::array<Uart*, 4> attached{};
int attachedCount = 0;
std::array<PcVectorFn, 256> vectors{};
uint8_t picMask = 0xFF;
uint8_t inService = 0;
int disableDepth = 0;
bool delivering = false;
bool registered = false;
std::string* portTrace = nullptr;  // PcPortTrace

void Deliver();

void EnsureRegistered() {
  if (!registered) {
    PcAddInterrupt(Deliver);
    registered = true;
  }
}

int FifoDepth(const Uart& u) {
  return u.fifoOn ? kFifoSize : 1;
}

// The bits of a character in the word length LCR sets (5 to 8): a 7-bit line carries no bit 7.
uint8_t WordMask(const Uart& u) {
  return static_cast<uint8_t>(0xFF >> (3 - (u.lcr & 0x03)));
}

// Moves what the receive FIFO holds to its start.
void RxCompact(Uart& u) {
  if (u.rxHead == 0) return;
  std::memmove(u.rx.data(), u.rx.data() + u.rxHead, static_cast<size_t>(u.rxCount));
  u.rxHead = 0;
}

// Takes the byte at the head of the receive FIFO (which holds at least one).
uint8_t RxPop(Uart& u) {
  uint8_t b = u.rx[static_cast<size_t>(u.rxHead)];
  ++u.rxHead;
  if (--u.rxCount == 0) u.rxHead = 0;
  return b;
}

void RxPush(Uart& u, uint8_t b) {
  if (u.rxCount >= FifoDepth(u)) {
    u.lsrErrors |= 0x02;  // overrun: the byte is lost, as on the chip
    return;
  }
  if (u.rxHead + u.rxCount == kFifoSize) RxCompact(u);
  u.rx[static_cast<size_t>(u.rxHead + u.rxCount)] = b & WordMask(u);
  ++u.rxCount;
}

// MSR high bits from the back end (or from MCR in loopback), with the delta bits.
void UpdateLines(Uart& u) {
  uint8_t lines;
  if (u.mcr & 0x10) {
    lines = 0;
    if (u.mcr & 0x02) lines |= kLineCts;
    if (u.mcr & 0x01) lines |= kLineDsr;
    if (u.mcr & 0x04) lines |= kLineRi;
    if (u.mcr & 0x08) lines |= kLineDcd;
  } else {
    lines = u.backEnd->ModemLines() & 0xF0;
  }
  uint8_t old = u.msr & 0xF0;
  uint8_t delta = u.msr & 0x0F;
  if ((old ^ lines) & kLineCts) delta |= 0x01;
  if ((old ^ lines) & kLineDsr) delta |= 0x02;
  if ((old & kLineRi) && !(lines & kLineRi)) delta |= 0x04;  // trailing edge of RI
  if ((old ^ lines) & kLineDcd) delta |= 0x08;
  u.msr = static_cast<uint8_t>(lines | delta);
}

// Hands the bytes gathered on the wire to the back end (which promised to take them).
void PushWire(Uart& u) {
  if (u.wireCount == 0) return;
  size_t took = u.backEnd->Write(u.wire.data(), static_cast<size_t>(u.wireCount));
  int left = u.wireCount - static_cast<int>(took);
  if (left > 0) std::memmove(u.wire.data(), u.wire.data() + took, static_cast<size_t>(left));
  u.wireCount = left;
  u.wireRoom = 0;  // a back end that took less than it promised is asked again next round
}

// Asks the back end how much it takes now: up to that much (at most the wire) is gathered
// during the round of delivery.
void ArmWire(Uart& u) {
  const size_t room = u.backEnd->WriteRoom();
  u.wireRoom = room < static_cast<size_t>(kWireSize) ? static_cast<int>(room) : kWireSize;
}

// Copies the count bytes at the head of the transmit FIFO to dst in the word length the line
// carries.
void TxCopyOut(const Uart& u, uint8_t* dst, int count) {
  std::memcpy(dst, u.tx.data(), static_cast<size_t>(count));
  const uint8_t mask = WordMask(u);
  if (mask != 0xFF)
    for (int i = 0; i < count; ++i) dst[i] &= mask;
}

// Drops count bytes from the head of the transmit FIFO.
void TxDrop(Uart& u, int count) {
  u.txCount -= count;
  if (u.txCount > 0) std::memmove(u.tx.data(), u.tx.data() + count, static_cast<size_t>(u.txCount));
}

// Appends count bytes (at most the free room) to the transmit FIFO.
void TxAppend(Uart& u, const uint8_t* data, int count) {
  std::memcpy(u.tx.data() + u.txCount, data, static_cast<size_t>(count));
  u.txCount += count;
}

// Moves what the transmit FIFO holds to the back end (or back into the receiver in loopback):
// during a round of delivery onto the wire as far as the back end promised room, else at once.
[[gnu::noinline]] void FlushTxNow(Uart& u) {
  if (u.mcr & 0x10) {
    while (u.txCount > 0) {
      RxPush(u, u.tx[0]);
      TxDrop(u, 1);
    }
    if (u.txCount == 0) u.threPending = true;
    return;
  }
  bool pushed = false;
  if (delivering && u.wireCount > 0 && u.wireCount + u.txCount > u.wireRoom) {
    // The wire is full: what it gathered goes first, and a back end that took all of it is
    // asked again, so that the wire goes on gathering.
    PushWire(u);
    pushed = true;
    if (u.wireCount == 0) ArmWire(u);
  }
  if (delivering && u.wireCount + u.txCount <= u.wireRoom) {
    uint8_t* dst = &u.wire[static_cast<size_t>(u.wireCount)];
    if (u.wireCount + kFifoSize <= kWireSize) {
      // The whole FIFO in one fixed-size copy; what lies past its bytes is not yet on the wire.
      std::memcpy(dst, u.tx.data(), kFifoSize);
      const uint8_t mask = WordMask(u);
      if (mask != 0xFF)
        for (int i = 0; i < u.txCount; ++i) dst[i] &= mask;
    } else {
      TxCopyOut(u, dst, u.txCount);
    }
    u.wireCount += u.txCount;
    TxDrop(u, u.txCount);
  } else {
    if (!pushed && u.wireCount > 0) PushWire(u);  // what was gathered goes first
    if (u.wireCount == 0) {
      // An 8-bit word leaves straight from the FIFO: this is the way of every byte that
      // starts an idle transmitter.
      uint8_t buf[kFifoSize];
      const uint8_t* out = u.tx.data();
      if (WordMask(u) != 0xFF) {
        TxCopyOut(u, buf, u.txCount);
        out = buf;
      }
      size_t took = u.backEnd->Write(out, static_cast<size_t>(u.txCount));
      TxDrop(u, static_cast<int>(std::min(took, static_cast<size_t>(u.txCount))));
    }
  }
  if (u.txCount == 0) u.threPending = true;
}

void FlushTx(Uart& u) {
  if (u.txCount != 0) FlushTxNow(u);
}

// Takes received bytes from the back end into the receive FIFO, as far as there is room.
// taken: bytes read from the FIFO that the driver has not stored yet (a receive run), which
// already count against the room of its ring.
void FillRx(Uart& u, size_t taken = 0) {
  if (u.mcr & 0x10) return;
  int space = FifoDepth(u) - u.rxCount;
  if (space <= 0) return;
  // Nothing waiting at the far end (the usual case while the program only sends): the ring's
  // room need not be asked.
  if (u.backEnd->Available() == 0) return;
  if (u.room) {
    size_t room = u.room();
    size_t pending = static_cast<size_t>(u.rxCount) + taken;
    room = room > pending ? room - pending : 0;
    if (room < static_cast<size_t>(space)) space = static_cast<int>(room);
    if (space <= 0) return;
  }
  // Within the room found above no byte overruns: each goes straight into the FIFO, which the
  // back end fills in one piece.
  if (u.rxHead + u.rxCount + space > kFifoSize) RxCompact(u);
  uint8_t* dst = u.rx.data() + u.rxHead + u.rxCount;
  size_t got = u.backEnd->Read(dst, static_cast<size_t>(space));
  if (got > static_cast<size_t>(space)) got = static_cast<size_t>(space);
  const uint8_t mask = WordMask(u);
  if (mask != 0xFF)
    for (size_t i = 0; i < got; ++i) dst[i] &= mask;
  u.rxCount += static_cast<int>(got);
}

// Brings the UART up to date with its back end before a round of delivery. The first round
// hands over what was shifted out before it, asks for room and reads the modem lines; a
// later round (after a handler ran) only moves the FIFOs on: the wire keeps gathering under
// the room promised for the round, and a change of the lines is seen by the next delivery.
void Refresh(Uart& u, bool firstRound) {
  if (!u.backEnd) return;
  FlushTx(u);
  if (firstRound) {
    PushWire(u);
    if (u.wireCount == 0) ArmWire(u);
  } else if (u.wireCount == 0 && u.wireRoom == 0) {
    ArmWire(u);
  }
  // The far end holds its bytes while the UART is not taking them by interrupt (the port is
  // closed or being programmed): a host line loses nothing across a close and re-open.
  if (u.ier & 0x01) FillRx(u);
  if (firstRound) UpdateLines(u);
}

// The interrupt identification of the highest-priority enabled condition (bit 0 set: none).
uint8_t PendingId(const Uart& u) {
  if ((u.ier & 0x04) && u.lsrErrors) return 0x06;
  if (u.ier & 0x01) {
    if (u.fifoOn) {
      if (u.rxCount >= u.trigger) return 0x04;
      // Character time-out: data below the trigger level and nothing more coming.
      if (u.rxCount > 0) return 0x0C;
    } else if (u.rxCount > 0) {
      return 0x04;
    }
  }
  if ((u.ier & 0x02) && u.threPending) return 0x02;
  if ((u.ier & 0x08) && (u.msr & 0x0F)) return 0x00;
  return 0x01;
}

void TellFormat(Uart& u) {
  LineFormat f;
  uint16_t divisor = static_cast<uint16_t>(u.dlm << 8 | u.dll);
  f.rate = divisor ? 115200u / divisor : 0;
  f.dataBits = 5 + (u.lcr & 0x03);
  f.stopBits = (u.lcr & 0x04) ? 2 : 1;
  if (!(u.lcr & 0x08)) {
    f.parity = 0;
  } else if (u.lcr & 0x20) {
    f.parity = (u.lcr & 0x10) ? 4 : 3;  // stick parity: space when EPS, else mark
  } else {
    f.parity = (u.lcr & 0x10) ? 1 : 2;
  }
  if (!u.toldFormat || f.rate != u.format.rate || f.dataBits != u.format.dataBits ||
      f.parity != u.format.parity || f.stopBits != u.format.stopBits) {
    u.format = f;
    u.toldFormat = true;
    u.backEnd->SetFormat(f);
  }
  bool brk = (u.lcr & 0x40) != 0;
  if (brk != u.toldBreak) {
    u.toldBreak = brk;
    u.backEnd->SetBreak(brk);
  }
}

void TellControl(Uart& u) {
  bool loop = (u.mcr & 0x10) != 0;
  // In loopback the outputs are disconnected from the line: the modem sees them inactive.
  bool dtr = !loop && (u.mcr & 0x01);
  bool rts = !loop && (u.mcr & 0x02);
  if (!u.toldControl || dtr != u.toldDtr || rts != u.toldRts) {
    u.toldControl = true;
    u.toldDtr = dtr;
    u.toldRts = rts;
    u.backEnd->SetControl(dtr, rts);
  }
}

// The line status register; reading it shifts out what waits and takes in what has arrived
// (taken as for FillRx).
uint8_t LsrRead(Uart& u, size_t taken) {
  FlushTx(u);
  if (u.rxCount == 0) FillRx(u, taken);
  uint8_t lsr = u.lsrErrors;
  u.lsrErrors = 0;
  if (u.rxCount > 0) lsr |= 0x01;
  if (u.txCount == 0) lsr |= 0x60;
  return lsr;
}

// The interrupt identification register. Kept out of line (as UartRead), so that PcInPort
// stays a function that needs no registers saved.
[[gnu::noinline]] uint8_t IirRead(Uart& u) {
  // The program asks whether the transmitter is empty: shift out first. Inside a round of
  // delivery onto the wire, as FlushTx does, here without a call for the common case.
  if (u.txCount != 0 && delivering && !(u.mcr & 0x10) && u.wireCount + kFifoSize <= u.wireRoom &&
      (u.lcr & 0x03) == 0x03) {
    std::memcpy(&u.wire[static_cast<size_t>(u.wireCount)], u.tx.data(), kFifoSize);
    u.wireCount += u.txCount;
    u.txCount = 0;
    u.threPending = true;
  }
  FlushTx(u);
  uint8_t id = PendingId(u);
  if (id == 0x02) u.threPending = false;  // reading IIR acknowledges transmitter empty
  return static_cast<uint8_t>(id | (u.fifoOn ? 0xC0 : 0x00));
}

// Kept out of line, so that the fast paths of PcInPort stay small.
[[gnu::noinline]] uint8_t UartRead(Uart& u, int off) {
  if (!u.backEnd) return 0xFF;
  switch (off) {
    case 0:
      if (u.lcr & 0x80) return u.dll;
      if (u.rxCount == 0) return 0;  // data ready is learnt from LSR, which takes new bytes
      return RxPop(u);
    case 1:
      return (u.lcr & 0x80) ? u.dlm : u.ier;
    case 2:
      return IirRead(u);
    case 3:
      return u.lcr;
    case 4:
      return u.mcr;
    case 5:
      return LsrRead(u, 0);
    case 6: {
      // Inside the interrupt the lines are as this round of delivery found them (Refresh).
      if (!delivering) UpdateLines(u);
      uint8_t v = u.msr;
      u.msr &= 0xF0;
      return v;
    }
    default:
      return u.scr;
  }
}

void UartWrite(Uart& u, int off, uint8_t v) {
  if (!u.backEnd) return;
  switch (off) {
    case 0:
      if (u.lcr & 0x80) {
        u.dll = v;
        return;
      }
      u.threPending = false;
      if (u.txCount >= FifoDepth(u)) FlushTx(u);
      if (u.txCount < FifoDepth(u)) {
        u.tx[static_cast<size_t>(u.txCount)] = v;
        ++u.txCount;
      }
      // Inside the interrupt handler the FIFO goes to the line when it is full or when IIR
      // or LSR is read, so the back end takes bytes in runs; outside it at once.
      if (u.txCount >= FifoDepth(u) || !u.fifoOn || !delivering) FlushTx(u);
      return;
    case 1:
      if (u.lcr & 0x80) {
        u.dlm = v;
        return;
      }
      // Enabling the transmitter interrupt while the holding register is empty raises it.
      if ((v & 0x02) && !(u.ier & 0x02) && u.txCount == 0) u.threPending = true;
      u.ier = v & 0x0F;
      return;
    case 2: {
      if (!u.fifoPresent) return;  // an 8250 has no FCR
      bool on = (v & 0x01) != 0;
      if (on != u.fifoOn || (v & 0x02)) u.rxCount = u.rxHead = 0;
      if (on != u.fifoOn || (v & 0x04)) u.txCount = 0;
      u.fifoOn = on;
      static constexpr int kTrigger[4] = {1, 4, 8, 14};
      u.trigger = kTrigger[(v >> 6) & 3];
      return;
    }
    case 3:
      u.lcr = v;
      if (!(v & 0x80)) TellFormat(u);
      return;
    case 4:
      u.mcr = v & 0x1F;
      TellControl(u);
      UpdateLines(u);
      return;
    case 7:
      u.scr = v;
      return;
    default:
      return;  // LSR and MSR writes are factory tests
  }
}

void Deliver() {
  if (delivering || disableDepth > 0 || attachedCount == 0) return;
  delivering = true;
  for (int round = 0; round < kMaxRounds; ++round) {
    bool ran = false;
    for (int k = 0; k < attachedCount; ++k) {
      Uart& u = *attached[static_cast<size_t>(k)];
      if (!u.backEnd) continue;  // taken off its line by a handler of this round
      const int index = static_cast<int>(&u - uarts.data());
      Refresh(u, round == 0);
      uint8_t bit = static_cast<uint8_t>(1u << kIrqs[index]);
      if (!(u.mcr & 0x08) || (picMask & bit) || (inService & bit)) continue;
      if (PendingId(u) & 0x01) continue;
      PcVectorFn fn = vectors[8 + kIrqs[index]];
      if (!fn) continue;
      inService |= bit;  // until the handler writes the end of interrupt
      fn();
      ran = true;
    }
    if (!ran) break;
  }
  delivering = false;
  for (int k = 0; k < attachedCount; ++k) {
    Uart& u = *attached[static_cast<size_t>(k)];
    if (u.backEnd) PushWire(u);
    u.wireRoom = 0;
  }
}

// Lists the UARTs that have a back end again, after an attach or a detach.
void ListAttached() {
  attachedCount = 0;
  for (Uart& u : uarts)
    if (u.backEnd) attached[static_cast<size_t>(attachedCount++)] = &u;
}

// Which UART answers at an I/O address below 400h, by the address divided by 8 (-1: none).
constexpr std::array<int8_t, 0x80> kUartAt = [] {
  std::array<int8_t, 0x80> t{};
  t.fill(-1);
  t[0x3F8 >> 3] = 0;
  t[0x2F8 >> 3] = 1;
  t[0x3E8 >> 3] = 2;
  t[0x2E8 >> 3] = 3;
  return t;
}();

Uart* Decode(uint16_t port) {
  if (port >= 0x400) return nullptr;
  const int index = kUartAt[port >> 3];
  return index < 0 ? nullptr : &uarts[static_cast<size_t>(index)];
}

bool ValidPort(int port) {
  return port >= 1 && port <= 4;
}

// A port read without the trace.
inline uint8_t InPort(uint16_t port) {
  Uart* u = Decode(port);
  if (!u) {
    if (port == 0x21) return picMask;
    return port == 0x20 ? 0 : 0xFF;
  }
  // The registers the interrupt routine reads for every few bytes answer here directly when
  // nothing but the register itself is involved; everything else goes through UartRead.
  const int off = port & 7;
  switch (off) {
    case 0:
      if (u->rxCount > 0 && !(u->lcr & 0x80)) return RxPop(*u);
      break;
    case 2:
      if (u->backEnd) return IirRead(*u);
      break;
    case 5:
      if (u->backEnd && u->rxCount > 0 && u->txCount == 0 && !u->lsrErrors)
        return 0x61;  // data ready, transmitter empty
      break;
    case 6:
      if (u->backEnd && delivering) {
        uint8_t v = u->msr;
        u->msr &= 0xF0;
        return v;
      }
      break;
    default:
      break;
  }
  return UartRead(*u, off);
}

[[gnu::noinline]] void TraceAccess(char what, uint16_t port, uint8_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%03X=%02X ", what, port, value);
  *portTrace += text;
}

[[gnu::noinline]] uint8_t TracedInPort(uint16_t port) {
  uint8_t v = InPort(port);
  TraceAccess('r', port, v);
  return v;
}

}  // namespace

uint8_t PcInPort(uint16_t port) {
  if (portTrace) [[unlikely]]
    return TracedInPort(port);
  return InPort(port);
}

void PcPortTrace(std::string* log) {
  portTrace = log;
}

namespace {

// An LSR read inside a receive run: as PcInPort, with the taken bytes of the run counted
// against the receive room.
uint8_t RunLsrRead(uint16_t port, size_t taken) {
  Uart* u = Decode(port);
  if (!u || (port & 7) != 5 || !u->backEnd) return PcInPort(port);
  uint8_t v = LsrRead(*u, taken);
  if (portTrace) TraceAccess('r', port, v);
  return v;
}

}  // namespace

namespace {

// A receive run (PcInPortReceiveRun) with taken bytes read before it that the driver has not
// stored yet: they count against the receive room as well.
size_t ReceiveRun(Uart* u, uint16_t base, uint8_t* out, size_t max, int stopA, int stopB,
                  size_t taken) {
  size_t n = 0;
  if (portTrace || !u || (base & 7) != 0 || !u->backEnd || (u->lcr & 0x80)) {
    while (n < max && (RunLsrRead(static_cast<uint16_t>(base + 5), taken + n) & 0x01)) {
      const uint8_t b = PcInPort(base);
      out[n++] = b;
      if (b == stopA || b == stopB) break;
    }
    return n;
  }
  while (n < max) {
    if (u->rxCount == 0 || u->txCount != 0 || u->lsrErrors) {
      if (!(LsrRead(*u, taken + n) & 0x01)) break;
      if (u->txCount != 0) {  // the line refuses the transmitter: each LSR read tries again
        const uint8_t b = RxPop(*u);
        out[n++] = b;
        if (b == stopA || b == stopB) break;
        continue;
      }
    }
    // Every LSR read until the FIFO is empty shows data ready and changes nothing, and the
    // receive buffer reads between them change nothing it looks at.
    const size_t k = std::min(static_cast<size_t>(u->rxCount), max - n);
    const uint8_t* from = u->rx.data() + u->rxHead;
    size_t i = 0;
    bool stopped = false;
    if (stopA < 0 && stopB < 0) {
      std::memcpy(out + n, from, k);
      i = k;
    } else {
      while (i < k && !stopped) {
        const uint8_t b = from[i];
        out[n + i++] = b;
        stopped = b == stopA || b == stopB;
      }
    }
    u->rxCount -= static_cast<int>(i);
    u->rxHead = u->rxCount == 0 ? 0 : u->rxHead + static_cast<int>(i);
    n += i;
    if (stopped) break;
  }
  return n;
}

}  // namespace

namespace {

// Inside a run of receive bursts, with the FIFO empty in the middle of a burst: the FIFO loads
// that follow for as long as each comes whole and is taken whole (the back end holds it, the
// receive room lets it in, the run's limit lets it be taken), up to the one that ends a burst
// as it empties the FIFO, where the run stops. Each load stands for the LSR read that takes it
// in; together they are read from the back end in one piece, straight to out. Returns the
// bytes taken (0: the next load is not a whole one, and goes the way of LSR reads).
size_t WholeLoads(Uart& u, uint8_t* out, size_t n, size_t pos, size_t max, size_t burst) {
  if (u.mcr & 0x10) return 0;
  const size_t depth = static_cast<size_t>(FifoDepth(u));
  const size_t avail = u.backEnd->Available();
  if (avail < depth) return 0;
  const size_t room = u.room ? u.room() : SIZE_MAX;
  size_t k = 0;
  for (;;) {
    const size_t at = n + k;
    const size_t untilBurstEnd = burst - pos;
    const size_t allowed = untilBurstEnd + (max - at - untilBurstEnd) / burst * burst;
    if (avail - k < depth || room < at + depth || allowed < depth) break;
    k += depth;
    pos = (pos + depth) % burst;
    if (pos == 0) break;
  }
  if (k == 0) return 0;
  const size_t got = std::min(u.backEnd->Read(out, k), k);
  const uint8_t mask = WordMask(u);
  if (mask != 0xFF)
    for (size_t i = 0; i < got; ++i) out[i] &= mask;
  return got;
}

}  // namespace

size_t PcInPortReceiveRun(uint16_t base, uint8_t* out, size_t max, int stopA, int stopB) {
  return ReceiveRun(Decode(base), base, out, max, stopA, stopB, 0);
}

size_t PcInPortReceiveBursts(uint16_t base, uint8_t* out, size_t max, size_t burst, uint8_t* msr,
                             uint8_t* iir) {
  Uart* u = Decode(base);
  size_t n = 0;
  if (burst == 0) burst = 1;
  if (!portTrace && u && (base & 7) == 0 && u->backEnd && delivering && !(u->lcr & 0x80) &&
      u->txCount == 0 && !u->lsrErrors) {
    // Inside a round of delivery an MSR read gives what Refresh found and clears the change
    // bits; with the transmit FIFO empty an IIR read is the pending condition and the
    // acknowledgement of a transmitter empty. Nothing in the run writes THR or sets an error.
    // So between two bursts the MSR and IIR reads change nothing while received data wait
    // (received data outrank the transmitter empty), and the bytes of the FIFO are taken in
    // one piece, up to the first burst the room would not let begin.
    const uint8_t firstMsr = u->msr;
    u->msr &= 0xF0;
    size_t pos = 0;  // bytes of the current burst taken (0: between two bursts)
    for (;;) {
      if (pos == 0 && (!((u->ier & 0x01) && u->rxCount > 0) || max - n < burst)) {
        const uint8_t id = PendingId(*u);
        if (id == 0x02) u->threPending = false;
        *msr = n == 0 ? firstMsr : static_cast<uint8_t>(firstMsr & 0xF0);
        *iir = static_cast<uint8_t>(id | (u->fifoOn ? 0xC0 : 0x00));
        return n;
      }
      // Inside a burst, LSR is read before each byte: where the FIFO is empty it takes in
      // what has arrived, and without anything the burst ends.
      if (u->rxCount == 0) {
        const size_t whole = WholeLoads(*u, out + n, n, pos, max, burst);
        if (whole > 0) {
          n += whole;
          pos = (pos + whole) % burst;
          continue;
        }
      }
      if (u->rxCount == 0 && !(LsrRead(*u, n) & 0x01)) {
        pos = 0;
        continue;
      }
      const size_t untilBurstEnd = burst - pos;
      const size_t allowed = untilBurstEnd + (max - n - untilBurstEnd) / burst * burst;
      const size_t t = std::min(static_cast<size_t>(u->rxCount), allowed);
      std::memcpy(out + n, u->rx.data() + u->rxHead, t);
      u->rxCount -= static_cast<int>(t);
      u->rxHead = u->rxCount == 0 ? 0 : u->rxHead + static_cast<int>(t);
      n += t;
      pos = (pos + t) % burst;
    }
  }
  const uint16_t msrPort = static_cast<uint16_t>(base + 6),
                 iirPort = static_cast<uint16_t>(base + 2);
  for (;;) {
    const uint8_t m = PcInPort(msrPort);
    const uint8_t id = PcInPort(iirPort);
    *msr = m;
    *iir = id;
    if (((id & 0x0F) != 0x04 && (id & 0x0F) != 0x0C) || max - n < burst) return n;
    out[n++] = PcInPort(base);
    n += ReceiveRun(u, base, out + n, burst - 1, -1, -1, n);
  }
}

void PcOutPort(uint16_t port, uint8_t value) {
  if (portTrace) [[unlikely]]
    TraceAccess('w', port, value);
  if (port == 0x21) {
    picMask = value;
    return;
  }
  if (port == 0x20) {
    if (value == 0x20) inService = 0;  // non-specific end of interrupt
    return;
  }
  Uart* u = Decode(port);
  if (u) UartWrite(*u, port & 7, value);
}

namespace {

// String output in general: the port decoded once, then the writes one by one, except that a
// run for the holding register inside the interrupt handler fills the FIFO a piece at a time
// (a FIFO then goes to the line only when it is full, as with the single writes).
[[gnu::noinline]] void OutString(uint16_t port, Uart* u, const uint8_t* data, size_t count) {
  if (!u) {
    for (size_t i = 0; i < count; ++i) PcOutPort(port, data[i]);
    return;
  }
  const int off = port & 7;
  size_t i = 0;
  if (off == 0 && u->backEnd && !(u->lcr & 0x80) && u->fifoOn && delivering) {
    while (i < count) {
      u->threPending = false;
      if (u->txCount >= kFifoSize) FlushTx(*u);
      if (u->txCount >= kFifoSize) {
        FlushTx(*u);  // the line refuses: the byte is lost, as written alone
        ++i;
        continue;
      }
      const size_t k = std::min(count - i, static_cast<size_t>(kFifoSize - u->txCount));
      TxAppend(*u, data + i, static_cast<int>(k));
      i += k;
      if (u->txCount >= kFifoSize) FlushTx(*u);
    }
  }
  for (; i < count; ++i) UartWrite(*u, off, data[i]);
}

// A string output while the port trace records it: the writes one by one.
[[gnu::noinline]] void TracedOutString(uint16_t port, const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i) PcOutPort(port, data[i]);
}

}  // namespace

void PcOutPortString(uint16_t port, const uint8_t* data, size_t count) {
  if (portTrace) [[unlikely]]
    return TracedOutString(port, data, count);
  Uart* u = Decode(port);
  // The transmitter's run inside the interrupt handler, when it fits what the FIFO has free.
  if (u && (port & 7) == 0 && u->backEnd && !(u->lcr & 0x80) && u->fifoOn && delivering &&
      count > 0 && count <= static_cast<size_t>(kFifoSize - u->txCount)) {
    u->threPending = false;
    TxAppend(*u, data, static_cast<int>(count));
    if (u->txCount >= kFifoSize) FlushTx(*u);
    return;
  }
  OutString(port, u, data, count);
}

namespace {

// Whether every IIR read of a transmit run inside a round of delivery takes the route that
// puts the FIFO onto the wire and then shows the transmitter empty: an 8-bit word on a line
// (no loopback), FIFOs on, the transmitter interrupt enabled and no condition of a higher
// priority pending. None of these changes during the run: it reads neither LSR nor RBR, and
// MSR reads inside delivery do not ask the back end again.
bool TransmitRunFast(const Uart& u) {
  return u.backEnd && delivering && !(u.lcr & 0x80) && (u.lcr & 0x03) == 0x03 && u.fifoOn &&
         !(u.mcr & 0x10) && (u.ier & 0x02) && !((u.ier & 0x04) && u.lsrErrors) &&
         !((u.ier & 0x01) && u.rxCount > 0);
}

}  // namespace

size_t PcOutPortTransmitRun(uint16_t base, const uint8_t* data, size_t count, size_t per,
                            uint8_t need, uint8_t* msr, uint8_t* iir) {
  Uart* u = Decode(base);
  size_t done = 0;
  if (!portTrace && u && (base & 7) == 0 && per > 0 && per <= static_cast<size_t>(kFifoSize) &&
      TransmitRunFast(*u)) {
    // Each cycle: the MSR read (which clears the change bits), the IIR read (which moves the
    // FIFO onto the wire while the wire has a FIFO's room, and acknowledges the transmitter
    // empty it then raises), then the next piece into the FIFO. The bytes are counted here
    // and copied at the end: the FIFO's own bytes first, then the pieces.
    const int fifoBytes = u->txCount;
    const int w = u->wireCount;
    int cycles = 0;
    if (fifoBytes != 0 && w + kFifoSize <= u->wireRoom) {
      // Cycle 0 always runs; cycle j >= 1 finds the FIFO's own bytes and j - 1 whole pieces
      // on the wire, and runs while a FIFO still fits after them. A run that is not stopped
      // by the wire takes one cycle for the FIFO's bytes, one per piece, and ends in the
      // cycle after the last piece (or in the first, when the MSR lacks a bit of need).
      const int slack = u->wireRoom - kFifoSize - w - fifoBytes;
      const size_t byWire = slack < 0 ? 1 : static_cast<size_t>(slack) / per + 2;
      const size_t pieces = (u->msr & need) != need ? 0 : (count + per - 1) / per;
      cycles = static_cast<int>(std::min(pieces + 1, byWire));
    }
    const bool ended = cycles > 0 && static_cast<size_t>(cycles) == (count + per - 1) / per + 1;
    const bool lacking = cycles > 0 && (u->msr & need) != need;
    // The pieces written: one per cycle, but none in the cycle that ends the run.
    const size_t written = ended || lacking ? static_cast<size_t>(cycles) - 1 : cycles;
    done = std::min(written * per, count);
    // The last piece written stays in the FIFO unless an IIR read followed it.
    const int inFifo =
        ended || lacking || written == 0 ? 0 : static_cast<int>(done - (written - 1) * per);
    const int wire = w + (cycles > 0 ? fifoBytes : 0) + static_cast<int>(done) - inFifo;
    const uint8_t m = cycles <= 1 ? u->msr : static_cast<uint8_t>(u->msr & 0xF0);
    if (cycles > 0) {
      uint8_t* dst = &u->wire[static_cast<size_t>(u->wireCount)];
      std::memcpy(dst, u->tx.data(), static_cast<size_t>(fifoBytes));
      const size_t onWire = done - static_cast<size_t>(inFifo);
      std::memcpy(dst + fifoBytes, data, onWire);
      u->wireCount = wire;
      std::memcpy(u->tx.data(), data + onWire, static_cast<size_t>(inFifo));
      u->txCount = inFifo;
      u->threPending = false;  // acknowledged by the last IIR read, or the piece written after it
      u->msr &= 0xF0;
      if (ended || lacking) {
        *msr = m;
        *iir = 0xC2;
        return done;
      }
    } else if (fifoBytes == 0) {
      // Nothing in the FIFO for the IIR read to move: it shows what is pending, and a run
      // with nothing to send ends there.
      const uint8_t first = u->msr;
      u->msr &= 0xF0;
      const uint8_t id = PendingId(*u);
      if (id == 0x02) u->threPending = false;
      if (id != 0x02 || (first & need) != need || count == 0) {
        *msr = first;
        *iir = static_cast<uint8_t>(id | 0xC0);
        return 0;
      }
      // The transmitter asks for bytes: the string output goes the single way, from here.
      const size_t k = std::min(per, count);
      PcOutPortString(base, data, k);
      done = k;
    }
  }
  // One access at a time: outside a round of delivery, while the trace records, or from where
  // the wire has no more room for a FIFO.
  const uint16_t msrPort = static_cast<uint16_t>(base + 6),
                 iirPort = static_cast<uint16_t>(base + 2);
  for (;;) {
    const uint8_t m = PcInPort(msrPort);
    const uint8_t id = PcInPort(iirPort);
    *msr = m;
    *iir = id;
    if ((id & 0x0F) != 0x02 || (m & need) != need || done >= count) return done;
    const size_t k = std::min(per, count - done);
    PcOutPortString(base, data + done, k);
    done += k;
  }
}

void PcDisableInterrupts() {
  ++disableDepth;
}
void PcEnableInterrupts() {
  if (disableDepth > 0) --disableDepth;
}
bool PcInterruptsEnabled() {
  return disableDepth == 0;
}

PcVectorFn PcGetVector(int vector) {
  return (vector >= 0 && vector < 256) ? vectors[static_cast<size_t>(vector)] : nullptr;
}
void PcSetVector(int vector, PcVectorFn handler) {
  if (vector >= 0 && vector < 256) vectors[static_cast<size_t>(vector)] = handler;
  EnsureRegistered();
}

void PcUartReset() {
  for (int port = 1; port <= 4; ++port) PcUartDetach(port);
  for (Uart& u : uarts) u = Uart{};
  ListAttached();
  vectors.fill(nullptr);
  picMask = 0xFF;
  inService = 0;
  disableDepth = 0;
  delivering = false;
  portTrace = nullptr;
  EnsureRegistered();
}

void PcUartAttach(int port, LineBackEnd* backEnd, bool owned) {
  if (!ValidPort(port)) return;
  PcUartDetach(port);
  Uart& u = uarts[static_cast<size_t>(port - 1)];
  u.backEnd = backEnd;
  u.owned = owned;
  u.attachError.clear();
  u.toldControl = u.toldFormat = u.toldBreak = false;
  ListAttached();
  if (backEnd) {
    PcAddEventSource(backEnd);
    TellControl(u);
    UpdateLines(u);
    u.msr &= 0xF0;  // no change is reported for the lines as found
  }
  EnsureRegistered();
}

void PcUartDetach(int port) {
  if (!ValidPort(port)) return;
  Uart& u = uarts[static_cast<size_t>(port - 1)];
  if (!u.backEnd) return;
  PcRemoveEventSource(u.backEnd);
  if (u.owned) delete u.backEnd;
  u.backEnd = nullptr;
  u.owned = false;
  u.rxCount = u.txCount = u.wireCount = u.wireRoom = 0;
  ListAttached();
}

LineBackEnd* PcUartBackEnd(int port) {
  return ValidPort(port) ? uarts[static_cast<size_t>(port - 1)].backEnd : nullptr;
}

bool PcUartAttachFds(int port, int readFd, int writeFd) {
  if (!ValidPort(port)) return false;
  PcUartAttach(port, new FdLine(readFd, writeFd, false), true);
  return true;
}

void PcUartSetReceiveRoom(int port, size_t (*room)()) {
  if (ValidPort(port)) uarts[static_cast<size_t>(port - 1)].room = room;
}

bool PcUartAttachFromHost(int port) {
  if (!ValidPort(port)) return false;
  Uart& u = uarts[static_cast<size_t>(port - 1)];
  if (u.backEnd) return true;
  char key[8];
  std::snprintf(key, sizeof key, "COM%d", port);
  std::string value = HostSetting(key);
  if (value.empty()) value = (port == 1) ? "modem" : "none";
  std::string error;
  LineBackEnd* line = nullptr;
  if (value == "none") {
    error = "no line for " + std::string(key) + " in the host settings";
  } else if (value == "modem") {
    line = CreateVirtualModem(ModemOptionsFromHost(port), &error);
  } else if (value.rfind("device:", 0) == 0) {
    line = OpenDeviceLine(value.substr(7), &error);
  } else if (value.rfind("rfc2217:", 0) == 0) {
    line = OpenRfc2217Line(value.substr(8), &error);
  } else if (value.rfind("pty:", 0) == 0) {
    line = OpenPtyLine(value.substr(4), &error);
  } else if (value.rfind("fd:", 0) == 0) {
    line = OpenFdList(value.substr(3), &error);
  } else if (value.rfind("devfd:", 0) == 0) {
    line = AdoptDeviceLine(value.substr(6), &error);
  } else if (value.rfind("ptyfd:", 0) == 0) {
    line = AdoptPtyLine(value.substr(6), &error);
  } else if (value.rfind("call:", 0) == 0) {
    line = AdoptVirtualModemCall(ModemOptionsFromHost(port), value.substr(5), &error);
  } else {
    error = "unknown line \"" + value + "\" for " + key;
  }
  if (!line) {
    u.attachError = error;
    return false;
  }
  PcUartAttach(port, line, true);
  return true;
}

void PcUartSetFifoPresent(int port, bool present) {
  if (!ValidPort(port)) return;
  Uart& u = uarts[static_cast<size_t>(port - 1)];
  u.fifoPresent = present;
  if (!present) {
    u.fifoOn = false;
    u.trigger = 1;
  }
}

const char* PcUartAttachError(int port) {
  return ValidPort(port) ? uarts[static_cast<size_t>(port - 1)].attachError.c_str() : "";
}

size_t PcUartUnsent(int port) {
  if (!ValidPort(port)) return 0;
  const Uart& u = uarts[static_cast<size_t>(port - 1)];
  if (!u.backEnd) return 0;
  return static_cast<size_t>(u.txCount + u.wireCount) + u.backEnd->Unsent();
}

int PcUartLineDescriptor(int port) {
  LineBackEnd* be = PcUartBackEnd(port);
  return be ? be->LineDescriptor() : -1;
}

std::string PcUartHandOver(int port) {
  LineBackEnd* be = PcUartBackEnd(port);
  return be ? be->HandOver() : std::string();
}

void PcUartTakeBack(int port) {
  LineBackEnd* be = PcUartBackEnd(port);
  if (be) be->TakeBack();
}

std::string PcUartDescription(int port) {
  LineBackEnd* be = PcUartBackEnd(port);
  return be ? be->Describe() : std::string();
}

bool PcUartLineAbsent(int port) {
  LineBackEnd* be = PcUartBackEnd(port);
  return be != nullptr && be->Absent();
}
