#!/usr/bin/env bash
# Whole-program runs on a 2 GiB PC (the virtual machine of systems/vm,
# Debian 13 with Wine 10, /tmp a tmpfs of half the RAM): the memory step must
# take only what the system can give, so that another program keeps its data
# and the machine does not stall, and still write about all that /tmp holds
# when nothing else needs the memory.
# About 3 minutes a row under TCG.
# usage: lowmem_run.sh BIN_FOLDER WORK_FOLDER ROW
#   BIN_FOLDER holds preloader.exe, standin_launcher.exe and other_program;
#   ROW is one of the rows below; WORK_FOLDER keeps its guest's console.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
bin=$1 work=$2 row=$3

# row: swap MiB, the other program's MiB
case "$row" in
other_program) swap=0 other=1100 ;;
alone) swap=0 other=0 ;;
other_program_swap) swap=1024 other=1100 ;;
*) echo "unknown row $row" >&2; exit 2 ;;
esac
# A stall: the kernel drops the pages of running programs' code and reads
# them back, again and again. Runs beside the other program read back up to
# 320 pages while the program ran, and the launcher started within 80 s under
# TCG.
MAX_MAJOR_FAULTS=5000
BOUND_S=180
# The program leaves 256 MiB to the system; a sample between two of its
# checks may see it a little lower. With swap the kernel killed the other
# program once the step had taken MemAvailable to a few MiB.
MIN_AVAILABLE_MIB=128

mkdir -p "$work"
log="$work/$row.log"
code=0
bash "$HERE/lowmem.sh" --bin "$bin" --swap "$swap" --other "$other" "$log" || code=$?
[ "$code" = 77 ] && exit 0
[ "$code" = 0 ] || { tail -n 40 "$log"; echo "0 passed, 1 failed"; exit 1; }

result() { tr -d '\r' <"$work/$row.log" | sed -n "s/^@@ $1 //p" | head -n 1; }
source "$HERE/../check.sh"
exit_code=$(result exit_code) launched=$(result seconds_to_launcher) step=$(result step_mib)
kills=$(result oom_kills) args=$(result launcher_args) faults=$(result major_faults | cut -d' ' -f1)
tmp_size=$(result before | sed -n 's/.*tmp_size=\([0-9]*\).*/\1/p')
echo "$row: exit code $exit_code, launcher after $launched s, step wrote $step MiB of /tmp's $tmp_size," \
     "lowest MemAvailable $(result min_available) MiB, $faults pages read back, $kills processes killed"
check "$row: exit code $exit_code, expected 0" '[ "$exit_code" = 0 ]'
check "$row: launcher command line '$args'" '[ "$args" = "TurbineLauncher.exe -invoker" ]'
check "$row: launcher after $launched s, expected within $BOUND_S s" \
    'awk -v s="$launched" -v b=$BOUND_S "BEGIN { exit !(s >= 0 && s <= b) }"'
# With swap, the other program's pages come back from it by design.
if [ "$swap" = 0 ]; then
    check "$row: $faults pages read back from disk while the program ran, expected at most $MAX_MAJOR_FAULTS" \
        '[ "$faults" -le $MAX_MAJOR_FAULTS ]'
fi
check "$row: $kills processes killed by the kernel" '[ "$kills" = 0 ]'
check "$row: lowest MemAvailable $(result min_available) MiB, expected at least $MIN_AVAILABLE_MIB" \
    '[ "$(result min_available)" -ge $MIN_AVAILABLE_MIB ]'
if [ "$other" -gt 0 ]; then
    check "$row: the other program ended with $(result other_status), its data: '$(result other:)'" \
        '[ "$(result other_status)" = 0 ] && result other: | grep -q "intact"'
else
    # Nothing else needs the memory: the step fills /tmp but for Wine's
    # own files and the last view that did not fit.
    check "$row: the step wrote $step MiB of /tmp's $tmp_size" '[ "$step" -ge $((tmp_size - 8)) ]'
fi
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
