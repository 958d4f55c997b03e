#!/usr/bin/env bash
# Builds kx when needed and starts it with the given arguments.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
build="$root/build"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target kx -j"$(nproc)" >/dev/null
exec "$build/kx" "$@"
