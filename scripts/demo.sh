#!/usr/bin/env bash
# Builds the plug-in DLL (win32 preset) and plays the demo session in the host
# simulator under Wine: the manifest, then each step of the scripted session
# and every call the plug-in made into the host ("host>" lines). Where this
# machine cannot start i386 programs, it plays in an emulated machine
# (scripts/testbed/mode.sh; MORVANE_TESTBED forces a mode).
#   scripts/demo.sh [scenario.scn]      (default: tests/wine/scenarios/demo.scn)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
scenario=$(realpath "${1:-$root/tests/wine/scenarios/demo.scn}")
build=$root/build/win32
wine_dir=$build/wine

cd "$root"
bash scripts/install-deps.sh
source scripts/testbed/mode.sh
testbed_pick_mode   # exports MORVANE_TESTBED_MODE and MORVANE_TIME_FACTOR
cmake --preset win32 >/dev/null
cmake --build --preset win32

if [[ $MORVANE_TESTBED_MODE == emulated ]]; then
  bed=$root/build/testbed
  mkdir -p "$bed/demo"
  # The guest sees the scenario where the host's root is shared.
  cat >"$bed/demo-job.sh" <<JOB
export MORVANE_TIME_FACTOR=$MORVANE_TIME_FACTOR
exec bash /run/testbed/host$root/scripts/testbed/guest-wine.sh demo $root /run/testbed/host$scenario
JOB
  exec bash scripts/testbed/guest.sh "$bed/demo" "$bed/demo-job.sh" "${MORVANE_GUEST_TIME_LIMIT:-1800}"
fi

trap '"$root/tests/wine/wine-env.sh" stop "$wine_dir" >/dev/null' EXIT
MORVANE_WINE_DESKTOP=$build/tests/wine/bin/wine_desktop.exe "$root/tests/wine/wine-env.sh" start "$wine_dir" >/dev/null

echo
# The loopback HTTP server serves the pictures the demo's messages name.
MORVANE_WINE_DIR=$wine_dir "$root/tests/wine/with-http-server.sh" "$root/tests/wine/wine-run.sh" \
  "$build/tests/wine/bin/hostsim.exe" -v --plugin "$build/com.tavrel.dll" "$scenario"

# --- bridge: the same core as morvane-bridge against the fake OneBot 11 server ---
cmake --preset bridge >/dev/null
cmake --build --preset bridge -j2
echo
/usr/bin/python3 "$root/tests/bridge/demo.py" --bridge "$root/build/bridge/src/bridge/morvane-bridge"
# --- end bridge ---

echo
echo "Screenshots of the settings window and of a picture before and after its watermark: $root/docs/*.png (bash scripts/screenshots.sh makes them anew)."
