// The interrupt routine against the same routine taken one register access at a time: a
// reference handler below reads RBR and LSR byte by byte and writes THR byte by byte, as the
// interrupt steps describe; ComIsr hands its receive bursts and transmitter runs to the UART
// as runs. Both see the same line and ring, and every port access (the trace of the UART
// model), every stored byte, flag and index, what went out on the line and what the UART
// shows afterwards must agree.
#include "tests/serial/serial_fixture.h"

namespace {

// ---- The reference handler: one port access per step ----------------------------------------

uint8_t RefIn(int reg) {
  return PcInPort(comPort.reg[reg]);
}

uint16_t RefRxCount() {
  return static_cast<uint16_t>((comPort.rxHead + kRxRingSize - comPort.rxTail) % kRxRingSize);
}
uint16_t RefTxCount() {
  return static_cast<uint16_t>((comPort.txHead + kTxRingSize - comPort.txTail) % kTxRingSize);
}

void RefStore(uint8_t b) {
  uint16_t next = static_cast<uint16_t>((comPort.rxHead + 1) % kRxRingSize);
  if (next == comPort.rxTail) {
    ++comPort.rxDropped;
    return;
  }
  comPort.rxRing[comPort.rxHead] = b;
  comPort.rxHead = next;
}

void RefCts() {
  uint8_t msr = RefIn(kUartMsr);
  comPort.ctsHeld = (FlagOn(Settings.ctsFlow) && !(msr & kMsrCts)) ? 1 : 0;
}

void RefTransmit() {
  if (RefTxCount() == 0 || comPort.remoteXoff || comPort.ctsHeld) {
    comPort.txBusy = 0;
    return;
  }
  int n = comPort.uartKind == kUart16550Fifo ? 5 : 1;
  for (int i = 0; i < n && RefTxCount() > 0; ++i) {
    PcOutPort(comPort.reg[kUartThr], comPort.txRing[comPort.txTail]);
    comPort.txTail = static_cast<uint16_t>((comPort.txTail + 1) % kTxRingSize);
  }
  comPort.txBusy = 1;
}

enum class Step { kStatus, kIdentify, kTransmit, kReceive, kLeave };

Step RefReceive() {
  const uint8_t xoff = static_cast<uint8_t>(Settings.xoffChar);
  const uint8_t xon = static_cast<uint8_t>(Settings.xonChar);
  uint8_t b = RefIn(kUartRbr);
  if (!comPort.ctsHeld && comPort.remoteXoff) {
    comPort.remoteXoff = 0;
    comPort.xoffWaitTicks = 0;
    return comPort.txBusy == 0 ? Step::kTransmit : Step::kStatus;
  }
  for (int extra = 0;; ++extra) {
    if (comPort.honourXoff && b == xoff) {
      comPort.remoteXoff = 1;
      return Step::kStatus;
    }
    if (!(comPort.honourXoff && b == xon)) RefStore(b);
    if (comPort.uartKind != kUart16550Fifo || comPort.rxHead == comPort.rxTail || extra >= 6)
      return Step::kStatus;
    if (!(RefIn(kUartLsr) & kLsrDataReady)) return Step::kStatus;
    b = RefIn(kUartRbr);
  }
}

void RefIsr() {
  PcDisableInterrupts();
  uint16_t prevHeld = comPort.ctsHeld;
  Step step = Step::kStatus;
  for (int guard = 0; step != Step::kLeave && guard < 100000; ++guard) {
    switch (step) {
      case Step::kStatus:
        RefCts();
        step = Step::kIdentify;
        break;
      case Step::kIdentify:
        switch (RefIn(kUartIir) & 0x0F) {
          case 0x00:
            RefCts();
            step = (FlagOn(Settings.ctsFlow) && prevHeld) ? Step::kTransmit : Step::kIdentify;
            break;
          case 0x01:
            step = (!prevHeld || comPort.ctsHeld) ? Step::kLeave : Step::kTransmit;
            break;
          case 0x02:
            step = Step::kTransmit;
            break;
          case 0x04:
          case 0x0C:
            step = Step::kReceive;
            break;
          case 0x06:
            RefIn(kUartLsr);
            step = Step::kStatus;
            break;
          default:
            RefIn(kUartMsr);
            RefIn(kUartLsr);
            step = Step::kStatus;
            break;
        }
        break;
      case Step::kTransmit:
        RefTransmit();
        prevHeld = 0;
        step = Step::kStatus;
        break;
      case Step::kReceive:
        step = RefReceive();
        break;
      case Step::kLeave:
        break;
    }
  }
  if (RefRxCount() > comPort.rxHighWater) {
    ComSendXoffNow();
    comPort.txBusy = 1;
    comPort.rxHighWater = static_cast<uint16_t>(comPort.rxHighWater + 1024);
  }
  PcOutPort(kPicCommandPort, kPicEoi);
  PcEnableInterrupts();
}

// ---- Cases ----------------------------------------------------------------------------------

struct BurstCase {
  const char* name;
  bool fifo;             // a 16550A (else an 8250)
  bool honour;           // the remote's XON/XOFF honoured
  int dataBits;          // 7 or 8
  bool hostRoom;         // the UART takes from the line only what the ring has room for
  bool loopback;         // the bytes are sent with ComPutByte and come back through MCR loopback
  int ringStart;         // rxHead = rxTail = this before anything arrives
  int ringWaiting;       // bytes already waiting in the ring
  bool remoteXoff;       // the transmission is paused by the remote when the bytes arrive
  std::string queued;    // bytes waiting in the transmit ring (sent with ComPutByte)
  std::string data;      // what arrives on the line (or is looped back)
  size_t writeRoom = 0;  // what the line promises to take (0: it cannot say)
  int txStart = 0;       // txHead = txTail = this before anything is queued
};

std::string Letters(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

const BurstCase kBurstCases[] = {
    {"FifoBurstsOfSeven", true, false, 8, true, false, 0, 0, false, "", Letters(100)},
    {"EightTwoFiftyOneAByte", false, false, 8, true, false, 0, 0, false, "", Letters(40)},
    {"HonouredXoffEndsTheBurst", true, true, 8, true, false, 0, 0, false, "0123456789",
     "abc\x13"
     "defghijklmnop"},
    {"HonouredXonsAreDropped", true, true, 8, true, false, 0, 0, false, "",
     "ab\x11"
     "cd\x11\x11"
     "efghijklm\x11"},
    {"XonOnAnEmptyRingEndsTheBurst", true, true, 8, true, false, 0, 0, false, "",
     "\x11\x11"
     "abcdefghij"},
    {"FlowBytesNotHonouredAreData", true, false, 8, true, false, 0, 0, false, "",
     "ab\x13\x11"
     "cdefgh\x13\x13\x13"},
    {"FirstByteResumesAPausedTransmission", true, true, 8, true, false, 0, 0, true, "XYZ",
     "zabcdefghijklmnopqrst"},
    {"XoffXoffXonWhileSending", true, true, 8, true, false, 0, 0, false, "0123456789ABCDEF",
     "ab\x13\x13\x11"
     "cd"},
    {"NearlyFullRingOnAHostLink", true, false, 8, true, false, 100, 6139, false, "", Letters(30)},
    {"NearlyFullRingDropsOnHardware", true, false, 8, false, false, 100, 6139, false, "",
     Letters(30)},
    {"NearlyFullRingWithFlowBytes", true, true, 8, false, false, 100, 6139, false, "",
     "\x11"
     "ab\x11"
     "cdefgh"},
    {"BurstsWrapRoundTheRing", true, true, 8, true, false, 6140, 0, false, "",
     "abcdefgh\x11"
     "ijklmnopqrstuvwxyz0123456789"},
    {"UnhonouredBurstsWrapRoundTheRing", true, false, 8, true, false, 6141, 0, false, "",
     Letters(40)},
    {"UnhonouredBurstEndsAtTheRingEnd", true, false, 8, true, false, 6137, 0, false, "",
     Letters(40)},
    {"HonouredBurstEndsAtTheRingEnd", true, true, 8, true, false, 6137, 0, false, "", Letters(40)},
    {"HighWaterSendsXoff", true, false, 8, true, false, 0, 4090, false, "", Letters(40)},
    {"SevenBitWordsMaskTheFlowBytes", true, true, 7, true, false, 0, 0, false, "",
     "\xC1\xC2\x91\xC3\xC4\xC5\xC6\xC7\xC8\xC9\x93\xCA"},
    {"LoopbackBothDirections", true, false, 8, true, true, 0, 0, false, "", Letters(60)},
    {"LoopbackWithFlowBytes", true, true, 8, true, true, 0, 0, false, "",
     "abc\x11"
     "defghij\x13"
     "klmnop"},
    {"LoopbackWithoutFifo", false, true, 8, true, true, 0, 0, false, "",
     "ab\x11"
     "cdef"},
    {"LongTransmissionOntoAWideLine", true, false, 8, true, false, 0, 0, false, Letters(700), "ab",
     65536},
    {"TransmissionWrapsRoundTheRing", true, false, 8, true, false, 0, 0, false, Letters(90), "ab",
     65536, 2520},
    {"WireFillsDuringATransmission", true, false, 8, true, false, 0, 0, false, Letters(300), "ab",
     100},
    {"TransmitAndReceiveTogether", true, true, 8, true, false, 0, 0, false, Letters(200),
     Letters(50) + "\x13" + Letters(20), 65536},
    {"EightTwoFiftyTransmission", false, false, 8, true, false, 0, 0, false, Letters(30), "ab",
     65536},
};

using BurstTest = SerialTest;

// Everything the interrupt routine decides, as text.
std::string Snapshot(const FakeLine& line) {
  std::string s = "ring '";
  // Bounded: an index outside the ring must show as a difference, not loop for ever.
  uint16_t i = comPort.rxTail;
  for (int k = 0; k < kRxRingSize && i != comPort.rxHead; ++k) {
    s += static_cast<char>(comPort.rxRing[i % kRxRingSize]);
    i = static_cast<uint16_t>((i + 1) % kRxRingSize);
  }
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "' rxHead %u rxTail %u dropped %u txTail %u txHead %u txBusy %u remoteXoff %u "
                "waitTicks %u xoffSent %u highWater %u ctsHeld %u",
                comPort.rxHead, comPort.rxTail, comPort.rxDropped, comPort.txTail, comPort.txHead,
                comPort.txBusy, comPort.remoteXoff, comPort.xoffWaitTicks, comPort.xoffSent,
                comPort.rxHighWater, comPort.ctsHeld);
  s += buf;
  s += " sent '" + line.SentText() + "' left '" + line.rx + "'";
  return s;
}

// Way 0 is ComIsr, way 1 the reference, both while the port trace records; way 2 is ComIsr
// without the trace, where the UART takes its runs the fast way.
TEST_F(BurstTest, InterruptRoutineIsTheSameAsSingleRegisterSteps) {
  for (const BurstCase& c : kBurstCases) {
    std::string result[3], trace[3];
    for (int way = 0; way < 3; ++way) {
      ComClose();
      PcUartReset();
      ComReset();
      line = FakeLine{};
      line.writeRoom = c.writeRoom;
      PcUartAttach(1, &line, false);
      PcUartSetFifoPresent(1, c.fifo);
      comPort.lineRate = 2400;
      comPort.lineDataBits = static_cast<uint16_t>(c.dataBits);
      Open();
      comPort.txHead = comPort.txTail = static_cast<uint16_t>(c.txStart);
      if (way == 1) PcSetVector(8 + comPort.irq, RefIsr);
      if (!c.hostRoom) PcUartSetReceiveRoom(1, nullptr);
      ComXoffPause(c.honour ? 1 : 0);
      comPort.rxHead = comPort.rxTail = static_cast<uint16_t>(c.ringStart);
      for (int i = 0; i < c.ringWaiting; ++i) {
        comPort.rxRing[comPort.rxHead] = '.';
        comPort.rxHead = static_cast<uint16_t>((comPort.rxHead + 1) % kRxRingSize);
      }
      if (c.loopback) PcOutPort(comPort.reg[kUartMcr], PcInPort(comPort.reg[kUartMcr]) | kMcrLoop);
      line.sent.clear();
      if (way != 2) PcPortTrace(&trace[way]);
      for (char ch : c.queued) ComPutByte(static_cast<uint8_t>(ch));
      comPort.remoteXoff = c.remoteXoff ? 1 : 0;
      if (c.loopback) {
        for (char ch : c.data) ComPutByte(static_cast<uint8_t>(ch));
      } else {
        line.Arrive(c.data);
      }
      for (int i = 0; i < 4; ++i) PcPoll();
      PcPortTrace(nullptr);
      result[way] = Snapshot(line);
      result[way] += " lsr " + std::to_string(PcInPort(comPort.reg[kUartLsr]));
      result[way] += " iir " + std::to_string(PcInPort(comPort.reg[kUartIir]));
    }
    EXPECT_EQ(result[0], result[1]) << c.name;
    EXPECT_EQ(result[2], result[1]) << c.name;
    EXPECT_EQ(trace[0], trace[1]) << c.name;
    EXPECT_NE(trace[0].find("r3F8="), std::string::npos) << c.name;  // the bytes came in
  }
}

// Independent of the reference: what a few of the cases must leave in the ring.
TEST_F(BurstTest, FlowBytesInABurst) {
  struct Case {
    const char* name;
    bool honour;
    std::string data;
    std::string ring;
    int remoteXoff;
  };
  const Case cases[] = {
      {"XoffStopsAndIsNotStored", true, "abc\x13", "abc", 1},
      {"XoffThenTheNextByteResumesAndIsDropped", true,
       "abc\x13"
       "zdef",
       "abcdef", 0},
      {"XonsAreDroppedAnywhere", true,
       "\x11"
       "ab\x11\x11"
       "cdefghi\x11",
       "abcdefghi", 0},
      {"NotHonouredAllIsData", false,
       "a\x13"
       "b\x11",
       "a\x13"
       "b\x11",
       0},
  };
  for (const Case& c : cases) {
    ComClose();
    PcUartReset();
    ComReset();
    line = FakeLine{};
    PcUartAttach(1, &line, false);
    comPort.lineRate = 2400;
    Open();
    ComXoffPause(c.honour ? 1 : 0);
    line.Arrive(c.data);
    for (int i = 0; i < 4; ++i) PcPoll();
    std::string ring;
    for (uint16_t i = comPort.rxTail; i != comPort.rxHead; ++i)
      ring += static_cast<char>(comPort.rxRing[i]);
    EXPECT_EQ(ring, c.ring) << c.name;
    EXPECT_EQ(comPort.remoteXoff, c.remoteXoff) << c.name;
  }
}

}  // namespace
