#!/usr/bin/env bash
# bench_events.sh [win32-build-dir] [plugin.dll] [calls]
#
# Times _eventGroupMsg in the real plug-in under Wine, on one event thread:
# an unwatched message, the owner's 菜单, a watched plain message and a
# watched 64 KiB message, each forwarded to one group (event_bench.exe, see
# tests/wine/bench/event_bench.cpp). Prints median, p99 and mean in µs.
#
# Needs a built win32 tree (cmake --preset win32 && cmake --build --preset
# win32). The plug-in defaults to the tree's com.tavrel.dll; name another DLL
# to compare builds. Uses its own Wine environment in <build>/wine-bench and
# stops it afterwards.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
source "$root/scripts/testbed/mode.sh"
testbed_run_whole_script_where_wine_runs "$0" "$@"
build=$(cd "${1:-$root/build/win32}" && pwd)
bin=$build/tests/wine/bin
plugin=${2:-$build/com.tavrel.dll}
calls=${3:-2000}
for f in "$bin/event_bench.exe" "$bin/KXOffer.dll" "$plugin"; do
  [[ -f $f ]] || { echo "bench_events: $f is missing (build the win32 tree first)" >&2; exit 2; }
done

export MORVANE_WINE_DIR=$build/wine-bench
log=$(mktemp /tmp/bench_events.XXXXXX)
"$root/tests/wine/wine-env.sh" start "$MORVANE_WINE_DIR" >"$log" 2>&1
cleanup() { "$root/tests/wine/wine-env.sh" stop "$MORVANE_WINE_DIR" >>"$log" 2>&1 || true; rm -f "$log"; }
trap cleanup EXIT

# A copy beside the stand-in host library, as the host loads plug-ins.
work=$(mktemp -d /tmp/bench_events.XXXXXX)
cp "$bin/event_bench.exe" "$bin/KXOffer.dll" "$work/"
cp "$plugin" "$work/com.tavrel.dll"
echo "plug-in: $plugin"
(cd "$work" && "$root/tests/wine/wine-run.sh" "$work/event_bench.exe" --count "$calls") | tr -d '\r'
rm -rf "$work"
