#!/usr/bin/env python3
"""Transfers as users meet them, kxfer beside lrzsz in the same run: the receiver is started
first and already waiting when the sender begins (the sender starts a second later), the link
(tests/transfer/kxlink.py: a pseudo-terminal for each side, 4 KB read-ahead) carries 115200
bit/s, and kxfer is told that rate (-r), as a user tells it the rate of the port.

  bench/line_bench.py BUILD_DIR [--part noise|efficiency|latency|all] [--jobs N]
                      [--seeds 1,2,3] [--only SUBSTRING[,SUBSTRING...]] [--quick]

noise: every protocol of kxfer against itself, lrzsz's pairs, and kxfer against lrzsz both
  ways, through the same damaged link (a bit flipped, a byte dropped or doubled, at a seeded
  rate), for seeds 1-3: one error in 10,000 bytes on 1 MiB, and one in 1,000 on 256 KiB. A run
  counts as complete when the file arrived intact (and it is a damaged file reported received
  when a program said success and the file is not intact). The table gives, per case and
  noise, the complete runs of the three and how many reported a damaged file as received.
efficiency: 1 MiB at 115200 bit/s (1 ms each way) without noise, for Xmodem CRC, 1K Xmodem, Ymodem batch and
  Ymodem-G: lrzsz's pair, kxfer sending to lrzsz's receiver, and lrzsz's sender to kxfer
  (Ymodem-G: lrzsz's sb into bench/ymodem_g_sink.py, a receiver that only keeps up, and kxfer
  in place of either). Efficiency = bytes x 10 bits / (115200 x the session), the session
  being the time from the sender's first to its last byte on the link.
latency: the same with 50 ms one way, on 256 KiB: Ymodem-G (sb into kxfer, sb into the sink,
  kxfer into the sink), SEAlink and MegaLink (kxfer against itself).
Prints Markdown tables; with --quick the files are a quarter of the size.
"""
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINK = os.path.join(ROOT, "tests", "transfer", "kxlink.py")
SINK = os.path.join(ROOT, "bench", "ymodem_g_sink.py")
RATE = 115200
MIB = 1 << 20

# kxfer against itself: (label, protocol, batch receive)
OWN = [
    ("Xmodem CRC", "xmodem", False),
    ("1K Xmodem", "xmodem-1k", False),
    ("Ymodem batch", "ymodem", True),
    ("Ymodem-G", "ymodem-g", True),
    ("Telink", "telink", True),
    ("1K Telink", "telink-1k", True),
    ("WXmodem", "wxmodem", False),
    ("SEAlink", "sealink", True),
    ("MegaLink", "megalink", True),
]


def kx(build):
    return os.path.join(os.path.abspath(build), "tools", "kxfer")


def cases_for(build, src, kinds):
    """Cases: (label, sender argv, receiver argv, lrzsz sender, ours involved)."""
    k = kx(build)
    ks = lambda proto: [k, "-q", "-r", str(RATE), "send", proto, src]
    kr = lambda proto, target: [k, "-q", "-o", "-r", str(RATE), "receive", proto, target]
    out = []
    if "own" in kinds:
        for label, proto, batch in OWN:
            out.append(("kxfer %s" % label, ks(proto), kr(proto, "." if batch else "got.dat"),
                        False, True))
    if "lrzsz" in kinds:
        out += [
            ("lrzsz sx/rx (CRC)", ["sx", "-q", src], ["rx", "-c", "-q", "got.dat"], True, False),
            ("lrzsz sx -k/rx (1K)", ["sx", "-k", "-q", src], ["rx", "-c", "-q", "got.dat"],
             True, False),
            ("lrzsz sb -k/rb (Ymodem)", ["sb", "-k", "-q", src], ["rb", "-q"], True, False),
        ]
    if "cross" in kinds:
        out += [
            ("kxfer xmodem -> rx", ks("xmodem"), ["rx", "-c", "-q", "got.dat"], False, True),
            ("sx -> kxfer xmodem", ["sx", "-q", src], kr("xmodem", "got.dat"), True, True),
            ("kxfer xmodem-1k -> rx", ks("xmodem-1k"), ["rx", "-c", "-q", "got.dat"], False,
             True),
            ("sx -k -> kxfer xmodem-1k", ["sx", "-k", "-q", src], kr("xmodem-1k", "got.dat"),
             True, True),
            ("kxfer ymodem -> rb", ks("ymodem"), ["rb", "-q"], False, True),
            ("sb -k -> kxfer ymodem", ["sb", "-k", "-q", src], kr("ymodem", "."), True, True),
        ]
    if "g" in kinds:
        out += [
            ("lrzsz sb -> sink (Ymodem-G)", ["sb", "-k", "-q", src], ["python3", SINK], True,
             False),
            ("kxfer ymodem-g -> sink", ks("ymodem-g"), ["python3", SINK], False, True),
            ("sb -> kxfer ymodem-g", ["sb", "-k", "-q", src], kr("ymodem-g", "."), True, True),
        ]
    return out


def run(case, src, options, workdir):
    """One transfer; returns (intact, success reported by either side, session seconds)."""
    label, a, b, lrzsz_a, _ = case
    dst = tempfile.mkdtemp(dir=workdir)
    # The receiver waits first; lrzsz's sender writes through a pipe so that its closing
    # flush cannot throw its last bytes away (see kxlink.py).
    argv = ["python3", LINK, "--timeout", "900", "--cwd-b", dst, "--delay-a", "1.0",
            "--rate", str(RATE)] + options + (["--split-a"] if lrzsz_a else []) + \
        ["--"] + a + ["--"] + b
    out = subprocess.run(argv, capture_output=True, text=True)
    fields = dict(kv.split("=") for kv in out.stdout.split() if "=" in kv)
    with open(src, "rb") as f:
        want = f.read()
    intact = False
    for name in ("got.dat", os.path.basename(src)):
        path = os.path.join(dst, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                intact = intact or f.read() == want
    # Either program saying success over a file that is not intact is a damaged file reported
    # received: the receiver that took it, or the sender told it was taken.
    said_ok = fields.get("a") == "0" or fields.get("b") == "0"
    return intact, said_ok, float(fields.get("span", "0"))


def make_file(tmp, size, seed):
    path = os.path.join(tmp, "bench.dat")
    if not os.path.exists(path) or os.path.getsize(path) != size:
        with open(path, "wb") as f:
            f.write(random.Random(seed).randbytes(size))
    return path


def part_noise(build, jobs, seeds, pick, quick):
    levels = [(0.0001, MIB // (4 if quick else 1)), (0.001, (256 << 10) // (4 if quick else 1))]
    rows = []
    for noise, size in levels:
        with tempfile.TemporaryDirectory() as tmp:
            src = make_file(tmp, size, 1)
            cases = [c for c in cases_for(build, src, ("own", "lrzsz", "cross"))
                     if pick is None or any(p in c[0] for p in pick)]
            work = [(c, seed) for c in cases for seed in seeds]
            with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
                results = list(pool.map(lambda cs: run(cs[0], src, [
                    "--noise", str(noise), "--seed", str(cs[1])], tmp), work))
            for c in cases:
                got = [r for (cc, _), r in zip(work, results) if cc is c]
                complete = sum(1 for intact, _, _ in got if intact)
                damaged = sum(1 for intact, ok, _ in got if ok and not intact)
                spans = [s for intact, _, s in got if intact]
                rows.append((noise, size, c[0], complete, len(got), damaged,
                             min(spans) if spans else None))
                print("noise %g %-30s %d/%d damaged-reported=%d" %
                      (noise, c[0], complete, len(got), damaged), file=sys.stderr)
    print("| noise (errors a byte) | bytes | case | complete intact | damaged file reported "
          "received | best session s |")
    print("|---|---|---|---|---|---|")
    for noise, size, label, complete, total, damaged, best in rows:
        print("| 1 in %d | %d | %s | %d of %d | %d | %s |" %
              (round(1 / noise), size, label, complete, total, damaged,
               "-" if best is None else "%.1f" % best))


def part_efficiency(build, jobs, pick, quick, latency):
    size = (256 << 10 if latency else MIB) // (4 if quick else 1)
    # Without the 50 ms, the link still takes a millisecond each way, as a relay that moves
    # bytes in 1 ms ticks does (and a real port's FIFOs and adapters): lrzsz's receivers empty
    # their input right after each acknowledgement, and a sender that answers within that
    # millisecond would have its next block thrown away.
    options = ["--latency", "50"] if latency else ["--latency", "1"]
    with tempfile.TemporaryDirectory() as tmp:
        src = make_file(tmp, size, 2)
        if latency:
            cases = [c for c in cases_for(build, src, ("own", "g"))
                     if c[0] in ("kxfer SEAlink", "kxfer MegaLink", "kxfer Ymodem-G")
                     or "sink" in c[0] or "kxfer ymodem-g" in c[0]]
        else:
            cases = cases_for(build, src, ("lrzsz", "cross", "g"))
        cases = [c for c in cases if pick is None or any(p in c[0] for p in pick)]
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            results = list(pool.map(lambda c: run(c, src, options, tmp), cases))
    title = "115200 bit/s, 50 ms one way" if latency else "115200 bit/s"
    print("| link | case | bytes | intact | session s | efficiency |")
    print("|---|---|---|---|---|---|")
    for c, (intact, ok, span) in zip(cases, results):
        eff = size * 10 / (RATE * span) if span > 0 else 0
        print("| %s | %s | %d | %s | %.2f | %.3f |" %
              (title, c[0], size, "yes" if intact and (ok or not c[4]) else "NO", span, eff))
        print("%s %-32s eff=%.3f intact=%s" % (title, c[0], eff, intact), file=sys.stderr)


def main():
    args = sys.argv[1:]
    build = args[0] if args and not args[0].startswith("--") else os.path.join(ROOT, "build")
    opt = lambda name, default: args[args.index(name) + 1] if name in args else default
    part = opt("--part", "all")
    jobs = int(opt("--jobs", "6"))
    seeds = [int(s) for s in opt("--seeds", "1,2,3").split(",")]
    pick = opt("--only", None)
    pick = pick.split(",") if pick else None
    quick = "--quick" in args
    if part in ("noise", "all"):
        part_noise(build, jobs, seeds, pick, quick)
        print()
    if part in ("efficiency", "all"):
        part_efficiency(build, jobs, pick, quick, False)
        print()
    if part in ("latency", "all"):
        part_efficiency(build, jobs, pick, quick, True)


if __name__ == "__main__":
    main()
