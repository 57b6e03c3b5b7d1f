#!/bin/bash
# Reads against a reference library: the first 200 and all 1,500 reads of
# ../shared/data/sam1F.fastq.gz (as FASTA) against the 3,994 16S genes of
# ../shared/data/ten_16s.fa.gz (or their first 60), one thread, each contender timed
# in the same run (best wall time of RUNS alternating runs):
#   cluster200    --cluster reads200.fa --usersort --db genes.fa --id 0.97
#                 --maxaccepts 4 --maxrejects 0 --blast6out o.b6
#   cluster200x60 the same with the first 60 genes as --db
#   cluster1500   --cluster reads1500.fa --usersort --db genes.fa --id 0.97 --px o.px
#   query200      --query reads200.fa --db genes.fa --id 0.97 --maxaccepts 4
#                 --maxrejects 0 --blast6out o.b6
#   query1500     --query reads1500.fa --db genes.fa --id 0.97 --blast6out o.b6
# with VEXOR, with an earlier build (VEXOR_OLD, else OLD_REV of this repository,
# default 9f0000c, exported and built by the script in OLD_BUILD) and with VEXOR
# --nofastalign (NOFAST_RUNS runs, default 1, 0 leaves it out: it aligns every pair
# over the whole matrix). Prints the times, new/old and new/nofastalign, and whether the outputs of
# new and old are byte-identical (the .px file without its '#' lines). Judges no time.
#
#   bench/readslib.sh
#
# Environment: VEXOR (default build/src/vexor), VEXOR_OLD, OLD_REV, OLD_BUILD (default
# /tmp/build-readslib-OLD_REV), DATA_DIR (default ../shared/data beside the
# repository), RUNS (default 3), NOFAST_RUNS, ROWS (names of the rows to run, default
# all), TMPDIR.

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
DATA_DIR=${DATA_DIR:-$SRC_DIR/../shared/data}
VEXOR=${VEXOR:-build/src/vexor}
VEXOR_OLD=${VEXOR_OLD:-}
OLD_REV=${OLD_REV:-9f0000c}
OLD_BUILD=${OLD_BUILD:-/tmp/build-readslib-$OLD_REV}
RUNS=${RUNS:-3}
NOFAST_RUNS=${NOFAST_RUNS:-1}
ROWS=${ROWS:-"cluster200 cluster200x60 cluster1500 query200 query1500"}

SELF=readslib.sh
# shellcheck source=bench/bench_common.sh
source "$SRC_DIR/bench/bench_common.sh"

VEXOR=$(abs_exe "$VEXOR")
for f in sam1F.fastq.gz ten_16s.fa.gz; do
	if [ ! -f "$DATA_DIR/$f" ]; then
		echo "$SELF: no data at $DATA_DIR/$f" >&2
		exit 1
	fi
done

# The earlier build: the revision's files exported from this repository and built
# once (kept in OLD_BUILD for the next run).
if [ -z "$VEXOR_OLD" ]; then
	if [ ! -x "$OLD_BUILD/build/src/vexor" ]; then
		mkdir -p "$OLD_BUILD/src"
		git -C "$SRC_DIR" archive "$OLD_REV" | tar -x -C "$OLD_BUILD/src"
		log=$(mktemp)
		if ! { cmake -S "$OLD_BUILD/src" -B "$OLD_BUILD/build" -DCMAKE_BUILD_TYPE=Release &&
		       cmake --build "$OLD_BUILD/build" -j2 --target vexor; } > "$log" 2>&1; then
			cat "$log" >&2
			rm -f "$log"
			exit 1
		fi
		rm -f "$log"
	fi
	VEXOR_OLD="$OLD_BUILD/build/src/vexor"
fi
VEXOR_OLD=$(abs_exe "$VEXOR_OLD")

enter_work vexor_readslib_bench
echo "vexor: $VEXOR; earlier vexor: $VEXOR_OLD"
print_machine "best of $RUNS runs (--nofastalign: $NOFAST_RUNS)"

gunzip -c "$DATA_DIR/sam1F.fastq.gz" |
	awk 'NR % 4 == 1 { print ">" substr($1, 2) } NR % 4 == 2 { print }' > reads1500.fa
head -n 400 reads1500.fa > reads200.fa
gunzip -c "$DATA_DIR/ten_16s.fa.gz" > genes.fa
awk '/^>/ { n++ } n <= 60' genes.fa > genes60.fa

row_args() { # name
	case "$1" in
	cluster200) echo "--cluster reads200.fa --usersort --db genes.fa --id 0.97 --maxaccepts 4 --maxrejects 0 --blast6out OUT" ;;
	cluster200x60) echo "--cluster reads200.fa --usersort --db genes60.fa --id 0.97 --maxaccepts 4 --maxrejects 0 --blast6out OUT" ;;
	cluster1500) echo "--cluster reads1500.fa --usersort --db genes.fa --id 0.97 --px OUT" ;;
	query200) echo "--query reads200.fa --db genes.fa --id 0.97 --maxaccepts 4 --maxrejects 0 --blast6out OUT" ;;
	query1500) echo "--query reads1500.fa --db genes.fa --id 0.97 --blast6out OUT" ;;
	*) echo "$SELF: no row $1" >&2; exit 1 ;;
	esac
}

# The output without the lines that name the binary.
body() { grep -v '^#' "$1" || true; }

printf "%-14s %9s %9s %9s %8s %8s %s\n" row old_s new_s nofast_s new/old new/nof same
for name in $ROWS; do
	args=$(row_args "$name")
	unset OLD_WALL OLD_CPU OLD_RSS NEW_WALL NEW_CPU NEW_RSS NOF_WALL NOF_CPU NOF_RSS
	for ((r = 0; r < RUNS; ++r)); do
		# shellcheck disable=SC2086
		measure "$VEXOR_OLD" ${args//OUT/old.out} --threads 1 --quiet
		keep_best OLD
		# shellcheck disable=SC2086
		measure "$VEXOR" ${args//OUT/new.out} --threads 1 --quiet
		keep_best NEW
	done
	for ((r = 0; r < NOFAST_RUNS; ++r)); do
		# shellcheck disable=SC2086
		measure "$VEXOR" ${args//OUT/nof.out} --threads 1 --quiet --nofastalign
		keep_best NOF
	done
	same=no
	if cmp -s <(body old.out) <(body new.out); then
		same=yes
	fi
	nof_ratio=-
	if [ -n "${NOF_WALL:-}" ]; then
		nof_ratio=$(ratio "$NEW_WALL" "$NOF_WALL")
	fi
	printf "%-14s %9s %9s %9s %8s %8s %s\n" "$name" "$OLD_WALL" "$NEW_WALL" "${NOF_WALL:--}" \
		"$(ratio "$NEW_WALL" "$OLD_WALL")" "$nof_ratio" "$same"
done
