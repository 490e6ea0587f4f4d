#!/usr/bin/env bash
# Checks that the virtual machine's one clock holds: boots it once on one
# clock (vm.sh --icount N, the hard-disk model's times K-fold) and times
# each kind of work that the effect runs contain on the guest's clock and,
# as each line comes out, on this host's: computing, sleeping with nothing
# else to do, a shell's polling loop, starting processes, clearing and
# copying memory, and waiting for the disk (direct, through the page cache,
# beside a polling loop, and a game's records alone and while memory
# fills), with 1 GiB of swap as the effect runs have it. Lateness is how
# much longer the host's clock ran than the guest's, in percent of the
# guest's; the guest's own counters say whether it computed or waited
# meanwhile. Appends a row a kind of work to bench/results/clock.tsv;
# bash bench/figures.sh makes the table. About 5 minutes at N 4, 7 at 5. Keeps the
# console in build/check-clock.log. Root.
#   bash systems/vm/check-clock.sh [--icount N] [--dilate K]   (5, 45.9)
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
icount=5 dilate=45.9
while [ $# -gt 0 ]; do
    case "$1" in
    --icount) icount=$2 ;;
    --dilate) dilate=$2 ;;
    *) echo "usage: check-clock.sh [--icount N] [--dilate K]" >&2; exit 2 ;;
    esac
    shift 2
done

work=$(mktemp -d /var/tmp/preloader-check-clock.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
# Each line: the work that ended, the guest's processor time so far in
# ticks (busy, idle, waiting for the disk), the guest's clock.
cat >"$work/in/run.sh" <<EOF
#!/bin/bash
now_ms() { echo \$(( \$(date +%s%N) / 1000000 )); }
say() { local c u n s i w rest; read -r c u n s i w rest </proc/stat; echo "@@ \$1 \$((u + n + s)) \$i \$w @guest \$(now_ms)"; }
# Random 4 KiB reads of the system disk.
reads() { for _ in \$(seq 40); do dd if=/dev/vda of=/dev/null bs=4k count=1 skip=\$(( (RANDOM * 32768 + RANDOM) % 2000000 )) "\$@" status=none; done; }
say begin
awk 'BEGIN { for (i = 0; i < 300000; i++) s += i }'; say computing
sleep 10; say sleeping
for _ in \$(seq 100); do sleep 0.1; done; say polling
for _ in \$(seq 200); do /bin/true; done; say starting_processes
head -c 400M /dev/zero >/dev/shm/z; say clearing_memory
cat /dev/shm/z >/dev/null; cat /dev/shm/z >/dev/null; say copying_memory
rm /dev/shm/z
echo "@@ dilate $dilate"
sleep 1; say switching
reads iflag=direct; say disk_direct
reads; say disk_cached
(reads iflag=direct; touch /run/done) &
while [ ! -e /run/done ]; do sleep 0.1; done; say disk_beside_polling
# Records of 128 KiB as a game reads them, alone and while memory fills.
records() { for _ in \$(seq 40); do dd if=/dev/vda of=/dev/null bs=128k count=1 skip=\$(( (RANDOM * 32768 + RANDOM) % 60000 )) status=none; done; }
records; say disk_records
head -c 300M /dev/zero >/dev/shm/z &
records; wait; say disk_records_beside_memory
rm /dev/shm/z
echo "@@ dilate 1"
EOF
mkdir -p "$ROOT/build"
log="$ROOT/build/check-clock.log"
bash "$HERE/vm.sh" run --icount "$icount" --disk hdd --dilate 1 --swap 1024 --limit 3600 "$work/in" "$log"

results="$ROOT/bench/results/clock.tsv"
[ -s "$results" ] || printf 'date\tcommit\thost\tqemu\tshift\tK\twork\tguest_ms\thost_ms\tlate_pct\tbusy_pct\tidle_pct\tiowait_pct\n' >"$results"
tr -d '\r' <"$log.host" | awk -v OFS='\t' -v date="$(date -u +%F)" -v commit="$(git -C "$ROOT" rev-parse --short HEAD)" \
    -v host="$(bash "$HERE/vm.sh" host)" \
    -v qemu="$(qemu-system-x86_64 --version | sed -n '1s/.*version \([^ ]*\).*/\1/p')" -v shift="$icount" -v k="$dilate" '
    $1 != "@@" || $6 != "@guest" { next }
    {
        g = $7; h = $9
        if ($2 != "begin" && $2 != "switching") {
            ticks = ($3 - b) + ($4 - i) + ($5 - w)
            if (ticks == 0) ticks = 1
            print date, commit, host, qemu, shift, k, $2, g - g0, h - h0, sprintf("%.1f", ((h - h0) - (g - g0)) / (g - g0) * 100),
                  sprintf("%.0f", ($3 - b) * 100 / ticks), sprintf("%.0f", ($4 - i) * 100 / ticks), sprintf("%.0f", ($5 - w) * 100 / ticks)
        }
        g0 = g; h0 = h; b = $3; i = $4; w = $5
    }' >>"$results"
echo "appended to $results; bash bench/figures.sh makes the table"
