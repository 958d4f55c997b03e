#!/usr/bin/env bash
# Installs a build into a scratch prefix and checks the installed tree: the programs, the
# screen texts, the manual pages and the samples are in place; man renders both pages without
# a warning; and the tree, moved elsewhere, runs from any directory and finds its own screen
# texts (a damaged copy in the tree is the one kx reports). Usage: check_install.sh BUILD
set -eu
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$scratch/usr" >"$scratch/install.log" || fail "cmake --install failed"
for f in bin/kx bin/kxfer bin/kxreplay share/kx/KX.WIN share/man/man1/kx.1 share/man/man1/kxfer.1 \
         share/doc/kx/examples/KXHOST.INI share/doc/kx/examples/PHONEBOOK.TXT; do
  [ -e "$scratch/usr/$f" ] || fail "$f is not installed"
done
# The external protocols' scripts, executable as shipped.
for f in ZMRX ZMTX KRRX KRTX JMRX JMTX BIRX BITX; do
  [ -x "$scratch/usr/share/kx/protocols/$f" ] || fail "share/kx/protocols/$f is not installed executable"
done
# The door runner goes beside kx once it is built.
if [ -n "$(find "$build" -maxdepth 3 -type f -name hatch -perm -u+x 2>/dev/null)" ]; then
  [ -e "$scratch/usr/bin/hatch" ] || fail "the door runner is built but not installed"
fi

for page in kx kxfer; do
  out=$(cd / && MANWIDTH=80 man -l --warnings "$scratch/usr/share/man/man1/$page.1" 2>"$scratch/man.err") ||
    fail "man -l $page.1 failed"
  [ ! -s "$scratch/man.err" ] || fail "man -l $page.1 warns: $(cat "$scratch/man.err")"
  echo "$out" | grep -q "^NAME" || fail "$page.1 has no NAME section"
  echo "$out" | grep -q "^       $page - " || fail "$page.1 does not name $page"
  echo "$out" | grep -q "^SYNOPSIS" || fail "$page.1 has no SYNOPSIS"
done

# Moved: nothing of the tree may depend on where it was installed.
mv "$scratch/usr" "$scratch/moved"
tree="$scratch/moved"
version=$(cd / && "$tree/bin/kx" --version </dev/null) || fail "kx --version failed"
[ "${version%%$'\n'*}" = "KXO RELAY 16.00" ] || fail "kx --version says: $version"
status=0
(cd / && "$tree/bin/kxfer" 2>/dev/null </dev/null) || status=$?
[ $status -eq 2 ] || fail "kxfer without arguments does not give its usage (status $status)"

# From an empty directory with an empty home: kx starts (it gets past its screen texts and makes
# KX.KEY in ~/.config/kx), and is stopped once it has. The status: 143 when it was stopped.
mkdir -p "$scratch/home" "$scratch/cwd"
run_kx() {
  rm -rf "$scratch/home/.config"
  (cd "$scratch/cwd" && exec env -u KXPATH -u XDG_CONFIG_HOME -u KX_DATADIR HOME="$scratch/home" \
     KX_SCREEN=headless KX_COM1=none "$tree/bin/kx" </dev/null >/dev/null 2>"$scratch/kx.err") &
  local pid=$! i
  for i in $(seq 150); do
    [ -e "$scratch/home/.config/kx/KX.KEY" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  kill $pid 2>/dev/null || true
  status=0
  wait $pid || status=$?
}
run_kx
[ $status -eq 143 ] || fail "the installed kx ended with $status: $(cat "$scratch/kx.err")"
[ -e "$scratch/home/.config/kx/KX.KEY" ] || fail "the installed kx did not get past its start-up"
[ -z "$(ls -A "$scratch/cwd")" ] || fail "the installed kx wrote into the current directory"
# The screen texts it read are the tree's own: a damaged copy there is reported.
printf 'not the screen texts\r\n' > "$tree/share/kx/KX.WIN"
run_kx
[ $status -eq 1 ] || fail "a damaged KX.WIN in the tree was not read (status $status)"
grep -q "KX.WIN" "$scratch/kx.err" || fail "no KX.WIN message: $(cat "$scratch/kx.err")"
echo "check_install: the installed tree is complete and runs from anywhere"
