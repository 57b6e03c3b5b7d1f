#!/bin/bash
# The threaded index search under a ThreadSanitizer build: 300 protein queries on 8
# threads over a four-split index, and 180 queries over eight letters, with every
# log option that workers share (--log_query, --log_qtv, --log_hitcounts, the log file
# itself). Fails on any sanitizer report, on a failed run, or when the hits differ from
# a one-thread run of the same build.
#
#   tests/tsan/zdbsearch_tsan.sh VEXOR      # VEXOR built with -DVEXOR_TSAN=ON

set -euo pipefail
VEXOR=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vexor_tsan.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# 100 families of three related proteins (some longer than 2048 letters) and three
# queries cut from each family's first member. awk's generator with a fixed seed.
awk 'BEGIN {
	srand(7); aa = "ACDEFGHIKLMNPQRSTVWY"
	for (f = 0; f < 100; ++f) {
		L = (f % 20 == 0) ? 2300 : 100 + int(rand()*400)
		p = ""
		for (i = 0; i < L; ++i) p = p substr(aa, 1 + int(rand()*20), 1)
		for (m = 0; m < 3; ++m) {
			s = ""
			for (i = 1; i <= L; ++i) {
				c = substr(p, i, 1)
				if (rand() < 0.2) c = substr(aa, 1 + int(rand()*20), 1)
				s = s c
			}
			print ">t" f "_" m > "prot.fa"; print s > "prot.fa"
			print ">q" f "_" m > "prot_q.fa"; print substr(p, 1 + int(rand()*(L - 80)), 80) > "prot_q.fa"
		}
	}
}'

# Proteins over eight letters: 60 families of three, 200 to 800 letters, queries of 80
# letters cut from each family's ancestor, unmasked (masking would add lower-case
# letters). Their X-drop extensions run on the 16-lane core, which takes sequences of
# at most eight distinct letters.
awk 'BEGIN {
	srand(13); aa = "ACDEFGHI"
	for (f = 0; f < 60; ++f) {
		L = 200 + int(rand()*600)
		p = ""
		for (i = 0; i < L; ++i) p = p substr(aa, 1 + int(rand()*8), 1)
		for (m = 0; m < 3; ++m) {
			s = ""
			for (i = 1; i <= L; ++i) {
				c = substr(p, i, 1)
				if (rand() < 0.1) c = substr(aa, 1 + int(rand()*8), 1)
				s = s c
			}
			print ">e" f "_" m > "eight.fa"; print s > "eight.fa"
			print ">eq" f "_" m > "eight_q.fa"; print substr(p, 1 + int(rand()*(L - 80)), 80) > "eight_q.fa"
		}
	}
}'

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
	run "$1" 8 "${3:-}"
	run "$1" 1 "${3:-}"
	if [ ! -s "$1_hits8.b6" ] || ! cmp -s <(sort "$1_hits1.b6") <(sort "$1_hits8.b6"); then
		echo "zdbsearch_tsan: $1 hits on 8 threads differ from 1 thread" >&2
		exit 1
	fi
	echo "zdbsearch_tsan: $1: no race reported; $(wc -l < "$1_hits8.b6") hit lines, the same on 1 and 8 threads"
}
check prot
check eight "--dbmask upper" "--qmask upper"
