// The UART model's runs against the port accesses they stand for. The receive run
// (PcInPortReceiveRun): the same UART state is read once by LSR/RBR reads one at a time and
// once by the run. The transmit run (PcOutPortTransmitRun), inside the interrupt handler: once
// by MSR and IIR reads and THR string outputs one at a time, once by the run. The receive
// bursts (PcInPortReceiveBursts), inside the interrupt handler: once by MSR, IIR, RBR and LSR
// reads one at a time, once by the run. The bytes taken or sent, the values read, the
// registers afterwards and the line must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/uart_model.h"
#include "tests/support/fake_line.h"
#include "tests/support/pc_fixture.h"

namespace {

// The driver's ring as the receive-room hook sees it: capacity less what has been stored.
size_t roomCapacity = 0;
size_t stored = 0;
size_t TestRoom() {
  return roomCapacity > stored ? roomCapacity - stored : 0;
}

struct RunCase {
  const char* name;
  uint16_t base;     // 0x3F8 (COM1, on the line) or 0x2F8 (COM2, nothing attached)
  bool fifoPresent;  // false: an 8250
  uint8_t fcr;       // FIFO control written after LCR
  uint8_t lcr;       // word length (and DLAB)
  bool loopback;     // MCR loopback: the preload goes out and comes back
  const char* line;  // bytes waiting on the line
  const char* loop;  // bytes written to THR before the run (loopback: they land in the FIFO)
  int preRead;       // receive buffer reads (after one LSR read) before the run
  size_t room;       // receive-room capacity (0: no hook)
  bool refuse;       // the line takes no transmitted byte
  size_t max;
  int stopA, stopB;
  const char* expect;  // the bytes the run takes
};

const RunCase kRunCases[] = {
    {"FifoRunStopsAtMax", 0x3F8, true, 0x41, 0x03, false, "ABCDEFGHIJKLMNOPQRST", "", 0, 0, false,
     6, -1, -1, "ABCDEF"},
    {"FifoRunEndsAfterXoff", 0x3F8, true, 0x41, 0x03, false,
     "AB\x13"
     "CD",
     "", 0, 0, false, 6, 0x13, 0x11, "AB\x13"},
    {"FifoRunEndsAfterXon", 0x3F8, true, 0x41, 0x03, false,
     "A\x11"
     "BC",
     "", 0, 0, false, 6, 0x13, 0x11, "A\x11"},
    {"StopAsTheLastByteAllowed", 0x3F8, true, 0x41, 0x03, false,
     "ABC\x13"
     "D",
     "", 0, 0, false, 4, 0x13, 0x11, "ABC\x13"},
    {"FlowBytesAreDataWithoutStops", 0x3F8, true, 0x41, 0x03, false,
     "A\x13\x11"
     "B",
     "", 0, 0, false, 6, -1, -1,
     "A\x13\x11"
     "B"},
    {"RunEndsOnAnEmptyLine", 0x3F8, true, 0x41, 0x03, false, "ABC", "", 0, 0, false, 6, -1, -1,
     "ABC"},
    {"RunRefillsTheFifoOnTheWay", 0x3F8, true, 0x41, 0x03, false, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "",
     14, 0, false, 6, -1, -1, "OPQRST"},
    {"RefillCountsTheRunAgainstTheRoom", 0x3F8, true, 0x41, 0x03, false,
     "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "", 14, 20, false, 8, -1, -1, "OPQRST"},
    {"NoRoomNoRefill", 0x3F8, true, 0x41, 0x03, false, "ABCDEFGHIJKLMNOPQRST", "", 0, 3, false, 6,
     -1, -1, "ABC"},
    {"EightTwoFiftyTakesOneAtATime", 0x3F8, false, 0x41, 0x03, false, "ABCDEFGH", "", 0, 0, false,
     6, 0x13, 0x11, "ABCDEF"},
    {"FifoSwitchedOff", 0x3F8, true, 0x00, 0x03, false,
     "AB\x13"
     "CD",
     "", 0, 0, false, 6, 0x13, 0x11, "AB\x13"},
    {"SevenBitWordsAreMaskedBeforeTheStopTest", 0x3F8, true, 0x41, 0x02, false, "\xC1\xC2\x93\xC4",
     "", 0, 0, false, 6, 0x13, 0x11, "AB\x13"},
    {"LoopbackOverrunIsClearedByTheFirstLsr", 0x3F8, true, 0x41, 0x03, true, "xyz",
     "abcdefghijklmnopqr", 0, 0, false, 6, -1, -1, "abcdef"},
    {"LoopbackWithoutFifo", 0x3F8, true, 0x00, 0x03, true, "xyz", "ab", 0, 0, false, 6, -1, -1,
     "a"},
    {"RefusedTransmitterRetriedAtEveryLsr", 0x3F8, true, 0x41, 0x03, false, "ABCDEFGH", "T", 0, 0,
     true, 6, -1, -1, "ABCDEF"},
    {"DivisorLatchReadsTheDivisor", 0x3F8, true, 0x41, 0x83, false, "ABCDEFGH", "", 0, 0, false, 3,
     -1, -1, "\x0C\x0C\x0C"},
    {"EmptyAddressReadsAllOnes", 0x2F8, true, 0x41, 0x03, false, "ABC", "", 0, 0, false, 3, -1, -1,
     "\xFF\xFF\xFF"},
    {"EmptyAddressStopsAtAllOnes", 0x2F8, true, 0x41, 0x03, false, "ABC", "", 0, 0, false, 3, 0xFF,
     -1, "\xFF"},
};

class UartRunTest : public PcTest {
 protected:
  void TearDown() override {
    PcUartReset();
    PcTest::TearDown();
  }

  // Puts the model into the state the case describes, from power-on.
  void Prepare(const RunCase& c) {
    PcUartReset();
    line.rx.clear();
    line.sent.clear();
    line.acceptLimit = SIZE_MAX;
    PcUartAttach(1, &line, false);
    PcUartSetFifoPresent(1, c.fifoPresent);
    PcOutPort(0x3FB, c.lcr);
    PcOutPort(0x3FC, c.loopback ? 0x1B : 0x0B);
    PcOutPort(0x3FA, c.fcr);
    stored = 0;
    roomCapacity = c.room;
    PcUartSetReceiveRoom(1, c.room ? TestRoom : nullptr);
    line.rx = std::string(c.line);
    if (c.refuse) line.acceptLimit = 0;
    for (const char* p = c.loop; *p; ++p) PcOutPort(0x3F8, static_cast<uint8_t>(*p));
    if (c.preRead > 0) {
      PcInPort(0x3FD);
      for (int i = 0; i < c.preRead; ++i) {
        PcInPort(0x3F8);
        ++stored;
      }
    }
  }

  // What can be seen of the model after a run: IIR, MSR, then every byte still to be read
  // (with the LSR value before each), what is left on the line and what the line was given.
  std::string After(uint16_t base) {
    std::string s;
    s += "iir " + std::to_string(PcInPort(static_cast<uint16_t>(base + 2)));
    s += " msr " + std::to_string(PcInPort(static_cast<uint16_t>(base + 6)));
    for (int i = 0; i < 64; ++i) {
      uint8_t lsr = PcInPort(static_cast<uint16_t>(base + 5));
      s += " lsr " + std::to_string(lsr);
      if (!(lsr & 0x01)) break;
      s += " rbr " + std::to_string(PcInPort(base));
      ++stored;
    }
    s += " line '" + line.rx + "' sent '" + line.SentText() + "'";
    return s;
  }

  // Programs COM1 for a test handler: word format, FIFOs and MCR, IRQ 4 unmasked, handler on
  // its vector. With dsrDrops the line then drops DSR, so that the next refresh shows it.
  void ProgramForHandler(uint8_t lcr, uint8_t fcr, uint8_t mcr, bool dsrDrops, PcVectorFn handler) {
    PcOutPort(0x3FB, lcr);
    PcOutPort(0x3FA, fcr);
    PcOutPort(0x3FC, mcr);
    PcOutPort(0x21, 0xEF);
    if (dsrDrops) line.lines = static_cast<uint8_t>(line.lines & ~kLineDsr);
    PcSetVector(8 + 4, handler);
  }

  // Enables the interrupts of ier and lets one poll deliver them, recording the port accesses
  // into trace unless it is null; returns what can be seen of the UART afterwards.
  std::string DeliverOnce(uint8_t ier, std::string* trace) {
    if (trace) PcPortTrace(trace);
    PcOutPort(0x3F9, ier);
    PcPoll();
    PcPortTrace(nullptr);
    return After(0x3F8);
  }

  // Way 0 (single accesses) against way 1 (the run) and way 2 (the run under the trace).
  static void ExpectWaysAgree(const char* name, const std::string (&result)[3],
                              const std::string (&after)[3], const std::string (&trace)[3]) {
    EXPECT_NE(result[0], "") << name;
    for (int way = 1; way < 3; ++way) {
      EXPECT_EQ(result[way], result[0]) << name << " way " << way;
      EXPECT_EQ(after[way], after[0]) << name << " way " << way;
    }
    EXPECT_EQ(trace[2], trace[0]) << name;
  }

  FakeLine line;
};

// Way 0 reads one register at a time, way 1 takes the run, way 2 takes the run while the
// port trace records it (the trace must show the reads of way 0).
TEST_F(UartRunTest, RunIsTheSameAsTheSingleReads) {
  for (const RunCase& c : kRunCases) {
    std::string taken[3], after[3], trace[3];
    for (int way = 0; way < 3; ++way) {
      Prepare(c);
      if (way != 1) PcPortTrace(&trace[way]);
      if (way == 0) {
        for (size_t n = 0; n < c.max; ++n) {
          if (!(PcInPort(static_cast<uint16_t>(c.base + 5)) & 0x01)) break;
          uint8_t b = PcInPort(c.base);
          taken[0] += static_cast<char>(b);
          ++stored;  // the driver stores a byte before it reads LSR again
          if (b == c.stopA || b == c.stopB) break;
        }
      } else {
        uint8_t out[64];
        size_t n = PcInPortReceiveRun(c.base, out, c.max, c.stopA, c.stopB);
        taken[way].assign(reinterpret_cast<const char*>(out), n);
        stored += n;
      }
      PcPortTrace(nullptr);
      after[way] = After(c.base);
    }
    EXPECT_EQ(taken[0], std::string(c.expect)) << c.name;
    for (int way = 1; way < 3; ++way) {
      EXPECT_EQ(taken[way], taken[0]) << c.name << " way " << way;
      EXPECT_EQ(after[way], after[0]) << c.name << " way " << way;
    }
    EXPECT_EQ(trace[2], trace[0]) << c.name;
    EXPECT_NE(trace[0], "") << c.name;
  }
}

// ---- The transmit run ----------------------------------------------------------------------

struct TransmitCase {
  const char* name;
  uint8_t fcr;           // FIFO control (0x00: FIFOs off)
  uint8_t lcr;           // word length
  uint8_t mcr;           // 0x0B, or 0x1B for loopback
  uint8_t ier;           // interrupts enabled
  size_t writeRoom;      // what the line promises to take (0: it cannot say)
  size_t acceptLimit;    // what it takes in all
  uint8_t lines;         // the modem lines it shows
  const char* arriving;  // bytes waiting on the line
  const char* piece;     // written to THR inside the handler before the run (as a transmission)
  size_t count, per;
  uint8_t need;
  bool dsrDrops = false;  // DSR drops after the port is set up: MSR shows the change once
};

std::string Digits(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('0' + i % 10 + (i / 10) % 3 * 16);
  return s;
}

constexpr uint8_t kAllLines = kLineCts | kLineDsr | kLineDcd;
const TransmitCase kTransmitCases[] = {
    {"LongRunOntoAWideLine", 0xC1, 0x03, 0x0B, 0x02, 65536, SIZE_MAX, kAllLines, "", "abcde", 600,
     5, 0x10},
    {"WireFillsAndGathersAgain", 0xC1, 0x03, 0x0B, 0x02, 100, SIZE_MAX, kAllLines, "", "abcde", 400,
     5, 0x10},
    {"LineTakesLessThanItPromised", 0xC1, 0x03, 0x0B, 0x02, 64, 37, kAllLines, "", "abcde", 200, 5,
     0},
    {"LineThatCannotSayTakesEachFifo", 0xC1, 0x03, 0x0B, 0x02, 0, SIZE_MAX, kAllLines, "", "abcde",
     60, 5, 0},
    {"CtsMissingEndsTheRun", 0xC1, 0x03, 0x0B, 0x02, 65536, SIZE_MAX, kLineDsr | kLineDcd, "",
     "abcde", 60, 5, 0x10},
    {"CtsNotAskedFor", 0xC1, 0x03, 0x0B, 0x02, 65536, SIZE_MAX, kLineDsr | kLineDcd, "", "abcde",
     60, 5, 0},
    {"ReceivedDataOutranksTheTransmitter", 0xC1, 0x03, 0x0B, 0x03, 65536, SIZE_MAX, kAllLines,
     "XYZ", "abcde", 60, 5, 0},
    {"LineStatusOutranksTheTransmitter", 0xC1, 0x03, 0x1B, 0x06, 65536, SIZE_MAX, kAllLines, "",
     "abcdefghijklmnopqrst", 60, 5, 0},
    {"LastPieceShort", 0xC1, 0x03, 0x0B, 0x02, 65536, SIZE_MAX, kAllLines, "", "abcde", 23, 5, 0},
    {"OneByteAPiece", 0xC1, 0x03, 0x0B, 0x02, 65536, SIZE_MAX, kAllLines, "", "a", 30, 1, 0},
    {"NothingToSend", 0xC1, 0x03, 0x0B, 0x02, 65536, SIZE_MAX, kAllLines, "", "abcde", 0, 5, 0},
    {"EmptyFifoAtTheStart", 0xC1, 0x03, 0x0B, 0x02, 65536, SIZE_MAX, kAllLines, "", "", 40, 5, 0},
    {"SevenBitWords", 0xC1, 0x02, 0x0B, 0x02, 65536, SIZE_MAX, kAllLines, "", "abcde", 60, 5, 0},
    {"LoopbackBringsTheBytesBack", 0xC1, 0x03, 0x1B, 0x02, 65536, SIZE_MAX, kAllLines, "", "abcde",
     40, 5, 0},
    {"FifosOff", 0x00, 0x03, 0x0B, 0x02, 65536, SIZE_MAX, kAllLines, "", "a", 12, 1, 0},
    {"EmptyFifoNothingToSend", 0xC1, 0x03, 0x0B, 0x02, 65536, SIZE_MAX, kAllLines, "", "", 0, 5,
     0x10},
    {"EmptyFifoCtsMissing", 0xC1, 0x03, 0x0B, 0x02, 65536, SIZE_MAX, kLineDsr | kLineDcd, "", "",
     40, 5, 0x10},
    {"EmptyFifoModemLineChange", 0xC1, 0x03, 0x0B, 0x0A, 65536, SIZE_MAX, kAllLines, "", "", 40, 5,
     0x10, true},
    {"EmptyFifoNothingToSendAfterALineChange", 0xC1, 0x03, 0x0B, 0x0A, 65536, SIZE_MAX, kAllLines,
     "", "", 0, 5, 0x10, true},
    {"ModemLineChangeShowsOnce", 0xC1, 0x03, 0x0B, 0x0A, 65536, SIZE_MAX, kAllLines, "", "abcde",
     60, 5, 0x10, true},
    {"ModemLineChangeBeforeAShortRun", 0xC1, 0x03, 0x0B, 0x0A, 65536, SIZE_MAX, kAllLines, "",
     "abcde", 0, 5, 0x10, true},
};

const TransmitCase* transmitCase = nullptr;
int transmitWay = 0;
int handlerCalls = 0;
std::string transmitResult;
const std::string transmitData = Digits(600);

// The interrupt handler of the test: at its first call the case's piece and then its run,
// by single accesses (way 0) or as the run (ways 1 and 2); every call ends by switching the
// interrupts off, so that the round of delivery ends.
void TransmitHandler() {
  if (handlerCalls++ == 0) {
    const TransmitCase& c = *transmitCase;
    const auto* data = reinterpret_cast<const uint8_t*>(transmitData.data());
    size_t piece = std::strlen(c.piece);
    if (piece > 0) PcOutPortString(0x3F8, reinterpret_cast<const uint8_t*>(c.piece), piece);
    size_t done = 0;
    uint8_t msr = 0, iir = 0;
    if (transmitWay == 0) {
      for (;;) {
        msr = PcInPort(0x3FE);
        iir = PcInPort(0x3FA);
        if ((iir & 0x0F) != 0x02 || (msr & c.need) != c.need || done >= c.count) break;
        const size_t k = std::min(c.per, c.count - done);
        for (size_t i = 0; i < k; ++i) PcOutPort(0x3F8, data[done + i]);
        done += k;
      }
    } else {
      done = PcOutPortTransmitRun(0x3F8, data, c.count, c.per, c.need, &msr, &iir);
    }
    transmitResult = "sent " + std::to_string(done) + " msr " + std::to_string(msr) + " iir " +
                     std::to_string(iir);
  }
  PcOutPort(0x3F9, 0);
  PcOutPort(0x20, 0x20);
}

// Way 0 goes one access at a time, way 1 takes the run, way 2 takes the run while the port
// trace records it (the trace must show the accesses of way 0).
TEST_F(UartRunTest, TransmitRunIsTheSameAsTheSingleAccesses) {
  for (const TransmitCase& c : kTransmitCases) {
    std::string result[3], after[3], trace[3];
    for (int way = 0; way < 3; ++way) {
      PcUartReset();
      line = FakeLine{};
      line.writeRoom = c.writeRoom;
      line.acceptLimit = c.acceptLimit;
      line.lines = c.lines;
      line.rx = c.arriving;
      PcUartAttach(1, &line, false);
      PcUartSetReceiveRoom(1, nullptr);
      ProgramForHandler(c.lcr, c.fcr, c.mcr, c.dsrDrops, TransmitHandler);
      transmitCase = &c;
      transmitWay = way;
      handlerCalls = 0;
      transmitResult.clear();
      // The transmitter is empty: enabling its interrupt raises it.
      after[way] = DeliverOnce(c.ier, way != 1 ? &trace[way] : nullptr);
      result[way] = transmitResult;
    }
    ExpectWaysAgree(c.name, result, after, trace);
  }
}

// Independent of the single accesses: on a wide line a whole run leaves in order, the last
// IIR read acknowledging the transmitter empty.
TEST_F(UartRunTest, TransmitRunSendsEverythingInOrder) {
  PcUartReset();
  line = FakeLine{};
  line.writeRoom = 65536;
  PcUartAttach(1, &line, false);
  ProgramForHandler(0x03, 0xC1, 0x0B, false, TransmitHandler);
  transmitCase = &kTransmitCases[0];
  transmitWay = 1;
  handlerCalls = 0;
  DeliverOnce(0x02, nullptr);
  EXPECT_EQ(transmitResult, "sent 600 msr 176 iir 194");
  EXPECT_EQ(line.SentText(), "abcde" + transmitData);
}

// ---- The receive bursts ---------------------------------------------------------------------

struct BurstsCase {
  const char* name;
  bool fifoPresent;
  uint8_t fcr, lcr, mcr, ier;
  const char* arriving;  // bytes waiting on the line
  const char* piece;     // written to THR inside the handler before the run
  size_t room;           // receive-room capacity (0: no hook)
  size_t max, burst;
  bool dsrDrops = false;  // DSR drops after the port is set up: MSR shows the change once
};

// Longer than a FIFO load, with bit 7 set in every byte.
const std::string kHighBytes = [] {
  std::string t;
  for (int i = 0; i < 90; ++i) t += static_cast<char>(0x80 | (i * 37 % 128));
  return t;
}();

const BurstsCase kBurstsCases[] = {
    {"LongArrivalTriggerFourteen", true, 0xC1, 0x03, 0x0B, 0x01, "", "", 0, 400, 7},
    {"LongArrivalTriggerFour", true, 0x41, 0x03, 0x0B, 0x01, "", "", 0, 400, 7},
    {"MaxEndsTheRunBeforeABurst", true, 0xC1, 0x03, 0x0B, 0x01, "", "", 0, 20, 7},
    {"RoomLimitsTheRefills", true, 0xC1, 0x03, 0x0B, 0x01, "", "", 30, 400, 7},
    {"TransmitterEmptyIsAcknowledged", true, 0xC1, 0x03, 0x0B, 0x03, "", "", 0, 400, 7},
    {"ModemStatusShowsAfterTheData", true, 0xC1, 0x03, 0x0B, 0x09, "", "", 0, 400, 7},
    {"TransmitFifoHoldsAPiece", true, 0xC1, 0x03, 0x0B, 0x03, "", "abcde", 0, 400, 7},
    {"LineStatusErrorFirst", true, 0xC1, 0x03, 0x1B, 0x07, "", "abcdefghijklmnopqrst", 0, 400, 7},
    {"SevenBitWords", true, 0xC1, 0x02, 0x0B, 0x01, "\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9", "", 0,
     400, 7},
    {"EightTwoFifty", false, 0x00, 0x03, 0x0B, 0x01, "", "", 0, 400, 7},
    {"SevenBitWordsOverManyLoads", true, 0xC1, 0x02, 0x0B, 0x01, kHighBytes.c_str(), "", 0, 400, 7},
    {"ArrivalEndsInsideALoad", true, 0xC1, 0x03, 0x0B, 0x01,
     "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "", 0, 400, 7},
    {"RoomEndsInsideALoad", true, 0xC1, 0x03, 0x0B, 0x01, "", "", 45, 400, 7},
    {"MaxEndsInsideALoad", true, 0xC1, 0x03, 0x0B, 0x01, "", "", 0, 40, 7},
    {"BurstsOfFive", true, 0xC1, 0x03, 0x0B, 0x01, "", "", 0, 400, 5},
    {"BurstsOfFiveEightTwoFifty", false, 0x00, 0x03, 0x0B, 0x01, "", "", 0, 400, 5},
    {"NothingArrived", true, 0xC1, 0x03, 0x0B, 0x03, "-", "", 0, 400, 7},
    {"BurstsOfOne", true, 0xC1, 0x03, 0x0B, 0x01, "", "", 0, 60, 1},
    {"ModemLineChangeShowsOnce", true, 0xC1, 0x03, 0x0B, 0x09, "", "", 0, 400, 7, true},
    {"ModemLineChangeWithNothingArrived", true, 0xC1, 0x03, 0x0B, 0x0B, "-", "", 0, 400, 7, true},
};

const BurstsCase* burstsCase = nullptr;
int burstsWay = 0;
std::string burstsResult;

void BurstsHandler() {
  if (handlerCalls++ == 0) {
    const BurstsCase& c = *burstsCase;
    if (*c.piece)
      PcOutPortString(0x3F8, reinterpret_cast<const uint8_t*>(c.piece), std::strlen(c.piece));
    uint8_t out[512];
    size_t n = 0;
    uint8_t msr = 0, iir = 0;
    if (burstsWay == 0) {
      for (;;) {
        msr = PcInPort(0x3FE);
        iir = PcInPort(0x3FA);
        if (((iir & 0x0F) != 0x04 && (iir & 0x0F) != 0x0C) || c.max - n < c.burst) break;
        out[n++] = PcInPort(0x3F8);
        ++stored;  // the driver stores a byte before it reads LSR again
        for (size_t i = 1; i < c.burst && (PcInPort(0x3FD) & 0x01); ++i) {
          out[n++] = PcInPort(0x3F8);
          ++stored;
        }
      }
    } else {
      n = PcInPortReceiveBursts(0x3F8, out, c.max, c.burst, &msr, &iir);
      stored += n;
    }
    burstsResult = "took '" + std::string(reinterpret_cast<const char*>(out), n) + "' msr " +
                   std::to_string(msr) + " iir " + std::to_string(iir);
  }
  PcOutPort(0x3F9, 0);
  PcOutPort(0x20, 0x20);
}

// Way 0 goes one access at a time, way 1 takes the run, way 2 takes the run while the port
// trace records it (the trace must show the accesses of way 0).
TEST_F(UartRunTest, ReceiveBurstsAreTheSameAsTheSingleAccesses) {
  const std::string letters = Digits(300);
  for (const BurstsCase& c : kBurstsCases) {
    std::string result[3], after[3], trace[3];
    for (int way = 0; way < 3; ++way) {
      PcUartReset();
      line = FakeLine{};
      line.writeRoom = 65536;
      line.rx = *c.arriving == '-' ? "" : (*c.arriving ? c.arriving : letters);
      PcUartAttach(1, &line, false);
      PcUartSetFifoPresent(1, c.fifoPresent);
      stored = 0;
      roomCapacity = c.room;
      PcUartSetReceiveRoom(1, c.room ? TestRoom : nullptr);
      ProgramForHandler(c.lcr, c.fcr, c.mcr, c.dsrDrops, BurstsHandler);
      burstsCase = &c;
      burstsWay = way;
      handlerCalls = 0;
      burstsResult.clear();
      after[way] = DeliverOnce(c.ier, way != 1 ? &trace[way] : nullptr);
      result[way] = burstsResult;
    }
    ExpectWaysAgree(c.name, result, after, trace);
  }
}

// Independent of the single accesses: bursts go on across FIFO loads until a burst ends just
// as the FIFO empties (the IIR read then finds nothing, and LSR is not read to take more in).
TEST_F(UartRunTest, ReceiveBurstsStopWhereABurstEmptiesTheFifo) {
  PcUartReset();
  line = FakeLine{};
  line.rx = Digits(300);
  PcUartAttach(1, &line, false);
  PcUartSetReceiveRoom(1, nullptr);
  ProgramForHandler(0x03, 0xC1, 0x0B, false, BurstsHandler);
  burstsCase = &kBurstsCases[0];
  burstsWay = 1;
  handlerCalls = 0;
  DeliverOnce(0x01, nullptr);
  // 16 bytes in the FIFO at the start, 16 at each refill: 7 k = 16 j first at 112.
  EXPECT_EQ(burstsResult, "took '" + Digits(112) + "' msr 176 iir 193");
}

// Receive handlers of COM1 (IRQ 4) and COM2 (IRQ 3): each takes its byte and names its port.
std::string portsHeard;
void Com1Handler() {
  portsHeard += "1:";
  portsHeard += static_cast<char>(PcInPort(0x3F8));
  PcOutPort(0x20, 0x20);
}
void Com2Handler() {
  portsHeard += "2:";
  portsHeard += static_cast<char>(PcInPort(0x2F8));
  PcOutPort(0x20, 0x20);
}

// Interrupts reach every port that has a line, in port order, and only those: after one is
// taken off its line and when it is given one again.
TEST_F(UartRunTest, DeliveryFollowsThePortsThatHaveALine) {
  PcUartReset();
  FakeLine com1, com2;
  PcUartAttach(1, &com1, false);
  PcUartAttach(2, &com2, false);
  PcOutPort(0x21, 0xE7);  // IRQ 3 and 4 unmasked
  PcSetVector(8 + 4, Com1Handler);
  PcSetVector(8 + 3, Com2Handler);
  for (uint16_t base : {uint16_t(0x3F8), uint16_t(0x2F8)}) {
    PcOutPort(static_cast<uint16_t>(base + 3), 0x03);
    PcOutPort(static_cast<uint16_t>(base + 4), 0x0B);
    PcOutPort(static_cast<uint16_t>(base + 1), 0x01);
  }
  portsHeard.clear();
  com1.rx = "a";
  com2.rx = "b";
  PcPoll();
  EXPECT_EQ(portsHeard, "1:a2:b");

  PcUartDetach(1);
  portsHeard.clear();
  com1.rx = "c";
  com2.rx = "d";
  PcPoll();
  EXPECT_EQ(portsHeard, "2:d");

  PcUartAttach(1, &com1, false);
  PcOutPort(0x3FB, 0x03);
  PcOutPort(0x3FC, 0x0B);
  PcOutPort(0x3F9, 0x01);
  portsHeard.clear();
  com2.rx = "e";
  PcPoll();
  EXPECT_EQ(portsHeard, "1:c2:e");
  PcUartReset();
}

}  // namespace
