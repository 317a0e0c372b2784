#!/bin/bash
# Opening a file in the real program, up to its map on screen, beside GDAL's C
# read loop (bench_gdal_loop) and QGIS's open + first render of the same file
# (render_peer.py --first, when python3-qgis is installed).
#
#   bench/open_peer.sh [BUILD_DIR]        (a Release build: cmake --preset ci)
#
# Environment: RUNS (rounds, default 5), N1 (points of the small files, a
# shapefile and a GeoPackage, default 1000000), N10 (points of the large
# GeoPackage, default 10000000; 0 skips it), RUNS10 (rounds for it, default
# 3), OUT (files, default /tmp/open_peer).
#
# What is timed, in interleaved rounds; every ratio is taken inside its round
# (bench/rounds.sh) and printed as the median and range of the rounds' ratios,
# with the load before and after:
# - ours: brevant NOSPLASH "@READ_LAYER@FILE" under the offscreen platform,
#   from the launch to the first paint that shows the layer's map drawn
#   (the viewer writes it with BREVANT_TRACE_PAINT set), less the same for an
#   empty start in the same round (launch to the first finished paint). The
#   program is then closed with CLOSE_BREVANT through brevant-send.
# - GDAL: bench_gdal_loop FILE, every feature with its point and its integer
#   field, timed inside the process from the open to the close (its driver
#   registration left out, as the empty start leaves ours out).
# - QGIS: open + first draw timed inside the Python process at the window's
#   size (its start-up, measured in the same run, left out).
# - the floor (shapefile only): bench_gdal_loop --floor FILE, the .shp's bytes
#   read from the page cache and every point decoded into one array, nothing
#   else: what no reader can go below.
# - held memory: the resident size of the program with the map shown, less the
#   empty start's, per point (the layer's shapes and what the drawing holds),
#   and again after one zoom in (ZOOM_MAIN_IN), which builds the layer's
#   spatial index: the figure the target is about. Beside it the same for the
#   program's own data alone (anonymous memory, RssAnon): the resident size
#   also counts the code of libraries that the first read pages in (GDAL's
#   drivers, PROJ), which is shared and does not grow with the points.
# A peer run that fails (exit status, wrong feature count) gives no figure and
# no ratio for its round, and so does a round whose net time is not positive.
set -u

BUILD=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/rounds.sh"
BREVANT="$BUILD/bin/brevant"
SEND="$BUILD/bin/brevant-send"
LOOP="$BUILD/bin/bench_gdal_loop"
RUNS=${RUNS:-5}
RUNS10=${RUNS10:-3}
N1=${N1:-1000000}
N10=${N10:-10000000}
OUT=${OUT:-/tmp/open_peer}
mkdir -p "$OUT"
for p in "$BREVANT" "$SEND" "$LOOP"; do
    [ -x "$p" ] || { echo "no $p (build brevant, brevant-send and bench_gdal_loop first)" >&2; exit 1; }
done
if ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release' "$BUILD/CMakeCache.txt" 2> /dev/null; then
    echo "note: $BUILD is not a Release build; its figures say little (cmake --preset ci -B DIR)"
fi
export QT_QPA_PLATFORM=offscreen BREVANT_NONINTERACTIVE=1
# A runtime folder of its own: the program's command socket and single-instance
# lock live there, so no other copy of the program on the machine answers (or
# is closed by) the commands sent here.
export XDG_RUNTIME_DIR="$OUT/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

peer=yes
if ! /usr/bin/python3 -c "import qgis.core" > /dev/null 2>&1; then
    peer=
    echo "QGIS is not installed (apt-get install qgis python3-qgis): no QGIS figures"
fi

small="$OUT/p${N1}.shp"
smallGpkg="$OUT/p${N1}.gpkg"
large="$OUT/p${N10}.gpkg"
[ -f "$small" ] || "$LOOP" --write "$N1" "$small" > /dev/null || { echo "cannot write $small"; exit 1; }
[ -f "$smallGpkg" ] || "$LOOP" --write "$N1" "$smallGpkg" > /dev/null || { echo "cannot write $smallGpkg"; exit 1; }
if [ "$N10" -gt 0 ] && [ ! -f "$large" ]; then
    "$LOOP" --write "$N10" "$large" > /dev/null || { echo "cannot write $large"; exit 1; }
fi

now_ms() { date +%s%3N; }
median() {
    tr ' ' '\n' | grep . | sort -g |
        awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
kb() { sed -n "s/^$1:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$2/status" 2> /dev/null; }

# One run of the program: prints "MS RSS_KB ZOOMED_RSS_KB ANON_KB ZOOMED_ANON_KB",
# MS from the launch to the first finished paint (with a picture when a file
# is given), the resident size then and after a zoom in has been drawn, and
# the same for anonymous memory; nothing when the run failed.
run_ours() {
    local file=$1 log="$OUT/ours.log" t0 pid line ms rss zoomed anon zanon args=(NOSPLASH)
    [ -n "$file" ] && args+=("@READ_LAYER@$file")
    rm -f "$log"
    t0=$(now_ms)
    BREVANT_TRACE_PAINT=1 "$BREVANT" "${args[@]}" 2> "$log" > /dev/null &
    pid=$!
    line=
    local deadline=$((t0 + 300000))
    while [ "$(now_ms)" -lt "$deadline" ] && kill -0 "$pid" 2> /dev/null; do
        if [ -n "$file" ]; then
            line=$(grep -m 1 '^brevant-paint [0-9]* pictures=[1-9]' "$log" 2> /dev/null)
        else
            line=$(grep -m 1 '^brevant-paint ' "$log" 2> /dev/null)
        fi
        [ -n "$line" ] && break
        sleep 0.005
    done
    rss=$(kb VmRSS "$pid")
    anon=$(kb RssAnon "$pid")
    zoomed=$rss
    zanon=$anon
    if [ -n "$line" ] && [ -n "$file" ]; then
        # The view no longer covers the layer: the drawing asks the index for the shapes in view.
        "$SEND" brevant DdeBrevant ZOOM_MAIN_IN > /dev/null 2>&1
        local shown=$(awk '{ print $2 }' <<< "$line") until=$(($(now_ms) + 120000)) next=
        while [ "$(now_ms)" -lt "$until" ] && kill -0 "$pid" 2> /dev/null; do
            next=$(grep '^brevant-paint [0-9]* pictures=[1-9]' "$log" 2> /dev/null |
                awk -v t="$shown" '$2 > t { print; exit }')
            [ -n "$next" ] && break
            sleep 0.02
        done
        [ -n "$next" ] && zoomed=$(kb VmRSS "$pid") && zanon=$(kb RssAnon "$pid")
    fi
    "$SEND" brevant DdeBrevant CLOSE_BREVANT > /dev/null 2>&1
    for _ in $(seq 1 300); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2> /dev/null && kill -TERM "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
    [ -n "$line" ] || return 0
    ms=$(($(awk '{ print $2 }' <<< "$line") - t0))
    echo "$ms ${rss:-0} ${zoomed:-0} ${anon:-0} ${zanon:-0}"
}

# GDAL's loop (or with --floor the floor): prints its in-process ms when it
# read every feature, else nothing.
run_gdal() {
    local out
    out=$("$LOOP" ${3:-} "$1" 2> /dev/null) || return 0
    [ "$(sed -n 's/.*features=\([0-9]*\).*/\1/p' <<< "$out")" = "$2" ] || return 0
    sed -n 's/.* ms=\([0-9.]*\).*/\1/p' <<< "$out"
}

# QGIS: prints "OPEN_PLUS_FIRST_DRAW_MS STARTUP_MS" when it drew every feature, else nothing.
run_qgis() {
    local out t0 t1 total
    t0=$(now_ms)
    out=$(/usr/bin/python3 "$here/render_peer.py" --first --size 1008x709 "$1" 2> /dev/null) || return 0
    t1=$(now_ms)
    grep -q "^peer .*: $2 shapes," <<< "$out" || return 0
    local o f
    o=$(sed -n 's/.* open \([0-9.]*\) ms.*/\1/p' <<< "$out")
    f=$(sed -n 's/.* first draw \([0-9.]*\) ms.*/\1/p' <<< "$out")
    total=$(awk -v o="$o" -v f="$f" 'BEGIN { printf "%.1f", o + f }')
    echo "$total $(awk -v w=$((t1 - t0)) -v t="$total" 'BEGIN { printf "%.0f", w - t }')"
}

# One round of ours against the empty start: adds to the e_* and o_* lists and
# sets net to the round's open + draw time less the empty start (empty when a
# run failed). Not to be called in a subshell.
round_ours() {
    local file=$1 m r z a za em
    net=
    read -r em r z a za <<< "$(run_ours "")"
    [ -n "${em:-}" ] && { e_ms="$e_ms $em"; e_rss="$e_rss $r"; e_anon="$e_anon $a"; }
    read -r m r z a za <<< "$(run_ours "$file")"
    [ -n "${m:-}" ] && { o_ms="$o_ms $m"; o_rss="$o_rss $r"; o_zoom="$o_zoom $z"; o_anon="$o_anon $a"; o_zanon="$o_zanon $za"; }
    [ -n "${em:-}" ] && [ -n "${m:-}" ] && net=$((m - em))
    return 0
}
per_point() {
    awk -v a="$(echo "$1" | median)" -v b="$(echo "$2" | median)" -v n="$3" \
        'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%.0f", (a - b) * 1024 / n }'
}

# ROUNDS interleaved rounds of ours, GDAL's loop, (with QGIS) QGIS and (for
# a shapefile) the floor on FILE of POINTS points; fills the lists the
# summaries below read.
rounds() {
    local file=$1 points=$2 count=$3 qgis=$4 g q s f
    e_ms=; e_rss=; e_anon=; o_ms=; o_rss=; o_zoom=; o_anon=; o_zanon=
    nets=; g_ms=; q_ms=; q_start=; f_ms=; r_gdal=; r_qgis=; r_floor=; no_net=0
    load0=$(load_now)
    for i in $(seq 1 "$count"); do
        round_ours "$file"
        nets="$nets $net"
        g=$(run_gdal "$file" "$points")
        g_ms="$g_ms $g"
        f=
        if [ "${file%.shp}" != "$file" ]; then
            f=$(run_gdal "$file" "$points" --floor)
            f_ms="$f_ms $f"
        fi
        r_floor="$r_floor $(round_ratio "$net" "$f")"
        q=
        if [ -n "$qgis" ]; then
            read -r q s <<< "$(run_qgis "$file" "$points")"
            [ -n "${q:-}" ] && { q_ms="$q_ms $q"; q_start="$q_start $s"; }
        fi
        [ -n "$net" ] && [ "$net" -le 0 ] && no_net=$((no_net + 1))
        r_gdal="$r_gdal $(round_ratio "$net" "$g")"
        r_qgis="$r_qgis $(round_ratio "$net" "${q:-}")"
    done
    return 0
}

# The summary of the rounds just run on FILE of POINTS points.
summary() {
    local file=$1 points=$2
    echo "$(basename "$file"), load $load0 before, $(load_now) after: $(echo "$nets" | wc -w) interleaved rounds, ratios taken inside each round"
    echo "  empty start (launch to first paint): $(echo "$e_ms" | spread %.0f ms); with the file: $(echo "$o_ms" | spread %.0f ms)"
    echo "  open + first draw of $points points: ours $(echo "$nets" | spread %.0f ms) (less the empty start of its round)," \
        "GDAL C loop $(echo "$g_ms" | spread %.0f ms)"
    [ -n "$(echo "$q_ms" | tr -d ' ')" ] &&
        echo "  QGIS $(echo "$q_ms" | spread %.0f ms) (its start-up $(echo "$q_start" | spread %.0f ms) left out)"
    [ -n "$(echo "$f_ms" | tr -d ' ')" ] && echo "  the floor (the file's points decoded from the page cache) $(echo "$f_ms" | spread %.1f ms)"
    [ "$no_net" -gt 0 ] && echo "  $no_net round(s) gave no positive net time and no ratio"
    echo "  ratio ours/GDAL $(echo "$r_gdal" | spread)"
    [ -n "$(echo "$r_qgis" | tr -d ' ')" ] && echo "  ratio ours/QGIS $(echo "$r_qgis" | spread)"
    [ -n "$(echo "$r_floor" | tr -d ' ')" ] && echo "  ratio ours/floor $(echo "$r_floor" | spread)"
    echo "  held memory (resident size less the empty start's): $(per_point "$o_rss" "$e_rss" "$points") bytes per point with the map shown," \
        "$(per_point "$o_zoom" "$e_rss" "$points") after a zoom in, with the spatial index;" \
        "anonymous memory alone $(per_point "$o_anon" "$e_anon" "$points") / $(per_point "$o_zanon" "$e_anon" "$points")"
}

rounds "$small" "$N1" "$RUNS" "$peer"
summary "$small" "$N1"
rounds "$smallGpkg" "$N1" "$RUNS" "$peer"
summary "$smallGpkg" "$N1"
if [ "$N10" -gt 0 ]; then
    rounds "$large" "$N10" "$RUNS10" ""
    summary "$large" "$N10"
fi
