#!/usr/bin/env bash
# Builds morvane-bridge (preset "bridge") and prints its figures against the
# fake OneBot 11 server on loopback: events/s for unwatched and watched
# messages, and memory after 10,000 and 100,000 events.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bridge >/dev/null
cmake --build --preset bridge -j2 >/dev/null
/usr/bin/python3 tests/bridge/bench.py --bridge build/bridge/src/bridge/morvane-bridge "$@"
