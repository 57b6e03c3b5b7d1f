#pragma once

// FASTA pairs (--fastapairs): each hit as two gapped FASTA records, the aligned query
// segment and the aligned target segment, rows unwrapped, pairs separated by an empty
// line.

#include <cstdio>

struct AlnData;

// Appends one pair; nothing when f is null. A nucleotide target's heading ends in
// its strand ("+" or "-").
void WriteFastaPair(FILE *f, const AlnData &AD);
