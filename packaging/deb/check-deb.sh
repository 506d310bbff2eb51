#!/usr/bin/env bash
# check-deb.sh <morvane-bridge_*.deb>
# As root: runs lintian on the package, then in a fresh Debian 12 root
# (debootstrap minbase plus systemd, with bookworm, bookworm-updates and
# bookworm-security as a new installation has them) checks that
#   - `apt-get install ./<deb>` pulls in what the package needs;
#   - the service's user, data folder, unit and enable link are in place,
#     and `systemd-analyze verify` accepts the unit;
#   - the service, started as its unit says (service-check.py), connects to the
#     tests' fake OneBot 11 server on loopback and forwards a watched message;
#   - `apt-get purge` removes the data folder.
# /usr/bin/python3 (Debian's, with python3-websockets) runs the fake server.
# The bootstrapped root and the downloaded packages are kept in
# $MORVANE_CACHE (default ~/.cache/morvane) for a week, so reruns skip the
# download; each run unpacks a new copy and removes it at the end.
set -euo pipefail
export LC_ALL=C.UTF-8

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
deb=$(realpath "$1")
cache=${MORVANE_CACHE:-$HOME/.cache/morvane}
started=$SECONDS
phase() { echo "== [$((SECONDS - started))s] $*"; }

tools=(lintian debootstrap)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

phase "lintian $(basename "$deb")"
lintian --pedantic --display-info --display-experimental --show-overrides "$deb" 2>&1 |
  grep -v '^running with root privileges' || true
lintian --pedantic --fail-on error "$deb" >/dev/null 2>&1 || { echo "check-deb: lintian reports errors" >&2; exit 1; }

target=$(mktemp -d /tmp/morvane-debroot.XXXXXX)
chmod 0755 "$target"  # the service's user must get through /
cleanup() {
  # Whatever is mounted inside goes first, deepest first.
  awk -v t="$target/" 'index($2, t) == 1 {print $2}' /proc/mounts | sort -r | xargs -r -n 1 umount -l
  rm -rf --one-file-system "$target"
}
trap cleanup EXIT

mirror=$(apt-get indextargets --format '$(REPO_URI) $(CODENAME)' 2>/dev/null | awk '$2 == "bookworm" {print $1; exit}')
mirror=${mirror:-http://deb.debian.org/debian/}
security=$(apt-get indextargets --format '$(REPO_URI) $(CODENAME)' 2>/dev/null |
  awk '$2 == "bookworm-security" {print $1; exit}')
security=${security:-http://deb.debian.org/debian-security/}
base=$cache/debroot-bookworm-minbase-systemd.tar
archives=$cache/debroot-bookworm-archives
mkdir -p "$cache" "$archives/partial"

if [[ -f $base ]] && [[ -n $(find "$base" -mtime -7) ]]; then
  phase "unpacking the cached Debian 12 root $base"
  tar -xpf "$base" -C "$target" --numeric-owner
else
  phase "debootstrap bookworm from $mirror (cached afterwards in $base)"
  flock "$archives/.morvane-lock" debootstrap --variant=minbase --include=systemd --cache-dir="$archives" bookworm "$target" "$mirror" >"$target.log" 2>&1 ||
    { tail -n 20 "$target.log" >&2; rm -f "$target.log"; exit 1; }
  rm -f "$target.log"
  cat >"$target/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
  rm -f "$target"/var/cache/apt/archives/*.deb
  tar -cpf "$base.new" -C "$target" --numeric-owner --one-file-system . && mv "$base.new" "$base"
fi

cp /etc/resolv.conf "$target/etc/resolv.conf"
cp "$deb" "$target/tmp/"
mount -t proc proc "$target/proc"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$target/dev/pts"
# Packages apt downloads stay in the cache for the next run.
mount --bind "$archives" "$target/var/cache/apt/archives"
in_root() { chroot "$target" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
# Runs at the same time share the download cache, which apt locks.
apt_in_root() { flock "$archives/.morvane-lock" chroot "$target" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive apt-get "$@"; }

phase "apt-get update"
apt_in_root update -qq
before=$(in_root dpkg-query -W -f='${Package}\n' | wc -l)
phase "apt-get install ./$(basename "$deb")"
apt_in_root install -y -q "/tmp/$(basename "$deb")" >"$target/tmp/apt.log" 2>&1 ||
  { cat "$target/tmp/apt.log" >&2; exit 1; }
grep -E '^(The following NEW packages|[0-9]+ upgraded|Need to get|After this operation|Setting up morvane-bridge)' \
  "$target/tmp/apt.log" || true
after=$(in_root dpkg-query -W -f='${Package}\n' | wc -l)
echo "packages in the root: $before before, $after after"

phase "what the package put in place"
fail=0
check() { # check <what> <command...>
  if "${@:2}" >/dev/null; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}
check "the user morvane: $(in_root getent passwd morvane)" in_root getent passwd morvane
check "/var/lib/morvane is morvane:morvane 750" \
  test "$(in_root stat -c '%U:%G %a' /var/lib/morvane 2>&1)" = "morvane:morvane 750"
check "the unit is /lib/systemd/system/morvane-bridge.service" test -f "$target/lib/systemd/system/morvane-bridge.service"
check "the unit is enabled (multi-user.target.wants)" \
  test -L "$target/etc/systemd/system/multi-user.target.wants/morvane-bridge.service"
check "/etc/default/morvane-bridge is 600" test "$(in_root stat -c '%a' /etc/default/morvane-bridge 2>&1)" = 600
check "the watermark font is installed" test -f "$target/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
unresolved=$(in_root ldd /usr/bin/morvane-bridge 2>&1 | grep -c 'not found' || true)
check "every shared library of /usr/bin/morvane-bridge resolves ($unresolved missing)" test "$unresolved" = 0

if command -v systemd-analyze >/dev/null; then
  phase "systemd-analyze verify (root $target)"
  if verify=$(systemd-analyze verify --root="$target" --man=no /lib/systemd/system/morvane-bridge.service 2>&1); then
    echo "ok: systemd-analyze verify${verify:+: $verify}"
  else
    echo "FAILED: systemd-analyze verify: $verify"
    fail=1
  fi
fi

phase "the service, started as its unit says, against the fake OneBot 11 server"
/usr/bin/python3 "$here/service-check.py" "$target" || fail=1

phase "apt-get purge morvane-bridge"
apt_in_root purge -y -q morvane-bridge >/dev/null
check "purge removed /var/lib/morvane" test ! -e "$target/var/lib/morvane"
check "purge removed /etc/default/morvane-bridge" test ! -e "$target/etc/default/morvane-bridge"

phase "done: $( ((fail)) && echo FAILED || echo all checks passed)"
exit $fail
