/*
 * Counts the 'M', 'D' and 'I' bytes among the first n bytes of Path, using SSE2 to compare 16
 * bytes at a time. Each byte lane holds a per-letter count, and these are summed into the totals
 * after each batch of blocks. CountPathLettersPlain counts the final n % 16 bytes and all of a
 * path shorter than 16 bytes.
 */
#include "search/out/hitout.h"

#include <emmintrin.h>

void CountPathLetters_sse2(const char *Path, size_t n, uint64_t &Ms, uint64_t &Ds,
  uint64_t &Is)
{
	Ms = 0;
	Ds = 0;
	Is = 0;
	size_t k = 0;
	const __m128i LM = _mm_set1_epi8('M');
	const __m128i LD = _mm_set1_epi8('D');
	const __m128i LI = _mm_set1_epi8('I');
	// Each letter's count goes up by one in its byte lane (a compare gives -1), at most
	// 255 blocks before the lanes are summed.
	const __m128i Zero = _mm_setzero_si128();
	auto SumLanes = [Zero](__m128i v)
	{
		// _mm_sad_epu8 against zero adds the eight byte lanes of each half into a 64-bit lane, so
		// the two halves together give the full count.
		const __m128i s = _mm_sad_epu8(v, Zero);
		return uint64_t(_mm_cvtsi128_si64(s)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
	};
	while (k + 16 <= n)
	{
		// Example: n = 5000 gives 312 blocks, counted as one batch of 255 blocks and then one of
		// 57.
		const size_t Blocks = ((n - k)/16 < 255 ? (n - k)/16 : 255);
		__m128i CM = Zero;
		__m128i CD = Zero;
		__m128i CI = Zero;
		for (size_t b = 0; b < Blocks; ++b, k += 16)
		{
			const __m128i p = _mm_loadu_si128((const __m128i *) (Path + k));
			CM = _mm_sub_epi8(CM, _mm_cmpeq_epi8(p, LM));
			CD = _mm_sub_epi8(CD, _mm_cmpeq_epi8(p, LD));
			CI = _mm_sub_epi8(CI, _mm_cmpeq_epi8(p, LI));
		}
		Ms += SumLanes(CM);
		Ds += SumLanes(CD);
		Is += SumLanes(CI);
	}
	uint64_t TailMs = 0;
	uint64_t TailDs = 0;
	uint64_t TailIs = 0;
	// k is the number of bytes already counted, which is a multiple of 16.
	CountPathLettersPlain(Path + k, n - k, TailMs, TailDs, TailIs);
	Ms += TailMs;
	Ds += TailDs;
	Is += TailIs;
}
