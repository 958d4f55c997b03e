#!/usr/bin/env python3
"""What the relay of an external protocol costs: Zmodem from lrzsz's sz to rz, over the same
link, with rz joined to the link directly and with rz run through the program's relay
(bench_relay_peer: on a descriptor line, and on a virtual-modem call with telnet escaping both
ways). Two links: throttled to 115200 bit/s (tests/transfer/kxlink.py) and an unthrottled
pseudo-terminal pair (bench_pty_link).

  bench/relay_bench.py [BUILD_DIR] [--runs N] [--size-throttled BYTES] [--size-fast BYTES]

Each case runs N times (default 3) in rounds that take every case once; the table shows the
median session (first to last byte the sender put on the line), the payload rate over it and
the cost against its direct case over the same link (the relay's extra time over the direct
time): the descriptor line beside rz joined to the link, the virtual modem's call beside rz
joined to the same telnet call by a plain telnet client. The relay is
to cost under 2% at 115200 bit/s and to keep at least half the direct throughput unthrottled;
the last column says whether the case holds that. A case fails when the file does not arrive
whole.
"""
import os
import random
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINK = os.path.join(ROOT, "tests", "transfer", "kxlink.py")


def arg(name, default):
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else default


def main():
    build = sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("--") \
        else os.path.join(ROOT, "build")
    build = os.path.abspath(build)
    runs = int(arg("--runs", "3"))
    peer = os.path.join(build, "bench", "bench_relay_peer")
    native = os.path.join(build, "bench", "bench_pty_link")
    links = [
        ("115200 bit/s", ["python3", LINK, "--rate", "115200"], int(arg("--size-throttled", 262144)),
         0.02, "cost"),
        ("unthrottled", [native], int(arg("--size-fast", 32 << 20)), 0.5, "rate"),
    ]
    # Each relayed case beside its direct one over the same link: the descriptor line beside
    # rz on the link itself, the virtual modem's call beside rz joined to the same telnet call
    # by a plain telnet client.
    cases = [
        ("sz -> rz (direct)", ["rz", "--binary"], None),
        ("sz -> relay -> rz (descriptor line)", [peer, "rz", "--binary"], 0),
        ("sz -> telnet call -> rz (direct)", [peer, "--telnet-direct", "rz", "--binary"], None),
        ("sz -> telnet call -> modem -> relay -> rz", [peer, "--modem", "rz", "--binary"], 2),
    ]
    print("| link | case | median s | KB/s | cost | holds |")
    print("|---|---|---|---|---|---|")
    failed = False
    with tempfile.TemporaryDirectory() as tmp:
        for link, relay, size, limit, kind in links:
            src = os.path.join(tmp, "bench.dat")
            with open(src, "wb") as f:
                f.write(random.Random(1).randbytes(size))
            with open(src, "rb") as f:
                want = f.read()
            spans = {label: [] for label, _, _ in cases}
            for _ in range(runs):
                for label, b, _ in cases:
                    cwd = tempfile.mkdtemp(dir=tmp)
                    out = subprocess.run(relay + ["--timeout", "900", "--cwd-b", cwd,
                                                  "--split-a", "--split-b", "--",
                                                  "sz", "--binary", src, "--"] + b,
                                         capture_output=True, text=True)
                    fields = dict(kv.split("=") for kv in out.stdout.split() if "=" in kv)
                    got = os.path.join(cwd, "bench.dat")
                    whole = os.path.exists(got) and open(got, "rb").read() == want
                    if not whole:
                        failed = True
                        print("FAILED: %s %s: %s %s" % (link, label, out.stdout.strip(),
                                                         out.stderr.strip()[-300:]),
                              file=sys.stderr)
                        continue
                    spans[label].append(float(fields.get("span", "0")))
            for label, _, base in cases:
                if not spans[label]:
                    print("| %s | %s | failed | | | no |" % (link, label))
                    continue
                med = statistics.median(spans[label])
                rate = size / med / 1024 if med > 0 else 0
                basis = spans[cases[base][0]] if base is not None else []
                direct = statistics.median(basis) if basis else 0
                cost = (med - direct) / direct if direct > 0 else 0
                if base is None:
                    holds = ""
                elif kind == "cost":
                    holds = "yes" if cost < limit else "no"
                else:
                    holds = "yes" if direct / med >= limit else "no"
                print("| %s | %s | %.3f | %.0f | %s | %s |" % (
                    link, label, med, rate, "%+.1f%%" % (cost * 100) if base is not None else "",
                    holds))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
