#include "seq/qualscan.h"

#include <emmintrin.h>

void GetByteRange_sse2(const byte *p, size_t n, byte &Min, byte &Max)
{
	unsigned Lo = 255;
	unsigned Hi = 0;
	size_t i = 0;
	if (n >= 16)
	{
		__m128i VMin = _mm_set1_epi8(char(0xff));
		__m128i VMax = _mm_setzero_si128();
		for (; i + 16 <= n; i += 16)
		{
			const __m128i v = _mm_loadu_si128((const __m128i *) (p + i));
			VMin = _mm_min_epu8(VMin, v);
			VMax = _mm_max_epu8(VMax, v);
		}
		alignas(16) byte Mins[16];
		alignas(16) byte Maxs[16];
		_mm_store_si128((__m128i *) Mins, VMin);
		_mm_store_si128((__m128i *) Maxs, VMax);
		for (unsigned k = 0; k < 16; ++k)
		{
			if (Mins[k] < Lo)
				Lo = Mins[k];
			if (Maxs[k] > Hi)
				Hi = Maxs[k];
		}
	}
	for (; i < n; ++i)
	{
		if (p[i] < Lo)
			Lo = p[i];
		if (p[i] > Hi)
			Hi = p[i];
	}
	Min = byte(Lo);
	Max = byte(Hi);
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
