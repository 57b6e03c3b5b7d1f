#!/bin/bash
# Instructions executed (callgrind's Ir, which repeats run after run, unlike time) by
# the runs whose cost is mostly the FASTA and FASTQ readers, for this vexor (VEXOR)
# against an older one (VEXOR_OLD), and whether their outputs are byte-identical:
#   fastq2fasta       --fastq2fasta reads.fq (the default filters, which keep few reads)
#   fastq2fasta_all   --fastq2fasta reads.fq --qual 0 --minlen 1 (every read written)
#   derep_fullseq     --derep_fullseq --cluster uniq.fa --sizeout --seedsout
#   derep_labels2to8  the same on rand.fa, whose labels r1 ... rN are read names of 2
#                     to 8 bytes, shorter than the label reader's step of eight
#   derep_labels11    the same on rand11.fa, rand.fa labelled r0000000001 ... (11 bytes)
#   mergesort         --mergesort genes.fa --split 2 --tmpdir tmp
# reads.fq: the four MiSeq files ../shared/data/sam{1,2}{F,R}.fastq.gz decompressed,
# FQ_COPIES (4) times over; uniq.fa: those reads once each as FASTA, ";r=N;" added to
# each label so that no two are the same; genes.fa: the 3,994 genes of
# ../shared/data/ten_16s.fa.gz FA_COPIES (3) times over, ";copy=N;" added to the labels
# of the N-th copy; rand.fa: RAND_READS (1,000,000) random reads of 100 bases (awk's
# generator with a fixed seed). A row gives both counts and the change of the new one
# in percent; with FUNCS=N (default 0) also the N functions whose counts changed most.
# Judges nothing: it prints figures.
#
#   bench/callgrind_readers.sh OLD_VEXOR [NEW_VEXOR]
#   VEXOR_OLD=/path/to/older/vexor VEXOR=build/src/vexor bench/callgrind_readers.sh
#
# Environment: VEXOR (default build/src/vexor), VEXOR_OLD (required, or the first
# argument), DATA_DIR (default ../shared/data beside the project), FQ_COPIES (4),
# FA_COPIES (3), RAND_READS (1000000), FUNCS (0), CASES (the cases to run, default all),
# TMPDIR (where the scratch directory goes; about 300 MB).
# Needs valgrind (Debian package valgrind). Builds nothing.

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
DATA_DIR=${DATA_DIR:-$SRC_DIR/../shared/data}
VEXOR_OLD=${1:-${VEXOR_OLD:-}}
VEXOR=${2:-${VEXOR:-build/src/vexor}}
FQ_COPIES=${FQ_COPIES:-4}
FA_COPIES=${FA_COPIES:-3}
RAND_READS=${RAND_READS:-1000000}
FUNCS=${FUNCS:-0}
CASES=${CASES:-fastq2fasta fastq2fasta_all derep_fullseq derep_labels2to8 derep_labels11 mergesort}

SELF=callgrind_readers.sh
# shellcheck source=bench/bench_common.sh
source "$SRC_DIR/bench/bench_common.sh"

if [ -z "$VEXOR_OLD" ]; then
	echo "$SELF: the older binary to compare with is required (first argument or VEXOR_OLD)" >&2
	exit 1
fi
need_tool valgrind valgrind
VEXOR=$(abs_exe "$VEXOR")
VEXOR_OLD=$(abs_exe "$VEXOR_OLD")
need_data_files ten_16s.fa.gz sam1F.fastq.gz sam1R.fastq.gz sam2F.fastq.gz sam2R.fastq.gz
case "$DATA_DIR" in /*) ;; *) DATA_DIR="$PWD/$DATA_DIR" ;; esac

# The arguments of a case; OUT is its output file. Empty for a case it does not know.
case_args() { # case out
	case "$1" in
	fastq2fasta) echo "--fastq2fasta reads.fq --output $2 --quiet" ;;
	fastq2fasta_all) echo "--fastq2fasta reads.fq --output $2 --qual 0 --minlen 1 --quiet" ;;
	derep_fullseq) echo "--derep_fullseq --cluster uniq.fa --sizeout --seedsout $2 --quiet" ;;
	derep_labels2to8) echo "--derep_fullseq --cluster rand.fa --sizeout --seedsout $2 --quiet" ;;
	derep_labels11) echo "--derep_fullseq --cluster rand11.fa --sizeout --seedsout $2 --quiet" ;;
	mergesort) echo "--mergesort genes.fa --output $2 --split 2 --tmpdir tmp --quiet" ;;
	esac
}

for c in $CASES; do
	if [ -z "$(case_args "$c" x)" ]; then
		echo "$SELF: no case $c" >&2
		exit 1
	fi
done

enter_work vexor_callgrind_readers
mkdir tmp
echo "new: $VEXOR ($("$VEXOR" --version 2>&1 | head -1))"
echo "old: $VEXOR_OLD ($("$VEXOR_OLD" --version 2>&1 | head -1))"

miseq_reads > one.fq
for ((c = 0; c < FQ_COPIES; ++c)); do
	cat one.fq
done > reads.fq
awk 'NR % 4 == 1 { print ">" substr($0, 2) ";r=" ++n ";" } NR % 4 == 2 { print }' one.fq > uniq.fa
rm -f one.fq
gunzip -c "$DATA_DIR/ten_16s.fa.gz" > 16s.fa
fasta_copies "$FA_COPIES" 16s.fa > genes.fa
rm -f 16s.fa
awk -v n="$RAND_READS" 'BEGIN { srand(7); for (i = 1; i <= n; ++i) { s = ""
	for (j = 0; j < 100; ++j) s = s substr("ACGT", 1 + int(rand()*4), 1); print ">r" i; print s } }' > rand.fa
awk '/^>/ { printf ">r%010d\n", substr($0, 3); next } { print }' rand.fa > rand11.fa
echo "inputs: reads.fq $(( $(wc -l < reads.fq) / 4 )) reads, uniq.fa $(grep -c '^>' uniq.fa) records," \
	"genes.fa $(grep -c '^>' genes.fa) records, rand.fa and rand11.fa $RAND_READS records"

# Runs a case under callgrind; prints its instruction count. The profile is kept as
# CASE.WHICH.cg for the function listing.
count() { # case which binary
	local args
	args=$(case_args "$1" "$1.$2.fa")
	# shellcheck disable=SC2086
	if ! valgrind --tool=callgrind --callgrind-out-file="$1.$2.cg" "$3" $args > "$1.$2.log" 2>&1; then
		echo "$SELF: failed: $3 $args" >&2
		tail -n 5 "$1.$2.log" >&2
		exit 1
	fi
	sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$1.$2.log"
}

# The per-function counts of a profile: "count<TAB>function", the binary's path left out.
functions() { # profile
	callgrind_annotate --threshold=100 "$1" 2> /dev/null |
		awk '/file:function/ { f = 1; next }
			f && NF > 1 { n = $1; gsub(",", "", n); s = $0
				sub(/^ *[0-9,]+ *(\([ 0-9.%]*\))? */, "", s); sub(/ *\[[^]]*\] *$/, "", s)
				print n "\t" s }' | sort -t "$(printf '\t')" -k2,2
}

echo
printf "%-18s %15s %15s %9s  %s\n" case old new change outputs
for c in $CASES; do
	old=$(count "$c" old "$VEXOR_OLD")
	new=$(count "$c" new "$VEXOR")
	if cmp -s "$c.old.fa" "$c.new.fa"; then same=identical; else same=DIFFER; fi
	printf "%-18s %15s %15s %8s%%  %s\n" "$c" "$old" "$new" \
		"$(echo "scale=2; 100 * ($new - $old) / $old" | bc | sed 's/^\(-*\)\./\10./')" "$same"
	if [ "$FUNCS" -gt 0 ]; then
		join -t "$(printf '\t')" -1 2 -2 2 -a1 -a2 -e 0 -o 0,1.1,2.1 \
			<(functions "$c.old.cg") <(functions "$c.new.cg") |
			awk -F'\t' '{ d = $3 - $2; if (d != 0) print (d < 0 ? -d : d) "\t" $2 "\t" $3 "\t" d "\t" $1 }' |
			sort -t "$(printf '\t')" -k1,1nr | head -n "$FUNCS" |
			awk -F'\t' '{ printf "    %12d %12d %+10d  %s\n", $2, $3, $4, substr($5, 1, 70) }'
	fi
	rm -f "$c".*.fa
	rm -rf tmp/*
done
