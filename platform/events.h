// The platform's wait: the program is single-threaded, so the UART "interrupt", the host
// keyboard and the line back ends are serviced at every poll and while the program sleeps.
// Waits multiplex host descriptors and time-outs with poll(2); under the fake clock a wait
// advances the clock instead of sleeping.
#pragma once
#include <cstdint>

class PcEventSource {
 public:
  virtual ~PcEventSource() = default;
  virtual int Fd() { return -1; }             // descriptor to watch for input, or -1
  virtual bool WantWrite() { return false; }  // also wake when Fd is writable
  // Called at every poll and when Fd is ready; moves bytes and raises interrupts.
  virtual void Service() = 0;
  // Clock time (PcNowMs) by which Service wants to run again, or -1 for no deadline.
  virtual int64_t NextDueMs() { return -1; }
  // Called before every wait, real or fake: a source that holds output back while the program
  // is busy producing it hands it to the host now.
  virtual void BeforeWait() {}
};

void PcAddEventSource(PcEventSource* source);
// True while a source is serviced after a wait that found its descriptor ready: a source can
// skip its system calls at the other polls (which run for every byte the program reads).
bool PcSourceReady(PcEventSource* source);
void PcRemoveEventSource(PcEventSource* source);
// Services one source as after a wait that found its descriptor ready (for a loop with a wait
// of its own, such as the relay of a child program on the line).
void PcServiceReady(PcEventSource* source);

// Interrupt delivery: run at every poll after the sources (the UART model raises ComIsr here).
using PcInterruptFn = void (*)();
void PcAddInterrupt(PcInterruptFn fn);
void PcRemoveInterrupt(PcInterruptFn fn);

// Services every source and interrupt once without blocking, then presents the screen when
// 20 ms have passed since it was last presented.
void PcPoll();
// Runs the interrupt routines and hands the output the sources hold back to the host now, as
// before a wait: the program is about to spend time on something else (a disk call), and the
// line should not idle meanwhile.
void PcFlushHeldOutput();
// Spends ms in full, servicing events meanwhile (DelayMs rests on this).
void PcSleepMs(uint32_t ms);
// Waits at most ms for something to happen (a key, line input, a deadline); returns at once
// when a key or received byte is already waiting. For loops that poll and find nothing.
void PcIdleMs(uint32_t ms);
// Marks that something arrived (a back end got bytes, a key came): ends the current PcIdleMs.
void PcSignalActivity();
// Forgets activity nobody waited for (test fixtures, start-up).
void PcClearActivity();
