#!/bin/bash
# Extensions per second of the X-drop engine (XDropAlignMem, both directions from an
# anchor, path included), one core, processor time, in two sets: protein anchors (the
# best positive runs of the ungapped HSPs of pairs of 300-400 amino acids, BLOSUM62,
# local gaps 11/1, drop limit 32) and 1,500-letter nucleotide pairs (+1/-2, local
# gaps 10/1, drop limit 32, the first anchor of each pair). Each set is timed with the
# engine as chosen at run time, without the 32-lane core, with the 8-lane vector core
# alone and with the scalar core alone, and the ratios printed.
# Before timing, every extension is compared with the full-matrix reference; the exit
# status is 1 when any differs.
#
# Arguments: pairs, identity percent, minimum seconds, nucleotide pairs, nucleotide
# identity percent (defaults 200 50 1.0 30 97).
# Environment: BUILD (build directory, default /tmp/build-bench; the script
# configures and builds the xdrop_bench target there), or BENCH (an already built
# xdrop_bench).

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-/tmp/build-bench}

if [ -z "${BENCH:-}" ]; then
	# The benchmark drivers are built only with VEXOR_BUILD_BENCH on.
	if [ ! -f "$BUILD/CMakeCache.txt" ]; then
		cmake -S "$SRC_DIR" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVEXOR_BUILD_BENCH=ON > /dev/null
	elif ! grep -q '^VEXOR_BUILD_BENCH:BOOL=ON$' "$BUILD/CMakeCache.txt"; then
		cmake -S "$SRC_DIR" -B "$BUILD" -DVEXOR_BUILD_BENCH=ON > /dev/null
	fi
	cmake --build "$BUILD" -j4 --target xdrop_bench > /dev/null
	BENCH="$BUILD/bench/xdrop_bench"
fi
if [ ! -x "$BENCH" ]; then
	echo "no xdrop_bench at $BENCH" >&2
	exit 1
fi

grep -m1 "model name" /proc/cpuinfo || true
exec "$BENCH" "$@"
