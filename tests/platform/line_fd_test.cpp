// The line on a pair of descriptors under the fake clock: output held back while the program
// is busy and written in one piece when it waits, and reads between waits.
#include "platform/line_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <random>
#include <string>

#include "platform/dos.h"
#include "tests/support/pc_fixture.h"

namespace {

// Pieces of every size pushed and popped at every position of a small ring, the wrap and a
// full ring included, against a plain queue of the same bytes.
TEST(ByteQueueTest, KeepsEveryByteInOrderAcrossTheWrap) {
  ByteQueue q(13);
  std::deque<uint8_t> model;
  std::mt19937 rng(7);
  uint8_t next = 0;
  for (int step = 0; step < 4000; ++step) {
    uint8_t buf[20];
    const size_t n = rng() % 20;
    if (rng() % 2) {
      for (size_t i = 0; i < n; ++i) buf[i] = next++;
      const size_t took = q.Push(buf, n);
      ASSERT_EQ(took, std::min(n, 13 - model.size())) << "step " << step;
      model.insert(model.end(), buf, buf + took);
      next = static_cast<uint8_t>(next - (n - took));
    } else {
      const size_t got = q.Pop(buf, n);
      ASSERT_EQ(got, std::min(n, model.size())) << "step " << step;
      for (size_t i = 0; i < got; ++i) {
        ASSERT_EQ(buf[i], model.front()) << "step " << step;
        model.pop_front();
      }
    }
    ASSERT_EQ(q.Size(), model.size());
  }
}

class FdLineTest : public PcTest {
 protected:
  void SetUp() override {
    PcTest::SetUp();
    ASSERT_EQ(pipe(toLine_), 0);
    ASSERT_EQ(pipe(fromLine_), 0);
    fcntl(fromLine_[0], F_SETFL, O_NONBLOCK);
    line_ = new FdLine(toLine_[0], fromLine_[1], true);
    PcAddEventSource(line_);
  }
  void TearDown() override {
    PcRemoveEventSource(line_);
    delete line_;
    close(toLine_[1]);
    close(fromLine_[0]);
    PcTest::TearDown();
  }
  // What the far end has received so far.
  std::string Peer() {
    char buf[8192];
    ssize_t n = read(fromLine_[0], buf, sizeof buf);
    if (n > 0) peer_.append(buf, static_cast<size_t>(n));
    return peer_;
  }
  // What the line has taken from the far end so far.
  std::string Taken() {
    uint8_t buf[256];
    size_t n = line_->Read(buf, sizeof buf);
    taken_.append(reinterpret_cast<char*>(buf), n);
    return taken_;
  }
  void Put(const std::string& bytes) {
    line_->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  int toLine_[2] = {-1, -1}, fromLine_[2] = {-1, -1};
  FdLine* line_ = nullptr;
  std::string peer_, taken_;
};

TEST_F(FdLineTest, OutputQueuedBetweenPollsLeavesWhenTheProgramWaits) {
  Put("block ");
  PcPoll();
  Put("of bytes");
  PcPoll();
  EXPECT_EQ(Peer(), "");
  PcIdleMs(1);
  EXPECT_EQ(Peer(), "block of bytes");
}

TEST_F(FdLineTest, OutputHeldTwoMillisecondsLeavesAtAPollWithoutAWait) {
  Put("x");
  clock.Advance(kLineHoldMs - 1);
  PcPoll();
  EXPECT_EQ(Peer(), "");
  clock.Advance(1);
  PcPoll();
  EXPECT_EQ(Peer(), "x");
}

// A disk call takes the program away from the line for a while: what it has queued (an
// acknowledgement before the block is written out, a block before the next one is read in)
// goes to the far end first instead of waiting there for the next wait.
TEST_F(FdLineTest, HeldOutputLeavesBeforeADiskCall) {
  const int h = DosCreate(TempPath("data.bin").c_str());
  ASSERT_GE(h, 0);
  Put("ack");
  EXPECT_EQ(Peer(), "");
  ASSERT_EQ(DosWrite(h, "data", 4), 4);
  EXPECT_EQ(Peer(), "ack");
  ASSERT_EQ(DosSeek(h, 0, 0), 0);
  Put(" block");
  char back[4];
  ASSERT_EQ(DosRead(h, back, 4), 4);
  EXPECT_EQ(Peer(), "ack block");
  DosClose(h);
}

TEST_F(FdLineTest, AFullBatchLeavesAtOnce) {
  Put(std::string(kLineWriteBatch - 1, 'a'));
  PcPoll();
  EXPECT_EQ(Peer().size(), 0u);
  Put("b");
  PcPoll();
  EXPECT_EQ(Peer().size(), kLineWriteBatch);
}

TEST_F(FdLineTest, BytesArrivingAfterAnEmptyReadAreTakenAtTheNextWait) {
  PcPoll();  // finds nothing
  ASSERT_EQ(write(toLine_[1], "ok", 2), 2);
  PcPoll();  // the same millisecond, no wait: the descriptor is not read again
  EXPECT_EQ(Taken(), "");
  PcIdleMs(5);  // the wait sees the descriptor ready and ends at once
  EXPECT_EQ(Taken(), "ok");
}

TEST_F(FdLineTest, BytesArrivingAfterAnEmptyReadAreTakenOnceTheClockMoves) {
  PcPoll();
  ASSERT_EQ(write(toLine_[1], "ok", 2), 2);
  clock.Advance(1);
  PcPoll();
  EXPECT_EQ(Taken(), "ok");
}

TEST_F(FdLineTest, AReadThatEmptiedTheDescriptorCountsAsAnEmptyOne) {
  ASSERT_EQ(write(toLine_[1], "a", 1), 1);
  PcIdleMs(5);
  ASSERT_EQ(write(toLine_[1], "b", 1), 1);
  PcPoll();
  EXPECT_EQ(Taken(), "a");
  clock.Advance(1);
  PcPoll();
  EXPECT_EQ(Taken(), "ab");
}

TEST_F(FdLineTest, AReadThatFilledTheQueueIsFollowedByAnotherAtTheNextPoll) {
  // More than the line's queue holds: the first read fills it and leaves the rest waiting.
  const std::string lots(80 * 1024, 'z');
  ASSERT_EQ(fcntl(toLine_[1], F_SETPIPE_SZ, 128 * 1024) >= 0, true);
  ASSERT_EQ(write(toLine_[1], lots.data(), lots.size()), static_cast<ssize_t>(lots.size()));
  PcIdleMs(5);
  size_t first = line_->Available();
  EXPECT_GT(first, 0u);
  while (line_->Available() > 0) Taken();
  PcPoll();
  EXPECT_GT(line_->Available(), 0u);
}

TEST_F(FdLineTest, ALineWhoseFarEndClosedDropsCarrierAndIsNoLongerWatched) {
  // A closed far end leaves the descriptor ready for ever: watched, it would end every wait
  // of the program at once and turn each pause into a spin.
  ASSERT_EQ(write(toLine_[1], "bye", 3), 3);
  close(toLine_[1]);
  toLine_[1] = -1;
  EXPECT_EQ(line_->Fd(), toLine_[0]);
  PcIdleMs(5);
  clock.Advance(1);
  PcPoll();
  EXPECT_EQ(Taken(), "bye");
  EXPECT_EQ(line_->ModemLines(), 0);
  EXPECT_EQ(line_->Fd(), -1);
}

}  // namespace
