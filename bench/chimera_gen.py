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
# Chimeras: parents drawn so that a third are 3-5 %, a third 5-10 % and a third 10-30 %
# apart (differing columns of their global alignment by the project's gapdist -d, over
# the columns both genes cover); the cut is a column of that alignment with the shorter
# side 10-50 % of the query (uniform); the left part comes from either parent.
#
# gapdist is GAPDIST, else gapdist/gapdist beside VEXOR, else build/src/gapdist/gapdist.

import gzip
import math
import os
import random
import re
import subprocess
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


def gapdist_path():
    # The project's own aligner: GAPDIST, else the build beside VEXOR.
    if os.environ.get("GAPDIST"):
        return os.environ["GAPDIST"]
    vexor = os.environ.get("VEXOR", "")
    if vexor:
        return os.path.join(os.path.dirname(vexor), "gapdist", "gapdist")
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "src",
                        "gapdist", "gapdist")


class Aligner:
    # Global alignments of gene pairs by `gapdist -d`, one run per batch of pairs.
    # gapdist keeps only A, C, G, T, N, so other letters are given to it as N and
    # put back in the rows afterwards: a row without its gaps is then the gene itself.

    def __init__(self, genes, workdir):
        self.genes = genes
        self.exe = gapdist_path()
        if not os.access(self.exe, os.X_OK):
            sys.exit("chimera_gen.py: no gapdist at %s (build target gapdist; set GAPDIST)"
                     % self.exe)
        self.dir = workdir
        self.seqs = os.path.join(workdir, "gapdist_genes.fa")
        with open(self.seqs, "w") as f:
            for s in genes:
                f.write(">g\n%s\n" % re.sub("[^ACGTN]", "N", s))
        self.cache = {}

    def restore(self, row, seq):
        out, k = [], 0
        for ch in row:
            if ch == "-":
                out.append(ch)
            else:
                out.append(seq[k])
                k += 1
        if k != len(seq):
            sys.exit("chimera_gen.py: gapdist row does not hold its whole sequence")
        return "".join(out)

    def align(self, pairs):
        # Fills the cache for every unordered pair of the list not yet aligned.
        todo = sorted({(min(a, b), max(a, b)) for a, b in pairs} - set(self.cache))
        if not todo:
            return
        pf = os.path.join(self.dir, "gapdist_pairs.txt")
        al = os.path.join(self.dir, "gapdist_rows.txt")
        out = os.path.join(self.dir, "gapdist_dist.txt")
        with open(pf, "w") as f:
            for a, b in todo:
                f.write("%d %d\n" % (a, b))
        r = subprocess.run([self.exe, "-d", al, self.seqs, pf, out],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if r.returncode != 0:
            sys.exit("chimera_gen.py: gapdist failed: %s" % r.stderr.strip())
        with open(al) as f:
            lines = [line.rstrip("\n") for line in f]
        if len(lines) != 4 * len(todo):
            sys.exit("chimera_gen.py: gapdist gave %d rows for %d pairs" % (len(lines) // 2, len(todo)))
        for k, (a, b) in enumerate(todo):
            la, ra, lb, rb = lines[4 * k:4 * k + 4]
            if la != ">%d" % a or lb != ">%d" % b:
                sys.exit("chimera_gen.py: gapdist rows out of order at pair %d %d" % (a, b))
            self.cache[(a, b)] = (self.restore(ra, self.genes[a]), self.restore(rb, self.genes[b]))
        for p in (pf, al, out):
            os.remove(p)

    def rows(self, a, b):
        if a < b:
            return self.cache[(a, b)]
        rb, ra = self.cache[(b, a)]
        return ra, rb


def divergence(ra, rb):
    # Percent of differing columns (a gap counts as one per column) over the
    # columns where both genes have begun and neither has ended: how far apart
    # two genes of different read lengths are, not where each was sequenced from.
    lead = max(len(ra) - len(ra.lstrip("-")), len(rb) - len(rb.lstrip("-")))
    end = min(len(ra.rstrip("-")), len(rb.rstrip("-")))
    cols = end - lead
    if cols <= 0:
        return 100.0
    same = sum(1 for k in range(lead, end) if ra[k] == rb[k])
    return 100.0 * (1.0 - same / cols)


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

    # Over 10 %: up to 30 %; the full alignment has no anchors to run out of, and
    # the 8-mer estimate that proposes pairs still sees about 6 % of words shared.
    bins = [(3.0, 5.0), (5.0, 10.0), (10.0, 30.0)]
    aligner = Aligner(genes, outdir)
    est_cache = {}

    def estimates(a):
        # Distance from shared 8-mers (each difference kills about 8 words), against
        # every gene, once per gene.
        if a not in est_cache:
            row = []
            for b in range(n_genes):
                if b == a:
                    continue
                shared = len(kms[a] & kms[b]) / max(1, min(len(kms[a]), len(kms[b])))
                row.append((b, 100.0 * (1.0 - shared ** (1.0 / 8)) if shared > 0 else 100.0))
            est_cache[a] = row
        return est_cache[a]

    # Pairs proposed by the estimate are aligned a batch at a time (one gapdist run)
    # and kept, in the order drawn, when their divergence falls in the bin.
    pools = [[] for _ in bins]
    BATCH = 200

    def next_pair(bi):
        lo, hi = bins[bi]
        while not pools[bi]:
            drawn = []
            tries = 0
            while len(drawn) < BATCH and tries < 50 * BATCH:
                tries += 1
                a = rng.randrange(n_genes)
                good = [b for b, est in estimates(a) if lo - 1 <= est <= hi + 2]
                if good:
                    drawn.append((a, rng.choice(good)))
            if not drawn:
                sys.exit("chimera_gen.py: no gene pair near %g-%g %% apart" % (lo, hi))
            aligner.align(drawn)
            for a, b in drawn:
                ra, rb = aligner.rows(a, b)
                div = divergence(ra, rb)
                if lo <= div < hi:
                    pools[bi].append((a, b, ra, rb, div))
        return pools[bi].pop(0)

    c = 0
    while c < n_chim:
        a, b, ra, rb, div = next_pair(c % 3)
        cols = len(ra)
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
    os.remove(aligner.seqs)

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
