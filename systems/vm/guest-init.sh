#!/bin/bash
# The guest's init (vm.sh copies it beside run.sh): the system as Debian 13
# sets it up for a player, as far as the runs need, then run.sh, then off.
# Makes /tmp, /run and swap in the guest, nothing that lasts; seconds, then
# as long as run.sh takes.
echo "vm: up"
# vm_limit comes from the kernel's command line.
(sleep "${vm_limit:-900}"; echo "vm: powering off at the time limit"; echo o >/proc/sysrq-trigger) &
# Debian 13's /tmp: a tmpfs of half the RAM.
mount -t tmpfs -o mode=1777,size=50%,nr_inodes=1m tmpfs /tmp
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
if [ -b /dev/vdc ]; then
    mkswap -q /dev/vdc && swapon /dev/vdc
fi
hostname vm
export HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
cd /in
code=0
bash ./run.sh || code=$?
echo "vm: run.sh ended with $code"
sync
echo "vm: powering off"
echo o >/proc/sysrq-trigger
sleep 60
