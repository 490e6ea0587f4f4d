#!/usr/bin/env bash
# The whole job on a demo game folder: builds, makes the folder (a generated
# client_gamelogic.dat and a stand-in launcher that opens the game window
# after a few seconds), runs preloader.exe in it under Wine, prints each step
# as the progress window shows it, and saves screenshots of each step.
# Keeps the folder in build/demo/game (DATA_MIB, 300, sets the data file's
# size) and the screenshots in SHOTS (build/demo); about 2 minutes, more
# the first time (packages, build).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
DATA_MIB=${DATA_MIB:-300}
SHOTS=${SHOTS:-$ROOT/build/demo}

bash scripts/deps.sh
source systems/wine.sh
source scripts/watch-and-shoot.sh
export WINEPREFIX="$ROOT/build/wineprefix-demo-$PRESET_RUN"
trap stop_wine_and_display EXIT

cmake --preset "$PRESET_RUN" >/dev/null
cmake --build --preset "$PRESET_RUN" -j2 --target preloader standin_launcher watch_run >/dev/null
[ "$PRESET_RUN" = win32 ] || echo "(this kernel runs no 32-bit programs: the demo runs the 64-bit build of the same sources)"

BIN="$ROOT/build/$PRESET_RUN/bin"
GAME="$ROOT/build/demo/game"
mkdir -p "$GAME" "$SHOTS"
cp "$BIN/preloader.exe" "$BIN/watch_run.exe" "$GAME/"
cp "$BIN/standin_launcher.exe" "$GAME/TurbineLauncher.exe"
rm -f "$GAME/launcher_args.txt" "$GAME/launcher_pid.txt" "$SHOTS"/progress-*.png
if [ "$(stat -c %s "$GAME/client_gamelogic.dat" 2>/dev/null || echo 0)" != $((DATA_MIB * 1048576)) ]; then
    echo "making a $DATA_MIB MiB client_gamelogic.dat"
    head -c $((DATA_MIB * 1048576)) /dev/urandom >"$GAME/client_gamelogic.dat"
fi
# Out of the file cache, as on a player's first start of the day: read from
# the cache, the step can be over before its picture is taken (Wine 10).
dd of="$GAME/client_gamelogic.dat" oflag=nocache conv=notrunc,fdatasync count=0 status=none

start_display
start_wine
use_virtual_desktop
# The program is held for a moment in each step while its picture is taken.
export STANDIN_WINDOW_MS=4000 STANDIN_LIFETIME_MS=60000 WATCH_RUN_PAUSE_MS=2500
watch_and_shoot "$GAME" "$SHOTS" "paused: Initializing memory:progress-memory" \
    "paused: Reading files:progress-reading" "paused: Launching the game:progress-launching"
# The stand-in launcher goes on running, as the real one would; end it here.
wineserver -k >/dev/null 2>&1 || true
echo "screenshots: $(ls "$SHOTS"/progress-*.png 2>/dev/null | tr '\n' ' ')"
echo "preloader.exe exit code: $RUN_CODE"
missing=0
for step in memory reading launching; do
    [ -s "$SHOTS/progress-$step.png" ] || { echo "no picture of the step: progress-$step.png"; missing=1; }
done
[ "$RUN_CODE" = 0 ] || exit "$RUN_CODE"
exit $missing
