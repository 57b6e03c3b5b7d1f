#pragma once

// The smallest and largest byte of a quality string, and the sum of its bytes, sixteen
// bytes a step where SSE2 is there (every x86-64 processor): a whole read's qualities
// are checked and reduced in one pass instead of one compare a byte. The plain loops
// are the references of the SSE2 forms (which exist only where VEXOR_X86_KERNELS is 1).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "seq/alpha.h"

// Min 255 and Max 0 for an empty string.
inline void GetByteRangePlain(const byte *p, size_t n, byte &Min, byte &Max)
{
	unsigned Lo = 255;
	unsigned Hi = 0;
	for (size_t i = 0; i < n; ++i)
	{
		if (p[i] < Lo)
			Lo = p[i];
		if (p[i] > Hi)
			Hi = p[i];
	}
	Min = byte(Lo);
	Max = byte(Hi);
}
void GetByteRange_sse2(const byte *p, size_t n, byte &Min, byte &Max);

inline void GetByteRange(const byte *p, size_t n, byte &Min, byte &Max)
{
	if (VEXOR_X86_KERNELS)
		GetByteRange_sse2(p, n, Min, Max);
	else
		GetByteRangePlain(p, n, Min, Max);
}

inline uint64_t SumBytesPlain(const byte *p, size_t n)
{
	uint64_t Sum = 0;
	for (size_t i = 0; i < n; ++i)
		Sum += p[i];
	return Sum;
}
uint64_t SumBytes_sse2(const byte *p, size_t n);

inline uint64_t SumBytes(const byte *p, size_t n)
{
	if (VEXOR_X86_KERNELS)
		return SumBytes_sse2(p, n);
	return SumBytesPlain(p, n);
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
