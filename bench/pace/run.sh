#!/usr/bin/env bash
# The pace of the 2 GiB machine's processor against this one's: the same
# work (calibrate.sh: a Wine process's start, the program's three steps over
# a cached 1 GiB file, the game stand-in's warm start) timed natively, with
# Debian 13's Wine 10 as the guest has it (systems/debian13.sh, /tmp a tmpfs
# of its own), and in the virtual machine (systems/vm/vm.sh, 4096 MiB so
# that nothing but the processor differs: the file stays cached and the
# memory step writes its whole 1280 MiB, as here) per MODE:
#   tcg        TCG on both host cores, as fast as it goes
#   icount:N   one clock: QEMU at 2^N ns an instruction, held to the real
#              clock (vm.sh --icount N)
# RUNS (5) times each, after one not counted. Appends every figure of
# every run, with how late the guest ran, to bench/results/pace.tsv;
# bench/figures.sh makes the tables and the factor K by which each mode is
# slower than native (the median of its figures' ratios), by which the
# effect runs stretch the disk's times (bench/effect/run.sh, DILATE). Not a
# test: root. Keeps the consoles in build/pace. About 5 minutes natively
# (the Debian 13 root: 3 more the first time); icount:5 about 45 minutes.
#   bash bench/pace/run.sh [MODE...]        (unless given: icount:5)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
RUNS=${RUNS:-5}
out="$ROOT/build/pace"

# Inside the Debian 13 root, with a /tmp of its own: the native figures.
if [ "${1:-}" = --native-inside ]; then
    bash scripts/deps.sh
    source systems/wine.sh
    rerun_with_private_tmp "$ROOT/bench/pace/run.sh" "$@"
    trap stop_wine_and_display EXIT
    export WINEPREFIX="$ROOT/build/wineprefix-pace"
    start_display own
    start_wine
    echo "@@ native $(uname -m), $(nproc) cores, $("$WINE_RUN" --version), /tmp $(findmnt -no FSTYPE -T /tmp)"
    BIN="$ROOT/build/pace/bin" GAME="$ROOT/build/pace/game" RUNS=$RUNS bash bench/pace/calibrate.sh
    exit
fi

[ "$(id -u)" = 0 ] || { echo "run.sh: needs root (the Debian 13 root, the virtual machine)" >&2; exit 2; }
modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(icount:5)

bash scripts/deps.sh
# Times that do not stretch with the guest's pace are stretched DILATE
# (45.9) fold, as in the effect runs: the program's 10 s re-read timer,
# which at 32 ns an instruction fired through the whole launch (a build
# that re-reads every 459 s fires in no run, natively neither), and how
# often watch_run.exe looks at the program (every 918 ms in the guest, 20
# natively).
DILATE=${DILATE:-45.9}
period=$(awk -v k="$DILATE" 'BEGIN { printf "%.0f", 10000 * k }')
poll=$(awk -v k="$DILATE" 'BEGIN { printf "%.0f", 20 * k }')
build=build/win32-rewarm$period
cmake --preset win32 -B "$build" -DREWARM_PERIOD_BENCH_MS="$period" >/dev/null
cmake --build "$build" -j2 --target preloader standin_launcher watch_run game_standin memory_status >/dev/null
mkdir -p "$out" bench/results
# The Debian 13 root sees build/debian13 as build.
bin="$ROOT/build/debian13/pace/bin"
mkdir -p "$bin"
for file in preloader.exe standin_launcher.exe watch_run.exe game_standin.exe memory_status.exe; do
    cp "$build/bin/$file" "$bin/"
done
echo "$(date -u +%T) natively"
bash systems/debian13.sh bash bench/pace/run.sh --native-inside >"$out/native.log" 2>&1 ||
    { tail -n 20 "$out/native.log"; exit 1; }
folder=$(mktemp -d /var/tmp/preloader-pace.XXXXXX)
trap 'rm -rf "$folder"' EXIT
cp "$bin"/* bench/pace/calibrate.sh "$folder/"
printf '#!/bin/bash\nsource ./wine.sh\nWATCH_RUN_POLL_MS=%s RUNS=%s bash ./calibrate.sh\n' "$poll" "$RUNS" >"$folder/run.sh"
# The data file comes with the disk: made here in seconds, not in the guest.
data="$out/client_gamelogic.dat"
[ "$(stat -c %s "$data" 2>/dev/null)" = $((1024 * 1048576)) ] || head -c $((1024 * 1048576)) /dev/urandom >"$data"
for mode in "${modes[@]}"; do
    option=()
    case "$mode" in
    tcg) ;;
    icount:*) option=(--icount "${mode#icount:}") ;;
    *) echo "run.sh: unknown mode $mode" >&2; exit 2 ;;
    esac
    echo "$(date -u +%T) in the virtual machine, $mode"
    bash systems/vm/vm.sh run --ram 4096 "${option[@]}" --file "$data=/root/game/client_gamelogic.dat" \
        --limit 9000 "$folder" "$out/$mode.log"
done

# The kept rows: "date commit host wine mode figure run ms late_pct", one a
# figure and run; late_pct how much longer the host's clock ran than the
# guest's from the line before (native: -).
results=bench/results/pace.tsv
[ -s "$results" ] || printf 'date\tcommit\thost\twine\tmode\tfigure\trun\tms\tlate_pct\n' >"$results"
host=$(bash systems/vm/vm.sh host)
commit=$(git rev-parse --short HEAD)
rows() {  # mode log
    tr -d '\r' <"$2" | awk -v OFS='\t' -v date="$(date -u +%F)" -v commit="$commit" -v host="$host" \
        -v wine="$(tr -d '\r' <"$out/native.log" | sed -n 's/^@@ native .*cores, \([^,]*\),.*/\1/p')" -v mode="$1" '
        $1 != "@@" || $2 != "pace" { next }
        {
            late = "-"
            for (i = 5; i < NF; i++) {
                if ($i == "@guest") g = $(i + 1)
                if ($i == "@host") h = $(i + 1)
            }
            if (h != "" && g0 != "" && g > g0) late = sprintf("%.1f", ((h - h0) - (g - g0)) / (g - g0) * 100)
            g0 = g; h0 = h
            if ($3 == "exit") { code[++exits] = $4; next }
            print date, commit, host, wine, mode, $3, ++n[$3], $4, late
        }
        END { for (i = 1; i <= exits; i++) if (code[i] != 0) print "run.sh: the program exited with " code[i] > "/dev/stderr" }'
}
rows native "$out/native.log" >>"$results"
for mode in "${modes[@]}"; do
    # The host's stamps, where the guest's lines have them.
    log="$out/$mode.log"
    [ -s "$log.host" ] && log="$log.host"
    rows "$mode" "$log" >>"$results"
done
echo "appended to $results; bash bench/figures.sh makes the tables"
