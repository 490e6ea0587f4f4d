#!/usr/bin/env bash
# One run of the program on a 2 GiB PC (the virtual machine of
# systems/vm/vm.sh, Debian 13 with Wine 10, /tmp a tmpfs of half the RAM), as
# a player with another program open starts it: that program holds its data
# and checks it every 200 ms (other_program.c). The guest runs guest_run.sh.
# Prints what the guest saw and a summary line; the guest's whole console is
# kept in LOG. About 3 minutes under TCG. The test rows (lowmem_run.sh) run it.
# With --keep, a measurement: a row in bench/results/lowmem.tsv (the step's
# MiB/s in its first and last third from the samples; TCG's pace, for
# comparing runs only) and the console in bench/results/lowmem/, from which
# bench/figures.sh makes the table in docs/BENCHMARKS.md.
# usage: lowmem.sh [OPTIONS] LOG
#   --other MIB   the other program's data, 0 for none (1100)
#   --hot-file MIB  a file that the other program keeps reading (none)
#   --swap MIB    swap (none)
#   --cpus N      virtual processors (2)
#   --ram MIB     memory (2048)
#   --bin FOLDER  preloader.exe, standin_launcher.exe and other_program
#                 (build/win32/bin, built first)
#   --exe FILE    another preloader.exe to run (named by its file's name in
#                 the kept row, say c53de20.exe)
#   --keep        keep the run's figures and console
# Exit code: vm.sh's (77 where no virtual machine can run here).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
other=1100 hot=0 swap=0 cpus=2 ram=2048 bin= exe= keep=
while [ $# -gt 1 ]; do
    case "$1" in
    --keep) keep=1; shift; continue ;;
    --other) other=$2 ;;
    --hot-file) hot=$2 ;;
    --swap) swap=$2 ;;
    --cpus) cpus=$2 ;;
    --ram) ram=$2 ;;
    --bin) bin=$2 ;;
    --exe) exe=$2 ;;
    *) echo "lowmem.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
[ $# = 1 ] || { echo "usage: lowmem.sh [OPTIONS] LOG" >&2; exit 2; }
log=$1
if [ -z "$bin" ]; then
    bash "$ROOT/scripts/deps.sh"
    cmake --preset win32 >/dev/null
    cmake --build --preset win32 -j2 --target preloader standin_launcher other_program >/dev/null
    bin="$ROOT/build/win32/bin"
fi

folder=$(mktemp -d /var/tmp/preloader-lowmem.XXXXXX)
trap 'rm -rf "$folder"' EXIT
cp "$bin/standin_launcher.exe" "$bin/other_program" "$folder/"
cp "${exe:-$bin/preloader.exe}" "$folder/preloader.exe"
cp "$ROOT/tests/lowmem/guest_run.sh" "$folder/run.sh"
printf 'OTHER_MIB=%s\nHOT_FILE_MIB=%s\nDATA_MIB=64\nPROGRAM_LIMIT=600\n' "$other" "$hot" >"$folder/row.env"

code=0
bash "$ROOT/systems/vm/vm.sh" run --ram "$ram" --cpus "$cpus" --swap "$swap" --limit 1000 "$folder" "$log" || code=$?
[ "$code" = 77 ] && exit 77
tr -d '\r' <"$log" | grep -v '^@@ sample: ' | grep -E '^(@@|vm)' || true
result() { tr -d '\r' <"$log" | sed -n "s/^@@ $1 //p" | head -n 1; }
echo "summary: other ${other} MiB, hot file ${hot} MiB, swap ${swap} MiB, ${cpus} cpus: exit code $(result exit_code)," \
     "launcher after $(result seconds_to_launcher) s, step $(result step_mib) MiB," \
     "lowest MemAvailable $(result min_available) MiB, major faults $(result major_faults)," \
     "other program $(result other_status)," \
     "$(result oom_kills) killed"

if [ -n "$keep" ]; then
    results="$ROOT/bench/results"
    mkdir -p "$results/lowmem"
    [ -s "$results/lowmem.tsv" ] || printf '%s\n' "date commit host exe ram_mib cpus swap_mib other_mib hot_mib" \
        "exit_code launcher_s step_mib tmp_mib min_available_mib first_mibps last_mibps major_faults" \
        "swapped_in_pages swapped_out_pages oom_kills other_status console" |
        tr '\n' ' ' | sed 's/ $/\n/; s/ /\t/g' >"$results/lowmem.tsv"
    label=$([ -n "$exe" ] && basename "$exe" .exe || echo own)
    name="$(date -u +%F)-$(git -C "$ROOT" rev-parse --short HEAD)-$label-other-$other-hot-$hot-swap-$swap-cpus-$cpus"
    n=1
    while [ -e "$results/lowmem/$name-$n.log" ]; do n=$((n + 1)); done
    tr -d '\r' <"$log" >"$results/lowmem/$name-$n.log"
    read -r faults swapped_in swapped_out < <(result major_faults | awk '{ print $1, $3, $5 }')
    # The step's rate in its first and last third of what it wrote: from the
    # last sample before /tmp grew to the first at a third of the peak, and
    # from the last below two thirds to the first at the peak.
    rates=$(tr -d '\r' <"$log" | sed -n 's/^@@ sample: //p' | awk '
        NR == 1 { base = $2 }
        { t[NR] = $1; m[NR] = $2 - base; if (m[NR] > peak) peak = m[NR] }
        END {
            for (i = 1; i <= NR; i++) {
                if (!a && m[i] >= peak / 3) a = i
                if (!e && m[i] >= peak) e = i
            }
            for (i = 1; i < e; i++) {
                if (i < a && m[i] <= 1) s = i
                if (m[i] < peak * 2 / 3) b = i
            }
            if (peak < 3 || a <= s || e <= b) { print "- -"; exit }
            printf "%.0f %.0f\n", (m[a] - m[s]) * 1000 / (t[a] - t[s]), (m[e] - m[b]) * 1000 / (t[e] - t[b])
        }')
    printf '%s\t' "$(date -u +%F)" "$(git -C "$ROOT" rev-parse --short HEAD)" \
        "$(bash "$ROOT/systems/vm/vm.sh" host)" "$label" "$ram" "$cpus" "$swap" \
        "$other" "$hot" "$(result exit_code)" "$(result seconds_to_launcher)" "$(result step_mib)" \
        "$(result before | sed -n 's/.*tmp_size=\([0-9]*\).*/\1/p')" "$(result min_available)" \
        ${rates} "$faults" "$swapped_in" "$swapped_out" "$(result oom_kills)" "$(result other_status | grep . || echo -)" \
        >>"$results/lowmem.tsv"
    printf '%s\n' "lowmem/$name-$n.log" >>"$results/lowmem.tsv"
fi
exit "$code"
