#!/bin/bash
# --sort of a FASTA file of N sequences (default 1,000,000; lengths 100 to 599, 60
# letters a line), against the same records sorted by length, longest first, with the
# standard tools: an awk pass that puts each record on one line behind its length,
# `sort -s -n -r` on that key (GNU sort, its default threads and buffer), and an awk
# pass back to FASTA. Prints the best wall time and CPU time (user + system, all
# processes of the pipeline) of RUNS runs of each, the peak resident memory of the
# largest process, and the ratio of wall times; the goal is a ratio of at most 2.
# Reading a pipe, sort keeps a small buffer and spills to temporary files, so its peak
# memory is small; sorting the one-line file directly takes about the input's size.
# Judges nothing.
#
# Environment: BUILD (build directory, default /tmp/build-bench; the driver is built
# there from sort_bench.cpp against vexorlib), or BENCH (an already built sort_bench);
# N (default 1000000); RUNS (default 3); TMP (default /tmp).

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-/tmp/build-bench}
N=${N:-1000000}
RUNS=${RUNS:-3}
TMP=${TMP:-/tmp}

if [ -z "${BENCH:-}" ]; then
	# The benchmark drivers are built only with VEXOR_BUILD_BENCH on.
	if [ ! -f "$BUILD/CMakeCache.txt" ]; then
		cmake -S "$SRC_DIR" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVEXOR_BUILD_BENCH=ON > /dev/null
	elif ! grep -q '^VEXOR_BUILD_BENCH:BOOL=ON$' "$BUILD/CMakeCache.txt"; then
		cmake -S "$SRC_DIR" -B "$BUILD" -DVEXOR_BUILD_BENCH=ON > /dev/null
	fi
	cmake --build "$BUILD" -j4 --target vexorlib > /dev/null
	BENCH="$BUILD/sort_bench_local"
	${CXX:-c++} -std=c++17 -O2 -ffp-contract=off -I"$SRC_DIR/src" "$SRC_DIR/bench/sort_bench.cpp" \
	  "$BUILD/src/libvexorlib.a" -lpthread -o "$BENCH"
fi

FASTA="$TMP/vexor_sort_bench_$N.fa"
OUT="$TMP/vexor_sort_bench_$N.out.fa"
TOOLS_OUT="$TMP/vexor_sort_bench_$N.tools.fa"
[ -f "$FASTA" ] || "$BENCH" gen "$FASTA" "$N"
echo "input: $FASTA, $N sequences, $(stat -c %s "$FASTA") bytes, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"
cat "$FASTA" > /dev/null

tools_sort() {
	awk '/^>/ { if (s != "") print length(s) "\t" h "\t" s; h = $0; s = ""; next }
	  { s = s $0 } END { if (s != "") print length(s) "\t" h "\t" s }' "$FASTA" |
	  LC_ALL=C sort -s -t "$(printf '\t')" -k1,1nr |
	  awk -F '\t' '{ print $2; print $3 }' > "$TOOLS_OUT"
}
export -f tools_sort
export FASTA TOOLS_OUT

best() { sort -n | head -1; }
VX_TIMES=(); VX_MEM=(); VX_CPU=(); TL_TIMES=(); TL_MEM=(); TL_CPU=()
for ((r = 0; r < RUNS; ++r)); do
	read -r t u s m < <( { /usr/bin/time -f "%e %U %S %M" "$BENCH" sort "$FASTA" "$OUT" > /dev/null; } 2>&1 | tail -1)
	VX_TIMES+=("$t"); VX_MEM+=("$m"); VX_CPU+=("$(echo "$u + $s" | bc)")
	read -r t u s m < <( { /usr/bin/time -f "%e %U %S %M" bash -c tools_sort; } 2>&1 | tail -1)
	TL_TIMES+=("$t"); TL_MEM+=("$m"); TL_CPU+=("$(echo "$u + $s" | bc)")
done
VX=$(printf "%s\n" "${VX_TIMES[@]}" | best)
TL=$(printf "%s\n" "${TL_TIMES[@]}" | best)
VXC=$(printf "%s\n" "${VX_CPU[@]}" | best)
TLC=$(printf "%s\n" "${TL_CPU[@]}" | best)
VXM=$(printf "%s\n" "${VX_MEM[@]}" | sort -n | tail -1)
TLM=$(printf "%s\n" "${TL_MEM[@]}" | sort -n | tail -1)

# Both put the same labels in the same order (equal lengths keep their input order).
if cmp -s <(grep '^>' "$OUT") <(grep '^>' "$TOOLS_OUT"); then SAME=yes; else SAME=no; fi
printf "%-12s %9s %9s %14s\n" contender "wall (s)" "cpu (s)" "peak RSS (MB)"
printf "%-12s %9s %9s %14s\n" "--sort" "$VX" "$VXC" "$((VXM / 1024))"
printf "%-12s %9s %9s %14s\n" "awk+sort" "$TL" "$TLC" "$((TLM / 1024))"
echo "ratio --sort / awk+sort: $(echo "scale=2; $VX / $TL" | bc); same label order: $SAME"
rm -f "$OUT" "$TOOLS_OUT"
