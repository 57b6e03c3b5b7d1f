#!/usr/bin/env bash
# gapdist on all pairs of the first N (default 100) full-length 16S genes of
# ../shared/data/ten_16s.fa.gz: cells per second and peak memory of the fast
# aligner, and a byte-for-byte comparison of its distances and aligned rows
# with the plain reference aligner (gapdist_plain).
#
#   bench/gapdist_bench.sh                 # build dir build-gd, 100 genes
#   BUILD=build-x N=40 bench/gapdist_bench.sh
#   SKIP_PLAIN=1 bench/gapdist_bench.sh    # figures only, no comparison
#
# Prints figures; never judges time. Exits 1 only if the outputs differ.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build-gd}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
DATA="${DATA:-$ROOT/../shared/data/ten_16s.fa.gz}"
N="${N:-100}"
SKIP_PLAIN="${SKIP_PLAIN:-0}"

if [ ! -f "$DATA" ]; then
    echo "gapdist_bench: no data at $DATA" >&2
    exit 1
fi
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD" -j4 --target gapdist gapdist_plain >/dev/null 2>&1 ||
    cmake --build "$BUILD" -j4 --target gapdist gapdist_plain
FAST="$(find "$BUILD" -type f -name gapdist -perm -u+x | head -n 1)"
PLAIN="$(find "$BUILD" -type f -name gapdist_plain -perm -u+x | head -n 1)"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
# awk stops reading early, which zcat sees as a broken pipe: not a failure.
(set +o pipefail; zcat "$DATA" | awk -v n="$N" '/^>/ { k++ } k > n { exit } { print }') >"$WORK/seqs.fa"

# Lengths as gapdist counts them: only A, C, G, T, N (either case) and '-'.
awk '/^>/ { if (started) print len; started = 1; len = 0; next }
     { gsub(/[^ACGTNacgtn-]/, ""); len += length($0) }
     END { if (started) print len }' "$WORK/seqs.fa" >"$WORK/lengths"
read -r SEQS PAIRS CELLS LARGEST < <(awk '
    { l[NR] = $1 }
    END {
        cells = 0; largest = 0
        for (i = 1; i <= NR; i++)
            for (j = i + 1; j <= NR; j++) {
                c = l[i] * l[j]; cells += c
                if (c > largest) largest = c
            }
        printf "%d %d %.0f %.0f\n", NR, NR * (NR - 1) / 2, cells, largest
    }' "$WORK/lengths")

# Runs a command under /usr/bin/time -v; sets SECS (user + system) and RSS_KB.
measure() {
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -v "$@" 2>"$WORK/time.txt" >/dev/null
        SECS="$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.3f", s }' "$WORK/time.txt")"
        RSS_KB="$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$WORK/time.txt")"
    else
        local t0 t1
        t0="$(date +%s.%N)"
        "$@" >/dev/null
        t1="$(date +%s.%N)"
        SECS="$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')"
        RSS_KB="n/a"
    fi
}

report() { # name
    awk -v name="$1" -v secs="$SECS" -v cells="$CELLS" -v rss="$RSS_KB" -v largest="$LARGEST" 'BEGIN {
        printf "%-6s %9.2f s   %10.3e cells/s   peak RSS %s kB", name, secs, cells / secs, rss
        if (rss != "n/a") printf " (%.2f bytes per cell of the largest pair)", rss * 1024 / largest
        printf "\n" }'
}

echo "gapdist benchmark: $SEQS sequences, $PAIRS pairs, $CELLS cells, largest pair $LARGEST cells"
# The program's own footprint, to tell it from the traceback's.
printf '>a\nA\n>b\nA\n' >"$WORK/tiny.fa"
measure "$FAST" -a "$WORK/tiny.fa" "$WORK/tiny.txt"
BASE_KB="$RSS_KB"
measure "$FAST" -a "$WORK/seqs.fa" "$WORK/fast.txt"
grep '^gapdist:' "$WORK/time.txt" | sed 's/^/note: /' || true
report fast
if [ "$BASE_KB" != "n/a" ]; then
    awk -v rss="$RSS_KB" -v base="$BASE_KB" -v largest="$LARGEST" 'BEGIN {
        printf "       above the %s kB of a two-letter run: %.2f bytes per cell of the largest pair\n",
            base, (rss - base) * 1024 / largest }'
fi

if [ "$SKIP_PLAIN" = 1 ]; then
    echo "plain: skipped"
    exit 0
fi
"$FAST" -a -d "$WORK/fast_rows.fa" "$WORK/seqs.fa" "$WORK/fast_d.txt" 2>/dev/null
measure "$PLAIN" -a -d "$WORK/plain_rows.fa" "$WORK/seqs.fa" "$WORK/plain.txt"
report plain

status=0
if cmp -s "$WORK/fast.txt" "$WORK/plain.txt" && cmp -s "$WORK/fast_d.txt" "$WORK/plain.txt"; then
    echo "distances: identical ($(wc -l <"$WORK/plain.txt") lines)"
else
    echo "distances: DIFFER"
    status=1
fi
if cmp -s "$WORK/fast_rows.fa" "$WORK/plain_rows.fa"; then
    echo "aligned rows: identical ($(wc -c <"$WORK/plain_rows.fa") bytes)"
else
    echo "aligned rows: DIFFER"
    status=1
fi
exit "$status"
