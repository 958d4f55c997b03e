// The platform's wait: event sources (host keyboard, line back ends) and interrupt routines
// are serviced at every poll and while the program sleeps. Under the real clock the wait
// sleeps in poll(2) on the sources' descriptors; under the fake clock it moves the clock on to
// the next deadline instead.
#include "platform/events.h"

#include <poll.h>

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace {

std::vector<PcEventSource*> sources;
std::vector<PcInterruptFn> interrupts;
// Bumped whenever either list changes: a poll looks a source or routine up again (was it
// removed meanwhile?) only once one it ran has changed a list.
unsigned listChanges = 0;
bool activity = false;
int pollDepth = 0;
bool lastWaitWasEmpty = false;             // the previous real wait had no time left
std::vector<PcEventSource*> readySources;  // descriptors the last wait found ready

bool KeyWaiting() {
  return BiosDataWord(kBiosKbHead) != BiosDataWord(kBiosKbTail);
}

// The earliest deadline of any source, or -1.
int64_t NextDeadline() {
  int64_t next = -1;
  for (PcEventSource* s : sources) {
    int64_t due = s->NextDueMs();
    if (due >= 0 && (next < 0 || due < next)) next = due;
  }
  return next;
}

// Blocks until a descriptor is ready or until the clock reaches untilMs (real clock), or moves
// the fake clock on to untilMs; a source deadline before untilMs ends the wait early.
void WaitUntil(int64_t untilMs) {
  // Output held back by the sources goes to the host before anything waits for an answer.
  for (PcEventSource* s : sources) s->BeforeWait();
  int64_t now = PcNowMs();
  int64_t due = NextDeadline();
  int64_t target = untilMs;
  if (due >= 0 && due < target) target = due;
  // Kept between waits: a wait happens for every pause of the program and must not allocate.
  static std::vector<pollfd> fds;
  static std::vector<PcEventSource*> watched;
  fds.clear();
  watched.clear();
  for (PcEventSource* s : sources) {
    int fd = s->Fd();
    if (fd < 0) continue;
    short events = POLLIN;
    if (s->WantWrite()) events |= POLLOUT;
    fds.push_back(pollfd{fd, events, 0});
    watched.push_back(s);
  }
  auto noteReady = [&]() {
    readySources.clear();
    for (size_t i = 0; i < fds.size(); ++i)
      if (fds[i].revents) readySources.push_back(watched[i]);
  };
  PcClock* clock = PcGetClock();
  if (clock->IsFake()) {
    // A fake wait still notices descriptors that are ready now (a pseudo-terminal peer).
    if (!fds.empty() && poll(fds.data(), fds.size(), 0) > 0) noteReady();
    // A deadline already passed that its source did not move must not stop time.
    if (target <= now) target = now + 1;
    static_cast<FakeClock*>(clock)->Advance(target - now);
    return;
  }
  int64_t span = target - now;
  if (span < 0) span = 0;
  if (span > 1000) span = 1000;
  // A source whose deadline stays in the past would make the wait spin: give it a millisecond.
  if (span == 0 && lastWaitWasEmpty) span = 1;
  lastWaitWasEmpty = span == 0;
  if (poll(fds.empty() ? nullptr : fds.data(), fds.size(), static_cast<int>(span)) > 0) noteReady();
}

}  // namespace

void PcAddEventSource(PcEventSource* source) {
  if (source && std::find(sources.begin(), sources.end(), source) == sources.end()) {
    sources.push_back(source);
    ++listChanges;
  }
}

void PcRemoveEventSource(PcEventSource* source) {
  ++listChanges;
  sources.erase(std::remove(sources.begin(), sources.end(), source), sources.end());
  readySources.erase(std::remove(readySources.begin(), readySources.end(), source),
                     readySources.end());
}

void PcAddInterrupt(PcInterruptFn fn) {
  if (fn && std::find(interrupts.begin(), interrupts.end(), fn) == interrupts.end()) {
    interrupts.push_back(fn);
    ++listChanges;
  }
}

void PcRemoveInterrupt(PcInterruptFn fn) {
  ++listChanges;
  interrupts.erase(std::remove(interrupts.begin(), interrupts.end(), fn), interrupts.end());
}

namespace {

// Calls run for every entry of list as it stood at the start, from a kept copy (a poll runs
// for every byte a loop finds missing and must not allocate); an entry removed meanwhile is
// skipped, looked for only once a list has changed.
template <typename T, typename Run>
void ForEachStillListed(const std::vector<T>& list, std::vector<T>* copy, Run run) {
  copy->assign(list.begin(), list.end());
  const unsigned before = listChanges;
  for (const T& entry : *copy)
    if (listChanges == before || std::find(list.begin(), list.end(), entry) != list.end())
      run(entry);
}

// Runs every interrupt routine once.
void RunInterrupts() {
  static std::vector<PcInterruptFn> isrs;
  ForEachStillListed(interrupts, &isrs, [](PcInterruptFn fn) { fn(); });
}

}  // namespace

void PcPoll() {
  // An interrupt routine or a source that polls again must not recurse into itself.
  if (pollDepth > 0) return;
  ++pollDepth;
  static std::vector<PcEventSource*> now;
  ForEachStillListed(sources, &now, [](PcEventSource* s) { s->Service(); });
  readySources.clear();
  PcKeysDrain();
  RunInterrupts();
  --pollDepth;
  // A program that keeps polling without ever waiting still gets its screen shown, at most
  // every 20 ms.
  PcPresent(false);
}

void PcFlushHeldOutput() {
  // The interrupt routines run first, as they would while the disk call takes its time: a
  // transmitter still busy with queued bytes moves them on, so they leave with the rest.
  if (pollDepth == 0) {
    ++pollDepth;
    RunInterrupts();
    --pollDepth;
  }
  for (PcEventSource* s : sources) s->BeforeWait();
}

void PcServiceReady(PcEventSource* source) {
  readySources.push_back(source);
  source->Service();
  readySources.erase(std::remove(readySources.begin(), readySources.end(), source),
                     readySources.end());
}

bool PcSourceReady(PcEventSource* source) {
  return std::find(readySources.begin(), readySources.end(), source) != readySources.end();
}

void PcSleepMs(uint32_t ms) {
  PcPresent(true);
  int64_t until = PcNowMs() + ms;
  PcPoll();
  while (PcNowMs() < until) {
    WaitUntil(until);
    PcPoll();
  }
}

void PcIdleMs(uint32_t ms) {
  PcPresent(true);
  int64_t until = PcNowMs() + ms;
  PcPoll();
  while (!activity && !KeyWaiting() && PcNowMs() < until) {
    WaitUntil(until);
    PcPoll();
  }
  activity = false;
}

void PcSignalActivity() {
  activity = true;
}
void PcClearActivity() {
  activity = false;
}
