#!/bin/bash
# The open + first draw of a large DM sheet by two builds of the program's
# DM read (bench_dm_read --open), in interleaved rounds: each round runs both,
# in turns first, and takes the ratio AFTER / BEFORE inside the round; the
# median and range of those ratios are printed with the load before and after.
# Then both draw the sheet once more and save what they drew: the layers (names
# and shape counts) and the pixels must be the same, or no ratio is given.
#
#   bench/dm_open_compare.sh BEFORE/bench_dm_read AFTER/bench_dm_read [MB]
#
# Environment: RUNS (rounds, default 5), OUT (files, default /tmp/dm_open_compare).
# Both programs take the same generated town sheet of MB megabytes (default 30).
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/rounds.sh"
before=$1
after=$2
mb=${3:-30}
RUNS=${RUNS:-5}
OUT=${OUT:-/tmp/dm_open_compare}
mkdir -p "$OUT"
export QT_QPA_PLATFORM=offscreen BREVANT_NONINTERACTIVE=1
for p in "$before" "$after"; do
    [ -x "$p" ] || { echo "no $p"; exit 1; }
done
sheet="$OUT/town${mb}.dm"
[ -f "$sheet" ] || "$after" --write-town "$mb" "$sheet" || { echo "cannot write $sheet"; exit 1; }

# One open: prints its open + first draw in ms, or nothing when it failed.
run() {
    "$1" --open "$sheet" 2> /dev/null | sed -n 's/.*open + first draw \([0-9.]*\) ms.*/\1/p'
}

b_ms=; a_ms=; ratios=; failed=0
load0=$(load_now)
for i in $(seq 1 "$RUNS"); do
    if [ $((i % 2)) -eq 1 ]; then
        b=$(run "$before"); a=$(run "$after")
    else
        a=$(run "$after"); b=$(run "$before")
    fi
    b_ms="$b_ms $b"; a_ms="$a_ms $a"
    r=$(round_ratio "$a" "$b")
    [ -n "$r" ] || failed=$((failed + 1))
    ratios="$ratios $r"
done
load1=$(load_now)
"$before" --open "$sheet" --save "$OUT/before" > /dev/null 2>&1
"$after" --open "$sheet" --save "$OUT/after" > /dev/null 2>&1
same=yes
cmp -s "$OUT/before/layers.txt" "$OUT/after/layers.txt" || same="no: the layers differ"
if [ "$same" = yes ]; then
    pixels=$("$after" --compare "$OUT/before/drawn.png" "$OUT/after/drawn.png" 2> /dev/null)
    [ "$pixels" = 0 ] || same="no: $pixels pixels differ"
fi
echo "DM sheet of $(du -m "$sheet" | cut -f1) MB, open + first draw (load $load0 before, $load1 after, $RUNS interleaved rounds):"
echo "  before $(echo "$b_ms" | spread %.0f ms), after $(echo "$a_ms" | spread %.0f ms)"
echo "  same layers and pixels: $same"
if [ "$same" = yes ]; then
    echo "  ratio after/before $(echo "$ratios" | spread)"
    [ "$failed" -gt 0 ] && echo "  $failed round(s) without a ratio (a run failed)"
else
    echo "  no ratio: the two builds did not give the same"
fi
