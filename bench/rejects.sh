#!/bin/bash
# Clustering where most candidates end rejected: vexor --cluster --id 0.97 against
# cd-hit-est (-c 0.97 -n 10 -T 1 -M 0), and against a reference vexor when given, in
# the same run, on one thread:
#   500 and 1,000 16S genes drawn at random (fixed seed) from ten_16s.fa.gz, all 3,994
#   of them, and N simulated 250-letter amplicons (bench/simamplicons.cpp, 300
#   templates, 1% errors).
# vexor gets its input sorted by length beforehand (vexor --sort, not timed);
# cd-hit-est gets the unsorted file. Prints the best wall time of RUNS alternating runs
# of each contender, the ratios to cd-hit-est (of wall times, and of the CPU times of
# those runs, steadier on a loaded machine), and whether the reference's outputs (the
# .px file without its command line, the --seedsout FASTA) are the same byte for byte.
# Judges nothing: it prints the figures.
#
#   bench/rejects.sh [VEXOR [REFERENCE]]   # built vexor binaries
#
# Environment: BUILD (build directory, default /tmp/build-bench; configured and built
# when needed, as in cluster.sh), DATA (default ../shared/data/ten_16s.fa.gz beside the
# repository), RUNS (default 3), N (amplicons, default 200000; 0 skips them), ID
# (default 0.97), TMPDIR.

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-/tmp/build-bench}
DATA=${DATA:-$SRC_DIR/../shared/data/ten_16s.fa.gz}
RUNS=${RUNS:-3}
N=${N:-200000}
ID=${ID:-0.97}
VEXOR=${1:-${VEXOR:-}}
REF=${2:-${REF:-}}

SELF=rejects.sh
# shellcheck source=bench/bench_common.sh
source "$SRC_DIR/bench/bench_common.sh"
setup_binaries
need_tool cd-hit-est cd-hit
if [ -n "$REF" ]; then
	case "$REF" in /*) ;; *) REF="$PWD/$REF" ;; esac
	[ -x "$REF" ] || { echo "$SELF: no executable at $REF" >&2; exit 1; }
fi
enter_work vexor_rejects_bench

echo "vexor: $VEXOR${REF:+; reference: $REF}"
print_machine "best of $RUNS runs, --id $ID"

# The first n records of the FASTA file in an order fixed by the seed.
draw() { # in n seed out
	awk -v seed="$3" 'BEGIN { srand(seed) }
		/^>/ { if (rec != "") print rand() "\t" rec; rec = $0; next }
		{ rec = rec "\x01" $0 }
		END { if (rec != "") print rand() "\t" rec }' "$1" |
		sort -t "$(printf '\t')" -k1,1g | awk -v n="$2" 'NR <= n' | cut -f2- |
		tr '\001' '\n' > "$4"
}

printf "%-18s %7s %9s %9s %9s %9s %9s %9s %9s %s\n" input seqs "vexor(s)" "ref(s)" \
	"cdhit(s)" "vx/cdhit" "ref/cdhit" "vx cpu/" "ref cpu/" "outputs"

run() { # title file
	local title=$1 in=$2 seqs same="-"
	seqs=$(grep -c '^>' "$in")
	"$VEXOR" --sort "$in" --output sorted.fa --quiet
	unset VX_WALL VX_CPU VX_RSS RF_WALL RF_CPU RF_RSS CD_WALL CD_CPU CD_RSS
	for ((r = 0; r < RUNS; ++r)); do
		measure "$VEXOR" --cluster sorted.fa --id "$ID" --px vx.px --seedsout vx.fa --quiet
		keep_best VX
		if [ -n "$REF" ]; then
			measure "$REF" --cluster sorted.fa --id "$ID" --px rf.px --seedsout rf.fa --quiet
			keep_best RF
		fi
		rm -f cdhit cdhit.clstr
		measure cd-hit-est -i "$in" -o cdhit -c "$ID" -n 10 -T 1 -M 0
		keep_best CD
	done
	local rf_ratio="-" rf_cpu="-"
	if [ -n "$REF" ]; then
		rf_ratio=$(ratio "$RF_WALL" "$CD_WALL")
		rf_cpu=$(ratio "$RF_CPU" "$CD_CPU")
		if cmp -s <(tail -n +2 vx.px) <(tail -n +2 rf.px) && cmp -s vx.fa rf.fa; then
			same=same
		else
			same=DIFFERENT
		fi
	fi
	printf "%-18s %7s %9s %9s %9s %9s %9s %9s %9s %s\n" "$title" "$seqs" "$VX_WALL" \
		"${RF_WALL:--}" "$CD_WALL" "$(ratio "$VX_WALL" "$CD_WALL")" "$rf_ratio" \
		"$(ratio "$VX_CPU" "$CD_CPU")" "$rf_cpu" "$same"
	rm -f sorted.fa vx.px vx.fa rf.px rf.fa cdhit cdhit.clstr
}

gunzip -c "$DATA" > 16s.fa
for n in 500 1000; do
	draw 16s.fa "$n" 11 "16s_$n.fa"
	run "16S, $n drawn" "16s_$n.fa"
	rm -f "16s_$n.fa"
done
run "16S, all" 16s.fa
rm -f 16s.fa

if [ "$N" -gt 0 ]; then
	"$SIM" amplicons -n "$N" -t 300 -l 250 -seed 1 -o amp.fa
	run "amplicons" amp.fa
	rm -f amp.fa
fi
