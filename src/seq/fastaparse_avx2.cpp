// The vector forms of FastaLetterRun: 32 bytes a step with AVX2, and the 16-byte SSE2
// form that takes what is left (and serves alone where AVX2 is missing).

#include "seq/fastaparse.h"

#include <cstdint>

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

// Thirty-two bytes a step, the same test as the SSE2 form, which takes the last
// fewer than 32 bytes.
__attribute__((target("avx2")))
size_t FastaLetterRunAvx2(const byte *p, size_t n)
{
	const __m256i Fold = _mm256_set1_epi8(0x20);
	const __m256i LowA = _mm256_set1_epi8('a');
	const __m256i Max = _mm256_set1_epi8(25);
	size_t i = 0;
	while (i + 32 <= n)
	{
		const __m256i x = _mm256_loadu_si256((const __m256i *) (p + i));
		const __m256i t = _mm256_sub_epi8(_mm256_or_si256(x, Fold), LowA);
		const __m256i IsLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(t, Max), t);
		const uint32_t NotLetter = ~uint32_t(_mm256_movemask_epi8(IsLetter));
		if (NotLetter != 0)
			return i + unsigned(__builtin_ctz(NotLetter));
		i += 32;
	}
	return i + FastaLetterRunSse2(p + i, n - i);
}
