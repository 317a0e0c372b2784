#!/bin/sh
# Draws the same files with brevant's kernel (bench_viewer_draw --file) and
# with QGIS's Python API (render_peer.py), five runs each, interleaved, each
# run a fresh process, at 1920x1080 over the whole extent, both in the same
# single plain symbol (whatever style a file stores); prints the medians of
# the open + first draw and of the redraw, and the medians of the ratios ours /
# peer taken inside each round (bench/rounds.sh). The
# redraw alone flatters ours (we draw from memory on all cores, QGIS reads the
# file again): read it beside the open + first draw.
#
#   bench/render_peer.sh [path/to/bench_viewer_draw]
#
# Files: 1M generated points, and the peer's own sample countries and
# provinces when they are installed (world_map.gpkg), else generated
# layers of the same size (240 countries, 4,556 provinces of 408k vertices).
# Without QGIS it says so and prints our figures only; a peer run that fails
# or counts other shapes than ours gives no ratio for that file.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/rounds.sh"
ours=${1:-$here/../build/bin/bench_viewer_draw}
runs=5
[ -x "$ours" ] || { echo "no bench program at $ours (build bench_viewer_draw, or give its path)"; exit 1; }
export QT_QPA_PLATFORM=offscreen

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
"$ours" --write "$work" >/dev/null 2>&1 || { echo "cannot write the generated scenes"; exit 1; }

peer=yes
if ! /usr/bin/python3 -c "import qgis.core" >/dev/null 2>&1; then
    peer=
    echo "QGIS (python3-qgis) is not installed: our figures only"
fi

# name|file|layer (layer empty for a one-layer file)
cases="points|$work/points.shp|"
sample=/usr/share/qgis/resources/data/world_map.gpkg
if [ -f "$sample" ]; then
    cases="$cases
countries|$sample|countries
provinces|$sample|states_provinces"
else
    cases="$cases
countries|$work/countries.shp|
provinces|$work/provinces.shp|"
fi

# The figure after "$2 " in a line (e.g. "redraw 12.3 ms" -> 12.3).
figure() { sed -n "s/.*[ ,]$2 \([0-9.][0-9.]*\) ms.*/\1/p" <<EOT
$1
EOT
}
# The sum of two figures (nothing when either is missing).
plus() { if [ -n "$1" ] && [ -n "$2" ]; then awk -v a="$1" -v b="$2" 'BEGIN { print a + b }'; fi; }
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

load0=$(load_now)
printf '%-10s %9s %9s %9s %9s %9s %9s %7s %7s\n' file "our open" "our 1st" "our redr" "peer open" "peer 1st" "peer redr" "1st" "redraw"
echo "$cases" | while IFS='|' read -r name file layer; do
    [ -n "$name" ] || continue
    oo=; of=; od=; po=; pf=; pd=; rf=; rd=; failed=
    i=0
    while [ $i -lt $runs ]; do
        if [ -n "$layer" ]; then line=$("$ours" --file "$file" --layer "$layer" --runs 3 2>/dev/null | grep '^file' || true)
        else line=$("$ours" --file "$file" --runs 3 2>/dev/null | grep '^file' || true); fi
        count=$(sed -n 's/.*: \([0-9]*\) shapes,.*/\1/p' <<EOT
$line
EOT
)
        first=$(plus "$(figure "$line" open)" "$(figure "$line" draw)")
        redraw=$(figure "$line" redraw)
        oo="$oo $(figure "$line" open)"; of="$of $first"; od="$od $redraw"
        if [ -n "$peer" ]; then
            pline=$(/usr/bin/python3 "$here/render_peer.py" "$file" $layer 2>/dev/null | grep '^peer' || true)
            pcount=$(sed -n 's/.*: \([0-9]*\) shapes,.*/\1/p' <<EOT
$pline
EOT
)
            if [ -z "$pline" ] || [ -z "$count" ] || [ "$pcount" != "$count" ]; then
                failed="peer failed or counted ${pcount:-no} shapes against our ${count:-none}"
            fi
            pfirst=$(plus "$(figure "$pline" open)" "$(figure "$pline" draw)")
            pd1=$(figure "$pline" redraw)
            po="$po $(figure "$pline" open)"; pf="$pf $pfirst"; pd="$pd $pd1"
            # The ratios of this round, from this round's two runs.
            rf="$rf $(round_ratio "$first" "$pfirst")"; rd="$rd $(round_ratio "$redraw" "$pd1")"
        fi
        i=$((i + 1))
    done
    mo=$(echo "$oo" | median); mf=$(echo "$of" | median); md=$(echo "$od" | median)
    if [ -n "$peer" ] && [ -z "$failed" ]; then
        mpo=$(echo "$po" | median); mpf=$(echo "$pf" | median); mpd=$(echo "$pd" | median)
        r1=$(echo "$rf" | spread | cut -d' ' -f1)
        r2=$(echo "$rd" | spread | cut -d' ' -f1)
    else
        mpo=-; mpf=-; mpd=-; r1=-; r2=-
    fi
    printf '%-10s %9s %9s %9s %9s %9s %9s %7s %7s\n' "$name" "$mo" "$mf" "$md" "$mpo" "$mpf" "$mpd" "$r1" "$r2"
    [ -z "$failed" ] || echo "  $name: $failed: no ratio"
    [ -n "$peer" ] && [ -z "$failed" ] && echo "  $name: ratios of the rounds: first $(echo "$rf" | spread), redraw $(echo "$rd" | spread)"
done
echo "(ms, medians of $runs at load $load0 before, $(load_now) after; \"1st\" is the open + first draw, \"redr\" a redraw"
echo " from memory; the ratios are the medians of each round's ours / peer)"
