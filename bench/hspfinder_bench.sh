#!/bin/bash
# Pairs per second of the HSP finder's share of HSP-seeded global alignment (SetA,
# SetB, GetHSPs: ungapped HSPs of at least 32 letters, chained) on pairs of 1,500
# nucleotides at about 97% identity, word lengths 5 and 8, one core, processor time.
#
# Arguments: pairs, minimum seconds (defaults 500 1.0).
# Environment: BUILD (build directory, default /tmp/build-bench; the script
# configures and builds the hspfinder_bench target there), or BENCH (an already built
# hspfinder_bench).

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
	cmake --build "$BUILD" -j4 --target hspfinder_bench > /dev/null
	BENCH="$BUILD/bench/hspfinder_bench"
fi
if [ ! -x "$BENCH" ]; then
	echo "no hspfinder_bench at $BENCH" >&2
	exit 1
fi

grep -m1 "model name" /proc/cpuinfo || true
exec "$BENCH" "$@"
