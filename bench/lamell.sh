#!/bin/bash
# Multi-level clustering and clump merging on the 16S genes.
#
# (a) Levels: the genes sorted by `vexor --sort` (in the time), then
#       vexor --lamell sorted.fa --ids 99,97,95,90 --hireout levels.txt --seeds sd
#     against cd-hit-est once per level (-c X -n N -T 1 -M 0 for (X, N) = (0.99, 10),
#     (0.97, 10), (0.95, 10), (0.90, 8), wall times summed) and against the chain of four
#     `vexor --cluster` runs, each clustering the previous level's --seedsout (sort
#     included). Best of 3. Prints the ratios, the cluster counts per level beside
#     cd-hit-est's, and checks that the levels nest (level 0 holds each sequence once,
#     each level's members are the seeds of the level before, each seed self-seeded)
#     and equal the chain's member-to-seed assignments.
# (b) Clumps: labels rewritten to carry a blank and '|' ("gi|961555154 tax=..."),
#       vexor --lamell --hireout --maxclump 250 --clumpfasta c/
#     then `mafft --retree 1 --maxiterate 0 --quiet` on the master file and on each
#     clump file, and `vexor --mergeclumps`. Checks that --clump of the level file
#     writes the same clump files and that the merged alignment holds one row per
#     input, all rows of one length, labels and letters (gaps dropped, case ignored)
#     unchanged. Prints --mergeclumps' share of mafft's total time and its peak memory
#     per byte of aligned input.
#
#   bench/lamell.sh [VEXOR]            # VEXOR: a built vexor binary
#
# Needs cd-hit-est (Debian cd-hit) for (a) and mafft for (b); each part is skipped
# with a message when its tool is missing. Environment: BUILD (default
# /tmp/build-bench; vexor is built there unless VEXOR is given), DATA (default
# ../shared/data/ten_16s.fa.gz beside the repository), TMPDIR.

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-/tmp/build-bench}
DATA=${DATA:-$SRC_DIR/../shared/data/ten_16s.fa.gz}
VEXOR=${1:-${VEXOR:-}}

SELF=lamell.sh
# shellcheck source=bench/bench_common.sh
source "$SRC_DIR/bench/bench_common.sh"
if [ -z "$VEXOR" ]; then
	need_build vexor
	VEXOR="$BUILD/src/vexor"
fi
case "$VEXOR" in /*) ;; *) VEXOR="$PWD/$VEXOR" ;; esac
if [ ! -x "$VEXOR" ]; then
	echo "$SELF: no executable at $VEXOR" >&2
	exit 1
fi
if [ ! -f "$DATA" ]; then
	echo "$SELF: no data at $DATA" >&2
	exit 1
fi
enter_work vexor_lamell_bench

echo "vexor: $VEXOR ($("$VEXOR" --version 2>&1 | head -1))"
print_machine "best of 3"
gunzip -c "$DATA" > 16s.fa
echo "input: $(basename "$DATA"), $(grep -c '^>' 16s.fa) sequences"

IDS=(99 97 95 90)
WORDS=(10 10 10 8)

# Member -> seed label from a cluster-record file (S: itself, H: its target).
px_assign() { # px
	awk -F'\t' 'NF == 10 && $1 == "S" { print $9 "\t" $9 } NF == 10 && $1 == "H" { print $9 "\t" $10 }' "$1" | sort
}

# Checks the nesting of a level file and writes level k's member -> seed labels to
# lev.K.tsv; prints the seed count of each level.
check_levels() { # level file
	python3 - "$1" <<'EOF'
import sys
lines = open(sys.argv[1]).read().split('\n')
nlev, n = int(lines[0]), int(lines[1])
labels = [l.split('\t', 2)[2] for l in lines[2:2 + n]]
levels = []
for l in lines[2 + n:]:
	f = l.split('\t')
	if f[0] == 'LEVEL':
		levels.append([])
	elif len(f) == 3:
		i = int(f[1])
		levels[-1].append((i, i if f[2] == '*' else int(f[2])))
ok = len(levels) == nlev
ok = ok and sorted(i for i, _ in levels[0]) == list(range(n))
for k, lev in enumerate(levels):
	seeds = set(i for i, s in lev if i == s)
	ok = ok and all(s in seeds for _, s in lev)
	if k + 1 < len(levels):
		ok = ok and sorted(i for i, _ in levels[k + 1]) == sorted(seeds)
	with open('lev.%d.tsv' % k, 'w') as out:
		for i, s in sorted(lev, key=lambda p: labels[p[0]]):
			out.write('%s\t%s\n' % (labels[i], labels[s]))
print('nest ' + ('ok' if ok else 'FAILED'), ' '.join(str(len(set(s for _, s in lev))) for lev in levels))
EOF
}

if command -v cd-hit-est > /dev/null; then
	echo
	echo "(a) levels 99, 97, 95, 90"
	for rep in 1 2 3; do
		measure "$VEXOR" --sort 16s.fa --output sorted.fa --quiet
		w=$WALL
		measure "$VEXOR" --lamell sorted.fa --ids 99,97,95,90 --hireout levels.txt --quiet
		WALL=$(echo "$w + $WALL" | bc); keep_best LAM

		measure "$VEXOR" --sort 16s.fa --output sorted.fa --quiet
		chain=$WALL
		in=sorted.fa
		for k in 0 1 2 3; do
			measure "$VEXOR" --cluster "$in" --id "0.${IDS[$k]}" --px "chain.$k.px" --seedsout "chain.$k.fa" --quiet
			chain=$(echo "$chain + $WALL" | bc)
			in="chain.$k.fa"
		done
		WALL=$chain; keep_best CHAIN

		cd_sum=0
		for k in 0 1 2 3; do
			measure cd-hit-est -i 16s.fa -o "cd${IDS[$k]}" -c "0.${IDS[$k]}" -n "${WORDS[$k]}" -T 1 -M 0
			cd_sum=$(echo "$cd_sum + $WALL" | bc)
		done
		WALL=$cd_sum; keep_best CDHIT
	done
	read -r nest counts < <(check_levels levels.txt | sed 's/^nest //')
	same=0
	for k in 0 1 2 3; do
		if cmp -s <(px_assign "chain.$k.px") "lev.$k.tsv"; then same=$((same + 1)); fi
	done
	cd_counts=""
	for k in 0 1 2 3; do cd_counts="$cd_counts $(grep -c '^>Cluster' "cd${IDS[$k]}.clstr")"; done
	echo "  vexor --sort + --lamell   ${LAM_WALL} s  ${LAM_RSS} MB"
	echo "  chain of 4 --cluster      ${CHAIN_WALL} s  ${CHAIN_RSS} MB"
	echo "  cd-hit-est, 4 runs        ${CDHIT_WALL} s  ${CDHIT_RSS} MB"
	echo "  ratio lamell / cd-hit-est $(ratio "$LAM_WALL" "$CDHIT_WALL") (goal <= 0.4)"
	echo "  ratio lamell / chain      $(ratio "$LAM_WALL" "$CHAIN_WALL") (goal <= 1.05)"
	echo "  levels nest: ${nest% *}; levels equal to the chain's assignments: $same of 4"
	echo "  clusters per level  vexor: $counts   cd-hit-est:$cd_counts"
else
	echo "$SELF: cd-hit-est not found (Debian package cd-hit): part (a) skipped"
fi

if command -v mafft > /dev/null; then
	echo
	echo "(b) clumps of at most 250, aligned by mafft, merged"
	# "gi_961555154;tax=..." becomes "gi|961555154 tax=...".
	sed 's/^>gi_\([0-9]*\);/>gi|\1 /' 16s.fa > lab.fa
	"$VEXOR" --sort lab.fa --output sorted_lab.fa --quiet
	mkdir -p c al
	"$VEXOR" --lamell sorted_lab.fa --ids 99,97,95,90 --hireout lev_lab.txt --maxclump 250 \
		--clumpfasta c/ --quiet
	mkdir -p c2
	"$VEXOR" --clump lev_lab.txt --input sorted_lab.fa --clump2fasta x --maxclump 250 \
		--clumpfasta c2/ --quiet
	if diff -r -q c c2 > /dev/null; then clump_same=yes; else clump_same=NO; fi
	nclumps=$(ls c | grep -c '^clump\.')
	mafft_sum=0
	for f in c/*; do
		measure mafft --retree 1 --maxiterate 0 --quiet "$f"
		cp "$WORK/cmd.out" "al/$(basename "$f")"
		mafft_sum=$(echo "$mafft_sum + $WALL" | bc)
	done
	bytes=$(cat al/* | wc -c)
	for rep in 1 2 3; do
		measure "$VEXOR" --mergeclumps al/ --output merged.fa --maxlen 0 --quiet
		keep_best MERGE
		kb=$(tail -1 "$WORK/time.txt" | cut -d' ' -f4)
		if [ -z "${MERGE_KB:-}" ] || [ "$kb" -gt "$MERGE_KB" ]; then MERGE_KB=$kb; fi
	done
	check=$(python3 - sorted_lab.fa merged.fa <<'EOF'
import sys
def read(p):
	recs = []
	for l in open(p):
		l = l.rstrip('\n')
		if l.startswith('>'):
			recs.append([l[1:], ''])
		elif recs:
			recs[-1][1] += l
	return recs
a, m = read(sys.argv[1]), read(sys.argv[2])
lens = set(len(s) for _, s in m)
want = sorted((l, s.upper()) for l, s in a)
got = sorted((l, s.replace('-', '').replace('.', '').upper()) for l, s in m)
print('rows %d of %d, row lengths %s, labels and letters %s' % (len(m), len(a),
	','.join(str(x) for x in sorted(lens)), 'unchanged' if want == got else 'CHANGED'))
EOF
)
	echo "  clumps: $nclumps; --clump writes the same clump files: $clump_same"
	echo "  merged: $check"
	echo "  mafft total ${mafft_sum} s; --mergeclumps ${MERGE_WALL} s, ${MERGE_RSS} MB peak"
	echo "  --mergeclumps / mafft $(ratio "$MERGE_WALL" "$mafft_sum") (goal <= 0.02)"
	echo "  peak memory per aligned byte $(echo "scale=2; $MERGE_KB * 1024 / $bytes" | bc) (goal <= 3; $bytes aligned bytes)"
else
	echo "$SELF: mafft not found (Debian package mafft): part (b) skipped"
fi
