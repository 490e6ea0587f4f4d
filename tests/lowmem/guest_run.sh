#!/bin/bash
# Runs in the virtual machine (as its run.sh): Wine and its services up on a
# display, the other program holding OTHER_MIB of its data if asked, then the
# program started in a game folder as a player starts it. Samples /tmp and
# the memory every 200 ms, and prints what the host checks as "@@ key value"
# lines. Settings in row.env: OTHER_MIB, HOT_FILE_MIB (a file that the other
# program keeps reading, 0 for none), DATA_MIB, PROGRAM_LIMIT (seconds).
# Keeps nothing; a minute or two under TCG.
set -u
source ./row.env
export STANDIN_WINDOW_MS=1000 STANDIN_LIFETIME_MS=10000
source ./wine.sh

game=/root/game
mkdir -p "$game"
cp /in/preloader.exe "$game/"
cp /in/standin_launcher.exe "$game/TurbineLauncher.exe"
head -c $((DATA_MIB * 1048576)) /dev/urandom >"$game/client_gamelogic.dat"

other=
if [ "$OTHER_MIB" -gt 0 ]; then
    hot=()
    if [ "${HOT_FILE_MIB:-0}" -gt 0 ]; then
        head -c $((HOT_FILE_MIB * 1048576)) /dev/urandom >/root/hot
        hot=(/root/hot)
    fi
    /in/other_program "$OTHER_MIB" /run/other.ready "${hot[@]}" >/run/other.log 2>&1 &
    other=$!
    while [ ! -e /run/other.ready ] && kill -0 $other 2>/dev/null; do sleep 0.2; done
fi

meminfo() { awk '{ v[$1] = $2 } END { printf "%d %d %d %d\n", v["MemAvailable:"] / 1024, v["SwapFree:"] / 1024, v["Shmem:"] / 1024, v["Active(file):"] / 1024 }' /proc/meminfo; }
tmp_used() { df --output=used -m /tmp | tail -n 1; }
read -r avail swap shmem active_file < <(meminfo)
echo "@@ before available=$avail swap_free=$swap shmem=$shmem active_file=$active_file tmp_size=$(df --output=size -m /tmp | tail -n 1 | tr -d ' ')"
tmp_before=$(tmp_used)

# One line per sample: seconds since the start, /tmp used, MemAvailable,
# SwapFree, whether the launcher has started.
sample() {
    local start=$1
    while :; do
        read -r avail swap shmem _ < <(meminfo)
        echo "$(( $(date +%s%N) / 1000000 - start )) $(tmp_used) $avail $swap $([ -e "$game/launcher_pid.txt" ] && echo 1 || echo 0)"
        sleep 0.2
    done
}
# Pages read back from disk and swap: how much the machine thrashed.
vmstat() { awk '{ v[$1] = $2 } END { print v["pgmajfault"], v["pswpin"], v["pswpout"] }' /proc/vmstat; }
read -r faults_before swapin_before swapout_before < <(vmstat)
start=$(( $(date +%s%N) / 1000000 ))
sample $start >/run/samples &
sampler=$!
code=0
(cd "$game" && timeout "$PROGRAM_LIMIT" wine preloader.exe </dev/null >/dev/null 2>/run/wine.log) || code=$?
kill $sampler
read -r faults swapin swapout < <(vmstat)
echo "@@ exit_code $code"
echo "@@ major_faults $((faults - faults_before)) swapped_in $((swapin - swapin_before)) swapped_out $((swapout - swapout_before))"
echo "@@ launcher_args $(tr -d '\0' <"$game/launcher_args.txt" 2>/dev/null)"
awk -v base="$tmp_before" '
    $5 == 1 && !launched { launched = $1 }
    $2 - base > peak { peak = $2 - base }
    min == "" || $3 < min { min = $3 }
    END {
        printf "@@ seconds_to_launcher %s\n", launched ? launched / 1000 : -1
        printf "@@ step_mib %d\n", peak
        printf "@@ min_available %d\n", min
    }' /run/samples

if [ -n "$other" ]; then
    sleep 1
    kill -USR1 $other 2>/dev/null
    status=0
    wait $other || status=$?
    echo "@@ other_status $status"
    sed 's/^/@@ other: /' /run/other.log
fi
echo "@@ oom_kills $(dmesg | grep -c 'Killed process')"
dmesg | grep 'Killed process' | sed 's/^/@@ kernel: /'
sed 's/^/@@ wine: /' /run/wine.log | tail -n 5
sed 's/^/@@ sample: /' /run/samples
