#!/bin/bash
# UPGMA against phylip's neighbor (UPGMA mode), and Newick reading and writing.
#
#  1. Ultrametric matrices from random trees (N in NS_ULTRA, default "2000 5000"):
#     the driver's UPGMA and `phylip neighbor` each build a tree, best of RUNS for
#     wall time, largest peak memory; `phylip treedist` gives each tree's symmetric
#     difference to the generating tree (both must be 0).
#  2. Random matrices made in memory (NS_RANDOM, default "5000 10000 20000"): the
#     seconds of UPGMA::Run alone, the scaling exponent log(t_last/t_first)/log(N
#     ratio), and peak memory against 2.1 N^2 bytes + 64 MB.
#  3. Real: 200 16S genes (the first 20 genera with ten genes each) of
#     ten_16s.fa.gz, gapdist -a distances; symmetric difference between our tree and
#     phylip's (no goal: average linkage here does not weigh clusters by size).
#  4. Newick: caterpillar and balanced trees of 100,000 and 1,000,000 leaves read
#     (validated) and written; the time ratio of ten times the leaves.
#
# Builds nothing. Environment: VEXOR (default build/src/vexor; its build directory
# gives libvexorlib.a and gapdist), UPGMA_BENCH (a built upgma_bench; else the
# build's bench/upgma_bench, there when it was configured with -DVEXOR_BUILD_BENCH=ON,
# else it is compiled here against libvexorlib.a), GAPDIST
# (default <build>/src/gapdist/gapdist), DATA (default ../shared/data from the
# project root), RUNS (default 3), PEER_RUNS (runs of phylip neighbor, default RUNS:
# at N = 5,000 one run takes many minutes), NS_ULTRA, NS_RANDOM, NEWICK_NS (default
# "100000 1000000").

set -euo pipefail

SELF=upgma.sh
SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
VEXOR=${VEXOR:-$SRC_DIR/build/src/vexor}
case "$VEXOR" in /*) ;; *) VEXOR="$PWD/$VEXOR" ;; esac
BUILD=$(cd "$(dirname "$VEXOR")/.." && pwd)
DATA=${DATA:-$SRC_DIR/../shared/data}
GAPDIST=${GAPDIST:-$BUILD/src/gapdist/gapdist}
RUNS=${RUNS:-3}
PEER_RUNS=${PEER_RUNS:-$RUNS}
NS_ULTRA=${NS_ULTRA:-"2000 5000"}
NS_RANDOM=${NS_RANDOM:-"5000 10000 20000"}
NEWICK_NS=${NEWICK_NS:-"100000 1000000"}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/upgma_bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

if [ -z "${UPGMA_BENCH:-}" ]; then
	if [ -x "$BUILD/bench/upgma_bench" ]; then
		UPGMA_BENCH="$BUILD/bench/upgma_bench"
	elif [ -f "$BUILD/src/libvexorlib.a" ]; then
		UPGMA_BENCH="$WORK/upgma_bench"
		${CXX:-c++} -std=c++17 -O2 -ffp-contract=off -D_FILE_OFFSET_BITS=64 -I"$SRC_DIR/src" \
		  "$SRC_DIR/bench/upgma_bench.cpp" "$BUILD/src/libvexorlib.a" -lpthread -o "$UPGMA_BENCH"
	else
		echo "$SELF: no upgma_bench and no $BUILD/src/libvexorlib.a to build it with" >&2
		exit 1
	fi
fi
case "$UPGMA_BENCH" in /*) ;; *) UPGMA_BENCH="$PWD/$UPGMA_BENCH" ;; esac

HAVE_PHYLIP=1
if ! command -v phylip > /dev/null; then
	echo "$SELF: phylip not found (Debian package phylip): peer runs and tree comparisons skipped"
	HAVE_PHYLIP=0
fi

cd "$WORK"
echo "$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores," \
  "load $(cut -d' ' -f1 /proc/loadavg)"

# Runs a command under /usr/bin/time: WALL seconds, RSS_MB peak; its standard output
# is kept in OUT.
measure() {
	if ! /usr/bin/time -f "%e %M" -o "$WORK/time.txt" "$@" > "$WORK/cmd.out" 2> "$WORK/cmd.err"; then
		echo "$SELF: failed: $*" >&2
		tail -n 5 "$WORK/cmd.err" "$WORK/cmd.out" >&2
		exit 1
	fi
	read -r WALL rss < <(tail -1 "$WORK/time.txt")
	RSS_MB=$((rss / 1024))
	OUT=$(cat "$WORK/cmd.out")
}

min() { echo "$1 $2" | awk '{ print ($1 < $2 ? $1 : $2) }'; }
max() { echo "$1 $2" | awk '{ print ($1 > $2 ? $1 : $2) }'; }
ratio() { echo "$1 $2" | awk '{ printf "%.3f", ($2 > 0 ? $1 / $2 : 0) }'; }

# UPGMA by phylip neighbor on the square matrix $1, tree to $2, timed by measure.
phylip_upgma() {
	local d
	d=$(mktemp -d "$WORK/nb.XXXXXX")
	cp "$1" "$d/infile"
	measure bash -c 'cd "$1" && printf "N\nY\n" | phylip neighbor' _ "$d"
	cp "$d/outtree" "$2"
	rm -rf "$d"
}

# Symmetric difference of two rooted trees by phylip treedist.
symdiff() {
	local d
	d=$(mktemp -d "$WORK/td.XXXXXX")
	cat "$1" "$2" > "$d/intree"
	(cd "$d" && printf 'D\nR\n2\nA\nS\nY\n' | phylip treedist > /dev/null)
	awk 'NF == 3 { print $3 }' "$d/outfile"
	rm -rf "$d"
}

echo
echo "== Ultrametric matrices (UPGMA::Run timed apart; wall and peak memory of the whole run)"
for N in $NS_ULTRA; do
	"$UPGMA_BENCH" ultra "$N" 7 "u$N"
	best_run=""; best_wall=""; peak=0
	for ((r = 0; r < RUNS; ++r)); do
		measure "$UPGMA_BENCH" run "u$N.phy" "ours$N.tre"
		rs=$(echo "$OUT" | awk '{ for (i = 1; i < NF; ++i) if ($i == "run_secs") print $(i + 1) }')
		best_run=$(min "${best_run:-$rs}" "$rs")
		best_wall=$(min "${best_wall:-$WALL}" "$WALL")
		peak=$(max "$peak" "$RSS_MB")
	done
	echo "N=$N vexor: Run ${best_run}s, wall ${best_wall}s, peak ${peak} MB"
	if [ "$HAVE_PHYLIP" = 1 ]; then
		pw=""; ppeak=0
		for ((r = 0; r < PEER_RUNS; ++r)); do
			phylip_upgma "u$N.phy" "phylip$N.tre"
			pw=$(min "${pw:-$WALL}" "$WALL")
			ppeak=$(max "$ppeak" "$RSS_MB")
		done
		echo "N=$N phylip neighbor: wall ${pw}s, peak ${ppeak} MB (best of $PEER_RUNS)"
		echo "N=$N symmetric difference to the generating tree: vexor $(symdiff "u$N.tre" "ours$N.tre"), phylip $(symdiff "u$N.tre" "phylip$N.tre")"
		echo "N=$N ratios vexor/phylip: wall $(ratio "$best_wall" "$pw") (goal <= 0.033), peak memory $(ratio "$peak" "$ppeak") (goal <= 0.25)"
	fi
	rm -f "u$N.phy"
done

echo
echo "== Random matrices made in memory (UPGMA::Run only)"
first_n=""; first_t=""; last_n=""; last_t=""
for N in $NS_RANDOM; do
	best=""; peak=0
	for ((r = 0; r < RUNS; ++r)); do
		measure "$UPGMA_BENCH" random "$N" 11
		rs=$(echo "$OUT" | awk '{ print $4 }')
		best=$(min "${best:-$rs}" "$rs")
		peak=$(max "$peak" "$RSS_MB")
	done
	limit=$(echo "$N" | awk '{ printf "%.0f", (2.1 * $1 * $1 + 64e6) / 1048576 }')
	echo "N=$N Run ${best}s, peak ${peak} MB (goal <= ${limit} MB)"
	if [ -z "$first_n" ]; then first_n=$N; first_t=$best; fi
	last_n=$N; last_t=$best
done
if [ "$first_n" != "$last_n" ]; then
	echo "scaling exponent of Run from N=$first_n to N=$last_n:" \
	  "$(echo "$last_t $first_t $last_n $first_n" | awk '{ printf "%.2f", log($1 / $2) / log($3 / $4) }') (goal <= 2.3)"
fi

echo
echo "== Real 16S distances (200 genes, 20 genera of 10)"
if [ ! -f "$DATA/ten_16s.fa.gz" ]; then
	echo "$SELF: no $DATA/ten_16s.fa.gz: skipped"
elif [ ! -x "$GAPDIST" ]; then
	echo "$SELF: no gapdist at $GAPDIST: skipped"
else
	# The first 20 genera (in file order) that have ten genes.
	zcat "$DATA/ten_16s.fa.gz" | awk '
	  /^>/ { g = $0; sub(/.*g:/, "", g); sub(/;.*/, "", g); n[g]++ }
	  END { for (g in n) if (n[g] == 10) print g }' > genera10.txt
	zcat "$DATA/ten_16s.fa.gz" | awk -v list=genera10.txt '
	  BEGIN { while ((getline g < list) > 0) ok[g] = 1 }
	  /^>/ { g = $0; sub(/.*g:/, "", g); sub(/;.*/, "", g)
	         if (!(g in seen) && g in ok && ng < 20) { seen[g] = 1; ng++ }
	         keep = (g in seen) }
	  keep' > real.fa
	echo "$(grep -c '>' real.fa) genes"
	"$GAPDIST" -a real.fa real.pairs > /dev/null
	"$UPGMA_BENCH" pairs2phy real.pairs 200 real.phy
	measure "$UPGMA_BENCH" run real.phy real_ours.tre
	echo "vexor: $OUT"
	if [ "$HAVE_PHYLIP" = 1 ]; then
		phylip_upgma real.phy real_phylip.tre
		echo "symmetric difference vexor vs phylip: $(symdiff real_ours.tre real_phylip.tre)"
	fi
fi

echo
echo "== Newick: read (validated) and written"
for shape in caterpillar balanced; do
	prev_n=""; prev_t=""
	for N in $NEWICK_NS; do
		best=""
		for ((r = 0; r < RUNS; ++r)); do
			measure "$UPGMA_BENCH" newick "$shape" "$N" "nw.tre"
			t=$(echo "$OUT" | awk '{ print $NF }')
			best=$(min "${best:-$t}" "$t")
		done
		line="$shape N=$N read+write ${best}s, peak ${RSS_MB} MB"
		if [ -n "$prev_n" ]; then
			line="$line; time ratio to N=$prev_n: $(ratio "$best" "$prev_t") for $(ratio "$N" "$prev_n") times the leaves (goal <= 12 for 10)"
		fi
		echo "$line"
		prev_n=$N; prev_t=$best
	done
	rm -f nw.tre nw.tre.out
done
