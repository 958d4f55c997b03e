#!/usr/bin/env python3
"""Throughput of the transfer protocols, ours (kxfer) beside lrzsz, over three links:
an unthrottled pseudo-terminal pair, a link throttled to 115200 bit/s, and the same with
50 ms of one-way latency (tests/transfer/kxlink.py).

  bench/transfer_bench.py BUILD_DIR [--quick] [--link pty|115200|115200+50ms]

For each protocol and link: the seconds of the data phase (first to last byte the sender put
on the line), the payload rate, and on the throttled links the efficiency: payload over the
line capacity (115200 bit/s at 10 bits a byte). Prints a Markdown table.
"""
import os
import random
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
    ("pty", []),
    ("115200", ["--rate", "115200"]),
    ("115200+50ms", ["--rate", "115200", "--latency", "50"]),
]


def run(options, a, b, cwd_b):
    out = subprocess.run(["python3", LINK, "--timeout", "900", "--cwd-b", cwd_b] + options +
                         ["--"] + a + ["--"] + b, capture_output=True, text=True)
    fields = dict(kv.split("=") for kv in out.stdout.split())
    return out.returncode, float(fields.get("span", "0")), float(fields.get("seconds", "0"))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    quick = "--quick" in sys.argv
    only = sys.argv[sys.argv.index("--link") + 1] if "--link" in sys.argv else None
    kxfer = os.path.join(build, "tools", "kxfer")
    sizes = {"pty": 1 << 20, "115200": (128 if quick else 512) << 10,
             "115200+50ms": (32 if quick else 64) << 10}
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for link, options in LINKS:
            if only is not None and link != only:
                continue
            size = sizes[link]
            src = os.path.join(tmp, "bench.dat")
            with open(src, "wb") as f:
                f.write(random.Random(1).randbytes(size))
            cases = []
            for proto, label, batch in OURS:
                cases.append((label, [kxfer, "-q", "send", proto, src],
                              [kxfer, "-q", "-o", "receive", proto, "." if batch else "got.dat"]))
            for a, b, label in LRZSZ:
                cases.append((label, a + [src], b))
            for label, a, b in cases:
                dst = tempfile.mkdtemp(dir=tmp)
                rc, span, total = run(options, a, b, dst)
                rate = size / span if span > 0 else 0
                eff = rate * 10 / 115200 * 100 if link != "pty" else None
                rows.append((link, label, size, rc, span, total, rate, eff))
                print("%-12s %-28s rc=%d span=%.2fs total=%.2fs %.0f B/s %s" %
                      (link, label, rc, span, total, rate, "" if eff is None else "%.1f%%" % eff),
                      file=sys.stderr)
    print("| link | protocol | bytes | data phase s | total s | payload B/s | efficiency |")
    print("|---|---|---|---|---|---|---|")
    for link, label, size, rc, span, total, rate, eff in rows:
        print("| %s | %s | %d | %.2f | %.2f | %.0f | %s |" %
              (link, label, size, span, total, rate,
               ("failed" if rc else "-") if eff is None or rc else "%.1f%%" % eff))


if __name__ == "__main__":
    main()
