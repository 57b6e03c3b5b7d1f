#!/bin/bash
# Cells per second of the dynamic-programming engines (ViterbiFast and SWFast with
# their paths, in every form the processor runs: scalar, SSE2, AVX2, AVX-512; the band,
# score-only and ungapped engines scalar) on 1,500 x 1,500 nucleotide and 350 x 350
# amino-acid pairs, one core. Before timing, the bench checks that every form gives
# the scalar engine's paths and scores bit for bit on every pair, and the scalar engine
# the reference engines' on the first pairs; it exits 1 when any differs. The goal is
# at least 1.5 Gcells/s for ViterbiFast with its path.
#
# Arguments: nucleotide pairs, amino-acid pairs, minimum seconds per figure (defaults
# 24 300 0.5). Environment: BUILD (build directory, default /tmp/build-bench; the
# script configures and builds the dp_bench target there, which needs
# add_subdirectory(bench) in the top-level CMakeLists.txt), or BENCH (an already built
# dp_bench).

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
	cmake --build "$BUILD" -j4 --target dp_bench > /dev/null
	BENCH="$BUILD/bench/dp_bench"
fi
if [ ! -x "$BENCH" ]; then
	echo "no dp_bench at $BENCH" >&2
	exit 1
fi

grep -m1 "model name" /proc/cpuinfo || true
exec "$BENCH" "$@"
