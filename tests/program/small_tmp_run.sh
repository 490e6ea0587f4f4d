#!/usr/bin/env bash
# Whole-program runs with Wine's /tmp too small for the memory step's
# 1280 MiB: the step must give up as when its section cannot be had, give the
# room back, and the program go on to the launcher. One row per size.
# Keeps each row's game folder, with the program's output, in WORK_FOLDER;
# about a minute.
# usage: small_tmp_run.sh BIN_FOLDER WORK_FOLDER WINE_LOADER
#   BIN_FOLDER holds preloader.exe, watch_run.exe and standin_launcher.exe.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)

# Inside the namespace: runs the program in GAME through watch_run.exe and
# samples the use of /tmp until it ends.
if [ "${1:-}" = --row ]; then
    game=$2 loader=$3
    cd "$game"
    export STANDIN_WINDOW_MS=1000 STANDIN_LIFETIME_MS=60000
    # The launcher outlives the program: nothing of it may hold our output.
    "$loader" watch_run.exe </dev/null >watch.log 2>wine.log &
    run=$!
    peak=0 at_launch=
    while kill -0 $run 2>/dev/null; do
        used=$(df --output=used -k /tmp | tail -n 1)
        [ "$used" -gt "$peak" ] && peak=$used
        [ -z "$at_launch" ] && [ -s launcher_pid.txt ] && at_launch=$used
        sleep 0.05
    done
    code=0
    wait $run || code=$?
    echo "$code ${at_launch:--1} $peak" >result.txt
    exit 0
fi

bin=$1 work=$2 loader=$3
# MiB of /tmp: a small machine's tmpfs, and one that holds little more than
# Wine's own files.
sizes=(256 24)
source "$HERE/../check.sh"

mkdir -p "$work"
for size in "${sizes[@]}"; do
    game=$(mktemp -d "$work/small-tmp.XXXXXX")
    cp "$bin/preloader.exe" "$bin/watch_run.exe" "$game/"
    cp "$bin/standin_launcher.exe" "$game/TurbineLauncher.exe"
    # Zeros but for a first byte of 91: the read pass's checksum, which the
    # bar shows as its range once the pass is over, however short it was.
    { printf '\133'; head -c $((8 * 1048576 - 1)) /dev/zero; } >"$game/client_gamelogic.dat"

    ns=0
    bash "$HERE/../in_small_tmp.sh" "$size" bash "$0" --row "$game" "$loader" || ns=$?
    if [ "$ns" = 77 ]; then
        rm -rf "$game"
        exit 0
    fi
    read -r code at_launch peak <"$game/result.txt" || { code=-1 at_launch=-1 peak=-1; }
    # The steps up to the launch; ticks may follow.
    steps=$(tr -d '\r' <"$game/watch.log" | sed -n 's/.*step: //p' | grep -v '(none)' | uniq |
        sed '/Launching the game/q' | tr '\n' '|')
    args=$(tr -d '\0' 2>/dev/null <"$game/launcher_args.txt" || true)
    row="/tmp of $size MiB"
    echo "$row: exit code $code, /tmp used ${at_launch} KiB at the launcher's start, at most $peak KiB seen"
    check "$row: exit code $code, expected 0" '[ "$code" = 0 ]'
    # In order, ending with the launch. A short step can pass between two
    # looks from outside: with 24 MiB both first steps last milliseconds.
    check "$row: steps '$steps'" \
        'case "$steps" in "Initializing memory|Reading files|Launching the game|" | "Initializing memory|Launching the game|" | \
         "Reading files|Launching the game|" | "Launching the game|") true ;; *) false ;; esac'
    check "$row: the data file was not read before the launch" \
        'sed -n "/step: Launching the game/,\$p" "$game/watch.log" | grep -q "bar: 91 of 91"'
    check "$row: launcher command line '$args'" '[ "$args" = "TurbineLauncher.exe -invoker" ]'
    # Wine's own files in its server folder take a few KiB.
    check "$row: /tmp held $at_launch KiB when the launcher started" \
        '[ "$at_launch" -ge 0 ] && [ "$at_launch" -le 4096 ]'
    if [ "$code" != 0 ]; then
        sed 's/^/    /' "$game/watch.log" "$game/wine.log" | tail -n 20
    fi
    rm -rf "$game"
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
