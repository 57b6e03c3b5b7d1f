#!/usr/bin/env bash
# Local search of MiSeq reads against 16S genes (the road whose duplicate hits are now
# written once): vexor against blastn, best of 3, and the count of duplicate lines.
set -euo pipefail
VEXOR=${VEXOR:-build/src/vexor}
DATA=${DATA:-$(dirname "$0")/../../shared/data}
[ -x "$VEXOR" ] || { echo "no vexor binary at $VEXOR"; exit 1; }
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
zcat "$DATA/ten_16s.fa.gz" > "$TMP/genes.fa"
zcat "$DATA/sam1F.fastq.gz" | awk 'NR%4==1{print ">"substr($0,2)} NR%4==2{print}' > "$TMP/reads.fa"

best() { # best wall seconds of 3 runs of "$@"
	local b=""
	for _ in 1 2 3; do
		local s e t
		s=$(date +%s.%N); "$@" > /dev/null 2>&1; e=$(date +%s.%N)
		t=$(echo "$e - $s" | bc)
		if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
	done
	echo "$b"
}

V=$(best "$VEXOR" --quiet --query "$TMP/reads.fa" --db "$TMP/genes.fa" --evalue 1e-5 --local \
  --maxaccepts 0 --maxrejects 0 --id 0.9 --blast6out "$TMP/v.b6")
n=$(wc -l < "$TMP/v.b6"); d=$(sort "$TMP/v.b6" | uniq -d | wc -l)
printf 'vexor  local read search: %6.2f s, %d lines, %d duplicate lines\n' "$V" "$n" "$d"

if command -v blastn > /dev/null && command -v makeblastdb > /dev/null; then
	makeblastdb -in "$TMP/genes.fa" -dbtype nucl -out "$TMP/genes" > /dev/null
	B=$(best blastn -query "$TMP/reads.fa" -db "$TMP/genes" -evalue 1e-5 -perc_identity 90 \
	  -outfmt 6 -max_target_seqs 5000 -out "$TMP/b.b6")
	printf 'blastn local read search: %6.2f s, %d lines\n' "$B" "$(wc -l < "$TMP/b.b6")"
	printf 'ratio vexor/blastn: %.2f\n' "$(echo "$V / $B" | bc -l)"
else
	echo "blastn not installed: peer skipped"
fi
