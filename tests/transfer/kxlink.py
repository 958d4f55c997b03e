#!/usr/bin/env python3
"""A serial link between two programs, for the transfer tests and benchmarks.

Each program gets its own pseudo-terminal (raw mode) as standard input and output; the link
relays the bytes between the two masters (a program may be started a little later, so that a
receiver does not ask before the sender listens) and can throttle them to a bit rate (10 bits a byte),
delay them by a one-way latency, and damage them at a seeded rate (a bit flipped, a byte
dropped or doubled).

  kxlink.py [--rate BPS] [--latency MS] [--noise P] [--seed N] [--timeout S]
            [--cwd-a DIR] [--cwd-b DIR] [--trace FILE] [--trace-all]
            [--delay-a S] [--delay-b S] [--split-a] [--split-b]
            -- PROGRAM_A ARGS... -- PROGRAM_B ARGS...

The trace has one line per read from a program: seconds since the start, the direction
(A>B or B>A), the byte count and the first 48 bytes in hex (all of them with --trace-all).

With --split-a (--split-b) the program reads its pseudo-terminal but writes to a pipe. lrzsz
flushes its terminal both ways (TCIOFLUSH) right after its last bytes, before it exits; on a
pseudo-terminal the kernel may still hold those bytes on their way to the master, and on a
busy machine the flush throws them away (a last acknowledgement, the end of a batch). Written
to a pipe they cannot be discarded.

Prints one line "a=RC b=RC seconds=T span=S bytes=N damaged=N" (span: from the first to the
last byte A sent; bytes: how many A sent) and exits 0 when both programs exited 0,
1 otherwise (3 on a timeout, the programs killed).
"""
import os
import pty
import random
import select
import signal
import sys
import time
import tty
from collections import deque


LINK_BUFFER = 4096


class Direction:
    """Bytes on their way from one master to the other, with their delivery times."""

    def __init__(self, args, rng):
        self.rate = args.rate
        self.latency = args.latency / 1000.0
        self.noise = args.noise
        self.rng = rng
        self.queue = deque()  # (deliver_at, bytes)
        self.free_at = 0.0  # when the throttled line can take the next byte
        self.damaged = 0
        self.first = None  # time of the first and last byte taken from the sender
        self.last = None
        self.count = 0
        self.queued = 0  # bytes taken and not yet delivered

    def damage(self, data):
        if self.noise <= 0:
            return data
        out = bytearray()
        for b in data:
            if self.rng.random() < self.noise:
                self.damaged += 1
                kind = self.rng.randrange(3)
                if kind == 0:
                    out.append(b ^ (1 << self.rng.randrange(8)))
                elif kind == 1:
                    continue
                else:
                    out.append(b)
                    out.append(b)
            else:
                out.append(b)
        return bytes(out)

    def push(self, data, now):
        if self.first is None:
            self.first = now
        self.last = now
        self.count += len(data)
        data = self.damage(data)
        if not data:
            return
        if self.rate > 0:
            per_byte = 10.0 / self.rate
            start = max(now, self.free_at)
            # Chunks of up to 64 bytes keep the timing fine without one event per byte.
            for i in range(0, len(data), 64):
                chunk = data[i:i + 64]
                start += per_byte * len(chunk)
                self.queue.append((start + self.latency, chunk))
            self.free_at = start
        else:
            self.queue.append((now + self.latency, data))
        self.queued += len(data)

    def due(self, now):
        out = bytearray()
        while self.queue and self.queue[0][0] <= now:
            out += self.queue.popleft()[1]
        self.queued -= len(out)
        return bytes(out)

    def next_time(self):
        return self.queue[0][0] if self.queue else None


def parse(argv):
    class A:
        pass
    args = A()
    args.rate, args.latency, args.noise, args.seed, args.timeout = 0, 0.0, 0.0, 1, 300.0
    args.cwd_a = args.cwd_b = None
    args.trace = None
    args.delay_a = args.delay_b = 0.0
    args.split_a = args.split_b = False
    args.trace_all = False
    i = 0
    while i < len(argv) and argv[i] != "--":
        opt = argv[i]
        if opt in ("--split-a", "--split-b", "--trace-all"):
            setattr(args, opt[2:].replace("-", "_"), True)
            i += 1
            continue
        if opt in ("-h", "--help"):
            raise SystemExit(__doc__)
        if i + 1 >= len(argv):
            raise SystemExit("kxlink: option " + opt + " needs a value")
        val = argv[i + 1]
        if opt == "--rate":
            args.rate = int(val)
        elif opt == "--latency":
            args.latency = float(val)
        elif opt == "--noise":
            args.noise = float(val)
        elif opt == "--seed":
            args.seed = int(val)
        elif opt == "--timeout":
            args.timeout = float(val)
        elif opt == "--delay-a":
            args.delay_a = float(val)
        elif opt == "--delay-b":
            args.delay_b = float(val)
        elif opt == "--trace":
            args.trace = open(val, "w")
        elif opt == "--cwd-a":
            args.cwd_a = val
        elif opt == "--cwd-b":
            args.cwd_b = val
        else:
            raise SystemExit("kxlink: unknown option " + opt)
        i += 2
    rest = argv[i + 1:]
    if "--" not in rest:
        raise SystemExit(__doc__)
    j = rest.index("--")
    args.a, args.b = rest[:j], rest[j + 1:]
    return args


class End:
    """One program on the link: where its output is read and where its input is written."""

    def __init__(self, pid, out_fd, in_fd):
        self.pid = pid
        self.out_fd = out_fd  # the program's output (pty master, or the read end of a pipe)
        self.in_fd = in_fd  # the program's input (pty master)
        self.readable = True
        self.writable = True
        self.pending = bytearray()  # bytes due for the program, not yet written

    def hang_up(self):
        for fd in {self.out_fd, self.in_fd}:
            os.close(fd)
        self.readable = self.writable = False


def spawn(argv, cwd, delay, split):
    master, slave = pty.openpty()
    tty.setraw(slave)
    out_r, out_w = os.pipe() if split else (master, slave)
    pid = os.fork()
    if pid == 0:
        os.setsid()
        os.dup2(slave, 0)
        os.dup2(out_w, 1)
        for fd in {master, slave, out_r, out_w}:
            if fd > 1:
                os.close(fd)
        if cwd:
            os.chdir(cwd)
        if delay > 0:
            time.sleep(delay)
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    os.close(slave)
    if split:
        os.close(out_w)
        os.set_blocking(out_r, False)
    os.set_blocking(master, False)
    return End(pid, out_r, master)


def main():
    args = parse(sys.argv[1:])
    rng = random.Random(args.seed)
    start = time.monotonic()
    end_a = spawn(args.a, args.cwd_a, args.delay_a, args.split_a)
    end_b = spawn(args.b, args.cwd_b, args.delay_b, args.split_b)
    a_to_b, b_to_a = Direction(args, rng), Direction(args, rng)
    # Each end with the direction its output takes and the end that receives it.
    routes = ((end_a, a_to_b, end_b, "A>B"), (end_b, b_to_a, end_a, "B>A"))
    status = {end_a.pid: None, end_b.pid: None}
    timed_out = False
    ended_at = {}
    while True:
        now = time.monotonic()
        for pid in status:
            if status[pid] is None:
                got, st = os.waitpid(pid, os.WNOHANG)
                if got == pid:
                    status[pid] = os.waitstatus_to_exitcode(st)
        if all(v is not None for v in status.values()):
            break
        if now - start > args.timeout:
            timed_out = True
            for pid in status:
                if status[pid] is None:
                    os.kill(pid, signal.SIGKILL)
                    os.waitpid(pid, 0)
                    status[pid] = -9
            break
        # A program that ended hangs up its end: two seconds later (its last bytes delivered)
        # the other end loses its line too, as a modem drops carrier.
        for src, d, dst, _ in routes:
            if status[src.pid] is not None and dst.writable and d.next_time() is None \
                    and not dst.pending:
                ended_at.setdefault(src.pid, now)
                if now - ended_at[src.pid] > 2.0:
                    dst.hang_up()
        for src, d, dst, _ in routes:
            dst.pending += d.due(now)
        # The link holds a few kilobytes in flight, like a modem's buffers: a sender that
        # runs ahead waits in its own output, where flow control and timeouts see it.
        rlist = [src.out_fd for src, d, dst, _ in routes
                 if src.readable and d.queued + len(dst.pending) < LINK_BUFFER]
        wlist = [e.in_fd for e in (end_a, end_b) if e.writable and e.pending]
        wait = 0.05
        for d in (a_to_b, b_to_a):
            t = d.next_time()
            if t is not None:
                wait = min(wait, max(0.0, t - now))
        r, w, _ = select.select(rlist, wlist, [], wait)
        now = time.monotonic()
        for src, d, dst, name in routes:
            if not src.readable or src.out_fd not in r:
                continue
            try:
                data = os.read(src.out_fd, 65536)
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                data = b""
            if not data:
                src.readable = False
                continue
            if args.trace:
                args.trace.write("%.6f %s %d %s\n" % (now - start, name, len(data),
                                                       (data if args.trace_all else data[:48]).hex(" ")))
            d.push(data, now)
        for e in (end_a, end_b):
            if not e.writable or e.in_fd not in w:
                continue
            try:
                n = os.write(e.in_fd, e.pending)
                del e.pending[:n]
            except (BlockingIOError, InterruptedError):
                pass
            except OSError:
                e.writable = False
    elapsed = time.monotonic() - start
    damaged = a_to_b.damaged + b_to_a.damaged
    span = (a_to_b.last - a_to_b.first) if a_to_b.first is not None else 0.0
    print("a=%d b=%d seconds=%.3f span=%.3f bytes=%d damaged=%d" %
          (status[end_a.pid], status[end_b.pid], elapsed, span, a_to_b.count, damaged))
    sys.stdout.flush()
    if timed_out:
        return 3
    return 0 if status[end_a.pid] == 0 and status[end_b.pid] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
