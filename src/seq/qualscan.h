#pragma once

// The smallest and largest byte of a quality string, sixteen bytes a step where SSE2 is
// there: a whole read's qualities are checked and reduced in one pass instead of one
// compare a byte.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "seq/alpha.h"

#if VEXOR_X86_KERNELS
#include <emmintrin.h>
#endif

// Min 255 and Max 0 for an empty string.
inline void GetByteRange(const byte *p, size_t n, byte &Min, byte &Max)
{
	unsigned Lo = 255;
	unsigned Hi = 0;
	size_t i = 0;
#if VEXOR_X86_KERNELS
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

// The sum of the bytes, the plain way.
inline uint64_t SumBytesPlain(const byte *p, size_t n)
{
	uint64_t Sum = 0;
	for (size_t i = 0; i < n; ++i)
		Sum += p[i];
	return Sum;
}

// The sum of the bytes, sixteen a step where SSE2 is there (the sum of absolute
// differences from zero adds eight bytes into each 64-bit half).
inline uint64_t SumBytes(const byte *p, size_t n)
{
	uint64_t Sum = 0;
	size_t i = 0;
#if VEXOR_X86_KERNELS
	if (n >= 16)
	{
		const __m128i Zero = _mm_setzero_si128();
		__m128i VSum = _mm_setzero_si128();
		for (; i + 16 <= n; i += 16)
		{
			const __m128i v = _mm_loadu_si128((const __m128i *) (p + i));
			VSum = _mm_add_epi64(VSum, _mm_sad_epu8(v, Zero));
		}
		alignas(16) uint64_t Halves[2];
		_mm_store_si128((__m128i *) Halves, VSum);
		Sum = Halves[0] + Halves[1];
	}
#endif
	for (; i < n; ++i)
		Sum += p[i];
	return Sum;
}

// Counts of each byte value, the plain way: Counts[b] += the number of bytes b.
inline void CountBytesPlain(const byte *p, size_t n, uint64_t Counts[256])
{
	for (size_t i = 0; i < n; ++i)
		++Counts[p[i]];
}

// Counts of each byte value over many strings, the same as CountBytesPlain over all of
// them. Quality strings hold long runs of one byte, and one counter bumped byte after
// byte waits each time on its own last store; eight tables taken in turn let eight
// bumps be under way at once, and 32-bit counters keep the tables in the first-level
// cache. The tables are folded into the 64-bit totals before any counter could
// overflow.
class ByteCounts
{
public:
	// Bytes counted into the tables since the last fold; a fold is due before this
	// passes m_FoldBytes (at most 2^32 - 1, the most one 32-bit counter can take).
	uint64_t m_Pending = 0;
	uint64_t m_FoldBytes = (1u << 31);
	uint64_t m_Totals[256];
	uint32_t m_Lanes[8][256];

public:
	ByteCounts()
	{
		memset(m_Totals, 0, sizeof(m_Totals));
		memset(m_Lanes, 0, sizeof(m_Lanes));
	}

	void Add(const byte *p, size_t n)
	{
		while (n > 0)
		{
			if (m_Pending >= m_FoldBytes)
				Fold();
			const uint64_t Room = m_FoldBytes - m_Pending;
			const size_t k = (uint64_t(n) < Room) ? n : size_t(Room);
			AddChunk(p, k);
			m_Pending += k;
			p += k;
			n -= k;
		}
	}

	void Fold()
	{
		for (unsigned c = 0; c < 256; ++c)
		{
			uint64_t Sum = 0;
			for (unsigned t = 0; t < 8; ++t)
			{
				Sum += m_Lanes[t][c];
				m_Lanes[t][c] = 0;
			}
			m_Totals[c] += Sum;
		}
		m_Pending = 0;
	}

	// Every byte added so far.
	const uint64_t *GetTotals()
	{
		Fold();
		return m_Totals;
	}

private:
	void AddChunk(const byte *p, size_t n)
	{
		size_t i = 0;
		for (; i + 8 <= n; i += 8)
		{
			++m_Lanes[0][p[i]];
			++m_Lanes[1][p[i+1]];
			++m_Lanes[2][p[i+2]];
			++m_Lanes[3][p[i+3]];
			++m_Lanes[4][p[i+4]];
			++m_Lanes[5][p[i+5]];
			++m_Lanes[6][p[i+6]];
			++m_Lanes[7][p[i+7]];
		}
		for (; i < n; ++i)
			++m_Lanes[i & 7][p[i]];
	}
};
