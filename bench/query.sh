#!/bin/bash
# Database search at 97% identity, vexor --query against NCBI BLAST+ megablast, in the
# same run: Q (default 10,000) reads of 250 letters sampled from the 3,994 16S genes of
# ../shared/data/ten_16s.fa.gz (forward strand, 1% errors a letter; simamplicons reads)
# searched against those genes.
#   vexor --query reads.fa --db 16s.fa --id 0.97 --blast6out hits.b6
#   vexor --query reads.fa --wdb 16s.wdb ...     (index made by vexor --makewdb)
#   blastn -task megablast -perc_identity 97 -outfmt 6 -max_target_seqs 1 -num_threads 1
#     against a database made by makeblastdb -dbtype nucl
# Both search both strands (their defaults) on one thread. Prints the best wall time of
# the runs of each (with the CPU time of that run and the largest peak resident memory),
# the time to build each index on its own, the ratios of wall times vexor / blastn for
# the search alone and with the index build, and for each tool the number of queries
# with hits, the mean identity of each query's first hit and how many first hits are on
# the gene the read was sampled from (ten genes a genus, so a relative may match as
# well). Judges nothing.
#
#   bench/query.sh [VEXOR]            # VEXOR: a built vexor binary
#
# Environment: BUILD (build directory, default /tmp/build-bench; the script configures it
# when needed and builds the vexor and simamplicons targets there unless VEXOR is given
# as the argument or in the environment; SIM, an already built simamplicons, skips its
# build); DATA (default ../shared/data/ten_16s.fa.gz beside the repository); Q (reads,
# default 10000); RUNS (runs of each vexor command and of makeblastdb, default 3);
# BLAST_RUNS (runs of blastn, default 1: one takes minutes, fifty times vexor's);
# TMPDIR (where the scratch directory goes).

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-/tmp/build-bench}
DATA=${DATA:-$SRC_DIR/../shared/data/ten_16s.fa.gz}
Q=${Q:-10000}
RUNS=${RUNS:-3}
BLAST_RUNS=${BLAST_RUNS:-1}
VEXOR=${1:-${VEXOR:-}}

SELF=query.sh
# shellcheck source=bench/bench_common.sh
source "$SRC_DIR/bench/bench_common.sh"
setup_binaries
need_tool blastn ncbi-blast+
need_tool makeblastdb ncbi-blast+
enter_work vexor_query_bench

echo "vexor: $VEXOR ($("$VEXOR" --version 2>&1 | head -1)); $(blastn -version 2>&1 | head -1)"
print_machine "best of $RUNS runs (blastn: $BLAST_RUNS)"

sum() { echo "$1 + $2" | bc; }

gunzip -c "$DATA" > 16s.fa
"$SIM" reads -i 16s.fa -n "$Q" -l 250 -seed 1 -o reads.fa
# Source gene of each read: the first field of the label of record src= (0-based).
awk '/^>/ { sub(/^>/, ""); split($0, f, ";"); print n++ "\t" f[1] }' 16s.fa > genes.tsv
cat 16s.fa reads.fa > /dev/null

for ((r = 0; r < RUNS; ++r)); do
	rm -f 16s.wdb db.*
	measure "$VEXOR" --makewdb 16s.fa --output 16s.wdb --quiet
	keep_best WDB
	measure makeblastdb -in 16s.fa -dbtype nucl -out db
	keep_best MKDB
	measure "$VEXOR" --query reads.fa --db 16s.fa --id 0.97 --blast6out vx.b6 --quiet
	keep_best VX
	measure "$VEXOR" --query reads.fa --wdb 16s.wdb --id 0.97 --blast6out vxw.b6 --quiet
	keep_best VXW
done
for ((r = 0; r < BLAST_RUNS; ++r)); do
	measure blastn -task megablast -query reads.fa -db db -perc_identity 97 -outfmt 6 \
		-max_target_seqs 1 -num_threads 1 -out bl.b6
	keep_best BL
done

# Queries with hits; mean identity of each query's first hit; first hits on the source.
hit_stats() { # b6
	awk -F'\t' 'NR == FNR { gene[$1] = $2; next }
	  !($1 in seen) {
	    seen[$1] = 1; n++; id += $3
	    src = $1; sub(/.*;src=/, "", src); sub(/;.*/, "", src)
	    split($2, t, ";")
	    if (t[1] == gene[src]) same++
	  }
	  END { printf "%d %.2f %d\n", n, n ? id / n : 0, same }' genes.tsv "$1"
}

echo
echo "$Q reads of 250 letters from $(grep -c '^>' 16s.fa) 16S genes ($(basename "$DATA")), --id 0.97 / -perc_identity 97"
printf "%-22s %9s %9s %8s %9s %9s %9s\n" contender "wall (s)" "cpu (s)" "RSS (MB)" \
	"q. w/hits" "mean id" "on source"
row() { # name prefix [b6]
	local w="${2}_WALL" c="${2}_CPU" m="${2}_RSS" hits="" id="" same=""
	[ $# -ge 3 ] && read -r hits id same < <(hit_stats "$3")
	printf "%-22s %9s %9s %8s %9s %9s %9s\n" "$1" "${!w}" "${!c}" "${!m}" "$hits" "$id" "$same"
}
row "vexor --makewdb" WDB
row "vexor --query --db" VX vx.b6
row "vexor --query --wdb" VXW vxw.b6
row "makeblastdb" MKDB
row "blastn megablast" BL bl.b6
echo "ratio vexor --query --db / blastn: $(ratio "$VX_WALL" "$BL_WALL")" \
	"(with makeblastdb: $(ratio "$VX_WALL" "$(sum "$BL_WALL" "$MKDB_WALL")"))"
echo "ratio vexor --query --wdb / blastn: $(ratio "$VXW_WALL" "$BL_WALL")" \
	"(with --makewdb and makeblastdb: $(ratio "$(sum "$VXW_WALL" "$WDB_WALL")" "$(sum "$BL_WALL" "$MKDB_WALL")"))"
if cmp -s vx.b6 vxw.b6; then SAME=yes; else SAME=no; fi
echo "vexor --db and --wdb give the same hits file: $SAME; blast6 lines: vexor $(wc -l < vx.b6), blastn $(wc -l < bl.b6)"
