#pragma once

// Read pairs: the mate-label rule shared by the pair commands, and the exact-overlap
// search of the pair merger.

#include <climits>

#include "seq/alpha.h"

// True when the labels have equal length and differ in exactly one position, where
// label 1 has '1' and label 2 has '2'. A refusal logs its reason ("Length", "No diff",
// "2 diffs" or "Not 12").
bool PairLabelsMatch(const char *Label1, const char *Label2);

// The earliest offset i of R1 at which R2 (mate 2 already reverse-complemented) starts
// an exact run of at least 32 letters that reaches the end of R1; UINT_MAX when there
// is none. The merged read is R1 followed by R2 from letter L1 - i on.
unsigned FindPairOverlap(const byte *R1, unsigned L1, const byte *R2, unsigned L2);
// The same answer by the letter-by-letter scan over every offset (reference form).
unsigned FindPairOverlapPlain(const byte *R1, unsigned L1, const byte *R2, unsigned L2);
