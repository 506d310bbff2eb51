# Sourced by the scripts that run Wine: picks where the 32-bit programs run.
#
#   MORVANE_TESTBED=auto (default) | native | emulated
#
# native:   this machine starts i386 programs; Wine runs here.
# emulated: it cannot (the kernel has no IA-32 mode, e.g. under some
#           hypervisors), so Wine runs in an emulated x86-64 machine (QEMU's
#           software CPU) that boots Debian's kernel with this machine's root
#           shared read-only; see scripts/testbed/guest.sh.
#
# testbed_pick_mode exports MORVANE_TESTBED_MODE and MORVANE_TIME_FACTOR and
# says on stderr which mode it picked and why (not with -q).

# The one factor that stretches every time-out that depends on speed (fixture
# start, the host simulator's waits, CTest's TIMEOUT): software emulation runs
# Wine about 10-30 times slower than the processor does.
MORVANE_EMULATED_TIME_FACTOR=10

# Starting an i386 program is the only reliable test: uname and CPU flags
# report x86-64 on machines whose kernel cannot run 32-bit code.
testbed_i386_runs() {
  local loader
  for loader in /lib/ld-linux.so.2 /usr/lib/i386-linux-gnu/ld-linux.so.2; do
    [[ -e $loader ]] || continue
    "$loader" --version >/dev/null 2>&1 && return 0
    return 1
  done
  # No i386 loader yet (install-deps adds it with wine32:i386): unknown, so
  # assume the common case until it is there.
  return 2
}

testbed_pick_mode() {
  local want=${MORVANE_TESTBED:-auto} why quiet=${1:-}
  # A script that testbed_run_in_guest started: Wine runs right there, at
  # the emulated machine's pace.
  [[ ${MORVANE_TESTBED_GUEST:-} == 1 ]] && want=guest
  case $want in
    guest) ;;
    native | emulated) why="forced by MORVANE_TESTBED=$want" ;;
    auto | '')
      local rc=0
      testbed_i386_runs || rc=$?
      case $rc in
        0) want=native why="i386 programs run on this machine" ;;
        1) want=emulated why="this machine cannot start i386 programs (no IA-32 mode)" ;;
        *) want=native why="no i386 loader installed yet" ;;
      esac
      ;;
    *)
      echo "testbed: MORVANE_TESTBED must be auto, native or emulated, not '$want'" >&2
      return 2
      ;;
  esac
  if [[ $want == guest ]]; then
    export MORVANE_TESTBED_MODE=native MORVANE_TIME_FACTOR=$MORVANE_EMULATED_TIME_FACTOR
    [[ $quiet == -q ]] || echo "testbed: running inside the emulated machine" >&2
    return 0
  fi
  export MORVANE_TESTBED_MODE=$want
  if [[ $want == emulated ]]; then
    export MORVANE_TIME_FACTOR=$MORVANE_EMULATED_TIME_FACTOR
  else
    export MORVANE_TIME_FACTOR=1
  fi
  [[ $quiet == -q ]] || echo "testbed: $want mode ($why)" >&2
}

testbed_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# testbed_run_in_guest <name> <script> [args...]
# Runs "bash <script> [args...]" in the emulated machine, from the current
# folder, over a copy of this clone's sources and build/win32 (see
# guest-wine.sh), and returns its status. Its console is shown as it comes
# and kept in build/testbed/<name>. For the scripts that run Wine and have
# no other use for the host: they start with
#   testbed_pick_mode; [[ $MORVANE_TESTBED_MODE == emulated ]] && { testbed_run_in_guest ...; exit; }
testbed_run_in_guest() {
  local name=$1 bed=$testbed_root/build/testbed q
  shift
  mkdir -p "$bed/$name"
  q=$(printf ' %q' "$@")
  cat >"$bed/$name-job.sh" <<JOB
export MORVANE_TIME_FACTOR=$MORVANE_TIME_FACTOR
exec bash /run/testbed/host$testbed_root/scripts/testbed/guest-wine.sh run $(printf %q "$testbed_root") $(printf %q "$PWD")$q
JOB
  bash "$testbed_root/scripts/testbed/guest.sh" "$bed/$name" "$bed/$name-job.sh" "${MORVANE_GUEST_TIME_LIMIT:-1800}"
}

# testbed_run_whole_script_where_wine_runs "$0" "$@"
# For scripts that need Wine and nothing else of this machine: where i386
# programs cannot run here, the whole script runs again in the emulated
# machine (its figures are then the emulated CPU's) and this one exits with
# its status; otherwise it returns and the script goes on here.
testbed_run_whole_script_where_wine_runs() {
  local script
  script=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  shift
  testbed_pick_mode
  [[ $MORVANE_TESTBED_MODE == emulated ]] || return 0
  testbed_run_in_guest "$(basename "$script" .sh)" "$script" "$@"
  exit
}
