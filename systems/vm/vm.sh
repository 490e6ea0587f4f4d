#!/usr/bin/env bash
# The 2 GiB PC as a QEMU virtual machine: Debian 13 with Wine 10, 2048 MiB
# of RAM unless told otherwise, /tmp a tmpfs of half the RAM as Debian 13
# sets it, optional swap and a disk throttled to a hard disk's speed. Its
# guest side lies beside this script: guest-init.sh (the guest's init) and
# guest-wine.sh (Wine up on a display, for run.sh to source).
#
#   vm.sh image                        make the machine's disk, once
#   vm.sh host                         this host as the kept results name
#                                      it: its cores and processor
#   vm.sh run [OPTIONS] FOLDER LOG     boot it, run FOLDER/run.sh, power off
#     --ram MIB         memory (2048)
#     --cpus N          virtual processors (2; 1 on one clock)
#     --swap MIB        a swap disk of that size (none)
#     --disk-mbps MB/s  the speed of the system and swap disks together,
#                       reads and writes (as it is)
#     --disk hdd        the system and swap disks on one modelled 7200 rpm
#                       hard disk instead (hdd.c, an nbdkit filter): the
#                       system at the start of 320 GB, swap at the end, one
#                       head; its totals go to LOG.disk
#     --disk ssd        the same model as a SATA SSD (0.1 ms a request
#                       that does not follow the last, 500 MB/s)
#     --dilate K        every time the model charges, K times: for a guest
#                       whose processor runs K times slower than the PC it
#                       stands for (--disk hdd, ssd or wait); with hdd or
#                       ssd, "@@ dilate K" on the guest's console sets the
#                       factor from then on, so that a run stretches only
#                       what it measures
#     --disk nbd        the same path through nbdkit without the model, as
#                       fast as the host serves it: what the model adds is
#                       the difference
#     --disk wait       the same path with every read held 5 ms (nbdkit's
#                       delay filter; K times that with --dilate K): what
#                       any wait of a disk's length costs the emulated
#                       machine beyond that length
#     --icount SHIFT    one clock for processor and disk: the guest runs
#                       at 2^SHIFT ns an instruction, held to the real
#                       clock (QEMU's -icount with align and sleep on),
#                       so its pace no longer depends on how fast TCG runs
#                       here; one processor, since with two on QEMU's one
#                       thread the time the guest spends idle is lost from
#                       its clock (a "sleep 10" never ended); its memory
#                       allocated before the boot, since this host hands
#                       memory out slowly on first touch;
#                       where TCG cannot keep up, QEMU's "The guest is now
#                       late by" warnings go to LOG.qemu with its other
#                       output
#     --file HOST=GUEST a file made here, written into the system disk's
#                       copy at GUEST before the boot (repeatable): what
#                       would take the emulated processor minutes to make
#     --limit SECONDS   the guest powers itself off after that long (900)
#
# The disk (about 2 minutes to make, 8 GB) is made with mmdebstrap
# (../trixie.sh), with a Wine prefix (/root/.wine) made beforehand in a
# chroot, where it takes seconds instead of minutes, and kept in
# PRELOADER_CACHE (/var/cache/preloader)/vm; it is made again when its
# recipe below changes. Every run boots it unchanged
# (the guest's writes go to a scratch copy), with FOLDER copied onto a
# disk of its own and mounted read-only on /in; run.sh runs there as root,
# and can source wine.sh (guest-wine.sh) there to have Wine up on a display.
# All that the guest prints on its console, its kernel's messages included,
# goes to LOG; each "@@" line of it (but samples and events) also to
# LOG.host as it comes out, stamped with this host's clock ("@host MS") and
# the disk model's busy seconds so far ("@busy S", a PC's seconds), so that
# the guest's clock can be held against the real one ("@guest MS" where the
# guest stamped a line itself). The machine powers off when run.sh ends or
# the limit passes; nothing is left running. KVM is used where a guest boots under it, TCG
# otherwise: the kernel boots in about 30 s, a short run.sh takes minutes.
# Scratch files go to /var/tmp/preloader-vm.* and go with the run.
# Exits 0 when run.sh ended and the guest powered off, 1 otherwise, 77 after
# "skipped: ..." where no such machine can run here.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../trixie.sh"
CACHE=${PRELOADER_CACHE:-/var/cache/preloader}
VM="$CACHE/vm"

# The first program of the guest: the folder's disk on /in, then its init.
BOOT_STUB='#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /in
mount -o ro /dev/vdb /in
exec /bin/bash /in/init.sh'
PACKAGES=linux-image-amd64,initramfs-tools,kmod,udev,mount,util-linux,procps,mawk,wine,wine64,wine32:i386,xvfb
RECIPE=$(printf '%s\n%s\n' "$PACKAGES" "$BOOT_STUB" | sha256sum | cut -c1-16)

install_missing() {
    local need=()
    command -v qemu-system-x86_64 >/dev/null || need+=(qemu-system-x86)
    command -v mkfs.ext4 >/dev/null && command -v debugfs >/dev/null || need+=(e2fsprogs)
    if [ "${1:-}" = hdd ]; then
        command -v nbdkit >/dev/null || need+=(nbdkit)
        [ -e /usr/include/nbdkit-filter.h ] || need+=(nbdkit-plugin-dev)
    fi
    [ ${#need[@]} = 0 ] && return
    echo "installing: ${need[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
}

make_image() {
    [ "$(cat "$VM/recipe" 2>/dev/null)" = "$RECIPE" ] && return
    local root="$VM/root.new"
    echo "making the virtual machine's disk in $VM"
    rm -rf "$VM" && mkdir -p "$VM"
    make_trixie "$root" --include="$PACKAGES"
    printf '%s\n' "$BOOT_STUB" >"$root/sbin/vm-boot"
    chmod 755 "$root/sbin/vm-boot"
    # A first wineboot takes minutes under TCG; in a chroot, seconds.
    unshare --mount --propagation private bash -c '
        for fs in proc sys dev; do mount --rbind /$fs "$1/$fs"; done
        chroot "$1" env -i PATH=/usr/bin:/bin HOME=/root WINEPREFIX=/root/.wine WINEDEBUG=-all \
            WINEDLLOVERRIDES="mscoree,mshtml=" bash -c "wine wineboot -u; wineserver -w"' vm-prefix "$root" \
        </dev/null >/dev/null 2>&1
    [ -e "$root/root/.wine/system.reg" ] || { echo "vm.sh: no Wine prefix could be made" >&2; exit 1; }
    cp "$(ls "$root"/boot/vmlinuz-* | tail -n 1)" "$VM/vmlinuz"
    cp "$(ls "$root"/boot/initrd.img-* | tail -n 1)" "$VM/initrd.img"
    mkfs.ext4 -q -F -L vmroot -d "$root" "$VM/disk.img" 8G
    rm -rf "$root"
    echo "$RECIPE" >"$VM/recipe"
}

[ $# -gt 0 ] || { echo "usage: vm.sh image | vm.sh host | vm.sh run [OPTIONS] FOLDER LOG" >&2; exit 2; }
command=$1
shift
# Naming the host needs no root.
if [ "$command" = host ]; then
    echo "$(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -n 1)"
    exit 0
fi
[ "$(id -u)" = 0 ] || { echo "skipped: the virtual machine needs root (mmdebstrap, chroot)"; exit 77; }
install_missing
make_image
[ "$command" = image ] && exit 0
[ "$command" = run ] || { echo "vm.sh: unknown command $command" >&2; exit 2; }

ram=2048 cpus= swap=0 mbps= disk= dilate=1 icount= limit=900 files=()
while [ $# -gt 2 ]; do
    case "$1" in
    --ram) ram=$2 ;;
    --cpus) cpus=$2 ;;
    --swap) swap=$2 ;;
    --disk-mbps) mbps=$2 ;;
    --disk)
        disk=$2
        case "$disk" in hdd | ssd | nbd | wait) ;; *) echo "vm.sh: --disk takes hdd, ssd, nbd or wait, not $disk" >&2; exit 2 ;; esac ;;
    --dilate) dilate=$2 ;;
    --icount) icount=$2 ;;
    --limit) limit=$2 ;;
    --file) files+=("$2") ;;
    *) echo "vm.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
folder=$(cd "$1" && pwd) log=$2
if [ -n "$icount" ]; then
    [ "${cpus:-1}" = 1 ] || { echo "vm.sh: one clock runs one processor, not $cpus" >&2; exit 2; }
    cpus=1
fi
cpus=${cpus:-2}
[ -e "$folder/run.sh" ] || { echo "vm.sh: $folder has no run.sh" >&2; exit 2; }

work=$(mktemp -d /var/tmp/preloader-vm.XXXXXX)
qemu_pid= nbdkit_pid= stamper=
cleanup() {
    [ -n "$qemu_pid" ] && kill -9 "$qemu_pid" 2>/dev/null || true
    [ -n "$nbdkit_pid" ] && kill "$nbdkit_pid" 2>/dev/null && wait "$nbdkit_pid" 2>/dev/null || true
    [ -n "$stamper" ] && { pkill -P "$stamper"; kill "$stamper"; } 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The guest's "@@" lines as they come out, stamped with this host's clock
# and the model's busy seconds; "@@ dilate K" switches the model's factor.
stamp() {
    local line busy key rest
    tail -F -s 0.05 "$log" 2>/dev/null | while IFS= read -r line; do
        line=${line%$'\r'}
        case "$line" in "@@ sample "* | "@@ event "* | [!@]* | "") continue ;; esac
        case "$line" in "@@ dilate "*) set -- ${line#@@ dilate }; echo "$1" >"$work/dilate.new" && mv "$work/dilate.new" "$work/dilate" ;; esac
        busy=-
        if [ -e "$log.disk" ]; then
            while read -r key rest; do
                [ "$key" = total ] && [[ $rest =~ busy_s=([0-9.]+) ]] && busy=${BASH_REMATCH[1]}
            done <"$log.disk"
        fi
        echo "$line @host $(( ${EPOCHREALTIME/./} / 1000 )) @busy $busy"
    done >"$log.host"
}

mkdir "$work/in"
cp -r "$folder"/. "$work/in/"
cp "$HERE/guest-init.sh" "$work/in/init.sh"
cp "$HERE/guest-wine.sh" "$work/in/wine.sh"
mkfs.ext4 -q -F -d "$work/in" "$work/in.img" $(( $(du -sm "$work/in" | cut -f1) + 64 ))M
# The swap disk shares the system disk's speed: on a PC they are one disk.
throttle=
[ -n "$mbps" ] && throttle=",throttling.bps-total=$((mbps * 1000000)),throttling.group=disk"
system="$VM/disk.img"
if [ ${#files[@]} -gt 0 ]; then
    # A scratch copy takes the files; the image stays as it is.
    system="$work/disk.img"
    cp --sparse=always "$VM/disk.img" "$system"
    for file in "${files[@]}"; do
        debugfs -w -R "mkdir $(dirname "${file#*=}")" "$system" >/dev/null 2>&1 || true
        debugfs -w -R "write ${file%%=*} ${file#*=}" "$system" >/dev/null 2>&1
        debugfs -R "stat ${file#*=}" "$system" 2>/dev/null | grep -q "Size: $(stat -c %s "${file%%=*}")\b" ||
            { echo "vm.sh: could not write ${file#*=} into the disk" >&2; exit 1; }
    done
fi
drives=(-drive "file=$system,if=virtio,format=raw,snapshot=on$throttle"
        -drive "file=$work/in.img,if=virtio,format=raw,readonly=on")
if [ "$swap" -gt 0 ]; then
    truncate -s "${swap}M" "$work/swap.img"
    drives+=(-drive "file=$work/swap.img,if=virtio,format=raw$throttle")
fi

# The hard-disk model: one nbdkit process is one head, for the system disk
# (a scratch copy, since nbdkit writes to what it serves) and swap. QEMU's
# writeback cache, as on a PC's kernel, so that writes are not forced.
if [ -n "$disk" ]; then
    install_missing hdd
    mkdir "$work/disks"
    if [ "$system" = "$VM/disk.img" ]; then cp --sparse=always "$system" "$work/disks/disk.img"; else mv "$system" "$work/disks/disk.img"; fi
    [ "$swap" -gt 0 ] && mv "$work/swap.img" "$work/disks/swap.img"
    model=() settings=()
    if [ "$disk" = hdd ] || [ "$disk" = ssd ]; then
        cc -O2 -Wall -shared -fPIC -o "$work/hdd.so" "$HERE/hdd.c" -lm -lpthread
        model=(--filter="$work/hdd.so")
        echo "$dilate" >"$work/dilate"
        settings=(hdd-kind=$disk hdd-dilate="$dilate" hdd-dilate-file="$work/dilate" hdd-place=disk.img:start
                  hdd-place=swap.img:end hdd-stats="$log.disk")
    elif [ "$disk" = wait ]; then
        model=(--filter=delay) settings=(delay-read=$(awk -v k="$dilate" 'BEGIN { printf "%d", 5 * k + 0.5 }')ms)
    fi
    setpriv --pdeathsig KILL nbdkit -f -U "$work/hdd.sock" "${model[@]}" file dir="$work/disks" "${settings[@]}" \
        </dev/null 2>"$work/nbdkit.err" &
    nbdkit_pid=$!
    for _ in $(seq 100); do [ -S "$work/hdd.sock" ] && break; sleep 0.1; done
    [ -S "$work/hdd.sock" ] || { echo "vm.sh: nbdkit did not start" >&2; cat "$work/nbdkit.err" >&2; exit 1; }
    nbd() { echo "file=nbd+unix:///$1?socket=$work/hdd.sock,if=virtio,format=raw,cache=writeback"; }
    drives=(-drive "$(nbd disk.img)" -drive "file=$work/in.img,if=virtio,format=raw,readonly=on")
    [ "$swap" -gt 0 ] && drives+=(-drive "$(nbd swap.img)")
fi

# Its scratch copy of the disk goes to /var/tmp, not to a tmpfs. It ends
# with this script, however that ends.
start_qemu() {
    : >"$log"
    TMPDIR=/var/tmp setpriv --pdeathsig KILL qemu-system-x86_64 -accel "$1" "${pace[@]}" -cpu "max,pku=off,smap=off$cpu_extra" -m "$ram" -smp "$cpus" \
        -nodefaults -display none -no-reboot -serial "file:$log" "${drives[@]}" \
        -kernel "$VM/vmlinuz" -initrd "$VM/initrd.img" \
        -append "root=/dev/vda rw console=ttyS0 quiet panic=1 init=/sbin/vm-boot vm_limit=$limit" \
        </dev/null >"$log.qemu" 2>&1 &
    qemu_pid=$!
    # No job report: a failed KVM attempt aborts, and that is expected.
    disown
}

# Up within a minute (2^SHIFT minutes on one clock, whose boot takes
# that much longer), or the accelerator does not run this guest (under
# KVM the kernel of some hosts stops at once with an emulation failure).
comes_up() {
    for _ in $(seq $((600 << ${icount:-0}))); do
        grep -q '^vm: up' "$log" && return 0
        kill -0 "$qemu_pid" 2>/dev/null || return 1
        grep -q 'KVM internal error' "$log.qemu" && return 1
        sleep 0.1
    done
    return 1
}

accel=tcg,thread=multi pace=() cpu_extra=
# Counting instructions needs TCG on one thread. It counts every round of a
# rep-prefixed string instruction: with ERMS the kernel clears and copies
# pages a byte a round, 4096 "instructions" a page where a processor takes
# about a hundred cycles; without it, eight bytes a round.
[ -n "$icount" ] && accel=tcg,thread=single pace=(-icount "shift=$icount,align=on,sleep=on" -mem-prealloc) cpu_extra=,erms=off,fsrm=off
: >"$log"
stamp &
stamper=$!
if [ -w /dev/kvm ] && [ -z "$icount" ]; then
    start_qemu kvm
    if comes_up; then
        accel=kvm
    else
        kill -9 "$qemu_pid" 2>/dev/null || true
    fi
fi
if [ "$accel" != kvm ]; then
    # Now and then the guest's kernel dies while it boots under TCG (an
    # oops, then a panic): one more boot, not a wait until the limit.
    start_qemu "$accel"
    if ! comes_up; then
        echo "vm.sh: the guest did not come up; booting it again"
        kill -9 "$qemu_pid" 2>/dev/null || true
        start_qemu "$accel"
    fi
fi
case "$disk" in
hdd) disk_kind="a hard disk's model" ;;
ssd) disk_kind="an SSD's model" ;;
nbd) disk_kind="through nbdkit, no model" ;;
wait) disk_kind="through nbdkit, every read 5 ms" ;;
*) disk_kind="${mbps:-unthrottled} MB/s" ;;
esac
case "$disk" in hdd | ssd | wait) [ "$dilate" = 1 ] || disk_kind="$disk_kind, its times $dilate-fold" ;; esac
echo "vm.sh: ${ram} MiB, $cpus processor$([ "$cpus" = 1 ] || echo s), swap ${swap} MiB, disk $disk_kind, ${accel%%,*}${icount:+, $((1 << icount)) ns an instruction}"

# The guest powers off by itself at its limit; give it two more minutes.
deadline=$((SECONDS + limit + 120))
while kill -0 "$qemu_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
    sleep 1
done
if kill -0 "$qemu_pid" 2>/dev/null; then
    echo "vm.sh: the guest did not power off within $((limit + 120)) s" >&2
    exit 1
fi
qemu_pid=
sleep 0.5
grep -q '^vm: run.sh ended' "$log" || { echo "vm.sh: run.sh did not end" >&2; cat "$log.qemu" >&2; exit 1; }
