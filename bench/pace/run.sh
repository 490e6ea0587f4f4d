#!/usr/bin/env bash
# The pace of the 2 GiB machine's processor against this one's: the same
# work (calibrate.sh: a Wine process's start, the program's three steps over
# a cached 1 GiB file, the game stand-in's warm start) timed natively, with
# Debian 13's Wine 10 as the guest has it (systems/debian13.sh, /tmp a tmpfs
# of its own), and in the virtual machine (systems/vm/vm.sh, 4096 MiB so
# that nothing but the processor differs: the file stays cached and the
# memory step writes its whole 1280 MiB, as here) per MODE:
#   tcg        as the effect runs had it: TCG on both host cores, real time
#   icount:N   QEMU counting instructions, 2^N ns each (vm.sh --icount N)
# Prints each figure's median (min to max) of RUNS (5) per machine, the
# ratio of its fastest run to the fastest native one (this machine hands
# memory out slowly at times, which only native runs pay), and for each mode
# the factor K by which its figures are slower than native (the median of
# those ratios; the launch less the launcher's fixed 1 s): the disk's
# times are stretched by K for the effect runs at this machine's pace
# (bench/effect/run.sh, DILATE). Not a test: root. Keeps the consoles in
# build/pace. About 5 minutes natively (the Debian 13 root: 3 more the
# first time), 10 to 30 a mode.
#   bash bench/pace/run.sh [MODE...]        (unless given: tcg icount:0)
#   bash bench/pace/run.sh --tables [MODE...]   the table again, no run
# Then each mode at its own K: its fastest runs divided by K, beside native.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
RUNS=${RUNS:-5}
out="$ROOT/build/pace"

# Inside the Debian 13 root, with a /tmp of its own: the native figures.
if [ "${1:-}" = --native-inside ]; then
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
tables_only=0
[ "${1:-}" = --tables ] && tables_only=1 && shift
modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(tcg icount:0)

if [ $tables_only = 0 ]; then
    bash scripts/deps.sh
    cmake --preset win32 >/dev/null
    cmake --build --preset win32 -j2 --target preloader standin_launcher watch_run game_standin memory_status >/dev/null
    mkdir -p "$out"
    # The Debian 13 root sees build/debian13 as build.
    bin="$ROOT/build/debian13/pace/bin"
    mkdir -p "$bin"
    for file in preloader.exe standin_launcher.exe watch_run.exe game_standin.exe memory_status.exe; do
        cp "build/win32/bin/$file" "$bin/"
    done
    echo "$(date -u +%T) natively"
    bash systems/debian13.sh bash bench/pace/run.sh --native-inside >"$out/native.log" 2>&1 ||
        { tail -n 20 "$out/native.log"; exit 1; }
    folder=$(mktemp -d /var/tmp/preloader-pace.XXXXXX)
    trap 'rm -rf "$folder"' EXIT
    cp "$bin"/* bench/pace/calibrate.sh "$folder/"
    printf '#!/bin/bash\nsource ./wine.sh\nRUNS=%s bash ./calibrate.sh\n' "$RUNS" >"$folder/run.sh"
    for mode in "${modes[@]}"; do
        option=()
        case "$mode" in
        tcg) ;;
        icount:*) option=(--icount "${mode#icount:}") ;;
        *) echo "run.sh: unknown mode $mode" >&2; exit 2 ;;
        esac
        echo "$(date -u +%T) in the virtual machine, $mode"
        bash systems/vm/vm.sh run --ram 4096 "${option[@]}" --limit 5400 "$folder" "$out/$mode.log"
    done
fi

# Median, min and max of a figure in a console, in seconds; launch_work is
# the launch less the stand-in launcher's fixed second.
figure() {  # log what
    tr -d '\r' <"$1" | awk -v what="$2" '$1 == "@@" && $2 == "pace" && $3 == what { print $4 / 1000 }
        $1 == "@@" && $2 == "pace" && $3 == "launching" && what == "launch_work" { print $4 / 1000 - 1 }' | sort -g |
        awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)], v[1], v[NR] }'
}
whats="wine_start memory reading launching launch_work game_warm"
echo
echo "$(date -u +%F): seconds, median (min to max) of $RUNS; $(tr -d '\r' <"$out/native.log" | sed -n 's/^@@ native //p')"
printf '| | native |'; for mode in "${modes[@]}"; do printf ' %s | ratio |' "$mode"; done; echo
printf '|---|---|'; for mode in "${modes[@]}"; do printf -- '---|---|'; done; echo
for what in $whats; do
    read -r n nmin nmax < <(figure "$out/native.log" "$what")
    printf '| %s | %.3f (%.3f to %.3f) |' "$what" "$n" "$nmin" "$nmax"
    for mode in "${modes[@]}"; do
        read -r m mmin mmax < <(figure "$out/$mode.log" "$what")
        printf ' %.3f (%.3f to %.3f) | %.2f |' "$m" "$mmin" "$mmax" "$(awk -v a="$mmin" -v b="$nmin" 'BEGIN { print a / b }')"
    done
    echo
done
declare -A K
for mode in "${modes[@]}"; do
    K[$mode]=$(for what in wine_start memory reading launch_work game_warm; do
        read -r _ n _ < <(figure "$out/native.log" "$what")
        read -r _ m _ < <(figure "$out/$mode.log" "$what")
        awk -v a="$m" -v b="$n" 'BEGIN { print a / b }'
    done | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }')
    echo "$mode: K = ${K[$mode]}, the median of the ratios"
done
# Each mode at its own pace: its fastest runs divided by its K, the launch's
# fixed second not (the effect runs stretch the launcher's wait by K too).
echo
printf '| at its K | native, fastest |'; for mode in "${modes[@]}"; do printf ' %s / %s | off by |' "$mode" "${K[$mode]}"; done; echo
printf '|---|---|'; for mode in "${modes[@]}"; do printf -- '---|---|'; done; echo
for what in $whats; do
    read -r _ n _ < <(figure "$out/native.log" "$what")
    printf '| %s | %.3f |' "$what" "$n"
    for mode in "${modes[@]}"; do
        read -r _ m _ < <(figure "$out/$mode.log" "$what")
        awk -v m="$m" -v n="$n" -v k="${K[$mode]}" -v fixed="$([ "$what" = launching ] && echo 1 || echo 0)" \
            'BEGIN { p = (m - fixed) / k + fixed; printf " %.3f | %+.0f %% |", p, (p - n) / n * 100 }'
    done
    echo
done
for log in native "${modes[@]}"; do
    echo "$log: the program's exit codes: $(tr -d '\r' <"$out/$log.log" | awk '$2 == "pace" && $3 == "exit" { printf "%s ", $4 }')"
done
