#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, as root.
# Quick when everything is present already: apt is asked only for what is missing.
set -euo pipefail

need=()
# Build: cmake, ninja, g++ (core, unit tests), GoogleTest and GoogleMock
# (also built from source for the Wine tests), Google Benchmark (bench/),
# mingw-w64 (the DLL). Wine tests: wine, wine32, xvfb (the window needs a
# display), the WenQuanYi font (GDI+ text), the zh_CN locale (code page 936).
# python3: the loopback HTTP server and scripts/include_graph.py.
pkgs=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev
      g++-mingw-w64-i686 wine wine32:i386 xvfb fonts-wqy-microhei
      locales python3)
# --- fuzzing: clang with its libFuzzer and sanitizer runtimes; OpenSSL's decoder as a reference ---
pkgs+=(clang libclang-rt-14-dev libssl-dev)
# --- end fuzzing ---
# --- bridge: Beast/Asio, nlohmann-json, libvips, OpenSSL, the fake server's websockets ---
pkgs+=(libboost-dev nlohmann-json3-dev libvips-dev libssl-dev pkg-config python3-websockets)
# --- end bridge ---
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done

if ((${#need[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing packages: ${need[*]} (run as root to install them)" >&2
    exit 1
  fi
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# ---- Test bed: the emulated machine, only where i386 programs cannot run ----
# (or MORVANE_TESTBED=emulated forces it): QEMU, Debian's kernel with its
# modules, and a static busybox for the guest's initramfs.
source "$(dirname "${BASH_SOURCE[0]}")/testbed/mode.sh"
testbed_pick_mode -q
if [[ $MORVANE_TESTBED_MODE == emulated ]]; then
  guest_kernel_ok() {
    local k
    for k in /boot/vmlinuz-*; do
      [[ -e $k ]] || continue
      ls /lib/modules/"${k#/boot/vmlinuz-}"/kernel/fs/9p/9p.ko* >/dev/null 2>&1 && return 0
    done
    return 1
  }
  guest=()
  for p in qemu-system-x86 busybox-static linux-image-amd64; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || guest+=("$p")
  done
  [[ -x /bin/busybox ]] || guest+=(busybox-static)
  if ((${#guest[@]})) || ! guest_kernel_ok; then
    if [[ $(id -u) -ne 0 ]]; then
      echo "the emulated machine needs qemu-system-x86, busybox-static and linux-image-amd64 (run as root)" >&2
      exit 1
    fi
    apt-get update -qq
    if ((${#guest[@]})); then
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends --reinstall "${guest[@]}" >/dev/null
    fi
    if ! guest_kernel_ok; then
      # The package is there but its files are not (a trimmed image).
      image=$(dpkg-query -W -f='${Depends}' linux-image-amd64 | sed 's/[ ,(].*//')
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends --reinstall "$image" >/dev/null
    fi
  fi
fi
# ---- end of the test bed block ------------------------------------------------

# Wine takes its ANSI code page from the locale; without zh_CN it stays 1252.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  if [[ $(id -u) -eq 0 ]]; then
    localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
  else
    echo "locale zh_CN.UTF-8 is missing" >&2
    exit 1
  fi
fi
