#!/usr/bin/env bash
# The measurements' figures in the docs are the ones that bench/figures.sh
# makes from the kept results: run on a copy of the docs and the results, it
# must change no block, draw the timeline picture, and refuse results that
# have no place in the docs. Works in a temporary folder; seconds.
# usage: figures_check.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/preloader-figures.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

copy() {  # folder
    mkdir -p "$1/docs"
    cp -r "$src/bench" "$1/"
    cp "$src/README.md" "$1/"
    cp "$src"/docs/*.md "$1/docs/"
}

copy "$work/as-is"
rm -f "$work/as-is/docs/timeline-2g.png"
check "bench/figures.sh failed on the docs as they are" "bash '$work/as-is/bench/figures.sh' >'$work/out' 2>&1 || { cat '$work/out'; false; }"
for doc in README.md docs/BENCHMARKS.md; do
    check "$doc holds figures that the kept results do not give:
$(diff "$src/$doc" "$work/as-is/$doc" | head -n 20)" "cmp -s '$src/$doc' '$work/as-is/$doc'"
done
check "no timeline picture drawn" "[ \"\$(head -c 4 '$work/as-is/docs/timeline-2g.png' 2>/dev/null | tail -c 3)\" = PNG ]"

# A figure typed over in a block is made again.
copy "$work/typed"
sed -i '/^<!-- figures readme -->$/,/^<!-- \/figures -->$/ s/[0-9]\.[0-9] s/9.9 s/' "$work/typed/README.md"
check "the typed-over copy did not differ: the check cannot see a change" "! cmp -s '$src/README.md' '$work/typed/README.md'"
bash "$work/typed/bench/figures.sh" >/dev/null 2>&1 || true
check "a figure typed over in the README's block was not made again" "cmp -s '$src/README.md' '$work/typed/README.md'"

# Results whose table has no block in the docs, or a block with no table.
copy "$work/unplaced"
sed -i '/^<!-- figures effect -->$/,/^<!-- \/figures -->$/d' "$work/unplaced/docs/BENCHMARKS.md"
check "kept results without a block in the docs were let through" "! bash '$work/unplaced/bench/figures.sh' >/dev/null 2>&1"
copy "$work/unmade"
rm "$work/unmade/bench/results/effect-steps.tsv"
check "a block without its results was let through" "! bash '$work/unmade/bench/figures.sh' >/dev/null 2>&1"

echo "$passed passed, $failed failed"
