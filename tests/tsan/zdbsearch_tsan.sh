#!/bin/bash
# The threaded index search under a ThreadSanitizer build: 300 protein queries on 8
# threads over a four-split index, and 180 queries over eight letters, with every
# log option that workers share (--log_query, --log_qtv, --log_hitcounts, the log file
# itself). Fails on any sanitizer report, on a failed run, or when the hit file of a run
# on 8 threads (two runs) or 2 threads is not, byte for byte, that of a one-thread run
# of the same build: the blocks of the queries are written in the order of the queries.
#
#   tests/tsan/zdbsearch_tsan.sh VEXOR      # VEXOR built with -DVEXOR_TSAN=ON

set -euo pipefail
VEXOR=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vexor_tsan.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# A set NAME.fa of FAMILIES families of three related sequences over ALPHABET, each a
# copy of the family's ancestor with a fraction RATE of its letters redrawn, and
# NAME_q.fa, three 80-letter queries cut from each ancestor. An ancestor has LENGTH
# plus up to SPAN letters, or LONG letters in every 20th family when LONG is not 0.
# awk's generator with a fixed seed.
generate() { # NAME ALPHABET SEED FAMILIES LENGTH SPAN RATE LONG
	awk -v name="$1" -v aa="$2" -v seed="$3" -v families="$4" -v length0="$5" \
	  -v span="$6" -v rate="$7" -v long="$8" 'BEGIN {
		srand(seed); n = length(aa)
		for (f = 0; f < families; ++f) {
			L = (long > 0 && f % 20 == 0) ? long : length0 + int(rand()*span)
			p = ""
			for (i = 0; i < L; ++i) p = p substr(aa, 1 + int(rand()*n), 1)
			for (m = 0; m < 3; ++m) {
				s = ""
				for (i = 1; i <= L; ++i) {
					c = substr(p, i, 1)
					if (rand() < rate) c = substr(aa, 1 + int(rand()*n), 1)
					s = s c
				}
				print ">" name f "_" m > (name ".fa"); print s > (name ".fa")
				print ">q" name f "_" m > (name "_q.fa")
				print substr(p, 1 + int(rand()*(L - 80)), 80) > (name "_q.fa")
			}
		}
	}'
}

# 100 families of proteins, some longer than 2048 letters.
generate prot ACDEFGHIKLMNPQRSTVWY 7 100 100 400 0.2 2300
# 60 families of proteins over eight letters, searched unmasked (masking would add
# lower-case letters): their X-drop extensions run on the 16-lane core, which takes
# sequences of at most eight distinct letters.
generate eight ACDEFGHI 13 60 200 600 0.1 0

run() { # set threads [options]
	TSAN_OPTIONS="exitcode=66 halt_on_error=1" "$VEXOR" --quiet --zdb "$1.zdb" --query "$1_q.fa" \
		--evalue 1e-3 --threads "$2" ${3:-} --log_query --log_qtv --log_hitcounts --log "$1_run$2.log" \
		--blast6out "$1_hits$2.b6" 2> "$1_err$2.txt" || {
		echo "zdbsearch_tsan: $1 run on $2 threads failed (status $?)" >&2
		cat "$1_err$2.txt" >&2
		exit 1
	}
	if grep -q ThreadSanitizer "$1_err$2.txt"; then
		cat "$1_err$2.txt" >&2
		exit 1
	fi
}
check() { # set [options]
	"$VEXOR" --quiet --makezdb "$1.fa" --output "$1.zdb" --maxletters 30000 ${2:-}
	run "$1" 1 "${3:-}"
	if [ ! -s "$1_hits1.b6" ]; then
		echo "zdbsearch_tsan: $1: no hits on 1 thread" >&2
		exit 1
	fi
	for t in 8 2 8; do
		run "$1" $t "${3:-}"
		if ! cmp -s "$1_hits1.b6" "$1_hits$t.b6"; then
			echo "zdbsearch_tsan: $1 hit file on $t threads differs from 1 thread" >&2
			exit 1
		fi
	done
	echo "zdbsearch_tsan: $1: no race reported; $(wc -l < "$1_hits1.b6") hit lines, the same file on 1, 2 and 8 threads ($(md5sum < "$1_hits1.b6" | cut -c1-12))"
}
check prot
check eight "--dbmask upper" "--qmask upper"
