#!/usr/bin/env bash
# Measures, in an 80x25 tmux pane, the time from starting kx to its terminal screen (the
# sign-on wait ended by a key at once, so it is not counted) and the CPU an idle kx uses at the
# terminal screen over 10 seconds. Usage: bench/frame_startup_idle.sh [path/to/kx]
set -eu
kx=${1:-$(dirname "$0")/../build/kx}
kx=$(cd "$(dirname "$kx")" && pwd)/$(basename "$kx")
command -v tmux >/dev/null || { echo "tmux is missing"; exit 1; }
dir=$(mktemp -d)
sock="kxbench$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$dir"' EXIT
now() { date +%s%N; }
pane() { tmux -L "$sock" capture-pane -p -t kx 2>/dev/null; }

# The modem initialisation string is paced at 33 ms a character by design (about 1.3 s for the
# default); it is emptied here so the figure is the program's own start-up. COM1 keeps the
# virtual modem, an operative port.
printf 'MI=\r\n' > "$dir/KX.CNF"
# What tmux itself takes to start a server and a pane and show a line, measured the same way.
b0=$(now)
tmux -L "$sock" new-session -d -s base -x 80 -y 25 "echo Speed Index; sleep 30"
until tmux -L "$sock" capture-pane -p -t base 2>/dev/null | grep -q "Speed Index"; do sleep 0.002; done
b1=$(now)
tmux -L "$sock" kill-server
base_ms=$(( (b1 - b0) / 1000000 ))

t0=$(now)
tmux -L "$sock" new-session -d -s kx -x 80 -y 25 "cd $dir && KXPATH=$dir $kx"
until pane | grep -q "Speed Index"; do sleep 0.002; done
t1=$(now)
tmux -L "$sock" send-keys -t kx Space
until pane | grep -q "Alt-H=Help"; do sleep 0.002; done
t2=$(now)
# The key wait itself is not part of start-up: count start to sign-on, then key to terminal.
startup_ms=$(( ( (t1 - t0) + (t2 - t1) ) / 1000000 ))

echo "start to terminal screen (no sign-on wait): ${startup_ms} ms in tmux, of which a bare pane takes ${base_ms} ms: kx ${startup_ms}-${base_ms} = $((startup_ms - base_ms)) ms (target < 100 ms)"

pid=$(tmux -L "$sock" list-panes -t kx -F '#{pane_pid}')
kxpid=$(pgrep -P "$pid" -x kx || echo "$pid")
hz=$(getconf CLK_TCK)
read_ticks() { awk '{print $14 + $15}' "/proc/$kxpid/stat"; }
a=$(read_ticks); sleep 10; b=$(read_ticks)
echo "idle CPU over 10 s: $(awk -v d=$((b - a)) -v hz="$hz" 'BEGIN { printf "%.2f", d / hz / 10 * 100 }')% of a core (target < 1%)"
