#!/bin/bash
# KML export of the generated town sheet's layers through the export dialog's
# writers (bench_dm_export) beside `ogr2ogr -f KML` of the same layers, in
# interleaved rounds; both without a system (the coordinates as they are) and
# in the sheet's zone (EPSG:6677, written in WGS 84).
#
#   bench/kml_peer.sh [BUILD_DIR]        (a Release build)
#
# Environment: RUNS (rounds, default 7), LINES (the sheet's size in lines,
# default bench_dm_export's), OUT (files, default /tmp/kml_peer), BENCH (the
# bench_dm_export program, default BUILD_DIR/bin/bench_dm_export).
#
# The peer reads GeoPackages of the layers that bench_dm_export writes through
# the program's storage: the same features, fields and system as the export
# writes. One ogr2ogr run per layer, as the export writes one file per layer;
# before each, the same run on a one-feature copy of the layer measures the
# peer's start-up, which is left out. Ours is the export's time inside
# bench_dm_export (the sheet already read). Every ratio ours / peer is taken
# inside its round (bench/rounds.sh) and printed as the median and range of
# the rounds' ratios, with the load before and after.
#
# Each round's outputs are read back with GDAL (bench_dm_export --digest): per
# layer the features, points, coordinate sums, field names and a checksum of
# every value. A round whose outputs are not the same on both sides, or whose
# peer exits with an error, gives no ratio. Without a system GDAL's KML writer
# moves plane coordinates into the range of degrees and so writes other
# coordinates than ours: there the LIBKML writer (ogr2ogr -f LIBKML, plain
# data and polygons as they are, as ours writes there) is timed beside it.
set -u

BUILD=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/rounds.sh"
BENCH=${BENCH:-$BUILD/bin/bench_dm_export}
RUNS=${RUNS:-7}
OUT=${OUT:-/tmp/kml_peer}
LINES=${LINES:-}
[ -x "$BENCH" ] || { echo "no $BENCH (build the bench_dm_export target first)" >&2; exit 1; }
command -v ogr2ogr > /dev/null || { echo "no ogr2ogr (apt-get install gdal-bin)" >&2; exit 1; }
if ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release' "$BUILD/CMakeCache.txt" 2> /dev/null; then
    echo "note: $BUILD is not a Release build; its figures say little"
fi
export QT_QPA_PLATFORM=offscreen
sheet=()
[ -n "$LINES" ] && sheet=(--lines "$LINES")
rm -rf "$OUT" && mkdir -p "$OUT"

# The peer's input, and a one-feature copy of each layer for its start-up.
made=$("$BENCH" "${sheet[@]}" --out "$OUT/src" --only gpkg,gpkg-zone 2> /dev/null)
grep -q FAILED <<< "$made" && { echo "cannot write the GeoPackages:"; echo "$made"; exit 1; }
read_line=$(grep '^read ' <<< "$made")
layers=()
for f in "$OUT/src/gpkg"/*.gpkg; do layers+=("$(basename "$f" .gpkg)"); done
[ ${#layers[@]} -gt 0 ] || { echo "no layers written"; exit 1; }
for case in gpkg gpkg-zone; do
    mkdir -p "$OUT/one/$case"
    for l in "${layers[@]}"; do
        ogr2ogr -f GPKG -limit 1 "$OUT/one/$case/$l.gpkg" "$OUT/src/$case/$l.gpkg" 2> /dev/null ||
            { echo "cannot copy one feature of $l"; exit 1; }
    done
done

now_ns() { date +%s%N; }

# Ours: sets ours_none and ours_zone to the export's ms (empty when it failed).
run_ours() {
    local out
    ours_none=; ours_zone=
    rm -rf "$OUT/ours"
    out=$("$BENCH" "${sheet[@]}" --out "$OUT/ours" --only KML,KML-zone 2> /dev/null) || return 0
    ours_none=$(grep '^KML ' <<< "$out" | grep -v FAILED | sed -n 's/.* layers, \([0-9.]*\) ms.*/\1/p')
    ours_zone=$(grep '^KML-zone ' <<< "$out" | grep -v FAILED | sed -n 's/.* layers, \([0-9.]*\) ms.*/\1/p')
    return 0
}

# The peer on every layer of SOURCE (gpkg or gpkg-zone) into DEST with the
# driver DRIVER and further ogr2ogr arguments: prints the net ms (each layer's
# run less its one-feature run) and the start-up ms of one run, or nothing
# when a run failed.
run_peer() {
    local source=$1 dest=$2 driver=$3 t0 t1 t2 net=0 start=0
    shift 3
    rm -rf "$OUT/$dest" && mkdir -p "$OUT/$dest"
    for l in "${layers[@]}"; do
        rm -f "$OUT/one.kml"
        t0=$(now_ns)
        ogr2ogr "$@" -f "$driver" "$OUT/one.kml" "$OUT/one/$source/$l.gpkg" > /dev/null 2>&1 || return 0
        t1=$(now_ns)
        ogr2ogr "$@" -f "$driver" "$OUT/$dest/$l.kml" "$OUT/src/$source/$l.gpkg" > /dev/null 2>&1 || return 0
        t2=$(now_ns)
        net=$((net + (t2 - t1) - (t1 - t0)))
        start=$((start + t1 - t0))
    done
    awk -v n="$net" -v s="$start" -v k="${#layers[@]}" 'BEGIN { printf "%.1f %.1f\n", n / 1e6, s / 1e6 / k }'
}

# Whether the KML files of two folders read back alike; sets why to the first
# layer line that differs.
same_output() {
    local a b
    why=
    a=$("$BENCH" --digest "$OUT/$1"/*.kml 2>&1)
    b=$("$BENCH" --digest "$OUT/$2"/*.kml 2>&1)
    [ "$a" = "$b" ] && [ "$(grep -c '^layer ' <<< "$a")" = "${#layers[@]}" ] && return 0
    why="ours: $(diff <(echo "$a") <(echo "$b") | sed -n 's/^< //p' | head -1) / peer: $(diff <(echo "$a") <(echo "$b") | sed -n 's/^> //p' | head -1)"
    [ "$why" = "ours:  / peer: " ] && why="ours wrote $(grep -c '^layer ' <<< "$a") of ${#layers[@]} layers"
    return 1
}

# One peer of one case in this round: runs it and keeps its figures in the
# lists named by PREFIX (PREFIX_ms, PREFIX_start); PREFIX_now is its net ms,
# empty when it failed.
peer_run() {
    local prefix=$1 ms start
    shift
    read -r ms start <<< "$(run_peer "$@")"
    printf -v "${prefix}_now" '%s' "${ms:-}"
    [ -n "${ms:-}" ] && eval "${prefix}_ms=\"\$${prefix}_ms $ms\"; ${prefix}_start=\"\$${prefix}_start $start\""
    return 0
}

# After ours and the peer ran in this round: the ratio of the round when both
# ran and their outputs read back alike (PREFIX_r), else a count and a reason
# (PREFIX_bad, PREFIX_why).
peer_ratio() {
    local prefix=$1 ours=$2 oursDir=$3 dest=$4 now
    eval "now=\${${prefix}_now}"
    if [ -z "$now" ] || [ -z "$ours" ]; then
        eval "${prefix}_bad=\$((${prefix}_bad + 1))"
        if [ -z "$now" ]; then printf -v "${prefix}_why" '%s' 'the peer failed'; else printf -v "${prefix}_why" '%s' 'ours failed'; fi
        return 0
    fi
    if same_output "$oursDir" "$dest"; then
        eval "${prefix}_r=\"\$${prefix}_r $(round_ratio "$ours" "$now")\""
    else
        eval "${prefix}_bad=\$((${prefix}_bad + 1))"
        printf -v "${prefix}_why" '%s' "$why"
    fi
}

peers() {
    peer_run zk gpkg-zone peer-zone KML
    peer_run nk gpkg peer-none KML
    peer_run nl gpkg peer-libkml LIBKML "${libkml[@]}"
}

o_none=; o_zone=
for p in zk nk nl; do eval "${p}_ms=; ${p}_start=; ${p}_r=; ${p}_bad=0; ${p}_why="; done
libkml=(--config LIBKML_USE_SIMPLEFIELD NO --config LIBKML_STRICT_COMPLIANCE FALSE)
load0=$(load_now)
for i in $(seq 1 "$RUNS"); do
    # Odd rounds start with ours, even ones with the peer.
    if [ $((i % 2)) -eq 1 ]; then run_ours; peers; else peers; run_ours; fi
    peer_ratio zk "${ours_zone:-}" ours/KML-zone peer-zone
    peer_ratio nk "${ours_none:-}" ours/KML peer-none
    peer_ratio nl "${ours_none:-}" ours/KML peer-libkml
    o_none="$o_none ${ours_none:-}"
    o_zone="$o_zone ${ours_zone:-}"
done

summary() {
    local title=$1 prefix=$2 ms start r bad why
    eval "ms=\$${prefix}_ms; start=\$${prefix}_start; r=\$${prefix}_r; bad=\$${prefix}_bad; why=\$${prefix}_why"
    echo "  $title $(echo "$ms" | spread %.0f ms) (its start-up $(echo "$start" | spread %.0f ms) a layer, left out)"
    [ "$bad" -gt 0 ] && echo "    $bad round(s) without a ratio: ${why}"
    echo "    ratio ours/peer $(echo "$r" | spread)"
}

echo "KML export of the town sheet ($read_line), ${#layers[@]} layers; load $load0 before, $(load_now) after;" \
    "$RUNS interleaved rounds, ratios taken inside each round"
echo " in the zone (EPSG:6677, written in WGS 84): ours $(echo "$o_zone" | spread %.0f ms)"
summary "ogr2ogr -f KML" zk
echo " without a system: ours $(echo "$o_none" | spread %.0f ms)"
summary "ogr2ogr -f KML" nk
summary "ogr2ogr -f LIBKML (plain data, polygons as they are)" nl
