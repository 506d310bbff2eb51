#!/usr/bin/env bash
# initramfs.sh <kernel-version> <output.cpio.gz>
# The guest's initramfs: static busybox, guest-init.sh as /init, and the
# virtio and 9p modules of that kernel from /lib/modules, listed in
# dependency order (each module after the ones it needs).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
kver=$1 out=$2
mods=/lib/modules/$kver
[[ -s $mods/modules.dep ]] || { echo "testbed: $mods/modules.dep is missing" >&2; exit 1; }
busybox=/bin/busybox   # busybox-static's: the initramfs has no libraries
[[ -x $busybox ]] || { echo "testbed: busybox is missing (busybox-static)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{bin,dev,proc,sys,modules,newroot}
cp "$busybox" "$work/bin/busybox"
cp "$here/guest-init.sh" "$work/init"
chmod 755 "$work/init" "$work/bin/busybox"

# modules.dep: "path: dep dep ..." with paths relative to $mods.
declare -A dep_of
while IFS=: read -r path deps; do
  dep_of[$path]=$deps
done <"$mods/modules.dep"

declare -A placed
order=()
place() {
  local path=$1 d
  [[ -n ${placed[$path]:-} ]] && return 0
  [[ -v dep_of[$path] ]] || { echo "testbed: module $path is not in $mods/modules.dep" >&2; exit 1; }
  placed[$path]=1
  for d in ${dep_of[$path]}; do place "$d"; done
  order+=("$path")
}
find_module() {
  local name=$1 path
  for path in "${!dep_of[@]}"; do
    [[ $(basename "$path") =~ ^$name\.ko(\.(xz|zst|gz))?$ ]] && { echo "$path"; return 0; }
  done
  echo "testbed: kernel $kver has no module $name" >&2
  return 1
}
for name in virtio_pci 9pnet_virtio 9p; do
  path=$(find_module "$name")
  place "$path"
done

for path in "${order[@]}"; do
  name=$(basename "$path")
  [[ -f $mods/$path ]] || { echo "testbed: $mods/$path is missing" >&2; exit 1; }
  # busybox insmod reads plain modules only.
  case $name in
    *.ko.xz) xz -dc "$mods/$path" >"$work/modules/${name%.xz}"; name=${name%.xz} ;;
    *.ko.zst) zstd -qdc "$mods/$path" >"$work/modules/${name%.zst}"; name=${name%.zst} ;;
    *.ko.gz) gzip -dc "$mods/$path" >"$work/modules/${name%.gz}"; name=${name%.gz} ;;
    *) cp "$mods/$path" "$work/modules/$name" ;;
  esac
  echo "$name" >>"$work/modules/order"
done

mkdir -p "$(dirname "$out")"
(cd "$work" && find . | LC_ALL=C sort | "$busybox" cpio -o -H newc 2>/dev/null | gzip -1) >"$out.tmp"
mv "$out.tmp" "$out"
