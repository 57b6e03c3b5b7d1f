/*
 * Builds 64-bit letter masks with SSE2 compares. Bit k of the result is set when byte k of S
 * equals either byte of any class, and with Acc each class's own bits are ORed into Acc[c].
 */
#include "align/identity/idkernels.h"

#include <emmintrin.h>

#include <cstring>

namespace
{

template<bool PerClass>
uint64_t ClassBits64T(const unsigned char *S, unsigned Len,
  const unsigned char (*Splat)[2][16], unsigned ClassCount, uint64_t *Acc)
{
	uint64_t Any = 0;
	for (unsigned k = 0; k < Len; k += 16)
	{
		__m128i x;
		// A short tail is copied into a zeroed buffer, so nothing past S + Len is read.
		if (Len - k >= 16)
			x = _mm_loadu_si128((const __m128i *) (S + k));
		else
		{
			// Byte 0 is no letter of any class.
			unsigned char Tail[16] = {};
			memcpy(Tail, S + k, Len - k);
			x = _mm_loadu_si128((const __m128i *) Tail);
		}
		__m128i AnyEq = _mm_setzero_si128();
		for (unsigned c = 0; c < ClassCount; ++c)
		{
			const __m128i Eq = _mm_or_si128(
			  _mm_cmpeq_epi8(x, _mm_load_si128((const __m128i *) Splat[c][0])),
			  _mm_cmpeq_epi8(x, _mm_load_si128((const __m128i *) Splat[c][1])));
			if (PerClass)
				Acc[c] |= uint64_t(unsigned(_mm_movemask_epi8(Eq))) << k;
			AnyEq = _mm_or_si128(AnyEq, Eq);
		}
		Any |= uint64_t(unsigned(_mm_movemask_epi8(AnyEq))) << k;
	}
	return Any;
}

} // namespace

// The class loop is compiled twice so that the count alone pays nothing for the
// per-class bits.
uint64_t ClassBits64_sse2(const unsigned char *S, unsigned Len,
  const unsigned char (*Splat)[2][16], unsigned ClassCount, uint64_t *Acc)
{
	if (Acc != nullptr)
		return ClassBits64T<true>(S, Len, Splat, ClassCount, Acc);
	return ClassBits64T<false>(S, Len, Splat, ClassCount, nullptr);
}
