#!/bin/bash
# Chimera detection (vexor --tandra, --tandrape1) on amplicon sets with planted
# chimeras made by bench/chimera_gen.py from ../shared/data/ten_16s.fa.gz:
#   (a) FULL_READS full-length reads (10 % genes, 80 % 0.5 % variants, 10 % chimeras of
#       parents 3-5 %, 5-10 % and 10-30 % apart, shorter side 10-50 %): de novo and
#       against all genes (--db); sensitivity per bin (parent divergence x shorter
#       side 10-25 % or 25-50 %) beside the share that passes when scored against its
#       true parents only (a reference run with --db holding the two parents), false
#       positives among genes and among variants, queries per second; wall time of the
#       de novo run beside vexor --sortsize plus vexor --cluster --usersort --id 0.97
#       --sizein on the same reads (best of RUNS each) and their ratio;
#   (b) the same on the 515F-806R (V4) regions, V4_READS reads, de novo and reference;
#   (c) V4_SMALL V4 reads: vexor de novo beside mothur's chimera.perseus (one run;
#       skipped with a message when mothur is missing);
#   (d) --tandrape1 on the 1,500 pairs of sam1F/sam1R (as FASTA, "name/1", "name/2")
#       against the genes: pairs per second.
# Judges nothing: it prints the figures.
#
#   bench/chimera.sh            # VEXOR (default build/src/vexor) is the binary to run
#
# Environment: VEXOR; GAPDIST (the project's gapdist, which aligns the parents; default
# gapdist/gapdist beside VEXOR: build target gapdist); DATA (directory of the data files, default ../shared/data beside
# the repository); RUNS (default 3); FULL_READS (default 10000); V4_READS (default
# 10000); V4_SMALL (default 2000); TRUE_PARENTS (chimeras scored against their true
# parents per set, default all); SKIP_A .. SKIP_D (1 skips that part); TMPDIR.

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
VEXOR=${VEXOR:-$SRC_DIR/build/src/vexor}
DATA=${DATA:-$SRC_DIR/../shared/data}
RUNS=${RUNS:-3}
FULL_READS=${FULL_READS:-10000}
V4_READS=${V4_READS:-10000}
V4_SMALL=${V4_SMALL:-2000}
TRUE_PARENTS=${TRUE_PARENTS:-0}
GEN="$SRC_DIR/bench/chimera_gen.py"

VEXOR=$(cd "$(dirname "$VEXOR")" && pwd)/$(basename "$VEXOR")
if [ ! -x "$VEXOR" ]; then
	echo "chimera.sh: no vexor binary at $VEXOR (set VEXOR)" >&2
	exit 1
fi
GAPDIST=${GAPDIST:-$(dirname "$VEXOR")/gapdist/gapdist}
if [ ! -x "$GAPDIST" ]; then
	echo "chimera.sh: no gapdist binary at $GAPDIST (build target gapdist; set GAPDIST)" >&2
	exit 1
fi
export GAPDIST
for f in ten_16s.fa.gz sam1F.fastq.gz sam1R.fastq.gz; do
	if [ ! -f "$DATA/$f" ]; then
		echo "chimera.sh: $DATA/$f not found (set DATA)" >&2
		exit 1
	fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vexor_chimera_bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

echo "vexor: $VEXOR ($("$VEXOR" --version 2>&1 | head -1))"
echo "$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores," \
	"load $(cut -d' ' -f1 /proc/loadavg); best of $RUNS runs"

# Wall seconds of one run of the command (its output discarded); a failure ends the
# benchmark.
wall() {
	if ! /usr/bin/time -f "%e" -o time.txt "$@" > cmd.out 2> cmd.err; then
		echo "chimera.sh: failed: $*" >&2
		tail -n 5 cmd.err >&2
		exit 1
	fi
	tail -1 time.txt
}

best() { # runs... prints the smallest of the given times
	printf "%s\n" "$@" | sort -g | head -1
}

ratio() { echo "scale=3; $1 / $2" | bc | sed 's/^\./0./'; }

# Prints the sensitivity table of a report against the set's truth.
evaluate() { # title setdir report [truepassed]
	python3 - "$@" <<'EOF'
import sys
title, setdir, report = sys.argv[1:4]
tp = set(open(sys.argv[4]).read().split()) if len(sys.argv) > 4 else None
truth = {}
for line in open(setdir + "/truth.tsv"):
    f = line.rstrip("\n").split("\t")
    truth[f[0]] = f
ys = set()
for line in open(report):
    f = line.rstrip("\n").split("\t")
    if f[-1] == "Y":
        ys.add(f[1].split(";")[0])
def dbin(d):
    d = float(d)
    return "3-5%" if d < 5 else ("5-10%" if d < 10 else ">10%")
rows = {}
for name, f in truth.items():
    if f[1] != "chimera":
        continue
    key = (dbin(f[3]), "10-25%" if float(f[4]) < 0.25 else "25-50%")
    r = rows.setdefault(key, [0, 0, 0, 0])
    r[0] += 1
    r[1] += name in ys
    if tp is not None:
        r[2] += name in tp
        r[3] += (name in tp and name in ys)
print("  %s" % title)
print("    %-6s %-7s %6s %9s %12s %14s" % ("div", "side", "n", "found", "true-parent", "found|passing"))
for d in ("3-5%", "5-10%", ">10%"):
    for s in ("10-25%", "25-50%"):
        r = rows.get((d, s), [0, 0, 0, 0])
        pct = lambda a, b: "%.1f%%" % (100.0 * a / b) if b else "-"
        print("    %-6s %-7s %6d %9s %12s %14s" % (d, s, r[0], pct(r[1], r[0]),
              pct(r[2], r[0]) if tp is not None else "-", pct(r[3], r[2]) if tp is not None else "-"))
big = [name for name, f in truth.items() if f[1] == "chimera" and float(f[4]) >= 0.25]
if tp is not None:
    bp = [n for n in big if n in tp]
    print("    shorter side >= 25%% and passing with true parents: %d, found %.1f%%" %
          (len(bp), 100.0 * sum(n in ys for n in bp) / max(1, len(bp))))
genes = [n for n, f in truth.items() if f[1] == "gene"]
variants = [n for n, f in truth.items() if f[1] == "variant"]
print("    false positives: genes %d/%d (%.2f%%), variants %d/%d (%.2f%%)" % (
    sum(n in ys for n in genes), len(genes), 100.0 * sum(n in ys for n in genes) / max(1, len(genes)),
    sum(n in ys for n in variants), len(variants),
    100.0 * sum(n in ys for n in variants) / max(1, len(variants))))
EOF
}

# Each chimera searched against its two true parents only; writes the passing names.
true_parents() { # setdir out
	local setdir=$1 out=$2 n=0
	: > "$out"
	python3 - "$setdir" <<'EOF'
import sys
setdir = sys.argv[1]
lab, seqs = None, {}
for line in open(setdir + "/reads.fa"):
    line = line.strip()
    if line.startswith(">"):
        lab = line[1:]
    elif lab.startswith("c"):
        open("%s/parents/%s.q.fa" % (setdir, lab.split(";")[0]), "w").write(">%s\n%s\n" % (lab, line))
EOF
	for q in "$setdir"/parents/c*.q.fa; do
		n=$((n + 1))
		if [ "$TRUE_PARENTS" -gt 0 ] && [ "$n" -gt "$TRUE_PARENTS" ]; then
			break
		fi
		"$VEXOR" --quiet --tandra "$q" --db "${q%.q.fa}.fa" --tandraout tp.tsv
		awk -F'\t' '$17 == "Y" { split($2, a, ";"); print a[1] }' tp.tsv >> "$out"
	done
}

# De novo and reference runs of one set; prints the tables and the speed line.
run_set() { # title setdir
	local title=$1 setdir=$2 n t times=()
	n=$(grep -c '^>' "$setdir/reads.fa")
	for ((i = 0; i < RUNS; i++)); do
		times+=("$(wall "$VEXOR" --quiet --tandra "$setdir/reads.fa" --tandraout denovo.tsv)")
	done
	DENOVO_WALL=$(best "${times[@]}")
	t=$(wall "$VEXOR" --quiet --tandra "$setdir/reads.fa" --db "$setdir/genes.fa" --tandraout ref.tsv)
	true_parents "$setdir" tp.txt
	echo
	echo "$title: $n reads, $(grep -c '^>' "$setdir/genes.fa") genes as --db"
	evaluate "de novo ($DENOVO_WALL s, $(echo "scale=0; $n / $DENOVO_WALL" | bc) queries/s)" "$setdir" denovo.tsv tp.txt
	evaluate "reference ($t s, $(echo "scale=0; $n / $t" | bc) queries/s)" "$setdir" ref.tsv tp.txt
}

if [ "${SKIP_A:-0}" != 1 ]; then
	python3 "$GEN" "$DATA/ten_16s.fa.gz" full --reads "$FULL_READS" --seed 1
	run_set "(a) full length" full
	st=() ct=()
	for ((i = 0; i < RUNS; i++)); do
		st+=("$(wall "$VEXOR" --quiet --sortsize full/reads.fa --output sorted.fa)")
		ct+=("$(wall "$VEXOR" --quiet --cluster sorted.fa --usersort --id 0.97 --sizein --px out.px)")
	done
	S=$(best "${st[@]}")
	C=$(best "${ct[@]}")
	SC=$(echo "$S + $C" | bc)
	echo "  speed: de novo $DENOVO_WALL s; --sortsize $S s + --cluster $C s = $SC s;" \
		"ratio de novo / (sort + cluster) $(ratio "$DENOVO_WALL" "$SC")"
fi

if [ "${SKIP_B:-0}" != 1 ]; then
	python3 "$GEN" "$DATA/ten_16s.fa.gz" v4 --v4 --reads "$V4_READS" --seed 2
	run_set "(b) V4" v4
fi

if [ "${SKIP_C:-0}" != 1 ]; then
	python3 "$GEN" "$DATA/ten_16s.fa.gz" v4s --v4 --reads "$V4_SMALL" --seed 3
	times=()
	for ((i = 0; i < RUNS; i++)); do
		times+=("$(wall "$VEXOR" --quiet --tandra v4s/reads.fa --tandraout small.tsv)")
	done
	VW=$(best "${times[@]}")
	echo
	echo "(c) V4, $V4_SMALL reads: vexor de novo beside mothur chimera.perseus"
	evaluate "vexor de novo ($VW s)" v4s small.tsv
	if command -v mothur > /dev/null; then
		cp v4s/mothur.fa v4.fa
		cp v4s/mothur.count_table v4.count_table
		MW=$(wall mothur "#chimera.perseus(fasta=v4.fa, count=v4.count_table, processors=1)")
		acc=$(ls ./*.accnos 2> /dev/null | head -1)
		if [ -n "$acc" ]; then
			awk '{ print "1.0\t" $1 "\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*\tY" }' "$acc" > mothur.tsv
		else
			: > mothur.tsv
		fi
		evaluate "mothur perseus ($MW s)" v4s mothur.tsv
		echo "  speed: mothur / vexor $(ratio "$MW" "$VW")"
	else
		echo "  mothur not found (Debian package mothur): peer skipped"
	fi
fi

if [ "${SKIP_D:-0}" != 1 ]; then
	zcat "$DATA/sam1F.fastq.gz" | awk 'NR % 4 == 1 { split(substr($0, 2), a, " "); print ">" a[1] "/1" } NR % 4 == 2' > r1.fa
	zcat "$DATA/sam1R.fastq.gz" | awk 'NR % 4 == 1 { split(substr($0, 2), a, " "); print ">" a[1] "/2" } NR % 4 == 2' > r2.fa
	zcat "$DATA/ten_16s.fa.gz" > genes.fa
	times=()
	for ((i = 0; i < RUNS; i++)); do
		times+=("$(wall "$VEXOR" --quiet --tandrape1 r1.fa --tandrape2 r2.fa --db genes.fa --tandraout pe.tsv)")
	done
	PW=$(best "${times[@]}")
	P=$(grep -c '^>' r1.fa)
	echo
	echo "(d) --tandrape1: $P pairs against $(grep -c '^>' genes.fa) genes: $PW s," \
		"$(echo "scale=1; $P / $PW" | bc) pairs/s; $(awk -F'\t' '$17 == "Y"' pe.tsv | wc -l) Y lines of $(wc -l < pe.tsv)"
fi
