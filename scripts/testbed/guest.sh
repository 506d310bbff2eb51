#!/usr/bin/env bash
# guest.sh <out-dir> <job.sh> [time-limit-seconds]
#
# Boots the emulated x86-64 machine (QEMU's software CPU, no KVM needed) with
# Debian's kernel and runs <job.sh> in it with bash, as root, chrooted into
# this machine's root (shared read-only over 9p). In the guest <out-dir> is
# /run/testbed/out (read-write, shared) and the stable cache folder is
# /run/testbed/cache; /tmp, /run, /root, /var/tmp live in the guest's memory.
# The guest's console is shown as it comes and kept in <out-dir>/console.log.
# Exits with the job's status; 125 with one line saying so when the guest
# does not boot, or does not finish within the time limit (default 3600 s),
# also written to <out-dir>/verdict.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/cache.sh"
[[ $# -ge 2 ]] || { echo "usage: $0 <out-dir> <job.sh> [time-limit-seconds]" >&2; exit 2; }
out=$(mkdir -p "$1" && cd "$1" && pwd)
job=$2
limit=${3:-3600}
boot_limit=${MORVANE_GUEST_BOOT_LIMIT:-300}

say() { echo "testbed: $*" >&2; }
# One line on stderr and in <out-dir>/verdict (the test command repeats it
# below CTest's summary), then the test bed's status.
give_up() {
  echo "testbed: $*" | tee "$out/verdict" >&2
  exit 125
}
# Nothing of an earlier run may pass for this one's results.
rm -f "$out/booted" "$out/status" "$out/verdict" "$out/console.log" "$out/junit.xml"

# The newest installed kernel whose modules are there too.
kver=
for k in $(ls /boot/vmlinuz-* 2>/dev/null | sed 's|/boot/vmlinuz-||' | sort -V -r); do
  if [[ -s /lib/modules/$k/modules.dep ]]; then kver=$k; break; fi
done
[[ -n $kver ]] || give_up "no guest kernel with its modules (/boot/vmlinuz-*, /lib/modules): run bash scripts/install-deps.sh (linux-image-amd64)"
command -v qemu-system-x86_64 >/dev/null || give_up "qemu-system-x86_64 is missing: run bash scripts/install-deps.sh"

cache=$(testbed_cache_dir)
initrd=$cache/initramfs-$kver-$(cat "$here/initramfs.sh" "$here/guest-init.sh" | md5sum | cut -c1-12).cpio.gz
if [[ ! -s $initrd ]]; then
  bash "$here/initramfs.sh" "$kver" "$initrd" || give_up "cannot build the guest's initramfs"
fi

cp "$job" "$out/job.sh"
: >"$out/console.log"

cpus=$(nproc 2>/dev/null || echo 2)
((cpus > 2)) && cpus=2
# -cpu max makes a 32-bit iret fault in the guest kernel under TCG; qemu64
# with these extensions runs Wine.
qemu-system-x86_64 -accel tcg,thread=multi -machine q35 -smp "$cpus" -m "${MORVANE_GUEST_MEMORY:-4096}" \
  -cpu qemu64,+ssse3,+sse4.1,+sse4.2,+popcnt \
  -nodefaults -no-user-config -nographic -no-reboot -nic none \
  -serial "file:$out/console.log" -monitor none \
  -kernel "/boot/vmlinuz-$kver" -initrd "$initrd" \
  -append "console=ttyS0 panic=-1 no_timer_check quiet loglevel=3" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=passthrough,multidevs=remap,readonly=on \
  -virtfs "local,path=$out,mount_tag=out,security_model=passthrough,multidevs=remap" \
  -virtfs "local,path=$cache,mount_tag=cache,security_model=passthrough,multidevs=remap" \
  </dev/null >"$out/qemu.log" 2>&1 &
qemu=$!
# Without the firmware's terminal controls; the serial console ends lines with CR LF.
tail -n +1 -f --pid=$qemu "$out/console.log" | sed -u 's/\x1bc//g; s/\x1b\[[0-9;?]*[A-Za-z]//g; s/\r$//' &
tailer=$!
stop() {
  kill "$qemu" 2>/dev/null || true
  wait "$qemu" 2>/dev/null || true
  wait "$tailer" 2>/dev/null || true  # tail ends with QEMU
}
trap stop EXIT

start=$SECONDS
verdict=
while kill -0 "$qemu" 2>/dev/null; do
  if [[ ! -e $out/booted ]] && ((SECONDS - start > boot_limit)); then
    verdict="the emulated machine did not boot within $boot_limit s (console: $out/console.log)"
    break
  fi
  if ((SECONDS - start > limit)); then
    verdict="the emulated machine did not finish within $limit s (console: $out/console.log)"
    break
  fi
  sleep 1
done
stop
trap - EXIT

if [[ -z $verdict ]]; then
  if [[ -s $out/status ]]; then
    say "the emulated machine ran for $((SECONDS - start)) s"
    exit "$(<"$out/status")"
  fi
  verdict="the emulated machine stopped without finishing its job (console: $out/console.log, QEMU: $out/qemu.log)"
fi
give_up "$verdict"
