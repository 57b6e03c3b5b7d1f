#!/bin/bash
# Protein search through the k-mer index: vexor --zdb against DIAMOND and BLAST+ blastp
# in the same run, on ../shared/data/proteome_2100.faa.gz (2,100 proteins of one
# bacterial genome).
#
#  a) all against all at E-value 1e-3, T = 1 and 8 threads:
#       vexor --zdb p.zdb --query p.faa --evalue 1e-3 --maxhits 10000 --trunclabels
#             --threads T --blast6out v.b6
#       diamond blastp -q p.faa -d p.dmnd --sensitive -e 1e-3 -k 0 -p T
#       blastp -query p.faa -db p -evalue 1e-3 -outfmt 6 -max_target_seqs 2100
#             -num_threads T
#     index builds (vexor --makezdb, diamond makedb, makeblastdb) timed apart; best
#     wall time of RUNS runs (blastp: BLAST_RUNS), its CPU time, the largest peak
#     memory; ratios vexor / peer; query-target pairs (self excluded) of each tool and
#     the pairs two tools share.
#  b) thread scaling: the proteome repeated 8 times (relabelled copies) as queries on 1,
#     2, 4 and 8 threads; speed-up over 1 thread, whether every query's block of
#     lines is the same on every thread count, and whether the whole file is.
#  c) ../shared/data/uniprot_500.fa.gz against the proteome (times, pairs, overlaps).
#  d) ../shared/data/ten_16s.fa.gz (16S genes, nucleotide) as queries, searched as
#     their translated reading frames: ORFs a second on 1 and 8 threads, identical hits.
#  e) vexor --searchzdb (one thread, the single-query road) all against all.
# Judges nothing: it prints figures. A peer tool that is not installed is skipped with
# a message (Debian packages diamond-aligner and ncbi-blast+).
#
#   bench/zdb.sh [VEXOR]            # VEXOR: a built vexor binary
#
# Environment: BUILD (build directory, default /tmp/build-bench; built there unless
# VEXOR is given), DATA_DIR (default ../shared/data beside the repository), RUNS
# (default 3), BLAST_RUNS (default 1), THREADS_HI (default 8), TMPDIR.

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-/tmp/build-bench}
DATA_DIR=${DATA_DIR:-$SRC_DIR/../shared/data}
RUNS=${RUNS:-3}
BLAST_RUNS=${BLAST_RUNS:-1}
HI=${THREADS_HI:-8}
VEXOR=${1:-${VEXOR:-}}

SELF=zdb.sh
# shellcheck source=bench/bench_common.sh
source "$SRC_DIR/bench/bench_common.sh"

if [ -z "$VEXOR" ]; then
	need_build vexor
	VEXOR="$BUILD/src/vexor"
fi
case "$VEXOR" in /*) ;; *) VEXOR="$PWD/$VEXOR" ;; esac
for f in proteome_2100.faa.gz uniprot_500.fa.gz ten_16s.fa.gz; do
	if [ ! -f "$DATA_DIR/$f" ]; then
		echo "$SELF: no data at $DATA_DIR/$f" >&2
		exit 1
	fi
done
HAVE_DIAMOND=1
HAVE_BLAST=1
command -v diamond > /dev/null || { HAVE_DIAMOND=0; echo "$SELF: diamond not found (Debian package diamond-aligner): skipped"; }
{ command -v blastp > /dev/null && command -v makeblastdb > /dev/null; } ||
	{ HAVE_BLAST=0; echo "$SELF: blastp not found (Debian package ncbi-blast+): skipped"; }

enter_work vexor_zdb_bench
echo "vexor: $VEXOR ($("$VEXOR" --version 2>&1 | head -1))"
[ $HAVE_DIAMOND = 1 ] && echo "diamond: $(diamond version 2>&1 | head -1)"
[ $HAVE_BLAST = 1 ] && echo "blastp: $(blastp -version 2>&1 | head -1)"
print_machine "best of $RUNS runs (blastp: $BLAST_RUNS)"

gunzip -c "$DATA_DIR/proteome_2100.faa.gz" > p.faa
gunzip -c "$DATA_DIR/uniprot_500.fa.gz" > u.faa
gunzip -c "$DATA_DIR/ten_16s.fa.gz" > 16s.fa

# Distinct query-target pairs of a tabular hit file, labels cut at the first blank,
# self pairs left out.
pairs() { # b6 out
	awk -F'\t' '{ split($1, q, " "); split($2, t, " "); if (q[1] != t[1]) print q[1] "\t" t[1] }' "$1" |
		sort -u > "$2"
}
count() { wc -l < "$1" | tr -d ' '; }
shared() { comm -12 "$1" "$2" | wc -l | tr -d ' '; }

# Runs "$@" RUNS times (or $N times), keeping the best under the prefix.
best_of() { # prefix n command...
	local p=$1 n=$2
	shift 2
	unset "${p}_WALL" "${p}_CPU" "${p}_RSS"
	for ((r = 0; r < n; ++r)); do
		measure "$@"
		keep_best "$p"
	done
}
show() { # label prefix
	local w="${2}_WALL" c="${2}_CPU" m="${2}_RSS"
	printf "  %-44s %8.2f s wall %8.2f s cpu %6d MB\n" "$1" "${!w}" "${!c}" "${!m}"
}

echo
echo "== index builds"
best_of MKZ "$RUNS" "$VEXOR" --makezdb p.faa --output p.zdb --quiet
show "vexor --makezdb" MKZ
if [ $HAVE_DIAMOND = 1 ]; then
	best_of MKD "$RUNS" diamond makedb --in p.faa -d p --quiet
	show "diamond makedb" MKD
fi
if [ $HAVE_BLAST = 1 ]; then
	best_of MKB "$RUNS" makeblastdb -in p.faa -dbtype prot -out p
	show "makeblastdb" MKB
fi

echo
echo "== a) proteome all against all, E-value 1e-3"
for T in 1 "$HI"; do
	best_of V "$RUNS" "$VEXOR" --zdb p.zdb --query p.faa --evalue 1e-3 --maxhits 10000 \
		--trunclabels --threads "$T" --blast6out v$T.b6 --quiet
	show "vexor --zdb, $T threads" V
	pairs v$T.b6 v$T.pairs
	VW=$V_WALL
	if [ $HAVE_DIAMOND = 1 ]; then
		best_of D "$RUNS" diamond blastp -q p.faa -d p.dmnd --sensitive -e 1e-3 -k 0 -p "$T" \
			-o d$T.b6 --quiet
		show "diamond blastp --sensitive, $T threads" D
		pairs d$T.b6 d$T.pairs
		echo "  ratio vexor / diamond, $T threads: $(ratio "$VW" "$D_WALL")"
	fi
	if [ $HAVE_BLAST = 1 ]; then
		best_of B "$BLAST_RUNS" blastp -query p.faa -db p -evalue 1e-3 -outfmt 6 \
			-max_target_seqs 2100 -num_threads "$T" -out b$T.b6
		show "blastp, $T threads" B
		pairs b$T.b6 b$T.pairs
		echo "  ratio vexor / blastp, $T threads: $(ratio "$VW" "$B_WALL")"
	fi
done
echo "  pairs (self excluded): vexor $(count v1.pairs)" \
	"$([ $HAVE_DIAMOND = 1 ] && echo ", diamond $(count d1.pairs), shared with vexor $(shared v1.pairs d1.pairs)")" \
	"$([ $HAVE_BLAST = 1 ] && echo ", blastp $(count b1.pairs), shared with vexor $(shared v1.pairs b1.pairs)")"
if [ $HAVE_DIAMOND = 1 ] && [ $HAVE_BLAST = 1 ]; then
	echo "  diamond and blastp share $(shared d1.pairs b1.pairs)"
fi
if cmp -s <(sort v1.b6) <(sort v$HI.b6); then
	echo "  vexor: the same lines on 1 and $HI threads"
else
	echo "  vexor: lines DIFFER between 1 and $HI threads"
fi

echo
echo "== b) thread scaling: the proteome 8 times as queries"
awk '/^>/ { print ">c" c "_" substr($0, 2); next } { print }' c=0 p.faa > q8.faa
for c in 1 2 3 4 5 6 7; do
	awk '/^>/ { print ">c" c "_" substr($0, 2); next } { print }' c=$c p.faa >> q8.faa
done
# One block per query: its lines in file order, blocks sorted by query.
blocks() { awk -F'\t' '{ print $1 "\t" NR "\t" $0 }' "$1" | sort -t$'\t' -k1,1 -k2,2n -s | cut -f3-; }
BASE=
for T in 1 2 4 "$HI"; do
	best_of S "$RUNS" "$VEXOR" --zdb p.zdb --query q8.faa --evalue 1e-3 --maxhits 10000 \
		--trunclabels --threads "$T" --blast6out s$T.b6 --quiet
	[ -z "$BASE" ] && BASE=$S_WALL
	same=same
	blocks s1.b6 > s1.blk
	blocks s$T.b6 > s$T.blk
	cmp -s s1.blk s$T.blk || same=DIFFERENT
	file=same
	cmp -s s1.b6 s$T.b6 || file=DIFFERENT
	printf "  %2d threads %8.2f s wall %8.2f s cpu %6d MB  speed-up %s  blocks %s  file %s\n" \
		"$T" "$S_WALL" "$S_CPU" "$S_RSS" "$(ratio "$BASE" "$S_WALL")" "$same" "$file"
done

echo
echo "== c) uniprot_500 against the proteome, E-value 1e-3"
best_of U "$RUNS" "$VEXOR" --zdb p.zdb --query u.faa --evalue 1e-3 --maxhits 10000 \
	--trunclabels --threads 1 --blast6out u_v.b6 --quiet
show "vexor --zdb, 1 thread" U
pairs u_v.b6 u_v.pairs
UW=$U_WALL
if [ $HAVE_DIAMOND = 1 ]; then
	best_of D "$RUNS" diamond blastp -q u.faa -d p.dmnd --sensitive -e 1e-3 -k 0 -p 1 -o u_d.b6 --quiet
	show "diamond blastp --sensitive, 1 thread" D
	pairs u_d.b6 u_d.pairs
	echo "  ratio vexor / diamond: $(ratio "$UW" "$D_WALL")"
fi
if [ $HAVE_BLAST = 1 ]; then
	best_of B "$BLAST_RUNS" blastp -query u.faa -db p -evalue 1e-3 -outfmt 6 \
		-max_target_seqs 2100 -num_threads 1 -out u_b.b6
	show "blastp, 1 thread" B
	pairs u_b.b6 u_b.pairs
	echo "  ratio vexor / blastp: $(ratio "$UW" "$B_WALL")"
fi
echo "  pairs: vexor $(count u_v.pairs)" \
	"$([ $HAVE_DIAMOND = 1 ] && echo ", diamond $(count u_d.pairs), shared $(shared u_v.pairs u_d.pairs)")" \
	"$([ $HAVE_BLAST = 1 ] && echo ", blastp $(count u_b.pairs), shared $(shared u_v.pairs u_b.pairs)")"

echo
echo "== d) 16S genes as nucleotide queries (translated reading frames)"
for T in 1 "$HI"; do
	best_of N "$RUNS" "$VEXOR" --zdb p.zdb --query 16s.fa --evalue 1e-3 --maxhits 10000 \
		--trunclabels --threads "$T" --blast6out n$T.b6 --quiet --log n$T.log
	# "%10.10s  Query seqs" with a k or M suffix above 10,000.
	ORFS=$(awk '/  Query seqs$/ { v = $1; m = 1; if (v ~ /k$/) m = 1e3; if (v ~ /M$/) m = 1e6;
		sub(/[kM]$/, "", v); printf "%.0f", v*m; exit }' n$T.log)
	show "vexor --zdb, $T threads" N
	[ -n "$ORFS" ] && echo "  about $ORFS ORFs searched, $(echo "scale=0; $ORFS / $N_WALL" | bc) ORFs/s"
done
if cmp -s <(sort n1.b6) <(sort n$HI.b6); then
	echo "  the same hits on 1 and $HI threads ($(count n1.b6) lines)"
else
	echo "  hits DIFFER between 1 and $HI threads"
fi

echo
echo "== e) vexor --searchzdb (one thread) all against all"
best_of Z "$RUNS" "$VEXOR" --searchzdb --zdb p.zdb --query p.faa --evalue 1e-3 \
	--trunclabels --blast6out z.b6 --quiet
show "vexor --searchzdb" Z
pairs z.b6 z.pairs
echo "  pairs: $(count z.pairs), shared with --zdb $(shared z.pairs v1.pairs)"
