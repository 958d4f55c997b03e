#!/usr/bin/env bash
# Checks the layering of the program by reading its includes. The folders, bottom to top, are
# the order of KX_LAYERS in CMakeLists.txt; a folder may include its own headers and those of
# the folders below it. Fails, naming the file and the line, when a folder includes a header of
# a folder above it, or when a file outside platform/ includes a host header (curses, termios,
# unistd, poll, fcntl, sockets, ALSA and the like). tools/ and fuzz/ sit on top of the program
# and may include any folder, but no host header. tests/ and bench/ drive real peers (pseudo-
# terminals, sockets, child programs) and are not checked.
# Usage: scripts/check_layers.sh [SOURCE_ROOT]
set -u
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
layers=(platform base console serial config terminal directory transfer utility script app)
host='(n?curses|ncursesw/[a-z_]+|termios|termio|unistd|poll|fcntl|pty|utmp|util|signal|dirent|spawn|pthread|dlfcn|netdb|libtelnet|grp|pwd)\.h|(sys|netinet|arpa|linux|alsa|net)/[a-z_/]+\.h'
status=0
cd "$root" || exit 2
for ((rank = 0; rank < ${#layers[@]}; ++rank)); do
  dir=${layers[$rank]}
  [ -d "$dir" ] || continue
  above=$(IFS='|'; echo "${layers[*]:$((rank + 1))}")
  above="${above:-^$}"
  for f in "$dir"/*.cpp "$dir"/*.h; do
    [ -e "$f" ] || continue
    out=$(awk -v dir="$dir" -v above="^(${above}|tests|tools|fuzz|bench)/" -v host="^(${host})$" \
          -v checkHost="$([ "$dir" = platform ] && echo 0 || echo 1)" '
      match($0, /^[ \t]*#[ \t]*include[ \t]*"[^"]+"/) {
        inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc)
        if (inc ~ above) printf "%s:%d: %s/ includes %s, a header of a layer above it\n", FILENAME, FNR, dir, inc
      }
      checkHost == 1 && match($0, /^[ \t]*#[ \t]*include[ \t]*<[^>]+>/) {
        inc = $0; sub(/^[^<]*</, "", inc); sub(/>.*$/, "", inc)
        if (inc ~ host) printf "%s:%d: %s/ includes the host header <%s>; only platform/ may\n", FILENAME, FNR, dir, inc
      }' "$f")
    if [ -n "$out" ]; then
      echo "$out"
      status=1
    fi
  done
done
for dir in tools fuzz; do
  for f in "$dir"/*.cpp "$dir"/*.h; do
    [ -e "$f" ] || continue
    out=$(awk -v dir="$dir" -v host="^(${host})$" '
      match($0, /^[ \t]*#[ \t]*include[ \t]*<[^>]+>/) {
        inc = $0; sub(/^[^<]*</, "", inc); sub(/>.*$/, "", inc)
        if (inc ~ host) printf "%s:%d: %s/ includes the host header <%s>; only platform/ may\n", FILENAME, FNR, dir, inc
      }' "$f")
    if [ -n "$out" ]; then
      echo "$out"
      status=1
    fi
  done
done
if [ "$status" -ne 0 ]; then
  echo "layering check failed: move the code to the layer that owns it, or call up through a hook" >&2
fi
exit "$status"
