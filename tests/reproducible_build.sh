#!/usr/bin/env bash
# The release built twice from this source tree, in two fresh folders one
# after the other, must give the same exe and zip bytes, and each SHA256SUMS
# must check out against the files beside it.
# Both builds are temporary and go with the test; about a minute.
# usage: reproducible_build.sh SOURCE_DIR PRESET
set -euo pipefail
src=$1 preset=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/preloader-release.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/check.sh"
for build in one two; do
    cmake -S "$src" --preset "$preset" -B "$work/$build" -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$work/$build" -j2 --target package >/dev/null
    # Folders apart, and a second apart in time.
    sleep 1
done
zip=$(cd "$work/one" && ls preloader-*.zip)
check "the two exes differ" "cmp '$work/one/bin/preloader.exe' '$work/two/bin/preloader.exe'"
check "the two zips differ" "cmp '$work/one/$zip' '$work/two/$zip'"
check "SHA256SUMS does not check out" "(cd '$work/one' && sha256sum --quiet -c SHA256SUMS)"
check "SHA256SUMS does not name the zip and the exe" \
    "[ \"\$(awk '{print \$2}' '$work/one/SHA256SUMS' | sort | tr '\n' ' ')\" = '$zip preloader.exe ' ]"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
