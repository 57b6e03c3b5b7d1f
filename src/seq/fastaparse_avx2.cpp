// The AVX2 form of FastaLetterRun.

#include "seq/fastaparse.h"

#include <cstdint>

#include <immintrin.h>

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
