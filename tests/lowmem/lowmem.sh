#!/usr/bin/env bash
# One run of the program on a 2 GiB PC (the virtual machine of
# systems/vm/vm.sh, Debian 13 with Wine 10, /tmp a tmpfs of half the RAM), as
# a player with another program open starts it: that program holds its data
# and checks it every 200 ms (other_program.c). The guest runs guest_run.sh.
# Prints what the guest saw and a summary line; the guest's whole console is
# kept in LOG. About 3 minutes under TCG. The test rows (lowmem_run.sh) run it.
# usage: lowmem.sh [OPTIONS] LOG
#   --other MIB   the other program's data, 0 for none (1100)
#   --hot-file MIB  a file that the other program keeps reading (none)
#   --swap MIB    swap (none)
#   --cpus N      virtual processors (2)
#   --ram MIB     memory (2048)
#   --bin FOLDER  preloader.exe, standin_launcher.exe and other_program
#                 (build/win32/bin, built first)
#   --exe FILE    another preloader.exe to run
# Exit code: vm.sh's (77 where no virtual machine can run here).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
other=1100 hot=0 swap=0 cpus=2 ram=2048 bin= exe=
while [ $# -gt 1 ]; do
    case "$1" in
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
exit "$code"
