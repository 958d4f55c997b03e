#!/usr/bin/env python3
"""A flood of received text over loopback TCP into a headless kx: how fast the program takes
it in and how much CPU it spends on each received megabyte.

  bench/receive_flood.py KX [KX ...] [--mb MEGABYTES] [--runs N] [--stream FILE] [--rate MB/S]

Each KX is a kx binary (this build's build/kx, and for instance one of an earlier commit to
compare in the same run). Each runs headless (KX_SCREEN=headless) with COM1 on its virtual
modem, unpaced, speaker silent, started with -C so that no dialing directory waits for keys
at the start; its modem initialisation string dials the benchmark's loopback TCP server
(raw, no telnet). The benchmark takes the call, waits for the
terminal loop (a cursor report asked for and answered), then sends the flood: lines of text
(78 printable characters and CR LF, a few colour changes among them), or the bytes of
--stream FILE (for instance bench_emulation_throughput --write). A cursor report request
follows the flood; its answer comes only once the program has taken and shown every byte
before it. Figures per run:
- rate: megabytes of the flood over the time from its first byte to the answer (less the
  time the same question takes to be answered when the program is idle: the answer is sent
  paced, 10 ms a byte, as every reply of the emulation);
- CPU per megabyte: the program's user and system time over the same span (from
  /proc/PID/stat) divided by the megabytes; "cores busy" is that time over the span.
Unpaced, a program that keeps up is busy all the time it takes the flood in; --rate sends the
flood no faster than so many megabytes a second, and "cores busy" then says what share of a
core that rate costs (a program too slow for it shows a lower rate and a whole core).
With --runs N each binary runs N times in alternation (ABAB...), and the table gives the
median of each figure and the best. Prints a Markdown table; the last columns compare every
binary with the first one given.
"""
import argparse
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
REPORT = re.compile(rb"\x1b\[\d+;\d+R")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def flood_text(megabytes):
    lines = []
    for i in range(2000):
        body = ("line %06d of the flood " % i) + "the quick brown fox jumps over the lazy dog " * 2
        body = body[:78]
        if i % 50 == 0:
            body = "\x1b[1;3%dm" % (i // 50 % 8) + body[:70] + "\x1b[0m"
        lines.append(body + "\r\n")
    block = "".join(lines).encode("ascii")
    want = int(megabytes * 1_000_000)
    return (block * (want // len(block) + 1))[:want]


def ask_report(conn, deadline):
    """Asks for a cursor report and waits for it; returns the seconds it took."""
    start = time.monotonic()
    timeout = conn.gettimeout()
    conn.settimeout(None)  # behind a flood the request waits until the program reads it
    conn.sendall(b"\x1b[6n")
    conn.settimeout(timeout)
    got = b""
    while time.monotonic() < deadline:
        try:
            chunk = conn.recv(4096)
        except socket.timeout:
            continue
        if not chunk:
            raise RuntimeError("kx closed the connection")
        got += chunk
        if REPORT.search(got):
            return time.monotonic() - start
    raise RuntimeError("no cursor report from kx")


def run_once(kx, data, rate):
    work = tempfile.mkdtemp(prefix="kx-flood-")
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(60)
    port = server.getsockname()[1]
    # The modem initialisation string dials the benchmark (raw TCP, no telnet).
    with open(os.path.join(work, "KX.CNF"), "wb") as f:
        f.write(b"MI=ATDraw:127.0.0.1:%d|\r\n" % port)
    env = dict(os.environ)
    env.update({
        "KXPATH": work,
        "KX_SCREEN": "headless",
        "KX_COM1": "modem",
        "KX_SPEAKER": "silent",
    })
    # -C: no dialing directory at the start (it would wait for keys nobody types here).
    proc = subprocess.Popen([kx, "-C"], env=env, cwd=work, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        try:
            conn, _ = server.accept()
        except socket.timeout:
            raise RuntimeError("kx did not call")
        conn.settimeout(0.5)
        # The start-up (the modem initialisation, the five seconds of the sign-on) may drop
        # what arrives meanwhile: the question is asked again until the loop answers it.
        for _ in range(30):
            try:
                ask_report(conn, time.monotonic() + 2)
                break
            except RuntimeError:
                pass
        else:
            raise RuntimeError("no cursor report from kx")
        # Answers to the questions asked before are let go by, then the idle answer timed.
        drain_until = time.monotonic() + 1.0
        while time.monotonic() < drain_until:
            try:
                conn.recv(4096)
            except socket.timeout:
                pass
        idle = ask_report(conn, time.monotonic() + 30)
        idle = min(idle, ask_report(conn, time.monotonic() + 30))
        t0 = time.monotonic()
        c0 = cpu_seconds(proc.pid)
        conn.settimeout(None)
        if rate:
            # Paced: each piece leaves when a line of that many megabytes a second would
            # have carried it.
            piece = 65536
            for at in range(0, len(data), piece):
                due = t0 + at / (rate * 1_000_000)
                pause = due - time.monotonic()
                if pause > 0:
                    time.sleep(pause)
                conn.sendall(data[at:at + piece])
        else:
            conn.sendall(data)
        conn.settimeout(0.5)
        ask_report(conn, time.monotonic() + 600)
        t1 = time.monotonic()
        c1 = cpu_seconds(proc.pid)
        conn.close()
        span = max(t1 - t0 - idle, 1e-6)
        mb = len(data) / 1_000_000
        return {"rate": mb / span, "cpu_per_mb": (c1 - c0) / mb, "cores": (c1 - c0) / span}
    finally:
        server.close()
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        subprocess.run(["rm", "-rf", work])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("kx", nargs="+")
    ap.add_argument("--mb", type=float, default=100.0)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--stream")
    ap.add_argument("--rate", type=float, default=0.0,
                    help="send at most this many MB/s (default: as fast as kx takes it)")
    args = ap.parse_args()
    if args.stream:
        data = open(args.stream, "rb").read()
    else:
        data = flood_text(args.mb)
    results = {kx: [] for kx in args.kx}
    for _ in range(args.runs):
        for kx in args.kx:
            results[kx].append(run_once(os.path.abspath(kx), data, args.rate))
    print("%.1f MB %s%s, %d runs each (median, best)\n" %
          (len(data) / 1e6, "from " + args.stream if args.stream else "of text lines",
           " sent at %.0f MB/s" % args.rate if args.rate else "", args.runs))
    print("| kx | MB/s | CPU s per MB | cores busy | CPU per MB vs first |")
    print("|---|---|---|---|---|")
    first = statistics.median(r["cpu_per_mb"] for r in results[args.kx[0]])
    for kx in args.kx:
        rs = results[kx]
        rate = statistics.median(r["rate"] for r in rs)
        cpu = statistics.median(r["cpu_per_mb"] for r in rs)
        cores = statistics.median(r["cores"] for r in rs)
        print("| %s | %.1f (%.1f) | %.4f (%.4f) | %.2f | %.2f x |" %
              (kx, rate, max(r["rate"] for r in rs), cpu, min(r["cpu_per_mb"] for r in rs),
               cores, cpu / first if first else 0))


if __name__ == "__main__":
    sys.exit(main())
