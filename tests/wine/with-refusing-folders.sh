#!/usr/bin/env bash
# with-refusing-folders.sh [--required] <command> [args...]
# Runs the command with folders where saving fails, when this runs as root
# (mounts are needed): MORVANE_READONLY_DIR, a read-only bind mount of a
# small tmpfs, MORVANE_READONLY_WRITABLE, the same folder writable (to put
# files there first), and MORVANE_FULL_DIR, a 192 KiB tmpfs to fill. The
# values are Windows paths through Wine's drive Z:, ending in "\". Without
# the mounts the command runs without the variables, or, with --required,
# does not run: exit 77 (skipped). The mounts are removed whatever happens.
set -uo pipefail
required=0
if [[ ${1:-} == --required ]]; then required=1; shift; fi

base=$(mktemp -d /tmp/morvane-save.XXXXXX)
mounted=()
cleanup() {
  local m
  for m in "${mounted[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; done
  rm -rf "$base"
}
trap cleanup EXIT
mkdir -p "$base/rw" "$base/ro" "$base/full"

winpath() { local p=${1//\//\\}; printf 'Z:%s\\' "$p"; }
if [[ $(id -u) -eq 0 ]] &&
   mount -t tmpfs -o size=1m tmpfs "$base/rw" && mounted=("$base/rw") &&
   mount --bind "$base/rw" "$base/ro" && mounted=("$base/ro" "${mounted[@]}") &&
   mount -o remount,bind,ro "$base/ro" &&
   mount -t tmpfs -o size=192k tmpfs "$base/full" && mounted=("$base/full" "${mounted[@]}"); then
  export MORVANE_READONLY_DIR=$(winpath "$base/ro")
  export MORVANE_READONLY_WRITABLE=$(winpath "$base/rw")
  export MORVANE_FULL_DIR=$(winpath "$base/full")
elif ((required)); then
  echo "with-refusing-folders: no mounts (not root?): skipped" >&2
  exit 77
else
  echo "with-refusing-folders: no mounts (not root?): the read-only and full-disk cases skip" >&2
fi

"$@"
