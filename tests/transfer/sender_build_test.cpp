// Blocks built by the sender: data copied in and checked as a run, whatever happens on the
// line while the file is read.
#include <string>

#include "base/text.h"
#include "tests/transfer/xfer_fixture.h"

namespace {

std::string Pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += char((i * 43 + 5) & 0xFF);
  return s;
}

class SenderBuildTest : public XferTest {
 protected:
  void Send(const std::string& name, const std::string& contents) {
    SendListClear();
    SendListAdd(WriteTempFile(name, contents).c_str());
    SendFiles();
  }
};

// With the slow disk setting every refill of a 4-unit read-ahead first reads a reply from the
// line. In a 1024-byte block the second refill comes after half the block is copied in; the
// reply read there (nothing comes: the block is not out yet) must not disturb the block's
// check, so the block still checks out on the other side. (That refill also keeps "no reply"
// in place of the ACK the first refill read, so block 1 goes out once more before block 2.)
TEST_F(SenderBuildTest, ReplyReadDuringASlowRefillKeepsTheBlocksCheck) {
  const std::string data = Pattern(2048);
  const std::string block1 = Block(kStx, 1, data.substr(0, 1024));
  Converse({WaitMs(500),
            {Rx, "C"},
            {Tx, block1},
            {Rx, "\x06"},
            {Tx, block1},
            {Rx, "\x06"},
            TxBytes(1029),
            {Rx, "\x06"},
            {Tx, "\x04"},
            {Rx, "\x06"}});
  CopyBounded(Settings.dmaMode, "SLOW", sizeof Settings.dmaMode);
  Settings.xmodemBuffers = 4;
  ModeReset();
  TransferMode.oneK = true;
  Send("data.bin", data);
  ExpectConversationDone();
  ASSERT_EQ(line_->AnyBytes().size(), 1u);
  EXPECT_EQ(Hex(line_->AnyBytes()[0]), Hex(Block(kStx, 2, data.substr(1024))));
  EXPECT_EQ(sender.result, 0);
}

// Blocks of every size and check, built from a file that ends inside a block: the data as in
// the file, the rest SUB, the check as computed here.
TEST_F(SenderBuildTest, LastBlockIsPaddedAndChecked) {
  const std::string data = Pattern(1024 + 300);
  Converse({WaitMs(500),
            {Rx, "C"},
            {Tx, Block(kStx, 1, data.substr(0, 1024))},
            {Rx, "\x06"},
            {Tx, Block(kStx, 2, data.substr(1024))},
            {Rx, "\x06"},
            {Tx, "\x04"},
            {Rx, "\x06"}});
  Settings.xmodemBuffers = 5;  // refills fall inside blocks
  ModeReset();
  TransferMode.oneK = true;
  Send("data.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 0);
}

TEST_F(SenderBuildTest, ChecksumBlocksFromAFileEndingInsideABlock) {
  const std::string data = Pattern(128 * 3 + 77);
  Converse({WaitMs(500),
            {Rx, "\x15"},
            {Tx, Block(kSoh, 1, data.substr(0, 128), false)},
            {Rx, "\x06"},
            {Tx, Block(kSoh, 2, data.substr(128, 128), false)},
            {Rx, "\x06"},
            {Tx, Block(kSoh, 3, data.substr(256, 128), false)},
            {Rx, "\x06"},
            {Tx, Block(kSoh, 4, data.substr(384), false)},
            {Rx, "\x06"},
            {Tx, "\x04"},
            {Rx, "\x06"}});
  ModeReset();
  Send("data.bin", data);
  ExpectConversationDone();
  EXPECT_EQ(sender.result, 0);
}

}  // namespace
