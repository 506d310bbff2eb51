#!/usr/bin/env bash
# screenshot-guide.sh [out.png]   (default: docs/guide/notepad.png)
# Opens the packaged guide 使用说明.txt in Wine's Notepad, in a Chinese
# prefix under Xvfb, and saves a picture of the screen: the guide must read
# as Chinese text, not as mojibake.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(realpath -m "${1:-$root/docs/guide/notepad.png}")
build=$root/build/win32
wine_dir=$root/build/guide-wine

cd "$root"
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target release_files >/dev/null

trap '"$root/tests/wine/wine-env.sh" stop "$wine_dir" >/dev/null' EXIT
"$root/tests/wine/wine-env.sh" start "$wine_dir" >/dev/null
source "$root/tests/wine/wine-common.sh"
morvane_wine_env "$wine_dir"

cp "$build/release-files/使用说明.txt" "$wine_dir/"
(cd "$wine_dir" && exec timeout 60 wine notepad.exe 使用说明.txt) </dev/null >/dev/null 2>&1 &
notepad=$!
for ((i = 0; i < 100; i++)); do
  xwininfo -root -tree 2>/dev/null | grep -q '使用说明' && break
  sleep 0.2
done
sleep 2
mkdir -p "$(dirname "$out")"
xwd -root -silent | convert xwd:- -trim +repage "$out"
kill "$notepad" 2>/dev/null || true
echo "screenshot: $out"
