#!/usr/bin/env bash
# Runs a command under Wine with /tmp a tmpfs of SIZE_MIB of its own, where
# Wine keeps the file behind every page-file-backed section: the memory
# step's writes fill it. A Wine server of the namespace's own starts with the
# command and ends with it.
# Leaves nothing behind; as long as the command takes.
# usage: in_small_tmp.sh SIZE_MIB COMMAND [ARGS...]
# Exits 77 after a line "skipped: ..." where no such /tmp can be made.
set -euo pipefail
size=$1
shift
exec bash "$(dirname "$0")/../systems/wine.sh" private-tmp --size "$size" bash -c '
    code=0
    "$@" || code=$?
    wineserver -k >/dev/null 2>&1 || true
    exit $code' in_small_tmp "$@"
