# Sourced by the scripts: a private Wine prefix and a display of our own.
# Sets WINE_RUN (the loader for the chosen build) and PRESET_RUN (the build
# whose programs run here).

# 32-bit Wine needs the kernel's 32-bit emulation; some kernels boot with it
# off. The same sources then run as a 64-bit build under the 64-bit loader.
if wine --version >/dev/null 2>&1 && [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
    PRESET_RUN=win32
    WINE_RUN=wine
else
    PRESET_RUN=win64
    WINE_RUN=/usr/lib/wine/wine64
    export WINELOADER=/usr/lib/wine/wine64
fi

export WINEPREFIX="$ROOT/build/wineprefix-$PRESET_RUN"
export WINEDEBUG=-all
# winedbg disabled: a crash ends the process instead of waiting on a debugger.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
# Never TMPDIR: Debian 13's Wine 10 aborts every program when it is set. The
# scripts get Wine's /tmp onto a tmpfs with rerun_with_private_tmp instead.
unset TMPDIR

# Runs the calling script (rerun_with_private_tmp SCRIPT "$@") again with a
# tmpfs of its own on /tmp, where Wine keeps the memory step's 1280 MiB (about
# a second there instead of several on disk), and exits with its code.
# Returns in that run, and where no such namespace can be made.
rerun_with_private_tmp() {
    [ -n "${PRELOADER_PRIVATE_TMP:-}" ] && return 0
    export PRELOADER_PRIVATE_TMP=1
    local code=0
    bash "$ROOT/scripts/private-tmp.sh" bash "$@" || code=$?
    [ "$code" != 77 ] && exit "$code"
    echo "(Wine's /tmp stays where it is)"
}

XVFB_PID=
start_display() {
    if [ -n "${DISPLAY:-}" ] && [ "${1:-}" != "own" ]; then
        return
    fi
    local n
    for n in $(seq 90 130); do
        # Displays of other mount namespaces show only by their abstract sockets.
        [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
        grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix 2>/dev/null && continue
        Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
        XVFB_PID=$!
        export DISPLAY=:$n
        for _ in $(seq 50); do
            [ -e /tmp/.X11-unix/X$n ] && return
            sleep 0.1
        done
    done
    echo "no display could be started" >&2
    return 1
}

# The first Wine process starts Wine's services; start them here, detached
# from any output pipe a test runner would wait on.
start_wine() {
    mkdir -p "$WINEPREFIX"
    "$WINE_RUN" wineboot -u </dev/null >/dev/null 2>&1 || true
    wineserver -p </dev/null >/dev/null 2>&1 || true
    # Debian's Wine does not load its own fonts (package fonts-wine) from its
    # data folder: without Marlett the caption buttons show "0", "1" and "r".
    # In the prefix's Fonts folder they are found, as a player's Wine finds them.
    cp -n /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
}

stop_wine_and_display() {
    wineserver -k >/dev/null 2>&1 || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    return 0
}
