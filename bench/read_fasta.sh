#!/bin/bash
# Times the two FASTA readers (SFasta and the streaming FASTASeqSource) on a generated
# nucleotide FASTA file of at least 1 GB, against `wc -l` on the same file. Prints the
# best wall time of each over several alternating runs, the CPU seconds of that run and
# the ratio to wc -l. The goal is a ratio of at most 2 for both readers.
#
# Environment: BUILD (build directory, default /tmp/build-bench; the script configures
# and builds the read_fasta_bench target there, which needs add_subdirectory(bench) in
# the top-level CMakeLists.txt), or BENCH (an already built read_fasta_bench); FASTA
# (the input, default /tmp/vexor_bench_1g.fa, generated when missing or smaller than
# BYTES, default 1100000000); RUNS (default 5).

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-/tmp/build-bench}
FASTA=${FASTA:-/tmp/vexor_bench_1g.fa}
BYTES=${BYTES:-1100000000}
RUNS=${RUNS:-5}

if [ -z "${BENCH:-}" ]; then
	# The benchmark drivers are built only with VEXOR_BUILD_BENCH on.
	if [ ! -f "$BUILD/CMakeCache.txt" ]; then
		cmake -S "$SRC_DIR" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVEXOR_BUILD_BENCH=ON > /dev/null
	elif ! grep -q '^VEXOR_BUILD_BENCH:BOOL=ON$' "$BUILD/CMakeCache.txt"; then
		cmake -S "$SRC_DIR" -B "$BUILD" -DVEXOR_BUILD_BENCH=ON > /dev/null
	fi
	cmake --build "$BUILD" -j4 --target read_fasta_bench > /dev/null
	BENCH="$BUILD/bench/read_fasta_bench"
fi
if [ ! -x "$BENCH" ]; then
	echo "no read_fasta_bench at $BENCH" >&2
	exit 1
fi

if [ ! -f "$FASTA" ] || [ "$(stat -c %s "$FASTA")" -lt "$BYTES" ]; then
	"$BENCH" gen "$FASTA" "$BYTES"
fi
echo "input: $FASTA, $(stat -c %s "$FASTA") bytes, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"

# The page cache is warm for every contender alike.
cat "$FASTA" > /dev/null

run_one() {
	case "$1" in
	wc_l) wc -l "$FASTA" ;;
	sfasta) "$BENCH" sfasta "$FASTA" ;;
	source) "$BENCH" source "$FASTA" ;;
	esac
}

NAMES=(wc_l sfasta source)
declare -A BEST BEST_CPU
TIMEFORMAT="%3R %3U %3S"
for ((r = 0; r < RUNS; ++r)); do
	for name in "${NAMES[@]}"; do
		out=$( { time run_one "$name" > /dev/null; } 2>&1 )
		read -r wall user sys <<< "$out"
		if [ -z "${BEST[$name]:-}" ] || (( $(echo "$wall < ${BEST[$name]}" | bc) )); then
			BEST[$name]=$wall
			BEST_CPU[$name]=$(echo "$user + $sys" | bc | xargs printf "%.3f")
		fi
	done
done

printf "%-8s %9s %9s %8s\n" reader "wall (s)" "cpu (s)" "x wc -l"
for name in "${NAMES[@]}"; do
	ratio=$(echo "scale=2; ${BEST[$name]} / ${BEST[wc_l]}" | bc)
	printf "%-8s %9s %9s %8s\n" "$name" "${BEST[$name]}" "${BEST_CPU[$name]}" "$ratio"
done
# What each reader saw (the same records and letters).
"$BENCH" sfasta "$FASTA"
"$BENCH" source "$FASTA"
