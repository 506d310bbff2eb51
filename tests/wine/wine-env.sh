#!/usr/bin/env bash
# wine-env.sh start|stop <dir>
#
# start: makes, once, a private 32-bit Wine prefix in <dir>/prefix (Chinese
#        locale, font replacements, no crash dialog, unmanaged windows), or
#        copies the one this script made before from the machine's cache,
#        starts a headless X server and a persistent wineserver for it, and
#        records the display and the X server's PID in <dir>. Parallel starts
#        on one <dir> are serialised by a lock; a second start reuses what the
#        first left running.
#        With MORVANE_WINE_DESKTOP naming wine_desktop.exe, it also starts
#        that program and waits until windows can be made. Each step's time
#        goes to <dir>/wine-env.log and the output, with Wine's errors from
#        the desktop (MORVANE_DESKTOP_WINEDEBUG sets its WINEDEBUG instead).
# stop:  stops that prefix's wineserver (and its Wine processes) and that X
#        server, by PID. Nothing else is touched.
#
# wine-run.sh runs a program in what start left behind (MORVANE_WINE_DIR=<dir>).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wine-common.sh"
source "$here/../../scripts/testbed/cache.sh"
# Waits stretch with the test bed's time factor (1 unless emulated).
factor=${MORVANE_TIME_FACTOR:-1}

usage() { echo "usage: $0 start|stop <dir>" >&2; exit 2; }
[[ $# -eq 2 && ( $1 == start || $1 == stop ) ]] || usage
action=$1
mkdir -p "$2"
dir=$(cd "$2" && pwd)
log=$dir/wine-env.log
t0=$SECONDS
# Each step of a start with its time, in the log and the output: when a start
# is slow (an emulated machine), this tells which step.
step() { echo "wine-env: $* after $((SECONDS - t0)) s" | tee -a "$log"; }

exec 9>"$dir/.lock"
flock -w $((300 * factor)) 9 || { echo "wine-env: $dir is locked" >&2; exit 1; }

# Programs started from here must not inherit the lock (fd 9) or the caller's
# output pipes: CTest waits until every holder of its pipe has gone.
detached() { "$@" </dev/null >>"$log" 2>&1 9>&-; }

xvfb_alive() {
  local pid
  [[ -s $dir/xvfb.pid ]] || return 1
  pid=$(<"$dir/xvfb.pid")
  [[ -r /proc/$pid/comm && $(</proc/$pid/comm) == Xvfb ]]
}

start_xvfb() {
  rm -f "$dir/display" "$dir/xvfb.pid" "$dir/display.new"
  # -displayfd lets the server pick the first free display itself (it takes
  # the lock file atomically and skips numbers in use) and report it when ready.
  Xvfb -displayfd 8 -screen 0 1280x800x24 -nolisten tcp \
    8>"$dir/display.new" </dev/null >>"$log" 2>&1 9>&- &
  local pid=$! i
  for ((i = 0; i < 200 * factor; i++)); do
    if [[ -s $dir/display.new ]] && grep -q '^[0-9]\+$' "$dir/display.new"; then
      tr -d '\n' <"$dir/display.new" >"$dir/display"
      rm -f "$dir/display.new"
      echo "$pid" >"$dir/xvfb.pid"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill "$pid" 2>/dev/null || true
  echo "wine-env: Xvfb did not start (see $log)" >&2
  exit 1
}

write_reg() {
  # UTF-16LE with a BOM: regedit reads the Chinese names right in any locale.
  {
    printf '\xff\xfe'
    sed 's/$/\r/' <<'REG' | iconv -f UTF-8 -t UTF-16LE
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"微软雅黑"="WenQuanYi Micro Hei"
"Microsoft YaHei"="WenQuanYi Micro Hei"
"黑体"="WenQuanYi Micro Hei"
"SimHei"="WenQuanYi Micro Hei"
"宋体"="WenQuanYi Micro Hei"
"SimSun"="WenQuanYi Micro Hei"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

; No window manager runs on the X server: unmanaged windows hide at once
; instead of waiting two seconds for a manager to withdraw them.
[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

REG
  } >"$dir/morvane.reg"
}

# Making a prefix takes seconds here and minutes in an emulated machine, so
# the machine keeps one per version of the code that makes it and of Wine
# (not of the whole script: a change elsewhere needs no new prefix).
prefix_cache() {
  local key
  key=$({ declare -f write_reg make_prefix link_wine_files morvane_wine_env; wine --version; } | md5sum | cut -c1-16)
  echo "$(testbed_cache_dir)/wine-prefix-$key"
}

# Most of a prefix (over 500 MB) is copies of Wine's own DLLs and programs;
# as links to them, the cached prefix is small and quick to copy, above all
# into an emulated machine. Wine loads its own files either way.
link_wine_files() {
  local lib f own
  lib=$(dirname "$(ls /usr/lib/i386-linux-gnu/wine/i386-windows/kernel32.dll \
                        /usr/lib/wine/i386-windows/kernel32.dll 2>/dev/null | head -n1)")
  [[ -d $lib && $lib != . ]] || return 0
  while IFS= read -r -d '' f; do
    own=$lib/${f##*/}
    if [[ -f $own && $(stat -c %s "$f") == $(stat -c %s "$own") ]] && cmp -s "$f" "$own"; then
      ln -sf "$own" "$f"
    fi
  done < <(find "$1/drive_c" -type f \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.drv' -o -iname '*.sys' \
                                       -o -iname '*.ocx' -o -iname '*.cpl' -o -iname '*.acm' -o -iname '*.tlb' \) -print0)
}

make_prefix() {
  write_reg
  local stamp cached
  stamp=$(md5sum <"$dir/morvane.reg" | cut -d' ' -f1)
  if [[ -f $dir/prefix/.morvane-ready ]]; then
    [[ $(<"$dir/prefix/.morvane-ready") == "$stamp" ]] && return 0
    detached wineserver -k || true
  fi
  cached=$(prefix_cache)
  rm -rf "$dir/prefix"
  if [[ -f $cached/.morvane-ready ]]; then
    cp -a "$cached" "$dir/prefix"
    return 0
  fi
  echo "wine-env: creating the Wine prefix in $dir/prefix (once per machine, some seconds; minutes when emulated)" >&2
  # Wine waits at most 5 minutes for a new prefix's set-up before it runs the
  # program anyway (without its DLLs, it fails with status 53); an emulated
  # CPU needs longer. The set-up goes on in the background: wait for it.
  detached wineboot -i || true
  detached wineserver -w
  if [[ ! -e $dir/prefix/drive_c/windows/system32/user32.dll ]]; then
    echo "wine-env: wineboot did not make the prefix (see $log)" >&2
    exit 1
  fi
  (cd "$dir" && detached wine regedit /S morvane.reg)
  # Let the server write the registry out before the prefix counts as ready.
  detached wineserver -w
  if ! grep -q 'WenQuanYi Micro Hei' "$dir/prefix/user.reg"; then
    echo "wine-env: the registry entries were not applied (see $log)" >&2
    exit 1
  fi
  echo "$stamp" >"$dir/prefix/.morvane-ready"
  # Into the cache under a temporary name first: other clones may read it.
  if cp -a "$dir/prefix" "$cached.$$" 2>/dev/null && link_wine_files "$cached.$$" &&
     mv -T "$cached.$$" "$cached" 2>/dev/null; then
    :
  else
    rm -rf "$cached.$$"
  fi
}

# wine_desktop.exe keeps Wine's desktop process up between test programs
# (see its source); "ready" in desktop.state once windows can be made.
hold_desktop() {
  # Bounded well inside the start's own CTest time-out (300 s times the factor):
  # a loaded emulated machine took over 10 minutes to bring the desktop up.
  local exe=${MORVANE_WINE_DESKTOP:-} pid i n=0 end=$((SECONDS + 150 * factor)) next=0 winner=
  local -a tries=()
  [[ -n $exe ]] || return 0
  [[ -f $exe ]] || { echo "wine-env: $exe is missing" >&2; exit 1; }
  if [[ -s $dir/desktop.pid ]] && kill -0 "$(<"$dir/desktop.pid")" 2>/dev/null &&
     grep -q '^ready' "$dir/desktop.state" 2>/dev/null; then
    return 0
  fi
  rm -f "$dir"/desktop.state*
  # Each try starts Wine's desktop process itself and waits for it. Should
  # one stall, another try (with its own desktop process) follows; the ones
  # waiting stay until one is ready: while they hold the desktop, a desktop
  # process that came up stays up (it ends a second after its last program).
  while ((SECONDS < end)); do
    if ((SECONDS >= next)); then
      n=$((n + 1))
      echo "wine-env: desktop try $n after $((SECONDS - t0)) s" >>"$log"
      WINEDEBUG=${MORVANE_DESKTOP_WINEDEBUG:--all,err+all} wine "$exe" $((150 * factor)) </dev/null >"$dir/desktop.state.$n" 2>>"$log" 9>&- &
      tries+=("$!:$n")
      next=$((SECONDS + 12 * factor))
    fi
    for i in "${tries[@]}"; do
      # A Windows program's text output ends its lines with CR LF.
      if grep -q '^ready' "$dir/desktop.state.${i#*:}" 2>/dev/null; then
        winner=$i
        break 2
      fi
    done
    sleep 0.2
  done
  for i in "${tries[@]}"; do
    [[ $i == "$winner" ]] || kill "${i%%:*}" 2>/dev/null || true
  done
  if [[ -z $winner ]]; then
    echo "wine-env: Wine's desktop did not come up on display :$(<"$dir/display") (see $log)" >&2
    exit 1
  fi
  mv "$dir/desktop.state.${winner#*:}" "$dir/desktop.state"
  rm -f "$dir"/desktop.state.*
  echo "${winner%%:*}" >"$dir/desktop.pid"
}

stop_all() {
  if [[ -d $dir/prefix ]]; then
    detached wineserver -k || true
  fi
  if xvfb_alive; then
    local pid i
    pid=$(<"$dir/xvfb.pid")
    kill "$pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.02
    done
  fi
  rm -f "$dir/xvfb.pid" "$dir/display" "$dir/desktop.pid" "$dir"/desktop.state*
}

morvane_wine_env "$dir"
case $action in
  start)
    xvfb_alive || start_xvfb
    step "X server on display :$(<"$dir/display")"
    morvane_wine_env "$dir"
    make_prefix
    step "prefix ready"
    # A persistent server: each later run starts in ~0.05 s instead of ~0.6 s.
    # When one runs already for this prefix, this one just exits.
    detached wineserver -p || true
    # Start the prefix's system processes now, with their output in the log,
    # rather than in the first test (they would hold on to its output).
    detached wineboot
    step "wineboot done"
    hold_desktop
    step "desktop ready"
    echo "wine-env: prefix $dir/prefix, display :$(<"$dir/display"), Xvfb PID $(<"$dir/xvfb.pid")"
    ;;
  stop)
    stop_all
    echo "wine-env: stopped ($dir)"
    ;;
esac
