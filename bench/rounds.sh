# Shared by the peer scripts (sourced): figures taken round by round.
#
# A peer comparison takes its ratio inside each round, from the two sides'
# times of that round (each less its own start-up measured in that round), so
# a round on a busier moment weighs as much as any other; the ratios of the
# rounds are then summed up as their median and range. A round whose net time
# is not positive on either side gives no ratio.

# The load of the machine now (the 1, 5 and 15 minute averages).
load_now() { cut -d' ' -f1-3 /proc/loadavg; }

# Values (one word each) -> "MEDIAN UNIT [MIN-MAX] in N rounds", or "-" for none.
# $1: printf format of a value (default %.2f); $2: the unit after the median.
spread() {
    local fmt=${1:-%.2f} unit=${2:-}
    tr ' ' '\n' | grep . | sort -g | awk -v f="$fmt" -v u="$unit" '{ v[NR] = $1 } END {
        if (NR == 0) { print "-"; exit }
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf f "%s [" f "-" f "] in %d round%s\n", m, (u == "" ? "" : " " u), v[1], v[NR], NR, (NR == 1 ? "" : "s")
    }'
}

# The ratio A / B of one round, or nothing when either is missing or not positive.
round_ratio() {
    awk -v a="${1:-}" -v b="${2:-}" 'BEGIN { if (a != "" && b != "" && a + 0 > 0 && b + 0 > 0) printf "%.4f", a / b }'
}

# A - B, or nothing when either is missing.
round_net() {
    awk -v a="${1:-}" -v b="${2:-}" 'BEGIN { if (a != "" && b != "") printf "%.1f", a - b }'
}
