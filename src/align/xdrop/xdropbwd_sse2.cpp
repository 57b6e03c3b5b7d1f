#include "align/xdrop/xdrop.h"

#include <emmintrin.h>

// Each step reverses the four dwords of a vector, then the two words of each dword,
// then the two bytes of each word; the tail of fewer than 16 goes to the plain loop.
void ReverseCopy_sse2(const byte *From, unsigned L, byte *To)
{
	unsigned i = 0;
	for (; L - i >= 16; i += 16)
	{
		__m128i v = _mm_loadu_si128((const __m128i *) (From + (L - 16 - i)));
		v = _mm_shuffle_epi32(v, 0x1b);
		v = _mm_shufflelo_epi16(v, 0xb1);
		v = _mm_shufflehi_epi16(v, 0xb1);
		v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
		_mm_storeu_si128((__m128i *) (To + i), v);
	}
	ReverseCopyPlain(From, L - i, To + i);
}
