#!/bin/bash
# Dissolve, intersection and clip by bench_overlay (on one thread and on all
# cores) beside QGIS's processing tools (qgis_process native:dissolve,
# native:intersection, native:clip) on the same files, in interleaved rounds.
#
#   bench/overlay_peer.sh [BUILD_DIR] [PROVINCES COUNTRIES FIELD]   (a file, or FILE#LAYER)
#
# Our times include reading both files and writing the result (bench_overlay's
# "total"). The peer's time is its wall time less its start-up, measured in the
# same round by the same algorithm on a one-feature copy of the inputs. QGIS's
# tools run on one thread, so the peer's time stands against both of ours.
# Every ratio is taken inside its round (bench/rounds.sh) and printed as the
# median and range of the rounds' ratios, with the load; a round whose peer
# took no longer than its start-up gives no ratio.
# Targets: every overlay at most 0.5 of the peer on all cores and 1.0 on one
# thread; the clip on all cores at most 0.3 of its own one-thread time.
#
# A peer run that exits with an error or writes no features gives no figure
# and no ratio, and so do outputs that differ: feature counts must be
# identical and total planar areas equal within 1e-12 (relative), and our
# one-thread output must be the all-core one. The outputs'
# fields are listed, as they differ by design (see the notes printed at the end).
#
# Without files, bench_overlay makes its test world in $OUT (default
# /tmp/bench_overlay). RUNS rounds (default 3). Prints
# figures only; the exit status says nothing of them.
set -u

BUILD=${1:-build}
. "$(cd "$(dirname "$0")" && pwd)/rounds.sh"
BENCH="$BUILD/bin/bench_overlay"
OUT=${OUT:-/tmp/bench_overlay}
RUNS=${RUNS:-3}
mkdir -p "$OUT"
if [ ! -x "$BENCH" ]; then
    echo "no $BENCH (build the bench_overlay target first)" >&2
    exit 1
fi
# qgis_process needs a display unless Qt is told to draw offscreen.
export QT_QPA_PLATFORM=offscreen
# Debian's qgis_process wrapper passes --noversioncheck, which the 3.22 tool
# refuses as a command: call the program behind it when it is there.
QGIS_PROCESS=${QGIS_PROCESS:-qgis_process}
if [ "$QGIS_PROCESS" = qgis_process ] && [ -x /usr/bin/qgis_process.bin ]; then
    QGIS_PROCESS=/usr/bin/qgis_process.bin
fi
PEER=1
if ! command -v "$QGIS_PROCESS" > /dev/null 2>&1; then
    echo "qgis_process is not installed (apt-get install qgis): only our figures follow" >&2
    PEER=0
fi
if ! command -v ogr2ogr > /dev/null 2>&1; then
    echo "ogr2ogr is not installed (apt-get install gdal-bin): the peer's start-up cannot be measured, no peer figures" >&2
    PEER=0
fi

if [ $# -ge 4 ]; then
    PROV=$2
    CTRY=$3
    FIELD=$4
else
    PROV="$OUT/provinces.gpkg"
    CTRY="$OUT/countries.gpkg"
    FIELD=country
    if [ ! -f "$PROV" ] || [ ! -f "$CTRY" ]; then
        "$BENCH" --out "$OUT" --only clip > /dev/null 2>&1 || { echo "bench_overlay cannot make its test world" >&2; exit 1; }
    fi
fi
ARGS=(--out "$OUT" --provinces "$PROV" --countries "$CTRY" --field "$FIELD")

now_ms() { date +%s%3N; }
# FILE#LAYER as QGIS names a layer of a file.
qgis_source() {
    case $1 in
        *#*) echo "${1%#*}|layername=${1##*#}" ;;
        *) echo "$1" ;;
    esac
}
measure() { "$BENCH" --measure "$1" 2> /dev/null; }
value() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<< "$2"; }

# One-feature copies of the inputs: the peer's start-up and its fixed costs.
tiny_copy() {
    local src=$1 dst=$2 file layer=
    file=${src%#*}
    [ "$file" != "$src" ] && layer=${src##*#}
    rm -f "$dst"
    ogr2ogr -f GPKG "$dst" "$file" $layer -limit 1 -nln tiny > /dev/null 2>&1
}
if [ "$PEER" = 1 ]; then
    tiny_copy "$PROV" "$OUT/tiny_provinces.gpkg" && tiny_copy "$CTRY" "$OUT/tiny_countries.gpkg" ||
        { echo "ogr2ogr cannot copy a feature of the inputs: no peer figures" >&2; PEER=0; }
fi

# Runs the peer: prints its wall time in ms when it exited 0 and wrote features, else nothing.
run_peer() {
    local op=$1 input=$2 overlay=$3 file=$4 params t0 t1 n
    rm -f "$file"
    case $op in
        dissolve) params=(--INPUT="$input" --FIELD="$FIELD" --OUTPUT="$file") ;;
        *) params=(--INPUT="$input" --OVERLAY="$overlay" --OUTPUT="$file") ;;
    esac
    t0=$(now_ms)
    "$QGIS_PROCESS" run "native:$op" "${params[@]}" > "$file.log" 2>&1
    local status=$?
    t1=$(now_ms)
    [ "$status" = 0 ] || return 0
    n=$(value features "$(measure "$file")")
    [ -n "$n" ] && [ "$n" -gt 0 ] || return 0
    echo $((t1 - t0))
}

for op in dissolve intersection clip; do
    one=; all=; run1=; runN=; peer=; start=; failed=; line1=; lineN=; r1=; rN=; rclip=; rrun=; no_net=0
    load0=$(load_now)
    for i in $(seq 1 "$RUNS"); do
        out=$("$BENCH" "${ARGS[@]}" --only "$op" 2> /dev/null | grep '^RESULT')
        line1=$(grep ' threads=1 ' <<< "$out" | tail -n 1)
        lineN=$(grep -v ' threads=1 ' <<< "$out" | tail -n 1)
        [ -n "$lineN" ] || lineN=$line1
        t1=$(value total "$line1")
        tN=$(value total "$lineN")
        one="$one $t1"
        all="$all $tN"
        run1="$run1 $(value run "$line1")"
        runN="$runN $(value run "$lineN")"
        rclip="$rclip $(round_ratio "$tN" "$t1")"
        rrun="$rrun $(round_ratio "$(value run "$lineN")" "$(value run "$line1")")"
        [ "$PEER" = 1 ] || continue
        p=$(run_peer "$op" "$(qgis_source "$PROV")" "$(qgis_source "$CTRY")" "$OUT/peer_$op.gpkg")
        s=$(run_peer "$op" "$OUT/tiny_provinces.gpkg" "$OUT/tiny_countries.gpkg" "$OUT/peer_tiny_$op.gpkg")
        if [ -z "$p" ] || [ -z "$s" ]; then
            failed="the peer failed (see $OUT/peer_$op.gpkg.log and $OUT/peer_tiny_$op.gpkg.log)"
            continue
        fi
        net=$((p - s))
        peer="$peer $net"
        start="$start $s"
        [ "$net" -le 0 ] && no_net=$((no_net + 1))
        r1="$r1 $(round_ratio "$t1" "$net")"
        rN="$rN $(round_ratio "$tN" "$net")"
    done
    threads=$(value threads "$lineN")
    echo "$op (load $load0 before, $(load_now) after): ours $(echo "$one" | spread %.0f ms) on one thread," \
        "$(echo "$all" | spread %.0f ms) on $threads threads (read, run and write)"
    if [ "$op" = clip ]; then
        echo "$op: all cores / one thread $(echo "$rclip" | spread) (target <= 0.3); the run alone (without reading and writing) $(echo "$rrun" | spread)"
    fi
    [ "$PEER" = 1 ] || continue
    if [ -n "$failed" ]; then
        echo "$op: $failed: no ratio"
        continue
    fi
    echo "$op: peer $(echo "$peer" | spread %.0f ms) less start-up (its start-up $(echo "$start" | spread %.0f ms), measured in each round by the same tool on one feature)"
    [ "$no_net" -gt 0 ] && echo "$op: $no_net round(s) where the peer took no longer than its start-up: no ratio for them"

    ours_file=$(value output "$lineN")
    om=$(measure "$ours_file")
    pm=$(measure "$OUT/peer_$op.gpkg")
    same=$(awk -v op="$op" -v of="$(value features "$om")" -v pf="$(value features "$pm")" \
        -v oa="$(value area "$om")" -v pa="$(value area "$pm")" 'BEGIN {
        rel = (pa == 0) ? (oa == 0 ? 0 : 1) : (oa - pa) / pa; if (rel < 0) rel = -rel
        printf "%s: features ours %d peer %d (%s), area ours %.6f peer %.6f, relative difference %.2e (%s)\n",
               op, of, pf, (of == pf ? "identical" : "DIFFERENT"), oa, pa, rel, (rel <= 1e-12 ? "within 1e-12" : "OVER 1e-12")
        print (of != "" && of == pf && rel <= 1e-12) ? "yes" : "no"
    }')
    echo "$same" | head -n 1
    # Our one-thread run must give what all cores give, for its ratio to stand.
    if [ "$(value features "$line1") $(value area "$line1")" != "$(value features "$lineN") $(value area "$lineN")" ]; then
        echo "$op: ours on one thread $(value features "$line1") features, area $(value area "$line1"), on all cores $(value features "$lineN"), $(value area "$lineN"): the outputs differ: no ratio"
    elif [ "$(echo "$same" | tail -n 1)" = yes ]; then
        echo "$op: ratio ours/peer all cores $(echo "$rN" | spread) (target <= 0.5), one thread $(echo "$r1" | spread) (target <= 1.0)"
    else
        echo "$op: the outputs differ: no ratio"
    fi
    echo "$op: fields ours $(value fields "$om"); peer $(value fields "$pm")"
done
cat << 'EOF'
Notes on the outputs' fields (they differ by design, the geometry is what is compared):
- dissolve: ours keeps only the dissolve field; QGIS keeps the other fields of each group's first feature.
- intersection: ours adds three area fields (both inputs' areas and the piece's) that QGIS does not write.
- clip: both keep the input's fields.
EOF
