#pragma once

// SEG low-complexity masking of protein letters (window 12, trigger 2.2 bits,
// extension 2.5 bits, trimming by compositional probability).

#include <utility>
#include <vector>

#include "seq/alpha.h"

// MaskedSeq (L bytes, may equal Seq) gets the upper-cased letters, with every letter of
// a low-complexity segment lower-cased, or 'x' with --hardmask.
void SegMaskSeq(const byte *Seq, unsigned L, byte *MaskedSeq);

// The segments SegMaskSeq masks, as inclusive (lo, hi) positions in the order they
// are found (for tests).
void SegGetSegments(const byte *Seq, unsigned L, std::vector<std::pair<unsigned, unsigned>> &Segs);
