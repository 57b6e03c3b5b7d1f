#!/bin/bash
# The read commands against the small tools people use for the same jobs, in the same
# run, on the 3,000 MiSeq 2 x 250 pairs of ../shared/data (sam1F/R, sam2F/R) repeated
# with unique labels (";rep=K" appended to both mates) to PAIRS pairs:
#   vexor --fastq2fasta reads.fq --qual 0 --minlen 1 (reads.fq: both mates, 2 x PAIRS
#     reads) against seqtk seq -a; records must be equal but for the '@' that vexor
#     keeps in labels; Recs, bases and the Q20/Q30 shares of vexor's quality table
#     against seqkit stats -a -T -j 1;
#   vexor --fastq2fastap (the pair as one list line) against
#     flash -t 1 -M 250 -q -d DIR r1.fq r2.fq; both merged fractions, and the share of
#     vexor's --output sequences found among FLASH's merged ones (as a multiset);
#   vexor --pairov of the pairs interleaved as FASTA against the same FLASH time; the
#     share of vexor's merged pairs equal to FLASH's merged read of the same pair.
# Prints the best wall time of RUNS runs of each with its peak memory, and the ratios
# vexor / peer (goals: fastq2fasta at most 1, fastq2fastap at most 1, pairov at most
# 0.25 of FLASH). Builds nothing, judges nothing: it prints.
#
#   VEXOR=build/src/vexor PAIRS=5000000 RUNS=3 bench/reads.sh
#
# Environment: VEXOR (default build/src/vexor), PAIRS (default 5000000), RUNS (default 3),
# TMPDIR (where the scratch directory goes; 5,000,000 pairs take about 9 GB there).

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
DATA_DIR=${DATA_DIR:-$SRC_DIR/../shared/data}
VEXOR=${VEXOR:-build/src/vexor}
PAIRS=${PAIRS:-5000000}
RUNS=${RUNS:-3}
SELF=reads.sh
# shellcheck source=bench/bench_common.sh
source "$SRC_DIR/bench/bench_common.sh"

case "$VEXOR" in /*) ;; *) VEXOR="$PWD/$VEXOR" ;; esac
if [ ! -x "$VEXOR" ]; then
	echo "$SELF: no executable at $VEXOR" >&2
	exit 1
fi
for f in sam1F sam1R sam2F sam2R; do
	if [ ! -f "$DATA_DIR/$f.fastq.gz" ]; then
		echo "$SELF: no data at $DATA_DIR/$f.fastq.gz" >&2
		exit 1
	fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/reads_bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# Repeats the 3,000 pairs until PAIRS are written; both mates of a pair get the same
# suffix, so their labels still differ only in the mate digit.
make_mates() { # out.fq fileA fileB
	local out=$1
	zcat "$DATA_DIR/$2.fastq.gz" "$DATA_DIR/$3.fastq.gz" > base.fq
	awk -v pairs="$PAIRS" '
		{ rec[n++] = $0 }
		END {
			nrec = n / 4; k = 0; written = 0
			while (written < pairs) {
				for (r = 0; r < nrec && written < pairs; ++r) {
					print rec[4*r] ";rep=" k; print rec[4*r+1]; print "+"; print rec[4*r+3]
					++written
				}
				++k
			}
		}' base.fq > "$out"
	rm -f base.fq
}
make_mates r1.fq sam1F sam2F
make_mates r2.fq sam1R sam2R
cat r1.fq r2.fq > reads.fq
printf 'r1.fq\tr2.fq\n' > list.txt
paste -d '\n' <(awk 'NR%4==1 { print ">" substr($0, 2) } NR%4==2' r1.fq | paste - -) \
  <(awk 'NR%4==1 { print ">" substr($0, 2) } NR%4==2' r2.fq | paste - -) | tr '\t' '\n' > pairs.fa
echo "$SELF: $PAIRS pairs ($((2*PAIRS)) reads, $(du -m reads.fq | cut -f1) MB FASTQ), best of $RUNS"

have() { command -v "$1" > /dev/null; }
report() { # name vexor-prefix peer-prefix peer-name
	local vw="${2}_WALL" vm="${2}_RSS" pw="${3}_WALL" pm="${3}_RSS"
	printf "%-13s vexor %7.2f s %6s MB" "$1" "${!vw}" "${!vm}"
	if [ -n "${!pw:-}" ]; then
		printf "   %-7s %7.2f s %6s MB   ratio %s" "$4" "${!pw}" "${!pm}" "$(ratio "${!vw}" "${!pw}")"
	fi
	printf "\n"
}

# --fastq2fasta against seqtk seq -a.
for ((i = 0; i < RUNS; ++i)); do
	measure "$VEXOR" --quiet --fastq2fasta reads.fq --qual 0 --minlen 1 --output v.fa --log f2f.log
	keep_best F2F
	if have seqtk; then
		measure sh -c "seqtk seq -a reads.fq > s.fa"
		keep_best SEQTK
	fi
done
report fastq2fasta F2F SEQTK seqtk
have seqtk || echo "$SELF: seqtk not found (Debian package seqtk), no peer for --fastq2fasta"
if [ -f s.fa ]; then
	if sed 's/^>@/>/' v.fa | cmp -s - s.fa; then
		echo "  records: identical to seqtk but for '@'"
	else
		echo "  records: DIFFER from seqtk"
	fi
fi
awk '/Recs \(/ { print "  vexor  recs " $1 } /  Bases$/ { print "  vexor  bases " $1 }' f2f.log
# The quality table: Char Ascii Qual N Pct, the character alone in its column.
awk '/^Char  Ascii/ { in_table = 1; next } in_table && NF == 0 { in_table = 0 }
	in_table && NF == 5 && $3 ~ /^[0-9]+$/ { n += $4; if ($3 >= 20) q20 += $4; if ($3 >= 30) q30 += $4 }
	END { printf "  vexor  Q20 %.2f%%  Q30 %.2f%%  (%.0f bases in the table)\n", 100*q20/n, 100*q30/n, n }' f2f.log
if have seqkit; then
	seqkit stats -a -T -j 1 reads.fq | awk -F '\t' 'NR == 1 { for (i = 1; i <= NF; ++i) c[$i] = i }
		NR == 2 { printf "  seqkit recs %s  bases %s  Q20 %s%%  Q30 %s%%\n", $c["num_seqs"], $c["sum_len"], $c["Q20(%)"], $c["Q30(%)"] }'
else
	echo "$SELF: seqkit not found (Debian package seqkit), no statistics to compare"
fi
rm -f v.fa s.fa

# --fastq2fastap and --pairov against FLASH.
for ((i = 0; i < RUNS; ++i)); do
	measure "$VEXOR" --quiet --fastq2fastap list.txt --output vm.fa --log f2fp.log
	keep_best F2FP
	measure "$VEXOR" --quiet --pairov pairs.fa --output po.fa
	keep_best PAIROV
	if have flash; then
		rm -rf flashout
		measure flash -t 1 -M 250 -q -d flashout r1.fq r2.fq
		keep_best FLASH
	fi
done
report fastq2fastap F2FP FLASH flash
report pairov PAIROV FLASH flash
if ! have flash; then
	echo "$SELF: flash not found (Debian package flash), no peer for --fastq2fastap and --pairov"
	exit 0
fi
printf "  pairov / flash ratio %s (goal 0.25)\n" "$(ratio "$PAIROV_WALL" "$FLASH_WALL")"
FLASH_MERGED=$(( $(wc -l < flashout/out.extendedFrags.fastq) / 4 ))
V_MERGED=$(grep -c '^>' vm.fa || true)
PO_MERGED=$(grep -c '^>' po.fa || true)
echo "  merged: flash $FLASH_MERGED ($(ratio "$FLASH_MERGED" "$PAIRS")), fastq2fastap $V_MERGED ($(ratio "$V_MERGED" "$PAIRS")), pairov $PO_MERGED ($(ratio "$PO_MERGED" "$PAIRS"))"
awk 'NR%4==2' flashout/out.extendedFrags.fastq | LC_ALL=C sort > flash.seqs
grep -v '^>' vm.fa | LC_ALL=C sort > vm.seqs
FOUND=$(LC_ALL=C comm -12 vm.seqs flash.seqs | wc -l)
echo "  fastq2fastap sequences among flash's merged (multiset): $FOUND of $V_MERGED ($(ratio "$FOUND" "$((V_MERGED > 0 ? V_MERGED : 1))"))"
# FLASH names a merged read by read 1's label without '@'; vexor keeps read 1's label.
awk 'NR%4==1 { l = substr($0, 2) } NR%4==2 { print l "\t" $0 }' flashout/out.extendedFrags.fastq | LC_ALL=C sort > flash.bylabel
awk '/^>/ { l = substr($0, 2); next } { print l "\t" $0 }' po.fa | LC_ALL=C sort > po.bylabel
SAME=$(LC_ALL=C comm -12 po.bylabel flash.bylabel | wc -l)
echo "  pairov merged pairs equal to flash's for the read: $SAME of $PO_MERGED ($(ratio "$SAME" "$((PO_MERGED > 0 ? PO_MERGED : 1))"))"
