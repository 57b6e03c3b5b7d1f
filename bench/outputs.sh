#!/bin/bash
# How outputs reach their files: what a run costs from its outputs' opening to their
# commit, and whether the files it leaves are the same, for this vexor (VEXOR) against
# an older binary (VEXOR_OLD, say the one before a change to how outputs are written),
# both in the same run.
#
# 1) Sameness: whether the outputs of a successful run are byte-identical, old against
#    new ("identical" or "DIFFER" a row):
#      --mergesort genes.fa --split SPLIT --tmpdir tmp --minlen 1 --maxlen 0 (the last
#        timed run's output of each, see 2c);
#      --fastq2fasta reads.fq --qual 0 --minlen 1 (the last timed run's, see 2b);
#      --derep_fullseq --cluster genes.fa --sizeout with --seedsout and --px;
#      --makezdb of ../shared/data/proteome_2100.faa.gz (the .zdb file), then
#        --zdb p.zdb --query p.faa --evalue 1e-3 --maxhits 10000 --trunclabels
#        --threads 4 --blast6out (as bench/zdb.sh searches it), and --searchzdb --px;
#    .px files begin with '#' lines that name the binary: they are compared without
#    the lines that start with '#'.
# 2) Time, old and new alternating (the one that goes first changes every round), RUNS
#    rounds; the lowest and the median wall time and CPU time (user + system), each
#    taken apart, and the ratios new / old:
#      (a) SORT_LOOPS (200) --sort runs of a 20-record FASTA file (the first 20 16S
#          genes), one after another, timed as one loop; every run but the first
#          replaces the output the previous one left;
#      (b) --fastq2fasta of reads.fq, about FQ_MB (500) MB: the four decompressed
#          MiSeq files ../shared/data/sam{1,2}{F,R}.fastq.gz concatenated again and
#          again (the command needs no unique labels, so the copies keep theirs);
#      (c) --mergesort --split SPLIT (2) of genes.fa, about FA_MB (300) MB: the 3,994
#          genes of ../shared/data/ten_16s.fa.gz repeated, ";copy=N;" added to the
#          labels of the N-th copy so that every label is distinct;
#      (d) --lamell of the LAM_GENES (800) longest 16S genes at --ids 99 with
#          --maxclump 1: a clump file for every cluster (hundreds of outputs, most of
#          them past the 64 that have no name until the end), with the levels, seeds
#          and clump table, each run into a new directory.
#    Before each timed run the input is read once through the page cache and, with
#    SYNC=1, the unwritten pages of earlier runs are flushed (sync); (b) and (c) delete
#    their output before each run.
# 3) With strace installed (STRACE=1, the default), one run of (c) under strace -c -f
#    for each binary: the total of system calls and the calls whose counts differ most
#    between old and new; then the totals of one --sort (one output) and of one run of
#    (d), with the difference per output. Skipped with a message when strace is
#    missing.
# Judges nothing: it prints figures.
#
#   VEXOR_OLD=/path/to/older/vexor bench/outputs.sh
#
# Environment: VEXOR (default build/src/vexor), VEXOR_OLD (required), DATA_DIR
# (default ../shared/data beside the project), RUNS (default 3), SORT_LOOPS (200),
# FQ_MB (500), FA_MB (300), SPLIT (2), LAM_GENES (800), SYNC (1), STRACE (1; 0 skips), TMPDIR (where the
# scratch directory goes; it holds the two inputs, about 0.8 GB, and the outputs of
# both binaries, about 2 GB more). Builds nothing.

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
DATA_DIR=${DATA_DIR:-$SRC_DIR/../shared/data}
VEXOR=${VEXOR:-build/src/vexor}
VEXOR_OLD=${VEXOR_OLD:-}
RUNS=${RUNS:-3}
SORT_LOOPS=${SORT_LOOPS:-200}
FQ_MB=${FQ_MB:-500}
FA_MB=${FA_MB:-300}
SPLIT=${SPLIT:-2}
LAM_GENES=${LAM_GENES:-800}
SYNC=${SYNC:-1}
STRACE=${STRACE:-1}

SELF=outputs.sh
# shellcheck source=bench/bench_common.sh
source "$SRC_DIR/bench/bench_common.sh"

if [ -z "$VEXOR_OLD" ]; then
	echo "$SELF: VEXOR_OLD (the older binary to compare with) is required" >&2
	exit 1
fi
VEXOR=$(abs_exe "$VEXOR")
VEXOR_OLD=$(abs_exe "$VEXOR_OLD")
need_data_files ten_16s.fa.gz proteome_2100.faa.gz sam1F.fastq.gz sam1R.fastq.gz sam2F.fastq.gz \
	sam2R.fastq.gz
case "$DATA_DIR" in /*) ;; *) DATA_DIR="$PWD/$DATA_DIR" ;; esac

enter_work vexor_outputs_bench
mkdir tmp
echo "new: $VEXOR ($("$VEXOR" --version 2>&1 | head -1))"
echo "old: $VEXOR_OLD ($("$VEXOR_OLD" --version 2>&1 | head -1))"

# The inputs, made before any timing.
gunzip -c "$DATA_DIR/ten_16s.fa.gz" > 16s.fa
gunzip -c "$DATA_DIR/proteome_2100.faa.gz" > p.faa
awk '/^>/ { if (++n > 20) exit } { print }' 16s.fa > small.fa
miseq_reads > one.fq
FQ_BYTES=$((FQ_MB * 1048576))
: > reads.fq
while [ "$(stat -c %s reads.fq)" -lt "$FQ_BYTES" ]; do
	cat one.fq >> reads.fq
done
rm -f one.fq
COPIES=$(( (FA_MB * 1048576 + $(stat -c %s 16s.fa) - 1) / $(stat -c %s 16s.fa) ))
fasta_copies "$COPIES" 16s.fa > genes.fa
"$VEXOR" --sort 16s.fa --output sorted16s.fa --quiet
awk -v n="$LAM_GENES" '/^>/ { if (++k > n) exit } { print }' sorted16s.fa > lam.fa
rm -f sorted16s.fa

print_machine "median and best of $RUNS rounds, SYNC=$SYNC"
echo "inputs: small.fa $(grep -c '^>' small.fa) records; reads.fq $(( $(wc -l < reads.fq) / 4 )) reads," \
	"$(stat -c %s reads.fq) bytes; genes.fa $(grep -c '^>' genes.fa) records ($COPIES copies of" \
	"the 16S genes), $(stat -c %s genes.fa) bytes"

prepare() { # input
	cat "$1" > /dev/null
	[ "$SYNC" = 1 ] && sync
	return 0
}
check_tmp() {
	if [ -n "$(ls -A tmp)" ]; then
		echo "$SELF: --tmpdir not empty after $1: $(ls -A tmp | head -5)" >&2
		exit 1
	fi
}

# One timed run of a case, appending "wall cpu" to CASE.WHICH.times. The output file is
# deleted first (not for the loop of small runs) and kept after, for the comparison.
run_case() { # case which(new|old) binary
	local c=$1 w=$2 x=$3
	case "$c" in
	sort)
		rm -f "sort.$w.fa"
		prepare small.fa
		measure bash -c 'for ((i = 0; i < $2; ++i)); do
			"$1" --sort small.fa --output "$3" --quiet || exit 1; done' \
			loop "$x" "$SORT_LOOPS" "sort.$w.fa"
		;;
	fq)
		rm -f "fq.$w.fa"
		prepare reads.fq
		measure "$x" --fastq2fasta reads.fq --qual 0 --minlen 1 --output "fq.$w.fa" --quiet
		;;
	ms)
		rm -f "ms.$w.fa"
		prepare genes.fa
		measure "$x" --mergesort genes.fa --output "ms.$w.fa" --split "$SPLIT" --tmpdir tmp \
			--minlen 1 --maxlen 0 --quiet
		check_tmp "--mergesort ($w)"
		;;
	lam)
		rm -rf "lam.$w"
		mkdir -p "lam.$w/c"
		prepare lam.fa
		measure "$x" --lamell lam.fa --ids 99 --maxclump 1 --hireout "lam.$w/lv.txt" --seeds "lam.$w/sd" \
			--clumpout "lam.$w/c.txt" --clumpfasta "lam.$w/c/" --quiet
		;;
	esac
	echo "$WALL $CPU" >> "$c.$w.times"
}

for c in sort fq ms lam; do
	for ((r = 0; r < RUNS; ++r)); do
		if ((r % 2 == 0)); then
			run_case "$c" new "$VEXOR"
			run_case "$c" old "$VEXOR_OLD"
		else
			run_case "$c" old "$VEXOR_OLD"
			run_case "$c" new "$VEXOR"
		fi
	done
done

# Lowest and median wall time, lowest and median CPU time of a list of "wall cpu".
stats() { # file -> "best-wall median-wall best-cpu median-cpu"
	awk '{ print $1 }' "$1" | sort -n > "$1.w"
	awk '{ print $2 }' "$1" | sort -n > "$1.c"
	paste "$1.w" "$1.c" | awk '{ w[NR] = $1; c[NR] = $2 }
		END { m = int((NR + 1) / 2); printf "%.2f %.2f %.2f %.2f\n", w[1], w[m], c[1], c[m] }'
}
div() { if [ "$(echo "$2 > 0" | bc)" = 1 ]; then ratio "$1" "$2"; else echo "-"; fi; }

echo
printf "%-48s %10s %10s %10s %10s\n" "" "wall best" "median" "cpu best" "median"
row() { # case title
	local ow om oc ocm nw nm nc ncm
	read -r ow om oc ocm < <(stats "$1.old.times")
	read -r nw nm nc ncm < <(stats "$1.new.times")
	echo "$2"
	printf "  %-46s %10s %10s %10s %10s\n" old "$ow" "$om" "$oc" "$ocm"
	printf "  %-46s %10s %10s %10s %10s\n" new "$nw" "$nm" "$nc" "$ncm"
	printf "  %-46s %10s %10s %10s %10s\n" "new/old" "$(div "$nw" "$ow")" "$(div "$nm" "$om")" \
		"$(div "$nc" "$oc")" "$(div "$ncm" "$ocm")"
}
row sort "(a) $SORT_LOOPS x --sort of $(grep -c '^>' small.fa) records, one loop"
row fq "(b) --fastq2fasta of $(( $(stat -c %s reads.fq) / 1048576 )) MB --qual 0 --minlen 1"
row ms "(c) --mergesort --split $SPLIT of $(( $(stat -c %s genes.fa) / 1048576 )) MB"
row lam "(d) --lamell of $LAM_GENES genes, $(ls lam.new/c | wc -l) clump files"
echo "load after the timings: $(cut -d' ' -f1-3 /proc/loadavg)"

# Runs a command, its messages kept apart and shown only when it fails.
run() {
	if ! "$@" > "$WORK/cmd.out" 2> "$WORK/cmd.err"; then
		echo "$SELF: failed: $*" >&2
		tail -n 5 "$WORK/cmd.err" "$WORK/cmd.out" >&2
		exit 1
	fi
}

# The outputs of one more run each, for the commands not timed above.
for w in new old; do
	if [ "$w" = new ]; then x=$VEXOR; else x=$VEXOR_OLD; fi
	run "$x" --derep_fullseq --cluster genes.fa --sizeout --seedsout "nr.$w.fa" --px "derep.$w.px" --quiet
	run "$x" --makezdb p.faa --output "p.$w.zdb" --quiet
	run "$x" --zdb "p.$w.zdb" --query p.faa --evalue 1e-3 --maxhits 10000 --trunclabels --threads 4 \
		--blast6out "zdb.$w.b6" --quiet
	run "$x" --searchzdb --zdb "p.$w.zdb" --query p.faa --evalue 1e-3 --trunclabels \
		--px "szdb.$w.px" --quiet
done

same() { # name (NAME.new.EXT against NAME.old.EXT); .px without its '#' lines
	local n=${1%.*} e=${1##*.}
	if [ "$e" = px ]; then
		cmp -s <(grep -v '^#' "$n.new.$e") <(grep -v '^#' "$n.old.$e")
	else
		cmp -s "$n.new.$e" "$n.old.$e"
	fi && echo identical || echo DIFFER
}
echo
echo "outputs of a successful run, new against old:"
printf "  %-58s %s\n" "--mergesort --split $SPLIT ($(grep -c '^>' ms.new.fa) records)" "$(same ms.fa)"
printf "  %-58s %s\n" "--fastq2fasta ($(grep -c '^>' fq.new.fa) records)" "$(same fq.fa)"
printf "  %-58s %s\n" "--sort of $(grep -c '^>' small.fa) records (the loop's last output)" "$(same sort.fa)"
printf "  %-58s %s\n" "--lamell, its $(find lam.new -type f | wc -l) files" \
	"$(diff -r lam.new lam.old > /dev/null && echo identical || echo DIFFER)"
printf "  %-58s %s\n" "--derep_fullseq --seedsout ($(grep -c '^>' nr.new.fa) seeds)" "$(same nr.fa)"
printf "  %-58s %s\n" "--derep_fullseq --px ($(grep -vc '^#' derep.new.px) lines)" "$(same derep.px)"
printf "  %-58s %s\n" "--makezdb ($(stat -c %s p.new.zdb) bytes)" "$(same p.zdb)"
printf "  %-58s %s\n" "--zdb --threads 4 --blast6out ($(wc -l < zdb.new.b6) lines)" "$(same zdb.b6)"
printf "  %-58s %s\n" "--searchzdb --px ($(grep -vc '^#' szdb.new.px) lines)" "$(same szdb.px)"
rm -f nr.*.fa derep.*.px p.*.zdb zdb.*.b6 szdb.*.px fq.*.fa

# System calls of one --mergesort each.
echo
if [ "$STRACE" != 1 ]; then
	echo "system calls: skipped (STRACE=$STRACE)"
elif ! command -v strace > /dev/null; then
	echo "system calls: strace not found (Debian package strace), skipped"
else
	for w in new old; do
		if [ "$w" = new ]; then x=$VEXOR; else x=$VEXOR_OLD; fi
		rm -f "ms.$w.fa"
		run strace -c -f -o "strace.$w" "$x" --mergesort genes.fa --output "ms.$w.fa" --split "$SPLIT" \
			--tmpdir tmp --minlen 1 --maxlen 0 --quiet
		check_tmp "--mergesort under strace ($w)"
		# "% time, seconds, usecs/call, calls, [errors], syscall": the calls are the 4th field.
		awk '$1 ~ /^[0-9.]+$/ && NF >= 5 { print $NF, $4 }' "strace.$w" | sort > "calls.$w"
	done
	echo "system calls of --mergesort --split $SPLIT under strace -c -f (one run each):"
	join -a1 -a2 -e 0 -o 0,1.2,2.2 calls.old calls.new |
		awk '{ d = $3 - $2; print (d < 0 ? -d : d), $0 }' | sort -k1,1nr -k2,2 |
		awk 'BEGIN { printf "  %-20s %10s %10s %10s\n", "syscall", "old", "new", "new-old" }
			$2 == "total" { t = sprintf("  %-20s %10d %10d %10d", "total", $3, $4, $4 - $3); next }
			$1 > 0 && shown < 15 { printf "  %-20s %10d %10d %10d\n", $2, $3, $4, $4 - $3; ++shown }
			END { print t }'
	# The calls of one output: a --sort, and the files of a --lamell.
	total_calls() { awk '$NF == "total" { print $4 }' "$1"; }
	for w in new old; do
		if [ "$w" = new ]; then x=$VEXOR; else x=$VEXOR_OLD; fi
		rm -f "s1.$w.fa"
		run strace -c -f -o "strace1.$w" "$x" --sort small.fa --output "s1.$w.fa" --quiet
		rm -rf "lam.$w"
		mkdir -p "lam.$w/c"
		run strace -c -f -o "straceL.$w" "$x" --lamell lam.fa --ids 99 --maxclump 1 --hireout "lam.$w/lv.txt" \
			--seeds "lam.$w/sd" --clumpout "lam.$w/c.txt" --clumpfasta "lam.$w/c/" --quiet
	done
	FILES=$(find lam.new -type f | wc -l)
	printf "  %-44s %10s %10s %10s\n" "total system calls" old new "new-old"
	printf "  %-44s %10d %10d %10d\n" "--sort, one output" "$(total_calls strace1.old)" \
		"$(total_calls strace1.new)" "$(( $(total_calls strace1.new) - $(total_calls strace1.old) ))"
	printf "  %-44s %10d %10d %10d\n" "--lamell, $FILES outputs" "$(total_calls straceL.old)" \
		"$(total_calls straceL.new)" "$(( $(total_calls straceL.new) - $(total_calls straceL.old) ))"
	echo "  per --lamell output: $(echo "scale=2; ($(total_calls straceL.new) - $(total_calls straceL.old)) / $FILES" | bc)"
fi
