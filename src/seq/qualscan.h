#pragma once

// The smallest and largest byte of a quality string, sixteen bytes a step where SSE2 is
// there: a whole read's qualities are checked and reduced in one pass instead of one
// compare a byte.

#include <cstddef>

#include "seq/alpha.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Min 255 and Max 0 for an empty string.
inline void GetByteRange(const byte *p, size_t n, byte &Min, byte &Max)
{
	unsigned Lo = 255;
	unsigned Hi = 0;
	size_t i = 0;
#ifdef __SSE2__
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
#endif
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
