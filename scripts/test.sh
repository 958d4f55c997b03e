#!/usr/bin/env bash
# Checks the layering of the includes (scripts/check_layers.sh) and the layout of every source
# (scripts/check_format.sh), builds everything and runs the whole test suite (unit,
# integration with lrzsz, TCP and tmux), then the unit tests once more in a build with AddressSanitizer and UndefinedBehaviorSanitizer
# (set KX_SKIP_SANITIZE=1 to leave that second pass out), then every libFuzzer target over its
# corpus under fuzz/corpus, built with clang and both sanitizers (KX_SKIP_FUZZ=1 leaves it
# out). A test that fails is run again, up to three times in all: the lrzsz and tmux tests run
# real programs against real time on a machine that is busy with the rest of the suite, where a
# slow moment can outlast a timeout. A test that fails three times fails the run.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
bash "$root/scripts/check_layers.sh" "$root"
bash "$root/scripts/check_format.sh" "$root"
jobs=$(nproc)
build="${KX_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs"
(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 600 --repeat until-pass:3)

if [ -z "${KX_SKIP_SANITIZE:-}" ]; then
  asan="${build}-asan"
  cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_SANITIZE=ON -DKX_BENCH=OFF >/dev/null
  cmake --build "$asan" -j"$jobs"
  (cd "$asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
     ctest --output-on-failure -j"$jobs" --timeout 600 --repeat until-pass:3 -LE integration)
fi

if [ -z "${KX_SKIP_FUZZ:-}" ]; then
  fuzz="${build}-fuzz"
  CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_FUZZ=ON \
    -DKX_SANITIZE=ON -DKX_BENCH=OFF >/dev/null
  targets=()
  for src in "$root"/fuzz/*.cpp; do targets+=("fuzz_$(basename "$src" .cpp)"); done
  cmake --build "$fuzz" -j"$jobs" --target "${targets[@]}"
  # Each target runs every input of its corpus once, in a scratch directory (where a finding
  # would be written); a failing target shows its whole output.
  scratch=$(mktemp -d)
  for target in "${targets[@]}"; do
    if ! (cd "$scratch" && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
          "$fuzz/fuzz/$target" -runs=0 "$root/fuzz/corpus/${target#fuzz_}" >"$scratch/log" 2>&1); then
      cat "$scratch/log"
      echo "$target: an input of its corpus fails" >&2
      exit 1
    fi
    echo "$target: $(tail -1 "$scratch/log")"
  done
  rm -rf "$scratch"
fi
