#!/bin/bash
# --mergesort on about 1 GB of FASTA (the records of sort.sh: N = 2,700,000 random
# nucleotide records of 100 to 599 letters, 60 a line) against GNU sort on the same
# records in a one-line form "length TAB label TAB letters", made before any timing:
#   LC_ALL=C sort -s -t TAB -k1,1nr -S <split>M --parallel=1    (one thread)
#   LC_ALL=C sort -s -t TAB -k1,1nr -S <split>M                  (its default threads)
# For each --split S of SPLITS (default 200 and 20, about 50 splits, where the merge
# readers share one split's memory), each run times --mergesort --split S and then sort
# -S SM on one thread, back to back, so that both meet the same load on a shared
# machine; sort on its default threads runs once a run at the first size. Prints the
# best wall time and CPU time of RUNS runs, the peak resident memory, the ratios of the
# best wall times and the range of the ratios within each run: --split S against sort
# -S SM and against sort at the first size. Goals: wall time at most that of sort on
# one thread; peak memory at most 1.5 x --split + 32 MB. The 360 MB case: N=950000
# SPLITS=50. Also checks that the labels come out in the order of --sort (and of
# sort -s), that --tmpdir is empty after each run, and, with REF_VEXOR (another build,
# say the one before a change), that the output of each size is the same file as
# REF_VEXOR's, compared whole. Judges nothing else.
#
# Environment: BUILD (build directory, default /tmp/build-bench), VEXOR (an already
# built vexor), REF_VEXOR (optional), N (default 2700000), RUNS (default 3), SPLITS
# (default "200 20"). The scratch directory is made under TMPDIR (default /tmp): it
# holds the input twice (FASTA and one-line form), one output and the temporary files.

set -euo pipefail

SELF=$(basename "$0")
SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-/tmp/build-bench}
VEXOR=${VEXOR:-}
REF_VEXOR=${REF_VEXOR:-}
N=${N:-2700000}
RUNS=${RUNS:-3}
SPLITS=${SPLITS:-"200 20"}
. "$SRC_DIR/bench/bench_common.sh"

if [ -z "$VEXOR" ]; then
	need_build vexor
	VEXOR="$BUILD/src/vexor"
fi
case "$VEXOR" in /*) ;; *) VEXOR="$PWD/$VEXOR" ;; esac
if [ -n "$REF_VEXOR" ]; then
	case "$REF_VEXOR" in /*) ;; *) REF_VEXOR="$PWD/$REF_VEXOR" ;; esac
fi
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

# Lowest and highest of the ratios of one size's runs.
declare -A SAME SAME_REF RMIN RMAX
note_ratio() { # split ratio
	if [ -z "${RMIN[$1]:-}" ] || (( $(echo "$2 < ${RMIN[$1]}" | bc) )); then RMIN[$1]=$2; fi
	if [ -z "${RMAX[$1]:-}" ] || (( $(echo "$2 > ${RMAX[$1]}" | bc) )); then RMAX[$1]=$2; fi
}

S1=$(echo $SPLITS | cut -d' ' -f1)
for S in $SPLITS; do
	for ((r = 0; r < RUNS; ++r)); do
		cat in.fa > /dev/null
		measure "$VEXOR" --quiet --mergesort in.fa --output merged.fa --split "$S" --tmpdir tmp \
		  --minlen 1 --maxlen 0
		keep_best "MS$S"
		V_WALL=$WALL
		check_tmp "--mergesort --split $S"
		cat in.tsv > /dev/null
		measure env LC_ALL=C sort -s -t "$TAB" -k1,1nr -S "${S}M" --parallel=1 -T tmp -o sorted.tsv in.tsv
		keep_best "SORT$S"
		note_ratio "$S" "$(ratio "$V_WALL" "$WALL")"
		if [ "$S" = "$S1" ]; then
			if cut -f2 sorted.tsv | cmp -s - sorted.labels; then SAME_SORT=yes; else SAME_SORT=NO; fi
			cat in.tsv > /dev/null
			measure env LC_ALL=C sort -s -t "$TAB" -k1,1nr -S "${S}M" -T tmp -o sorted_mt.tsv in.tsv
			keep_best SORTMT
			rm -f sorted_mt.tsv
		fi
		rm -f sorted.tsv
	done
	if grep '^>' merged.fa | cmp -s - sorted.labels; then SAME[$S]=yes; else SAME[$S]=NO; fi
	if [ -n "$REF_VEXOR" ]; then
		"$REF_VEXOR" --quiet --mergesort in.fa --output ref.fa --split "$S" --tmpdir tmp \
		  --minlen 1 --maxlen 0
		check_tmp "REF_VEXOR --mergesort --split $S"
		if cmp -s merged.fa ref.fa; then SAME_REF[$S]=yes; else SAME_REF[$S]=NO; fi
		rm -f ref.fa
	fi
	rm -f merged.fa
done

printf "%-32s %9s %9s %14s %12s\n" contender "wall (s)" "cpu (s)" "peak RSS (MB)" "RSS goal"
for S in $SPLITS; do
	w="MS${S}_WALL" c="MS${S}_CPU" m="MS${S}_RSS"
	printf "%-32s %9s %9s %14s %12s\n" "--mergesort --split $S" "${!w}" "${!c}" "${!m}" \
	  "$(echo "1.5 * $S + 32" | bc)"
	w="SORT${S}_WALL" c="SORT${S}_CPU" m="SORT${S}_RSS"
	printf "%-32s %9s %9s %14s\n" "sort -S ${S}M --parallel=1" "${!w}" "${!c}" "${!m}"
done
printf "%-32s %9s %9s %14s\n" "sort -S ${S1}M (default threads)" "$SORTMT_WALL" "$SORTMT_CPU" "$SORTMT_RSS"
w1="SORT${S1}_WALL"
for S in $SPLITS; do
	w="MS${S}_WALL" ws="SORT${S}_WALL"
	echo "wall --mergesort --split $S / sort -S ${S}M one thread: $(ratio "${!w}" "${!ws}")" \
	  "best of $RUNS (${RMIN[$S]} to ${RMAX[$S]} within runs; goal at most 1);" \
	  "/ sort -S ${S1}M one thread: $(ratio "${!w}" "${!w1}")"
done
w="MS${S1}_WALL"
echo "wall --mergesort --split $S1 / sort -S ${S1}M default threads: $(ratio "${!w}" "$SORTMT_WALL")"
for S in $SPLITS; do
	echo "label order of --split $S equal to --sort's: ${SAME[$S]}"
	if [ -n "$REF_VEXOR" ]; then
		echo "output of --split $S the same file as REF_VEXOR's: ${SAME_REF[$S]}"
	fi
done
echo "label order of sort -s equal to --sort's: $SAME_SORT; --tmpdir empty after every run: yes"
