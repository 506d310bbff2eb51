#!/usr/bin/env bash
# save-crash-tests.sh WINE_RUN UNIT_TESTS_EXE
# Runs the settings-file crash tests of UNIT_TESTS_EXE: 200 saves killed at
# random points, and, when this runs as root (mounts are needed), a save into
# a read-only folder and onto a full disk (with-refusing-folders.sh).
set -uo pipefail
run=$1 exe=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

export MORVANE_WINE_TIMEOUT=${MORVANE_WINE_TIMEOUT:-800}
"$here/with-refusing-folders.sh" "$run" "$exe" --gtest_color=no --gtest_also_run_disabled_tests \
  --gtest_filter='SaveKilled.DISABLED_FileIsTheOldOrTheNewSettingsAfterEachOf200Kills:SaveRefused.*'
