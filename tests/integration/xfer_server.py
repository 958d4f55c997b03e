#!/usr/bin/env python3
"""A loopback telnet server for the transfer tests: it takes one call and then runs, one after
the other, the programs a test asks for, with the connection as their standard input and
output (telnet escaping both ways; binary mode and suppress-go-ahead agreed).

  xfer_server.py DIR

DIR/port receives the TCP port (127.0.0.1, chosen by the system). Each line appended to
DIR/queue is a JSON list: the argument vector of the next program, run in DIR/files. When a
program ends, "N STATUS" is appended to DIR/done (N counts from 0). Bytes that arrive while no
program runs go to DIR/idle. The server ends when the call ends or DIR/stop appears.
"""
import json
import os
import selectors
import socket
import subprocess
import sys
import time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
AGREED = {0, 3}  # binary, suppress go-ahead


class Telnet:
    def __init__(self, sock):
        self.sock = sock
        self.state = 0
        self.cmd = 0
        self.answered = set()

    def reply(self, verb, option):
        key = (verb, option)
        if key in self.answered:
            return
        self.answered.add(key)
        self.sock.sendall(bytes([IAC, verb, option]))

    def decode(self, data):
        out = bytearray()
        for b in data:
            if self.state == 0:
                if b == IAC:
                    self.state = 1
                else:
                    out.append(b)
            elif self.state == 1:
                if b == IAC:
                    out.append(IAC)
                    self.state = 0
                elif b in (DO, DONT, WILL, WONT):
                    self.cmd = b
                    self.state = 2
                elif b == SB:
                    self.state = 3
                else:
                    self.state = 0
            elif self.state == 2:
                if self.cmd == DO:
                    self.reply(WILL if b in AGREED else WONT, b)
                elif self.cmd == WILL:
                    self.reply(DO if b in AGREED else DONT, b)
                self.state = 0
            elif self.state == 3:
                if b == IAC:
                    self.state = 4
            elif self.state == 4:
                self.state = 0 if b == SE else 3
        return bytes(out)

    @staticmethod
    def encode(data):
        return data.replace(b"\xff", b"\xff\xff")


def main():
    base = sys.argv[1]
    files = os.path.join(base, "files")
    os.makedirs(files, exist_ok=True)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    with open(os.path.join(base, "port.tmp"), "w") as f:
        f.write(str(server.getsockname()[1]))
    os.rename(os.path.join(base, "port.tmp"), os.path.join(base, "port"))
    server.settimeout(0.2)
    conn = None
    deadline = time.time() + 120
    while conn is None:
        if os.path.exists(os.path.join(base, "stop")) or time.time() > deadline:
            return
        try:
            conn, _ = server.accept()
        except socket.timeout:
            pass
    conn.setblocking(False)
    telnet = Telnet(conn)
    for opt in AGREED:
        telnet.reply(WILL, opt)
        telnet.reply(DO, opt)
    sel = selectors.DefaultSelector()
    sel.register(conn, selectors.EVENT_READ, "net")
    queue_path = os.path.join(base, "queue")
    done_path = os.path.join(base, "done")
    idle = open(os.path.join(base, "idle"), "ab")
    started = 0
    child = None
    to_child = bytearray()
    to_net = bytearray()
    while not os.path.exists(os.path.join(base, "stop")):
        if child is None:
            lines = []
            if os.path.exists(queue_path):
                with open(queue_path) as f:
                    lines = [l for l in f.read().splitlines() if l.strip()]
            if len(lines) > started:
                argv = json.loads(lines[started])
                child = subprocess.Popen(argv, cwd=files, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=open(
                                             os.path.join(base, "stderr"), "ab"))
                os.set_blocking(child.stdout.fileno(), False)
                os.set_blocking(child.stdin.fileno(), False)
                sel.register(child.stdout, selectors.EVENT_READ, "child")
        for key, _ in sel.select(timeout=0.05):
            if key.data == "net":
                try:
                    data = conn.recv(65536)
                except BlockingIOError:
                    continue
                if not data:
                    return finish(child, done_path, started)
                data = telnet.decode(data)
                if child is not None:
                    to_child += data
                else:
                    idle.write(data)
                    idle.flush()
            elif key.data == "child" and child is not None:
                try:
                    data = os.read(child.stdout.fileno(), 65536)
                except BlockingIOError:
                    continue
                if data:
                    to_net += Telnet.encode(data)
                else:
                    sel.unregister(child.stdout)
                    child.stdout.close()
        if to_child and child is not None and child.stdin is not None:
            try:
                n = os.write(child.stdin.fileno(), to_child)
                del to_child[:n]
            except BlockingIOError:
                pass
            except (BrokenPipeError, OSError):
                to_child.clear()
        if to_net:
            try:
                n = conn.send(to_net)
                del to_net[:n]
            except BlockingIOError:
                pass
        if child is not None and child.poll() is not None and child.stdout.closed and not to_net:
            with open(done_path, "a") as f:
                f.write("%d %d\n" % (started, child.returncode))
            try:
                child.stdin.close()
            except OSError:
                pass
            child = None
            to_child.clear()
            started += 1


def finish(child, done_path, started):
    if child is not None:
        child.kill()
        child.wait()
        with open(done_path, "a") as f:
            f.write("%d %d\n" % (started, child.returncode))


if __name__ == "__main__":
    main()
