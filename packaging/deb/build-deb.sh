#!/usr/bin/env bash
# build-deb.sh <morvane-bridge binary> <version> <work folder> <output folder>
# Writes <output folder>/morvane-bridge_<version>_amd64.deb with dpkg-deb, its
# Depends worked out by dpkg-shlibdeps. Dates are SOURCE_DATE_EPOCH's.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
binary=$1 version=$2 work=$3 out=$4
# Without one, the last commit's date: 0 would give 1970 dates, which lintian
# and the archive refuse.
: "${SOURCE_DATE_EPOCH:=$(git -C "$here" log -1 --format=%ct 2>/dev/null || date +%s)}"
export SOURCE_DATE_EPOCH

if [[ $(file -b "$binary") != *"ELF 64-bit"*"x86-64"* ]]; then
  echo "build-deb: $binary is not an x86-64 program" >&2
  exit 1
fi
# A sanitizer build would pull its runtime in as a dependency.
if readelf -d "$binary" | grep -q 'NEEDED.*lib\(asan\|ubsan\|tsan\)'; then
  echo "build-deb: $binary is a sanitizer build; build the bridge without sanitizers" >&2
  exit 1
fi

rm -rf "$work"
pkg=$work/root
doc=$pkg/usr/share/doc/morvane-bridge
mkdir -p "$pkg/DEBIAN" "$pkg/usr/bin" "$pkg/lib/systemd/system" "$pkg/etc/default" \
  "$pkg/usr/share/man/man1" "$doc/examples"

install -m 0755 "$binary" "$pkg/usr/bin/morvane-bridge"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$pkg/usr/bin/morvane-bridge"
install -m 0644 "$here/morvane-bridge.service" "$pkg/lib/systemd/system/morvane-bridge.service"
# The token is a secret: only root, which starts the service, reads it.
install -m 0600 "$here/morvane-bridge.default" "$pkg/etc/default/morvane-bridge"
install -m 0644 "$here/copyright" "$doc/copyright"
# The token file is 0600 on purpose.
install -D -m 0644 "$here/lintian/morvane-bridge" "$pkg/usr/share/lintian/overrides/morvane-bridge"
sed "s/@VERSION@/$version/g" "$here/使用说明.txt" >"$doc/使用说明.txt"
install -m 0644 "$here/../zip/发布者.ini" "$doc/examples/发布者.ini"
date=$(date -u -R -d "@$SOURCE_DATE_EPOCH")
sed "s/@VERSION@/$version/g; s/@DATE@/$date/" "$here/changelog.in" | gzip -9n >"$doc/changelog.gz"
gzip -9n <"$here/morvane-bridge.1" >"$pkg/usr/share/man/man1/morvane-bridge.1.gz"
chmod 0644 "$doc"/*.txt "$doc/changelog.gz" "$doc/examples"/* "$pkg/usr/share/man/man1"/*

for script in postinst prerm postrm; do
  install -m 0755 "$here/$script" "$pkg/DEBIAN/$script"
done
echo /etc/default/morvane-bridge >"$pkg/DEBIAN/conffiles"

# dpkg-shlibdeps wants to stand in a source tree.
mkdir -p "$work/src/debian"
printf 'Source: morvane-bridge\n\nPackage: morvane-bridge\nArchitecture: amd64\n' >"$work/src/debian/control"
shlibs=$(cd "$work/src" && dpkg-shlibdeps -O "$pkg/usr/bin/morvane-bridge" | sed -n 's/^shlibs:Depends=//p')
# The watermark's default font (Chinese text) is WenQuanYi Micro Hei.
depends="adduser, fonts-wqy-microhei${shlibs:+, $shlibs}"
size=$(du -sk --apparent-size --exclude=DEBIAN "$pkg" | cut -f1)
sed "s/@VERSION@/$version/; s/@INSTALLED_SIZE@/$size/; s/@DEPENDS@/$depends/" "$here/control.in" \
  >"$pkg/DEBIAN/control"
(cd "$pkg" && find . \( -path ./DEBIAN -o -path ./etc \) -prune -o -type f -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' md5sum) \
  >"$pkg/DEBIAN/md5sums"
chmod 0644 "$pkg/DEBIAN/control" "$pkg/DEBIAN/md5sums" "$pkg/DEBIAN/conffiles"

find "$pkg" -type d -exec chmod 0755 {} +
find "$pkg" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
mkdir -p "$out"
deb=$out/morvane-bridge_${version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >/dev/null
echo "release: $deb"
(cd "$out" && sha256sum "$(basename "$deb")")
