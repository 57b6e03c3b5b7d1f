#!/bin/bash
# SEG masking throughput: 100,000 random proteins masked in memory with SegMaskSeq,
# then the same proteins through the --segmask command handler (FASTA in and out).
# Prints proteins per second for both; the best of RUNS runs.
#
# Environment: BUILD (build directory, default /tmp/build-bench; the segmask_bench
# target needs add_subdirectory(bench) in the top-level CMakeLists.txt, and without it
# the driver is compiled here against the built vexorlib), or BENCH (an already built
# segmask_bench); N (default 100000); RUNS (default 3); TMP (default /tmp).

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-/tmp/build-bench}
N=${N:-100000}
RUNS=${RUNS:-3}
TMP=${TMP:-/tmp}

if [ -z "${BENCH:-}" ]; then
	# The benchmark drivers are built only with VEXOR_BUILD_BENCH on.
	if [ ! -f "$BUILD/CMakeCache.txt" ]; then
		cmake -S "$SRC_DIR" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVEXOR_BUILD_BENCH=ON > /dev/null
	elif ! grep -q '^VEXOR_BUILD_BENCH:BOOL=ON$' "$BUILD/CMakeCache.txt"; then
		cmake -S "$SRC_DIR" -B "$BUILD" -DVEXOR_BUILD_BENCH=ON > /dev/null
	fi
	BENCH="$BUILD/bench/segmask_bench"
	if ! cmake --build "$BUILD" -j4 --target segmask_bench > /dev/null 2>&1 || [ ! -x "$BENCH" ]; then
		cmake --build "$BUILD" -j4 --target vexorlib > /dev/null
		BENCH="$BUILD/segmask_bench_local"
		${CXX:-c++} -std=c++17 -O2 -ffp-contract=off -I"$SRC_DIR/src" "$SRC_DIR/bench/segmask_bench.cpp" \
		  "$BUILD/src/libvexorlib.a" -lpthread -o "$BENCH"
	fi
fi

FASTA="$TMP/vexor_segmask_bench_$N.fa"
OUT="$TMP/vexor_segmask_bench_$N.out.fa"
[ -f "$FASTA" ] || "$BENCH" gen "$FASTA" "$N"
echo "$N proteins, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"

# Best of RUNS: the largest proteins-per-second figure of each kind.
MEM_BEST=0
CMD_BEST=0
for ((r = 0; r < RUNS; ++r)); do
	out=$("$BENCH" mem "$N")
	echo "$out"
	rate=$(echo "$out" | awk '/proteins\/s/ { print $4 }')
	MEM_BEST=$(echo "$rate $MEM_BEST" | awk '{ print ($1 > $2 ? $1 : $2) }')
done
for ((r = 0; r < RUNS; ++r)); do
	out=$("$BENCH" cmd "$FASTA" "$OUT" "$N")
	echo "$out"
	rate=$(echo "$out" | awk '/proteins\/s/ { print $4 }')
	CMD_BEST=$(echo "$rate $CMD_BEST" | awk '{ print ($1 > $2 ? $1 : $2) }')
done
rm -f "$OUT"
echo "SegMaskSeq: $MEM_BEST proteins/s (best of $RUNS)"
echo "--segmask:  $CMD_BEST proteins/s (best of $RUNS; reading, masking and writing FASTA)"
