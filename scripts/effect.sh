#!/usr/bin/env bash
# What the program does for a player, measured; not a test (root: it drops
# the page cache and throttles the disk). With the shipped build, Wine's
# /tmp on a tmpfs of its own (as most systems have it) and a 1 GiB data file
# on disk:
#   1. a game stand-in (bench/game_standin.cpp: ReadFile, 1 MiB at a time, from
#      start to end) times its load of the data file cold (page cache
#      dropped), right after a whole run of the program (started as a player
#      starts it, the stand-in launcher as its launcher), and again (the warm
#      floor); on the disk as it is and throttled to THROTTLE_MBS MB/s of
#      reads, a hard disk;
#   2. one run sampled every 100 ms from outside, the page cache first
#      filled by other files and the data file evicted: the step shown,
#      MemFree, Cached and MemAvailable, and the data file's pages in the
#      cache (vmtouch); it prints meminfo before and after the memory step
#      and draws docs/timeline.png with gnuplot.
# Prints a table of medians (min, max) over RUNS runs, for docs/BENCHMARKS.md.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
DATA_MIB=${DATA_MIB:-1024}
RUNS=${RUNS:-5}
THROTTLE_MBS=${THROTTLE_MBS:-150}
[ "$(id -u)" = 0 ] || { echo "effect.sh: needs root (drop_caches, blkio)" >&2; exit 2; }

bash scripts/deps.sh
source scripts/wine-env.sh
rerun_with_private_tmp "$ROOT/scripts/effect.sh" "$@"
need=()
command -v vmtouch >/dev/null || need+=(vmtouch)
command -v gnuplot >/dev/null || need+=(gnuplot-nox)
[ ${#need[@]} = 0 ] || { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null; }
export WINEPREFIX="$ROOT/build/wineprefix-effect-$PRESET_RUN"
cmake --preset "$PRESET_RUN" >/dev/null
cmake --build --preset "$PRESET_RUN" -j2 --target preloader standin_launcher watch_run game_standin >/dev/null
BIN="$ROOT/build/$PRESET_RUN/bin"
WORK="$ROOT/build/effect"
GAME="$WORK/game"
mkdir -p "$GAME"
cp "$BIN/preloader.exe" "$BIN/watch_run.exe" "$BIN/game_standin.exe" "$GAME/"
cp "$BIN/standin_launcher.exe" "$GAME/TurbineLauncher.exe"
DATA="$GAME/client_gamelogic.dat"
[ "$(stat -c %s "$DATA" 2>/dev/null || echo 0)" = $((DATA_MIB * 1048576)) ] ||
    head -c $((DATA_MIB * 1048576)) /dev/urandom >"$DATA"

CGROUP=/sys/fs/cgroup/blkio/preloader-effect
cleanup() {
    stop_wine_and_display
    [ -d "$CGROUP" ] && { echo $$ >/sys/fs/cgroup/blkio/cgroup.procs; rmdir "$CGROUP"; } 2>/dev/null || true
    rm -f "$WORK/filler"
}
trap cleanup EXIT
start_display own
start_wine

drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches; }
# Seconds the game stand-in takes to read the whole file.
game_load() { (cd "$GAME" && "$WINE_RUN" game_standin.exe) | tr -d '\r' | awk '{print $1}'; }
# A whole run as a player starts it; the stand-in launcher opens the game
# window after a second and ends a little later.
program_run() {
    (cd "$GAME" && STANDIN_WINDOW_MS=1000 STANDIN_LIFETIME_MS=3000 "$WINE_RUN" preloader.exe) </dev/null >/dev/null 2>&1
}
stats() { sort -g | awk '{v[NR]=$1} END {printf "%7.3f (%.3f to %.3f)", v[int((NR+1)/2)], v[1], v[NR]}'; }
SAMPLES=$(mktemp -d)
loads() {  # label
    local i file=$SAMPLES/${1//\//_}
    for i in $(seq "$RUNS"); do
        drop_caches
        game_load >>"$file cold"
        drop_caches
        program_run
        game_load >>"$file after"
        game_load >>"$file warm"
    done
    printf "%-40s %s\n" "$1: cold" "$(stats <"$file cold")"
    printf "%-40s %s\n" "$1: after the program" "$(stats <"$file after")"
    printf "%-40s %s\n" "$1: second read (floor)" "$(stats <"$file warm")"
}

echo "$(date -u +%F), $(nproc) cores, $(free -g | awk '/Mem:/ {print $2}') GiB, $("$WINE_RUN" --version), build $PRESET_RUN"
echo "data file: $DATA_MIB MiB on $(findmnt -no FSTYPE -T "$DATA") ($(findmnt -no SOURCE -T "$DATA")); Wine's /tmp: $(findmnt -no FSTYPE -T /tmp)"
echo "game stand-in's load of the data file, seconds: median (min to max) of $RUNS"
loads "disk"

# The same with the disk's reads throttled, for this shell and what it starts.
source_dev=$(findmnt -no SOURCE -T "$DATA")
disk=$(lsblk -ndo PKNAME "$source_dev" 2>/dev/null || true)
majmin=$(lsblk -ndo MAJ:MIN "/dev/${disk:-${source_dev#/dev/}}" | tr -d ' ')
if [ -d /sys/fs/cgroup/blkio ]; then
    mkdir -p "$CGROUP"
    echo "$majmin $((THROTTLE_MBS * 1000000))" >"$CGROUP/blkio.throttle.read_bps_device"
    wineserver -k >/dev/null 2>&1 || true
    echo $$ >"$CGROUP/cgroup.procs"
    start_wine
    loads "disk at $THROTTLE_MBS MB/s"
    wineserver -k >/dev/null 2>&1 || true
    echo $$ >/sys/fs/cgroup/blkio/cgroup.procs
    rmdir "$CGROUP"
    start_wine
else
    echo "(no cgroup v1 blkio controller here: no throttled rows)"
fi

# One run, sampled. Other files fill the page cache first, as a day's use
# does, so that memory is not simply free; the data file starts cold.
drop_caches
# Reading a sparse file's holes fills the cache at memory speed; it leaves
# half a GiB free, less than the memory step needs.
filler_mib=$(awk '/MemFree/ {printf "%d", $2 / 1024 - 512}' /proc/meminfo)
truncate -s "${filler_mib}M" "$WORK/filler"
cat "$WORK/filler" >/dev/null
vmtouch -e "$DATA" >/dev/null
meminfo() { awk '{v[$1] = $2} END {printf "%s %s %s ", v["MemFree:"], v["Cached:"], v["MemAvailable:"]}' /proc/meminfo; }
resident() { vmtouch "$DATA" | awk '/Resident Pages/ {split($3, p, "/"); print p[1] * 4}'; }
LOG="$WORK/watch.log" TIMELINE="$WORK/timeline.dat"
(cd "$GAME" && STANDIN_WINDOW_MS=3000 STANDIN_LIFETIME_MS=60000 "$WINE_RUN" watch_run.exe) </dev/null >"$LOG" 2>/dev/null &
run=$!
start=$(date +%s.%N)
echo "# seconds step MemFree Cached MemAvailable resident (KiB)" >"$TIMELINE"
while kill -0 $run 2>/dev/null; do
    step=$(tr -d '\r' <"$LOG" | sed -n 's/.*step: //p' | tail -n 1)
    case "$step" in "Initializing memory") n=1 ;; "Reading files") n=2 ;; "Launching the game") n=3 ;; *) n=0 ;; esac
    echo "$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.2f", b - a}') $n $(meminfo)$(resident)" >>"$TIMELINE"
    sleep 0.1
done
wait $run || true
wineserver -k >/dev/null 2>&1 || true
rm -f "$WORK/filler"

echo
echo "memory (MiB), /proc/meminfo under $("$WINE_RUN" --version): before the memory step, at its lowest free"
echo "memory while it holds the views, and in the first sample after it"
awk '/^#/ {next}
    $2 == 0 {before = $0}
    $2 == 1 && (!low || $3 < lowest) {low = $0; lowest = $3}
    $2 >= 2 && !after {after = $0}
    END {
        split(before, b); split(low, l); split(after, a)
        printf "%-24s %8s %8s %13s\n", "", "MemFree", "Cached", "MemAvailable"
        printf "%-24s %8d %8d %13d\n", "before", b[3] / 1024, b[4] / 1024, b[5] / 1024
        printf "%-24s %8d %8d %13d\n", "holding the views", l[3] / 1024, l[4] / 1024, l[5] / 1024
        printf "%-24s %8d %8d %13d\n", "after (views released)", a[3] / 1024, a[4] / 1024, a[5] / 1024
    }' "$TIMELINE"

gnuplot -e "data='$TIMELINE'; out='$ROOT/docs/timeline.png'; datamib=$DATA_MIB" scripts/timeline.gp
echo "docs/timeline.png from $(grep -vc '^#' "$TIMELINE") samples"
rm -rf "$SAMPLES"
