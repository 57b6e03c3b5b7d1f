#!/bin/bash
# Reading a sparse distance file: a made .sd file of LINES distance lines (default
# 10,000,000) among LABELS labels (default 100,000; pairs drawn at random, a few
# repeated so that later lines replace earlier ones), read by SparseDistMx::FromFile
# with its rows built (bench/sdread_bench). Prints the best seconds of RUNS, the pairs
# stored and the peak memory per stored pair above the process's start (goal: at most
# 40 bytes, rows included). No peer tool reads this format. Judges nothing: it prints.
#
#   bench/sdread.sh [SDREAD_BENCH]     # default build/bench/sdread_bench (a build
#                                      # configured with -DVEXOR_BUILD_BENCH=ON)
#
# Environment: LINES, LABELS, RUNS (default 3), TMPDIR.

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
BENCH=${1:-${SDREAD_BENCH:-$SRC_DIR/build/bench/sdread_bench}}
LINES=${LINES:-10000000}
LABELS=${LABELS:-100000}
RUNS=${RUNS:-3}

SELF=sdread.sh
case "$BENCH" in /*) ;; *) BENCH="$PWD/$BENCH" ;; esac
if [ ! -x "$BENCH" ]; then
	echo "$SELF: no executable at $BENCH (configure with -DVEXOR_BUILD_BENCH=ON and build the sdread_bench target)" >&2
	exit 1
fi
WORK=$(mktemp -d "${TMPDIR:-/tmp}/sdread.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

awk -v n="$LABELS" -v m="$LINES" 'BEGIN {
	srand(7)
	print "#SparseDist"; print "N=" n
	for (i = 0; i < n; ++i) printf "%d\tlabel_%d\n", i, i
	print "#StartDists"
	for (k = 0; k < m; ++k) {
		i = int(rand()*n); j = int(rand()*(n - 1)); if (j >= i) ++j
		printf "%d\t%d\t%.4f\n", i, j, rand()
	}
	print "#EndDists"
}' > "$WORK/d.sd"
echo "made $WORK/d.sd: $LINES distance lines, $LABELS labels, $(du -m "$WORK/d.sd" | cut -f1) MB"

BEST=""
for ((r = 0; r < RUNS; ++r)); do
	OUT=$("$BENCH" "$WORK/d.sd")
	echo "  $OUT"
	SECS=$(echo "$OUT" | awk '{ print $6 }')
	if [ -z "$BEST" ] || (( $(echo "$SECS < $BEST" | bc) )); then
		BEST=$SECS
		BESTOUT=$OUT
	fi
done
echo "best of $RUNS: $BEST s; $(echo "$BESTOUT" | awk '{ printf "%s pairs stored, %s bytes of peak memory per pair (goal at most 40)", $4, $12 }')"
