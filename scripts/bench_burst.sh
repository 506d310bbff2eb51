#!/usr/bin/env bash
# bench_burst.sh [messages] [targets] [pauseMin] [pauseMax]    (100 20 5 10)
#
# The forwarding burst: <messages> watched messages arrive at once, each to be
# forwarded to the same <targets> groups, and go through the real forward
# workers on a simulated clock (bench/burst_pacing.cpp), so the hours a burst
# takes pass in a moment. Prints the gaps between the posts to each target and
# the account's posting rate, and how many posts the bounded backlog dropped
# (each with a run-log row).
#
# The same workers under Wine, in real time: tests/wine/scenarios/forward_*.scn
# and scripts/bench_events.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset native >/dev/null
cmake --build --preset native --target burst_pacing >/dev/null
build/native/bench/burst_pacing "${1:-100}" "${2:-20}" "${3:-5}" "${4:-10}"
