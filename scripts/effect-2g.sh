#!/usr/bin/env bash
# What the program does for a player on the PC it is for: a 2 GiB machine
# (the virtual machine of scripts/vm.sh: Debian 13, Wine 10, /tmp a tmpfs of
# half the RAM), a browser left open holding BROWSER_MIB, and a game whose
# data file is DATA_MIB and which builds GAME_MIB of its own memory as it
# loads it (bench/game_standin.cpp). Not a test: a run takes an hour or more
# where the guest runs under TCG.
#
# One boot per configuration, "SWAP_MIB:DISK_MBPS" (0 for no swap, and for
# the disk as it is); in each, RUNS times: the game stand-in started cold
# (page cache dropped, no preloader) and right after a whole run of
# preloader.exe, then the player back in the browser while the game runs
# (bench/effect_2g_guest.sh). Prints median (min to max) tables for
# docs/BENCHMARKS.md. The first configuration also samples one more start
# for docs/timeline-2g.png, before its runs. The guests' consoles are kept in build/effect-2g.
# usage: effect-2g.sh [SWAP_MIB:DISK_MBPS ...]   (1024:150 1024:0 0:150 0:0)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${RUNS:-5}
DATA_MIB=${DATA_MIB:-1024}
GAME_MIB=${GAME_MIB:-512}
BROWSER_MIB=${BROWSER_MIB:-800}
configs=("$@")
[ ${#configs[@]} -gt 0 ] || configs=(1024:150 1024:0 0:150 0:0)
[ "$(id -u)" = 0 ] || { echo "effect-2g.sh: needs root (the virtual machine)" >&2; exit 2; }

bash "$ROOT/scripts/deps.sh"
command -v gnuplot >/dev/null || { apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends gnuplot-nox >/dev/null; }
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j2 --target preloader standin_launcher watch_run game_standin memory_status \
    browser_standin sampler >/dev/null
bin="$ROOT/build/win32/bin"
out="$ROOT/build/effect-2g"
mkdir -p "$out"
folder=$(mktemp -d /var/tmp/preloader-effect.XXXXXX)
trap 'rm -rf "$folder"' EXIT
for file in preloader.exe standin_launcher.exe watch_run.exe game_standin.exe memory_status.exe browser_standin sampler; do
    cp "$bin/$file" "$folder/"
done
cp "$ROOT/bench/effect_2g_guest.sh" "$folder/run.sh"

name() { local swap=${1%:*} mbps=${1#*:}; echo "swap-${swap}-disk-${mbps}"; }
for config in "${configs[@]}"; do
    swap=${config%:*} mbps=${config#*:}
    timeline=0
    [ "$config" = "${configs[0]}" ] && timeline=1
    printf 'RUNS=%s\nDATA_MIB=%s\nGAME_MIB=%s\nBROWSER_MIB=%s\nTIMELINE=%s\n' \
        "$RUNS" "$DATA_MIB" "$GAME_MIB" "$BROWSER_MIB" "$timeline" >"$folder/row.env"
    throttle=()
    [ "$mbps" = 0 ] || throttle=(--disk-mbps "$mbps")
    echo "$(date -u +%T) booting: swap $swap MiB, disk ${throttle[1]:-as it is} MB/s"
    log="$out/$(name "$config").log"
    bash "$ROOT/scripts/vm.sh" run --swap "$swap" "${throttle[@]}" --limit 5400 "$folder" "$log"
    tr -d '\r' <"$log" | grep -E '^@@ (memory_status|error|oom_kills|kernel)' || true
done

# Median (min to max) of a column of numbers.
stats() { sort -g | awk '{ v[NR] = $1 } END { if (NR) printf "%s (%s to %s)", v[int((NR + 1) / 2)], v[1], v[NR]; else printf "no runs" }'; }
# One field of the "@@ run KIND ..." lines: KIND i program_ms seconds mib
# faults mib_from_disk swapped_in swapped_out back_ms back_faults.
field() {  # log kind name
    local n
    n=$(echo "kind i program_ms seconds mib faults from_disk swapped_in swapped_out back_ms back_faults" |
        tr ' ' '\n' | grep -nx "$3" | cut -d: -f1)
    tr -d '\r' <"$1" | awk -v kind="$2" -v n="$n" '$1 == "@@" && $2 == "run" && $3 == kind { print $(n + 2) }'
}
pages_mib() { awk '{ printf "%.0f\n", $1 * 4 / 1024 }'; }
echo
echo "$(date -u +%F): 2048 MiB of RAM, $(sed -n 's/.*ullTotalPhys \([0-9]*\).*/\1/p' "$out/$(name "${configs[0]}").log" | head -n 1) MiB" \
     "as Wine sees it; browser $BROWSER_MIB MiB, data file $DATA_MIB MiB, game's memory $GAME_MIB MiB; $RUNS runs each"
echo "The game stand-in's load, from its start to ready, cold and right after the program: seconds, and"
echo "what the machine paged meanwhile; the program's own run; the player back in the browser afterwards."
echo
echo "| swap | disk | game | ready (s) | read from disk (MiB) | major faults | swapped in / out (MiB) | preloader's run (s) | browser back (ms) | browser's major faults |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for config in "${configs[@]}"; do
    log="$out/$(name "$config").log" mbps=${config#*:}
    for kind in cold after; do
        program="–"
        [ $kind = after ] && program=$(field "$log" after program_ms | awk '{ printf "%.1f\n", $1 / 1000 }' | stats)
        printf '| %s MiB | %s | %s | %s | %s | %s | %s / %s | %s | %s | %s |\n' "${config%:*}" \
            "$([ "$mbps" = 0 ] && echo "as it is" || echo "$mbps MB/s")" "$kind" \
            "$(field "$log" $kind seconds | stats)" "$(field "$log" $kind from_disk | stats)" \
            "$(field "$log" $kind faults | stats)" \
            "$(field "$log" $kind swapped_in | pages_mib | stats)" "$(field "$log" $kind swapped_out | pages_mib | stats)" \
            "$program" "$(field "$log" $kind back_ms | stats)" "$(field "$log" $kind back_faults | stats)"
    done
done

# The timeline: each sample with what was going on then.
log="$out/$(name "${configs[0]}").log" data="$out/timeline.dat"
tr -d '\r' <"$log" | awk '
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
            line[s] = sprintf("%.2f %d %s %s %s %s %s", (v[3] - first[3]) / 1000, phase, v[4], v[5], v[6], v[7], v[8])
            at[s] = v[3]
        }
        # Last, the time to the next sample: the width of its band.
        for (s = 1; s <= samples; s++)
            printf "%s %.2f\n", line[s], s < samples ? (at[s + 1] - at[s]) / 1000 : 0.25
    }' >"$data"
if [ "$(grep -vc '^#' "$data")" -gt 0 ]; then
    title="2 GiB PC, swap ${configs[0]%:*} MiB: preloader.exe, then the game stand-in, then back to the browser"
    gnuplot -e "data='$data'; out='$ROOT/docs/timeline-2g.png'; title='$title'" "$ROOT/scripts/timeline-2g.gp"
    echo
    echo "docs/timeline-2g.png from $(grep -vc '^#' "$data") samples ($log)"
fi
