#!/bin/bash
# Dissolve, intersection and clip by bench_overlay (all cores) beside QGIS's
# processing tools (qgis_process native:dissolve, native:intersection,
# native:clip) on the same files. Prints both wall times and their ratio, and
# compares the feature counts (identical) and the total planar areas (within
# 1e-6 relative). Our times include reading both files and writing the result.
#
#   bench/overlay_peer.sh [BUILD_DIR] [PROVINCES COUNTRIES FIELD]   (a file, or FILE#LAYER)
#
# Without files, bench_overlay makes its test world in $OUT (default
# /tmp/bench_overlay). Prints figures only; the exit status says nothing of them.
set -u

BUILD=${1:-build}
BENCH="$BUILD/bin/bench_overlay"
OUT=${OUT:-/tmp/bench_overlay}
mkdir -p "$OUT"
if [ ! -x "$BENCH" ]; then
    echo "no $BENCH (build the bench_overlay target first)" >&2
    exit 1
fi
# Debian's qgis_process wrapper passes --noversioncheck, which the 3.22 tool
# refuses as a command: call the program behind it when it is there.
QGIS_PROCESS=${QGIS_PROCESS:-qgis_process}
if [ "$QGIS_PROCESS" = qgis_process ] && [ -x /usr/bin/qgis_process.bin ]; then
    QGIS_PROCESS=/usr/bin/qgis_process.bin
fi
if ! command -v "$QGIS_PROCESS" > /dev/null 2>&1; then
    echo "qgis_process is not installed: only our figures follow" >&2
    PEER=0
else
    PEER=1
fi

ARGS=(--out "$OUT")
if [ $# -ge 4 ]; then
    ARGS+=(--provinces "$2" --countries "$3" --field "$4")
    PROV=$2
    CTRY=$3
    FIELD=$4
else
    PROV="$OUT/provinces.gpkg"
    CTRY="$OUT/countries.gpkg"
    FIELD=country
fi

now_ms() { date +%s%3N; }

# FILE#LAYER as QGIS names a layer of a file.
qgis_source() {
    case $1 in
        *#*) echo "${1%#*}|layername=${1##*#}" ;;
        *) echo "$1" ;;
    esac
}

measure() { "$BENCH" --measure "$1" 2> /dev/null; }

for op in dissolve intersection clip; do
    line=$("$BENCH" "${ARGS[@]}" --only "$op" 2> /dev/null | grep '^RESULT' | tail -n 1)
    # Files made by the first run are reused by the next ones.
    ARGS=(--out "$OUT" --provinces "$PROV" --countries "$CTRY" --field "$FIELD")
    ours=$(sed -n 's/.* total=\([0-9]*\).*/\1/p' <<< "$line")
    ours_file=$(sed -n 's/.* output=\(.*\)$/\1/p' <<< "$line")
    echo "$op: ours ${ours} ms (all cores: $line)"
    [ "$PEER" = 1 ] || continue

    peer_file="$OUT/peer_$op.gpkg"
    rm -f "$peer_file"
    case $op in
        dissolve) params=(--INPUT="$(qgis_source "$PROV")" --FIELD="$FIELD" --OUTPUT="$peer_file") ;;
        intersection) params=(--INPUT="$(qgis_source "$PROV")" --OVERLAY="$(qgis_source "$CTRY")" --OUTPUT="$peer_file") ;;
        clip) params=(--INPUT="$(qgis_source "$PROV")" --OVERLAY="$(qgis_source "$CTRY")" --OUTPUT="$peer_file") ;;
    esac
    t0=$(now_ms)
    "$QGIS_PROCESS" run "native:$op" "${params[@]}" > "$OUT/peer_$op.log" 2>&1
    t1=$(now_ms)
    peer=$((t1 - t0))
    echo "$op: peer ${peer} ms, ratio ours/peer $(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.3f", a / b }')"

    read -r of oa <<< "$(measure "$ours_file" | sed 's/features=\([0-9]*\) area=\(.*\)/\1 \2/')"
    read -r pf pa <<< "$(measure "$peer_file" | sed 's/features=\([0-9]*\) area=\(.*\)/\1 \2/')"
    awk -v op="$op" -v of="$of" -v pf="$pf" -v oa="$oa" -v pa="$pa" 'BEGIN {
        rel = (pa == 0) ? (oa == 0 ? 0 : 1) : (oa - pa) / pa; if (rel < 0) rel = -rel
        printf "%s: features ours %d peer %d (%s), area ours %.6f peer %.6f, relative difference %.2e (%s)\n",
               op, of, pf, (of == pf ? "identical" : "DIFFERENT"), oa, pa, rel, (rel <= 1e-6 ? "within 1e-6" : "OVER 1e-6")
    }'
done
