#!/usr/bin/env bash
# Installs whatever is missing, builds, and runs every test through CTest
# under Wine on a display of its own.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

bash scripts/deps.sh
# Wine's /tmp on a tmpfs of the run's own where we may: the memory step's
# 1280 MiB then cost about a second instead of several.
if [ -z "${PRELOADER_PRIVATE_TMP:-}" ]; then
    export PRELOADER_PRIVATE_TMP=1
    code=0
    bash scripts/private-tmp.sh bash scripts/test.sh "$@" || code=$?
    [ "$code" != 77 ] && exit "$code"
    echo "(Wine's /tmp stays where it is)"
fi
source scripts/wine-env.sh
trap stop_wine_and_display EXIT

cmake --preset win32 >/dev/null
cmake --build --preset win32 -j2
if [ "$PRESET_RUN" != win32 ]; then
    echo "This kernel runs no 32-bit programs, so 32-bit Wine cannot start here: the tests run the same"
    echo "sources built for 64-bit Windows, and the shipped 32-bit exe is checked on the host."
    cmake --preset win64 >/dev/null
    cmake --build --preset win64 -j2
fi
cmake --build --preset "$PRESET_RUN" --target package >/dev/null

start_display own
start_wine
if [ "$PRESET_RUN" = win32 ]; then
    ctest --preset win32
else
    ctest --preset win32 -L host
    ctest --preset win64 -L wine
fi
