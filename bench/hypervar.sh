#!/bin/bash
# Hypervariable-region profile of a real 16S alignment:
#   one gene of each of the first 400 genera of ten_16s.fa.gz (file order, the first
#   gene of each) plus the first Escherichia gene, put first; aligned by
#   mafft --auto --thread 1 (about a minute; the alignment is kept in CACHE between
#   runs, keyed by the checksum of its input);
#   vexor --hypervar aln.fa --hypervar_label <the Escherichia label> --output prof.txt
#   --log hv.log (best wall time of RUNS).
# Reference positions are mapped to E. coli numbering by the 515F site (GTGCCAGC,
# whose first letter is E. coli position 515) in the Escherichia row. Prints the
# conserved and variable positions so mapped, then for each of V1 to V9 whether a
# variable position lies within 30 letters of it, and the variable positions far from
# every region (quality goal: all nine regions hit, at most two elsewhere). Time is
# not a goal (linear). Judges nothing: it prints.
#
#   bench/hypervar.sh [VEXOR]          # VEXOR: a built vexor (default build/src/vexor)
#
# Environment: CACHE (default /tmp/vexor_hypervar_cache), RUNS (default 3), TMPDIR.

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
VEXOR=${1:-${VEXOR:-$SRC_DIR/build/src/vexor}}
CACHE=${CACHE:-/tmp/vexor_hypervar_cache}
RUNS=${RUNS:-3}
DATA=$SRC_DIR/../shared/data/ten_16s.fa.gz

SELF=hypervar.sh
# shellcheck source=bench/bench_common.sh
source "$SRC_DIR/bench/bench_common.sh"

case "$VEXOR" in /*) ;; *) VEXOR="$PWD/$VEXOR" ;; esac
if [ ! -x "$VEXOR" ]; then
	echo "$SELF: no executable at $VEXOR" >&2
	exit 1
fi
if [ ! -f "$DATA" ]; then
	echo "$SELF: no data at $DATA" >&2
	exit 1
fi
enter_work hypervar

# One line per record (label TAB letters), then the pick: the first Escherichia gene,
# then the first gene of each new genus until 400 genera are in.
zcat "$DATA" | awk '
	/^>/ { if (lab != "") print lab "\t" seq; lab = substr($0, 2); seq = ""; next }
	{ seq = seq $0 }
	END { if (lab != "") print lab "\t" seq }' > flat.tsv
awk -F '\t' '
	{ g = $1; sub(/.*g:/, "", g); sub(/;.*/, "", g) }
	g == "Escherichia" && !ecoli { ecoli = 1; print ">" $1 "\n" $2; next }
	g != "Escherichia" && !(g in seen) && n < 400 { seen[g] = 1; ++n; rest = rest ">" $1 "\n" $2 "\n" }
	END { printf "%s", rest }' flat.tsv > genes.fa
REF=$(head -1 genes.fa | cut -c2-)
echo "$(grep -c '>' genes.fa) genes, reference $REF"

mkdir -p "$CACHE"
KEY=$(md5sum genes.fa | cut -c1-12)
ALN=$CACHE/aln_$KEY.fa
if [ ! -s "$ALN" ]; then
	if ! command -v mafft > /dev/null; then
		echo "$SELF: mafft not found (Debian package mafft), no alignment to profile" >&2
		exit 0
	fi
	echo "aligning with mafft --auto --thread 1 (kept as $ALN)"
	measure mafft --auto --thread 1 genes.fa
	mv "$WORK/cmd.out" "$ALN.tmp"
	mv "$ALN.tmp" "$ALN"
	echo "mafft: ${WALL}s wall, ${RSS_MB} MB"
else
	echo "alignment from cache: $ALN"
fi

for ((r = 0; r < RUNS; ++r)); do
	measure "$VEXOR" --quiet --hypervar "$ALN" --hypervar_label "$REF" --output prof.txt --log hv.log
	keep_best HV
done
echo "vexor --hypervar: best of $RUNS ${HV_WALL}s wall (cpu ${HV_CPU}s), peak ${HV_RSS} MB;" \
	"$(grep -c . prof.txt) profile lines"

# The reference row without gaps, and the offset that puts the 515F site at 515.
REFSEQ=$(awk -v ref=">$REF" '
	/^>/ { on = ($0 == ref); next }
	on { s = s $0 }
	END { gsub(/[-.]/, "", s); print toupper(s) }' "$ALN")
SITE=$(awk -v s="$REFSEQ" 'BEGIN { print index(s, "GTGCCAGC") }')
if [ "$SITE" -eq 0 ]; then
	echo "$SELF: no 515F site (GTGCCAGC) in the reference row" >&2
	exit 1
fi
OFFSET=$((515 - SITE))
echo "reference length ${#REFSEQ}, 515F site at reference position $SITE (offset $OFFSET)"

# Rows of the region tables: "row pos col f"; the table kind from the header above.
awk -v off="$OFFSET" '
	/^      C      Pos/ { kind = "C"; next }
	/^      V      Pos/ { kind = "V"; next }
	/^-------  -------/ { next }
	/^$/ { kind = ""; next }
	kind != "" && NF == 4 { print kind, $2 + 1 + off, $4 }' hv.log > regions.txt
echo "conserved (E. coli numbering): $(awk '$1 == "C" { printf "%s ", $2 }' regions.txt)"
echo "variable  (E. coli numbering): $(awk '$1 == "V" { printf "%s ", $2 }' regions.txt)"

awk '
	BEGIN {
		split("69 137 433 576 822 986 1117 1243 1435", lo, " ")
		split("99 242 497 682 879 1043 1173 1294 1465", hi, " ")
	}
	$1 == "V" { v[++nv] = $2 }
	END {
		hits = 0
		for (r = 1; r <= 9; ++r) {
			near = ""
			for (k = 1; k <= nv; ++k)
				if (v[k] >= lo[r] - 30 && v[k] <= hi[r] + 30)
					near = near " " v[k]
			if (near != "") ++hits
			printf "V%d %d-%d: %s\n", r, lo[r], hi[r], (near == "" ? "none" : "variable at" near)
		}
		far = 0; list = ""
		for (k = 1; k <= nv; ++k) {
			inside = 0
			for (r = 1; r <= 9; ++r)
				if (v[k] >= lo[r] - 30 && v[k] <= hi[r] + 30)
					inside = 1
			if (!inside) { ++far; list = list " " v[k] }
		}
		printf "regions with a variable position within 30: %d of 9 (goal 9)\n", hits
		printf "variable positions elsewhere: %d%s (goal at most 2)\n", far, list
	}' regions.txt
