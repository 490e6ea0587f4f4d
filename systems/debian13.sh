#!/usr/bin/env bash
# Runs a command in a Debian 13 (trixie) system: Wine 10, MinGW-w64 GCC 14,
# CMake 3.31. The system is made once (trixie.sh, about a minute) and kept
# in PRELOADER_CACHE (/var/cache/preloader)/debian13. The command runs as
# root in a private mount namespace, with the checkout at the same path;
# there the checkout's build folder is build/debian13, so the two systems'
# builds and Wine prefixes never mix. Nothing stays mounted after. Inside,
# scripts/deps.sh installs what is missing, as on a fresh machine (a few
# minutes the first time).
#   bash systems/debian13.sh COMMAND [ARGS...]
#   e.g. bash systems/debian13.sh bash scripts/test.sh
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CACHE=${PRELOADER_CACHE:-/var/cache/preloader}
SYSROOT="$CACHE/debian13"

[ "$(id -u)" = 0 ] || { echo "debian13.sh: needs root (mmdebstrap, chroot, mounts)" >&2; exit 2; }
[ $# -gt 0 ] || { echo "usage: debian13.sh COMMAND [ARGS...]" >&2; exit 2; }

if [ ! -e "$SYSROOT/etc/debian_version" ]; then
    source "$ROOT/systems/trixie.sh"
    rm -rf "$SYSROOT.new"
    mkdir -p "$CACHE"
    make_trixie "$SYSROOT.new"
    mv "$SYSROOT.new" "$SYSROOT"
fi

exec unshare --mount --propagation private bash -s "$SYSROOT" "$ROOT" "$@" <<'INSIDE'
set -euo pipefail
sysroot=$1 root=$2
shift 2
# The root a mount point of its own: inside, private mounts need one at /.
mount --bind "$sysroot" "$sysroot"
for fs in proc sys dev; do
    mount --rbind "/$fs" "$sysroot/$fs"
done
mkdir -p "$sysroot$root" "$root/build/debian13"
mount --rbind "$root" "$sysroot$root"
mount --bind "$root/build/debian13" "$sysroot$root/build"
# lab32 hands 32-bit programs to a gate in this folder, looked up by path.
[ -d /var/cache/lab32 ] && mkdir -p "$sysroot/var/cache/lab32" && mount --bind /var/cache/lab32 "$sysroot/var/cache/lab32"
cp /etc/resolv.conf "$sysroot/etc/resolv.conf" 2>/dev/null || true
command=$(printf '%q ' "$@")
exec chroot "$sysroot" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    TERM="${TERM:-dumb}" CI="${CI:-}" LANG=C.UTF-8 bash -c "cd '$root' && $command"
INSIDE
