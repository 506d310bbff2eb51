#!/usr/bin/env bash
# smoke.sh TARGET CORPUS SECONDS: replays the committed corpus, then fuzzes for
# SECONDS, new inputs kept in a scratch folder (the committed corpus is not
# changed). A crash or a broken property fails the test; its input is kept
# beside the target in findings/.
set -euo pipefail
target=$1 corpus=$2 seconds=$3
findings=$(dirname "$target")/findings/$(basename "$target" _fuzz)
mkdir -p "$findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/" \
  "$scratch" "$corpus"
