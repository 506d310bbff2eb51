#!/usr/bin/env bash
# Builds what a user downloads, into dist/:
#   morvane-<version>.zip                com.tavrel.dll, 使用说明.txt, 发布者.ini, SHA256SUMS
#   morvane-bridge_<version>_amd64.deb   the OneBot 11 bridge, when the project has it
# <version> is the CMake project version. Both builds start from empty build
# folders, and every date in the outputs is the last commit's, so two runs
# from one commit give the same bytes.
#   scripts/release.sh [--bridge-binary <file>]   (a bridge built elsewhere)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bridge_binary=
while (($#)); do
  case $1 in
    --bridge-binary) bridge_binary=$(realpath "$2"); shift 2 ;;
    *) echo "usage: $0 [--bridge-binary <file>]" >&2; exit 2 ;;
  esac
done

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
if [[ -z $bridge_binary ]] && cmake --list-presets 2>/dev/null | grep -q '"bridge"'; then
  bridge_build=$root/build/release-bridge
  rm -rf "$bridge_build"
  # The bridge preset's settings, optimised and without sanitizers.
  cmake --preset bridge -B "$bridge_build" -DCMAKE_BUILD_TYPE=Release -DMORVANE_SANITIZE=OFF >/dev/null
  if cmake --build "$bridge_build" --target help | grep -q '^morvane-bridge:'; then
    cmake --build "$bridge_build" -j 2 --target morvane-bridge
    bridge_binary=$(find "$bridge_build" -type f -name morvane-bridge -perm -u+x | head -n 1)
  fi
fi
if [[ -z $bridge_binary ]]; then
  echo "release: no morvane-bridge target in this tree, so no .deb this time"
  exit 0
fi
bash packaging/deb/build-deb.sh "$bridge_binary" "$version" "$build/deb" "$dist"
