#!/usr/bin/env bash
# bench_pictures.sh [win32-build-dir] [runs]
#
# Stamping a 1920 x 1080 JPEG with the text watermark (右下) and the picture
# watermark (中间, half size) and writing PNG: the plug-in's renderer under Wine
# (tests/wine/bin/picture_bench.exe) and ImageMagick's convert doing the same
# job, in one run, then their ratio. Also the time one message with one
# picture holds the host's thread: download from a loopback server, stamp,
# PNG, file. Uses its own Wine environment in <build>/wine-bench and stops it.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
source "$root/scripts/testbed/mode.sh"
testbed_run_whole_script_where_wine_runs "$0" "$@"
build=$(cd "${1:-$root/build/win32}" && pwd)
runs=${2:-10}
bench=$build/tests/wine/bin/picture_bench.exe
[[ -f $bench ]] || { echo "bench_pictures: $bench is missing (build the win32 tree first)" >&2; exit 2; }
im=/usr/bin/convert
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc

work=$(mktemp -d /tmp/bench_pictures.XXXXXX)
export MORVANE_WINE_DIR=$build/wine-bench
"$root/tests/wine/wine-env.sh" start "$MORVANE_WINE_DIR" >"$work/env.log" 2>&1
cleanup() {
  "$root/tests/wine/wine-env.sh" stop "$MORVANE_WINE_DIR" >>"$work/env.log" 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# A photo-like picture (plasma, fixed seed) and a 200 x 80 watermark.
"$im" -seed 7 -size 1920x1080 plasma:fractal -quality 90 "$work/photo.jpg"
"$im" -size 200x80 xc:'rgba(255,0,0,0.8)' -font "$font" -pointsize 30 -fill white -gravity center \
  -annotate +0+0 Morvane "$work/mark.png"
echo "picture: 1920x1080 JPEG, $(stat -c %s "$work/photo.jpg") bytes; watermark 200x80 PNG; $runs runs each"

export MORVANE_HTTP_FILES=$work
dll=$("$root/tests/wine/with-http-server.sh" bash -c \
  '"$0" "$1" "$2" "$3" "$4" "http://127.0.0.1:$MORVANE_HTTP_PORT/file/photo.jpg" "$5"' \
  "$root/tests/wine/wine-run.sh" "$bench" "Z:$work/photo.jpg" "Z:$work/mark.png" "$runs" "Z:$work/dll.png")
echo "$dll"

# The same job: text 50 px black at alpha 250 from the bottom-right corner
# (30, 50 px in), the watermark at half size in the centre, PNG out.
start=$(date +%s%N)
for ((i = 0; i < runs; i++)); do
  "$im" "$work/photo.jpg" -font "$font" -pointsize 50 -fill 'rgba(0,0,0,0.98)' -gravity SouthEast \
    -annotate +30+50 '水印 Morvane' \( "$work/mark.png" -resize 50% \) -gravity center -composite "$work/im.png"
done
end=$(date +%s%N)
im_ms=$(awk -v ns=$((end - start)) -v n="$runs" 'BEGIN { printf "%.1f", ns / n / 1e6 }')
echo "convert (same job, process start included): mean $im_ms ms over $runs runs"

dll_ms=$(sed -n 's/^dll render.*mean \([0-9.]*\) ms.*/\1/p' <<<"$dll")
[[ -n $dll_ms ]] && awk -v d="$dll_ms" -v c="$im_ms" 'BEGIN { printf "ratio dll / convert: %.2f\n", d / c }'
echo "output sizes: dll $(stat -c %s "$work/dll.png" 2>/dev/null || echo ?) bytes, convert $(stat -c %s "$work/im.png") bytes"
