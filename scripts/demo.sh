#!/usr/bin/env bash
# Builds the plug-in DLL (win32 preset) and plays the demo session in the host
# simulator under Wine: the manifest, then each step of the scripted session
# and every call the plug-in made into the host ("host>" lines). Then the same
# core as the OneBot 11 bridge (native). Where this machine cannot start i386
# programs, the Wine part plays in an emulated machine and the rest here
# (scripts/testbed/mode.sh; MORVANE_TESTBED forces a mode).
#   scripts/demo.sh [scenario.scn]      (default: tests/wine/scenarios/demo.scn)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/win32
wine_dir=$build/wine

# The Wine part alone, from a built tree: what the emulated machine runs.
if [[ ${1:-} == --wine-part ]]; then
  cd "$root"
  trap '"$root/tests/wine/wine-env.sh" stop "$wine_dir" >/dev/null' EXIT
  MORVANE_WINE_DESKTOP=$build/tests/wine/bin/wine_desktop.exe "$root/tests/wine/wine-env.sh" start "$wine_dir" >/dev/null
  echo
  # The loopback HTTP server serves the pictures the demo's messages name.
  MORVANE_WINE_DIR=$wine_dir "$root/tests/wine/with-http-server.sh" "$root/tests/wine/wine-run.sh" \
    "$build/tests/wine/bin/hostsim.exe" -v --plugin "$build/com.tavrel.dll" "$2"
  exit
fi

scenario=$(realpath "${1:-$root/tests/wine/scenarios/demo.scn}")
cd "$root"
bash scripts/install-deps.sh
source scripts/testbed/mode.sh
testbed_pick_mode   # exports MORVANE_TESTBED_MODE and MORVANE_TIME_FACTOR
cmake --preset win32 >/dev/null
cmake --build --preset win32

status=0
if [[ $MORVANE_TESTBED_MODE == emulated ]]; then
  # The scenario goes in through the guest's result folder: Wine names a file
  # by the first folder up its path that is a drive's root, so a path through
  # the shared root (/run/testbed/host/tmp/...) would be read from the
  # guest's own /tmp.
  mkdir -p "$root/build/testbed/demo"
  cp "$scenario" "$root/build/testbed/demo/scenario.scn"
  testbed_run_in_guest demo "$root/scripts/demo.sh" --wine-part /run/testbed/out/scenario.scn || status=$?
else
  bash "$root/scripts/demo.sh" --wine-part "$scenario" || status=$?
fi

# --- bridge: the same core as morvane-bridge against the fake OneBot 11 server ---
cmake --preset bridge >/dev/null
cmake --build --preset bridge -j2
echo
/usr/bin/python3 "$root/tests/bridge/demo.py" --bridge "$root/build/bridge/src/bridge/morvane-bridge" || status=$?
# --- end bridge ---

echo
echo "Screenshots of the settings window and of a picture before and after its watermark: $root/docs/*.png (bash scripts/screenshots.sh makes them anew)."
if ((status != 0)); then
  echo "demo: a part of the demo failed (exit status $status); see above" >&2
fi
exit "$status"
