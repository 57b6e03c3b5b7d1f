// The AVX2 form of FastaLetterRun.

#include "seq/fastaparse.h"

#include <cstdint>

#include <immintrin.h>

namespace
{

// The bytes of the 32 at p that are not letters, one bit each. (c | 0x20) - 'a' folds
// both cases onto 0..25 for letters only; "min(t, 25) == t" is the unsigned t <= 25.
struct LetterTest
{
	__m256i Fold;
	__m256i LowA;
	__m256i Max;
};

__attribute__((target("avx2"), always_inline)) inline uint32_t NotLetters32(const LetterTest &T,
  const byte *p)
{
	const __m256i x = _mm256_loadu_si256((const __m256i *) p);
	const __m256i t = _mm256_sub_epi8(_mm256_or_si256(x, T.Fold), T.LowA);
	const __m256i IsLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(t, T.Max), t);
	return ~uint32_t(_mm256_movemask_epi8(IsLetter));
}

// The same for the 16 bytes at p.
__attribute__((target("avx2"), always_inline)) inline uint32_t NotLetters16(const LetterTest &T,
  const byte *p)
{
	const __m128i x = _mm_loadu_si128((const __m128i *) p);
	const __m128i t = _mm_sub_epi8(_mm_or_si128(x, _mm256_castsi256_si128(T.Fold)),
	  _mm256_castsi256_si128(T.LowA));
	const __m128i IsLetter = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm256_castsi256_si128(T.Max)), t);
	return ~uint32_t(_mm_movemask_epi8(IsLetter)) & 0xFFFFu;
}

} // namespace

// Thirty-two bytes a step. The last fewer than 32 are read as the last 32 bytes of
// p[0, n), whose bytes before them are letters already (the same with 16 for a run of
// 16 to 31 bytes); only a run shorter than 16 goes byte by byte. The kernel calls
// nothing, so it needs no stack frame: it is called for every sequence line.
__attribute__((target("avx2")))
size_t FastaLetterRunAvx2(const byte *p, size_t n)
{
	const LetterTest T = { _mm256_set1_epi8(0x20), _mm256_set1_epi8('a'), _mm256_set1_epi8(25) };
	size_t i = 0;
	while (i + 32 <= n)
	{
		const uint32_t NotLetter = NotLetters32(T, p + i);
		if (NotLetter != 0)
			return i + unsigned(__builtin_ctz(NotLetter));
		i += 32;
	}
	if (i == n)
		return n;
	if (n >= 32)
	{
		const size_t Last = n - 32;
		const uint32_t NotLetter = NotLetters32(T, p + Last);
		return (NotLetter != 0) ? Last + unsigned(__builtin_ctz(NotLetter)) : n;
	}
	if (n >= 16)
	{
		const uint32_t NotLetter = NotLetters16(T, p);
		if (NotLetter != 0)
			return unsigned(__builtin_ctz(NotLetter));
		const size_t Last = n - 16;
		const uint32_t NotLast = NotLetters16(T, p + Last);
		return (NotLast != 0) ? Last + unsigned(__builtin_ctz(NotLast)) : n;
	}
	while (i < n && IsFastaLetter(p[i]))
		++i;
	return i;
}
