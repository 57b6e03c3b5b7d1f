#!/bin/bash
# The main road's speed on the 3,994 16S genes of ../shared/data/ten_16s.fa.gz, one
# thread, each contender timed in the same run (best wall time of RUNS alternating
# runs, with the CPU time of that run and the largest peak resident memory):
#   (a) clustering the length-sorted genes at 97 %:
#         vexor --cluster sorted.fa --id 0.97        against
#         cd-hit-est -c 0.97 -n 10 -T 1 -M 0 (on the unsorted file; it sorts itself);
#   (b) searching Q (default 500) genes carrying 1 % random substitutions (every 8th
#       gene, awk's generator with a fixed seed) against the genes:
#         vexor --query q.fa --db 16s.fa --id 0.97 --maxaccepts 8   and --maxaccepts 1;
#       and, on the first BLAST_Q (default 100) of those queries, vexor --maxaccepts 8
#       against blastn -task megablast -perc_identity 97 -max_target_seqs 8
#       -num_threads 1 (BLAST_RUNS runs, default 1) on a makeblastdb database;
#   (c) loading the database for one query: vexor --query with --db 16s.fa and with
#       --wdb (an index made by vexor --makewdb), against makeblastdb -dbtype nucl
#       on the same FASTA file.
# With VEXOR_OLD (an earlier vexor binary), every vexor command runs with both, and
# the script says whether their outputs are byte-identical (the .px file without its
# '#' header lines, which name the binary; the blast6 files whole): the before and
# after figures of one run. Prints figures and ratios; judges no time.
#
#   bench/mainroad.sh
#
# Environment: VEXOR (default build/src/vexor), VEXOR_OLD (optional), DATA (default
# ../shared/data/ten_16s.fa.gz beside the repository), Q, BLAST_Q, RUNS (default 3),
# BLAST_RUNS, TMPDIR (where the scratch directory goes). Builds nothing. A missing
# peer tool is skipped with a message.

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
DATA=${DATA:-$SRC_DIR/../shared/data/ten_16s.fa.gz}
VEXOR=${VEXOR:-build/src/vexor}
VEXOR_OLD=${VEXOR_OLD:-}
Q=${Q:-500}
BLAST_Q=${BLAST_Q:-100}
RUNS=${RUNS:-3}
BLAST_RUNS=${BLAST_RUNS:-1}

SELF=mainroad.sh
# shellcheck source=bench/bench_common.sh
source "$SRC_DIR/bench/bench_common.sh"

VEXOR=$(abs_exe "$VEXOR")
[ -n "$VEXOR_OLD" ] && VEXOR_OLD=$(abs_exe "$VEXOR_OLD")
if [ ! -f "$DATA" ]; then
	echo "$SELF: no data at $DATA" >&2
	exit 1
fi
have() { command -v "$1" > /dev/null; }
HAVE_CDHIT=yes; have cd-hit-est || { HAVE_CDHIT=no; echo "$SELF: cd-hit-est not found (Debian package cd-hit): skipped"; }
HAVE_BLAST=yes; { have blastn && have makeblastdb; } ||
	{ HAVE_BLAST=no; echo "$SELF: blastn/makeblastdb not found (Debian package ncbi-blast+): skipped"; }

enter_work vexor_mainroad_bench
echo "vexor: $VEXOR${VEXOR_OLD:+; earlier vexor: $VEXOR_OLD}"
print_machine "best of $RUNS runs (blastn: $BLAST_RUNS)"

gunzip -c "$DATA" > 16s.fa
"$VEXOR" --sort 16s.fa --output sorted.fa --quiet
mutated_queries "$Q" 16s.fa > q.fa
awk -v N="$BLAST_Q" '/^>/ { if (++n > N) exit } { print }' q.fa > qb.fa
head -2 q.fa > q1.fa
"$VEXOR" --makewdb 16s.fa --output 16s.wdb --quiet
cat 16s.fa q.fa sorted.fa 16s.wdb > /dev/null

# Runs one vexor command with this binary (prefix N) and, when given, the earlier one
# (prefix O), keeping the best of each; the outputs go to new.FILE and old.FILE.
vx() { # prefix out-option out-file args...
	local p=$1 opt=$2 out=$3
	shift 3
	measure "$VEXOR" "$@" "$opt" "new.$out" --quiet
	keep_best "N$p"
	if [ -n "$VEXOR_OLD" ]; then
		measure "$VEXOR_OLD" "$@" "$opt" "old.$out" --quiet
		keep_best "O$p"
	fi
}

for ((r = 0; r < RUNS; ++r)); do
	vx CL --px cl.px --cluster sorted.fa --id 0.97
	if [ "$HAVE_CDHIT" = yes ]; then
		measure cd-hit-est -i 16s.fa -o cdhit.fa -c 0.97 -n 10 -T 1 -M 0
		keep_best CDHIT
	fi
	vx Q8 --blast6out q8.b6 --query q.fa --db 16s.fa --id 0.97 --maxaccepts 8
	vx Q1 --blast6out q1.b6 --query q.fa --db 16s.fa --id 0.97
	vx QB --blast6out qb.b6 --query qb.fa --db 16s.fa --id 0.97 --maxaccepts 8
	vx LD --blast6out ld.b6 --query q1.fa --db 16s.fa --id 0.97
	vx LW --blast6out lw.b6 --query q1.fa --wdb 16s.wdb --id 0.97
	if [ "$HAVE_BLAST" = yes ]; then
		rm -f db.n*
		measure makeblastdb -in 16s.fa -dbtype nucl -out db
		keep_best MKDB
	fi
done
if [ "$HAVE_BLAST" = yes ]; then
	for ((r = 0; r < BLAST_RUNS; ++r)); do
		measure blastn -task megablast -query qb.fa -db db -perc_identity 97 -outfmt 6 \
			-max_target_seqs 8 -num_threads 1 -out bl.b6
		keep_best BL
	done
fi

row() { # name prefix
	local w="${2}_WALL" c="${2}_CPU" m="${2}_RSS"
	[ -n "${!w:-}" ] || return 0
	printf "  %-44s %9s %9s %8s\n" "$1" "${!w}" "${!c}" "${!m}"
}
ratio_line() { # text prefix-a prefix-b
	local a="${2}_WALL" b="${3}_WALL"
	[ -n "${!a:-}" ] && [ -n "${!b:-}" ] || return 0
	echo "  $1: $(ratio "${!a}" "${!b}")"
}
same() { # file (new.* against old.*), header lines dropped for .px
	if [ "${1##*.}" = px ]; then
		cmp -s <(grep -v '^#' "new.$1") <(grep -v '^#' "old.$1")
	else
		cmp -s "new.$1" "old.$1"
	fi && echo identical || echo DIFFERENT
}

echo
printf "  %-44s %9s %9s %8s\n" contender "wall (s)" "cpu (s)" "RSS (MB)"
echo "(a) --cluster of $(grep -c '^>' sorted.fa) length-sorted 16S genes, --id 0.97"
row "vexor --cluster" NCL
row "earlier vexor --cluster" OCL
row "cd-hit-est -c 0.97 -n 10 -T 1 -M 0" CDHIT
ratio_line "ratio vexor / cd-hit-est" NCL CDHIT
ratio_line "ratio earlier vexor / cd-hit-est" OCL CDHIT
echo "  clusters: vexor $(grep -c '^S' new.cl.px || true)$( [ "$HAVE_CDHIT" = yes ] && echo ", cd-hit-est $(grep -c '^>Cluster' cdhit.fa.clstr)")"
echo "(b) --query of $(grep -c '^>' q.fa) genes with 1% substitutions, --id 0.97"
row "vexor --maxaccepts 8" NQ8
row "earlier vexor --maxaccepts 8" OQ8
row "vexor --maxaccepts 1" NQ1
row "earlier vexor --maxaccepts 1" OQ1
ratio_line "speed-up --maxaccepts 8 (earlier / now)" OQ8 NQ8
ratio_line "speed-up --maxaccepts 1 (earlier / now)" OQ1 NQ1
echo "  on the first $(grep -c '^>' qb.fa) queries:"
row "vexor --maxaccepts 8" NQB
row "earlier vexor --maxaccepts 8" OQB
row "blastn megablast -max_target_seqs 8" BL
ratio_line "ratio vexor / megablast" NQB BL
ratio_line "ratio earlier vexor / megablast" OQB BL
echo "  blast6 lines: vexor $(wc -l < new.qb.b6)$( [ -f bl.b6 ] && echo ", megablast $(wc -l < bl.b6)")"
echo "(c) loading the database for one query"
row "vexor --query --db 16s.fa" NLD
row "earlier vexor --query --db 16s.fa" OLD
row "vexor --query --wdb 16s.wdb" NLW
row "earlier vexor --query --wdb 16s.wdb" OLW
row "makeblastdb -dbtype nucl" MKDB
ratio_line "ratio vexor --db / makeblastdb" NLD MKDB
ratio_line "ratio vexor --wdb / vexor --db" NLW NLD
ratio_line "ratio earlier vexor --db / makeblastdb" OLD MKDB
ratio_line "ratio earlier vexor --wdb / earlier --db" OLW OLD
if [ -n "$VEXOR_OLD" ]; then
	echo "outputs, this vexor against the earlier one:"
	for f in cl.px q8.b6 q1.b6 qb.b6 ld.b6 lw.b6; do
		echo "  $f: $(same "$f")"
	done
fi
