// Fixture of the tests that run real programs across COM1: the line is one end of a socket
// pair, the program's; the test holds the far end. The clock is the host's, so that the
// line's own rules (how much it holds on its way) follow it, as they do while a child program
// runs in the program.
#pragma once
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/uart_model.h"
#include "tests/support/pc_fixture.h"

class SocketLineTest : public PcTest {
 protected:
  void SetUp() override {
    PcTest::SetUp();
    PcSetClock(nullptr);
    PcUartReset();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0);
    ASSERT_TRUE(PcUartAttachFds(1, pair_[0], pair_[0]));
  }
  void TearDown() override {
    PcUartReset();
    close(pair_[1]);
    PcTest::TearDown();
  }
  // The far end of the line.
  int Far() const { return pair_[1]; }
  int pair_[2] = {-1, -1};
};
