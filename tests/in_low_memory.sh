#!/usr/bin/env bash
# Runs a command under Wine on a machine that seems to have 96 MiB of memory
# left and 2 GiB of swap free: Wine reads its memory figures from
# /proc/meminfo, and a private mount namespace shows it a copy that says so
# (Wine 8 counts MemFree, Buffers and Cached as available, Wine 10
# MemAvailable). A Wine server of the namespace's own starts with the command
# and ends with it.
# Leaves nothing behind; as long as the command takes.
# usage: in_low_memory.sh COMMAND [ARGS...]
# Exits 77 after a line "skipped: ..." where no such namespace can be made.
set -euo pipefail
exec bash "$(dirname "$0")/../systems/wine.sh" private-tmp bash -c '
    meminfo=$(mktemp /tmp/meminfo.XXXXXX)
    awk "/^(MemFree|MemAvailable):/ { \$2 = 98304 }
         /^(Buffers|Cached):/ { \$2 = 0 }
         /^(SwapTotal|SwapFree):/ { \$2 = 2097152 }
         { print }" /proc/meminfo >"$meminfo"
    mount --bind "$meminfo" /proc/meminfo
    code=0
    "$@" || code=$?
    wineserver -k >/dev/null 2>&1 || true
    exit $code' in_low_memory "$@"
