#!/bin/sh
# The mixed stream of bench_emulation_throughput, received over loopback TCP through the
# virtual modem at a paced line rate and shown by kx in an 80 x 25 tmux pane. At the end the
# pane must show what kxreplay shows for the same bytes: a receive ring that overflowed loses
# bytes and the screens differ. Prints the time taken and the rate achieved.
#
#   bench/emulation_tmux.sh BUILD_DIR [BYTES] [BITS_PER_SECOND]
#     defaults: 1000000 bytes (10 MB at 115200 bit/s takes about 15 minutes), 115200
set -eu
build=${1:?usage: emulation_tmux.sh BUILD_DIR [BYTES] [BITS_PER_SECOND]}
bytes=${2:-1000000}
rate=${3:-115200}
for tool in tmux python3; do
  command -v $tool >/dev/null || { echo "$tool is not installed"; exit 2; }
done
work=$(mktemp -d /tmp/kx-tmux-bench-XXXXXX)
sock=$(basename "$work")
server_pid=
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir "$work/prog"
"$build/bench/bench_emulation_throughput" --write "$work/stream.bin" "$bytes"
"$build/tools/kxreplay" "$work/stream.bin" > "$work/expected.cp437"

# The server paces the stream at the line rate (10 bits a byte), writes its port, and the
# time it took once everything is sent.
cat > "$work/server.py" <<'PY'
import socket, sys, time
data = open(sys.argv[1], 'rb').read()
rate = int(sys.argv[2]) // 10
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0)); s.listen(1)
open(sys.argv[3], 'w').write(str(s.getsockname()[1]))
c, _ = s.accept()
chunk = max(1, rate // 50)
start = time.monotonic()
for i in range(0, len(data), chunk):
    c.sendall(data[i:i + chunk])
    due = start + (i + chunk) / rate
    pause = due - time.monotonic()
    if pause > 0: time.sleep(pause)
open(sys.argv[4], 'w').write('%.2f' % (time.monotonic() - start))
time.sleep(3600)
PY
python3 "$work/server.py" "$work/stream.bin" "$rate" "$work/port" "$work/done" &
server_pid=$!
while [ ! -s "$work/port" ]; do sleep 0.1; done

tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -s kx \
  -e KXPATH="$work/prog" -e KX_COM1=modem -e LANG=C.UTF-8 -e LC_ALL=C.UTF-8 \
  "env -u KX_SCREEN $build/kx"
sleep 3
tmux -L "$sock" send-keys -t kx Space
sleep 2
# The BIOS type-ahead buffer holds 15 keys: the command goes in a few keys at a time.
for part in ATDTraw: 127.0.0.1: "$(cat "$work/port")"; do
  tmux -L "$sock" send-keys -t kx -l "$part"
  sleep 0.3
done
tmux -L "$sock" send-keys -t kx Enter
limit=$((bytes * 10 / rate + 60))
waited=0
while [ ! -s "$work/done" ]; do
  sleep 1
  waited=$((waited + 1))
  if [ $waited -gt $limit ]; then
    echo "the stream was not received within $limit s (no connection?)"
    tmux -L "$sock" capture-pane -p -t kx | head -12
    exit 1
  fi
done
sleep 3  # what is still in the ring and the pane's last redraw
tmux -L "$sock" capture-pane -p -t kx > "$work/pane.txt"

python3 - "$work/expected.cp437" "$work/pane.txt" "$bytes" "$(cat "$work/done")" "$rate" <<'PY'
import sys
expected = open(sys.argv[1], 'rb').read().decode('cp437').split('\n')[:24]
pane = open(sys.argv[2], encoding='utf-8', errors='replace').read().split('\n')[:24]
same = [e.rstrip() == p.rstrip() for e, p in zip(expected, pane)]
seconds = float(sys.argv[4])
print('%s bytes in %.1f s: %.0f bytes/s at %s bit/s; screen rows matching kxreplay: %d/24'
      % (sys.argv[3], seconds, int(sys.argv[3]) / seconds, sys.argv[5], sum(same)))
sys.exit(0 if all(same) else 1)
PY
