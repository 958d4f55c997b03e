// The UART driver over the scripted line: programming, the interrupt paths, both rings and
// their flow control, carrier, break, DTR and RTS, the rate helpers, inoperative ports.
#include "tests/serial/serial_fixture.h"

namespace {

using UartTest = SerialTest;

// ---- Rates -----------------------------------------------------------------------------

struct RateCase {
  const char* name;
  uint32_t in;
  uint32_t out;
};

TEST(BaudNormalise, ShortFormsListedRatesAndOthers) {
  SettingsReset();
  // No input in the table equals 2400, so an expected 2400 can come only from the fallback to the
  // default rate and not from a rate that was kept.
  Settings.defaultBaud = 2400;
  const RateCase cases[] = {
      {"NineteenIs19200", 19, 19200},     {"ThirtyEightIs38400", 38, 38400},
      {"HundredFifteen", 115, 115200},    {"ListedKept300", 300, 300},
      {"ListedKept9600", 9600, 9600},     {"ListedKept115200", 115200, 115200},
      {"SixHundredIsDefault", 600, 2400}, {"FiftySevenKIsDefault", 57600, 2400},
      {"ZeroIsDefault", 0, 2400}};
  for (const RateCase& c : cases) EXPECT_EQ(BaudNormalise(c.in), c.out) << c.name;
}

TEST(BaudClamp, MinimumAndMaximum) {
  SettingsReset();
  Settings.minBaud = 300;
  Settings.maxBaud = 19200;
  // The pairs cover a rate inside the limits, one above, the maximum itself, one below and the
  // minimum itself. Both limits are inclusive, and a rate outside them moves to the nearer limit:
  // 110 becomes 300.
  EXPECT_EQ(BaudClamp(1200), 1200u);
  EXPECT_EQ(BaudClamp(38400), 19200u);
  EXPECT_EQ(BaudClamp(19200), 19200u);
  EXPECT_EQ(BaudClamp(110), 300u);
  EXPECT_EQ(BaudClamp(300), 300u);
}

TEST(BaudText, FiveCharacters) {
  // Five characters and the terminating zero. A six-digit rate does not fit, so it is shown as
  // "115k" with a blank that keeps the width, and 100000 gets the same text as 115200. Shorter
  // rates are padded on the left.
  char buf[6];
  EXPECT_STREQ(BaudText(115200, buf), "115k ");
  EXPECT_STREQ(BaudText(100000, buf), "115k ");
  EXPECT_STREQ(BaudText(2400, buf), " 2400");
  EXPECT_STREQ(BaudText(300, buf), "  300");
  EXPECT_STREQ(BaudText(38400, buf), "38400");
}

// ---- Opening and programming -----------------------------------------------------------

TEST_F(UartTest, OpenFindsFifoUartAndRaisesDtrRts) {
  Open();
  EXPECT_EQ(comPort.uartKind, kUart16550Fifo);
  EXPECT_EQ(comPort.base, 0x3F8);
  EXPECT_EQ(comPort.irq, 4);
  EXPECT_EQ(PcInPort(0x3FC) & 0x0B, 0x0B);  // DTR, RTS, OUT2
  EXPECT_EQ(PcInPort(0x3F9), 0x0F);         // every interrupt enabled
  // A set bit in the interrupt controller's mask register blocks its line, so bit 4 has to read
  // zero for COM1. The vector checked next is 8 + 4 because IRQ 0 of the first controller sits at
  // vector 8.
  EXPECT_EQ(PcInPort(0x21) & 0x10, 0);      // IRQ 4 unmasked
  EXPECT_EQ(PcGetVector(8 + 4), &ComIsr);
  ShowUartStatus(1, 1);
  EXPECT_TRUE(ScreenHas("UART Status: COM1, 16550A FIFO.")) << ScreenText();
}

TEST_F(UartTest, RateAndFormatReachTheLine) {
  struct Case {
    const char* name;
    uint32_t rate;
    int stop, data, parity;
    const char* expect;
  };
  // The divisor is 115200 / rate; rates the table does not know run at 1200.
  const Case cases[] = {
      {"Rate300", 300, 1, 8, 0, "format 300 8N1"},
      {"Rate115200", 115200, 1, 8, 0, "format 115200 8N1"},
      {"Rate600RunsAt1200", 600, 1, 8, 0, "format 1200 8N1"},
      {"Rate57600RunsAt1200", 57600, 1, 8, 0, "format 1200 8N1"},
      {"SevenEvenOne", 9600, 1, 7, 1, "format 9600 7E1"},
      {"EightOddTwo", 4800, 2, 8, 2, "format 4800 8O2"},
      {"MarkRunsWithoutParity", 19200, 1, 8, 3, "format 19200 8N1"},
      {"SevenMarkRunsSevenNone", 38400, 1, 7, 3, "format 38400 7N1"},
      {"BadDataBitsBecomeEight", 2400, 1, 9, 0, "format 2400 8N1"},
      {"BadParityBecomesNone", 2400, 1, 8, 7, "format 2400 8N1"},
      {"BadStopBitsBecomeOne", 2400, 3, 8, 0, "format 2400 8N1"},
  };
  Open();
  for (const Case& c : cases) {
    ComSetLine(300, 300, 2, 7, 2);  // a format none of the cases has, so each is a change
    // The call above logs its own format change. Clearing here leaves the log with what the case's
    // call did, and the check for an empty log must come before line.log.back(), which is
    // undefined on an empty vector.
    line.log.clear();
    ComSetLine(c.rate, c.rate, c.stop, c.data, c.parity);
    ASSERT_FALSE(line.log.empty()) << c.name;
    EXPECT_TRUE(line.Logged(c.expect)) << c.name << ": " << line.log.back();
  }
}

TEST_F(UartTest, MarkParitySetsBitSevenOutAndClearsItIn) {
  Open();
  ComSetLine(2400, 2400, 1, 8, 3);
  ComPutByte('A');
  PcPoll();
  // Mark parity with eight data bits runs the line as 8-N and forces bit 7 in software: 'A' is
  // 0x41 and goes out as 0xC1. In the other direction 0xC1 is masked back to 0x41.
  ASSERT_EQ(line.SentText(), std::string(1, static_cast<char>('A' | 0x80)));
  line.Arrive("\xC1");
  EXPECT_EQ(ComGetByte(), 'A');
}

TEST_F(UartTest, SevenBitMarkParityDoesNotTransmitBitSeven) {
  Open();
  ComSetLine(2400, 2400, 1, 7, 3);
  // The driver keeps forcing bit 7 for a seven-bit format too, so 'A' is handed over as 0xC1, but
  // a seven-bit character carries just the low bits and 0x41 appears on the line. The incoming
  // 0xC2 is read as 0x42, 'B'.
  EXPECT_EQ(comPort.setHighBit, 1);
  ComPutByte('A');
  PcPoll();
  EXPECT_EQ(line.SentText(), "A");  // the forced bit 7 does not fit a 7-bit character
  line.Arrive("\xC2");
  EXPECT_EQ(ComGetByte(), 'B');
}

TEST_F(UartTest, FormatAndSpeedCommandsOnlyWhenChanged) {
  // The commands must be in place before Open, which sends them. A bar goes out as a carriage
  // return, so "F4|" becomes F4 and CR. Format entry 4 is picked by 8-N-1 and entry 5 by 8-E-1;
  // speed entry 3 is picked by 2400 and entry 5 by 9600.
  std::snprintf(Settings.formatCommand[5], sizeof Settings.formatCommand[5], "F5|");
  std::snprintf(Settings.formatCommand[4], sizeof Settings.formatCommand[4], "F4|");
  std::snprintf(Settings.speedCommand[3], sizeof Settings.speedCommand[3], "S2400|");
  std::snprintf(Settings.speedCommand[5], sizeof Settings.speedCommand[5], "S9600|");
  Open();  // 2400 8-N-1: both commands go out once
  EXPECT_EQ(line.SentText(), "F4\rS2400\r");
  line.sent.clear();
  ComSetLine(2400, 2400, 1, 8, 0);
  EXPECT_EQ(line.SentText(), "");  // nothing changed: no command
  ComSetLine(2400, 2400, 1, 8, 1);
  EXPECT_EQ(line.SentText(), "F5\r");  // parity only: the format command alone
  line.sent.clear();
  ComSetLine(9600, 9600, 1, 8, 1);
  EXPECT_EQ(line.SentText(), "S9600\r");
}

TEST_F(UartTest, LineDefaultsComeFromSettings) {
  // The default lies above the maximum, so ComLineDefaults has to clamp it: 38400 comes out as
  // 19200. Parity 1 with seven data bits and two stop bits shows on the line as 7E2.
  Settings.defaultBaud = 38400;
  Settings.maxBaud = 19200;
  Settings.dataBits = 7;
  Settings.parity = 1;
  Settings.stopBits = 2;
  Open();
  ComLineDefaults();
  EXPECT_EQ(comPort.lineRate, 19200u);
  EXPECT_TRUE(line.Logged("format 19200 7E2"));
}

// ---- Receive ---------------------------------------------------------------------------

TEST_F(UartTest, BytesArriveThroughTheInterruptInOrder) {
  Open();
  // The two pieces arrive 150 ms apart, so the ring runs empty between them. ReadFor polls on for
  // 400 ms, past the second arrival, and has to join them without a gap or a repeat.
  line.ArriveAt(PcNowMs() + 100, "hello, ");
  line.ArriveAt(PcNowMs() + 250, "world");
  EXPECT_EQ(ReadFor(400), "hello, world");
}

TEST_F(UartTest, BytesArriveWhileTheProgramSleeps) {
  Open();
  line.ArriveAt(PcNowMs() + 10, "abc");
  DelayMs(50);
  EXPECT_EQ(ComRxCount(), 3);
  // Peeking leaves the byte in the ring, so the drain that follows still begins with 'a'. Nothing
  // called ComGetByte during the delay; the interrupt routine alone filled the ring.
  EXPECT_EQ(ComRxPeek(), 'a');
  EXPECT_EQ(Drain(), "abc");
}

TEST_F(UartTest, ByteBelowFifoTriggerIsDeliveredAtOnce) {
  Open();
  line.Arrive("x");  // one byte: below the receive trigger of 4
  EXPECT_EQ(ComGetByte(), 'x');
}

TEST_F(UartTest, ClosedPortReceivesNothingUntilReopened) {
  Open();
  ComClose();
  EXPECT_NE(PcInPort(0x21) & 0x10, 0);  // IRQ 4 masked again
  // Bytes that arrive while the port is closed do not reach the ring, but they are not lost
  // either: they stay on the scripted line and are delivered once the port is open again.
  line.Arrive("later");
  DelayMs(20);
  EXPECT_EQ(comPort.rxHead, comPort.rxTail);
  Open();
  EXPECT_EQ(ReadFor(20), "later");
}

TEST_F(UartTest, StripEighthBitSetting) {
  FlagSet(Settings.stripEighthBit, true);
  Open();
  line.Arrive("\xE1");
  // The setting clears the top bit when the byte is taken: 0xE1 & 0x7F is 0x61.
  EXPECT_EQ(ComGetByte(), 0x61);
}

// ---- High water, XON, XOFF -------------------------------------------------------------

TEST_F(UartTest, The4097thWaitingByteSendsXoff) {
  Open();
  line.Arrive(std::string(4096, 'a'));
  DelayMs(5);
  EXPECT_EQ(ComRxCount(), 4096);
  EXPECT_EQ(line.SentText(), "");  // exactly 4096 waiting: no XOFF
  line.Arrive("b");
  DelayMs(5);
  EXPECT_EQ(line.SentText(), "\x13");
  EXPECT_EQ(comPort.xoffSent, 1);
  // XOFF goes out when the waiting count is above the mark, and sending it raises the mark by
  // 1024: 4096 + 1024 = 5120. Without that step the next interrupt with the ring still this full
  // would send another XOFF.
  EXPECT_EQ(comPort.rxHighWater, 5120);
  // Above 5120 it goes out once more.
  line.Arrive(std::string(1023, 'c'));
  DelayMs(5);
  // 4097 + 1023 = 5120 bytes wait, which equals the mark and does not exceed it, so there is still
  // a single XOFF. The next byte makes 5121 and brings the second.
  EXPECT_EQ(line.SentText(), "\x13");
  line.Arrive("d");
  DelayMs(5);
  EXPECT_EQ(line.SentText(), "\x13\x13");
}

TEST_F(UartTest, XonWhenFewerThan2720Wait) {
  Open();
  line.Arrive(std::string(4097, 'a'));
  DelayMs(5);
  ASSERT_EQ(line.SentText(), "\x13");
  // 4097 - 1377 = 2720 still waiting: no XON yet; one more byte taken leaves 2719.
  for (int i = 0; i < 1377; ++i) ASSERT_GE(ComGetByte(), 0);
  EXPECT_EQ(line.SentText(), "\x13");
  ASSERT_GE(ComGetByte(), 0);
  EXPECT_EQ(line.SentText(), "\x13\x11");
  // Sending XON also settles the debt and puts the mark back to 4096, so a ring that fills again
  // sends its next XOFF at the 4097th byte and not at a raised mark.
  EXPECT_EQ(comPort.xoffSent, 0);
  EXPECT_EQ(comPort.rxHighWater, 4096);
}

TEST_F(UartTest, XonWhenAFlushedRingIsFoundEmpty) {
  Open();
  line.Arrive(std::string(4200, 'a'));
  DelayMs(5);
  ASSERT_EQ(line.SentText(), "\x13");
  ComFlushRx();
  EXPECT_EQ(comPort.rxHighWater, 4096);
  EXPECT_EQ(comPort.xoffSent, 1);  // still owed until a read finds the ring empty
  // The read returns -1, yet it is what releases the sender: finding the ring empty while an XOFF
  // is outstanding sends the XON. The flush alone would leave the remote paused.
  EXPECT_EQ(ComGetByte(), -1);
  EXPECT_EQ(line.SentText(), "\x13\x11");
}

TEST_F(UartTest, FullRingDropsTheIncomingByte) {
  Open();
  PcUartSetReceiveRoom(1, nullptr);  // as hardware: the UART takes what arrives
  std::string data;
  for (int i = 0; i < 7000; ++i) data += static_cast<char>('a' + i % 26);
  line.Arrive(data);
  DelayMs(5);
  // One slot stays empty so that equal indices can mean an empty ring, which limits it to
  // kRxRingSize - 1 bytes. What comes after that is counted and dropped, so the drained text is
  // the beginning of the data and not its end.
  EXPECT_EQ(ComRxCount(), kRxRingSize - 1);
  EXPECT_EQ(comPort.rxDropped, 7000u - (kRxRingSize - 1));
  std::string got = Drain();
  EXPECT_EQ(got, data.substr(0, kRxRingSize - 1));
}

TEST_F(UartTest, HostLineWaitsWhileTheRingIsFull) {
  Open();
  std::string data;
  for (int i = 0; i < 20000; ++i) data += static_cast<char>('a' + i % 26);
  line.Arrive(data);
  DelayMs(5);
  EXPECT_EQ(ComRxCount(), kRxRingSize - 1);
  std::string got;
  while (got.size() < data.size()) {
    int b = ComGetByte();
    if (b < 0) {
      // An empty ring is not the end of the data here, because the rest still waits on the line. A
      // millisecond of fake clock lets the UART take more.
      DelayMs(1);
      continue;
    }
    got += static_cast<char>(b);
  }
  EXPECT_EQ(got, data);
  EXPECT_EQ(comPort.rxDropped, 0u);
}

TEST_F(UartTest, HonouredXoffPausesUntilAnyByte) {
  Open();
  // This turns on the honouring of the remote's flow bytes. Without it the 0x13 below would be
  // stored as data and transmission would go on, as XoffNotHonouredIsData shows.
  ComXoffPause(1);
  line.Arrive("\x13");
  DelayMs(5);
  EXPECT_EQ(comPort.remoteXoff, 1);
  EXPECT_EQ(ComRxCount(), 0);  // the XOFF is not stored
  ComPutByte('A');
  DelayMs(5);
  EXPECT_EQ(line.SentText(), "");
  line.Arrive("z");  // any byte resumes, and is dropped
  DelayMs(5);
  EXPECT_EQ(comPort.remoteXoff, 0);
  // No further ComPutByte is needed to send the queued byte. The resuming byte finds the
  // transmitter idle, so the interrupt routine has to start it itself; otherwise 'A' would stay in
  // the ring.
  EXPECT_EQ(line.SentText(), "A");
  EXPECT_EQ(ComRxCount(), 0);
}

TEST_F(UartTest, XoffNotHonouredIsData) {
  Open();
  line.Arrive("\x13z");
  EXPECT_EQ(ReadFor(5), "\x13z");
  EXPECT_EQ(comPort.remoteXoff, 0);
}

// A receiver whose ring passes the high-water mark twice sends XOFF, XOFF, then XON as it
// drains: the second XOFF already resumes the transmission, and the XON that follows is
// flow control all the same, never a byte for the program to read.
TEST_F(UartTest, XoffXoffXonDuringASendLeavesNothingToRead) {
  Open();
  ComXoffPause(1);
  ComPutByte('A');
  line.Arrive("\x13\x13");
  DelayMs(5);
  EXPECT_EQ(comPort.remoteXoff, 0);
  line.Arrive("\x11");
  DelayMs(5);
  ComPutByte('B');
  DelayMs(5);
  EXPECT_EQ(line.SentText(), "AB");
  EXPECT_EQ(ComRxCount(), 0);
  EXPECT_EQ(ComGetByte(), -1);
}

TEST_F(UartTest, HonouredXonIsNotStoredOtherBytesAre) {
  Open();
  ComXoffPause(1);
  // The literal is split because a hex escape takes in every hex digit after it: written in one
  // piece, \x11b would be a single escape and the letter b would be lost.
  line.Arrive(
      "a\x11"
      "b");
  EXPECT_EQ(ReadFor(5), "ab");
  ComXoffPause(0);
  line.Arrive(
      "a\x11"
      "b");
  EXPECT_EQ(ReadFor(5),
            "a\x11"
            "b");  // without XON/XOFF flow control every byte is data
}

TEST_F(UartTest, RemoteXoffTimesOutAfterTenSeconds) {
  Open();
  ComXoffPause(1);
  line.Arrive("\x13");
  DelayMs(5);
  ASSERT_EQ(comPort.remoteXoff, 1);
  ComPutByte('A');
  int64_t start = PcNowMs();
  int polls = 0;
  // The bound on polls ends the loop if the pause never times out, so a failure shows in the count
  // below and not as a hang.
  while (comPort.remoteXoff && polls < 20000) {
    ComGetByte();  // nothing waits: each call spends a 10 ms tick
    ++polls;
  }
  // The pause ends on the first tick after 1000 of them: 1001 polls of 10 ms make 10010 ms, the
  // lower bound checked next.
  EXPECT_EQ(polls, 1001);
  EXPECT_GE(PcNowMs() - start, 10010);
  EXPECT_LT(PcNowMs() - start, 10200);
  DelayMs(5);
  EXPECT_EQ(line.SentText(), "A");
}

TEST_F(UartTest, RemoteXoffTimesOutAfterSixtySecondsWithFixedDteRate) {
  FlagSet(Settings.fixedDteRate, true);
  Open();
  ComXoffPause(1);
  line.Arrive("\x13");
  DelayMs(5);
  int polls = 0;
  while (comPort.remoteXoff && polls < 20000) {
    ComGetByte();
    ++polls;
  }
  // A fixed DTE rate raises the limit to 6000 ticks, so the pause ends on poll 6001, after about
  // 60 s.
  EXPECT_EQ(polls, 6001);
}

TEST_F(UartTest, KeyPressBreaksARemoteXoffAndDiscardsTheRing) {
  Open();
  // These bytes arrive before the pause and sit in the ring. The key press must discard them as
  // well as end the pause, hence the count of zero below although nothing read them.
  line.Arrive("kept?");
  DelayMs(5);
  ComXoffPause(1);
  line.Arrive("\x13");
  DelayMs(5);
  ASSERT_EQ(comPort.remoteXoff, 1);
  ComPutByte('Q');
  // A key word holds the scan code in its high byte (0x1E) and the character in its low byte
  // (0x61).
  PushKeyWord(0x1E61);  // "a"
  ComXoffWatch();
  EXPECT_EQ(comPort.remoteXoff, 0);
  EXPECT_EQ(ComRxCount(), 0);
  DelayMs(5);
  EXPECT_EQ(line.SentText(), "Q");
}

// ---- CTS -------------------------------------------------------------------------------

TEST_F(UartTest, CtsLowHoldsTransmissionUntilItRises) {
  FlagSet(Settings.ctsFlow, true);
  Open();
  ComPutByte('1');
  DelayMs(5);
  ASSERT_EQ(line.SentText(), "1");
  line.lines = kLineDsr | kLineDcd;  // CTS falls
  DelayMs(5);
  EXPECT_EQ(comPort.ctsHeld, 1);
  int64_t rise = PcNowMs() + 300;
  // The rise has to be scheduled before the call, because ComPutByte does not return until CTS is
  // back; scheduled afterwards it would come too late to release the wait.
  line.LinesAt(rise, kLineCts | kLineDsr | kLineDcd);
  ComPutByte('2');  // waits in ComCtsWait until CTS is back
  EXPECT_GE(PcNowMs(), rise);
  DelayMs(5);
  EXPECT_EQ(line.SentText(), "12");
  ASSERT_EQ(line.sent.size(), 2u);
  EXPECT_GE(line.sent[1].atMs, rise);
}

TEST_F(UartTest, CtsRisingRestartsTheInterruptDrivenTransmitter) {
  FlagSet(Settings.ctsFlow, true);
  Open();
  line.acceptFromMs = PcNowMs() + 1000000;  // the line takes nothing for now
  // The bytes are queued while CTS is still up, since ComPutByte would otherwise wait for it. With
  // the line refusing everything, they stay in the UART and the ring.
  for (char c : std::string("abcdef")) ComPutByte(static_cast<uint8_t>(c));
  line.lines = kLineDsr | kLineDcd;
  DelayMs(5);
  // The line opens again only after the driver has had time to see CTS low. Opened earlier, the
  // transmit interrupts could empty the ring before the hold took effect, and there would be
  // nothing left to restart.
  line.acceptFromMs = 0;
  DelayMs(5);
  // Held: the bytes the FIFO had already taken go out, the ring waits.
  size_t before = line.sent.size();
  DelayMs(50);
  EXPECT_EQ(line.sent.size(), before);
  line.lines = kLineCts | kLineDsr | kLineDcd;  // the modem-status interrupt restarts it
  DelayMs(5);
  EXPECT_EQ(line.SentText(), "abcdef");
}

TEST_F(UartTest, CtsIgnoredWhenCtsFlowIsOff) {
  Open();
  line.lines = kLineDsr | kLineDcd;
  ComPutByte('x');
  DelayMs(5);
  EXPECT_EQ(line.SentText(), "x");
}

// ---- Transmit --------------------------------------------------------------------------

TEST_F(UartTest, FullTransmitRingWaitsAndRestartsAfterTenSeconds) {
  Open();
  // 3000 bytes are more than the transmit ring holds, so ComPutByte must wait inside the loop
  // below, and the line refuses for longer than ten seconds. The final comparison shows that
  // restarting the transmitter neither loses nor repeats a byte.
  line.acceptFromMs = PcNowMs() + 12000;
  std::string data;
  for (int i = 0; i < 3000; ++i) data += static_cast<char>('A' + i % 26);
  int64_t start = PcNowMs();
  for (char c : data) ComPutByte(static_cast<uint8_t>(c));
  EXPECT_GE(PcNowMs() - start, 12000);
  ComDrainTx();
  DelayMs(5);
  EXPECT_EQ(line.SentText(), data);
}

TEST_F(UartTest, PurgeDropsQueuedBytes) {
  Open();
  line.acceptFromMs = PcNowMs() + 1000;
  for (char c : std::string("0123456789")) ComPutByte(static_cast<uint8_t>(c));
  ComPurgeTx();
  EXPECT_EQ(comPort.txHead, comPort.txTail);
  // Two seconds pass the end of the line's hold, so whatever was still going to be sent has been
  // sent by the check.
  DelayMs(2000);
  EXPECT_LT(line.sent.size(), 10u);  // only what the UART itself held
}

TEST_F(UartTest, DrainEndsWhenCarrierIsLost) {
  Open();
  line.acceptFromMs = PcNowMs() + 100000;
  for (char c : std::string("waiting")) ComPutByte(static_cast<uint8_t>(c));
  // The line refuses for 100 s, so the loss of carrier at 500 ms is what ends the drain within the
  // window checked below. The upper bound of 800 ms leaves room for the 100 ms that confirming the
  // loss takes.
  line.LinesAt(PcNowMs() + 500, kLineCts | kLineDsr);
  int64_t start = PcNowMs();
  ComDrainTx();
  EXPECT_GE(PcNowMs() - start, 500);
  EXPECT_LT(PcNowMs() - start, 800);
  EXPECT_NE(comPort.txHead, comPort.txTail);  // the bytes stay queued
}

// ---- Carrier ---------------------------------------------------------------------------

TEST_F(UartTest, CarrierLossIsConfirmedOver100Ms) {
  Open();
  // Reading the carrier while it is up comes first, because the 100 ms confirmation applies to a
  // drop from that state; once the loss is confirmed, a further call does not wait.
  EXPECT_EQ(ComCarrier(), 1);
  line.lines = kLineCts | kLineDsr;
  int64_t start = PcNowMs();
  EXPECT_EQ(ComCarrier(), 0);
  EXPECT_GE(PcNowMs() - start, 100);
  start = PcNowMs();
  EXPECT_EQ(ComCarrier(), 0);  // confirmed: answers at once
  EXPECT_EQ(PcNowMs(), start);
}

TEST_F(UartTest, CarrierBackWithin100MsCounts) {
  Open();
  EXPECT_EQ(ComCarrier(), 1);
  line.lines = kLineCts | kLineDsr;
  line.LinesAt(PcNowMs() + 50, kLineCts | kLineDsr | kLineDcd);
  int64_t start = PcNowMs();
  EXPECT_EQ(ComCarrier(), 1);
  EXPECT_LT(PcNowMs() - start, 100);
}

// ---- Break, DTR, RTS -------------------------------------------------------------------

TEST_F(UartTest, BreakHoldsTheLineForBreakMs) {
  Settings.breakMs = 300;
  Open();
  ComSendBreak();
  int64_t on = line.LoggedAt("break on"), off = line.LoggedAt("break off");
  ASSERT_GE(on, 0);
  ASSERT_GE(off, 0);
  EXPECT_GE(off - on, 300);
  EXPECT_LT(off - on, 320);
  EXPECT_EQ(WinClose(), 0);  // the Break window is closed again
}

TEST_F(UartTest, DropAndRaiseDtr) {
  Open();
  ComDropDtr();
  EXPECT_TRUE(line.Logged("dtr off rts off"));
  int64_t start = PcNowMs();
  ComRaiseDtr();
  EXPECT_GE(PcNowMs() - start, 2000);
  // ComRaiseDtr spends one second before it raises the lines and at least one more after, so the
  // log shows the change at 1000 ms while the call as a whole takes 2000 ms or longer.
  EXPECT_EQ(line.LoggedAt("dtr on rts on") - start, 1000);
}

TEST_F(UartTest, RtsOffAndOn) {
  Open();
  ComSetRts(0);
  EXPECT_TRUE(line.Logged("dtr on rts off"));
  EXPECT_EQ(comPort.mcrShadow & kMcrRts, 0);
  ComSetRts(1);
  EXPECT_EQ(line.log.back(), "dtr on rts on");
}

// ---- An 8250 without FIFOs -------------------------------------------------------------

TEST_F(UartTest, UartWithoutFifoIsANormal8250) {
  // This must come before Open, which identifies the UART and fixes how many bytes the interrupt
  // routine moves at a time.
  PcUartSetFifoPresent(1, false);
  Open();
  EXPECT_EQ(comPort.uartKind, kUartNormal8250);
  ShowUartStatus(1, 1);
  EXPECT_TRUE(ScreenHas("UART Status: COM1, normal 8250.")) << ScreenText();
  // One byte per interrupt each way, and nothing is lost.
  std::string data;
  for (int i = 0; i < 3000; ++i) data += static_cast<char>('a' + i % 26);
  line.Arrive(data);
  std::string got;
  while (got.size() < data.size()) {
    int b = ComGetByte();
    if (b < 0) {
      DelayMs(1);
    } else {
      got += static_cast<char>(b);
    }
  }
  EXPECT_EQ(got, data);
  for (char c : data) ComPutByte(static_cast<uint8_t>(c));
  ComDrainTx();
  EXPECT_EQ(line.SentText(), data);
}

TEST_F(UartTest, LineStatusInterruptIsAcknowledged) {
  PcUartSetFifoPresent(1, false);
  Open();
  PcOutPort(0x3FC, PcInPort(0x3FC) | kMcrLoop);  // the UART hears itself
  ComSendXoffNow();  // two bytes straight to the transmit register: the second overruns
  ComSendXonNow();
  DelayMs(5);
  EXPECT_EQ(PcInPort(0x3FD) & 0x02, 0);  // the overrun was read by the interrupt routine
  EXPECT_EQ(ComRxCount(), 1);
  // Without a FIFO the receiver holds one byte: the first, 0x13, survives and the 0x11 sent right
  // after it is lost. XOFF is not honoured here, so 0x13 is stored as data.
  EXPECT_EQ(ComGetByte(), 0x13);
  // Loopback has to be switched off again before the next arrival, since it cuts the receiver off
  // from the line.
  PcOutPort(0x3FC, PcInPort(0x3FC) & static_cast<uint8_t>(~kMcrLoop));
  line.Arrive("still working");
  EXPECT_EQ(ReadFor(20), "still working");
}

// ---- Inoperative ports -----------------------------------------------------------------

TEST_F(UartTest, PortWithoutLineIsInoperative) {
  Settings.comPort = 2;
  HostSettingSet("COM2", "none");
  Open();
  EXPECT_EQ(comPort.uartKind, kUartInoperative);
  EXPECT_TRUE(ScreenHas("COM Port 2 is inoperative.")) << ScreenText();
  int64_t start = PcNowMs();
  // 5000 bytes would overfill the transmit ring of a working port and make ComPutByte wait. The
  // unchanged clock below shows that on an inoperative port neither it nor ComDrainTx waits.
  for (int i = 0; i < 5000; ++i) ComPutByte('x');  // never blocks
  ComDrainTx();
  EXPECT_EQ(PcNowMs(), start);
  EXPECT_EQ(ComGetByte(), -1);
  ClearWindow();
  ShowUartStatus(1, 2);
  EXPECT_TRUE(ScreenHas("UART Status: COM2, inoperative.")) << ScreenText();
}

TEST_F(UartTest, PortWithoutLineHasNoCarrier) {
  Settings.comPort = 2;
  HostSettingSet("COM2", "none");
  Open();
  ASSERT_EQ(comPort.uartKind, kUartInoperative);
  EXPECT_EQ(ComCarrier(), 0);
  EXPECT_EQ(ComCarrier(), 0);
}

TEST_F(UartTest, MissingDeviceIsInoperativeWithAReason) {
  Settings.comPort = 3;
  HostSettingSet("COM3", "device:/nonexistent/ttyS9");
  Open();
  EXPECT_EQ(comPort.uartKind, kUartInoperative);
  EXPECT_TRUE(ScreenHas("COM Port 3 is inoperative.")) << ScreenText();
  EXPECT_TRUE(ScreenHas("/nonexistent/ttyS9: No such file or directory")) << ScreenText();
}

TEST_F(UartTest, PortNumberOutOfRangeOpensCom1) {
  Settings.comPort = 9;
  Open();
  EXPECT_EQ(comPort.portNumber, 1);
  EXPECT_EQ(comPort.uartKind, kUart16550Fifo);
}

// ---- The UART model itself -------------------------------------------------------------

TEST_F(UartTest, HandlerRunsOnlyAfterEndOfInterrupt) {
  // A handler that never acknowledges gets no second interrupt.
  static int calls = 0;
  // The handler captures nothing, so its counter must be static, and a static keeps its value if
  // the test is repeated in one process.
  calls = 0;
  PcSetVector(8 + 4, [] {
    ++calls;
    PcInPort(0x3F8);
  });
  // The port is programmed by hand, without Open: 8-N-1, the receive interrupt alone, OUT2 to let
  // it through, and mask 0xEF, whose single clear bit is IRQ 4. The handler reads one byte a call,
  // so 'b' still waits and a second interrupt stays due until the end-of-interrupt command.
  PcOutPort(0x3FB, 0x03);
  PcOutPort(0x3F9, 0x01);
  PcOutPort(0x3FC, 0x08);
  PcOutPort(0x21, 0xEF);
  line.Arrive("ab");
  PcPoll();
  EXPECT_EQ(calls, 1);
  PcPoll();
  EXPECT_EQ(calls, 1);
  PcOutPort(0x20, 0x20);
  PcPoll();
  EXPECT_EQ(calls, 2);
}

TEST_F(UartTest, Out2GatesTheInterrupt) {
  static int calls = 0;
  calls = 0;
  PcSetVector(8 + 4, [] {
    ++calls;
    PcInPort(0x3F8);
    PcOutPort(0x20, 0x20);
  });
  PcOutPort(0x3F9, 0x01);
  PcOutPort(0x3FC, 0x03);  // DTR, RTS, no OUT2
  PcOutPort(0x21, 0xEF);
  line.Arrive("a");
  PcPoll();
  EXPECT_EQ(calls, 0);
  // Raising OUT2 releases the interrupt that was already pending; no new byte has to arrive.
  PcOutPort(0x3FC, 0x0B);
  PcPoll();
  EXPECT_EQ(calls, 1);
}

TEST_F(UartTest, LoopbackReturnsWhatIsSent) {
  PcOutPort(0x3FC, 0x10);
  PcOutPort(0x3F8, 'q');
  EXPECT_EQ(PcInPort(0x3FD) & 1, 1);
  EXPECT_EQ(PcInPort(0x3F8), 'q');
  EXPECT_EQ(line.SentText(), "");
}

TEST_F(UartTest, BytesQueuedInOnePieceKeepTheRingLimitAndTheOrder) {
  Open();
  line.acceptFromMs = PcNowMs() + 1000;  // the line holds everything for a second
  std::string data;
  for (int i = 0; i < 3000; ++i) data += static_cast<char>('a' + i % 26);
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  EXPECT_EQ(ComPutBytesQueued(bytes, data.size()), 0u);  // idle: the first byte starts it
  ComPutByte(bytes[0]);
  size_t queued = ComPutBytesQueued(bytes + 1, data.size() - 1);
  // The ring keeps one slot free; the first byte left it for the UART.
  EXPECT_EQ(queued, static_cast<size_t>(kTxRingSize - 1));
  EXPECT_EQ(ComPutBytesQueued(bytes + 1 + queued, 10), 0u);  // full
  // The rest goes byte by byte because ComPutBytesQueued returns 0 on a full ring, whereas
  // ComPutByte waits until the line opens and makes room.
  for (size_t i = 1 + queued; i < data.size(); ++i) ComPutByte(bytes[i]);
  ComDrainTx();
  DelayMs(5);
  EXPECT_EQ(line.SentText(), data);
}

TEST_F(UartTest, StringOutputIsTheSameAsByteWrites) {
  struct Case {
    const char* name;
    uint8_t fcr;         // FIFO on or off
    size_t acceptLimit;  // what the line takes before it refuses
  };
  const Case cases[] = {{"FifoLineTakesAll", 0x01, 1000},
                        {"FifoLineFullAfterTen", 0x01, 10},
                        {"NoFifoLineTakesAll", 0x00, 1000},
                        {"NoFifoLineFullAfterThree", 0x00, 3}};
  std::string data;
  for (int i = 0; i < 40; ++i) data += static_cast<char>(0xC0 + i);
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  for (const Case& c : cases) {
    std::string sent[2];
    uint8_t lsr[2] = {0, 0};
    for (int way = 0; way < 2; ++way) {
      // A case whose line refuses part of the data leaves bytes in the UART. Clearing them keeps
      // them out of what the next run sends and out of its line status.
      PcOutPort(0x3FA, 0x06);  // both FIFOs cleared
      PcOutPort(0x3FA, c.fcr);
      PcOutPort(0x3FB, 0x03);
      line.sent.clear();
      line.acceptLimit = c.acceptLimit;
      if (way == 0) {
        for (char ch : data) PcOutPort(0x3F8, static_cast<uint8_t>(ch));
      } else {
        PcOutPortString(0x3F8, bytes, data.size());
      }
      sent[way] = line.SentText();
      lsr[way] = PcInPort(0x3FD);
    }
    EXPECT_EQ(sent[1], sent[0]) << c.name;
    EXPECT_EQ(lsr[1], lsr[0]) << c.name;
    // This check does not depend on comparing the two ways, which would also pass if both were
    // wrong alike. With a limit of 10 the line must hold the first ten bytes, with 1000 all 40.
    EXPECT_EQ(sent[0], data.substr(0, std::min(c.acceptLimit, data.size()))) << c.name;
  }
}

TEST_F(UartTest, StringOutputToTheDivisorLatchSetsIt) {
  // Bit 7 of the line control register turns the data address into the low divisor byte. 0x30 is
  // 48, and 115200 / 48 = 2400, the rate logged once the bit is cleared. The string write must
  // reach the divisor and send nothing.
  PcOutPort(0x3FB, 0x80);
  const uint8_t divisor[1] = {0x30};
  PcOutPortString(0x3F8, divisor, 1);
  EXPECT_EQ(PcInPort(0x3F8), 0x30);
  PcOutPort(0x3FB, 0x03);
  EXPECT_TRUE(line.Logged("format 2400 8N1"));
  EXPECT_EQ(line.SentText(), "");
}

TEST_F(UartTest, EmptyAddressReadsAllOnes) {
  EXPECT_EQ(PcInPort(0x2FA), 0xFF);  // COM2 has no line
  // COM1 does answer at its own identification register: with the FIFOs off its upper bits read
  // zero, which tells it apart from the 0xFF of an empty address.
  EXPECT_EQ(PcInPort(0x3FA) & 0xF8, 0);
}

}  // namespace
