# This machine's Wine, as the scripts and the tests run it: a Wine prefix of
# the build's own, a display of our own, and /tmp a tmpfs of its own in a
# private mount namespace, where Wine keeps the memory step's 1280 MiB.
#
# Sourced by the scripts (ROOT set to the checkout): picks the build whose
# programs run here and sets WINE_RUN (its loader), PRESET_RUN (win32, or
# win64 where the kernel runs no 32-bit programs) and WINEPREFIX
# (build/wineprefix-PRESET, made by start_wine: a minute the first time,
# seconds after); then
#   rerun_with_private_tmp SCRIPT ARGS...  the script again with its own /tmp
#   start_display [own], start_wine, stop_wine_and_display
# Run as a command (root only; nothing stays mounted when it ends):
#   bash systems/wine.sh private-tmp [--size MIB | --disk FOLDER] COMMAND [ARGS...]
#   runs COMMAND with a tmpfs of its own on /tmp (--size: its size; --disk:
#   FOLDER bound on /tmp instead); exits 77 after a line "skipped: ..."
#   where no such namespace can be made.

# Never TMPDIR: Debian 13's Wine 10 aborts every program when it is set. A
# private /tmp puts Wine's server folder, and the file behind every
# page-file-backed section, on a tmpfs whichever Wine runs. The checkout stays
# where it is, also when it lies under /tmp; displays stay reachable through
# their abstract sockets.
private_tmp() {
    local root
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    if [ "${1:-}" != --inside ]; then
        [ "$(id -u)" = 0 ] || { echo "skipped: a private mount namespace needs root"; exit 77; }
        if unshare --mount --propagation private true 2>/dev/null; then
            exec unshare --mount --propagation private bash "${BASH_SOURCE[0]}" private-tmp --inside "$@"
        fi
        # In a chroot whose root is no mount point, / cannot be made private; when
        # no mount here is shared (a chroot entered from a private namespace),
        # nothing mounted in a new namespace can reach any other.
        if ! grep -q ' shared:' /proc/self/mountinfo && unshare --mount --propagation unchanged true 2>/dev/null; then
            exec unshare --mount --propagation unchanged bash "${BASH_SOURCE[0]}" private-tmp --inside "$@"
        fi
        echo "skipped: no private mount namespace can be made here"
        exit 77
    fi
    shift
    local options=mode=1777 folder=
    case "${1:-}" in
    --size) options+=",size=${2}m" && shift 2 ;;
    --disk) folder=$(cd "$2" && pwd) && shift 2 ;;
    esac
    # /mnt as the checkout's stand-by mount point: the namespace is ours alone.
    case "$root/" in /tmp/*) mount --rbind "$root" /mnt ;; esac
    if [ -n "$folder" ]; then
        mount --bind "$folder" /tmp
    elif ! mount -t tmpfs -o "$options" tmpfs /tmp; then
        echo "skipped: no tmpfs can be mounted on /tmp"
        exit 77
    fi
    case "$root/" in /tmp/*) mkdir -p "$root" && mount --move /mnt "$root" ;; esac
    exec "$@"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    [ "${1:-}" = private-tmp ] || { echo "usage: wine.sh private-tmp [--size MIB | --disk FOLDER] COMMAND [ARGS...]" >&2; exit 2; }
    shift
    private_tmp "$@"
fi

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
unset TMPDIR

# Runs the calling script (rerun_with_private_tmp SCRIPT "$@") again with a
# tmpfs of its own on /tmp (about a second for the memory step there instead
# of several on disk), and exits with its code. Returns in that run, and
# where no such namespace can be made.
rerun_with_private_tmp() {
    [ -n "${PRELOADER_PRIVATE_TMP:-}" ] && return 0
    export PRELOADER_PRIVATE_TMP=1
    local code=0
    bash "$ROOT/systems/wine.sh" private-tmp bash "$@" || code=$?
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
