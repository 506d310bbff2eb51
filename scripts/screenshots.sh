#!/usr/bin/env bash
# Pictures of the settings window for the README, made by the project itself.
# Builds the plug-in DLL (win32 preset), plays scripts/screenshots.scn in the
# host simulator under Wine and Xvfb (the settings of the demo session, filled
# in by chat and in the window), and writes to docs/:
#   window-home.png  window-forwarding.png  window-log.png    one per page
#   watermark-before.png  watermark-after.png                 a forwarded picture,
#                                                             as posted and as composed
#   scripts/screenshots.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/win32
# A prefix of its own: the window's font is mapped as on a Chinese Windows.
wine_dir=$build/wine-screenshots
docs=$root/docs
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc

cd "$root"
bash scripts/install-deps.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j2 >/dev/null

work=$(mktemp -d)
server=
cleanup() {
  if [[ -n $server ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  "$root/tests/wine/wine-env.sh" stop "$wine_dir" >/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/app" "$work/www" "$docs"

# The picture the watched member posts, and the watermark picture picked in the window.
convert -size 480x320 gradient:'#7ec8f0'-'#f4fbff' \
  -fill '#ffd34d' -draw 'circle 390,80 390,42' \
  -fill '#4f9a5a' -draw 'polygon 0,250 120,190 240,240 360,180 480,230 480,320 0,320' \
  "$work/www/before.png"
convert -size 72x72 xc:none -fill '#d9534f' -draw 'roundrectangle 0,0 71,71 14,14' \
  -fill white -font "$font" -pointsize 44 -gravity center -annotate 0 'M' "$work/logo.png"
# The publisher file beside the settings file: GBK, CRLF; the clock on a closed loopback port.
printf '[时间]\r\n地址=http://127.0.0.1:9/\r\n[发布者]\r\n公告=欢迎使用Morvane机器人！><br><><br><监控指定群成员的发言，转发到其他群和好友。><br><设置可在本窗口修改，也可由主人在群里用聊天命令修改。\r\n客服qq=10000\r\n' |
  iconv -f UTF-8 -t GBK >"$work/app/发布者.ini"

python3 -u -m http.server --bind 127.0.0.1 --directory "$work/www" 0 >"$work/server.log" 2>&1 &
server=$!
port=
for ((i = 0; i < 100; i++)); do
  port=$(sed -n 's/.* port \([0-9]\+\).*/\1/p' "$work/server.log" | head -1)
  [[ -n $port ]] && break
  sleep 0.05
done
[[ -n $port ]] || { echo "screenshots: the picture server did not start" >&2; exit 1; }

"$root/tests/wine/wine-env.sh" start "$wine_dir" >/dev/null
# 宋体 has Latin letters half as wide as its Chinese ones, and the window's
# labels leave room for their edit boxes in those; so does the Mono face.
{
  printf '\xff\xfe'
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n"宋体"="WenQuanYi Micro Hei Mono"\r\n"SimSun"="WenQuanYi Micro Hei Mono"\r\n' |
    iconv -f UTF-8 -t UTF-16LE
} >"$work/fonts.reg"
MORVANE_WINE_DIR=$wine_dir "$root/tests/wine/wine-run.sh" regedit /S "Z:${work//\//\\}\\fonts.reg" >/dev/null 2>&1
# Wine passes the environment on; Z: is the root of the Unix file system.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy NO_PROXY
export MORVANE_SHOT_DIR="Z:${work//\//\\}\\" MORVANE_SHOT_PORT=$port MORVANE_WINE_DIR=$wine_dir
(cd "$build/tests/wine/bin" &&
  "$root/tests/wine/wine-run.sh" ./hostsim.exe --plugin "$build/com.tavrel.dll" "$root/scripts/screenshots.scn") \
  >"$work/hostsim.log" 2>&1 || { cat "$work/hostsim.log"; exit 1; }
grep -q '^RESULT: PASS' "$work/hostsim.log" || { cat "$work/hostsim.log"; exit 1; }

for page in home forwarding log; do
  convert "$work/$page.bmp" -strip "$docs/window-$page.png"
done
convert "$work/www/before.png" -strip "$docs/watermark-before.png"
convert "$work/app/合成后图片_1.png" -strip "$docs/watermark-after.png"

echo "Screenshots in $docs:"
for f in window-home window-forwarding window-log watermark-before watermark-after; do
  echo "  docs/$f.png"
done
