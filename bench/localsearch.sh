#!/bin/bash
# The local search road (one-hit seeding, X-drop extension) on the 3,994 16S genes of
# ../shared/data/ten_16s.fa.gz, one thread, each contender timed in the same run (best
# wall time of RUNS alternating runs, with the CPU time of that run and the largest
# peak resident memory):
#   (a) the exhaustive read search: the 1,500 reads of sam1F.fastq.gz as FASTA against
#       the genes in file order and against the same genes sorted by decreasing length
#       (vexor --sort; the candidate list's bump rule makes time and hits depend on the
#       order):
#         vexor --query reads.fa --db genes.fa --local --evalue 1e-5 --id 0.9
#           --maxaccepts 0 --maxrejects 0                               against
#         blastn -evalue 1e-5 -perc_identity 90 -max_target_seqs 5000 -num_threads 1
#       on a makeblastdb database of the same file;
#   (b) many accepts: Q (default 100) genes carrying 1 % random substitutions (every
#       8th gene, awk's generator with a fixed seed, as bench/mainroad.sh makes them):
#         vexor --query q.fa --db genes.fa --id 0.97 --maxaccepts 8   against
#         blastn -task megablast -perc_identity 97 -max_target_seqs 8 -num_threads 1.
# With VEXOR_OLD (an earlier vexor binary), every vexor command runs with both, and the
# script says whether their blast6 files are byte-identical. Prints figures and ratios;
# judges no time.
#
#   bench/localsearch.sh
#
# Environment: VEXOR (default build/src/vexor), VEXOR_OLD (optional), DATA (directory
# of ten_16s.fa.gz and sam1F.fastq.gz, default ../shared/data beside the repository),
# Q, RUNS (default 3), TMPDIR (where the scratch directory goes). Builds nothing. A
# missing blastn is skipped with a message.

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
DATA=${DATA:-$SRC_DIR/../shared/data}
VEXOR=${VEXOR:-build/src/vexor}
VEXOR_OLD=${VEXOR_OLD:-}
Q=${Q:-100}
RUNS=${RUNS:-3}

SELF=localsearch.sh
# shellcheck source=bench/bench_common.sh
source "$SRC_DIR/bench/bench_common.sh"

VEXOR=$(abs_exe "$VEXOR")
[ -n "$VEXOR_OLD" ] && VEXOR_OLD=$(abs_exe "$VEXOR_OLD")
for f in ten_16s.fa.gz sam1F.fastq.gz; do
	if [ ! -f "$DATA/$f" ]; then
		echo "$SELF: no data at $DATA/$f" >&2
		exit 1
	fi
done
HAVE_BLAST=yes
{ command -v blastn > /dev/null && command -v makeblastdb > /dev/null; } ||
	{ HAVE_BLAST=no; echo "$SELF: blastn/makeblastdb not found (Debian package ncbi-blast+): skipped"; }

enter_work vexor_localsearch_bench
echo "vexor: $VEXOR${VEXOR_OLD:+; earlier vexor: $VEXOR_OLD}"
print_machine "best of $RUNS runs"

gunzip -c "$DATA/ten_16s.fa.gz" > genes.fa
"$VEXOR" --sort genes.fa --output sorted.fa --quiet
gunzip -c "$DATA/sam1F.fastq.gz" | awk 'NR % 4 == 1 { print ">" substr($0, 2) } NR % 4 == 2 { print }' > reads.fa
mutated_queries "$Q" genes.fa > q.fa
if [ "$HAVE_BLAST" = yes ]; then
	makeblastdb -in genes.fa -dbtype nucl -out genes > /dev/null
	makeblastdb -in sorted.fa -dbtype nucl -out sorted > /dev/null
fi
cat genes.fa sorted.fa reads.fa q.fa > /dev/null

LOCAL=(--local --evalue 1e-5 --id 0.9 --maxaccepts 0 --maxrejects 0)
# Runs one vexor command with this binary (prefix N) and, when given, the earlier one
# (prefix O), keeping the best of each; the blast6 files go to new.NAME and old.NAME.
vx() { # prefix name args...
	local p=$1 name=$2
	shift 2
	measure "$VEXOR" "$@" --blast6out "new.$name" --quiet
	keep_best "N$p"
	if [ -n "$VEXOR_OLD" ]; then
		measure "$VEXOR_OLD" "$@" --blast6out "old.$name" --quiet
		keep_best "O$p"
	fi
}

for ((r = 0; r < RUNS; ++r)); do
	vx LF lf.b6 --query reads.fa --db genes.fa "${LOCAL[@]}"
	vx LS ls.b6 --query reads.fa --db sorted.fa "${LOCAL[@]}"
	vx Q8 q8.b6 --query q.fa --db genes.fa --id 0.97 --maxaccepts 8
	if [ "$HAVE_BLAST" = yes ]; then
		measure blastn -query reads.fa -db genes -evalue 1e-5 -perc_identity 90 -outfmt 6 \
			-max_target_seqs 5000 -num_threads 1 -out blf.b6
		keep_best BLF
		measure blastn -query reads.fa -db sorted -evalue 1e-5 -perc_identity 90 -outfmt 6 \
			-max_target_seqs 5000 -num_threads 1 -out bls.b6
		keep_best BLS
		measure blastn -task megablast -query q.fa -db genes -perc_identity 97 -outfmt 6 \
			-max_target_seqs 8 -num_threads 1 -out bq8.b6
		keep_best BQ8
	fi
done

row() { # name prefix [b6]
	local w="${2}_WALL" c="${2}_CPU" m="${2}_RSS" n=""
	[ -n "${!w:-}" ] || return 0
	[ $# -ge 3 ] && [ -f "$3" ] && n=$(wc -l < "$3")
	printf "  %-40s %9s %9s %8s %8s\n" "$1" "${!w}" "${!c}" "${!m}" "$n"
}
ratio_line() { # text prefix-a prefix-b
	local a="${2}_WALL" b="${3}_WALL"
	[ -n "${!a:-}" ] && [ -n "${!b:-}" ] || return 0
	echo "  $1: $(ratio "${!a}" "${!b}")"
}
same() { # name
	[ -n "$VEXOR_OLD" ] || return 0
	if cmp -s "new.$1" "old.$1"; then echo "  $1: identical to the earlier vexor's"
	else echo "  $1: DIFFERS from the earlier vexor's"; fi
}

printf "  %-40s %9s %9s %8s %8s\n" contender "wall (s)" "cpu (s)" "RSS (MB)" lines
echo "(a) exhaustive local read search, $(grep -c '^>' reads.fa) reads, genes in file order"
row "vexor" NLF new.lf.b6
row "earlier vexor" OLF old.lf.b6
row "blastn" BLF blf.b6
echo "(a) the same, genes sorted by length"
row "vexor" NLS new.ls.b6
row "earlier vexor" OLS old.ls.b6
row "blastn" BLS bls.b6
echo "(b) --maxaccepts 8, $(grep -c '^>' q.fa) queries"
row "vexor" NQ8 new.q8.b6
row "earlier vexor" OQ8 old.q8.b6
row "blastn megablast" BQ8 bq8.b6
echo "ratios (wall):"
ratio_line "vexor / blastn, file order" NLF BLF
ratio_line "vexor / blastn, sorted" NLS BLS
ratio_line "vexor / megablast, --maxaccepts 8" NQ8 BQ8
ratio_line "vexor / earlier vexor, file order" NLF OLF
ratio_line "vexor / earlier vexor, sorted" NLS OLS
ratio_line "vexor / earlier vexor, --maxaccepts 8" NQ8 OQ8
same lf.b6
same ls.b6
same q8.b6
