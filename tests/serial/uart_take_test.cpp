// Taking a run of received bytes at once (ComGetBytes) against the same bytes taken one
// ComGetByte call at a time: the same bytes, the same ring indices and flow-control state,
// the same XON on the line, and the same background work (poll count, activity, carrier
// watch, status line, blank timer, bell).
#include <string>
#include <vector>

#include "terminal/terminal.h"
#include "tests/serial/serial_fixture.h"

namespace {

struct TakeCase {
  const char* name;
  bool fifo = true;         // 16550A with FIFOs, else an 8250
  bool strip = false;       // the strip-eighth-bit setting
  bool honourXoff = false;  // a received XOFF pauses transmission
  int ringStart = 0;        // both ring indices before the bytes arrive (wrap-around)
  int arrive = 100;         // bytes that arrive before the take
  int take = 100;           // bytes asked for (at most the bytes waiting)
  int pollCount = 0;        // PollCount before the take
  int blankMinutes = 0;
  bool hooks = true;         // the terminal's background poll installed
  bool quietHook = true;     // and its run of quiet polls
  bool carrierGoes = false;  // DCD drops just before the take
  int lateBytes = 0;         // bytes that arrive 50 ms after the take begins
  bool xoffNow = false;      // the receiver sent XOFF before a disk write (XON owed)
};

const TakeCase kCases[] = {
    {.name = "ShortRunNoTick"},
    {.name = "RunCrossesAPollTick", .arrive = 300, .take = 300, .pollCount = 950},
    {.name = "RunEndsExactlyOnATick", .arrive = 51, .take = 51, .pollCount = 950},
    {.name = "RunStartsOnATick", .arrive = 40, .take = 40, .pollCount = 1000},
    {.name = "RunCrossesTwoTicks", .arrive = 2500, .take = 2500, .pollCount = 10},
    {.name = "TickRestartsTheBlankTimer",
     .arrive = 1200,
     .take = 1200,
     .pollCount = 500,
     .blankMinutes = 5},
    {.name = "TakesFewerThanWait", .arrive = 500, .take = 123},
    {.name = "RingWrapsInsideTheRun", .ringStart = 6100, .arrive = 200, .take = 200},
    {.name = "StripsTheHighBit", .strip = true, .ringStart = 6120, .arrive = 256, .take = 256},
    {.name = "Uart8250", .fifo = false, .arrive = 300, .take = 300, .pollCount = 900},
    {.name = "HonouredXoffIsNotTaken", .honourXoff = true, .arrive = 256, .take = 250},
    {.name = "OwedXonGoesOutInsideTheRun", .arrive = 4200, .take = 4200, .pollCount = 700},
    {.name = "OwedXonAfterTheRun", .arrive = 4200, .take = 1400},
    {.name = "OwedXonOnTheLastByteOfTheRun", .arrive = 4200, .take = 1481},
    {.name = "XonOwedByTheReceiverGoesOnTheFirstByte", .arrive = 100, .take = 100, .xoffNow = true},
    {.name = "OwedXonNearlyFullRingWrapped",
     .ringStart = 3000,
     .arrive = 6143,
     .take = 6143,
     .pollCount = 999},
    {.name = "WithoutBackgroundPoll", .arrive = 4200, .take = 4200, .hooks = false},
    {.name = "WithoutQuietPolls", .arrive = 300, .take = 300, .pollCount = 900, .quietHook = false},
    {.name = "CarrierLossConfirmedOnTheFirstPoll",
     .arrive = 400,
     .take = 400,
     .carrierGoes = true,
     .lateBytes = 30},
};

void PollHook(int activity) {
  BackgroundPoll(activity);
}

class UartTakeTest : public SerialTest, public ::testing::WithParamInterface<TakeCase> {
 protected:
  // Sets the port up, lets the bytes arrive, takes them (in one ComGetBytes call or one
  // ComGetByte call per byte) and describes everything the take may have touched.
  std::string Run(bool bulk) {
    const TakeCase& c = GetParam();
    ComClose();
    ResetAll();
    TerminalReset();
    line.rx.clear();
    line.arrivals.clear();
    line.changes.clear();
    line.sent.clear();
    line.log.clear();
    line.logMs.clear();
    line.lines = kLineCts | kLineDsr | kLineDcd;
    PcUartAttach(1, &line, false);
    PcUartSetFifoPresent(1, c.fifo);
    comPort.lineRate = 2400;
    FlagSet(Settings.stripEighthBit, c.strip);
    Settings.blankMinutes = static_cast<int16_t>(c.blankMinutes);
    TerminalSettingsApplied();
    Open();
    ComXoffPause(c.honourXoff ? 1 : 0);
    comPort.rxHead = comPort.rxTail = static_cast<uint16_t>(c.ringStart);
    std::string sent;
    for (int i = 0; i < c.arrive; ++i) {
      // Every byte value, XON and XOFF among them; high bits for the strip case.
      uint8_t b = static_cast<uint8_t>((i * 37 + 11) & 0xFF);
      if (c.honourXoff && i % 50 == 7) b = 0x13;
      sent += static_cast<char>(b);
    }
    // In pieces the ring can take (the host link waits while it is full).
    line.Arrive(sent);
    for (int i = 0; i < 50 && !line.rx.empty(); ++i) DelayMs(5);
    DelayMs(5);
    if (c.hooks) {
      serialHooks.backgroundPoll = PollHook;
      if (c.quietHook) serialHooks.backgroundPollQuiet = BackgroundPollQuiet;
    }
    BackgroundPoll(0);  // the carrier as the terminal last saw it
    PollCount = static_cast<uint16_t>(c.pollCount);
    Activity = 0;
    if (c.carrierGoes) line.lines = kLineCts | kLineDsr;
    if (c.xoffNow) ComSendXoffNow();
    if (c.lateBytes > 0) line.ArriveAt(PcNowMs() + 50, std::string(size_t(c.lateBytes), 'z'));
    const uint16_t waiting = ComRxCount();
    const size_t want = std::min<size_t>(size_t(c.take), waiting);
    line.sent.clear();

    std::vector<uint8_t> got(want + 8, 0);
    size_t n = 0;
    std::string ports;
    PcPortTrace(&ports);
    const int64_t before = PcNowMs();
    const uint32_t clockBefore = ClockHundredths();
    const uint32_t blankBefore = BlankStart;
    if (bulk) {
      n = ComGetBytes(got.data(), want);
    } else {
      for (; n < want; ++n) {
        const int b = ComGetByte();
        if (b < 0) break;
        got[n] = static_cast<uint8_t>(b);
      }
    }
    PcPortTrace(nullptr);
    got.resize(n);
    // The polls of a run read the carrier once where one byte at a time reads it for every
    // byte; it reads the same each time (nothing moves the line meanwhile). Every other port
    // access must be the same, in the same order.
    std::string otherPorts, msrValues;
    for (size_t at = 0; at < ports.size();) {
      const size_t end = ports.find(' ', at);
      const std::string access = ports.substr(at, end - at);
      if (access.rfind("r3FE=", 0) == 0) {
        if (msrValues.find(access) == std::string::npos) msrValues += access + " ";
      } else {
        otherPorts += access + " ";
      }
      at = end == std::string::npos ? ports.size() : end + 1;
    }
    if (!c.hooks) otherPorts = ports;  // without the poll nothing is left out

    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "waiting %u taken %zu ms %lld rxHead %u rxTail %u xoffSent %u highWater %u "
                  "remoteXoff %u carrierSeen %u PollCount %u Activity %u CarrierState %u "
                  "LastCarrier %u KeyFlags %u LastDrawnFlags %u BlankStart %d tones %zu",
                  waiting, n, static_cast<long long>(PcNowMs() - before), comPort.rxHead,
                  comPort.rxTail, comPort.xoffSent, comPort.rxHighWater, comPort.remoteXoff,
                  comPort.carrierSeen, PollCount, Activity, CarrierState, LastCarrier, KeyFlags,
                  LastDrawnFlags,
                  BlankStart == blankBefore ? -999999 : static_cast<int>(BlankStart - clockBefore),
                  speaker.tones.size());
    std::string text = buf;
    text += "\nports " + otherPorts + "\ncarrier reads " + msrValues;
    text += "\nline " + Hex(line.SentText());
    text += "\nbytes " + Hex(std::string(got.begin(), got.end()));
    text += "\nscreen\n" + ScreenText();
    // What arrived, independently of either way of taking it.
    // With XOFF honoured the line's XOFF pauses transmission and is not kept, the byte after
    // it resumes and is dropped, and an XON is flow control, not data.
    expected_.clear();
    bool paused = false;
    for (char ch : sent) {
      uint8_t b = static_cast<uint8_t>(ch);
      if (c.honourXoff) {
        if (paused) {
          paused = false;
          continue;
        }
        if (b == 0x13) paused = true;
        if (b == 0x13 || b == 0x11) continue;
      }
      expected_ += static_cast<char>(c.strip ? (b & 0x7F) : b);
    }
    expected_.resize(std::min(expected_.size(), n));
    taken_ = std::string(got.begin(), got.end());
    waiting_ = waiting;
    return text;
  }

  static std::string Hex(const std::string& s) {
    std::string out;
    char b[4];
    for (unsigned char ch : s) {
      std::snprintf(b, sizeof b, "%02X", ch);
      out += b;
    }
    return out;
  }

  std::string expected_, taken_;
  uint16_t waiting_ = 0;
};

TEST_P(UartTakeTest, SameAsOneByteAtATime) {
  const std::string single = Run(false);
  const std::string singleTaken = taken_;
  const std::string run = Run(true);
  EXPECT_EQ(run, single);
  EXPECT_EQ(taken_, singleTaken);
  EXPECT_EQ(taken_, expected_);
  EXPECT_EQ(taken_.size(), std::min<size_t>(size_t(GetParam().take), waiting_));
}

INSTANTIATE_TEST_SUITE_P(Cases, UartTakeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

using UartTakeEdgeTest = SerialTest;

// The run stops where the ring is empty: bytes still in the UART or on the line wait for the
// next ComGetByte, which looks there.
TEST_F(UartTakeEdgeTest, StopsWhereTheRingIsEmpty) {
  Open();
  line.Arrive("abcdef");
  DelayMs(5);
  ASSERT_EQ(ComRxCount(), 6);
  line.Arrive("gh");
  uint8_t buf[16] = {};
  EXPECT_EQ(ComGetBytes(buf, sizeof buf), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), "abcdef");
  EXPECT_EQ(ComGetByte(), 'g');
  EXPECT_EQ(ComGetByte(), 'h');
  EXPECT_EQ(ComGetBytes(buf, sizeof buf), 0u);
}

// The quiet polls stop before the poll that completes a tick, and none are left at a tick.
TEST_F(UartTakeEdgeTest, QuietPollsStopBeforeATick) {
  TerminalReset();
  PollCount = 990;
  Activity = 0;
  EXPECT_EQ(BackgroundPollQuiet(50), 10);
  EXPECT_EQ(PollCount, 1000);
  EXPECT_EQ(Activity, 1);
  EXPECT_EQ(BackgroundPollQuiet(50), 0);
  EXPECT_EQ(PollCount, 1000);
  PollCount = 3;
  EXPECT_EQ(BackgroundPollQuiet(7), 7);
  EXPECT_EQ(PollCount, 10);
  EXPECT_EQ(BackgroundPollQuiet(0), 0);
}

// The queued run puts the block into the ring as ComPutByte would, across the ring's end and
// with the high bit forced under mark parity.
struct QueueCase {
  const char* name;
  int start;
  bool mark;
};
const QueueCase kQueueCases[] = {
    {"Plain", 0, false},
    {"AcrossTheRingEnd", 2500, false},
    {"MarkParityAcrossTheEnd", 2550, true},
};

class QueueRunTest : public SerialTest, public ::testing::WithParamInterface<QueueCase> {};

TEST_P(QueueRunTest, RingHoldsWhatComPutByteWouldStore) {
  Open();
  if (GetParam().mark) ComSetLine(2400, 2400, 1, 8, 3);
  // Transmitter running with nothing queued, at the chosen place in the ring (nothing here
  // polls, so no interrupt moves the ring meanwhile).
  comPort.txHead = comPort.txTail = static_cast<uint16_t>(GetParam().start);
  comPort.txBusy = 1;
  std::string data;
  for (int i = 0; i < 300; ++i) data += static_cast<char>((i * 29 + 5) & 0xFF);
  const size_t n = ComPutBytesQueued(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  ASSERT_EQ(n, data.size());
  EXPECT_EQ(comPort.txHead, (GetParam().start + 300) % kTxRingSize);
  for (int i = 0; i < 300; ++i) {
    uint8_t want = static_cast<uint8_t>(data[size_t(i)]);
    if (GetParam().mark) want |= 0x80;
    ASSERT_EQ(comPort.txRing[size_t((GetParam().start + i) % kTxRingSize)], want) << i;
  }
  // A ring with room for fewer takes only what fits (one slot always stays free).
  comPort.txTail = static_cast<uint16_t>((comPort.txHead + 11) % kTxRingSize);
  EXPECT_EQ(ComPutBytesQueued(reinterpret_cast<const uint8_t*>(data.data()), data.size()), 10u);
  comPort.txHead = comPort.txTail;
  comPort.txBusy = 0;
}

INSTANTIATE_TEST_SUITE_P(Cases, QueueRunTest, ::testing::ValuesIn(kQueueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// How far the waiting bytes go before a given one, looked at in the ring without taking
// anything: across the ring's end, limited by the count asked for, and with the high bit
// stripped as the bytes will be when taken.
TEST_F(SerialTest, SpanBeforeAByteCountsTheWaitingBytesUpToIt) {
  for (const bool strip : {false, true}) {
    ComClose();
    ResetAll();
    line.rx.clear();
    PcUartAttach(1, &line, false);
    FlagSet(Settings.stripEighthBit, strip);
    Open();
    comPort.rxHead = comPort.rxTail = static_cast<uint16_t>(kRxRingSize - 5);
    // A CAN with the high bit set (0x98) at 10, a plain CAN at 20.
    std::string bytes(30, 'x');
    bytes[10] = '\x98';
    bytes[20] = '\x18';
    line.Arrive(bytes);
    for (int i = 0; i < 50 && !line.rx.empty(); ++i) DelayMs(5);
    DelayMs(5);
    ASSERT_EQ(ComRxCount(), 30) << strip;
    EXPECT_EQ(ComRxSpanBefore(24, 100), strip ? 10u : 20u) << strip;
    EXPECT_EQ(ComRxSpanBefore(24, 7), 7u) << strip;
    EXPECT_EQ(ComRxSpanBefore('z', 100), 30u) << strip;
    EXPECT_EQ(ComRxSpanBefore('x', 100), 0u) << strip;
    EXPECT_EQ(ComRxCount(), 30) << "nothing taken";
    ComFlushRx();
    EXPECT_EQ(ComRxSpanBefore(24, 100), 0u);
  }
}

}  // namespace
