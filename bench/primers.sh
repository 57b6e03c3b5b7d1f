#!/bin/bash
# Primer coverage against cutadapt, and primer cutting against cutadapt's linked
# adapters. Prints figures and ratios; best of 3 wall times.
set -euo pipefail
VEXOR=${VEXOR:-build/src/vexor}
DATA=${DATA:-$(dirname "$0")/../../shared/data}
REPEAT=${REPEAT:-25}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
zcat "$DATA/ten_16s.fa.gz" > "$T/genes.fa"
for i in $(seq 1 "$REPEAT"); do cat "$T/genes.fa"; done > "$T/big.fa"

best3() {	# prints the best wall time of 3 runs of "$@"
	local b=""
	for k in 1 2 3; do
		local s=$(date +%s.%N)
		"$@" > /dev/null 2>&1
		local e=$(date +%s.%N)
		local d=$(echo "$e - $s" | bc)
		if [ -z "$b" ] || (( $(echo "$d < $b" | bc) )); then b=$d; fi
	done
	echo "$b"
}

cat > "$T/p8.fa" <<'P'
>27F
AGAGTTTGATCMTGGCTCAG
>341F
CCTACGGGNGGCWGCAG
>515F
GTGYCAGCMGCCGCGGTAA
>785F
GGATTAGATACCCBDGTAGTC
>806R
GGACTACHVGGGTWTCTAAT
>926R
CCGYCAATTYMTTTRAGTTT
>1391R
GACGGGCGGTGWGTRCA
>1492R
GGTTACCTTGTTACGACTT
P

echo "== coverage: --primernorm --mincov 0 on $(grep -c '>' "$T/genes.fa") genes"
"$VEXOR" --quiet --primernorm "$T/p8.fa" --db "$T/genes.fa" --output "$T/o.fa" --mincov 0 \
  --maxdeg 0 --minlen 1 --log "$T/pn.log"
if ! command -v cutadapt > /dev/null; then
	echo "cutadapt not found: coverage and cutting comparisons skipped"
	exit 0
fi
awk '/^ *[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ +< /' "$T/pn.log" | while read -r Avg Deg Tm Ln Dir Cov Sens Label Seq; do
	n=$(cutadapt -g "$Seq" -e 0 --no-indels -O "${#Seq}" --discard-untrimmed -j 1 -o /dev/null \
	  "$T/genes.fa" 2>/dev/null | awk '/Reads with adapters/ { gsub(",", "", $4); print $4 }')
	v=$(awk -v c="${Cov%\%}" 'BEGIN { printf "%.0f", c*3994/100 }')
	d=$(( v > n ? v - n : n - v ))
	# The log prints coverage to 0.1 %, about 4 genes of 3,994.
	echo "$Label $Seq vexor ~$v cutadapt $n $([ "$d" -le 2 ] && echo "agree within rounding" || echo DIFFER)"
done

echo "== coverage timing on $REPEAT-fold genes (both orientations)"
tv=$(best3 "$VEXOR" --quiet --primernorm "$T/p8.fa" --db "$T/big.fa" --output "$T/o.fa" \
  --mincov 0 --maxdeg 0 --minlen 1)
tc=0
while read -r L; do
	read -r S
	rc=$(echo "$S" | rev | tr ACGTMRWSYKVHDBN TGCAKYWSRMBDHVN)
	for Q in "$S" "$rc"; do
		s=$(date +%s.%N)
		cutadapt -g "$Q" -e 0 --no-indels -O "${#Q}" --discard-untrimmed -j 1 -o /dev/null \
		  "$T/big.fa" > /dev/null 2>&1
		e=$(date +%s.%N)
		tc=$(echo "$tc + $e - $s" | bc)
	done
done < "$T/p8.fa"
echo "vexor ${tv}s cutadapt (16 runs, summed) ${tc}s ratio $(echo "scale=3; $tv/$tc" | bc)"

echo "== cutting: 515F ... 806R (rc)"
printf '>515F\nGTGYCAGCMGCCGCGGTAA\n>806Rrc\nATTAGAWACCCBDGTAGTCC\n' > "$T/pc.fa"
"$VEXOR" --quiet --primercut "$T/pc.fa" --input "$T/genes.fa" --output "$T/v.fa" --log "$T/pc.log"
cutadapt -g 'GTGYCAGCMGCCGCGGTAA;min_overlap=19...ATTAGAWACCCBDGTAGTCC;min_overlap=20' -e 2 \
  --no-indels --action=retain --discard-untrimmed -j 1 -o "$T/c.fa" "$T/genes.fa" > /dev/null 2>&1
python3 - "$T/pc.log" "$T/c.fa" "$T/genes.fa" <<'PY'
import sys
vl = {}
for line in open(sys.argv[1]):
    f = line.split()
    if len(f) == 7 and f[0] in '+-' and f[1].isdigit():
        vl[f[6]] = (f[0] == '+', int(f[1]) - 1, int(f[5]))
def fasta(p):
    d, k = {}, None
    for line in open(p):
        line = line.strip()
        if line.startswith('>'): k = line[1:]; d[k] = []
        else: d[k].append(line)
    return {k: ''.join(v) for k, v in d.items()}
cut, genes = fasta(sys.argv[2]), fasta(sys.argv[3])
same = samepos = both = 0
for k, (vc, p1, ln) in vl.items():
    cc = k in cut
    same += (vc == cc)
    if vc and cc:
        both += 1
        s = genes[k].find(cut[k])
        samepos += (s == p1 and ln - 1 == len(cut[k]))
print("genes %d vexor cut %d cutadapt cut %d same verdict %.2f%% both cut %d same start and Len-1 %d"
      % (len(vl), sum(v[0] for v in vl.values()), len(cut), 100.0*same/len(vl), both, samepos))
PY
tv=$(best3 "$VEXOR" --quiet --primercut "$T/pc.fa" --input "$T/big.fa" --output "$T/v.fa")
tc=$(best3 cutadapt -g 'GTGYCAGCMGCCGCGGTAA;min_overlap=19...ATTAGAWACCCBDGTAGTCC;min_overlap=20' \
  -e 2 --no-indels --action=retain --discard-untrimmed -j 1 -o "$T/c.fa" "$T/big.fa")
echo "cutting $REPEAT-fold: vexor ${tv}s cutadapt ${tc}s ratio $(echo "scale=3; $tv/$tc" | bc)"

echo "== design: every 20-letter window of gene 1, positions 500 to 900"
python3 - "$T/genes.fa" > "$T/win.fa" <<'PY'
import sys
s = ''.join(l.strip() for l in open(sys.argv[1]).read().split('>')[1].split('\n')[1:])
for p in range(499, 900 - 20 + 1):
    print('>w%d\n%s' % (p + 1, s[p:p + 20]))
PY
t1=$(best3 "$VEXOR" --quiet --primer1 "$T/win.fa" --db "$T/genes.fa" --mincov 0 --maxdeg 0)
tn=$(best3 "$VEXOR" --quiet --primernorm "$T/win.fa" --db "$T/genes.fa" --mincov 0 --output "$T/o.fa")
echo "primer1 ${t1}s primernorm ${tn}s ratio $(echo "scale=3; $t1/$tn" | bc)"
head -60 "$T/win.fa" | awk 'NR % 4 == 1 || NR % 4 == 2' > "$T/w15.fa"
t2=$(best3 "$VEXOR" --quiet --primer2 "$T/w15.fa" --db "$T/genes.fa" --mincov 0 --all)
echo "primer2 15 candidates (105 pairs) ${t2}s, $(echo "scale=6; $t2/105" | bc)s per pair"
