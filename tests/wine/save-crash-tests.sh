#!/usr/bin/env bash
# save-crash-tests.sh WINE_RUN UNIT_TESTS_EXE
# Runs the settings-file crash tests of UNIT_TESTS_EXE: 200 saves killed at
# random points, and, when this runs as root (mounts are needed), a save into
# a read-only folder (a read-only bind mount of a small tmpfs) and onto a full
# disk (a 192 KiB tmpfs). The mounts are removed again whatever happens.
set -uo pipefail
run=$1 exe=$2

base=$(mktemp -d /tmp/morvane-save.XXXXXX)
mounted=()
cleanup() {
  local m
  for m in "${mounted[@]}"; do umount "$m" 2>/dev/null; done
  rm -rf "$base"
}
trap cleanup EXIT
mkdir -p "$base/rw" "$base/ro" "$base/full"

# Windows paths to the folders, through Wine's drive Z: (the whole file system).
winpath() { local p=${1//\//\\}; printf 'Z:%s\\' "$p"; }
if [[ $(id -u) -eq 0 ]] &&
   mount -t tmpfs -o size=1m tmpfs "$base/rw" && mounted=("$base/rw") &&
   mount --bind "$base/rw" "$base/ro" && mounted=("$base/ro" "${mounted[@]}") &&
   mount -o remount,bind,ro "$base/ro" &&
   mount -t tmpfs -o size=192k tmpfs "$base/full" && mounted=("$base/full" "${mounted[@]}"); then
  export MORVANE_READONLY_DIR=$(winpath "$base/ro")
  export MORVANE_READONLY_WRITABLE=$(winpath "$base/rw")
  export MORVANE_FULL_DIR=$(winpath "$base/full")
else
  echo "save-crash-tests: no mounts (not root?): the read-only and full-disk cases skip" >&2
fi

export MORVANE_WINE_TIMEOUT=${MORVANE_WINE_TIMEOUT:-800}
"$run" "$exe" --gtest_color=no --gtest_also_run_disabled_tests \
  --gtest_filter='SaveKilled.DISABLED_FileIsTheOldOrTheNewSettingsAfterEachOf200Kills:SaveRefused.*'
