#!/bin/bash
# Runs in the 2 GiB virtual machine as its run.sh (scripts/effect-2g.sh).
# A player's PC: Wine up on a display, a browser left open holding
# BROWSER_MIB (browser_standin), the game's folder with its DATA_MIB data
# file on the system disk. RUNS times, the game stand-in starts:
#   cold   the page cache dropped, no preloader;
#   after  the page cache dropped, then a whole run of preloader.exe;
# and once it is ready, with the game still holding its GAME_MIB, the
# player comes back to the browser. Prints "@@ run" lines for the host.
# With TIMELINE=1, an "after" start is sampled every 250 ms first, on the
# machine as it came up ("@@ sample" lines, and "@@ event" lines for what
# happened when).
set -u
source ./row.env
# The stand-in launcher opens the game's window after a second.
export STANDIN_WINDOW_MS=1000 STANDIN_LIFETIME_MS=3000
source ./wine.sh

game=/root/game
mkdir -p "$game"
cp /in/preloader.exe /in/game_standin.exe /in/watch_run.exe /in/memory_status.exe "$game/"
cp /in/standin_launcher.exe "$game/TurbineLauncher.exe"
head -c $((DATA_MIB * 1048576)) /dev/urandom >"$game/client_gamelogic.dat"
sync
echo "@@ memory_status $(cd "$game" && wine memory_status.exe </dev/null 2>/dev/null | tr -d '\r')"
echo "@@ meminfo $(awk '{ printf "%s %d MiB, ", $1, $2 / 1024 }' /proc/meminfo | head -c 300)"

/in/browser_standin "$BROWSER_MIB" /run/browser.ready >/run/browser.log 2>&1 &
browser=$!
while [ ! -e /run/browser.ready ] && kill -0 $browser 2>/dev/null; do sleep 0.2; done

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
event() { echo "$(now_ms) $*" >>/run/events; }
lines() { wc -l <"$1"; }
drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches; }

# A whole run of the program as a player starts it; prints its milliseconds.
program_run() {
    local start code=0
    start=$(now_ms)
    (cd "$game" && timeout 900 wine preloader.exe) </dev/null >/dev/null 2>&1 || code=$?
    [ "$code" = 0 ] || echo "@@ error preloader.exe exited with $code"
    echo "$(( $(now_ms) - start ))"
}

# The game stand-in starts and gets ready; then the player comes back to
# the browser while the game runs, and the game ends. Prints the game's
# "seconds MiB faults MiB_from_disk swapped_in swapped_out" (pages) and the
# browser's "ms faults".
game_start() {
    rm -f "$game/quit" /run/game.out
    event game
    (cd "$game" && wine game_standin.exe "$GAME_MIB" quit </dev/null >/run/game.out 2>/dev/null) &
    local pid=$! seen
    while [ ! -s /run/game.out ] && kill -0 $pid 2>/dev/null; do sleep 0.1; done
    event ready
    seen=$(lines /run/browser.log)
    kill -USR1 $browser
    while [ "$(lines /run/browser.log)" = "$seen" ] && kill -0 $browser 2>/dev/null; do sleep 0.1; done
    event browser
    touch "$game/quit"
    wait $pid
    echo "$(tr -d '\r' </run/game.out) $(tail -n 1 /run/browser.log | cut -d' ' -f2-)"
}

if [ "${TIMELINE:-0}" = 1 ]; then
    drop_caches
    : >/run/events
    /in/sampler "$game/client_gamelogic.dat" 250 >/run/samples &
    sampler=$!
    sleep 2
    event program
    # Its steps as watch_run sees them, each with the time it was seen.
    (cd "$game" && timeout 900 wine watch_run.exe </dev/null 2>/dev/null) |
        while IFS= read -r line; do event "${line%$'\r'}"; done
    game_start >/dev/null
    sleep 2
    kill $sampler
    sed 's/^/@@ sample /' /run/samples
    sed 's/^/@@ event /' /run/events
fi

paging() { awk '{ v[$1] = $2 } END { print v["pswpin"], v["pswpout"] }' /proc/vmstat; }
for i in $(seq "$RUNS"); do
    drop_caches
    echo "@@ run cold $i 0 $(game_start)"
    drop_caches
    read -r in_before out_before < <(paging)
    program_ms=$(program_run)
    read -r in_after out_after < <(paging)
    echo "@@ program $i $program_ms $((in_after - in_before)) $((out_after - out_before))"
    echo "@@ run after $i $program_ms $(game_start)"
done

echo "@@ oom_kills $(dmesg | grep -c 'Killed process')"
dmesg | grep 'Killed process' | sed 's/^/@@ kernel: /'
