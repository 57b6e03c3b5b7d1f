#pragma once

#include "runtime/cpufeatures.h"
#include "seq/alpha.h"

// Codes of whole stretches of 64 letters, each one of the n known letters
// Letters[0 .. n-1] (1 <= n <= 8), letter Letters[c] coding as c: from Seq on, block
// by block while a block holds known letters only and 64 letters remain. Returns the
// number of letters coded (a multiple of 64; 0 when the first block holds another
// letter). One compare of 64 letters per known letter; AVX-512 (F and BW) only: the
// caller asks CodesKnownLetters64Available first.
inline bool CodesKnownLetters64Available()
{
	return GetCpuFeatures().AVX512;
}
unsigned CodeKnownLetters64(const byte *Seq, unsigned L, const byte *Letters, unsigned n,
  byte *Codes);
