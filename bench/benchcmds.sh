#!/bin/bash
# Extraction by label, the fold and labelled-pair benchmarks and all-pairs alignment,
# each against its peer in the same run (best wall time of RUNS runs, with the CPU
# time, user + system, of that run and the largest peak resident memory):
#
#   --getseqs of GS_LABELS labels from GS_RECS records (reads of sam1F.fastq.gz
#     repeated with unique labels) against
#     seqkit grep -n -j 1 -w 80 -f labels.txt (goal: at most half its wall time, output
#     byte-identical) and seqtk subseq -l 80 (reported);
#   --pdb40 and --pdb40id of HITS generated hit lines over 10,000 labels against
#     LC_ALL=C sort --parallel=1 -S 1G -t TAB -g -k11,11 hits.b6 -o /dev/null
#     (goal: at most a quarter of its wall time, peak memory at most 64 bytes a line);
#   --allpairs --nofastalign of the first AP_GENES genes of ten_16s.fa.gz, time a pair,
#     against needleall -gapopen 10 -gapextend 0.5 on the first 40 genes (goal: at
#     most 1/20 of its time a pair); --fastalign too, with the identity differences.
#
# Builds nothing. A missing peer tool is skipped with a message.
#
#   VEXOR=build/src/vexor bench/benchcmds.sh
#
# Environment: VEXOR (default build/src/vexor), DATA_DIR (default ../shared/data beside
# the project), RUNS (default 3), GS_RECS (1000000), GS_LABELS (100000), HITS
# (10000000), AP_GENES (200), PARTS (the parts to run, default "getseqs pdb40
# allpairs"), TMPDIR (where the scratch directory goes).

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
VEXOR=${VEXOR:-build/src/vexor}
DATA_DIR=${DATA_DIR:-$SRC_DIR/../shared/data}
RUNS=${RUNS:-3}
GS_RECS=${GS_RECS:-1000000}
GS_LABELS=${GS_LABELS:-100000}
HITS=${HITS:-10000000}
AP_GENES=${AP_GENES:-200}
PARTS=${PARTS:-getseqs pdb40 allpairs}

SELF=benchcmds.sh
# shellcheck source=bench/bench_common.sh
source "$SRC_DIR/bench/bench_common.sh"

case "$VEXOR" in /*) ;; *) VEXOR="$PWD/$VEXOR" ;; esac
if [ ! -x "$VEXOR" ]; then
	echo "$SELF: no executable at $VEXOR" >&2
	exit 1
fi
DATA_DIR=$(cd "$DATA_DIR" && pwd)
for f in sam1F.fastq.gz ten_16s.fa.gz; do
	if [ ! -f "$DATA_DIR/$f" ]; then
		echo "$SELF: no data at $DATA_DIR/$f" >&2
		exit 1
	fi
done

have() { # tool package
	if command -v "$1" > /dev/null; then
		return 0
	fi
	echo "$SELF: $1 not found (Debian package $2), skipped"
	return 1
}

# Best of RUNS for each command given as a prefix and a quoted command line.
best_of() { # prefix command...
	local prefix=$1
	shift
	local r
	for r in $(seq "$RUNS"); do
		measure "$@"
		keep_best "$prefix"
	done
}

report() { # prefix label
	local w="${1}_WALL" c="${1}_CPU" m="${1}_RSS"
	printf "  %-44s wall %7.2f s  cpu %7.2f s  rss %6s MB\n" "$2" "${!w}" "${!c}" "${!m}"
}

enter_work benchcmds
print_machine "runs $RUNS"
echo

wanted() { case " $PARTS " in *" $1 "*) return 0 ;; esac; return 1; }

# --getseqs -------------------------------------------------------------------------
if wanted getseqs; then
echo "--getseqs: $GS_LABELS labels from $GS_RECS records"
zcat "$DATA_DIR/sam1F.fastq.gz" |
	awk 'NR % 4 == 2 { print }' > reads.txt
awk -v n="$GS_RECS" '
	{ seq[NR] = $0 }
	END {
		for (i = 0; i < n; ++i)
			printf(">r%d_%d\n%s\n", i % NR, i, seq[i % NR + 1])
	}' reads.txt > gs.fa
READS=$(wc -l < reads.txt)
# Labels of the generated records: r(i mod read count)_i.
awk -v n="$GS_RECS" -v k="$GS_LABELS" -v nr="$READS" 'BEGIN {
	srand(17)
	for (j = 0; j < k; ++j) {
		i = int(rand()*n)
		printf("r%d_%d\n", i % nr, i)
	}
}' | sort -u > labels.txt
echo "  $(wc -l < labels.txt) distinct labels, $(du -m gs.fa | cut -f1) MB of FASTA"
best_of GSV "$VEXOR" --quiet --getseqs gs.fa --labels labels.txt --output vexor.fa --minlen 0
report GSV "vexor --getseqs"
if have seqkit seqkit; then
	best_of GSK seqkit grep -n -j 1 -w 80 -f labels.txt gs.fa -o seqkit.fa
	report GSK "seqkit grep -n -j 1 -w 80"
	echo "  ratio vexor/seqkit $(ratio "$GSV_WALL" "$GSK_WALL") (goal <= 0.5)"
	if cmp -s vexor.fa seqkit.fa; then
		echo "  outputs byte-identical ($(grep -c '>' vexor.fa) records)"
	else
		echo "  outputs DIFFER: vexor $(grep -c '>' vexor.fa), seqkit $(grep -c '>' seqkit.fa) records"
	fi
fi
if have seqtk seqtk; then
	best_of GST seqtk subseq -l 80 gs.fa labels.txt
	report GST "seqtk subseq -l 80"
	echo "  ratio vexor/seqtk $(ratio "$GSV_WALL" "$GST_WALL")"
fi
rm -f gs.fa vexor.fa seqkit.fa reads.txt
echo
fi

# --pdb40 and --pdb40id -------------------------------------------------------------
if wanted pdb40; then
echo "--pdb40, --pdb40id: $HITS hit lines over 10000 labels"
awk 'BEGIN {
	srand(5)
	for (i = 0; i < 10000; ++i) {
		f = int(i/20)
		printf("d%d:%c.%d.%d.%d\n", i, 97 + f % 7, f, i % 3, i % 5)
	}
}' > labels40.txt
awk -v n="$HITS" 'BEGIN {
	srand(6)
	for (k = 0; k < n; ++k) {
		q = int(rand()*10000)
		# One hit in four within the query fold.
		if (rand() < 0.25)
			t = int(q/20)*20 + int(rand()*20)
		else
			t = int(rand()*10000)
		fq = int(q/20); ft = int(t/20)
		e = exp(-rand()*60)
		printf("d%d:%c.%d.%d.%d\td%d:%c.%d.%d.%d\t50.0\t100\t50\t0\t1\t100\t1\t100\t%.2g\t40.5\n",
		  q, 97 + fq % 7, fq, q % 3, q % 5, t, 97 + ft % 7, ft, t % 3, t % 5, e)
	}
}' > hits.b6
awk 'BEGIN {
	srand(7)
	for (q = 0; q < 10000; ++q) {
		fq = int(q/20)
		for (k = 0; k < 10; ++k) {
			t = fq*20 + k*2 + (q % 2)
			if (t == q)
				continue
			printf("d%d:%c.%d.%d.%d\td%d:%c.%d.%d.%d\t%.1f\n", q, 97 + fq % 7, fq, q % 3, q % 5,
			  t, 97 + fq % 7, fq, t % 3, t % 5, rand()*100)
		}
	}
}' > ids.txt
LINES=$(wc -l < hits.b6)
echo "  $(du -m hits.b6 | cut -f1) MB of hits, $(wc -l < ids.txt) labelled pairs"
best_of P40 "$VEXOR" --quiet --pdb40 hits.b6 --labels labels40.txt --log p40.log
report P40 "vexor --pdb40"
best_of P40I "$VEXOR" --quiet --pdb40id hits.b6 --labels labels40.txt --ids ids.txt --log p40id.log
report P40I "vexor --pdb40id"
echo "  peak memory a hit line: --pdb40 $((P40_RSS*1048576/LINES)) B, --pdb40id $((P40I_RSS*1048576/LINES)) B (goal <= 64)"
best_of SRT env LC_ALL=C sort --parallel=1 -S 1G -t "$(printf '\t')" -g -k11,11 hits.b6 -o /dev/null
report SRT "GNU sort -g -k11,11"
echo "  ratio --pdb40/sort $(ratio "$P40_WALL" "$SRT_WALL"), --pdb40id/sort $(ratio "$P40I_WALL" "$SRT_WALL") (goal <= 0.25)"
rm -f hits.b6
echo
fi

# --allpairs ------------------------------------------------------------------------
if wanted allpairs; then
echo "--allpairs: first $AP_GENES genes of ten_16s.fa.gz"
zcat "$DATA_DIR/ten_16s.fa.gz" | awk -v n="$AP_GENES" '/^>/ { ++k } k <= n' > genes.fa
zcat "$DATA_DIR/ten_16s.fa.gz" | awk '/^>/ { ++k } k <= 40' > g40.fa
APN=$(grep -c '>' genes.fa)
APP=$((APN*(APN - 1)/2))
best_of APV "$VEXOR" --quiet --allpairs genes.fa --nofastalign --id 0 --minlen 0 --log ap_slow.log
report APV "vexor --allpairs --nofastalign"
best_of APF "$VEXOR" --quiet --allpairs genes.fa --fastalign --id 0 --minlen 0 --log ap_fast.log
report APF "vexor --allpairs --fastalign"
echo "  $APP pairs: $(echo "scale=3; $APV_WALL*1000/$APP" | bc) ms a pair (--nofastalign)," \
	"$(echo "scale=3; $APF_WALL*1000/$APP" | bc) ms (--fastalign)"
paste <(grep -P '^[0-9.*]+%?\t' ap_slow.log) <(grep -P '^[0-9.*]+%?\t' ap_fast.log) | awk -F'\t' '
	{ a = $1; b = $6; sub(/%/, "", a); sub(/%/, "", b)
	  if (a == "*" || b == "*") { ++miss; next }
	  d = a - b; if (d < 0) d = -d; s += d; if (d > m) m = d; if (d > 1) ++big; ++n }
	END { printf("  identity --nofastalign vs --fastalign: %d pairs, mean |diff| %.2f, max %.1f, %d above 1 point, %d without a hit in one\n", n, n ? s/n : 0, m, big, miss) }'
if have needleall emboss; then
	best_of NDL needleall -asequence g40.fa -bsequence g40.fa -gapopen 10 -gapextend 0.5 -outfile na.txt -auto
	report NDL "needleall (40 x 40 genes)"
	NDLP=$(echo "scale=3; $NDL_WALL*1000/1600" | bc)
	echo "  needleall $NDLP ms a pair; ratio vexor/needleall a pair" \
		"$(ratio "$(echo "scale=6; $APV_WALL/$APP" | bc)" "$(echo "scale=6; $NDL_WALL/1600" | bc)") (goal <= 0.05)"
fi
fi
