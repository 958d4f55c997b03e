#!/usr/bin/env python3
"""Throughput of the transfer protocols, ours (kxfer) beside lrzsz, over three links:
an unthrottled pseudo-terminal pair, a link throttled to 115200 bit/s, and the same with
50 ms of one-way latency (tests/transfer/kxlink.py). The unthrottled link is relayed by
bench_pty_link of the build when it is there (kxlink.py's relay at native speed: in Python the
relay takes longer per chunk than the programs it carries), by kxlink.py otherwise.

  bench/transfer_bench.py BUILD_DIR [--quick] [--link pty|115200|115200+50ms] [--runs N]
                          [--only SUBSTRING[,SUBSTRING...]] [--size BYTES]

Two figures per protocol and link, both from the link's trace of what the sender wrote:
- session: from the first to the last byte the sender put on the line (kxlink's span), so it
  holds every pause of the protocol: the receiver's one-second pause before the data of each
  file, its wait of about a second after an end-of-file mark, the end-of-batch exchange;
- data phase: the time in which the sender's bytes keep the line busy, that is the session
  less every pause of more than half a second, in line time (on the throttled links each byte
  takes its 10 bits at the link's rate). For the streaming protocols this is about the file's
  blocks from the first to the end-of-file mark; for the acknowledged ones it is the session
  less the pauses (a run that lost a block and waited for a timeout keeps the time it spent
  on both sides of the wait).
Payload rates are the file size over each figure; on the throttled links the efficiency is
that rate over the line capacity (115200 bit/s at 10 bits a byte). With --runs N every case
runs N times, in rounds that take each case of a link once (a machine whose speed drifts
while the benchmark runs then weighs on every case alike); the table shows the best run, the
median and the spread (worst minus best) of the session seconds, and for each protocol both
programs speak, the share of all pairings of a run of ours with a run of lrzsz in which ours
was the faster (session and data phase; 50% is a tie). On the unthrottled link a third
table gives, for those protocols, the median per-block turnaround of each side: how long the
sender takes from a reply to its next block, and the receiver from a block to its reply,
both as the link sees them (so each holds the kernel's delivery both ways). A case fails
when the file does not arrive whole (or our programs report a failure). --size sets the file
size of every link (default 1 MiB on the pseudo-terminal pair, 512 KiB at 115200 bit/s and
64 KiB with the latency; --quick makes the throttled ones smaller). Prints Markdown tables.
"""
import collections
import os
import random
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINK = os.path.join(ROOT, "tests", "transfer", "kxlink.py")

OURS = [
    ("xmodem", "kxfer xmodem (CRC)", False),
    ("xmodem-1k", "kxfer 1K Xmodem", False),
    ("ymodem", "kxfer Ymodem batch", True),
    ("ymodem-g", "kxfer Ymodem-G", True),
    ("telink", "kxfer Telink", True),
    ("telink-1k", "kxfer 1K Telink", True),
    ("wxmodem", "kxfer WXmodem", False),
    ("sealink", "kxfer SEAlink", True),
    ("megalink", "kxfer MegaLink", True),
]
LRZSZ = [
    (["sx", "-q"], ["rx", "-c", "-q", "got.dat"], "lrzsz sx/rx (CRC)"),
    (["sx", "-k", "-q"], ["rx", "-c", "-q", "got.dat"], "lrzsz sx -k/rx (1K)"),
    (["sb", "-k", "-q"], ["rb", "-q"], "lrzsz sb -k/rb (Ymodem 1K)"),
]
LINKS = [
    ("pty", [], 0),
    ("115200", ["--rate", "115200"], 115200),
    ("115200+50ms", ["--rate", "115200", "--latency", "50"], 115200),
]
# Ours beside lrzsz for the protocols both speak.
PAIRS = [
    ("kxfer xmodem (CRC)", "lrzsz sx/rx (CRC)"),
    ("kxfer 1K Xmodem", "lrzsz sx -k/rx (1K)"),
    ("kxfer Ymodem batch", "lrzsz sb -k/rb (Ymodem 1K)"),
]
PAUSE = 0.5  # seconds of an idle line that the data phase leaves out
BLOCK_MIN = 132  # bytes of the smallest data block (128 data bytes, checksum)


def data_phase(trace_path, rate):
    """Busy time of the sender's bytes on the line, in seconds (see above)."""
    per_byte = 10.0 / rate if rate else 0.0
    free_at = 0.0
    runs = []  # (start, end) of line activity, merged across short pauses
    with open(trace_path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 3 or parts[1] != "A>B":
                continue
            taken, count = float(parts[0]), int(parts[2])
            start = max(taken, free_at)
            end = start + per_byte * count
            free_at = end
            if runs and start - runs[-1][1] <= PAUSE:
                runs[-1] = (runs[-1][0], end)
            else:
                runs.append((start, end))
    return sum(e - s for s, e in runs)


def turnarounds(trace_path):
    """Per-block turnaround times at the link, in microseconds: the sender's (from a reply
    reaching the link to the next data block leaving the sender) and the receiver's (from a
    data block to the reply that follows it). On the unthrottled link these show how long
    each program keeps a block waiting, free of the stalls and pauses of a whole session."""
    sender, receiver = [], []
    previous = None
    with open(trace_path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 3:
                continue
            event = (float(parts[0]), parts[1], int(parts[2]))
            if previous is not None:
                gap = (event[0] - previous[0]) * 1e6
                if event[1] == "A>B" and previous[1] == "B>A" and event[2] >= BLOCK_MIN:
                    sender.append(gap)
                elif event[1] == "B>A" and previous[1] == "A>B" and previous[2] >= BLOCK_MIN:
                    receiver.append(gap)
            previous = event
    return sender, receiver


# One transfer: whether it failed, its session and data phase seconds, and the turnarounds
# (sender list, receiver list; empty on the throttled links).
Run = collections.namedtuple("Run", "failed span phase turns")


def run(relay, options, rate, a, b, cwd_b, src, ours):
    """One transfer; failed when the file did not arrive whole, or when one of our programs
    reported a failure (sx of lrzsz may end with status 128 once the link hangs it up after
    a complete transfer, so for lrzsz the file decides)."""
    trace = os.path.join(cwd_b, "..", os.path.basename(cwd_b) + ".trace")
    out = subprocess.run(relay + ["--timeout", "900", "--cwd-b", cwd_b,
                          "--trace", trace] + options + ["--"] + a + ["--"] + b,
                         capture_output=True, text=True)
    fields = dict(kv.split("=") for kv in out.stdout.split())
    phase = data_phase(trace, rate) if os.path.exists(trace) else 0.0
    got = [os.path.join(cwd_b, n) for n in ("got.dat", os.path.basename(src))]
    with open(src, "rb") as f:
        want = f.read()
    whole = any(os.path.exists(g) and open(g, "rb").read() == want for g in got)
    failed = not whole or (ours and out.returncode != 0)
    turns = turnarounds(trace) if os.path.exists(trace) and not rate else ([], [])
    return Run(failed, float(fields.get("span", "0")), phase, turns)


def median_of(lists):
    """Median of all the values of several lists (0 when there are none)."""
    values = [v for values in lists for v in values]
    return statistics.median(values) if values else 0.0


def faster_share(ours, theirs):
    """Share of the pairings (one value of each list) in which ours is the smaller; ties count
    half."""
    wins = sum(1.0 if o < t else 0.5 if o == t else 0.0 for o in ours for t in theirs)
    return wins / (len(ours) * len(theirs))


def rate_and_eff(size, seconds, rate):
    bps = size / seconds if seconds > 0 else 0.0
    return bps, (bps * 10 / rate * 100 if rate else None)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("--") \
        else os.path.join(ROOT, "build")
    quick = "--quick" in sys.argv
    only = sys.argv[sys.argv.index("--link") + 1] if "--link" in sys.argv else None
    runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 1
    pick = sys.argv[sys.argv.index("--only") + 1].split(",") if "--only" in sys.argv else None
    kxfer = os.path.join(os.path.abspath(build), "tools", "kxfer")
    native = os.path.join(os.path.abspath(build), "bench", "bench_pty_link")
    sizes = {"pty": 1 << 20, "115200": (128 if quick else 512) << 10,
             "115200+50ms": (32 if quick else 64) << 10}
    if "--size" in sys.argv:
        size = int(sys.argv[sys.argv.index("--size") + 1])
        sizes = {link: size for link in sizes}
    rows = []
    shares = []  # (link, ours, lrzsz, share faster by session, share faster by data phase)
    turns = []  # (link, ours, lrzsz, sender ours, sender lrzsz, receiver ours, receiver lrzsz)
    with tempfile.TemporaryDirectory() as tmp:
        for link, options, rate in LINKS:
            if only is not None and link != only:
                continue
            size = sizes[link]
            relay = [native] if not options and os.access(native, os.X_OK) \
                else ["python3", LINK]
            src = os.path.join(tmp, "bench.dat")
            with open(src, "wb") as f:
                f.write(random.Random(1).randbytes(size))
            cases = []
            for proto, label, batch in OURS:
                cases.append((label, [kxfer, "-q", "send", proto, src],
                              [kxfer, "-q", "-o", "receive", proto, "." if batch else "got.dat"],
                              True))
            for a, b, label in LRZSZ:
                cases.append((label, a + [src], b, False))
            cases = [c for c in cases if pick is None or any(p in c[0] for p in pick)]
            results = {label: [] for label, _, _, _ in cases}
            for _ in range(runs):
                for label, a, b, ours in cases:
                    dst = tempfile.mkdtemp(dir=tmp)
                    results[label].append(run(relay, options, rate, a, b, dst, src, ours))
            for label, _, _, _ in cases:
                got = results[label]
                failed = any(r.failed for r in got)
                spans = sorted(r.span for r in got)
                span, median = spans[0], statistics.median(spans)
                spread = spans[-1] - span
                phase = min(r.phase for r in got)
                rows.append((link, label, size, failed, span, median, spread, phase, rate))
                print("%-12s %-28s %s session=%.2fs median=%.2fs (+%.2f) data=%.2fs" %
                      (link, label, "FAILED" if failed else "ok", span, median, spread, phase),
                      file=sys.stderr)
            for mine, theirs in PAIRS:
                if mine in results and theirs in results and runs > 1:
                    shares.append((link, mine, theirs) + tuple(
                        faster_share([getattr(r, field) for r in results[mine]],
                                     [getattr(r, field) for r in results[theirs]])
                        for field in ("span", "phase")))
                if mine in results and theirs in results and not rate:
                    turns.append((link, mine, theirs) + tuple(
                        median_of([r.turns[side] for r in results[label]])
                        for side in (0, 1) for label in (mine, theirs)))
    print("| link | protocol | bytes | session s (best, spread of %d) | median s | session B/s | "
          "session efficiency | data phase s | data phase B/s | data phase efficiency |"
          % runs)
    print("|---|---|---|---|---|---|---|---|---|---|")
    for link, label, size, failed, span, median, spread, phase, rate in rows:
        s_bps, s_eff = rate_and_eff(size, span, rate)
        d_bps, d_eff = rate_and_eff(size, phase, rate)
        def eff(e):
            return "failed" if failed else ("-" if e is None else "%.1f%%" % e)
        print("| %s | %s | %d | %.2f (+%.2f) | %.2f | %.0f | %s | %.2f | %.0f | %s |" %
              (link, label, size, span, spread, median, s_bps, eff(s_eff), phase, d_bps,
               eff(d_eff)))
    if shares:
        print()
        print("| link | ours | lrzsz | ours faster, session | ours faster, data phase |")
        print("|---|---|---|---|---|")
        for link, mine, theirs, by_session, by_phase in shares:
            print("| %s | %s | %s | %.0f%% | %.0f%% |" %
                  (link, mine, theirs, by_session * 100, by_phase * 100))
    if turns:
        print()
        print("| link | ours | lrzsz | sender turnaround us, ours / lrzsz | "
              "receiver turnaround us, ours / lrzsz |")
        print("|---|---|---|---|---|")
        for link, mine, theirs, s_ours, s_theirs, r_ours, r_theirs in turns:
            print("| %s | %s | %s | %.0f / %.0f | %.0f / %.0f |" %
                  (link, mine, theirs, s_ours, s_theirs, r_ours, r_theirs))


if __name__ == "__main__":
    main()
