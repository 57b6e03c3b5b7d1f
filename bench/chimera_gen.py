#!/usr/bin/env python3
# Amplicon sets with planted chimeras for bench/chimera.sh (standard library only).
#
#   chimera_gen.py GENES_FA OUTDIR [--v4] [--reads N] [--seed S]
#
# From the 16S genes of GENES_FA (or, with --v4, their 515F-806R regions, primers cut
# off; genes without both primer sites are left out) it writes, for N reads (default
# 10000) in the proportions 10 % genes, 80 % variants, 10 % chimeras:
#   reads.fa     labels "<name>;size=<n>"; genes g<i> (abundance 100-10,000, log-uniform),
#                variants v<i> of a random gene (0.5 % substitutions, abundance 1-10),
#                chimeras c<i> (abundance below half the smaller parent's);
#   mothur.fa, mothur.count_table   the same reads without ";size=" and their counts;
#   truth.tsv    name, kind (gene/variant/chimera), parents, parent divergence in % (from
#                their alignment), shorter side as a fraction of the chimera;
#   parents/<name>.fa   for each chimera, its two parents (the true-parent reference).
#   genes.fa     every gene (or V4 region) of GENES_FA, for reference mode.
# Chimeras: parents drawn so that a third are 3-5 %, a third 5-10 % and a third over 10 %
# apart (identity over the columns of an anchored global alignment); the cut is a
# column of that alignment with the shorter side 10-50 % of the query (uniform); the
# left part comes from either parent.

import gzip
import math
import os
import random
import re
import sys

IUPAC = {"A": "A", "C": "C", "G": "G", "T": "T", "R": "[AG]", "Y": "[CT]", "S": "[CG]",
         "W": "[AT]", "K": "[GT]", "M": "[AC]", "B": "[CGT]", "D": "[AGT]", "H": "[ACT]",
         "V": "[ACG]", "N": "[ACGT]"}
F515 = "GTGYCAGCMGCCGCGGTAA"
R806 = "GGACTACNVGGGTWTCTAAT"


def rc(s):
    return s[::-1].translate(str.maketrans("ACGTN", "TGCAN"))


def pattern(p):
    return re.compile("".join(IUPAC[c] for c in p))


def read_fasta(path):
    op = gzip.open if path.endswith(".gz") else open
    recs, label, seq = [], None, []
    with op(path, "rt") as f:
        for line in f:
            line = line.strip()
            if line.startswith(">"):
                if label is not None:
                    recs.append((label, "".join(seq).upper()))
                label, seq = line[1:], []
            else:
                seq.append(line)
    if label is not None:
        recs.append((label, "".join(seq).upper()))
    return recs


def v4(seq):
    f = pattern(F515).search(seq)
    r = pattern(rc(R806).translate(str.maketrans("RYKMBVDH", "YRMKVBHD"))).search(seq)
    if f is None or r is None or r.start() <= f.end():
        return None
    return seq[f.end():r.start()]


def kmers(s, k=8):
    return {s[i:i + k] for i in range(len(s) - k + 1)}


def dp(a, b):
    # Global alignment (match 1, mismatch -1, gap -2) of two short pieces; rows out.
    # Pieces of one length are taken as they stand (substitutions only).
    n, m = len(a), len(b)
    if n == m:
        return a, b
    S = [[0] * (m + 1) for _ in range(n + 1)]
    T = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(1, n + 1):
        S[i][0], T[i][0] = -2 * i, 1
    for j in range(1, m + 1):
        S[0][j], T[0][j] = -2 * j, 2
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            d = S[i - 1][j - 1] + (1 if a[i - 1] == b[j - 1] else -1)
            u = S[i - 1][j] - 2
            l = S[i][j - 1] - 2
            if d >= u and d >= l:
                S[i][j], T[i][j] = d, 0
            elif u >= l:
                S[i][j], T[i][j] = u, 1
            else:
                S[i][j], T[i][j] = l, 2
    ra, rb, i, j = [], [], n, m
    while i > 0 or j > 0:
        t = T[i][j]
        if t == 0:
            ra.append(a[i - 1]); rb.append(b[j - 1]); i -= 1; j -= 1
        elif t == 1:
            ra.append(a[i - 1]); rb.append("-"); i -= 1
        else:
            ra.append("-"); rb.append(b[j - 1]); j -= 1
    return "".join(reversed(ra)), "".join(reversed(rb))


# Holes larger than this (cells) are not aligned: the pair is drawn again.
MAX_HOLE_CELLS = 60000


def align(a, b, k=10):
    # Anchors: 12-mers occurring once in each, chained in increasing order of both
    # positions (longest increasing run), the holes between them by dynamic programming.
    pa, pb = {}, {}
    for i in range(len(a) - k + 1):
        pa.setdefault(a[i:i + k], []).append(i)
    for j in range(len(b) - k + 1):
        pb.setdefault(b[j:j + k], []).append(j)
    pairs = sorted((pa[w][0], pb[w][0]) for w in pa if len(pa[w]) == 1 and len(pb.get(w, [])) == 1)
    # Longest chain increasing in j (patience sorting with back links).
    tails, tails_i, prev = [], [], [None] * len(pairs)
    import bisect
    for idx, (i, j) in enumerate(pairs):
        p = bisect.bisect_left(tails, j)
        if p > 0:
            prev[idx] = tails_i[p - 1]
        if p == len(tails):
            tails.append(j); tails_i.append(idx)
        else:
            tails[p] = j; tails_i[p] = idx
    chain = []
    idx = tails_i[-1] if tails_i else None
    while idx is not None:
        chain.append(pairs[idx]); idx = prev[idx]
    chain.reverse()
    ra, rb, ai, bj = [], [], 0, 0
    for i, j in chain:
        if i < ai or j < bj:
            continue
        if (i - ai + 1) * (j - bj + 1) > MAX_HOLE_CELLS:
            return None
        x, y = dp(a[ai:i], b[bj:j])
        ra.append(x); rb.append(y)
        ra.append(a[i]); rb.append(b[j])
        ai, bj = i + 1, j + 1
    if (len(a) - ai + 1) * (len(b) - bj + 1) > MAX_HOLE_CELLS:
        return None
    x, y = dp(a[ai:], b[bj:])
    ra.append(x); rb.append(y)
    return "".join(ra), "".join(rb)


def main():
    args = sys.argv[1:]
    genes_fa, outdir = args[0], args[1]
    use_v4 = "--v4" in args
    n = int(args[args.index("--reads") + 1]) if "--reads" in args else 10000
    seed = int(args[args.index("--seed") + 1]) if "--seed" in args else 1
    rng = random.Random(seed)
    os.makedirs(os.path.join(outdir, "parents"), exist_ok=True)

    recs = read_fasta(genes_fa)
    if use_v4:
        recs = [(l, v4(s)) for l, s in recs]
        recs = [(l, s) for l, s in recs if s is not None and "N" not in s]
    with open(os.path.join(outdir, "genes.fa"), "w") as f:
        for i, (l, s) in enumerate(recs):
            f.write(">ref%d\n%s\n" % (i, s))

    n_genes, n_chim = n // 10, n // 10
    n_var = n - n_genes - n_chim
    picked = rng.sample(range(len(recs)), n_genes)
    genes = [recs[i][1] for i in picked]
    kms = [kmers(s) for s in genes]
    ab = [int(math.exp(rng.uniform(math.log(100), math.log(10000)))) for _ in genes]
    reads, truth = [], []
    for i, s in enumerate(genes):
        reads.append(("g%d" % i, s, ab[i]))
        truth.append(("g%d" % i, "gene", "", "", ""))
    for v in range(n_var):
        g = rng.randrange(n_genes)
        s = list(genes[g])
        for _ in range(max(1, round(0.005 * len(s)))):
            p = rng.randrange(len(s))
            s[p] = rng.choice([c for c in "ACGT" if c != s[p]])
        reads.append(("v%d" % v, "".join(s), rng.randint(1, 10)))
        truth.append(("v%d" % v, "variant", "g%d" % g, "", ""))

    # Over 10 %: up to 20 %, beyond which the anchored alignment has too few anchors.
    bins = [(3.0, 5.0), (5.0, 10.0), (10.0, 20.0)]
    c = 0
    tries = 0
    est_cache = {}
    while c < n_chim:
        lo, hi = bins[c % 3]
        a = rng.randrange(n_genes)
        # Estimated distance from shared 8-mers (each difference kills about 8 words),
        # against every gene, once per gene.
        if a not in est_cache:
            row = []
            for b in range(n_genes):
                if b == a:
                    continue
                shared = len(kms[a] & kms[b]) / max(1, min(len(kms[a]), len(kms[b])))
                row.append((b, 100.0 * (1.0 - shared ** (1.0 / 8)) if shared > 0 else 100.0))
            est_cache[a] = row
        good = [b for b, est in est_cache[a] if lo - 1 <= est <= hi + 2]
        tries += 1
        if not good:
            continue
        b = rng.choice(good)
        al = align(genes[a], genes[b])
        if al is None:
            continue
        ra, rb = al
        cols = len(ra)
        same = sum(1 for x, y in zip(ra, rb) if x == y)
        div = 100.0 * (1.0 - same / cols)
        if not (lo <= div < hi):
            continue
        if rng.random() < 0.5:
            a, b, ra, rb = b, a, rb, ra
        frac = rng.uniform(0.10, 0.50)
        left_short = rng.random() < 0.5
        # The cut column: letters of the left part reach the wanted fraction.
        target = frac if left_short else 1.0 - frac
        qlen_est = (len(genes[a]) + len(genes[b])) / 2.0
        k, letters = 0, 0
        while k < cols and letters < target * qlen_est:
            if ra[k] != "-":
                letters += 1
            k += 1
        q = ra[:k].replace("-", "") + rb[k:].replace("-", "")
        left = len(ra[:k].replace("-", ""))
        side = min(left, len(q) - left) / float(len(q))
        if side < 0.10:
            continue
        size = rng.randint(1, max(1, min(ab[a], ab[b]) // 2 - 1))
        name = "c%d" % c
        reads.append((name, q, size))
        truth.append((name, "chimera", "g%d,g%d" % (a, b), "%.2f" % div, "%.3f" % side))
        with open(os.path.join(outdir, "parents", name + ".fa"), "w") as f:
            f.write(">g%d\n%s\n>g%d\n%s\n" % (a, genes[a], b, genes[b]))
        c += 1

    order = list(range(len(reads)))
    rng.shuffle(order)
    with open(os.path.join(outdir, "reads.fa"), "w") as f, \
         open(os.path.join(outdir, "mothur.fa"), "w") as fm, \
         open(os.path.join(outdir, "mothur.count_table"), "w") as fc:
        fc.write("Representative_Sequence\ttotal\n")
        for i in order:
            name, s, size = reads[i]
            f.write(">%s;size=%d\n%s\n" % (name, size, s))
            fm.write(">%s\n%s\n" % (name, s))
            fc.write("%s\t%d\n" % (name, size))
    with open(os.path.join(outdir, "truth.tsv"), "w") as f:
        for t in truth:
            f.write("\t".join(t) + "\n")


if __name__ == "__main__":
    main()
