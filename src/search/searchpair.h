#pragma once

// The pair search step: one query aligned with one target by the road the options
// choose (exact sub-sequence, global with or without chained HSPs, local gapped or
// ungapped, with or without word seeding), the hit record filled, judged and written.
// Every accepted hit, and every weak one, is already written to the open hit outputs
// when the call returns.

#include "align/alndata.h"
#include "align/alnparams.h"
#include "seq/seqdata.h"

class HSPFinder;

// HF, when given, must already hold Query as A and Target as B; every --fastalign road
// needs it. AD is reset on entry (path released, identity and scores -1) and holds the
// accepted hit on return (the one of lowest E-value where a pair gives several).
// Returns whether any alignment of the pair was accepted.
bool SearchPair(const SeqData &Query, const SeqData &Target, const AlnParams &AP,
  const AlnHeuristics &AH, HSPFinder *HF, AlnData &AD);

// The exact sub-sequence road (--derep_subseq): the first offset of Target at which
// Query's letters, upper-cased, equal the target's letters as stored; false when the
// query is longer or occurs nowhere.
bool FindSubseq(const byte *Query, unsigned LQ, const byte *Target, unsigned LT,
  unsigned &Offset);

// The pair roads that hand one alignment to the hit output dispatch, which fills the
// hit record, applies the accept test and writes the hit. Each returns whether the
// hit was accepted; a pair that does not align well enough is no error: it is
// reported as a reject (--output_rejects) and gives false.
//
// Global: AlignGlobalViterbiAD (full dynamic programming, --fastalign off) and
// AlignGlobalHSPAD (seeded by the chained HSPs, --fastalign on). Local and ungapped
// (--ungapped): UngappedBlastPair (word-seeded HSPs, --fastalign on; declared with the
// ungapped extension) and AlignLocalUngappedAD (the best segment of all diagonals).

// Leaves the filling of AD to the dispatch.
bool AlignGlobalViterbiAD(const SeqData &Query, const SeqData &Target, const AlnParams &AP,
  AlnData &AD);

// HF must hold the query as A and the target as B. AD is reset first (path released,
// identity and scores -1), so a pair that is given up leaves it so.
bool AlignGlobalHSPAD(const SeqData &Query, const SeqData &Target, const AlnParams &AP,
  const AlnHeuristics &AH, HSPFinder &HF, AlnData &AD);

// AD is reset first (path released, identity and scores -1).
bool AlignLocalUngappedAD(const SeqData &Query, const SeqData &Target, const AlnParams &AP,
  AlnData &AD);
