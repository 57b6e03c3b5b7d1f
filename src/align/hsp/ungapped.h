#pragma once

// Ungapped extension of word hits into ungapped HSPs, on an HSPFinder whose A and B
// are set. The finder's members UngappedBlast (one-hit, or two-hit with --twohit) and
// UngappedBlast2 (two-hit) are declared in hspfinder.h; this header holds the steps
// of the two-hit rule, the identity-scored variant and the whole-pair aligner of the
// ungapped search road.
//
// One-hit: every word of B shared with A (up to 8 positions of A per word) is
// extended to the right and then to the left under the X-drop rule; an HSP is kept
// when long and high enough, and the scan of B resumes after it.
// Two-hit: two non-overlapping word hits on one diagonal at most --max2 letters apart
// trigger an extension from the best 11-column window of their span.

#include "align/alndata.h"
#include "align/alnparams.h"
#include "seq/alpha.h"
#include "seq/seqdata.h"

#include <vector>

class HSPFinder;

// Window of the two-hit rule.
const unsigned UG_SEED_WINDOW = 11;
// Seed offset of a span no longer than the window (capped at Span - 1).
const unsigned UG_SHORT_SPAN_OFFSET = 5;

// Seed offset in a span of Span columns starting at A[0], B[0]: for Span <= 11 the
// smaller of 5 and Span - 1; otherwise the last column of the first 11-column window
// of highest positive sum; -1 when no window has a positive sum. Span >= 1.
int GetUGSeedOffset(const byte *A, const byte *B, unsigned Span, float **SubstMx);

// Leftward X-drop extension from (i, j) inclusive towards position 0 of both
// sequences: running sum and best from 0; returns the best sum and in Len the number
// of columns up to the best point (0 when no prefix is positive).
float ExtendUGLeft(const byte *A, const byte *B, unsigned i, unsigned j, float **SubstMx,
  float XDrop, unsigned &Len);
// Rightward X-drop extension from (i, j) inclusive while i < LA and j < LB, the same
// rule.
float ExtendUGRight(const byte *A, unsigned LA, const byte *B, unsigned LB, unsigned i,
  unsigned j, float **SubstMx, float XDrop, unsigned &Len);

// Identity-scored variant: seeds of SeedLen letters with at most
// SeedLen x (1 - MinFractId) (rounded) case-insensitive differences, extended
// rightwards while the identity stays within XDrop of its best; HSP score = identity.
void UngappedBlastId(HSPFinder &HF, unsigned SeedLen, float MinFractId, float XDrop);

// The ungapped HSPs of the pair (the finder's A = Query and B = Target, set by the
// caller) each judged by g_WriteHitHSP; AD receives the accepted one of lowest
// E-value (AD's four numbers stay -1 and its path empty when none is accepted).
// Returns whether any was accepted.
bool UngappedBlastPair(const SeqData &Query, const SeqData &Target, const AlnParams &AP,
  float XDrop, HSPFinder &HF, AlnData &AD);

// Reference forms of the one-hit (TwoHit false) and two-hit scans for checking: the
// words are coded letter by letter and A's positions of a word found by scanning A
// (its first 8 occurrences), without the finder's tables; identical words only.
// MinScore must be >= 0. Max2 is the two-hit distance limit.
void UngappedBlastRef(const HSPFinder &HF, float XDrop, unsigned MinLength, float MinScore,
  bool TwoHit, unsigned Max2, std::vector<HSP> &HSPs);
