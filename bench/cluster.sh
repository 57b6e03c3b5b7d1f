#!/bin/bash
# Greedy clustering at 97% identity, vexor --cluster against cd-hit-est, in the same run:
#   (a) the 3,994 full-length 16S genes of ../shared/data/ten_16s.fa.gz;
#   (b) 200,000 simulated 250-letter amplicons from 300 random templates, 1% errors
#       a letter (bench/simamplicons.cpp).
# vexor clusters its input sorted by length with `vexor --sort` (timed on its own and
# printed; the ratio is given without and with it); cd-hit-est gets the unsorted file,
# which it sorts itself: `cd-hit-est -c 0.97 -n 10 -T 1 -M 0`. Both run on one thread.
# Prints the best wall time of RUNS alternating runs of each (with the CPU time of that
# run and the largest peak resident memory), the ratio of wall times vexor / cd-hit-est
# and the cluster counts (vexor: S records of the .px file; cd-hit-est: ">Cluster"
# lines of its .clstr).
#   (c) vexor's wall time per query as the seeds grow: N = 50,000, 100,000 and 200,000
#       reads of the same 300 templates (more seeds, and more seeds that share words with
#       each query), then the same N with the templates in step with N (75, 150, 300:
#       about as many seeds of each query's template, four times the seeds in all), with
#       the default 8-letter words and with 12-letter words, where few seeds of other
#       templates share a word with a query by chance.
# Judges nothing: it prints the figures.
#
#   bench/cluster.sh [VEXOR]            # VEXOR: a built vexor binary
#
# Environment: BUILD (build directory, default /tmp/build-bench; the script configures it
# when needed and builds the vexor and simamplicons targets there unless VEXOR is given
# as the argument or in the environment; SIM, an already built simamplicons, skips its
# build); DATA (default ../shared/data/ten_16s.fa.gz beside the repository); RUNS
# (default 3); N (amplicons of (b), default 200000); T (templates, default 300);
# SERIES (reads of the rows of (c), default "50000 100000 200000"); SKIP_A, SKIP_B,
# SKIP_C (1 skips that part); TMPDIR (where the scratch directory goes).

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-/tmp/build-bench}
DATA=${DATA:-$SRC_DIR/../shared/data/ten_16s.fa.gz}
RUNS=${RUNS:-3}
N=${N:-200000}
T=${T:-300}
SERIES=${SERIES:-50000 100000 200000}
VEXOR=${1:-${VEXOR:-}}

SELF=cluster.sh
# shellcheck source=bench/bench_common.sh
source "$SRC_DIR/bench/bench_common.sh"
setup_binaries
need_tool cd-hit-est cd-hit
enter_work vexor_cluster_bench

CDHIT_VERSION=$(cd-hit-est -h 2>&1 | sed -n 's/.*CD-HIT version \([^ ]*\).*/\1/p' | head -1 || true)
echo "vexor: $VEXOR ($("$VEXOR" --version 2>&1 | head -1)); cd-hit-est ${CDHIT_VERSION:-?}"
print_machine "best of $RUNS runs"


# Sorts IN into sorted.fa with vexor, then clusters both ways RUNS times; prints the
# table. Leaves VX_WALL and VX_SEEDS for the per-query series.
compare() { # title input
	local title=$1 in=$2
	unset SORT_WALL SORT_CPU SORT_RSS VX_WALL VX_CPU VX_RSS CD_WALL CD_CPU CD_RSS
	local seqs
	seqs=$(grep -c '^>' "$in")
	for ((r = 0; r < RUNS; ++r)); do
		rm -f sorted.fa out.px seeds.fa cdhit cdhit.clstr
		measure "$VEXOR" --sort "$in" --output sorted.fa --quiet
		keep_best SORT
		measure "$VEXOR" --cluster sorted.fa --id 0.97 --px out.px --seedsout seeds.fa --quiet
		keep_best VX
		measure cd-hit-est -i "$in" -o cdhit -c 0.97 -n 10 -T 1 -M 0
		keep_best CD
	done
	VX_SEEDS=$(grep -c '^S' out.px || true)
	local vx_c vx_sum vx_seedsout cd_clusters
	vx_c=$(grep -c '^C' out.px || true)
	vx_sum=$(awk -F'\t' '$1 == "C" { n += $3 } END { print n + 0 }' out.px)
	vx_seedsout=$(grep -c '^>' seeds.fa || true)
	cd_clusters=$(grep -c '^>Cluster' cdhit.clstr || true)

	echo
	echo "$title: $seqs sequences"
	printf "%-16s %9s %9s %8s %9s\n" contender "wall (s)" "cpu (s)" "RSS (MB)" clusters
	printf "%-16s %9s %9s %8s %9s\n" "vexor --sort" "$SORT_WALL" "$SORT_CPU" "$SORT_RSS" ""
	printf "%-16s %9s %9s %8s %9s\n" "vexor --cluster" "$VX_WALL" "$VX_CPU" "$VX_RSS" "$VX_SEEDS"
	printf "%-16s %9s %9s %8s %9s\n" "cd-hit-est" "$CD_WALL" "$CD_CPU" "$CD_RSS" "$cd_clusters"
	echo "ratio vexor --cluster / cd-hit-est: $(ratio "$VX_WALL" "$CD_WALL")" \
		"(with the sort: $(ratio "$(echo "$VX_WALL + $SORT_WALL" | bc)" "$CD_WALL"))"
	echo "vexor: $VX_SEEDS S records, $vx_c C records holding $vx_sum sequences," \
		"$vx_seedsout seeds in --seedsout"
}

if [ "${SKIP_A:-0}" != 1 ]; then
	gunzip -c "$DATA" > 16s.fa
	compare "(a) 16S genes, $(basename "$DATA")" 16s.fa
	rm -f 16s.fa
fi

# Wall time and seeds of vexor --cluster by "reads templates wordlength", for (c).
declare -A SERIES_WALL SERIES_SEEDS

if [ "${SKIP_B:-0}" != 1 ]; then
	"$SIM" amplicons -n "$N" -t "$T" -l 250 -seed 1 -o amp.fa
	compare "(b) simulated amplicons, $T templates of 250 letters, 1% errors" amp.fa
	SERIES_WALL["$N $T 8"]=$VX_WALL
	SERIES_SEEDS["$N $T 8"]=$VX_SEEDS
	rm -f amp.fa
fi

# Best wall time of RUNS clusterings of N reads from T templates with words of W
# letters, unless known.
vexor_only() { # n t w
	[ -n "${SERIES_WALL["$1 $2 $3"]:-}" ] && return
	"$SIM" amplicons -n "$1" -t "$2" -l 250 -seed 1 -o amp.fa
	"$VEXOR" --sort amp.fa --output sorted.fa --quiet
	unset VX_WALL VX_CPU VX_RSS
	for ((r = 0; r < RUNS; ++r)); do
		measure "$VEXOR" --cluster sorted.fa --id 0.97 --px out.px --quiet --w "$3"
		keep_best VX
	done
	SERIES_WALL["$1 $2 $3"]=$VX_WALL
	SERIES_SEEDS["$1 $2 $3"]=$(grep -c '^S' out.px || true)
	rm -f amp.fa sorted.fa out.px
}

# One series: a row per number of reads, the templates fixed (T) or in step with the
# reads (T for every 200,000); the marginal cost is the time between this row and the
# one before it over the reads between them, free of the costs of a run that do not
# depend on its size.
series() { # fixed|step w
	local n t prev_n="" prev_wall="" wall seeds marginal
	echo
	printf "%8s %9s %6s %9s %8s %10s %13s %13s\n" reads templates "--w" "wall (s)" seeds \
		"seeds/tmpl" "us per query" "marginal us"
	for n in $SERIES; do
		if [ "$1" = fixed ]; then t=$T; else t=$(((n * T + 100000) / 200000)); fi
		[ "$t" -ge 1 ] || t=1
		vexor_only "$n" "$t" "$2"
		wall=${SERIES_WALL["$n $t $2"]}
		seeds=${SERIES_SEEDS["$n $t $2"]}
		marginal=""
		if [ -n "$prev_n" ] && [ "$n" -gt "$prev_n" ]; then
			marginal=$(echo "scale=2; 1000000 * ($wall - $prev_wall) / ($n - $prev_n)" | bc)
		fi
		printf "%8s %9s %6s %9s %8s %10s %13s %13s\n" "$n" "$t" "$2" "$wall" "$seeds" \
			"$(echo "scale=1; $seeds / $t" | bc)" "$(echo "scale=2; 1000000 * $wall / $n" | bc)" \
			"$marginal"
		prev_n=$n
		prev_wall=$wall
	done
}

if [ "${SKIP_C:-0}" != 1 ]; then
	echo
	echo "(c) vexor --cluster, wall time per query as the seeds grow (250 letters, 1% errors, --id 0.97)"
	echo "    1: the same $T templates, more reads: more seeds, and more seeds of each query's template"
	echo "    2: templates in step with the reads: about as many seeds of each query's template,"
	echo "       more seeds in all; with the default 8-letter words a seed of another template"
	echo "       shares a word with a query by chance (243 x 243 / 4^8 = 0.9 words expected, so"
	echo "       for about 6 seeds in 10): the seeds that share words with a query still grow"
	echo "    3: as 2 with 12-letter words (--w 12), where chance sharing is rare (1 seed in 280):"
	echo "       the cost per query should stay flat if only touched counters are visited"
	series fixed 8
	series step 8
	series step 12
fi
