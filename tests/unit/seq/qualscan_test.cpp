// The quality-string kernels against their plain loops: the byte range, the byte sum
// and the byte counts, on random strings with long runs, every length near the vector width, any
// alignment, and counts folded mid-string.

#include <gtest/gtest.h>

#include "seq/qualscan.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{

// Quality-like text: runs of one byte, now and then any byte at all.
std::vector<byte> RandomQuals(std::mt19937 &Rng, size_t n)
{
	std::vector<byte> v(n);
	size_t i = 0;
	while (i < n)
	{
		const byte b = (Rng()%8 == 0) ? byte(Rng()) : byte(33 + Rng()%42);
		const size_t Run = 1 + Rng()%((Rng()%4 == 0) ? 200 : 4);
		for (size_t k = 0; k < Run && i < n; ++k)
			v[i++] = b;
	}
	return v;
}

} // namespace

TEST(QualScan, ByteRangeSameAsPlainLoop)
{
	std::mt19937 Rng(291);
	for (unsigned Iter = 0; Iter < 3000; ++Iter)
	{
		const size_t n = (Iter < 100) ? Iter : Rng()%700;
		const size_t Offset = Rng()%16;
		std::vector<byte> v = RandomQuals(Rng, n + Offset);
		byte Min = 0;
		byte Max = 0;
		GetByteRange(v.data() + Offset, n, Min, Max);
		unsigned PMin = 255;
		unsigned PMax = 0;
		for (size_t i = Offset; i < Offset + n; ++i)
		{
			PMin = std::min(PMin, unsigned(v[i]));
			PMax = std::max(PMax, unsigned(v[i]));
		}
		ASSERT_EQ(unsigned(Min), PMin) << "length " << n << ", offset " << Offset;
		ASSERT_EQ(unsigned(Max), PMax) << "length " << n << ", offset " << Offset;
	}
}

TEST(QualScan, ByteSumSameAsPlainSum)
{
	std::mt19937 Rng(294);
	for (unsigned Iter = 0; Iter < 3000; ++Iter)
	{
		const size_t n = (Iter < 100) ? Iter : Rng()%(Iter%50 == 0 ? 100000 : 700);
		const size_t Offset = Rng()%16;
		std::vector<byte> v = RandomQuals(Rng, n + Offset);
		// All 255 too: the largest sum per lane.
		if (Iter%7 == 0)
			std::fill(v.begin(), v.end(), byte(255));
		ASSERT_EQ(SumBytes(v.data() + Offset, n), SumBytesPlain(v.data() + Offset, n))
		  << "length " << n << ", offset " << Offset;
	}
}

// The SSE2 forms themselves against their plain twins, whichever form the dispatch
// takes: the range and the sum of random strings of lengths around the vector width,
// any alignment, bytes 0 and 255 included.
TEST(QualScan, SSE2FormsEqualPlain)
{
	if (!VEXOR_X86_KERNELS)
		GTEST_SKIP() << "no x86 kernels in this build";
	std::mt19937 Rng(4521);
	for (unsigned Iter = 0; Iter < 3000; ++Iter)
	{
		const size_t Drawn = Rng()%700;
		const size_t n = (Iter < 100) ? Iter : Drawn;
		const size_t Offset = Rng()%16;
		std::vector<byte> v = RandomQuals(Rng, n + Offset);
		if (Iter%5 == 0 && n > 0)
		{
			const size_t Pos = Rng()%n;
			v[Offset + Pos] = byte(Iter%10 == 0 ? 0 : 255);
		}
		byte Min = 1, Max = 1, PMin = 2, PMax = 2;
		GetByteRange_sse2(v.data() + Offset, n, Min, Max);
		GetByteRangePlain(v.data() + Offset, n, PMin, PMax);
		ASSERT_EQ(unsigned(Min), unsigned(PMin)) << "length " << n << ", offset " << Offset;
		ASSERT_EQ(unsigned(Max), unsigned(PMax)) << "length " << n << ", offset " << Offset;
		ASSERT_EQ(SumBytes_sse2(v.data() + Offset, n), SumBytesPlain(v.data() + Offset, n))
		  << "length " << n << ", offset " << Offset;
	}
}

TEST(QualScan, ByteCountsSameAsPlainCounts)
{
	std::mt19937 Rng(292);
	// Folds due after a few bytes, mid-string, and never.
	for (uint64_t FoldBytes : { uint64_t(1), uint64_t(7), uint64_t(1000), uint64_t(1u << 31) })
	for (unsigned Iter = 0; Iter < 20; ++Iter)
	{
		ByteCounts BC;
		BC.m_FoldBytes = FoldBytes;
		uint64_t Plain[256] = {};
		const unsigned Strings = Rng()%50;
		for (unsigned s = 0; s < Strings; ++s)
		{
			const size_t n = (Rng()%10 == 0) ? 0 : Rng()%600;
			const size_t Offset = Rng()%8;
			const std::vector<byte> v = RandomQuals(Rng, n + Offset);
			BC.Add(v.data() + Offset, n);
			CountBytesPlain(v.data() + Offset, n, Plain);
		}
		const uint64_t *Totals = BC.GetTotals();
		for (unsigned c = 0; c < 256; ++c)
			ASSERT_EQ(Totals[c], Plain[c]) << "byte " << c << ", fold every " << FoldBytes;
		// Totals go on growing after they were read.
		const byte More[] = { 'G', 'G', 0, 255 };
		BC.Add(More, 4);
		CountBytesPlain(More, 4, Plain);
		const uint64_t *Again = BC.GetTotals();
		for (unsigned c = 0; c < 256; ++c)
			ASSERT_EQ(Again[c], Plain[c]) << "byte " << c << " after reading the totals";
	}
}
