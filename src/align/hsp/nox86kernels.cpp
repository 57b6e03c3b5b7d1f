// Stands in for this folder's x86 vector kernels where the build leaves them out (see
// NoX86Kernel).

#include "align/hsp/hitbound.h"
#include "align/hsp/hspfinder.h"
#include "align/hsp/ungappedfast.h"
#include "align/hsp/wordbits.h"
#include "runtime/cpufeatures.h"

// Each stub keeps its kernel's signature, with parameters unnamed and unused, and hands
// NoX86Kernel only the kernel's name.
void GetBoundFailsAVX512(const HitBoundPair &, const uint32_t *, const uint32_t *, unsigned,
  uint64_t *)
{
	NoX86Kernel("GetBoundFailsAVX512");
}

void GetBoundFailsAVX512Bytes(const HitBoundPair &, const uint32_t *, const uint32_t *,
  unsigned, uint64_t *)
{
	NoX86Kernel("GetBoundFailsAVX512Bytes");
}

void WordBitsAVX512(const WordBitsIn &, unsigned, unsigned, unsigned *, uint64_t *)
{
	NoX86Kernel("WordBitsAVX512");
}

uint64_t NonZeroMask64_sse2(const byte *)
{
	NoX86Kernel("NonZeroMask64_sse2");
}

// IntScores::MapLetters calls this only when VEXOR_X86_KERNELS is set; otherwise it maps letters
// with MapLettersPlain.
bool IntScores::MapLetters_sse2(const byte *, unsigned, byte *, byte *, unsigned &)
{
	NoX86Kernel("MapLetters_sse2");
}

void EqWalk::FindIrregular_sse2(const byte *, unsigned, const bool *, unsigned,
  std::vector<unsigned> &)
{
	NoX86Kernel("FindIrregular_sse2");
}
