#!/usr/bin/env bash
# fuzz.sh [SECONDS [TARGET...]]: builds the fuzz targets (build/fuzz) and runs
# each for SECONDS (default 60), one after the other, on one core; with TARGET
# names (as printed below, e.g. bridge_events codes) only those. New inputs go to
# build/fuzz/corpus/<target> (seeded from fuzz/corpus/<target>), crashes and
# broken properties to build/fuzz/findings/<target>. Prints, per target, the
# executions, the corpus size and the findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))
wanted=("$@")

bash scripts/install-deps.sh
(cd fuzz && cmake --preset fuzz >/dev/null)
if ((${#wanted[@]})); then
  cmake --build build/fuzz -j 2 --target "${wanted[@]/%/_fuzz}" >/dev/null
else
  cmake --build build/fuzz -j 2 >/dev/null
fi

out=build/fuzz
printf '%-16s %12s %10s %8s %9s\n' target executions exec/s corpus findings
total_findings=0
for bin in "$out"/*_fuzz; do
  name=$(basename "$bin" _fuzz)
  if ((${#wanted[@]})) && [[ " ${wanted[*]} " != *" $name "* ]]; then continue; fi
  corpus=$out/corpus/$name findings=$out/findings/$name log=$out/logs/$name.log
  mkdir -p "$corpus" "$findings" "$out/logs"
  before=$(find "$findings" -type f | wc -l)
  set +e
  "$bin" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "fuzz/corpus/$name" >"$log" 2>&1
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units:[[:space:]]*//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec:[[:space:]]*//p' "$log" | tail -1)
  size=$(find "$corpus" -type f | wc -l)
  found=$(( $(find "$findings" -type f | wc -l) - before ))
  total_findings=$((total_findings + found))
  printf '%-16s %12s %10s %8s %9s\n' "$name" "${runs:-?}" "${rate:-?}" "$size" "$found"
  if ((found)); then grep -a -m1 -E 'property failed|ERROR:' "$log" | sed 's/^/    /'; fi
done
echo "findings: $total_findings (inputs in $out/findings)"
((total_findings == 0))
