// The SSE2 form of FastaLetterRun, for processors without AVX2.

#include "seq/fastaparse.h"

#include <immintrin.h>

size_t FastaLetterRunSse2(const byte *p, size_t n)
{
	// Sixteen bytes a step. (c | 0x20) - 'a' folds both cases onto 0..25 for letters
	// only; "min(t, 25) == t" is the unsigned test t <= 25 that SSE2 lacks.
	const __m128i Fold = _mm_set1_epi8(0x20);
	const __m128i LowA = _mm_set1_epi8('a');
	const __m128i Max = _mm_set1_epi8(25);
	size_t i = 0;
	while (i + 16 <= n)
	{
		const __m128i x = _mm_loadu_si128((const __m128i *) (p + i));
		const __m128i t = _mm_sub_epi8(_mm_or_si128(x, Fold), LowA);
		const __m128i IsLetter = _mm_cmpeq_epi8(_mm_min_epu8(t, Max), t);
		const unsigned NotLetter = ~unsigned(_mm_movemask_epi8(IsLetter)) & 0xFFFFu;
		if (NotLetter != 0)
			return i + unsigned(__builtin_ctz(NotLetter));
		i += 16;
	}
	while (i < n && IsFastaLetter(p[i]))
		++i;
	return i;
}
