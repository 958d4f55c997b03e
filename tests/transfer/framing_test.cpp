// Block checks, the receive primitive and the escaped framing.
#include <unistd.h>

#include <string>

#include "tests/transfer/xfer_fixture.h"

namespace {

// Proves the lowest transfer layer against fixed bytes and published values: the check functions,
// then BlockReceive and BlockSend, then the presets that steer both. The receive and send tests
// script the peer with Converse, set the global TransferMode and transferAlive, and make one call.
// BlockReceive leaves its result in the block and in the global pairs checkHigh/receivedHigh and
// checkLow/receivedLow, which tell a good block from a damaged one. Start calls ModeReset itself,
// so a receive test sets its mode fields after Start.
const std::string kNine = "123456789";

// The standard reflected CRC-32 (start and final inversion), written out here to tie the
// program's augmented register to the published value.
uint32_t StandardCrc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

const uint8_t* U(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(Checks, Crc16OfNineDigitsIsPublishedValue) {
  EXPECT_EQ(Crc16(U(kNine), kNine.size()), 0x31C3);
}

// A register that starts at 0 stays 0 over zero bytes, so a nonzero start or a final inversion
// would show here.
TEST(Checks, Crc16OfZeroBlockIsZero) {
  const std::string zeros(128, '\0');
  EXPECT_EQ(Crc16(U(zeros), zeros.size()), 0x0000);
}

TEST(Checks, ReferenceCrc32MatchesPublishedValue) {
  EXPECT_EQ(StandardCrc32(kNine), 0xCBF43926u);
}

TEST(Checks, Crc32WithoutInversionFollowsPublishedValue) {
  // Without start and final inversion the register is the published CRC-32 of the data
  // XOR the published CRC-32 of as many zero bytes (linearity of the CRC).
  const std::string zeros(kNine.size(), '\0');
  // In numbers: 0xCBF43926 XOR 0xE60914AE, the CRC of nine zero bytes, is 0x2DFD2D88.
  EXPECT_EQ(Crc32(U(kNine), kNine.size(), false), StandardCrc32(kNine) ^ StandardCrc32(zeros));
  EXPECT_EQ(Crc32(U(kNine), kNine.size(), false), 0x2DFD2D88u);
}

// This is not the published CRC with its final inversion undone, which would be 0x340BC6D9: an
// all-ones start acts differently in an augmented register.
TEST(Checks, Crc32WithAllOnesStart) {
  EXPECT_EQ(Crc32(U(kNine), kNine.size(), true), 0xDD7694F5u);
}

TEST(Checks, Crc32OfRandomDataFollowsStandardCrc) {
  std::string data;
  uint32_t seed = 12345;
  for (int i = 0; i < 512; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Bits 16 to 23 are taken because the low bits of such a generator repeat after very few
    // steps.
    data += char(seed >> 16);
  }
  const std::string zeros(data.size(), '\0');
  EXPECT_EQ(Crc32(U(data), data.size(), false), StandardCrc32(data) ^ StandardCrc32(zeros));
}

TEST(Checks, ChecksumIsByteSumModulo256) {
  // 255 + 255 + 3 = 513 = 2 * 256 + 1, so the sum wraps twice and leaves 1.
  const std::string data = "\xFF\xFF\x03";
  EXPECT_EQ(Checksum8(U(data), data.size()), 0x01);
}

TEST(Checks, Crc16MatchesIndependentReference) {
  std::string data;
  for (int i = 0; i < 1024; ++i) data += char((i * 7 + 3) & 0xFF);
  EXPECT_EQ(Crc16(U(data), data.size()), RefCrc16(data));
}

class ReceiveTest : public XferTest {
 protected:
  TransferBlock block;
  void Start(std::vector<Step> steps) {
    steps.insert(steps.begin(), WaitMs(10));  // the peer starts once the port is open
    Converse(std::move(steps));
    ModeReset();
    transferAlive = 1;
  }
};

TEST_F(ReceiveTest, SohCrcBlockIsReadWhole) {
  const std::string b = Block(kSoh, 1, "hello");
  Start({{Rx, b}});
  TransferMode.checkType = 1;
  // 133 is 3 header bytes, 128 data bytes and a 2-byte CRC; the checksum form in the next test is
  // one byte shorter.
  BlockReceive(&block, 133, 1000);
  ASSERT_EQ(block.length, 133);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block.bytes), 133), b);
  EXPECT_EQ(checkHigh, receivedHigh);
  EXPECT_EQ(checkLow, receivedLow);
}

TEST_F(ReceiveTest, SohChecksumBlockIsReadWhole) {
  const std::string b = Block(kSoh, 1, "hello", false);
  Start({{Rx, b}});
  TransferMode.checkType = 0;
  BlockReceive(&block, 132, 1000);
  ASSERT_EQ(block.length, 132);
  EXPECT_EQ(checkHigh, receivedHigh);
}

TEST_F(ReceiveTest, DamagedBlockFailsItsCheck) {
  std::string b = Block(kSoh, 1, "hello");
  // Offset 10 is data byte 7, in the padding after "hello": the check covers the filler too.
  b[10] ^= 0x01;
  Start({{Rx, b}});
  TransferMode.checkType = 1;
  BlockReceive(&block, 133, 1000);
  ASSERT_EQ(block.length, 133);
  EXPECT_NE(checkHigh, receivedHigh);
}

// The caller asks for 133 bytes, but the leading STX raises the goal to 3 + 1024 + 2.
TEST_F(ReceiveTest, StxGrowsTo1029) {
  Start({{Rx, Block(kStx, 1, "x")}});
  TransferMode.checkType = 1;
  BlockReceive(&block, 133, 1000);
  EXPECT_EQ(block.length, 1029);
  EXPECT_EQ(checkHigh, receivedHigh);
}

// A SYN header carries a one-byte checksum even when checkType asks for a CRC, so the block ends
// at 3 + 128 + 1 and "extra" stays out of it.
TEST_F(ReceiveTest, SynStopsAt132) {
  Start({{Rx, Header0(kSyn, "abc", false) + "extra"}});
  TransferMode.checkType = 1;
  BlockReceive(&block, 133, 1000);
  EXPECT_EQ(block.length, 132);
}

TEST_F(ReceiveTest, MegaBlockGrowsTo519WithCrc32) {
  std::string data(512, 'm');
  std::string b = std::string("\x19\x01\xFE") + data;
  // The CRC covers the 512 data bytes without the header and travels most significant byte first:
  // 3 + 512 + 4 = 519.
  const uint32_t crc = StandardCrc32(data) ^ StandardCrc32(std::string(512, '\0'));
  for (int shift = 24; shift >= 0; shift -= 8) b += char((crc >> shift) & 0xFF);
  Start({{Rx, b}});
  TransferMode.checkType = 2;
  BlockReceive(&block, 133, 1000);
  EXPECT_EQ(block.length, 519);
  EXPECT_EQ(checkHigh, receivedHigh);
  EXPECT_EQ(checkLow, receivedLow);
}

TEST_F(ReceiveTest, WindowedReadSlidesOverGarbage) {
  const std::string b = Block(kSoh, 5, "data");
  // The garbage holds a false start: 0x01 followed by 0x42 and 0x01, which are no complements.
  // Only 01 05 FA passes as a header, so a matching first byte is not enough.
  Start({{Rx, std::string("\x07\x01\x42") + b}});
  TransferMode.windowed = true;
  TransferMode.seaLink = true;  // raw framing
  TransferMode.checkType = 1;
  BlockReceive(&block, 133, 1000);
  ASSERT_EQ(block.length, 133);
  EXPECT_EQ(block.bytes[0], kSoh);
  EXPECT_EQ(block.bytes[1], 5);
  EXPECT_EQ(checkHigh, receivedHigh);
}

TEST_F(ReceiveTest, WxmodemSynRestartsBlock) {
  const std::string b = Block(kSoh, 1, "abc");
  // Three bytes of one block are already in when the next begins; the buffer must end up holding
  // the second from its SOH on.
  Start({{Rx, std::string("\x16\x01\x01\xFE") + Wx(b)}});
  TransferMode.windowed = true;
  TransferMode.checkType = 1;
  BlockReceive(&block, 133, 1000);
  ASSERT_EQ(block.length, 133);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block.bytes), 133), b);
}

TEST_F(ReceiveTest, MegaLinkKeepsSynAsData) {
  ModeReset();
  Start({{Rx, std::string("\x19\x01\xFE\x16")}});
  ModeMegaLink();
  TransferMode.checkType = 2;
  BlockReceive(&block, 133, 300);
  ASSERT_EQ(block.length, 4);
  EXPECT_EQ(block.bytes[3], kSyn);
}

TEST_F(ReceiveTest, EscapedNulIsRestored) {
  // 0x10 announces an escaped byte, restored by XOR 0x40: 0x40 becomes 0. Five bytes on the wire
  // fill the three asked for.
  Start({{Rx, std::string("\x01\x10\x40\x10\x40")}});
  TransferMode.windowed = true;
  TransferMode.checkType = 1;
  BlockReceive(&block, 3, 300);
  ASSERT_EQ(block.length, 3);
  EXPECT_EQ(block.bytes[1], 0);
  EXPECT_EQ(block.bytes[2], 0);
}

// A lone EOT ends the read within a second: after ten characters' time of silence at the
// line's rate (at least 20 ms), not after the inter-character timeout; a block whose header
// was damaged into an EOT goes on arriving well within that time.
TEST_F(ReceiveTest, LoneEotEndsWithinASecond) {
  struct Case {
    uint32_t rate;
    int64_t atLeast, below;
  };
  // 100 bits take 10.4 ms at 9600 bit/s (20 ms at least), 333 ms at 300, 2 s at 50 (a second
  // at most); the peer's EOT comes 10 ms after the start.
  for (const Case c : {Case{9600, 30, 60}, Case{300, 350, 380}, Case{50, 990, 1020}}) {
    SCOPED_TRACE(c.rate);
    ResetTransfer();
    Start({{Rx, "\x04"}});
    comPort.lineRate = c.rate;
    TransferMode.checkType = 1;
    const int64_t start = PcNowMs();
    BlockReceive(&block, 133, 1000);
    const int64_t took = PcNowMs() - start;
    EXPECT_EQ(block.length, 1);
    EXPECT_EQ(block.bytes[0], kEot);
    EXPECT_LT(took, c.below);
    EXPECT_GE(took, c.atLeast);
  }
}

TEST_F(ReceiveTest, MegaLinkStatusRequestIsOneByte) {
  Start({{Rx, "\x1E"}});
  ModeMegaLink();
  BlockReceive(&block, 519, 1000);
  EXPECT_EQ(block.length, 1);
  EXPECT_EQ(block.bytes[0], kRs);
}

TEST_F(ReceiveTest, SilenceEndsAfterFirstByteTimeout) {
  Start({});
  const int64_t start = PcNowMs();
  BlockReceive(&block, 133, 800);
  const int64_t took = PcNowMs() - start;
  EXPECT_EQ(block.length, 0);
  // On a timeout the first byte reads 0, so a caller that looks at it finds no stale block start.
  EXPECT_EQ(block.bytes[0], 0);
  EXPECT_GE(took, 7990);  // the clock of hundredths may stand just short of a tick
  EXPECT_LT(took, 8200);
}

// A receiver waiting for a silent line rests in long waits (each ends early when a byte or a
// key arrives), not in one wait every few milliseconds.
TEST_F(ReceiveTest, SilentLineIsAwaitedInFewWaits) {
  struct WaitCounter : PcEventSource {
    int waits = 0;
    void Service() override {}
    void BeforeWait() override { ++waits; }
  } counter;
  Start({});
  PcAddEventSource(&counter);
  BlockReceive(&block, 133, 800);
  // The counter is a local object registered by address, so it has to be removed before it goes
  // out of scope.
  PcRemoveEventSource(&counter);
  EXPECT_EQ(block.length, 0);
  // The silence lasts 8 seconds, so 200 waits would mean 40 ms each on average.
  EXPECT_LT(counter.waits, 200);
}

// With transferAlive at 0 not even the length is cleared: a caller must look at transferAlive
// before it believes the block.
TEST_F(ReceiveTest, DeadTransferLeavesBufferUntouched) {
  Start({{Rx, "\x06"}});
  transferAlive = 0;
  block.length = 77;
  block.bytes[0] = 0x55;
  BlockReceive(&block, 1, 100);
  EXPECT_EQ(block.length, 77);
  EXPECT_EQ(block.bytes[0], 0x55);
}

class SendFramingTest : public XferTest {};

TEST_F(SendFramingTest, WxmodemEscapesNulAndStartsWithSyn) {
  TransferBlock b;
  b.bytes[0] = kSoh;
  b.bytes[1] = 0x00;
  b.bytes[2] = 0x11;
  b.length = 3;
  // SYN goes out bare, then 0x00 becomes 10 40 and 0x11 becomes 10 51. The explicit length states
  // how many bytes the literal holds.
  Converse({{Tx, std::string("\x16\x01\x10\x40\x10\x51", 6)}});
  ModeReset();
  ModeWxmodem();
  transferAlive = 1;
  BlockSend(&b);
  ComDrainTx();
  ExpectConversationDone();
  EXPECT_EQ(outstanding, 1);
}

TEST_F(SendFramingTest, MegaLinkEscapesCrOnlyAfterAt) {
  TransferBlock b;
  const std::string raw = "\x0D@\x0D@x";
  for (size_t i = 0; i < raw.size(); ++i) b.bytes[i] = uint8_t(raw[i]);
  b.length = uint16_t(raw.size());
  // The first CR has no @ before it and goes raw; the second follows one and becomes 10 4D. The @
  // itself is not escaped, although it stands in escapeSet.
  Converse({{Tx, std::string("\x0D@\x10\x4D@x")}});
  ModeReset();
  ModeMegaLink();
  transferAlive = 1;
  BlockSend(&b);
  ComDrainTx();
  ExpectConversationDone();
}

TEST_F(SendFramingTest, SeaLinkSendsRaw) {
  TransferBlock b;
  b.bytes[0] = kSoh;
  b.bytes[1] = 0x00;
  b.bytes[2] = 0x10;
  b.length = 3;
  Converse({{Tx, std::string("\x01\x00\x10", 3)}});
  ModeReset();
  ModeSeaLink();
  transferAlive = 1;
  BlockSend(&b);
  ComDrainTx();
  ExpectConversationDone();
  EXPECT_EQ(lastBlockSent, 0);
}

namespace {
int lineOut = -1;           // the far end of the line in the test below
std::string onLineAtCheck;  // what had reached it when the block's first abort check ran
}  // namespace

// A block the peer answers before the next one starts on the line with its first byte, before
// the block's first abort check, and is on the line whole as BlockSend returns (not at the
// program's next wait: a status line and the build of the next block come first).
// The first byte goes to the line at once; the rest follows as the line carries it (at most a
// few milliseconds of the rate ahead of it), all of it once the transmitter has drained.
TEST_F(SendFramingTest, PlainBlockStartsAtOnceAndIsOnTheLineOnceDrained) {
  ASSERT_TRUE(OpenPipeLine());
  char drain[64];
  while (read(PipeOut(), drain, sizeof drain) > 0) {
  }
  TransferBlock b;
  b.bytes[0] = kStx;
  b.bytes[1] = 1;
  b.bytes[2] = 0xFE;
  for (int i = 3; i < kLargestBlock; ++i) b.bytes[i] = uint8_t(i * 5);
  b.length = kLargestBlock;
  ModeReset();
  transferAlive = 1;
  // Esc waiting makes the first abort check ask whether to go on: the hook looks at the line
  // then and answers yes.
  lineOut = PipeOut();
  onLineAtCheck = "unasked";
  serialHooks.continuePrompt = []() -> uint8_t {
    char seen[2048];
    const ssize_t n = read(lineOut, seen, sizeof seen);
    onLineAtCheck.assign(seen, n > 0 ? size_t(n) : 0);
    return kNak;
  };
  TypeKeys("\x1b");
  const int64_t start = PcNowMs();
  BlockSend(&b);
  serialHooks.continuePrompt = nullptr;
  const std::string block(reinterpret_cast<char*>(b.bytes), kLargestBlock);
  EXPECT_EQ(onLineAtCheck, block.substr(0, 1));
  ComDrainTx();
  PcSleepMs(20);
  std::string got(2048, '\0');
  const ssize_t n = read(PipeOut(), got.data(), got.size());
  ASSERT_EQ(n, kLargestBlock - 1);
  EXPECT_EQ(got.substr(0, size_t(n)), block.substr(1));
  // 1029 bytes at 115200 bit/s, 10 bits each: the line took about 89 ms of the clock.
  EXPECT_GE(PcNowMs() - start, 80);
  ClosePipeLine();
}

// A line holds no more than a port of its rate would: what the program has queued beyond
// what the line has carried waits in the transmit ring, where the program sees it (a full
// ring holds the sender back), not in the host's buffers.
TEST_F(SendFramingTest, LineHoldsNoMoreThanAPortOfItsRateWould) {
  ASSERT_TRUE(OpenPipeLine());
  const int64_t start = PcNowMs();
  const int total = 8192;
  for (int i = 0; i < total; ++i) ComPutByte(uint8_t(i * 7));
  const int64_t queued = PcNowMs() - start;
  std::string got(16384, '\0');
  const ssize_t n = read(PipeOut(), got.data(), got.size());
  ASSERT_GT(n, 0);
  // 115200 bit/s at 10 bits a byte carry 11.52 bytes a millisecond; a few milliseconds more
  // may be on their way.
  EXPECT_LE(double(n), 11.52 * double(queued) + 200) << queued << " ms";
  // The rest is still the program's: in the ring (2559 bytes at most) and the FIFO.
  EXPECT_GE(n, total - 2559 - 16 - 200);
  ComDrainTx();
  for (int waited = 0; PcUartUnsent(1) > 0 && waited < 1000; waited += 5) PcSleepMs(5);
  ssize_t rest = 0;
  std::string all = got.substr(0, size_t(n));
  for (ssize_t r; (r = read(PipeOut(), got.data(), got.size())) > 0;) {
    rest += r;
    all += got.substr(0, size_t(r));
  }
  EXPECT_EQ(n + rest, total);
  for (size_t i = 0; i < all.size(); ++i) {
    if (uint8_t(all[i]) != uint8_t(i * 7)) {
      ADD_FAILURE() << "first difference at " << i << " of " << n;
      break;
    }
  }
  ClosePipeLine();
}

TEST_F(SendFramingTest, CancelSequenceIsFiveCanFiveBs) {
  Converse({{Tx, kCancelS}});
  CancelSequence();
  ComDrainTx();
  ExpectConversationDone();
}

TEST_F(SendFramingTest, WaitLineQuietFlushesAndWaits) {
  Converse({WaitMs(10), {Rx, "noise"}, WaitMs(100), {Rx, "more"}});
  const int64_t start = PcNowMs();
  // 25 hundredths are 250 ms, so both bursts, at about 10 and 110 ms, fall within the wait and
  // must be gone after it.
  WaitLineQuiet(25);
  EXPECT_GE(PcNowMs() - start, 250);
  EXPECT_EQ(ComRxCount(), 0);
}

TEST(Presets, MegaLinkEscapesAtAndCr) {
  ModeReset();
  ModeMegaLink();
  EXPECT_TRUE(TransferMode.windowed && TransferMode.pairedAck && TransferMode.megaLink &&
              TransferMode.batch);
  // SYN (0x16) is missing from this set, in keeping with the receive test where MegaLink takes it
  // as data.
  EXPECT_EQ(std::string(TransferMode.escapeSet), "\x10\x11\x13@\x0D");
  EXPECT_EQ(TransferMode.interCharTimeout, 800);
}

TEST(Presets, YmodemGIsBatchPlusStreaming) {
  ModeReset();
  ModeYmodemG();
  EXPECT_TRUE(TransferMode.oneK && TransferMode.ymodemHeader && TransferMode.batch &&
              TransferMode.streaming);
  EXPECT_EQ(std::string(TransferMode.escapeSet), "\x10\x11\x13\x16");
}

TEST(Presets, WxmodemWaitsLongerBetweenBytes) {
  ModeReset();
  ModeWxmodem();
  EXPECT_TRUE(TransferMode.windowed);
  EXPECT_FALSE(TransferMode.pairedAck);
  EXPECT_EQ(TransferMode.interCharTimeout, 300);
}

}  // namespace
