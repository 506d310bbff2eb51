#!/usr/bin/env bash
# Builds every tree and runs every test in one CTest run with one summary: the
# native unit tests (ASan+UBSan), the Wine tests of the real DLL, the fuzz
# targets' smoke runs and the OneBot 11 bridge's tests.
# Where this machine cannot start i386 programs, the Wine tests run in an
# emulated machine (scripts/testbed/mode.sh; MORVANE_TESTBED forces a mode).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh
source scripts/testbed/mode.sh
testbed_pick_mode   # exports MORVANE_TESTBED_MODE and MORVANE_TIME_FACTOR

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
# --- bridge: the OneBot 11 bridge's tree ---
cmake --preset bridge >/dev/null
cmake --build --preset bridge -j "$jobs"
# --- end bridge ---

# One test tree over all build folders, so that the last lines are one summary.
mkdir -p build/all
if [[ $MORVANE_TESTBED_MODE == native ]]; then
  printf 'subdirs("%s")\nsubdirs("%s")\n' "$root/build/native" "$root/build/win32" >build/all/CTestTestfile.cmake
else
  # The test emulated_machine boots the guest once and runs the whole
  # build/win32 tree in it; each Wine test here reports what it did there.
  bed=$root/build/testbed
  mkdir -p "$bed/out"
  limit=${MORVANE_GUEST_TIME_LIMIT:-3600}
  cat >"$bed/job.sh" <<JOB
export MORVANE_TIME_FACTOR=$MORVANE_TIME_FACTOR
bash /run/testbed/host$root/scripts/testbed/guest-wine.sh ctest $root
status=\$?
# Each test's own result is in junit.xml; the job fails only without it.
[[ -s /run/testbed/out/junit.xml ]] && exit 0
exit \$status
JOB
  python3 scripts/testbed/results.py tree build/win32 "$bed" $((limit + 600)) -- \
    bash "$root/scripts/testbed/guest.sh" "$bed/out" "$bed/job.sh" "$limit"
  printf 'subdirs("%s")\nsubdirs("%s")\n' "$root/build/native" "$bed" >build/all/CTestTestfile.cmake
  rm -f "$bed/out/verdict"
  echo "testbed: the Wine tests run in the emulated machine (the test emulated_machine; console: $bed/out/console.log)"
fi

# --- fuzzing: the libFuzzer targets (clang, own tree), a few seconds each as a smoke test ---
(cd fuzz && cmake --preset fuzz >/dev/null)
cmake --build build/fuzz -j "$jobs"
printf 'subdirs("%s")\n' "$root/build/fuzz" >> build/all/CTestTestfile.cmake
# --- end fuzzing ---
printf 'subdirs("%s")\n' "$root/build/bridge" >> build/all/CTestTestfile.cmake  # bridge

status=0
ctest --test-dir build/all --output-on-failure -j "$jobs" --timeout 600 || status=$?
if [[ $MORVANE_TESTBED_MODE == emulated ]]; then
  [[ -s $bed/out/verdict ]] && cat "$bed/out/verdict"
  echo "testbed: emulated mode: the Wine tests above ran in the emulated machine (console: $bed/out/console.log)"
fi
exit "$status"
