#!/usr/bin/env bash
# Checks the hard-disk model (hdd.c) in two ways and prints each kind of
# request's cost beside what the model's formula gives for the same
# requests:
#   1. on the host, through NBD clients (hdd_check.py, libnbd and qemu-img)
#      against an nbdkit that serves a sparse 8 GiB disk.img and a 1 GiB
#      swap.img from a tmpfs: streams at several queue depths, random reads
#      and writes, and turns between the two images; it also compares the
#      model's own counters with what was asked;
#   2. from inside the virtual machine: disk_check.c reads the system disk
#      and swap with O_DIRECT (and once through the page cache), booted
#      three times with 1 GiB of swap: --disk nbd, the same path through
#      nbdkit without the model (what the emulated guest, QEMU and nbdkit
#      cost by themselves); --disk wait, every read held 5 ms (what a wait
#      of a disk's length costs the emulated machine beyond that length);
#      and --disk hdd. What the model added is its time less the first
#      boot's and less the wait's own cost, beside the formula.
# About 3 minutes in all, under TCG.
# Keeps the guests' consoles in build/check-disk-{nbd,wait,hdd}.log
# (check-disk-pace-* at a pace) and the model's totals beside the last. Root.
#   bash systems/vm/check-disk.sh [ROUNDS]   (ROUNDS reads a guest row, 300)
# With --icount N --dilate K, the guest's processor counted (vm.sh --icount)
# and the model's times, and the fixed wait, K-fold: the pace of the effect
# runs. Only the guest check then; its times are divided by K (MB/s
# multiplied), so that they compare with the formula in a PC's time.
#   bash systems/vm/check-disk.sh --icount N --dilate K [ROUNDS]
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
pace=() k=1
if [ "${1:-}" = --icount ]; then
    [ "${3:-}" = --dilate ] || { echo "usage: check-disk.sh [--icount N --dilate K] [ROUNDS]" >&2; exit 2; }
    pace=(--icount "$2" --dilate "$4") k=$4
    shift 4
fi
rounds=${1:-300}
need=()
command -v nbdkit >/dev/null || need+=(nbdkit)
[ -e /usr/include/nbdkit-filter.h ] || need+=(nbdkit-plugin-dev)
command -v qemu-img >/dev/null || need+=(qemu-utils)
/usr/bin/python3 -c "import nbd" 2>/dev/null || need+=(python3-libnbd)
[ ${#need[@]} = 0 ] || { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null; }

work=$(mktemp -d /var/tmp/preloader-check-disk.XXXXXX)
images=$(mktemp -d /dev/shm/preloader-check-disk.XXXXXX)
nbdkit_pid=
cleanup() {
    [ -n "$nbdkit_pid" ] && kill "$nbdkit_pid" 2>/dev/null || true
    rm -rf "$work" "$images"
}
trap cleanup EXIT

disk=320000000000
if [ ${#pace[@]} = 0 ]; then
echo "== on the host, through NBD"
cc -O2 -Wall -shared -fPIC -o "$work/hdd.so" "$HERE/hdd.c" -lm -lpthread
# Sparse images on a tmpfs: the host's own reads cost nothing beside the model's.
truncate -s 8G "$images/disk.img"
truncate -s 1G "$images/swap.img"
nbdkit -f -U "$work/sock" --filter="$work/hdd.so" file dir="$images" hdd-size=$disk \
    hdd-place=disk.img:start hdd-place=swap.img:end hdd-stats="$work/stats" &
nbdkit_pid=$!
for _ in $(seq 50); do [ -S "$work/sock" ] && break; sleep 0.1; done
/usr/bin/python3 "$HERE/hdd_check.py" "$work/sock" "$work/stats" $disk || echo "(the host check failed)"
kill "$nbdkit_pid"
nbdkit_pid=
fi

echo "== from inside the virtual machine"
mkdir "$work/in"
cc -static -O2 -Wall -o "$work/in/disk_check" "$HERE/disk_check.c" -lm
printf '#!/bin/bash\n/in/disk_check /dev/vda %s %s /dev/vdc | sed "s/^/@@ /"\n' $((disk / 1000000000)) "$rounds" \
    >"$work/in/run.sh"
mkdir -p "$ROOT/build"
logs="$ROOT/build/check-disk${pace:+-pace}"
for kind in nbd wait hdd; do
    bash "$HERE/vm.sh" run --disk $kind "${pace[@]}" --swap 1024 --limit 3600 "$work/in" "$logs-$kind.log"
    tr -d '\r' <"$logs-$kind.log" | sed -n 's/^@@ //p' | sort -t $'\t' -k1,1 >"$work/$kind.tsv"
done
echo "$(date -u +%F), from inside the guest, means over the rounds${pace:+ (${pace[*]}; times divided by $k)}:"
printf '%-33s %11s %11s %11s %11s %11s %11s %8s\n' read "no model" "5 ms wait" "the model" "wait costs" \
    "model added" formula "off by"
# name, floor, formula, unit, then the wait's and the model's figures.
join -t $'\t' "$work/nbd.tsv" "$work/wait.tsv" | cut -f1-4,5 | join -t $'\t' - "$work/hdd.tsv" | awk -F '\t' -v k="$k" '
    # In a PC'"'"'s time: the guest'"'"'s divided by K.
    $4 == "ms" { $2 /= k; $5 /= k; $6 /= k }
    $4 == "MB/s" { $2 *= k; $5 *= k; $6 *= k }
    # Reads that wait for the head pay the wait'"'"'s cost; those that follow
    # the last one hardly wait.
    $4 == "ms" { wait = $3 >= 1 ? $5 - $2 - int(5 * k + 0.5) / k : 0; added = $6 - $2 - wait
                 printf "%-33s %8.3f ms %8.3f ms %8.3f ms %11s %8.3f ms %8.3f ms %+7.1f%%\n",
                        $1, $2, $5, $6, ($3 >= 1 ? sprintf("%8.3f ms", wait) : "-"), added, $3, (added - $3) / $3 * 100 }
    $4 == "MB/s" { printf "%-33s %6.1f MB/s %6.1f MB/s %6.1f MB/s %11s %11s %6.1f MB/s %+7.1f%%\n",
                          $1, $2, $5, $6, "", "", $3, ($6 - $3) / $3 * 100 }'
echo "the model's totals for its boot:"
cat "$logs-hdd.log.disk"
