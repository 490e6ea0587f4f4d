#!/bin/bash
# The work that sets a machine's pace, timed RUNS times, in a folder GAME
# made from the programs in BIN: a Wine process's start (memory_status.exe,
# Wine's services already up), a whole run of preloader.exe over a cached
# DATA_MIB data file (each step's time as watch_run.exe sees it, the
# stand-in launcher opening the game's window after 1 s), and the game
# stand-in's warm start (30 % of the file in scattered records, GAME_MIB of
# its own memory, the file cached). Wine must be up on a display. Prints one
# "@@ pace WHAT MS @guest T" line a figure, T the clock when it ended; about
# a minute natively, 10 to 40 under emulation. Run by run.sh, natively and in
# the virtual machine, where the data file is written before the boot.
set -u
BIN=${BIN:-/in} GAME=${GAME:-/root/game} RUNS=${RUNS:-5} DATA_MIB=${DATA_MIB:-1024} GAME_MIB=${GAME_MIB:-512}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

mkdir -p "$GAME"
cp "$BIN/preloader.exe" "$BIN/watch_run.exe" "$BIN/game_standin.exe" "$BIN/memory_status.exe" "$GAME/"
cp "$BIN/standin_launcher.exe" "$GAME/TurbineLauncher.exe"
[ "$(stat -c %s "$GAME/client_gamelogic.dat" 2>/dev/null || echo 0)" = $((DATA_MIB * 1048576)) ] ||
    head -c $((DATA_MIB * 1048576)) /dev/urandom >"$GAME/client_gamelogic.dat"
cd "$GAME"
export STANDIN_WINDOW_MS=1000 STANDIN_LIFETIME_MS=3000

# The steps of one run, from the moment each shows to the next, and to the exit.
program_steps() {
    local last= since line t
    # Stamped as each line arrives: nothing may buffer between.
    wine watch_run.exe </dev/null 2>/dev/null | while IFS= read -r line; do
        t=$(now_ms) line=${line%$'\r'}
        case "$line" in
        *"step: Initializing memory") [ -n "$last" ] || { last=memory since=$t; } ;;
        *"step: Reading files") echo "@@ pace $last $((t - since)) @guest $t"; last=reading since=$t ;;
        *"step: Launching the game") echo "@@ pace $last $((t - since)) @guest $t"; last=launching since=$t ;;
        *"exit code: "*) echo "@@ pace $last $((t - since)) @guest $t"; echo "@@ pace exit ${line##* }" ;;
        esac
    done
}

# A first run of each, not counted: the machine gives memory out slowly the
# first time, and Wine loads its libraries.
cat client_gamelogic.dat >/dev/null
program_steps >/dev/null
while pgrep -f TurbineLauncher.exe >/dev/null; do sleep 0.1; done
for i in $(seq "$RUNS"); do
    start=$(now_ms)
    wine memory_status.exe </dev/null >/dev/null 2>&1
    echo "@@ pace wine_start $(( $(now_ms) - start )) @guest $(now_ms)"
    cat client_gamelogic.dat >/dev/null
    program_steps
    # A launcher still showing its window would end the next run's wait at once.
    while pgrep -f TurbineLauncher.exe >/dev/null; do sleep 0.1; done
    cat client_gamelogic.dat >/dev/null
    seconds=$(wine game_standin.exe --scatter 30 "$GAME_MIB" </dev/null 2>/dev/null | tr -d '\r' | awk '{ print $1 }')
    echo "@@ pace game_warm $(awk -v s="$seconds" 'BEGIN { printf "%d", s * 1000 }') @guest $(now_ms)"
done
