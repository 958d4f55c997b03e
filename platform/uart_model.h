// The emulated serial hardware: four 16550A UARTs at the COM1-COM4 addresses (3F8h, 2F8h,
// 3E8h, 2E8h; IRQ 4, 3, 4, 3), the 8259 mask register (port 21h) and end-of-interrupt (port
// 20h), the processor's interrupt flag and the vectors of the hardware interrupts.
//
// Each UART has the registers RBR/THR, IER, IIR/FCR, LCR, MCR, LSR, MSR, SCR and the divisor
// latch (LCR bit 7), 16-byte receive and transmit FIFOs and the four interrupt conditions in
// their priorities (line status, received data / character time-out, transmitter empty,
// modem status). MCR OUT2 gates the IRQ onto the 8259. The interrupt is delivered by running
// the handler installed on vector 8 + irq from the platform's poll (PcAddInterrupt), at every
// poll and during every wait, whenever an enabled condition is pending, the IRQ is unmasked
// and interrupts are not disabled.
//
// Under each UART sits a line back end (a serial device, the virtual modem, a program on a
// pseudo-terminal, a pair of descriptors, or a test's fake). A UART without a back end does
// not answer: its registers read FFh, as an empty address on the PC bus.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/events.h"

// Port I/O (inportb / outportb).
uint8_t PcInPort(uint16_t port);
void PcOutPort(uint16_t port, uint8_t value);
// Writes count bytes to one port, the same as that many PcOutPort calls in a row (the
// processor's string output, rep outsb), with the port decoded once.
void PcOutPortString(uint16_t port, const uint8_t* data, size_t count);
// Reads a run of received bytes from the UART at base: the line status register, and while it
// shows data ready the receive buffer, up to max bytes, ending after a byte equal to stopA or
// stopB (-1: none). The same as those PcInPort calls in a row (LSR, RBR, LSR, RBR, ...): the
// run ends with an LSR read that finds no data, after max bytes, or after a stop byte, and
// neither of the last two reads LSR again. Returns how many bytes it put into out. The bytes
// of the run count against the receive room (PcUartSetReceiveRoom) from the moment they are
// read, as the driver stores each one before it reads LSR again.
size_t PcInPortReceiveRun(uint16_t base, uint8_t* out, size_t max, int stopA, int stopB);
// The receiving part of the interrupt routine as one run, for the UART at base, while every
// byte is stored: an MSR read and an IIR read; then, while that IIR read shows received data
// or a character time-out (bits 0-3 equal 4 or 12) and out has room for a whole burst (max
// bytes in all), a burst: an RBR read and a receive run of up to burst - 1 bytes without stop
// bytes (as PcInPortReceiveRun), followed again by an MSR and an IIR read. The same as those
// port accesses in a row: the run always ends with an MSR and an IIR read. The bytes count
// against the receive room from the moment they are read. Returns how many bytes it put into
// out; *msr and *iir get the values of the last MSR and IIR read.
size_t PcInPortReceiveBursts(uint16_t base, uint8_t* out, size_t max, size_t burst, uint8_t* msr,
                             uint8_t* iir);
// The transmitter's part of the interrupt routine as one run, for the UART at base: an MSR
// read and an IIR read; then, while that IIR read shows the transmitter empty (bits 0-3 equal
// 2), the MSR read showed every bit of need and data remain, a string output of the next up
// to per bytes of data to THR, followed again by an MSR and an IIR read. The same as those
// port accesses in a row: the run always ends with an MSR and an IIR read. Returns how many
// bytes of data it wrote; *msr and *iir get the values of the last MSR and IIR read.
size_t PcOutPortTransmitRun(uint16_t base, const uint8_t* data, size_t count, size_t per,
                            uint8_t need, uint8_t* msr, uint8_t* iir);

// Test aid: while log is set, every port read and write appends "r3FD=61 " or "w3F8=41 " to
// it (a string output or a receive run as the single accesses it stands for); nullptr ends it.
void PcPortTrace(std::string* log);

// The processor's interrupt flag: while disabled (nesting counted) no handler is run.
void PcDisableInterrupts();
void PcEnableInterrupts();
bool PcInterruptsEnabled();

// Interrupt vectors of the hardware interrupts (vector 8 + irq for IRQ 0-7).
using PcVectorFn = void (*)();
PcVectorFn PcGetVector(int vector);
void PcSetVector(int vector, PcVectorFn handler);

// Modem-line bits reported by a back end, in the positions of the MSR.
constexpr uint8_t kLineCts = 0x10, kLineDsr = 0x20, kLineRi = 0x40, kLineDcd = 0x80;

// The word format the UART is programmed for, decoded from LCR and the divisor latch.
struct LineFormat {
  uint32_t rate = 0;  // 115200 / divisor (0 when the divisor is 0)
  int dataBits = 8;   // 5-8
  int parity = 0;     // 0 none, 1 even, 2 odd, 3 mark, 4 space
  int stopBits = 1;   // 1 or 2
};

// What a UART is attached to. A back end is also an event source: its descriptor is watched
// by the platform's wait and Service() moves bytes between the host and its buffers (reads
// and writes are buffered, never a system call per byte).
class LineBackEnd : public PcEventSource {
 public:
  // Takes bytes the UART has shifted out; returns how many it accepted (fewer when its output
  // buffer is full: the transmitter then stays busy until there is room).
  virtual size_t Write(const uint8_t* data, size_t count) = 0;
  // How many bytes Write would take now without refusing any, for a back end that can say
  // (0: it cannot, and the UART hands bytes over as they leave the FIFO). The UART then
  // gathers what its transmitter shifts out during a round of interrupt delivery and hands it
  // over in one piece at the end of the round.
  virtual size_t WriteRoom() { return 0; }
  // Bytes taken by Write that have not yet left for the host (0 for a back end that hands
  // every byte on at once).
  virtual size_t Unsent() { return 0; }
  // Received bytes waiting to enter the UART, and taking up to max of them.
  virtual size_t Available() = 0;
  virtual size_t Read(uint8_t* data, size_t max) = 0;
  // The modem lines CTS, DSR, RI, DCD as kLine* bits.
  virtual uint8_t ModemLines() = 0;
  // DTR and RTS as the MCR drives them.
  virtual void SetControl(bool dtr, bool rts) = 0;
  virtual void SetFormat(const LineFormat& format) { (void)format; }
  virtual void SetBreak(bool on) { (void)on; }
  // Short text for the sign-on line: "virtual modem", "/dev/ttyS0", "pty: cmd", "fd 3/4".
  virtual std::string Describe() = 0;
  // The host descriptor that carries the line (a device, a pseudo-terminal, the TCP
  // connection of the modem), or -1; a child program can be handed it, and a restarted
  // program finds it again with COMn=fd:N. Bytes written there bypass telnet escaping.
  virtual int LineDescriptor() { return -1; }
  // Prepares the line to outlive the program's replacement by another program (the door
  // runner, and kx again after it): output still held is written, the descriptor is kept
  // across the replacement. Returns the COMn host setting by which the next program takes the
  // line back as it is (a call stays up, telnet state included), or "" when there is nothing
  // to hand over (the next program opens the line afresh).
  virtual std::string HandOver() { return std::string(); }
  // Undoes a hand-over that did not take place (the other program did not start): the line
  // is the program's alone again, its descriptors closed on exec.
  virtual void TakeBack() {}
  // True while the line's device has gone away (unplugged) and is waited for to come back.
  virtual bool Absent() { return false; }
};

// Puts all four UARTs, the 8259 mask, the vectors and the interrupt flag back to power-on,
// and detaches every back end (owned ones are deleted). Used by start-up and tests.
void PcUartReset();
// Attaches a back end to COMn (1-4); a back end already there is detached first. With owned
// the UART model deletes it when it is detached.
void PcUartAttach(int port, LineBackEnd* backEnd, bool owned);
void PcUartDetach(int port);
LineBackEnd* PcUartBackEnd(int port);
// Attaches COMn to two open descriptors (the line is read from readFd and written to writeFd;
// they may be the same). Used by kxfer, whose standard input and output are the line.
bool PcUartAttachFds(int port, int readFd, int writeFd);
// Attaches COMn from the host settings (COMn=modem | device:PATH | pty:COMMAND ARGS |
// fd:R,W | none; COM1 defaults to the virtual modem) unless a back end is already attached.
// Returns false when the port stays without a back end; PcUartAttachError then explains why.
bool PcUartAttachFromHost(int port);
const char* PcUartAttachError(int port);
// The host link runs as fast as the program reads: a UART takes bytes from its back end only
// while the driver's receive ring has room (the count the hook returns), so a fast host peer
// never overruns the ring. Without a hook (nullptr) the UART takes what arrives, as hardware.
void PcUartSetReceiveRoom(int port, size_t (*room)());
// Makes COMn an 8250/16450 without FIFOs (FCR writes do nothing) or a 16550A again; the
// UARTs are 16550As after PcUartReset.
void PcUartSetFifoPresent(int port, bool present);
// Bytes COMn has taken from the program that have not yet left for the host: in the
// transmit FIFO, gathered for the back end, or held by the back end (0 without a line).
size_t PcUartUnsent(int port);
// The host descriptor of COMn's line, or -1 (no line, or a modem without a connection).
int PcUartLineDescriptor(int port);
// COMn's line prepared for the program's replacement (LineBackEnd::HandOver); "" when there
// is no line or nothing to hand over.
std::string PcUartHandOver(int port);
// The line's TakeBack after a hand-over that did not take place.
void PcUartTakeBack(int port);
// Description of COMn's back end for the sign-on line ("" when none).
std::string PcUartDescription(int port);
// True while COMn's line has a device that went away and has not come back yet.
bool PcUartLineAbsent(int port);
