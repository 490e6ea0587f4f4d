#!/usr/bin/env bash
# What the program does for a player: the game's start with and without it,
# measured on one of two machines. Not a test: root (it drops the page
# cache, throttles the disk or boots the virtual machine). Prints tables of
# median (min to max) for docs/BENCHMARKS.md and draws a timeline picture.
#
#   bash bench/effect/run.sh --machine host
#     This machine, with the shipped build (the 64-bit one where 32-bit Wine
#     cannot run), Wine's /tmp on a tmpfs of its own, a DATA_MIB (1024) data
#     file on disk:
#     1. the game stand-in (game_standin.cpp: ReadFile, 1 MiB at a time, from
#        start to end) times its load of the data file cold (page cache
#        dropped), right after a whole run of the program (started as a
#        player starts it, the stand-in launcher as its launcher), and again
#        (the warm floor); on the disk as it is and throttled to THROTTLE_MBS
#        (150) MB/s of reads, a hard disk; RUNS (5) times each;
#     2. one run sampled every 100 ms from outside, the page cache first
#        filled by other files and the data file evicted: the step shown,
#        MemFree, Cached and MemAvailable, and the data file's pages in the
#        cache (vmtouch); it prints meminfo before and after the memory step
#        and draws docs/timeline.png (timeline-host.gp).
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
#     browser_standin.c), or none), RUNS (3) times (guest.sh): the game
#     stand-in started cold (page cache dropped, no preloader), right after a
#     whole run of preloader.exe, and warm right after that, each after the
#     launcher (alone, or run by preloader.exe); the player back in the
#     browser each time while the game runs. Unless given:
#       hdd/1024/scatter30:browser,scatter30:none,sweep:browser
#       hdd/0/scatter30:browser  ssd/1024/scatter30:browser
#     The guest's processor is counted at 2^ICOUNT (0) ns an instruction
#     (vm.sh --icount) and the disk's times and the launcher's wait are
#     stretched DILATE (3.23) fold: a PC's pace, as bench/pace/run.sh
#     measured it; every time in the tables is divided by DILATE. With
#     ICOUNT= DILATE=1, the processor as TCG runs it, 2 to 62 times slower
#     than this machine's by the work, and the disk in real time.
#     The first boot also samples one more start (sampler.c) for
#     docs/timeline-2g.png (timeline-vm.gp), before its runs, unless
#     TIMELINE=0. The guests'
#     consoles, and the disk model's totals beside them, are kept in
#     build/effect-vm (build/effect-vm-icountN-dilateK); with --tables
#     before the boots, the tables and the picture are made again from
#     them, with no boot. At a PC's pace the first boot took 43 minutes with
#     two scenarios and its sampled start, the sweep 26 more, the SSD 15
#     and no swap 20: the default set about 100 minutes. A quick look,
#     RUNS=1 DATA_MIB=256 GAME_MIB=128, took 25 minutes from a fresh clone.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
[ "${1:-}" = --machine ] && [ "${2:-}" = host -o "${2:-}" = vm ] ||
    { echo "usage: run.sh --machine host | --machine vm [--tables] [DISK/SWAP_MIB/SCENARIO,... ...]" >&2; exit 2; }
machine=$2
shift 2
RUNS=${RUNS:-$([ "$machine" = vm ] && echo 3 || echo 5)}
DATA_MIB=${DATA_MIB:-1024}
[ "$(id -u)" = 0 ] || { echo "run.sh: needs root (drop_caches, blkio, the virtual machine)" >&2; exit 2; }

bash scripts/deps.sh
need=()
command -v gnuplot >/dev/null || need+=(gnuplot-nox)
[ "$machine" = host ] && ! command -v vmtouch >/dev/null && need+=(vmtouch)
[ ${#need[@]} = 0 ] || { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null; }

# Median (min to max) of a column of numbers, each printed with FORMAT.
stats() {
    sort -g | awk -v format="${1:-%s (%s to %s)}" '{ v[NR] = $1 }
        END { if (NR) printf format, v[int((NR + 1) / 2)], v[1], v[NR]; else printf "–" }'
}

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
    # window after a second and ends a little later.
    program_run() {
        (cd "$GAME" && STANDIN_WINDOW_MS=1000 STANDIN_LIFETIME_MS=3000 "$WINE_RUN" preloader.exe) </dev/null >/dev/null 2>&1
    }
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
        printf "%-40s %s\n" "$1: cold" "$(stats "%7.3f (%.3f to %.3f)" <"$file cold")"
        printf "%-40s %s\n" "$1: after the program" "$(stats "%7.3f (%.3f to %.3f)" <"$file after")"
        printf "%-40s %s\n" "$1: second read (floor)" "$(stats "%7.3f (%.3f to %.3f)" <"$file warm")"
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

    gnuplot -e "data='$TIMELINE'; out='$ROOT/docs/timeline.png'; datamib=$DATA_MIB" bench/effect/timeline-host.gp
    echo "docs/timeline.png from $(grep -vc '^#' "$TIMELINE") samples"
    rm -rf "$SAMPLES"
}

# Beside a boot's console LOG, as it grows: each "@@ run", "@@ step" and
# "@@ program" line with the disk model's busy seconds so far (its own
# clock, a PC's seconds), into LOG.model. Under the instruction counter the
# guest's clock runs slow while it computes, so disk time that overlaps its
# computing is counted short in the guest; the model's is not.
stamp_model_busy() {  # log
    tail -F -s 0.1 "$1" 2>/dev/null | while IFS= read -r line; do
        line=${line%$'\r'}
        case "$line" in
        "@@ run "* | "@@ step "* | "@@ program "*)
            echo "$line model_busy $(awk '$1 == "total" { for (i = 2; i <= NF; i++) if ($i ~ /^busy_s=/) print substr($i, 8) }' \
                                     "$1.disk" 2>/dev/null)" ;;
        esac
    done >"$1.model"
}

# Boots the machine once per boot of effect_on_vm, and keeps each console.
boot_all() {
    cmake --preset win32 >/dev/null
    cmake --build --preset win32 -j2 --target preloader standin_launcher watch_run game_standin memory_status \
        browser_standin sampler >/dev/null
    local bin="$ROOT/build/win32/bin"
    mkdir -p "$out"
    folder=$(mktemp -d /var/tmp/preloader-effect.XXXXXX)
    trap 'rm -rf "$folder"' EXIT
    for file in preloader.exe standin_launcher.exe watch_run.exe game_standin.exe memory_status.exe browser_standin sampler; do
        cp "$bin/$file" "$folder/"
    done
    cp "$ROOT/bench/effect/guest.sh" "$folder/run.sh"

    for boot in "${boots[@]}"; do
        IFS=/ read -r disk swap scenarios <<<"$boot"
        timeline=0
        [ "$boot" = "${boots[0]}" ] && [ "${TIMELINE:-1}" = 1 ] && timeline=1
        printf 'RUNS=%s\nDATA_MIB=%s\nGAME_MIB=%s\nBROWSER_MIB=%s\nTIMELINE=%s\nDILATE=%s\nSCENARIOS="%s"\n' \
            "$RUNS" "$DATA_MIB" "$GAME_MIB" "$BROWSER_MIB" "$timeline" "$DILATE" "${scenarios//,/ }" >"$folder/row.env"
        options=()
        case "$disk" in
        hdd | ssd) options=(--disk "$disk" --dilate "$DILATE") ;;
        host) [ "$DILATE" = 1 ] || { echo "run.sh: the host's disk cannot be dilated" >&2; exit 2; } ;;
        *) echo "run.sh: unknown disk $disk" >&2; exit 2 ;;
        esac
        [ -n "$ICOUNT" ] && options+=(--icount "$ICOUNT")
        echo "$(date -u +%T) booting: $disk, swap $swap MiB: ${scenarios//,/, }"
        log="$out/$disk-swap-$swap.log"
        : >"$log"
        stamp_model_busy "$log" &
        stamper=$!
        bash "$ROOT/systems/vm/vm.sh" run --swap "$swap" "${options[@]}" --limit 9000 "$folder" "$log" || true
        sleep 1
        pkill -P $stamper 2>/dev/null; kill $stamper 2>/dev/null; wait $stamper 2>/dev/null || true
        tr -d '\r' <"$log" | grep -E '^@@ (memory_status|data_file|error|oom_kills|kernel)' || true
        if [ -e "$log.disk" ]; then
            echo "the disk model served: $(cat "$log.disk")"
        fi
    done
}

effect_on_vm() {
    GAME_MIB=${GAME_MIB:-512}
    BROWSER_MIB=${BROWSER_MIB:-800}
    local boot_them=1
    [ "${1:-}" = --tables ] && boot_them=0 && shift
    # A PC's pace unless told otherwise (bench/pace/run.sh measured it);
    # ICOUNT= DILATE=1 for the processor as it is.
    ICOUNT=${ICOUNT-0} DILATE=${DILATE-3.23}
    local boots=("$@")
    [ ${#boots[@]} -gt 0 ] ||
        boots=(hdd/1024/scatter30:browser,scatter30:none,sweep:browser hdd/0/scatter30:browser
               ssd/1024/scatter30:browser)
    out="$ROOT/build/effect-vm"
    [ -z "$ICOUNT" ] || out+="-icount$ICOUNT-dilate$DILATE"
    local boot disk swap scenarios log disk_option
    [ $boot_them = 1 ] && boot_all

    # One field of the "@@ run SCENARIO KIND ..." lines.
    field() {  # log scenario kind name
        local n
        n=$(echo "scenario kind i program_ms wall seconds mib faults from_disk swapped_in swapped_out" \
                 "requests kib busy back_ms back_faults" | tr ' ' '\n' | grep -nx "$4" | cut -d: -f1)
        tr -d '\r' <"$1" | awk -v scenario="$2" -v kind="$3" -v n="$n" \
            '$1 == "@@" && $2 == "run" && $3 == scenario && $4 == kind { print $(n + 2) }'
    }
    # Times in a log are the guest's; K (its "@@ pace dilate K", else 1)
    # times a PC's.
    dilation() { tr -d '\r' <"$1" | awk '$2 == "pace" && $3 == "dilate" { k = $4 } END { print k ? k : 1 }'; }
    seconds() { awk -v k="$k" '{ printf "%.1f\n", $1 / 1000 / k }'; }
    pages_mib() { awk '{ printf "%.0f\n", $1 * 4 / 1024 }'; }
    disk_name() { case "$1" in hdd) echo "hard disk" ;; ssd) echo SSD ;; *) echo "as it is" ;; esac; }
    # The player's whole wait: what was started first (the launcher alone, or
    # the program, which runs it), then the game's start.
    waits() {  # log scenario kind
        paste -d' ' <(field "$1" "$2" "$3" program_ms) <(field "$1" "$2" "$3" wall) |
            awk -v k="$k" '{ printf "%.1f\n", ($1 + $2) / 1000 / k }'
    }
    echo
    echo "$(date -u +%F): 2048 MiB of RAM; browser $BROWSER_MIB MiB, data file $DATA_MIB MiB," \
         "game's memory $GAME_MIB MiB; $RUNS runs each. Ready: from the game's main; wait: from the click" \
         "on the launcher or the program. Times in a PC's seconds: the guest's divided by K."
    echo
    echo "| disk | swap | browser | game reads | K | start | ready (s) | player's wait (s) | read from disk (MiB) |" \
         "disk served: requests, MiB, busy (s) | swapped in / out (MiB) | browser back (ms) | browser's major faults |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
    local scenario kind pattern k
    for boot in "${boots[@]}"; do
        IFS=/ read -r disk swap scenarios <<<"$boot"
        log="$out/$disk-swap-$swap.log"
        [ -e "$log" ] || continue
        k=$(dilation "$log")
        for scenario in ${scenarios//,/ }; do
            pattern=${scenario%:*}
            [ "$pattern" = sweep ] && pattern="all, in order" || pattern="${pattern#scatter} %, scattered"
            for kind in cold after warm; do
                printf '| %s | %s MiB | %s | %s | %s | %s | %s | %s | %s | %s, %s, %s | %s / %s | %s | %s |\n' \
                    "$(disk_name "$disk")" "$swap" \
                    "$([ "${scenario#*:}" = browser ] && echo open || echo closed)" "$pattern" "$k" "$kind" \
                    "$(field "$log" "$scenario" $kind seconds | awk -v k="$k" '{ printf "%.2f\n", $1 / k }' | stats)" \
                    "$(waits "$log" "$scenario" $kind | stats)" \
                    "$(field "$log" "$scenario" $kind from_disk | stats)" \
                    "$(field "$log" "$scenario" $kind requests | stats)" \
                    "$(field "$log" "$scenario" $kind kib | awk '{ printf "%.0f\n", $1 / 1024 }' | stats)" \
                    "$(field "$log" "$scenario" $kind busy | seconds | stats)" \
                    "$(field "$log" "$scenario" $kind swapped_in | pages_mib | stats)" \
                    "$(field "$log" "$scenario" $kind swapped_out | pages_mib | stats)" \
                    "$(field "$log" "$scenario" $kind back_ms | grep -v -- - | awk -v k="$k" '{ printf "%.1f\n", $1 / k }' | stats)" \
                    "$(field "$log" "$scenario" $kind back_faults | grep -v -- - | stats)"
            done
        done
    done
    echo
    echo "The program's own runs, step by step: seconds; what the disks served meanwhile (busy s in the guest," \
         "the model's own busy s where kept, MiB); MiB swapped out. \"start\" is up to its window."
    echo
    echo "| disk | swap | scenario | run | start | memory | reading | launching | whole run |"
    echo "|---|---|---|---|---|---|---|---|---|"
    for boot in "${boots[@]}"; do
        IFS=/ read -r disk swap scenarios <<<"$boot"
        log="$out/$disk-swap-$swap.log"
        [ -e "$log" ] || continue
        # With the model's own busy seconds where the boot kept them (LOG.model).
        model="$log.model"
        [ -s "$model" ] || model="$log"
        tr -d '\r' <"$model" | awk -v disk="$(disk_name "$disk")" -v swap="$swap" -v k="$(dilation "$log")" '
            # f: "@@ step SCENARIO I STEP ms requests KiB busy_ms swapped_in swapped_out", m: the model busy s
            function cell(f, m) {
                return sprintf("%.1f s (busy %.1f s%s, %.0f MiB, %.0f out)", f[6] / 1000 / k, f[9] / 1000 / k,
                               m == "" ? "" : sprintf(", model %.1f s", m), f[8] / 1024, f[11] * 4 / 1024)
            }
            # The model busy seconds since the line before.
            { busy = ""; if ($(NF - 1) == "model_busy") { if (last != "") busy = $NF - last; last = $NF; NF -= 2 } }
            # A step shown again (the launch step shows the reading step while
            # it reads the file again) adds to what it took before.
            $1 == "@@" && $2 == "step" {
                n = split($0, f); key = $3 " " $4 " " $5
                if ($5 == "start") { begin = last - (busy == "" ? 0 : busy); delete sum }
                for (i = 6; i <= n; i++) sum[key, i] += f[i]
                for (i = 6; i <= n; i++) f[i] = sum[key, i]
                model[key] += busy
                c[key] = cell(f, busy == "" ? "" : model[key])
            }
            $1 == "@@" && $2 == "error" { error = error " " $0 }
            $1 == "@@" && $2 == "program" {
                split($0, f)
                # The fields of "@@ program SCENARIO I MS ...", one left of "@@ step".
                for (n = 10; n > 4; n--) f[n + 1] = f[n]
                r = $3 " " $4
                printf "| %s | %s MiB | %s | %s | %s | %s | %s | %s | %s%s |\n", disk, swap, $3, $4,
                       c[r " start"], c[r " memory"], c[r " reading"], c[r " launching"],
                       cell(f, busy == "" ? "" : last - begin), error
                error = ""; delete model
            }'
    done
    grep -h '^@@ \(error\|kernel\)' "$out"/*.log 2>/dev/null | tr -d '\r' | sed 's/^@@ /found: /' || true

    # The timeline: each sample with what was going on then.
    IFS=/ read -r disk swap scenarios <<<"${boots[0]}"
    log="$out/$disk-swap-$swap.log" data="$out/timeline.dat"
    [ -e "$log" ] || return 0
    tr -d '\r' <"$log" | awk -v k="$(dilation "$log")" '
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
        }' >"$data"
    if [ "$(grep -vc '^#' "$data")" -gt 0 ]; then
        # The README's picture comes from the runs at a PC's pace.
        picture=docs/timeline-2g.png
        [ -n "$ICOUNT" ] || picture=docs/timeline-2g-tcg.png
        title="2 GiB PC, $(disk_name "$disk"), swap $swap MiB: preloader.exe, then the game stand-in, then back to the browser"
        gnuplot -e "data='$data'; out='$ROOT/$picture'; title='$title'" "$ROOT/bench/effect/timeline-vm.gp"
        echo
        echo "$picture from $(grep -vc '^#' "$data") samples ($log)"
    fi
}

effect_on_$machine "$@"
