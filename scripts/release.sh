#!/usr/bin/env bash
# Builds what a user downloads, into dist/:
#   morvane-<version>.zip                com.tavrel.dll, 使用说明.txt, 发布者.ini, SHA256SUMS
#   morvane-bridge_<version>_amd64.deb   the OneBot 11 bridge, built by the bridge preset
# <version> is the CMake project version. Both builds start from empty build
# folders, and every date in the outputs is the last commit's, so two runs
# from one commit give the same bytes.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

if (($#)); then
  echo "usage: $0" >&2
  exit 2
fi

bash scripts/install-deps.sh
# Tools only the release needs.
release_tools=(dpkg-dev python3 unzip file)
missing=()
for p in "${release_tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

export TZ=UTC LC_ALL=C.UTF-8
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 1767225600)}
export SOURCE_DATE_EPOCH

dist=$root/dist
mkdir -p "$dist"

# ---- The plug-in DLL and its zip ----------------------------------------------
build=$root/build/release
rm -rf "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DMORVANE_STRIP=ON >/dev/null
cmake --build "$build" -j 2 --target morvane release_files
version=$(<"$build/morvane-version.txt")
dll=$build/com.tavrel.dll

bash tests/wine/check-dll-tables.sh i686-w64-mingw32-objdump "$dll"
for leak in "$root" "$build"; do
  if grep -qaF "$leak" "$dll"; then
    echo "release: $dll names the build path $leak" >&2
    exit 1
  fi
done

stage=$build/zip
mkdir -p "$stage"
cp "$dll" "$build/release-files/使用说明.txt" "$build/release-files/发布者.ini" "$stage/"
(cd "$stage" && sha256sum com.tavrel.dll 使用说明.txt 发布者.ini >SHA256SUMS)
zip_file=$dist/morvane-$version.zip
rm -f "$zip_file"
python3 packaging/zip/make-zip.py "$zip_file" "$stage" SHA256SUMS com.tavrel.dll 使用说明.txt 发布者.ini

# What a user unpacks: these four names, the DLL's tables, the sums.
check=$build/unzipped
unzip -q "$zip_file" -d "$check"
listed=$(cd "$check" && find . -type f -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')
if [[ $listed != "SHA256SUMS com.tavrel.dll 使用说明.txt 发布者.ini " ]]; then
  echo "release: the zip holds: $listed" >&2
  exit 1
fi
bash tests/wine/check-dll-tables.sh i686-w64-mingw32-objdump "$check/com.tavrel.dll" >/dev/null
(cd "$check" && sha256sum --quiet -c SHA256SUMS)
echo "release: $zip_file"
(cd "$dist" && sha256sum "morvane-$version.zip")

# ---- The bridge as a Debian package -------------------------------------------
# The bridge preset's tree, optimised, with Debian's hardening flags and no
# build path in the program; build-deb.sh strips it.
bridge_build=$root/build/release-bridge
rm -rf "$bridge_build"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP="-g -O2"
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake --preset bridge -B "$bridge_build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$bridge_build" -j 2 --target morvane-bridge
if grep -qaF "$root" "$bridge_build/src/bridge/morvane-bridge"; then
  echo "release: morvane-bridge names the build path $root" >&2
  exit 1
fi
bash packaging/deb/build-deb.sh "$bridge_build/src/bridge/morvane-bridge" "$version" "$bridge_build/deb" "$dist"
