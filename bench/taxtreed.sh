#!/bin/bash
# --taxtreed pairs per second against EMBOSS needle on a sample of the same pairs.
set -euo pipefail
VEXOR=${VEXOR:-build/src/vexor}
DATA=${DATA:-$(dirname "$0")/../../shared/data}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
zcat "$DATA/ten_16s.fa.gz" > "$T/genes.fa"
# Tree from the tax= strings: one node per distinct rank prefix, one depth-7 node a gene.
python3 - "$T/genes.fa" "$T/tree.tax" "$T/in.fa" <<'PY'
import sys
nodes, out, seqs, label = {}, open(sys.argv[2], 'w'), [], None
def node(key, parent, name):
    if key not in nodes:
        nodes[key] = len(nodes)
        out.write('%d\t%s\t%s\n' % (nodes[key], parent, name))
    return nodes[key]
fa = open(sys.argv[3], 'w')
for rec in open(sys.argv[1]).read().split('>')[1:]:
    head, *lines = rec.split('\n')
    tax = head.split('tax=')[1].rstrip(';').split(',')
    parent, key = '-1', ()
    for t in tax:
        key = key + (t,)
        parent = str(node(key, parent, t))
    leaf = node(key + (head,), parent, head.split(';')[0])
    fa.write('>%s;taxnode=%d;count=1\n%s\n' % (head.split(';')[0], leaf, ''.join(lines)))
PY
s=$(date +%s.%N)
"$VEXOR" --quiet --taxtreed "$T/tree.tax" --input "$T/in.fa" --output "$T/pairs.txt" --iddef 1 --minlen 1
e=$(date +%s.%N)
n=$(wc -l < "$T/pairs.txt")
tv=$(echo "$e - $s" | bc)
echo "vexor: $n pairs in ${tv}s, $(echo "scale=1; $n/$tv" | bc) pairs/s"
if ! command -v needle > /dev/null; then
	echo "needle not found: comparison skipped"
	exit 0
fi
# A fixed sample of 500 pairs (every k-th line).
awk -v n="$n" 'BEGIN { k = int(n/500); if (k < 1) k = 1 } (NR - 1) % k == 0 && c < 500 { print; c++ }' \
  "$T/pairs.txt" > "$T/sample.txt"
python3 - "$T/in.fa" "$T/sample.txt" "$T" <<'PY'
import sys, os
seqs = {}
for rec in open(sys.argv[1]).read().split('>')[1:]:
    head, *lines = rec.split('\n')
    node = int(head.split('taxnode=')[1].split(';')[0])
    seqs[node] = ''.join(lines)
for i, line in enumerate(open(sys.argv[2])):
    lvl, pct, w, a, b = line.split()
    open(os.path.join(sys.argv[3], 'a%d.fa' % i), 'w').write('>a\n%s\n' % seqs[int(a)])
    open(os.path.join(sys.argv[3], 'b%d.fa' % i), 'w').write('>b\n%s\n' % seqs[int(b)])
PY
m=$(wc -l < "$T/sample.txt")
s=$(date +%s.%N)
for i in $(seq 0 $((m - 1))); do
	needle -gapopen 10 -gapextend 0.5 -auto -asequence "$T/a$i.fa" -bsequence "$T/b$i.fa" \
	  -outfile "$T/n$i.txt" > /dev/null 2>&1
done
e=$(date +%s.%N)
tn=$(echo "$e - $s" | bc)
echo "needle: $m pairs in ${tn}s, $(echo "scale=1; $m/$tn" | bc) pairs/s"
echo "speed ratio vexor/needle: $(echo "scale=1; ($n/$tv)/($m/$tn)" | bc)"
python3 - "$T/sample.txt" "$T" <<'PY'
import sys, os, re, statistics
by = {}
for i, line in enumerate(open(sys.argv[1])):
    lvl, pct = line.split()[:2]
    t = open(os.path.join(sys.argv[2], 'n%d.txt' % i)).read()
    nid = float(re.search(r'Identity:\s+\d+/\d+ \(\s*([\d.]+)%\)', t).group(1))
    by.setdefault(lvl, []).append((float(pct), nid))
for lvl, v in sorted(by.items()):
    print('%-8s n=%4d median vexor %.1f needle %.1f median diff %.2f' % (lvl, len(v),
      statistics.median(a for a, b in v), statistics.median(b for a, b in v),
      statistics.median(a - b for a, b in v)))
PY
