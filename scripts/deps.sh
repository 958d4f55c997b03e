#!/usr/bin/env bash
# Checks the Debian packages the build and the tests need; installs the missing ones when run
# as root, otherwise prints the exact apt-get line and fails.
set -u
KX_PACKAGES="build-essential cmake pkg-config libncurses-dev libgtest-dev libgmock-dev \
libbenchmark-dev libtelnet-dev libasound2-dev lrzsz gkermit tmux clang libclang-rt-14-dev man-db clang-format ser2net"
missing=""
for p in $KX_PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "Installing:$missing" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2 && apt-get install -y -qq $missing >&2 || { echo "apt-get failed" >&2; exit 1; }
  else
    echo "Missing Debian packages. Run:" >&2
    echo "  sudo apt-get install -y$missing" >&2
    exit 1
  fi
fi
