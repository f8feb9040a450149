#!/usr/bin/env bash
# Tempo hit rate of our beat detector against `aubio tempo` (Debian aubio-tools) on
# one generated set: click tracks, synthetic drum loops and loops sequenced from real
# drum samples (Debian hydrogen-drumkits) at known tempi with swing and noise.
#
#   bench/compare-tempo-with-aubio.sh [build folder]
#
# A hit is a tempo within +-0.5 BPM, or within +-2 %, of the true tempo. The octave
# column also counts half and double the true tempo (within 2 %). "aubio beat" is the
# median interval of aubio's own beat times, given as a second view of aubio.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
program="$build/bin/bench_tempo_set"
[ -x "$program" ] || { echo "build bench_tempo_set first ($program)" >&2; exit 2; }
command -v aubio >/dev/null || { echo "aubio is missing (Debian package aubio-tools)" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$program" "$work/set" 2>/dev/null | grep -P '^[^\t]+\t[0-9.]+\t[0-9.]+$' > "$work/ours.tsv"

while IFS=$'\t' read -r name truth ours; do
    file="$work/set/$name"
    aubio_tempo="$(aubio tempo "$file" 2>/dev/null | grep -oE '^[0-9.]+' || true)"
    aubio_beat="$(aubio beat "$file" 2>/dev/null | awk 'NR > 1 { print $1 - previous } { previous = $1 }' |
        sort -g | awk '{ v[NR] = $1 } END { if (NR > 0) printf "%.3f", 60 / v[int((NR + 1) / 2)] }')"
    printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$truth" "$ours" "${aubio_tempo:-0}" "${aubio_beat:-0}"
done < "$work/ours.tsv" > "$work/all.tsv"

awk -F'\t' '
function absolute(x) { return x < 0 ? -x : x }
function within(value, truth, tolerance) { return absolute(value - truth) <= tolerance }
function score(group, column, value, truth) {
    count[group, column] += 0
    if (within(value, truth, 0.5)) half[group, column]++
    if (within(value, truth, 0.02 * truth)) pct[group, column]++
    if (within(value, truth, 0.02 * truth) || within(value, 2 * truth, 0.04 * truth) ||
        within(value, truth / 2, 0.01 * truth)) oct[group, column]++
}
{
    split($1, parts, "-"); group = parts[1]
    groups[group] = 1; total[group]++; total["all"]++
    printf "%-46s true %7.2f  ours %7.2f  aubio tempo %7.2f  aubio beat %7.2f\n", $1, $2, $3, $4, $5
    for (c = 3; c <= 5; c++) { score(group, c, $c, $2); score("all", c, $c, $2) }
}
END {
    name[3] = "ours"; name[4] = "aubio tempo"; name[5] = "aubio beat"
    printf "\n%-8s %5s  %-12s %10s %10s %10s\n", "set", "files", "detector", "+-0.5 BPM", "+-2 %", "octave ok"
    groups["all"] = 1
    for (g in groups)
        for (c = 3; c <= 5; c++)
            printf "%-8s %5d  %-12s %9.1f%% %9.1f%% %9.1f%%\n", g, total[g], name[c],
                100 * half[g, c] / total[g], 100 * pct[g, c] / total[g], 100 * oct[g, c] / total[g]
}' "$work/all.tsv"
