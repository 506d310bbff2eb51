#!/usr/bin/env bash
# guest-wine.sh ctest <clone> [ctest arguments...] | run <clone> <folder> <script> [args...]
# Runs in the emulated machine (see guest.sh), as its job. Wine cannot run
# programs from the 9p share (it reads PE sections with plain reads, which
# come back short there), nor keep its server socket on it, so the clone's
# sources and its build/win32 tree are copied first into the guest's memory,
# at the same path (CTest's files name absolute paths). The Wine folders of
# the host's build (prefix, display and X server records) are left out: the
# guest makes its own, the prefix from the machine's cache when there.
#   ctest: runs the whole build/win32 test tree; each test's result and
#          output go to /run/testbed/out/junit.xml.
#   run:   runs "bash <script> [args...]" from <folder> (the caller's, when it
#          is there; else the clone); mode.sh then knows it is in the guest.
set -uo pipefail

what=$1 clone=$2
out=/run/testbed/out
host=/run/testbed/host
export MORVANE_CACHE_DIR=/run/testbed/cache

t0=$SECONDS
# A clone under /tmp is not there in the guest (its /tmp is its own).
mkdir -p "$clone" && mount -t tmpfs -o mode=755 tmpfs "$clone" || exit 1
tar -C "$host$clone" --exclude=./build --exclude=./.git -cf - . | tar -C "$clone" -xf - || exit 1
mkdir -p "$clone/build"
tar -C "$host$clone/build" --exclude=win32/wine --exclude='win32/wine-*' --exclude=CMakeFiles --exclude='*.obj' --exclude='*.a' \
  -cf - win32 | tar -C "$clone/build" -xf - || exit 1
echo "testbed-guest: copied the clone and build/win32 into memory in $((SECONDS - t0)) s"

# The guest's home is its own (in memory), but the build may have found tools
# under the host's (a Python under ~/.pyenv) and names them by absolute
# paths: link to those, read-only; where programs write stays the guest's.
for f in "$host$HOME"/.[!.]* "$host$HOME"/*; do
  [[ -d $f ]] || continue
  case ${f##*/} in .cache | .config | .local | .wine) continue ;; esac
  [[ -e $HOME/${f##*/} ]] || ln -s "$f" "$HOME/${f##*/}"
done

# The Wine environment's logs go where the host can read them, every half
# minute too: a guest stopped at its time limit keeps what it had.
keep_logs() { cp "$clone"/build/win32/wine/*.log "$out/" 2>/dev/null || true; }
while sleep 30; do keep_logs; done &
copier=$!
trap 'kill $copier 2>/dev/null; keep_logs' EXIT

cd "$clone"
case $what in
  ctest)
    ctest --test-dir build/win32 -j "$(nproc)" --output-on-failure --output-junit "$out/junit.xml" "${@:3}"
    ;;
  run)
    cd "$3" 2>/dev/null || cd "$clone"
    MORVANE_TESTBED_GUEST=1 bash "${@:4}"
    ;;
  *)
    echo "guest-wine: ctest or run, not $what" >&2
    exit 2
    ;;
esac
