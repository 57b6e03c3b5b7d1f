#!/bin/bash
# The threaded index search under a ThreadSanitizer build: 300 queries on 8 threads over
# a four-split index, with every log option that workers share (--log_query,
# --log_qtv, --log_hitcounts, the log file itself). Fails on any sanitizer report, on
# a failed run, or when the hits differ from a one-thread run of the same build.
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
			print ">t" f "_" m > "db.fa"; print s > "db.fa"
			print ">q" f "_" m > "q.fa"; print substr(p, 1 + int(rand()*(L - 80)), 80) > "q.fa"
		}
	}
}'

"$VEXOR" --quiet --makezdb db.fa --output db.zdb --maxletters 30000
run() { # threads
	TSAN_OPTIONS="exitcode=66 halt_on_error=1" "$VEXOR" --quiet --zdb db.zdb --query q.fa \
		--evalue 1e-3 --threads "$1" --log_query --log_qtv --log_hitcounts --log "run$1.log" \
		--blast6out "hits$1.b6" 2> "err$1.txt" || {
		echo "zdbsearch_tsan: run on $1 threads failed (status $?)" >&2
		cat "err$1.txt" >&2
		exit 1
	}
	if grep -q ThreadSanitizer "err$1.txt"; then
		cat "err$1.txt" >&2
		exit 1
	fi
}
run 8
run 1
if [ ! -s hits8.b6 ] || ! cmp -s <(sort hits1.b6) <(sort hits8.b6); then
	echo "zdbsearch_tsan: hits on 8 threads differ from 1 thread" >&2
	exit 1
fi
echo "zdbsearch_tsan: no race reported; $(wc -l < hits8.b6) hit lines, the same on 1 and 8 threads"
