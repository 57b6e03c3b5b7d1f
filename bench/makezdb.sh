#!/bin/bash
# Index build speed: vexor --makezdb against diamond makedb --threads 1 on
# ../shared/data/proteome_2100.faa.gz (2,100 proteins, decompressed first: vexor
# refuses gzip input, and both tools read the same plain file), and optionally against
# a reference vexor build.
#
#  a) the runs go round robin (vexor, reference, diamond, vexor, ...) so that the
#     machine's load falls on all alike; per tool the best and the median wall time of
#     RUNS runs (milliseconds, from the shell's clock), the median CPU time, the largest
#     peak memory; ratios vexor / diamond and vexor / reference on best and median.
#  b) with a reference: whether the .zdb files of the two vexor builds are identical
#     byte for byte, for the default pattern, other --pattern and --alpha, --maxletters
#     splits, and ../shared/data/uniprot_500.fa.gz.
# Judges nothing: it prints figures. diamond missing (Debian package diamond-aligner)
# is skipped with a message.
#
#   bench/makezdb.sh [VEXOR]          # VEXOR: a built vexor binary
#
# Environment: REF (a reference vexor binary, e.g. one built from main), BUILD (build
# directory, default /tmp/build-bench; built there unless VEXOR is given), DATA_DIR
# (default ../shared/data beside the repository), RUNS (default 7), TMPDIR.

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-/tmp/build-bench}
DATA_DIR=${DATA_DIR:-$SRC_DIR/../shared/data}
RUNS=${RUNS:-7}
REF=${REF:-}
VEXOR=${1:-${VEXOR:-}}

SELF=makezdb.sh
# shellcheck source=bench/bench_common.sh
source "$SRC_DIR/bench/bench_common.sh"

if [ -z "$VEXOR" ]; then
	need_build vexor
	VEXOR="$BUILD/src/vexor"
fi
case "$VEXOR" in /*) ;; *) VEXOR="$PWD/$VEXOR" ;; esac
if [ -n "$REF" ]; then
	case "$REF" in /*) ;; *) REF="$PWD/$REF" ;; esac
	[ -x "$REF" ] || { echo "$SELF: no executable at $REF" >&2; exit 1; }
fi
for f in proteome_2100.faa.gz uniprot_500.fa.gz; do
	if [ ! -f "$DATA_DIR/$f" ]; then
		echo "$SELF: no data at $DATA_DIR/$f" >&2
		exit 1
	fi
done
HAVE_DIAMOND=1
command -v diamond > /dev/null || { HAVE_DIAMOND=0; echo "$SELF: diamond not found (Debian package diamond-aligner): skipped"; }

enter_work vexor_makezdb_bench
echo "vexor: $VEXOR ($("$VEXOR" --version 2>&1 | head -1))"
[ -n "$REF" ] && echo "reference: $REF ($("$REF" --version 2>&1 | head -1))"
[ $HAVE_DIAMOND = 1 ] && echo "diamond: $(diamond version 2>&1 | head -1)"
print_machine "$RUNS runs each, round robin"

gunzip -c "$DATA_DIR/proteome_2100.faa.gz" > p.faa
gunzip -c "$DATA_DIR/uniprot_500.fa.gz" > u.faa

# One timed run: appends "wall_ms cpu_s rss_kb" to the tool's record file.
timed() { # record command...
	local rec=$1 s e
	shift
	s=$EPOCHREALTIME
	if ! /usr/bin/time -f "%U %S %M" -o time.txt "$@" > cmd.out 2> cmd.err; then
		echo "$SELF: failed: $*" >&2
		tail -n 5 cmd.err >&2
		exit 1
	fi
	e=$EPOCHREALTIME
	read -r u sy rss < <(tail -1 time.txt)
	echo "$(echo "($e - $s)*1000" | bc) $(echo "$u + $sy" | bc) $rss" >> "$rec"
}

rm -f rec.*
for ((r = 0; r < RUNS; ++r)); do
	timed rec.vexor "$VEXOR" --makezdb p.faa --output v.zdb --quiet
	[ -n "$REF" ] && timed rec.ref "$REF" --makezdb p.faa --output r.zdb --quiet
	[ $HAVE_DIAMOND = 1 ] && timed rec.diamond diamond makedb --in p.faa -d d --threads 1 --quiet
done

# best wall, median wall, median cpu, largest rss (MB) of a record file.
stats() {
	local best med cpu rss
	best=$(cut -d' ' -f1 "$1" | sort -g | head -1)
	med=$(cut -d' ' -f1 "$1" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1)/2)] }')
	cpu=$(cut -d' ' -f2 "$1" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1)/2)] }')
	rss=$(cut -d' ' -f3 "$1" | sort -g | tail -1)
	echo "$best $med $cpu $((rss / 1024))"
}
show() { # label record
	read -r b m c s < <(stats "$2")
	printf "  %-34s best %7.1f ms  median %7.1f ms  median cpu %5.2f s  %4d MB\n" "$1" "$b" "$m" "$c" "$s"
}

echo
echo "== a) index build of the proteome ($(grep -c '>' p.faa) sequences, $(wc -c < p.faa) bytes)"
show "vexor --makezdb" rec.vexor
read -r VB VM _ < <(stats rec.vexor)
if [ -n "$REF" ]; then
	show "reference --makezdb" rec.ref
	read -r RB RM _ < <(stats rec.ref)
	echo "  ratio vexor / reference: best $(ratio "$VB" "$RB"), median $(ratio "$VM" "$RM")"
fi
if [ $HAVE_DIAMOND = 1 ]; then
	show "diamond makedb --threads 1" rec.diamond
	read -r DB DM _ < <(stats rec.diamond)
	echo "  ratio vexor / diamond: best $(ratio "$VB" "$DB"), median $(ratio "$VM" "$DM")"
fi
echo "  load after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ -n "$REF" ]; then
	echo
	echo "== b) .zdb files of vexor and the reference"
	same() { # label input options...
		local label=$1 in=$2
		shift 2
		"$VEXOR" --makezdb "$in" --output cv.zdb --quiet "$@" > /dev/null 2>&1
		"$REF" --makezdb "$in" --output cr.zdb --quiet "$@" > /dev/null 2>&1
		if cmp -s cv.zdb cr.zdb; then
			printf "  %-48s identical (%d bytes)\n" "$label" "$(wc -c < cv.zdb)"
		else
			printf "  %-48s DIFFER\n" "$label"
		fi
	}
	same "proteome, defaults" p.faa
	same "proteome, --pattern 1101" p.faa --pattern 1101
	same "proteome, --pattern 111010111" p.faa --pattern 111010111
	same "proteome, --pattern 11011 --alpha (two groups)" p.faa --pattern 11011 \
		--alpha ACDEFGHIKL,MNPQRSTVWY
	same "proteome, --maxletters 100000 (splits)" p.faa --maxletters 100000
	same "proteome, --maxletters 0" p.faa --maxletters 0
	same "proteome, --dbmask user" p.faa --dbmask user
	same "uniprot_500, defaults" u.faa
	same "uniprot_500, --pattern 1111 --maxletters 50000" u.faa --pattern 1111 --maxletters 50000
fi
