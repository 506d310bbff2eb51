#!/usr/bin/env bash
# Prints the benchmark figures: the text helpers over 10 KiB to 1 MiB texts and
# AdmitMessage throughput (native, optimised, no sanitizers), the forwarding
# burst on a simulated clock (scripts/bench_burst.sh), then _eventGroupMsg in
# the real DLL under Wine (scripts/bench_events.sh; in the emulated machine
# where this one cannot start i386 programs).
#   scripts/bench.sh [--no-wine]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native --target text_bench admission_bench
build/native/bench/text_bench --benchmark_counters_tabular=true
build/native/bench/admission_bench
bash scripts/bench_burst.sh 100 20

if [[ ${1:-} != --no-wine ]]; then
  cmake --preset win32 >/dev/null
  cmake --build --preset win32
  bash scripts/bench_events.sh build/win32
fi
