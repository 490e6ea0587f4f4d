#!/usr/bin/env bash
# What the program does for a player: the game's start with and without it,
# measured on one of two machines. Not a test: root (it drops the page
# cache, throttles the disk or boots the virtual machine). Appends what it
# measured to bench/results, with the date, the commit and the machine;
# bash bench/figures.sh makes the tables and pictures of docs/BENCHMARKS.md
# and the README from there.
#
#   bash bench/effect/run.sh --machine host
#     This machine, with the shipped build (the 64-bit one where 32-bit Wine
#     cannot run), Wine's /tmp on a tmpfs of its own, a DATA_MIB (1024) data
#     file on disk:
#     1. the game stand-in (game_standin.cpp: ReadFile, 1 MiB at a time, from
#        start to end) times its load of the data file cold (page cache
#        dropped), right after a whole run of the program (started as a
#        player starts it, the stand-in launcher as its launcher; the run
#        timed too), and again (the warm floor); on the disk as it is and
#        throttled to THROTTLE_MBS (150) MB/s of reads, a hard disk; RUNS (5)
#        times each: bench/results/effect-host.tsv;
#     2. one run sampled every 100 ms from outside, the page cache first
#        filled by other files and the data file evicted: the step shown,
#        MemFree, Cached and MemAvailable, and the data file's pages in the
#        cache (vmtouch): bench/results/timeline-host.tsv, for
#        docs/timeline.png (timeline-host.gp) and the memory before, during
#        and after the memory step.
#     Keeps its game folder in build/effect and its Wine prefix in
#     build/wineprefix-effect-*. About 10 minutes.
#
#   bash bench/effect/run.sh --machine vm [DISK/SWAP_MIB/SCENARIO,... ...]
#     The PC the program is for: the 2 GiB virtual machine of
#     systems/vm/vm.sh (Debian 13, Wine 10, /tmp a tmpfs of half the RAM),
#     its disk the hard-disk model (DISK hdd: one 7200 rpm disk for system
#     and swap), the same model as an SSD (ssd) or the host's disk as it is
#     (host), a game whose data file is DATA_MIB (1024)
#     and which builds GAME_MIB (512) of its own memory as it loads it
#     (game_standin.cpp). One boot per argument; in each, per SCENARIO
#     (PATTERN:BROWSER, PATTERN sweep or scatterN, the game's reading;
#     BROWSER browser, one left open holding BROWSER_MIB (800,
#     browser_standin.c), or none), RUNS (3) times (guest.sh), each of
#     STARTS (cold after warm; "after warm" measures the side with the
#     program again, after a change to it): the game stand-in started cold
#     (page cache dropped, no preloader), right after a whole run of
#     preloader.exe (after), and warm right after that, each after the
#     launcher (alone, or run by preloader.exe); the player back in the
#     browser each time while the game runs. Unless given:
#       hdd/1024/scatter30:browser,scatter30:none,sweep:browser
#       hdd/0/scatter30:browser  ssd/1024/scatter30:browser
#     The guest runs on one clock at 2^ICOUNT (5) ns an instruction
#     (vm.sh --icount) and the disk's times (while the starts run), the
#     launcher's wait, the program's re-read period (a build of its own,
#     rewarm_ms in the rows) and how often watch_run.exe looks at the
#     program (poll_ms) are stretched DILATE (45.9) fold: a PC's pace, as
#     bench/pace/run.sh measured it at 16 ns (22.95), for twice as long an
#     instruction (check-clock.sh: at 16 ns this host fell behind on
#     process starts); bench/figures.sh divides every time by
#     DILATE. With ICOUNT= DILATE=1, the processor as TCG runs it, and the
#     disk in real time. The first boot also samples one more start
#     (sampler.c) for docs/timeline-2g.png, before its runs, unless
#     TIMELINE=0. Each boot's rows go to bench/results as it ends, so the
#     boots can run one at a time (LIMIT seconds, a day, ends a boot early;
#     the starts it finished are kept); the consoles, with the host's stamps and
#     the disk model's totals beside them, stay in build/effect-vm-icountN-
#     dilateK. On one clock every start takes DILATE times a PC's time: at
#     16 ns the hard disk with the browser closed took 7 minutes to come
#     up, 9 for the sampled start and 20 a run of cold, after and warm.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
[ "${1:-}" = --machine ] && [ "${2:-}" = host -o "${2:-}" = vm ] ||
    { echo "usage: run.sh --machine host | --machine vm [DISK/SWAP_MIB/SCENARIO,... ...]" >&2; exit 2; }
machine=$2
shift 2
RUNS=${RUNS:-$([ "$machine" = vm ] && echo 3 || echo 5)}
STARTS=${STARTS:-cold after warm}
DATA_MIB=${DATA_MIB:-1024}
[ "$(id -u)" = 0 ] || { echo "run.sh: needs root (drop_caches, blkio, the virtual machine)" >&2; exit 2; }

bash scripts/deps.sh
[ "$machine" = host ] && ! command -v vmtouch >/dev/null &&
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends vmtouch >/dev/null; }

effect_on_host() {
    THROTTLE_MBS=${THROTTLE_MBS:-150}
    source systems/wine.sh
    rerun_with_private_tmp "$ROOT/bench/effect/run.sh" --machine host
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
    # window after a second and ends a little later. Prints its seconds and
    # exit code.
    program_run() {
        local start=$EPOCHREALTIME code=0
        (cd "$GAME" && STANDIN_WINDOW_MS=1000 STANDIN_LIFETIME_MS=3000 "$WINE_RUN" preloader.exe) </dev/null >/dev/null 2>&1 ||
            code=$?
        echo "$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }') $code"
    }
    local results="$ROOT/bench/results/effect-host.tsv" context
    mkdir -p "$ROOT/bench/results"
    [ -s "$results" ] || printf 'date\tcommit\thost\twine\tbuild\tdisk\trun\tcold_s\tprogram_s\tprogram_exit\tafter_s\twarm_s\n' >"$results"
    context=$(printf '%s\t%s\t%s\t%s\t%s' "$(date -u +%F)" "$(git rev-parse --short HEAD)" \
        "$(nproc) cores, $(free -g | awk '/Mem:/ {print $2}') GiB, $(findmnt -no FSTYPE -T "$DATA") disk, /tmp $(findmnt -no FSTYPE -T /tmp)" \
        "$("$WINE_RUN" --version)" "$PRESET_RUN")
    loads() {  # disk
        local i cold program after warm
        for i in $(seq "$RUNS"); do
            drop_caches
            cold=$(game_load)
            drop_caches
            program=$(program_run)
            after=$(game_load)
            warm=$(game_load)
            printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$context" "$1" "$i" "$cold" "${program/ /$'\t'}" "$after	$warm" >>"$results"
        done
    }
    loads "as it is"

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
        loads "$THROTTLE_MBS MB/s"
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
    { echo "# $(date -u +%F), $(git rev-parse --short HEAD), $("$WINE_RUN" --version), data file $DATA_MIB MiB"
      cat "$TIMELINE"; } >"$ROOT/bench/results/timeline-host.tsv"
    echo "appended to $results, bench/results/timeline-host.tsv; bash bench/figures.sh makes the tables"
}

# Boots the machine once per boot of effect_on_vm, keeps each console and
# appends its rows to the kept results.
boot_all() {
    # The program's 10 s re-read timer does not stretch with the guest's
    # pace: the starts take a build whose period is DILATE times that, the
    # shipped build in all else.
    local build="$ROOT/build/win32" period=
    [ "$rewarm_ms" = 10000 ] || { build+="-rewarm$rewarm_ms"; period=$rewarm_ms; }
    # The rows name the commit that was built, not the one checked out as they end.
    commit=$(git rev-parse --short HEAD)
    cmake --preset win32 -B "$build" -DREWARM_PERIOD_BENCH_MS="$period" >/dev/null
    cmake --build "$build" -j2 --target preloader standin_launcher watch_run game_standin memory_status \
        browser_standin sampler >/dev/null
    local bin="$build/bin"
    mkdir -p "$out"
    folder=$(mktemp -d /var/tmp/preloader-effect.XXXXXX)
    trap 'rm -rf "$folder"' EXIT
    for file in preloader.exe standin_launcher.exe watch_run.exe game_standin.exe memory_status.exe browser_standin sampler; do
        cp "$bin/$file" "$folder/"
    done
    cp "$ROOT/bench/effect/guest.sh" "$folder/run.sh"
    # The data file comes with the disk: made here in seconds, not in the guest.
    local data="$out/client_gamelogic.dat"
    [ "$(stat -c %s "$data" 2>/dev/null)" = $((DATA_MIB * 1048576)) ] || head -c $((DATA_MIB * 1048576)) /dev/urandom >"$data"

    for boot in "${boots[@]}"; do
        IFS=/ read -r disk swap scenarios <<<"$boot"
        timeline=0
        [ "$boot" = "${boots[0]}" ] && [ "${TIMELINE:-1}" = 1 ] && timeline=1
        printf 'RUNS=%s\nSTARTS="%s"\nDATA_MIB=%s\nGAME_MIB=%s\nBROWSER_MIB=%s\nTIMELINE=%s\nDILATE=%s\nSCENARIOS="%s"\n' \
            "$RUNS" "$STARTS" "$DATA_MIB" "$GAME_MIB" "$BROWSER_MIB" "$timeline" "$DILATE" "${scenarios//,/ }" >"$folder/row.env"
        # The model's times stretched only while the starts run (guest.sh says when).
        options=()
        case "$disk" in
        hdd | ssd) options=(--disk "$disk") ;;
        host) [ "$DILATE" = 1 ] || { echo "run.sh: the host's disk cannot be dilated" >&2; exit 2; } ;;
        *) echo "run.sh: unknown disk $disk" >&2; exit 2 ;;
        esac
        [ -n "$ICOUNT" ] && options+=(--icount "$ICOUNT")
        echo "$(date -u +%T) booting: $disk, swap $swap MiB: ${scenarios//,/, }"
        log="$out/$disk-swap-$swap.log"
        bash "$ROOT/systems/vm/vm.sh" run --swap "$swap" "${options[@]}" --limit "$LIMIT" \
            --file "$data=/root/game/client_gamelogic.dat" "$folder" "$log" || true
        tr -d '\r' <"$log" | grep -E '^@@ (memory_status|data_file|error|oom_kills|kernel)' || true
        [ -e "$log.disk" ] && echo "the disk model served: $(cat "$log.disk")"
        keep "$disk" "$swap" "$timeline" "$log"
    done
}

# A boot's rows into bench/results: effect.tsv, one a start (cold, after,
# warm), and effect-steps.tsv, one a line of the program's steps; its
# timeline's samples into timeline-2g.tsv; and where something went wrong
# (an exit code not 0, an OOM kill, a browser gone, a guest late by more
# than 5 %), its whole console, the kernel's messages included, into
# findings/. Times stay the guest's milliseconds, and K says how many of
# them make a PC's; the model's busy seconds are a PC's; late_pct is how
# much longer the host's clock ran than the guest's over the start or step.
keep() {  # disk swap timeline log
    local results="$ROOT/bench/results" context host
    mkdir -p "$results"
    host=$(bash "$ROOT/systems/vm/vm.sh" host)
    # One clock runs one processor (vm.sh), TCG two.
    context=$(printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s' "$(date -u +%F)" "$commit" "$host" \
        "$(tr -d '\r' <"$4" | sed -n 's/^@@ wine //p' | head -n 1)" "${ICOUNT:--}" "$DILATE" "$([ -n "$ICOUNT" ] && echo 1 || echo 2)" \
        "$rewarm_ms" "$(awk -v k="$DILATE" 'BEGIN { printf "%.0f", 20 * k }')" "$1" "$2")
    [ -s "$results/effect.tsv" ] || printf '%s\n' "date commit host wine shift K cpus rewarm_ms poll_ms disk swap_mib data_mib game_mib browser_mib" \
        "scenario kind run first_ms ready_ms game_s game_mib faults from_disk_mib swapped_in_pages" \
        "swapped_out_pages requests kib busy_ms back_ms back_faults game_exit first_model_s game_model_s late_pct" |
        tr '\n' ' ' | sed 's/ $/\n/; s/ /\t/g' >"$results/effect.tsv"
    [ -s "$results/effect-steps.tsv" ] || printf '%s\n' "date commit host wine shift K cpus rewarm_ms poll_ms disk swap_mib scenario run" \
        "step ms requests kib busy_ms swapped_in_pages swapped_out_pages exit model_s late_pct" |
        tr '\n' ' ' | sed 's/ $/\n/; s/ /\t/g' >"$results/effect-steps.tsv"
    local stamped="$4.host" before
    [ -s "$stamped" ] || { echo "run.sh: $4 has no host stamps" >&2; return; }
    before=$(wc -l <"$results/effect.tsv")
    tr -d '\r' <"$stamped" | awk -v OFS='\t' -v context="$context" -v sizes="$DATA_MIB	$GAME_MIB	$BROWSER_MIB" \
        -v starts="$results/effect.tsv" -v steps="$results/effect-steps.tsv" '
        # Each line ends "[@cpu C] @guest G @host H @busy B"; the fields before are the guest'"'"'s.
        {
            g = h = b = ""
            for (i = NF - 1; i > 2; i -= 2) {
                if ($i == "@guest") { g = $(i + 1); n = i - 1 }
                else if ($i == "@cpu") n = i - 1
                else if ($i == "@host") { h = $(i + 1); n = i - 1 }
                else if ($i == "@busy") { b = $(i + 1); n = i - 1 }
                else break
            }
        }
        function late(g0, h0) { return g > g0 ? sprintf("%.1f", ((h - h0) - (g - g0)) / (g - g0) * 100) : "-" }
        function busy(b0) { return b != "-" && b0 != "-" && b0 != "" ? sprintf("%.3f", b - b0) : "-" }
        $2 == "begin" { key = $3 " " $4 " " $5; G[key] = g; H[key] = h; B[key] = b; lg = g; lh = h; lb = b }
        $2 == "game" { key = $3 " " $4 " " $5; BG[key] = b }
        $2 == "ready" { key = $3 " " $4 " " $5; BR[key] = b }
        $2 == "run" {
            key = $3 " " $4 " " $5
            row = $3
            for (i = 4; i <= n; i++) row = row OFS $i
            print context, sizes, row, busy(B[key]) == "-" ? "-" : sprintf("%.3f", BG[key] - B[key]),
                  BR[key] == "" ? "-" : sprintf("%.3f", BR[key] - BG[key]), late(G[key], H[key]) >> starts
        }
        $2 == "step" || $2 == "program" {
            # "step SCENARIO I STEP ms ..." or "program SCENARIO I ms ... code"
            if ($2 == "step") { step = $5; first = 6; code = "-" }
            else { step = "whole"; first = 5; code = $n; n-- }
            row = $3 OFS $4 OFS step
            for (i = first; i <= n; i++) row = row OFS $i
            if ($2 == "program") {
                k = $3 " after " $4
                print context, row, code, busy(B[k]), late(G[k], H[k]) >> steps
            } else
                print context, row, code, busy(lb), late(lg, lh) >> steps
            lg = g; lh = h; lb = b
        }'
    if [ "$3" = 1 ]; then
        timeline "$4" >"$results/timeline-2g.tsv"
    fi
    if tr -d '\r' <"$4" | grep -qE '^@@ (error|kernel)' ||
       awk -F'\t' -v before="$before" 'NR > before && $NF != "-" && $NF > 5 { bad = 1 } END { exit !bad }' \
           "$results/effect.tsv"; then
        mkdir -p "$results/findings"
        local name="$(date -u +%F)-$commit-$1-swap-$2.log"
        cp "$4" "$results/findings/$name"
        echo "found: see bench/results/findings/$name"
    fi
}

# The sampled start of a console: each sample with what was going on then,
# in a PC's seconds.
timeline() {  # log
    local k
    k=$(tr -d '\r' <"$1" | awk '$2 == "pace" && $3 == "dilate" { k = $4 } END { print k ? k : 1 }')
    echo "# $(date -u +%F), $commit, $(basename "$1" .log), K $k"
    tr -d '\r' <"$1" | awk -v k="$k" '
        $1 != "@@" { next }
        $2 == "event" { time[++events] = $3; what[events] = $0 }
        $2 == "sample" { sample[++samples] = $0 }
        END {
            print "# seconds phase MemFree Cached MemAvailable swap_used data_file_cached (KiB) seconds_to_next"
            split(sample[1], first)
            for (s = 1; s <= samples; s++) {
                n = split(sample[s], v)
                while (next_event < events && time[next_event + 1] <= v[3]) {
                    e = what[++next_event]
                    if (e ~ /step: Initializing memory/) phase = 1
                    else if (e ~ /step: Reading files/) phase = 2
                    else if (e ~ /step: Launching the game/) phase = 3
                    else if (e ~ /exit code/) phase = 0
                    else if (e ~ / game$/) phase = 4
                    else if (e ~ / ready$/) phase = 5
                    else if (e ~ / browser$/) phase = 0
                }
                line[s] = sprintf("%.2f %d %s %s %s %s %s", (v[3] - first[3]) / 1000 / k, phase, v[4], v[5], v[6], v[7], v[8])
                at[s] = v[3]
            }
            # Last, the time to the next sample: the width of its band.
            for (s = 1; s <= samples; s++)
                printf "%s %.3f\n", line[s], (s < samples ? (at[s + 1] - at[s]) / 1000 : 0.25) / k
        }'
}

effect_on_vm() {
    GAME_MIB=${GAME_MIB:-512}
    BROWSER_MIB=${BROWSER_MIB:-800}
    # One clock at 32 ns an instruction, which this host keeps up with even
    # on process starts, and the disk's times K-fold: a PC's pace;
    # ICOUNT= DILATE=1 for the processor as TCG runs it.
    ICOUNT=${ICOUNT-5} DILATE=${DILATE-45.9}
    rewarm_ms=$(awk -v k="$DILATE" 'BEGIN { printf "%.0f", 10000 * k }')
    # A boot that would outlast a sitting can be cut short: the starts it
    # finished are kept.
    LIMIT=${LIMIT:-86400}
    local boots=("$@")
    [ ${#boots[@]} -gt 0 ] ||
        boots=(hdd/1024/scatter30:browser,scatter30:none,sweep:browser hdd/0/scatter30:browser
               ssd/1024/scatter30:browser)
    out="$ROOT/build/effect-vm"
    [ -z "$ICOUNT" ] || out+="-icount$ICOUNT-dilate$DILATE"
    boot_all
    echo "kept in bench/results; bash bench/figures.sh makes the tables and docs/timeline-2g.png"
}

effect_on_$machine "$@"
