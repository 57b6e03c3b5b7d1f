#!/usr/bin/env python3
# Makes the chimera fixtures of this directory from fixed seeds (inputs only; the
# expected outputs were written and checked by hand, see README.md).
import random

def rc(s):
    return s[::-1].translate(str.maketrans("ACGT", "TGCA"))

def mutate(rng, s, positions):
    s = list(s)
    for p in positions:
        s[p] = rng.choice([c for c in "ACGT" if c != s[p]])
    return "".join(s)

def fasta(path, recs):
    with open(path, "w") as f:
        for label, seq in recs:
            f.write(">%s\n" % label)
            for i in range(0, len(seq), 80):
                f.write(seq[i:i + 80] + "\n")

rng = random.Random(16)
P1 = "".join(rng.choice("ACGT") for _ in range(300))
# P2 and P3 differ from P1 at 30 distinct positions each (none shared), away from
# the ends.
pos = rng.sample(range(5, 295), 60)
p2pos = sorted(pos[:30])
p3pos = sorted(pos[30:])
P2 = mutate(rng, P1, p2pos)
P3 = mutate(rng, P1, p3pos)
Chim = P1[:150] + P2[150:]
vpos = [p for p in range(100, 200) if p not in pos][0]
Var = mutate(rng, P1, [vpos])

fasta("denovo.fa", [("P1;size=100", P1), ("P2;size=80", P2), ("P3;size=60", P3),
                    ("Chim;size=10", Chim), ("Var;size=5", Var)])
# Equal abundances: B comes first in the file, so it is processed first.
fasta("equal.fa", [("B;size=50", P2), ("A;size=50", P1), ("Chim;size=10", Chim)])
fasta("skew19.fa", [("P1;size=20", P1), ("P2;size=19", P2), ("Chim;size=10", Chim)])
fasta("skew20.fa", [("P1;size=20", P1), ("P2;size=20", P2), ("Chim;size=10", Chim)])
# P1dup: a second parent with the identity vectors of P1 everywhere.
fasta("db.fa", [("P1", P1), ("P2", P2), ("P3", P3), ("P1dup", P1)])
fasta("query.fa", [("Chim", Chim), ("Var", Var), ("ChimRC", rc(Chim))])

# Read pairs against two references of different species that differ at 40
# positions; B carries one extra letter where the reads meet, so the gap (or overlap)
# between the reads is one longer on B than on A.
rng = random.Random(27)
RA = "".join(rng.choice("ACGT") for _ in range(400))
dpos = rng.sample([p for p in range(5, 395) if not 110 <= p <= 170], 40)
RB0 = mutate(rng, RA, dpos)
def with_insert(at):
    return RB0[:at] + ("A" if RB0[at] != "A" else "C") + RB0[at:]
# Gap: read 1 = A[0:120], read 2 from A[123:243] (gap 3 on A, 4 on B).
RBg = with_insert(121)
# Overlap: read 1 = A[0:150], read 2 from B[147:268], which is A[147:267] with the
# extra letter (overlap 3 on A, 4 on B).
RBo = with_insert(148)
fasta("perefgap.fa", [("spA.1", RA), ("spB.1", RBg)])
fasta("perefov.fa", [("spA.1", RA), ("spB.1", RBo)])
r1 = RA[0:120]
r2 = rc(RBg[124:244])
fasta("pegap1.fa", [("g1/1", r1), ("g2/1", r2)])
fasta("pegap2.fa", [("g1/2", r2), ("g2/2", r1)])
s1 = RA[0:150]
s2 = rc(RBo[147:268])
fasta("peov1.fa", [("o1/1", s1), ("o2/1", s2)])
fasta("peov2.fa", [("o1/2", s2), ("o2/2", s1)])
# Same parent: both reads from A (plus and minus strand seeds of one reference).
fasta("pesame1.fa", [("s1/1", r1)])
fasta("pesame2.fa", [("s1/2", rc(RA[123:243]))])
# A short first mate: that pair is skipped, the same-parent pair after it is read in
# step.
fasta("peshort1.fa", [("x/1", "ACGT"), ("s1/1", r1)])
fasta("peshort2.fa", [("x/2", RA[200:300]), ("s1/2", rc(RA[123:243]))])
# Same species: the references of the gap pairs under labels "spA.1" and "spA.2".
fasta("perefspecies.fa", [("spA.1", RA), ("spA.2", RBg)])
print("p2pos", p2pos)
print("p3pos", p3pos)
print("vpos", vpos)
