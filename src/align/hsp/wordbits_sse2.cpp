/*
 * Marks which of 64 bytes are non-zero, comparing 16 bytes a step with SSE2.
 */
#include "align/hsp/wordbits.h"

#include <emmintrin.h>

uint64_t NonZeroMask64_sse2(const byte *p)
{
	const __m128i Zero = _mm_setzero_si128();
	uint64_t Zeros = 0;
	for (unsigned j = 0; j < 4; ++j)
	{
		const __m128i v = _mm_loadu_si128((const __m128i *) (p + 16*j));
		Zeros |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, Zero)))) << (16*j);
	}
	// The compares flagged the zero bytes, so inverting gives the non-zero ones.
	return ~Zeros;
}
