/*
 * Lists, in increasing order, the positions whose code is an irregular letter. When there are at
 * most four irregular letters, it compares 16 codes at a time with each of them using SSE2 byte
 * compares. The tail, and every position when more than four letters are irregular, go through the
 * plain per-code test.
 */
#include "align/hsp/hspfinder.h"
#include "align/hsp/ungappedfast.h"

#include <emmintrin.h>

void EqWalk::FindIrregular_sse2(const byte *Codes, unsigned L, const bool *Regular,
  unsigned LetterCount, std::vector<unsigned> &Irr)
{
	Irr.clear();
	byte IrrCodes[INT_SCORES_MAX_LETTERS];
	unsigned IrrCount = 0;
	for (unsigned c = 0; c < LetterCount; ++c)
		if (!Regular[c])
			IrrCodes[IrrCount++] = byte(c);
	if (IrrCount == 0)
		return;
	unsigned i = 0;
	// Irregular letters are few and rare: 16 codes at a time compared with each.
	if (IrrCount <= 4)
	{
		__m128i Want[4];
		for (unsigned c = 0; c < 4; ++c)
			Want[c] = _mm_set1_epi8(char(IrrCodes[c < IrrCount ? c : 0]));
		for (; i + 16 <= L; i += 16)
		{
			const __m128i v = _mm_loadu_si128((const __m128i *) (Codes + i));
			const __m128i m = _mm_or_si128(
			  _mm_or_si128(_mm_cmpeq_epi8(v, Want[0]), _mm_cmpeq_epi8(v, Want[1])),
			  _mm_or_si128(_mm_cmpeq_epi8(v, Want[2]), _mm_cmpeq_epi8(v, Want[3])));
			// Bits &= Bits - 1 clears the lowest set bit, so ctz yields the matching lanes from
			// low to high and Irr stays sorted.
			for (unsigned Bits = unsigned(_mm_movemask_epi8(m)); Bits != 0; Bits &= Bits - 1)
				Irr.push_back(i + unsigned(__builtin_ctz(Bits)));
		}
	}
	// Starts where the vector loop stopped, or at 0 when more than four letters are irregular.
	for (; i < L; ++i)
		if (!Regular[Codes[i]])
			Irr.push_back(i);
}
