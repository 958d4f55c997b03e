#!/usr/bin/env bash
# Checks that every C++ source of the project is laid out as .clang-format says: runs
# clang-format on each tracked .cpp and .h (every one under the source root when it is no git
# checkout) without changing it, and fails naming the file and line of each difference.
# Fix with: clang-format -i FILE...
# Usage: scripts/check_format.sh [SOURCE_ROOT]
set -u
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root" || exit 2
if ! command -v clang-format >/dev/null; then
  echo "check_format: clang-format is not installed (scripts/deps.sh installs it)" >&2
  exit 2
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
status=0
for f in "${files[@]}"; do
  [ -e "$f" ] || continue
  if ! out=$(clang-format --dry-run --Werror "$f" 2>&1); then
    echo "$out" | grep -E '^[^ ].*: (error|warning):' | head -3
    status=1
  fi
done
if [ "$status" -ne 0 ]; then
  echo "format check failed: run clang-format -i on the files named above" >&2
fi
exit "$status"
