#!/bin/bash
# Pairs that the default (seeded) road of greedy clustering rejects although full
# alignment accepts them, before and after a change, on
#   (a) the 3,994 16S genes of ../shared/data/ten_16s.fa.gz and
#   (b) N simulated 250-letter amplicons (bench/simamplicons.cpp, default 25,000),
# both sorted by length, at --id 0.97 and 0.90.
#
# For each binary (VEXOR_OLD, when given, and VEXOR) and limit: the sequences that stay
# seeds with the defaults while --nofastalign joins them to a seed that is a seed in
# both runs give (sequence, seed) pairs; each pair is searched again with
# `--query --global --id X --maxaccepts 0 --maxrejects 0` with the defaults and with
# --nofastalign, and the script counts the pairs full alignment accepts and the
# defaults reject ("false rejects"). Prints them with the cluster counts of the
# defaults, --nofastalign and cd-hit-est (`-c X -n 10` at 0.97, `-n 8` at 0.90;
# skipped with a message when cd-hit-est is missing).
#
#   bench/falsereject.sh [VEXOR]
#
# Environment: VEXOR_OLD (a binary from before the change), BUILD, DATA, N, SIM,
# TMPDIR as in bench/cluster.sh. Judges nothing: it prints the figures.

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-/tmp/build-bench}
DATA=${DATA:-$SRC_DIR/../shared/data/ten_16s.fa.gz}
N=${N:-25000}
VEXOR=${1:-${VEXOR:-}}
VEXOR_OLD=${VEXOR_OLD:-}

SELF=falsereject.sh
# shellcheck source=bench/bench_common.sh
source "$SRC_DIR/bench/bench_common.sh"
setup_binaries
enter_work vexor_falsereject_bench
HAVE_CDHIT=1
if ! command -v cd-hit-est > /dev/null; then
	echo "$SELF: cd-hit-est not found (Debian package cd-hit): its counts are skipped" >&2
	HAVE_CDHIT=0
fi
print_machine "one run each"

# Labels and letters of a FASTA file, one record a line: label TAB letters.
flat() { awk '/^>/ { if (s != "") print l "\t" s; l = substr($0, 2); s = ""; next }
	{ s = s $0 } END { if (s != "") print l "\t" s }' "$1"; }

# Prints one table row: false rejects of binary BIN on sorted input IN at limit ID.
count() { # name bin in id
	local name=$1 bin=$2 in=$3 id=$4
	"$bin" --cluster "$in" --id "$id" --px d.px --quiet
	"$bin" --cluster "$in" --id "$id" --px n.px --nofastalign --quiet
	# Seeds of the defaults, seeds of both, then the --nofastalign hits from a
	# default seed to a seed of both.
	awk -F'\t' '$1 == "S" { print $9 }' d.px | sort > d.seeds
	awk -F'\t' '$1 == "S" { print $9 }' n.px | sort > n.seeds
	comm -12 d.seeds n.seeds > both.seeds
	awk -F'\t' 'FNR == NR { d[$0] = 1; next } FILENAME == ARGV[2] { b[$0] = 1; next }
		$1 == "H" && ($9 in d) && ($10 in b) { print $9 "\t" $10 }' \
		d.seeds both.seeds n.px | sort -u > pairs.txt
	local pairs
	pairs=$(wc -l < pairs.txt)
	local false=0
	if [ "$pairs" -gt 0 ]; then
		flat "$in" > flat.txt
		awk -F'\t' 'FNR == NR { q[$1] = 1; t[$2] = 1; next }
			($1 in q) { print ">" $1 "\n" $2 > "q.fa" }
			($1 in t) { print ">" $1 "\n" $2 > "t.fa" }' pairs.txt flat.txt
		for mode in d n; do
			local extra=""
			[ "$mode" = n ] && extra=--nofastalign
			# shellcheck disable=SC2086
			"$bin" --query q.fa --db t.fa --global --id "$id" --maxaccepts 0 --maxrejects 0 \
				--userout "$mode.uo" --userfields query+target --quiet $extra
			sort -u "$mode.uo" > "$mode.hits"
		done
		false=$(sort pairs.txt | comm -12 - n.hits | comm -23 - d.hits | wc -l)
	fi
	printf "%-8s %-5s %8d %12d %9d %11d\n" "$name" "$id" "$pairs" "$false" \
		"$(grep -c '^S' d.px || true)" "$(grep -c '^S' n.px || true)"
}

run_set() { # title sorted raw
	local title=$1 in=$2 raw=$3
	echo
	echo "$title: $(grep -c '^>' "$in") sequences"
	printf "%-8s %-5s %8s %12s %9s %11s\n" binary id pairs "false rej." defaults nofastalign
	for id in 0.97 0.90; do
		[ -n "$VEXOR_OLD" ] && count old "$VEXOR_OLD" "$in" "$id"
		count new "$VEXOR" "$in" "$id"
		if [ "$HAVE_CDHIT" = 1 ]; then
			local n=10
			[ "$id" = 0.90 ] && n=8
			cd-hit-est -i "$raw" -o cdhit -c "$id" -n "$n" -T 1 -M 0 > /dev/null
			echo "cd-hit-est -c $id -n $n: $(grep -c '^>Cluster' cdhit.clstr) clusters"
		fi
	done
}

gzip -dc "$DATA" > 16s.fa
"$VEXOR" --sort 16s.fa --output 16s.sorted.fa --quiet
run_set "16S genes" 16s.sorted.fa 16s.fa

"$SIM" amplicons -n "$N" -o amp.fa
"$VEXOR" --sort amp.fa --output amp.sorted.fa --quiet
run_set "Simulated amplicons" amp.sorted.fa amp.fa
