#!/usr/bin/env bash
# soak.sh [MESSAGES]    (default 20000)
#
# Runs the real plug-in (build/win32/com.tavrel.dll) in the host simulator
# under Wine through MESSAGES watched messages: texts, one picture in ten from
# the loopback HTTP server stamped with a text and a picture watermark, an
# owner command after every 25th message, four host threads with pauses of
# 0-1 ms (tests/wine/scenarios/soak.scn, the hostsim command `soak`). Every
# post, run-log row and reply is checked on the way. Every 1,000 messages the
# process's handles, GDI and USER objects, threads and private bytes are
# sampled, with the bytes in use in the process's heaps beside the private
# bytes (a leak grows both, a heap that only spreads out the private bytes);
# this prints them as a table and says whether they stay flat.
#
# Flat: from the warm-up sample at half the run on (10,000 of 20,000), no
# later sample exceeds it by more than 2 % + 2 (handles, GDI, USER, threads)
# or 2 % + 1 MiB (private bytes, heap in use). Warm-up: the first ~4,000
# messages fill the run log up to its 16 MiB bound, the heap settles, and
# every long-lived lock gets its event handle the first time two threads meet
# on it (winpthreads makes it then), which went on until ~10,000 messages in
# the runs measured.
# Runs shorter than 10,000 messages are not judged.
#
# The plug-in posts at the account's pace, one post every 2 s; the scenario
# sets its test interval (MORVANE_TEST_POST_INTERVAL_MS) to 0 and its pauses
# to 0, so the run takes minutes instead of days.
#
# Exit status: 0 every check held (and the figures are flat when judged),
# 1 otherwise, 2 a bad argument. Where this machine cannot start i386
# programs, the soak runs as the CTest test scenario_soak in the emulated
# machine (scripts/testbed/mode.sh), with at most 4,000 messages.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
messages=${1:-20000}
if ! [[ $messages =~ ^[1-9][0-9]{0,6}$ ]]; then
  echo "usage: scripts/soak.sh [MESSAGES]   (1 to 9999999, default 20000)" >&2
  exit 2
fi
sample=1000
((messages < 4000)) && sample=$(((messages + 3) / 4))
warmup=$((messages / 2 / sample * sample))
build=$root/build/win32
out=$build/soak
scenario=$root/tests/wine/scenarios/soak.scn

cd "$root"
bash scripts/install-deps.sh >/dev/null
source scripts/testbed/mode.sh
testbed_pick_mode   # exports MORVANE_TESTBED_MODE and MORVANE_TIME_FACTOR
[[ -f $build/build.ninja ]] || cmake --preset win32 >/dev/null
cmake --build --preset win32 -j 2 --target morvane hostsim kxoffer wine_desktop >/dev/null
mkdir -p "$out"
log=$out/soak-$messages.log
export MORVANE_SOAK_MESSAGES=$messages MORVANE_SOAK_SAMPLE=$sample

started=$SECONDS
status=0
if [[ $MORVANE_TESTBED_MODE == emulated ]]; then
  if ((messages > 4000)); then
    echo "soak: in the emulated machine the soak runs as the CTest test scenario_soak, whose time limit" \
      "holds about 4,000 messages; give at most 4000" >&2
    exit 2
  fi
  bed=$root/build/testbed
  mkdir -p "$bed/soak"
  # The guest runs the tree's scenario_soak with this count; -V puts its
  # output on the guest's console, which guest.sh keeps.
  cat >"$bed/soak-job.sh" <<JOB
export MORVANE_TIME_FACTOR=$MORVANE_TIME_FACTOR MORVANE_SOAK_MESSAGES=$messages MORVANE_SOAK_SAMPLE=$sample
exec bash /run/testbed/host$root/scripts/testbed/guest-wine.sh ctest $root -R '^scenario_soak\$' -V
JOB
  # guest.sh passes the guest's console on as it comes.
  bash scripts/testbed/guest.sh "$bed/soak" "$bed/soak-job.sh" "${MORVANE_GUEST_TIME_LIMIT:-3600}" >"$log" 2>&1 ||
    status=1
  grep -q "scenario_soak .*Passed" "$log" || status=1
else
  wine_dir=$build/wine-soak
  trap '"$root/tests/wine/wine-env.sh" stop "$wine_dir" >/dev/null 2>&1 || true' EXIT
  MORVANE_WINE_DESKTOP=$build/tests/wine/bin/wine_desktop.exe \
    "$root/tests/wine/wine-env.sh" start "$wine_dir" >"$out/wine-env.log" 2>&1
  # wine-run.sh's limit: generous for the count (about 20 ms a message natively).
  export MORVANE_WINE_DIR=$wine_dir MORVANE_WINE_TIMEOUT=$((300 + messages / 10))
  echo "soak: $messages messages, sampled every $sample (log: $log)"
  (cd "$build/tests/wine/bin" &&
    "$root/tests/wine/with-http-server.sh" "$root/tests/wine/wine-run.sh" \
      "$build/tests/wine/bin/hostsim.exe" --plugin "$build/com.tavrel.dll" "$scenario") >"$log" 2>&1 || status=1
fi
elapsed=$((SECONDS - started))

grep -E "(^|: ) *soak: |FAIL|CRASH|SCENARIO ERROR|SET-UP ERROR|RESULT:" "$log" | sed "s/^ *//" | head -40 || true
echo
awk -v warmup="$warmup" -v judge="$((messages >= 10000))" -v status="$status" '
  /soak-sample / {
    for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
    n++; m[n] = v["messages"]; h[n] = v["handles"]; g[n] = v["gdi"]; u[n] = v["user"]
    t[n] = v["threads"]; p[n] = v["private_kib"]; q[n] = v["heap_kib"]; s[n] = v["seconds"]
  }
  function check(name, a, slackUnits,   base, top, i, limit) {
    base = -1; top = -1
    for (i = 1; i <= n; i++) {
      if (m[i] == warmup) base = a[i]
      if (m[i] >= warmup && a[i] > top) top = a[i]
    }
    if (base < 0) { printf "  %-12s no sample at %d messages\n", name, warmup; grows = 1; return }
    limit = base + base * 0.02 + slackUnits
    printf "  %-12s %9d at %d, at most %d after it (limit %d): %s\n", name, base, warmup, top, limit,
      top <= limit ? "flat" : "GROWS"
    if (top > limit) grows = 1
  }
  END {
    if (n == 0) { print "soak: no samples (see the log)"; exit 1 }
    printf "%9s %9s %6s %6s %8s %12s %9s %9s\n", "messages", "handles", "GDI", "USER", "threads", "private KiB",
      "heap KiB", "seconds"
    for (i = 1; i <= n; i++)
      printf "%9d %9d %6d %6d %8d %12d %9d %9.1f\n", m[i], h[i], g[i], u[i], t[i], p[i], q[i], s[i]
    print ""
    if (!judge) {
      print "not judged: flatness is judged in runs of 10000 messages or more"
      exit status
    }
    print "flat after warm-up? (no later sample above the one at " warmup " by more than 2 % + 2, KiB 2 % + 1 MiB)"
    check("handles", h, 2); check("GDI", g, 2); check("USER", u, 2); check("threads", t, 2)
    check("private KiB", p, 1024); check("heap KiB", q, 1024)
    print (grows ? "NOT FLAT" : "FLAT")
    exit (status || grows) ? 1 : 0
  }' "$log" || status=1
echo "soak: $messages messages, $elapsed s wall in all, result: $([[ $status == 0 ]] && echo PASS || echo FAIL)"
exit "$status"
