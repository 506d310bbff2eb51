#!/usr/bin/env bash
# check-deb.sh <morvane-bridge_*.deb> [root folder]
# As root: runs lintian on the package, then makes a fresh Debian 12 root
# (debootstrap minbase from the mirror apt uses here) and checks there that
#   - `apt-get install ./<deb>` pulls in what the package needs;
#   - the service's user and data folder exist, the unit file is in place;
#   - the service's command, as the unit runs it, starts as that user;
#   - `apt-get purge` removes the data folder.
# The root folder (default: a new temporary folder) is removed at the end.
set -euo pipefail

deb=$(realpath "$1")
target=${2:-$(mktemp -d /tmp/morvane-debroot.XXXXXX)}
chmod 0755 "$target"  # the service's user must get through /

tools=(lintian debootstrap)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

echo "== lintian"
lintian --pedantic --show-overrides "$deb" 2>&1 | grep -v '^running with root privileges' || true
lintian --pedantic --fail-on error "$deb" >/dev/null 2>&1 || { echo "check-deb: lintian reports errors" >&2; exit 1; }

cleanup() {
  # Whatever debootstrap or apt left mounted inside goes first, deepest first.
  awk -v t="$target/" 'index($2, t) == 1 {print $2}' /proc/mounts | sort -r | xargs -r -n 1 umount -l
  rm -rf --one-file-system "$target"
}
trap cleanup EXIT

mirror=$(apt-get indextargets --format '$(REPO_URI) $(CODENAME)' 2>/dev/null | awk '$2 == "bookworm" {print $1; exit}')
mirror=${mirror:-http://deb.debian.org/debian/}
echo "== debootstrap bookworm from $mirror into $target"
debootstrap --variant=minbase bookworm "$target" "$mirror" >"$target.log" 2>&1 ||
  { tail -n 20 "$target.log" >&2; exit 1; }
rm -f "$target.log"
cp /etc/resolv.conf "$target/etc/resolv.conf"
cp "$deb" "$target/tmp/"
in_root() { chroot "$target" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

echo "== apt-get install ./$(basename "$deb")"
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/$(basename "$deb")"

fail=0
check() { if "$@"; then echo "ok: ${*:2}"; else echo "FAILED: ${*:2}"; fail=1; fi; }
check in_root getent passwd morvane
check test -d "$target/var/lib/morvane"
check test "$(in_root stat -c '%U:%G %a' /var/lib/morvane)" = "morvane:morvane 750"
check test -f "$target/lib/systemd/system/morvane-bridge.service"
check test -L "$target/etc/systemd/system/multi-user.target.wants/morvane-bridge.service"

# The unit's command line with the shipped settings, as its user; a real
# bridge keeps trying to connect and is stopped by the time limit.
exec_line=$(sed -n 's/^ExecStart=//p' "$target/lib/systemd/system/morvane-bridge.service")
echo "== as morvane: $exec_line"
set +e
in_root sh -c "set -a; . /etc/default/morvane-bridge; set +a;
  exec setpriv --reuid=morvane --regid=morvane --init-groups timeout 5 $(sed 's/\${\([A-Z_]*\)}/"$\1"/g' <<<"$exec_line")"
status=$?
set -e
check test "$status" -eq 0 -o "$status" -eq 124

echo "== apt-get purge morvane-bridge"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q morvane-bridge >/dev/null
check test ! -e "$target/var/lib/morvane"

exit $fail
