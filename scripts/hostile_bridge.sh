#!/usr/bin/env bash
# hostile_bridge.sh [EVENTS [SEED]]: builds morvane-bridge (preset "bridge") and
# runs it against the hostile OneBot 11 server (tests/bridge/hostile.py)
# through EVENTS events (default 20000), printing events, admitted posts,
# posts arrived, duplicates, lost, reconnects, RSS samples and wall time.
# The watched messages come every 3 s or so (the account posts once every
# 2 s), so 20,000 events take about ten minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bridge >/dev/null
cmake --build --preset bridge -j2 >/dev/null
/usr/bin/python3 tests/bridge/hostile.py --bridge build/bridge/src/bridge/morvane-bridge \
  --events "${1:-20000}" --seed "${2:-14}" --check
