#!/bin/busybox sh
# /init of the test bed's guest (busybox only). Loads the virtio and 9p
# modules, mounts the host's root read-only over 9p with private tmpfs where
# programs write, runs /run/testbed/out/job.sh chrooted into it, records its
# exit status in the shared folder and powers the machine off.
/bin/busybox --install -s /bin
export PATH=/bin

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
echo "testbed-guest: kernel up after $(cut -d' ' -f1 /proc/uptime) s" >/dev/console

while read -r module; do
  insmod "/modules/$module" || echo "testbed-guest: insmod $module failed" >/dev/console
done </modules/order

off() {
  sync
  umount -a -r 2>/dev/null
  poweroff -f
}
fail() {
  echo "testbed-guest: $*" >/dev/console
  off
}

r=/newroot
mkdir -p $r
# msize: fewer, larger 9p messages; cache=mmap lets programs map files.
p9='trans=virtio,version=9p2000.L,msize=512000,cache=mmap'
mount -t 9p -o ro,$p9 hostroot $r || fail "cannot mount the host's root over 9p"
# Everything that writes lives in the guest's memory: Wine's server socket
# cannot be on 9p, nor should the guest change the host.
for d in tmp run var/tmp root var/lib/xkb; do
  mount -t tmpfs -o mode=1777 tmpfs $r/$d || fail "cannot mount tmpfs on /$d"
done
chmod 700 $r/root
mount -t proc proc $r/proc
mount -t sysfs sysfs $r/sys
mount -t devtmpfs devtmpfs $r/dev
# udev is not there to make these: bash's <(...) needs /dev/fd.
ln -s /proc/self/fd $r/dev/fd
for i in 0:stdin 1:stdout 2:stderr; do ln -s /proc/self/fd/${i%%:*} $r/dev/${i#*:}; done
mkdir -p $r/dev/pts $r/dev/shm
mount -t devpts devpts $r/dev/pts
mount -t tmpfs -o mode=1777 tmpfs $r/dev/shm
mkdir -p $r/run/testbed/out $r/run/testbed/cache $r/run/testbed/host
mount -t 9p -o $p9 out $r/run/testbed/out || fail "cannot mount the shared result folder"
mount -t 9p -o $p9 cache $r/run/testbed/cache || fail "cannot mount the shared cache folder"
# The host's root as it is, without the tmpfs above: what the job copies from.
mount --bind $r $r/run/testbed/host
# No network device: the tests' servers listen on the loopback address.
ip link set lo up

echo booted >$r/run/testbed/out/booted
echo "testbed-guest: running the job after $(cut -d' ' -f1 /proc/uptime) s" >/dev/console
chroot $r /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/root TERM=dumb LANG=C.UTF-8 \
  /bin/bash /run/testbed/out/job.sh </dev/null >/dev/console 2>&1
echo $? >$r/run/testbed/out/status
echo "testbed-guest: job ended after $(cut -d' ' -f1 /proc/uptime) s" >/dev/console
off
