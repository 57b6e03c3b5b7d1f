#!/bin/bash
# --mergesort on about 1 GB of FASTA (the records of sort.sh: N = 2,700,000 random
# nucleotide records of 100 to 599 letters, 60 a line) against GNU sort on the same
# records in a one-line form "length TAB label TAB letters", made before any timing:
#   LC_ALL=C sort -s -t TAB -k1,1nr -S <split>M --parallel=1    (one thread)
#   LC_ALL=C sort -s -t TAB -k1,1nr -S <split>M                  (its default threads)
# --mergesort runs at --split 200 and at --split 20 (about 50 splits, where the merge
# readers must share one split's memory). Prints the best wall time and CPU time of
# RUNS runs, the peak resident memory, and the ratios. Goals: wall time of --split 200
# at most that of sort on one thread; peak memory at most 1.5 x --split + 32 MB at
# both sizes. Also checks that the labels come out in the order of --sort (and of
# sort -s), and that --tmpdir is empty after each run. Judges nothing else.
#
# Environment: BUILD (build directory, default /tmp/build-bench), VEXOR (an already
# built vexor), N (default 2700000), RUNS (default 1), SPLITS (default "200 20").

set -euo pipefail

SELF=$(basename "$0")
SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-/tmp/build-bench}
VEXOR=${VEXOR:-}
N=${N:-2700000}
RUNS=${RUNS:-1}
SPLITS=${SPLITS:-"200 20"}
. "$SRC_DIR/bench/bench_common.sh"

if [ -z "$VEXOR" ]; then
	need_build vexor
	VEXOR="$BUILD/src/vexor"
fi
case "$VEXOR" in /*) ;; *) VEXOR="$PWD/$VEXOR" ;; esac
# The generator of sort.sh, against the library of the same build.
need_build vexorlib
GEN="$BUILD/sort_bench_local"
if [ ! -x "$GEN" ] || [ "$SRC_DIR/bench/sort_bench.cpp" -nt "$GEN" ] ||
   [ "$BUILD/src/libvexorlib.a" -nt "$GEN" ]; then
	${CXX:-c++} -std=c++17 -O2 -ffp-contract=off -I"$SRC_DIR/src" "$SRC_DIR/bench/sort_bench.cpp" \
	  "$BUILD/src/libvexorlib.a" -lpthread -o "$GEN"
fi

enter_work vexor_mergesort
mkdir tmp
"$GEN" gen in.fa "$N"
# One line a record for sort: length, label line, letters.
awk '/^>/ { if (h != "") print length(s) "\t" h "\t" s; h = $0; s = ""; next }
  { s = s $0 } END { if (h != "") print length(s) "\t" h "\t" s }' in.fa > in.tsv
print_machine "input $(stat -c %s in.fa) bytes, $N records; one-line form $(stat -c %s in.tsv) bytes"

# The reference order: the in-memory sort (equal lengths keep input order).
"$VEXOR" --quiet --sort in.fa --output sorted.fa --minlen 1 --maxlen 0
grep '^>' sorted.fa > sorted.labels
rm -f sorted.fa

TAB=$(printf '\t')
check_tmp() {
	if [ -n "$(ls -A tmp)" ]; then
		echo "$SELF: --tmpdir not empty after $1: $(ls tmp | head -5)" >&2
		exit 1
	fi
}

declare -A SAME
for S in $SPLITS; do
	for ((r = 0; r < RUNS; ++r)); do
		cat in.fa > /dev/null
		measure "$VEXOR" --quiet --mergesort in.fa --output merged.fa --split "$S" --tmpdir tmp \
		  --minlen 1 --maxlen 0
		keep_best "MS$S"
		check_tmp "--mergesort --split $S"
	done
	if grep '^>' merged.fa | cmp -s - sorted.labels; then SAME[$S]=yes; else SAME[$S]=NO; fi
	rm -f merged.fa
done

S1=$(echo $SPLITS | cut -d' ' -f1)
for ((r = 0; r < RUNS; ++r)); do
	cat in.tsv > /dev/null
	measure env LC_ALL=C sort -s -t "$TAB" -k1,1nr -S "${S1}M" --parallel=1 -T tmp -o sorted.tsv in.tsv
	keep_best SORT1
	cat in.tsv > /dev/null
	measure env LC_ALL=C sort -s -t "$TAB" -k1,1nr -S "${S1}M" -T tmp -o sorted_mt.tsv in.tsv
	keep_best SORTMT
done
if cut -f2 sorted.tsv | cmp -s - sorted.labels; then SAME_SORT=yes; else SAME_SORT=NO; fi
rm -f sorted.tsv sorted_mt.tsv

printf "%-32s %9s %9s %14s %12s\n" contender "wall (s)" "cpu (s)" "peak RSS (MB)" "RSS goal"
for S in $SPLITS; do
	w="MS${S}_WALL" c="MS${S}_CPU" m="MS${S}_RSS"
	printf "%-32s %9s %9s %14s %12s\n" "--mergesort --split $S" "${!w}" "${!c}" "${!m}" \
	  "$(echo "1.5 * $S + 32" | bc)"
done
printf "%-32s %9s %9s %14s\n" "sort -S ${S1}M --parallel=1" "$SORT1_WALL" "$SORT1_CPU" "$SORT1_RSS"
printf "%-32s %9s %9s %14s\n" "sort -S ${S1}M (default threads)" "$SORTMT_WALL" "$SORTMT_CPU" "$SORTMT_RSS"
w="MS${S1}_WALL"
echo "wall --mergesort --split $S1 / sort one thread: $(ratio "${!w}" "$SORT1_WALL")" \
  "(goal at most 1); / sort default threads: $(ratio "${!w}" "$SORTMT_WALL")"
for S in $SPLITS; do
	echo "label order of --split $S equal to --sort's: ${SAME[$S]}"
done
echo "label order of sort -s equal to --sort's: $SAME_SORT; --tmpdir empty after every run: yes"
