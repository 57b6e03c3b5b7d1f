#!/bin/bash
# Pairs per second of GlobalAlignStr (HSP-chained global alignment with the
# program-wide objects and default options), one core, on 1,500-letter nucleotide
# pairs of about 97 % identity (substitutions and 1-3 letter indels): every pair new,
# then one query against many targets, then lengths 750 to 6,000 to show that the
# work per pair grows linearly (letters per second stay flat). The goal is at least
# 20,000 pairs per second for new 1,500-letter pairs. Every path is checked first; an
# invalid one makes the exit status 1.
#
# Arguments: pairs, length, minimum seconds per figure (defaults 2000 1500 1.0).
# Environment: BUILD (build directory, default /tmp/build-bench; the script
# configures and builds the globalalign_bench target there), or BENCH (an already
# built globalalign_bench).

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
	cmake --build "$BUILD" -j4 --target globalalign_bench > /dev/null
	BENCH="$BUILD/bench/globalalign_bench"
fi
if [ ! -x "$BENCH" ]; then
	echo "no globalalign_bench at $BENCH" >&2
	exit 1
fi

grep -m1 "model name" /proc/cpuinfo || true
exec "$BENCH" "$@"
