#!/usr/bin/env bash
# Runs a command with a tmpfs of its own on /tmp, in a private mount namespace
# (root only). Wine keeps its server folder in /tmp, and in it the file behind
# every page-file-backed section, so this puts the memory step's 1280 MiB on
# a tmpfs whichever Wine runs, without TMPDIR (which Debian 13's Wine 10
# cannot bear). The checkout stays where it is, also when it lies under /tmp.
# Displays stay reachable through their abstract sockets. Nothing stays
# mounted when the command ends.
# usage: private-tmp.sh [--size MIB | --disk FOLDER] COMMAND [ARGS...]
#   --size: the tmpfs's size; --disk: FOLDER bound on /tmp instead of a tmpfs.
# Exits 77 after a line "skipped: ..." where no such namespace can be made.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" != --inside ]; then
    [ "$(id -u)" = 0 ] || { echo "skipped: a private mount namespace needs root"; exit 77; }
    if unshare --mount --propagation private true 2>/dev/null; then
        exec unshare --mount --propagation private bash "$0" --inside "$@"
    fi
    # In a chroot whose root is no mount point, / cannot be made private; when
    # no mount here is shared (a chroot entered from a private namespace),
    # nothing mounted in a new namespace can reach any other.
    if ! grep -q ' shared:' /proc/self/mountinfo && unshare --mount --propagation unchanged true 2>/dev/null; then
        exec unshare --mount --propagation unchanged bash "$0" --inside "$@"
    fi
    echo "skipped: no private mount namespace can be made here"
    exit 77
fi
shift
options=mode=1777 folder=
case "${1:-}" in
--size) options+=",size=${2}m" && shift 2 ;;
--disk) folder=$(cd "$2" && pwd) && shift 2 ;;
esac
# /mnt as the checkout's stand-by mount point: the namespace is ours alone.
case "$ROOT/" in /tmp/*) mount --rbind "$ROOT" /mnt ;; esac
if [ -n "$folder" ]; then
    mount --bind "$folder" /tmp
elif ! mount -t tmpfs -o "$options" tmpfs /tmp; then
    echo "skipped: no tmpfs can be mounted on /tmp"
    exit 77
fi
case "$ROOT/" in /tmp/*) mkdir -p "$ROOT" && mount --move /mnt "$ROOT" ;; esac
exec "$@"
