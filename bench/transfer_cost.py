#!/usr/bin/env python3
"""Instructions each side of a transfer runs, counted by callgrind: two kxfer over an unthrottled
pseudo-terminal pair (tests/transfer/kxlink.py), each under valgrind. Instruction counts are
steady where wall time on a shared machine is not, so they show what a change to the byte path
costs or saves.

  bench/transfer_cost.py BUILD_DIR [PROTOCOL ...] [--size BYTES] [--keep DIR]

PROTOCOL defaults to xmodem-1k and ymodem; --size defaults to 1 MiB of random data. Prints a
Markdown table: instructions of the sender and of the receiver, in all and per payload byte.
With --keep the callgrind files stay in DIR (callgrind_annotate DIR/PROTOCOL.recv shows where
they go). A case fails when the file does not arrive whole.
"""
import os
import random
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINK = os.path.join(ROOT, "tests", "transfer", "kxlink.py")
BATCH = {"ymodem", "ymodem-g", "telink", "telink-1k", "sealink", "megalink"}


def total(path):
    """The program's instruction total from a callgrind output file."""
    with open(path) as f:
        for line in f:
            m = re.match(r"(?:summary|totals):\s+(\d+)", line)
            if m:
                return int(m.group(1))
    return 0


def main():
    args = sys.argv[1:]
    if not args or args[0].startswith("--"):
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(args.pop(0))
    size = 1 << 20
    keep = None
    protocols = []
    while args:
        a = args.pop(0)
        if a == "--size":
            size = int(args.pop(0))
        elif a == "--keep":
            keep = os.path.abspath(args.pop(0))
        else:
            protocols.append(a)
    protocols = protocols or ["xmodem-1k", "ymodem"]
    kxfer = os.path.join(build, "tools", "kxfer")
    failed = False
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        out_dir = keep or tmp
        os.makedirs(out_dir, exist_ok=True)
        src = os.path.join(tmp, "cost.dat")
        with open(src, "wb") as f:
            f.write(random.Random(1).randbytes(size))
        for proto in protocols:
            dst = tempfile.mkdtemp(dir=tmp)
            target = "." if proto in BATCH else "got.dat"
            send_cg = os.path.join(out_dir, proto + ".send")
            recv_cg = os.path.join(out_dir, proto + ".recv")
            grind = ["valgrind", "--tool=callgrind", "-q"]
            a = grind + ["--callgrind-out-file=" + send_cg, kxfer, "-q", "send", proto, src]
            b = grind + ["--callgrind-out-file=" + recv_cg, kxfer, "-q", "-o", "receive",
                         proto, target]
            subprocess.run(["python3", LINK, "--timeout", "600", "--cwd-b", dst, "--"] + a +
                           ["--"] + b, capture_output=True, text=True)
            got = os.path.join(dst, "got.dat" if target == "got.dat" else "cost.dat")
            whole = os.path.exists(got) and open(got, "rb").read() == open(src, "rb").read()
            failed = failed or not whole
            rows.append((proto, whole, total(send_cg), total(recv_cg)))
    print("| protocol | bytes | sender instructions | per byte | receiver instructions | per byte |")
    print("|---|---|---|---|---|---|")
    for proto, whole, s, r in rows:
        if not whole:
            print("| %s | %d | failed | | | |" % (proto, size))
            continue
        print("| %s | %d | %d | %.0f | %d | %.0f |" % (proto, size, s, s / size, r, r / size))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
