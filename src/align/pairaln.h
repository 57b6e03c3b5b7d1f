#pragma once

// Entry points that align one query with one target for the pair search step and hand
// the result to the hit output dispatch, which fills the hit record, applies the
// accept test and writes the hit. Each returns whether the hit was accepted.
//
// Global: AlignGlobalViterbiAD (full dynamic programming, --fastalign off) and
// AlignGlobalHSPAD (seeded by the chained HSPs, --fastalign on). Local and ungapped
// (--ungapped): UngappedBlastPair (word-seeded HSPs, --fastalign on; declared with the
// ungapped extension) and AlignLocalUngappedAD (the best segment of all diagonals).
// A pair that does not align well enough is no error: it is reported as a reject
// (--output_rejects) and gives false.

#include "align/alndata.h"
#include "align/alnparams.h"
#include "align/ungapped.h"
#include "seq/seqdata.h"

class HSPFinder;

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
