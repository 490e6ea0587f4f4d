#!/bin/bash
# Runs in the 2 GiB virtual machine as its run.sh (run.sh --machine vm).
# Keeps nothing: the game folder is made on the guest's scratch disk and
# everything goes out on the console; 10 to 120 minutes a boot.
# A player's PC: Wine up on a display, the game's folder with its DATA_MIB
# data file on the system disk (written there before the boot, else made
# here). For each of SCENARIOS ("PATTERN:BROWSER",
# PATTERN sweep or scatterN for the game stand-in's reading, BROWSER
# browser for a browser left open holding BROWSER_MIB, or none), RUNS
# times, the game stand-in starts, each of STARTS (cold after warm):
#   cold   the page cache dropped, no preloader;
#   after  the page cache dropped, then a whole run of preloader.exe;
#   warm   right after, its file as cached as memory lets it be;
# and once it is ready, with the game still holding its GAME_MIB, the
# player comes back to the browser. Each start is preceded by what a player
# starts first: the launcher alone (cold, warm) or preloader.exe, which runs
# it (after); so the launcher's own time counts on both sides, Wine's start
# too (no Wine server runs as a start begins). Prints "@@ run"
# lines for the host, and "@@ step" lines for each step of the program's
# runs, each stamped with the guest's clock ("@guest MS"). With DILATE (1)
# above 1 the disk's times ("@@ dilate", only while the starts run) and the
# stand-in launcher's wait are DILATE times a PC's, for a processor as much
# slower: the host divides every time by it. watch_run.exe looks at the
# program as often as it would on a PC.
# With TIMELINE=1, an "after" start of the first scenario is sampled every
# 250 ms first, on the machine as it came up ("@@ sample" lines, and
# "@@ event" lines for what happened when).
set -u
source ./row.env
# The stand-in launcher opens the game's window after a PC's second.
DILATE=${DILATE:-1} STARTS=${STARTS:-cold after warm}
window_ms=$(awk -v k="$DILATE" 'BEGIN { printf "%d", 1000 * k }')
export STANDIN_WINDOW_MS=$window_ms STANDIN_LIFETIME_MS=$((window_ms * 3 / 2))
export WATCH_RUN_POLL_MS=$(awk -v k="$DILATE" 'BEGIN { printf "%.0f", 20 * k }')
# A program's run that takes a PC 15 minutes has hung.
limit=$((900 * ${DILATE%.*}))
source ./wine.sh
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# A line for the host, straight to the console also from inside $(...).
exec 3>&1
# With the guest's processor time so far (ticks computing/idle/waiting for
# the disk): whether a late stretch computed or waited.
say() {
    local c u n s i w rest
    read -r c u n s i w rest </proc/stat
    echo "@@ $* @cpu $((u + n + s))/$i/$w @guest $(now_ms)" >&3
}

game=/root/game
mkdir -p "$game"
cp /in/preloader.exe /in/game_standin.exe /in/watch_run.exe /in/memory_status.exe "$game/"
cp /in/standin_launcher.exe "$game/TurbineLauncher.exe"
[ "$(stat -c %s "$game/client_gamelogic.dat" 2>/dev/null)" = $((DATA_MIB * 1048576)) ] ||
    head -c $((DATA_MIB * 1048576)) /dev/urandom >"$game/client_gamelogic.dat"
sync
echo "@@ wine $(wine --version)"
echo "@@ memory_status $(cd "$game" && wine memory_status.exe </dev/null 2>&1 | tr -d '\r' | tr '\n' ' ')"
echo "@@ meminfo $(awk '{ printf "%s %d MiB, ", $1, $2 / 1024 }' /proc/meminfo | head -c 300)"
echo "@@ data_file $(filefrag "$game/client_gamelogic.dat" 2>/dev/null)"

browser=
start_browser() {
    [ -n "$browser" ] && return
    rm -f /run/browser.ready
    /in/browser_standin "$BROWSER_MIB" /run/browser.ready >/run/browser.log 2>&1 &
    browser=$!
    while [ ! -e /run/browser.ready ] && kill -0 $browser 2>/dev/null; do sleep 0.2; done
}
stop_browser() {
    [ -z "$browser" ] && return
    kill $browser
    wait $browser 2>/dev/null
    browser=
}

event() { echo "$(now_ms) $*" >>/run/events; }
# What a Wine process that failed said on its way out.
said() { tail -n 20 "$1" | tr -d '\r' | sed 's/^/@@ stderr: /' >&3; }
lines() { wc -l <"$1"; }
drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches; }
# Every start begins as a player's click, with no Wine server running: the
# last one lingers a while after its last program, and a start that meets
# it on its way out fails ("cannot connect").
server_gone() { timeout $limit wineserver -w; }
# What the system and swap disks served so far: requests, KiB, ms busy.
disk_served() {
    awk '$3 ~ /^vd[ac]$/ { requests += $4 + $8; kib += ($6 + $10) / 2; busy += $13 }
         END { print requests + 0, kib + 0, busy + 0 }' /proc/diskstats
}

paging() { awk '{ v[$1] = $2 } END { print v["pswpin"], v["pswpout"] }' /proc/vmstat; }
# Sets delta to the milliseconds, what the disks served and what swap moved
# since the last call ("ms requests KiB busy_ms swapped_in swapped_out").
mark=() delta=
since_mark() {
    local now d p
    now=$(now_ms)
    read -r -a d < <(disk_served)
    read -r -a p < <(paging)
    if [ ${#mark[@]} -gt 0 ]; then
        delta="$((now - mark[0])) $((d[0] - mark[1])) $((d[1] - mark[2])) $((d[2] - mark[3]))"
        delta+=" $((p[0] - mark[4])) $((p[1] - mark[5]))"
    fi
    mark=("$now" "${d[@]}" "${p[@]}")
}

# A whole run of the program as a player starts it, watched by watch_run.exe;
# says "step LABEL STEP ms requests KiB busy_ms swapped_in swapped_out" for
# the start (up to its window) and each step, then "program LABEL ms ...
# exit_code" for the whole run, and sets program_ms. Its output is read as
# it comes, stamped on arrival.
program_ms=
program_run() {
    local label=$1 step=start line code=
    mark=()
    since_mark
    local begin=("${mark[@]}")
    while IFS= read -r line; do
        line=${line%$'\r'}
        case "$line" in
        *"step: Initializing memory" | *"step: Reading files" | *"step: Launching the game" | *"exit code: "*)
            since_mark
            say "step $label $step $delta"
            case "$line" in
            *memory) step=memory ;; *files) step=reading ;; *game) step=launching ;; *) code=${line##* } ;;
            esac ;;
        esac
    done < <(cd "$game" && timeout $limit wine watch_run.exe </dev/null 2>/dev/null)
    [ "$code" = 0 ] || say "error preloader.exe exited with ${code:-nothing}"
    mark=("${begin[@]}")
    since_mark
    say "program $label $delta ${code:--}"
    program_ms=${delta%% *}
}

# The launcher alone, as a player starts it without preloader: up to the
# game's window (it ends as the window opens); sets launcher_ms.
launcher_run() {
    local start code=0
    start=$(now_ms)
    (cd "$game" && STANDIN_LIFETIME_MS=$window_ms timeout $limit wine TurbineLauncher.exe -invoker) \
        </dev/null >/dev/null 2>/run/launcher.err || code=$?
    launcher_ms=$(( $(now_ms) - start ))
    [ $code = 0 ] || { say "error the launcher exited with $code"; said /run/launcher.err; }
}

# The game stand-in starts (PATTERN) and gets ready; then the player comes
# back to the browser, if there is one, while the game runs, and the game
# ends. Prints the milliseconds from the start command to ready, the game's
# own "seconds MiB faults MiB_from_disk swapped_in swapped_out" (pages),
# what the disks served meanwhile ("requests KiB busy_ms"), the browser's
# "ms faults" (- - without one) and the game's exit code. Says "game" and
# "ready" with the LABEL as they happen, and "error" for a browser that
# is gone.
game_start() {
    local pattern=$1 label=$2 start pid seen args=() d0 d1 code=0
    [ "$pattern" = sweep ] || args=(--scatter "${pattern#scatter}")
    rm -f "$game/quit" /run/game.out
    event game
    say "game $label"
    read -r -a d0 < <(disk_served)
    start=$(now_ms)
    (cd "$game" && wine game_standin.exe "${args[@]}" "$GAME_MIB" quit </dev/null >/run/game.out 2>/run/game.err) &
    pid=$!
    while [ ! -s /run/game.out ] && kill -0 $pid 2>/dev/null; do sleep 0.1; done
    local wall=$(( $(now_ms) - start ))
    read -r -a d1 < <(disk_served)
    event ready
    say "ready $label"
    local back="- -"
    if [ -n "$browser" ]; then
        seen=$(lines /run/browser.log)
        kill -USR1 $browser
        while [ "$(lines /run/browser.log)" = "$seen" ] && kill -0 $browser 2>/dev/null; do sleep 0.1; done
        back=$(tail -n 1 /run/browser.log | cut -d' ' -f2-)
        event browser
        kill -0 $browser 2>/dev/null || say "error the browser is gone: $(tail -n 1 /run/browser.log)"
    fi
    touch "$game/quit"
    wait $pid || code=$?
    [ $code = 0 ] || { say "error the game stand-in exited with $code"; said /run/game.err; }
    # A game that never got ready printed none of its six figures.
    local figures
    figures=$(tr -d '\r' </run/game.out)
    [ -n "$figures" ] || figures="- - - - - -"
    echo "$wall $figures $((d1[0] - d0[0])) $((d1[1] - d0[1])) $((d1[2] - d0[2])) $back $code"
}

scenarios=($SCENARIOS)
# The disk's times stretched only while the starts run; a second for the
# host to switch the model.
say "dilate $DILATE"
sleep 1
if [ "${TIMELINE:-0}" = 1 ]; then
    pattern=${scenarios[0]%:*}
    [ "${scenarios[0]#*:}" = browser ] && start_browser
    server_gone
    drop_caches
    : >/run/events
    /in/sampler "$game/client_gamelogic.dat" 250 >/run/samples &
    sampler=$!
    sleep 2
    event program
    # Its steps as watch_run sees them, each with the time it was seen.
    (cd "$game" && timeout $limit wine watch_run.exe </dev/null 2>/dev/null) |
        while IFS= read -r line; do event "${line%$'\r'}"; done
    game_start "$pattern" timeline >/dev/null
    sleep 2
    kill $sampler
    sed 's/^/@@ sample /' /run/samples
    sed 's/^/@@ event /' /run/events
fi

echo "@@ pace dilate $DILATE"
for scenario in "${scenarios[@]}"; do
    pattern=${scenario%:*}
    if [ "${scenario#*:}" = browser ]; then start_browser; else stop_browser; fi
    for i in $(seq "$RUNS"); do
        for kind in $STARTS; do
            server_gone
            say "begin $scenario $kind $i"
            case $kind in
            cold) drop_caches; launcher_run; first=$launcher_ms ;;
            after) drop_caches; program_run "$scenario $i"; first=${program_ms:-0} ;;
            warm) launcher_run; first=$launcher_ms ;;
            esac
            say "run $scenario $kind $i $first $(game_start "$pattern" "$scenario $kind $i")"
        done
    done
done
say "dilate 1"

echo "@@ oom_kills $(dmesg | grep -c 'Killed process')"
dmesg | grep 'Killed process' | sed 's/^/@@ kernel: /'
