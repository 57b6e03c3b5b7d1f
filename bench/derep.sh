#!/bin/bash
# Dereplication of simulated amplicon reads, vexor --derep_fullseq against seqkit rmdup,
# in the same run:
#   simamplicons amplicons -n N -t 300 -l 250 -err 0.002 -lower 0.1 (1,000,000 reads by
#   default: 300 templates, 0.2 % errors a letter, a tenth of the reads in lower case;
#   269 MB, 276,272 distinct sequences);
#   vexor --derep_fullseq --cluster reads.fa --seedsout nr.fa --sizeout --quiet
#   seqkit rmdup -s -P -i -j 1 -w 80 --quiet -o nr.fa reads.fa
# Both keep the first occurrence of each distinct sequence (case ignored, forward
# strand only) in input order and write 80 letters a line, so their letter lines must
# be equal byte for byte; the labels differ (vexor names seeds "Cluster%u;size=%u").
# Prints the best wall time of RUNS alternating runs of each (with the CPU time, user +
# system, of that run and the largest peak resident memory), the ratio of wall times
# vexor / seqkit (goal: at most 0.35), the distinct counts, whether the letters agree,
# and vexor's peak memory against letters + labels + 100 bytes per distinct sequence
# (the goal). Then one run each of vexor with --px (cluster records too), with --slots
# 2% above the distinct count (goal: within 1.25 times the default run), and with
# --bithash (its default table is 1,000,000,007 bytes). Judges nothing: it prints.
#
#   bench/derep.sh [VEXOR]            # VEXOR: a built vexor binary
#
# Environment: BUILD (build directory, default /tmp/build-bench; configured when needed,
# vexor and simamplicons built there unless given), SIM (an already built
# simamplicons), N (reads, default 1000000), RUNS (default 3), READS (an existing reads
# file to use instead of simulating one), MISEQ=1 (instead of amplicons, N reads drawn
# at random, with replacement, from the 6,000 MiSeq reads of ../shared/data/sam*.fastq.gz,
# read in place and turned into FASTA in the scratch directory; MISEQ_ERR, default 0,
# adds errors as simamplicons does), TMPDIR (where the scratch directory goes).

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-/tmp/build-bench}
N=${N:-1000000}
MISEQ=${MISEQ:-0}
MISEQ_ERR=${MISEQ_ERR:-0}
DATA_DIR="$SRC_DIR/../shared/data"
RUNS=${RUNS:-3}
VEXOR=${1:-${VEXOR:-}}

SELF=derep.sh
# shellcheck source=bench/bench_common.sh
source "$SRC_DIR/bench/bench_common.sh"

if [ -z "$VEXOR" ]; then
	need_build vexor
	VEXOR="$BUILD/src/vexor"
fi
if [ -z "${SIM:-}" ] && [ -z "${READS:-}" ]; then
	need_build simamplicons
	SIM="$BUILD/bench/simamplicons"
fi
case "$VEXOR" in /*) ;; *) VEXOR="$PWD/$VEXOR" ;; esac
if [ -n "${SIM:-}" ]; then
	case "$SIM" in /*) ;; *) SIM="$PWD/$SIM" ;; esac
fi
if [ -n "${READS:-}" ]; then
	case "$READS" in /*) ;; *) READS="$PWD/$READS" ;; esac
fi
if [ ! -x "$VEXOR" ]; then
	echo "$SELF: no executable at $VEXOR" >&2
	exit 1
fi
HAVE_SEQKIT=1
if ! command -v seqkit > /dev/null; then
	HAVE_SEQKIT=0
	echo "$SELF: seqkit not found (Debian package seqkit): vexor runs only, nothing to compare"
fi
enter_work vexor_derep_bench

if [ -n "${READS:-}" ]; then
	ln -s "$READS" reads.fa
elif [ "$MISEQ" = 1 ]; then
	for f in "$DATA_DIR"/sam*.fastq.gz; do
		if [ ! -f "$f" ]; then
			echo "$SELF: no MiSeq reads at $DATA_DIR/sam*.fastq.gz" >&2
			exit 1
		fi
		gzip -dc "$f" | awk 'NR % 4 == 1 { print ">" substr($1, 2) } NR % 4 == 2 { print }'
	done > miseq.fa
	"$SIM" reads -i miseq.fa -n "$N" -l 250 -err "$MISEQ_ERR" -seed 1 -o reads.fa
	rm -f miseq.fa
else
	"$SIM" amplicons -n "$N" -t 300 -l 250 -err 0.002 -lower 0.1 -seed 1 -o reads.fa
fi
READ_COUNT=$(grep -c '^>' reads.fa)
echo "vexor: $VEXOR ($("$VEXOR" --version 2>&1 | head -1))$([ "$HAVE_SEQKIT" = 1 ] &&
	echo "; $(seqkit version 2>&1 | head -1)")"
print_machine "best of $RUNS runs"
echo "input: $READ_COUNT reads, $(stat -L -c %s reads.fa) bytes"
cat reads.fa > /dev/null

for ((r = 0; r < RUNS; ++r)); do
	rm -f nr.fa sk.fa
	measure "$VEXOR" --derep_fullseq --cluster reads.fa --seedsout nr.fa --sizeout --quiet
	keep_best VX
	if [ "$HAVE_SEQKIT" = 1 ]; then
		measure seqkit rmdup -s -P -i -j 1 -w 80 --quiet -o sk.fa reads.fa
		keep_best SK
	fi
done

VX_DISTINCT=$(grep -c '^>' nr.fa)
VX_LETTERS=$(grep -v '^>' nr.fa | tr -d '\n' | wc -c)
echo
printf "%-22s %9s %9s %9s %10s\n" contender "wall (s)" "cpu (s)" "RSS (MB)" distinct
printf "%-22s %9s %9s %9s %10s\n" "vexor --derep_fullseq" "$VX_WALL" "$VX_CPU" "$VX_RSS" "$VX_DISTINCT"
if [ "$HAVE_SEQKIT" = 1 ]; then
	SK_DISTINCT=$(grep -c '^>' sk.fa)
	printf "%-22s %9s %9s %9s %10s\n" "seqkit rmdup" "$SK_WALL" "$SK_CPU" "$SK_RSS" "$SK_DISTINCT"
	echo "ratio of wall times vexor / seqkit: $(ratio "$VX_WALL" "$SK_WALL") (goal: at most 0.35)"
	if cmp -s <(grep -v '^>' nr.fa) <(grep -v '^>' sk.fa); then
		echo "letters: the same $VX_DISTINCT sequences in the same order ($VX_LETTERS letters)"
	else
		echo "letters: DIFFER from seqkit's"
	fi
fi

# One run with cluster records; their S records give the labels the budget counts.
measure "$VEXOR" --derep_fullseq --cluster reads.fa --seedsout nr.fa --sizeout --px out.px --quiet
PX_WALL=$WALL PX_CPU=$CPU PX_RSS=$RSS_MB
read -r S_COUNT H_COUNT LABEL_BYTES < <(awk -F'\t' '$1 == "S" { s++; lb += length($9) + 1 }
	$1 == "H" { h++ } END { print s + 0, h + 0, lb + 0 }' out.px)
BUDGET_MB=$(( (VX_LETTERS + LABEL_BYTES + 100 * VX_DISTINCT) / 1048576 ))
echo "peak memory $VX_RSS MB against the budget of letters + labels + 100 bytes per" \
	"distinct sequence: $BUDGET_MB MB ($VX_LETTERS letters, $LABEL_BYTES label bytes)"
rm -f out.px

SLOTS=$(( VX_DISTINCT + VX_DISTINCT / 50 ))
measure "$VEXOR" --derep_fullseq --cluster reads.fa --seedsout nr_slots.fa --sizeout --slots "$SLOTS" --quiet
SL_WALL=$WALL SL_CPU=$CPU SL_RSS=$RSS_MB
if cmp -s nr.fa nr_slots.fa; then SL_SAME=same; else SL_SAME=DIFFERENT; fi
rm -f nr_slots.fa

measure "$VEXOR" --derep_fullseq --cluster reads.fa --seedsout nr_bits.fa --bithash --quiet
BH_WALL=$WALL BH_CPU=$CPU BH_RSS=$RSS_MB
BH_DISTINCT=$(grep -c '^>' nr_bits.fa)
rm -f nr_bits.fa

echo
printf "%-34s %9s %9s %9s\n" "vexor --derep_fullseq, one run" "wall (s)" "cpu (s)" "RSS (MB)"
printf "%-34s %9s %9s %9s   %s S and %s H records\n" "--px" "$PX_WALL" "$PX_CPU" "$PX_RSS" "$S_COUNT" "$H_COUNT"
printf "%-34s %9s %9s %9s   %s seeds, %s x the default run\n" "--slots $SLOTS (distinct + 2%)" \
	"$SL_WALL" "$SL_CPU" "$SL_RSS" "$SL_SAME" "$(ratio "$SL_WALL" "$VX_WALL")"
printf "%-34s %9s %9s %9s   %s seeds (exact: %s)\n" "--bithash" "$BH_WALL" "$BH_CPU" "$BH_RSS" \
	"$BH_DISTINCT" "$VX_DISTINCT"
