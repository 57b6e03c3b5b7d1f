#include "seq/qualscan.h"

#include <emmintrin.h>

void GetByteRange_sse2(const byte *p, size_t n, byte &Min, byte &Max)
{
	// The tail of fewer than 16 bytes first: its range seeds every lane (255 and 0
	// when it is empty, which change nothing).
	const size_t Body = n - n % 16;
	GetByteRangePlain(p + Body, n - Body, Min, Max);
	if (Body == 0)
		return;
	__m128i VMin = _mm_set1_epi8(char(Min));
	__m128i VMax = _mm_set1_epi8(char(Max));
	for (size_t i = 0; i < Body; i += 16)
	{
		const __m128i v = _mm_loadu_si128((const __m128i *) (p + i));
		VMin = _mm_min_epu8(VMin, v);
		VMax = _mm_max_epu8(VMax, v);
	}
	alignas(16) byte Mins[16];
	alignas(16) byte Maxs[16];
	_mm_store_si128((__m128i *) Mins, VMin);
	_mm_store_si128((__m128i *) Maxs, VMax);
	byte Unused;
	GetByteRangePlain(Mins, 16, Min, Unused);
	GetByteRangePlain(Maxs, 16, Unused, Max);
}

// The sum of absolute differences from zero adds eight bytes into each 64-bit half.
uint64_t SumBytes_sse2(const byte *p, size_t n)
{
	const __m128i Zero = _mm_setzero_si128();
	__m128i VSum = _mm_setzero_si128();
	size_t i = 0;
	for (; i + 16 <= n; i += 16)
	{
		const __m128i v = _mm_loadu_si128((const __m128i *) (p + i));
		VSum = _mm_add_epi64(VSum, _mm_sad_epu8(v, Zero));
	}
	alignas(16) uint64_t Halves[2];
	_mm_store_si128((__m128i *) Halves, VSum);
	return Halves[0] + Halves[1] + SumBytesPlain(p + i, n - i);
}
