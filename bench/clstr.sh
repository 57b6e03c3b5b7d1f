#!/bin/bash
# Interoperability with cd-hit-est's .clstr files (a report, not a timing race):
#   cd-hit-est -i ten_16s.fa -o cdh -c 0.97 -n 10 -d 0 -T 1 -M 0   (and again with -p 1)
#   vexor --clstr2px cdh.clstr --output cdh.px
#   vexor --px2clstr cdh.px --output back.clstr
#   vexor --px2fasta cdh.px --input ten_16s.fa --output members.fa
# Prints: the clusters and members that cd-hit-est wrote and that vexor read (S and H
# records); the H records whose target is not their own cluster's representative
# (cd-hit-est lists members in input order, so the representative is often not
# first); whether every (cluster, label) pair comes back from the round trip; what the
# round trip changes (member order, member numbers, identity decimals, units,
# separators); whether --px2fasta finds every label in the input; the same for the
# -p 1 file, whose identities carry alignment coordinates; and the wall time and
# peak memory of each vexor conversion. Judges nothing.
#
#   bench/clstr.sh [VEXOR]            # VEXOR: a built vexor binary
#
# Environment: BUILD (build directory, default /tmp/build-bench; the script configures
# it when needed and builds vexor there unless VEXOR is given); DATA (default
# ../shared/data/ten_16s.fa.gz beside the repository); TMPDIR (where the scratch
# directory goes).

set -euo pipefail

SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-/tmp/build-bench}
DATA=${DATA:-$SRC_DIR/../shared/data/ten_16s.fa.gz}
VEXOR=${1:-${VEXOR:-}}

SELF=clstr.sh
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
if ! command -v cd-hit-est > /dev/null; then
	echo "$SELF: cd-hit-est not found (Debian package cd-hit): nothing to compare, skipped"
	exit 0
fi
enter_work vexor_clstr_bench

CDHIT_VERSION=$(cd-hit-est -h 2>&1 | sed -n 's/.*CD-HIT version \([^ ]*\).*/\1/p' | head -1 || true)
echo "vexor: $VEXOR ($("$VEXOR" --version 2>&1 | head -1)); cd-hit-est ${CDHIT_VERSION:-?}"
print_machine "one run each"

gunzip -c "$DATA" > 16s.fa
echo "input: $(basename "$DATA"), $(grep -c '^>' 16s.fa) sequences"

# "cluster<TAB>member number<TAB>label<TAB>unit<TAB>identity text" for each member line
# of a .clstr file, clusters numbered as counted; the representative's identity is "*".
# The label runs from the '>' to the "..." before " *" or " at ".
members() { # file
	awk '
		/^>/ { ++c; next }
		NF == 0 { next }
		{
			line = $0
			nr = $1
			unit = $2; sub(/^[0-9]+/, "", unit); sub(/,$/, "", unit)
			gt = index(line, ">")
			if (line ~ /\.\.\. \*$/) { lab = substr(line, gt + 1, length(line) - gt - 5); id = "*" }
			else {
				at = match(line, /\.\.\. at [^ ]*$/)
				lab = substr(line, gt + 1, at - gt - 1)
				id = substr(line, at + 7)
			}
			printf "%d\t%s\t%s\t%s\t%s\n", c - 1, nr, lab, unit, id
		}' "$1"
}

# The report for one cd-hit-est output (its .clstr file) and the 16S input.
report() { # title clstr
	local title=$1 clstr=$2
	rm -f cdh.px back.clstr members.fa
	measure "$VEXOR" --clstr2px "$clstr" --output cdh.px --quiet
	local c2p_wall=$WALL c2p_rss=$RSS_MB
	measure "$VEXOR" --px2clstr cdh.px --output back.clstr --quiet
	local p2c_wall=$WALL p2c_rss=$RSS_MB
	local fasta_status=0
	"$VEXOR" --px2fasta cdh.px --input 16s.fa --output members.fa --quiet 2> p2f.err || fasta_status=$?

	members "$clstr" > cd.tsv
	members back.clstr > back.tsv
	local cd_clusters cd_members cd_reps s_recs h_recs
	cd_clusters=$(grep -c '^>Cluster' "$clstr" || true)
	cd_members=$(wc -l < cd.tsv)
	cd_reps=$(awk -F'\t' '$5 == "*"' cd.tsv | wc -l)
	s_recs=$(grep -c '^S' cdh.px || true)
	h_recs=$(grep -c '^H' cdh.px || true)

	# H targets against the representative of the same cluster as cd-hit-est listed it.
	local bad_targets not_first
	bad_targets=$(awk -F'\t' '
		FNR == NR { if ($5 == "*") rep[$1] = $3; next }
		$1 == "H" && $10 != rep[$2] { ++n }
		END { print n + 0 }' cd.tsv cdh.px)
	not_first=$(awk -F'\t' '$5 == "*" && $2 != 0' cd.tsv | wc -l)

	# Membership: the (cluster, label) pairs of both files.
	local lost gained
	lost=$(comm -23 <(cut -f1,3 cd.tsv | sort) <(cut -f1,3 back.tsv | sort) | wc -l)
	gained=$(comm -13 <(cut -f1,3 cd.tsv | sort) <(cut -f1,3 back.tsv | sort) | wc -l)

	# What changes: member order within clusters, member numbers, identities (the
	# whole-number part is kept), units, the separator after the member number.
	local order_changed renumbered id_kept id_decimals unit_changed tabs_before tabs_after
	order_changed=$(diff <(cut -f1,3 cd.tsv | awk -F'\t' '{ a[$1] = a[$1] " " $2 } END { for (c in a) print c a[c] }' | sort) \
		<(cut -f1,3 back.tsv | awk -F'\t' '{ a[$1] = a[$1] " " $2 } END { for (c in a) print c a[c] }' | sort) | grep -c '^<' || true)
	renumbered=$(awk -F'\t' 'FNR == NR { nr[$1 "\t" $3] = $2; next } nr[$1 "\t" $3] != $2 { ++n } END { print n + 0 }' cd.tsv back.tsv)
	id_decimals=$(awk -F'\t' '$5 != "*" && $5 ~ /\.[0-9]*[1-9][0-9]*%$/' cd.tsv | wc -l)
	id_kept=$(awk -F'\t' '
		function pct(s) { n = split(s, p, "/"); s = p[n]; sub(/%$/, "", s); return s }
		function strand(s) { n = split(s, p, "/"); return n > 1 ? p[n - 1] : "." }
		FNR == NR { if ($5 != "*") { w[$1 "\t" $3] = int(pct($5)); st[$1 "\t" $3] = strand($5) } next }
		$5 != "*" && (w[$1 "\t" $3] != pct($5) + 0 || st[$1 "\t" $3] != strand($5)) { ++bad }
		END { print bad + 0 }' cd.tsv back.tsv)
	unit_changed=$(awk -F'\t' 'FNR == NR { u[$1 "\t" $3] = $4; next } u[$1 "\t" $3] != $4 { ++n } END { print n + 0 }' cd.tsv back.tsv)
	tabs_before=$(grep -c '^[0-9]*	' "$clstr" || true)
	tabs_after=$(grep -c '^[0-9]*	' back.clstr || true)

	local fasta_recs missing=""
	fasta_recs=$(grep -c '^>' members.fa 2> /dev/null || true)
	[ "$fasta_status" -eq 0 ] || missing=" ($(tail -1 p2f.err))"

	echo
	echo "$title"
	echo "  cd-hit-est: $cd_clusters clusters, $cd_members members ($cd_reps representatives," \
		"$not_first of them not listed first)"
	echo "  --clstr2px: $s_recs S + $h_recs H records = $((s_recs + h_recs)) members;" \
		"wall ${c2p_wall}s, ${c2p_rss} MB"
	echo "  H targets not their own cluster's representative: $bad_targets of $h_recs"
	echo "  --px2clstr: wall ${p2c_wall}s, ${p2c_rss} MB; membership: $lost pairs lost, $gained gained"
	echo "  changes: member order in $order_changed of $cd_clusters clusters, member numbers of" \
		"$renumbered members, decimals dropped from $id_decimals identities (whole part and strand" \
		"differ in $id_kept), unit of $unit_changed lines, tab after the number in" \
		"$tabs_before lines before and $tabs_after after"
	echo "  --px2fasta --input: exit $fasta_status, $fasta_recs records of $((s_recs + h_recs))$missing"
}

measure cd-hit-est -i 16s.fa -o cdh -c 0.97 -n 10 -d 0 -T 1 -M 0
echo "cd-hit-est: wall ${WALL}s"
report "(a) cd-hit-est -c 0.97 -n 10 -d 0" cdh.clstr

measure cd-hit-est -i 16s.fa -o cdhp -c 0.97 -n 10 -d 0 -T 1 -M 0 -p 1
report "(b) the same with -p 1 (coordinates in the identities)" cdhp.clstr
