#!/bin/bash
# vexor --fastq2fasta FILE --qual 0 --minlen 1 against seqtk seq -a FILE on MiSeq reads
# resampled (fixed seed, with their qualities, unique labels) from the four files
# ../shared/data/sam{1,2}{F,R}.fastq.gz to each size in SIZES (records). One thread
# each; vexor, the reference binary REF when given, and seqtk are timed alternately in
# the same run, RUNS rounds; prints the median and the best wall time, CPU time, and the
# ratios vexor / seqtk (goals: at most 0.6 at 1,000,000 reads, 0.8 at 10,000,000).
#
# Both tools read the same file in the same state and write to the same disk:
#   CACHE=warm (default): the input is read once through the page cache before each
#     timed run, so every run finds it there;
#   CACHE=cold: the input's cached pages are dropped (dd iflag=nocache) before each run,
#     so every run reads it from the device.
#   SYNC=1 (default): sync before each run, so no run inherits another's unwritten
#     output; SYNC=0 lets the unwritten pages of the previous runs stand, as in a
#     pipeline of commands.
# Each run writes a file of its own in the scratch directory, deleted before the run.
# After each run, fincore (util-linux), when present, tells how much of the input is
# left in the page cache: the share a next reader of the same file finds there (the
# median of the runs is printed as "cached N %").
#
# INPUT=FILE times that FASTQ file instead of the resampled sizes, for instance a real
# run of ~500 MB made by concatenating the decompressed data files many times.
#
#   VEXOR=build/src/vexor REF=/path/to/older/vexor SIZES="1000000 10000000" bench/fastq2fasta.sh
#
# Environment: VEXOR (default build/src/vexor), REF (optional), SIZES (default
# "1000000 10000000"), RUNS (default 3), CACHE, SYNC, INPUT, INPUTS (directory kept for the
# inputs between runs of the script, default a scratch directory removed at the end;
# 10,000,000 reads are 5.8 GB, their FASTA 3.3 GB).

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
DATA_DIR=${DATA_DIR:-$SRC_DIR/../shared/data}
VEXOR=${VEXOR:-build/src/vexor}
REF=${REF:-}
SIZES=${SIZES:-"1000000 10000000"}
RUNS=${RUNS:-3}
CACHE=${CACHE:-warm}
SYNC=${SYNC:-1}
INPUT=${INPUT:-}
SELF=fastq2fasta.sh
# shellcheck source=bench/bench_common.sh
source "$SRC_DIR/bench/bench_common.sh"

case "$VEXOR" in /*) ;; *) VEXOR="$PWD/$VEXOR" ;; esac
for exe in "$VEXOR" ${REF:+"$REF"}; do
	if [ ! -x "$exe" ]; then
		echo "$SELF: no executable at $exe" >&2
		exit 1
	fi
done
if [ -n "$INPUT" ]; then
	if [ ! -s "$INPUT" ]; then
		echo "$SELF: no FASTQ file at $INPUT" >&2
		exit 1
	fi
	case "$INPUT" in /*) ;; *) INPUT="$PWD/$INPUT" ;; esac
fi
for f in sam1F sam1R sam2F sam2R; do
	if [ -z "$INPUT" ] && [ ! -f "$DATA_DIR/$f.fastq.gz" ]; then
		echo "$SELF: no data at $DATA_DIR/$f.fastq.gz" >&2
		exit 1
	fi
done
case "$CACHE" in warm|cold) ;; *) echo "$SELF: CACHE is warm or cold" >&2; exit 1 ;; esac
HAVE_SEQTK=1
if ! command -v seqtk > /dev/null; then
	HAVE_SEQTK=0
	echo "$SELF: seqtk not found (Debian package seqtk), vexor timed alone"
fi

HAVE_FINCORE=1
command -v fincore > /dev/null || HAVE_FINCORE=0

enter_work fq2fa_bench
INPUTS=${INPUTS:-$WORK}
mkdir -p "$INPUTS"

FILES=()
if [ -n "$INPUT" ]; then
	FILES=("$INPUT")
else
	# The largest size is drawn once; the smaller ones are its first records.
	MAX=0
	for n in $SIZES; do
		(( n > MAX )) && MAX=$n
	done
	big="$INPUTS/reads_$MAX.fq"
	if [ ! -s "$big" ]; then
		zcat "$DATA_DIR"/sam1F.fastq.gz "$DATA_DIR"/sam1R.fastq.gz \
		  "$DATA_DIR"/sam2F.fastq.gz "$DATA_DIR"/sam2R.fastq.gz |
		mawk -v n="$MAX" 'BEGIN { srand(29) } { rec[c++] = $0 }
			END { nrec = c/4; for (i = 0; i < n; ++i) { r = int(rand()*nrec)
				print rec[4*r] ";r=" i; print rec[4*r+1]; print "+"; print rec[4*r+3] } }' > "$big.tmp"
		mv "$big.tmp" "$big"
	fi
	for n in $SIZES; do
		f="$INPUTS/reads_$n.fq"
		[ -s "$f" ] || head -n $((4*n)) "$big" > "$f"
		FILES+=("$f")
	done
fi

print_machine "CACHE=$CACHE SYNC=$SYNC, median and best of $RUNS"

prepare() { # input
	if [ "$CACHE" = warm ]; then
		cat "$1" > /dev/null
	else
		dd if="$1" iflag=nocache count=0 status=none
	fi
	[ "$SYNC" = 1 ] && sync
	return 0
}

# The percentage of the file's bytes in the page cache now ("-" without fincore).
cached_pct() { # file
	if [ "$HAVE_FINCORE" = 1 ]; then
		fincore --bytes --noheadings --output RES,SIZE "$1" |
		  awk '{ printf "%.0f\n", ($2 > 0) ? 100*$1/$2 : 0 }'
	else
		echo "-"
	fi
}

# Times one run into the list named by the prefix (one "wall cpu cached%" a line).
timed() { # prefix input output command...
	local p=$1 in=$2 out=$3
	shift 3
	rm -f "$out"
	prepare "$in"
	measure "$@"
	printf "%s %s %s\n" "$WALL" "$CPU" "$(cached_pct "$in")" >> "$WORK/$p.times"
	rm -f "$out"
}

# The median and the best of a list of "wall cpu cached%" lines; the median of the
# cached shares apart.
summary() { # prefix -> "median best cpu-of-median cached%"
	local pct
	pct=$(awk '{ print $3 }' "$WORK/$1.times" | sort -n | awk '{ v[NR] = $1 }
		END { print v[int((NR + 1)/2)] }')
	sort -n "$WORK/$1.times" | awk -v pct="$pct" '{ w[NR] = $1; c[NR] = $2 }
		END { m = int((NR + 1)/2); printf "%.2f %.2f %.2f %s\n", w[m], w[1], c[m], pct }'
}

for f in "${FILES[@]}"; do
	n=$(( $(wc -l < "$f")/4 ))
	rm -f "$WORK"/*.times
	for ((i = 0; i < RUNS; ++i)); do
		timed VEXOR "$f" v.fa "$VEXOR" --quiet --fastq2fasta "$f" --qual 0 --minlen 1 --output v.fa --log /dev/null
		if [ -n "$REF" ]; then
			timed REF "$f" r.fa "$REF" --quiet --fastq2fasta "$f" --qual 0 --minlen 1 --output r.fa --log /dev/null
		fi
		if [ "$HAVE_SEQTK" = 1 ]; then
			timed SEQTK "$f" s.fa sh -c "seqtk seq -a '$f' > s.fa"
		fi
	done
	read -r vm vb vc vp < <(summary VEXOR)
	printf "%9d reads %6d MB  vexor %7.2f s (best %.2f, cpu %.2f, cached %s %%)" "$n" \
	  "$(du -mL "$f" | cut -f1)" "$vm" "$vb" "$vc" "$vp"
	if [ -n "$REF" ]; then
		read -r rm_ rb rc rp < <(summary REF)
		printf "  ref %7.2f s (best %.2f, cpu %.2f, cached %s %%)" "$rm_" "$rb" "$rc" "$rp"
	fi
	if [ "$HAVE_SEQTK" = 1 ]; then
		read -r sm sb sc sp < <(summary SEQTK)
		printf "  seqtk %7.2f s (best %.2f, cpu %.2f, cached %s %%)  vexor/seqtk median %s best %s" \
		  "$sm" "$sb" "$sc" "$sp" "$(ratio "$vm" "$sm")" "$(ratio "$vb" "$sb")"
		[ -n "$REF" ] && printf "  ref/seqtk median %s" "$(ratio "$rm_" "$sm")"
	fi
	printf "  (load %s)\n" "$(cut -d' ' -f1 /proc/loadavg)"
done

# The records, once: seqtk writes the label without its '@', vexor keeps the whole line.
if [ "$HAVE_SEQTK" = 1 ]; then
	f=${FILES[0]}
	small=$(( $(wc -l < "$f")/4 ))
	"$VEXOR" --quiet --fastq2fasta "$f" --qual 0 --minlen 1 --output v.fa --log /dev/null
	seqtk seq -a "$f" > s.fa
	if sed 's/^>@/>/' v.fa | cmp -s - s.fa; then
		echo "  records of $small reads: identical to seqtk but for '@'"
	else
		echo "  records of $small reads: DIFFER from seqtk"
	fi
	rm -f v.fa s.fa
fi
