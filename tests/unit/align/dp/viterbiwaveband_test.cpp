// The vector form of the diagonal-range banded engine against ViterbiFastBand, its
// plain form: every vector width, random pairs and random bands from the narrowest
// (one diagonal beyond the two corners') to the whole matrix, lengths across several
// strips of lanes, every penalty family and matrices full of ties.

#include "align/dp/dp.h"
#include "dp_test_helpers.h"
#include "test_helpers.h"

#include <climits>

using namespace dptest;

namespace
{

// The fixture's matrix for a mix of letters.
class WaveBandTest : public DiffMatrixTest
{
protected:
	TestMatrix &MatrixFor(const struct Mix &m);
};

// A band holding both corner cells: narrow ones (a few diagonals beyond the corners',
// the shape the realignment of near misses asks for), wide ones, and the whole matrix.
void RandomBand(std::mt19937 &R, unsigned LA, unsigned LB, unsigned &DiagLo, unsigned &DiagHi)
{
	const unsigned Lo = (LA < LB ? LA : LB);
	const unsigned Hi = (LA < LB ? LB : LA);
	switch (R() % 4)
	{
	case 0:
		DiagLo = Lo;
		DiagHi = Hi;
		break;
	case 1:
	{
		const unsigned w = 1 + unsigned(R() % 12);
		DiagLo = (Lo > w ? Lo - w : 1);
		DiagHi = Hi + w;
		break;
	}
	case 2:
		DiagLo = 1 + unsigned(R() % Lo);
		DiagHi = Hi + unsigned(R() % (LA + LB - Hi));
		break;
	default:
		DiagLo = 1;
		DiagHi = LA + LB - 1;
		break;
	}
	if (DiagHi > LA + LB - 1)
		DiagHi = LA + LB - 1;
}

struct Mix
{
	const char *Name;
	const std::string Letters;
	double Rate;	// mutation rate of B from A; below 0, B independent of A
};

TestMatrix &WaveBandTest::MatrixFor(const Mix &m)
{
	return m.Letters == "AC" ? Ties : (m.Letters == "ACG" ? Fract :
	  (m.Letters.size() > 4 ? Amino : Nuc));
}

// Every runnable kernel's ViterbiWaveBand against ViterbiFastBand on one pair: the same
// path and the same score, bit for bit.
void ExpectSameAsFastBand(const std::string &A, const std::string &B, unsigned DiagLo,
  unsigned DiagHi, const AlnParams &AP, const std::string &What)
{
	const unsigned LA = unsigned(A.size());
	const unsigned LB = unsigned(B.size());
	PathData RefPath;
	const float RefScore = ViterbiFastBand(Bytes(A), LA, Bytes(B), LB, DiagLo, DiagHi, AP,
	  RefPath);
	const std::string Expected = PathStr(RefPath);
	for (DPKernel K : RunnableKernels())
	{
		KernelScope KS(K);
		PathData Path;
		const float Score = ViterbiWaveBand(Bytes(A), LA, Bytes(B), LB, DiagLo, DiagHi, AP, Path);
		ASSERT_EQ(PathStr(Path), Expected) << DPKernelName(K) << " " << What << " diags "
		  << DiagLo << ".." << DiagHi << " " << A << " / " << B;
		ASSERT_TRUE(SameFloat(Score, RefScore)) << DPKernelName(K) << " " << Score << " "
		  << RefScore;
	}
}

TEST_F(WaveBandTest, EqualsFastBand)
{
	const Mix Mixes[] =
	{
		{ "related", "ACGT", 0.04 },
		{ "distant", "ACGT", 0.15 },
		{ "random", "ACGT", -1 },
		{ "ties", "AC", 0.1 },
		{ "fract", "ACG", 0.08 },
		{ "amino", "ACDEFGHIKLMNPQRSTVWY", 0.06 },
	};
	std::mt19937 R(26);
	for (const Mix &m : Mixes)
	{
		TestMatrix &Mx = MatrixFor(m);
		for (unsigned n = 0; n < 160; ++n)
		{
			const unsigned L = 1 + unsigned(R() % (n < 40 ? 40 : 300));
			const std::string A = RandomSeq(R, m.Letters, L);
			const std::string B = (m.Rate < 0 ? RandomSeq(R, m.Letters, 1 + unsigned(R() % 300)) :
			  Mutate(R, m.Letters, A, m.Rate));
			if (B.empty())
				continue;
			const unsigned LA = unsigned(A.size());
			const unsigned LB = unsigned(B.size());
			const PenaltySet &Pen = PenaltySets[R() % (sizeof(PenaltySets)/sizeof(PenaltySets[0]))];
			AlnParams AP;
			AP.SubstMx = Mx.Rows;
			Pen.Apply(AP);
			unsigned DiagLo, DiagHi;
			RandomBand(R, LA, LB, DiagLo, DiagHi);
			ASSERT_NO_FATAL_FAILURE(ExpectSameAsFastBand(A, B, DiagLo, DiagHi, AP,
			  std::string(m.Name) + " " + Pen.Name));
		}
	}
}

// Bands of at most 16 diagonals, which the AVX-512 kernel takes a row at a time: every
// width from the corners' own up to 16, placed anywhere that holds both corners, long
// I chains along the rows (gaps in A) and short rows at either end of the matrix.
TEST_F(WaveBandTest, NarrowBandsEqualFastBand)
{
	const Mix Mixes[] =
	{
		{ "related", "ACGT", 0.04 },
		{ "distant", "ACGT", 0.2 },
		{ "ties", "AC", 0.1 },
		{ "fract", "ACG", 0.08 },
		// Negative fractional scores, whose sums round as they cross powers of two.
		{ "fract_far", "ACG", 0.6 },
		{ "amino", "ACDEFGHIKLMNPQRSTVWY", 0.06 },
	};
	std::mt19937 R(28);
	unsigned Tried = 0;
	for (const Mix &m : Mixes)
	{
		TestMatrix &Mx = MatrixFor(m);
		for (unsigned n = 0; n < 300; ++n)
		{
			const unsigned L = 1 + unsigned(R() % (n < 60 ? 40 : 300));
			const std::string A = RandomSeq(R, m.Letters, L);
			std::string B = Mutate(R, m.Letters, A, m.Rate);
			// A run of extra letters in B: a long I chain along the rows.
			if (n%3 == 0 && !B.empty())
				B.insert(R() % B.size(), RandomSeq(R, m.Letters, 1 + unsigned(R() % 12)));
			if (B.empty())
				continue;
			const unsigned LA = unsigned(A.size());
			const unsigned LB = unsigned(B.size());
			const unsigned Lo = (LA < LB ? LA : LB);
			const unsigned Hi = (LA < LB ? LB : LA);
			if (Hi - Lo + 1 > 16)
				continue;
			const unsigned Spare = 16 - (Hi - Lo + 1);
			const unsigned Width = Hi - Lo + 1 + (Spare == 0 ? 0 : unsigned(R() % (Spare + 1)));
			const unsigned Below = unsigned(R() % (Width - (Hi - Lo)));
			const unsigned DiagLo = (Lo > Below ? Lo - Below : 1);
			unsigned DiagHi = DiagLo + Width - 1;
			if (DiagHi > LA + LB - 1)
				DiagHi = LA + LB - 1;
			const PenaltySet &Pen = PenaltySets[R() % (sizeof(PenaltySets)/sizeof(PenaltySets[0]))];
			AlnParams AP;
			AP.SubstMx = Mx.Rows;
			Pen.Apply(AP);
			ASSERT_NO_FATAL_FAILURE(ExpectSameAsFastBand(A, B, DiagLo, DiagHi, AP,
			  std::string(m.Name) + " " + Pen.Name));
			++Tried;
		}
	}
	EXPECT_GT(Tried, 600u);
}

// Scores so large that a sum loses the last half of the gap extension: added one at a
// time, the extensions of a gap along a row round differently from their total added
// at once, so the row engine must take them one at a time here.
TEST_F(WaveBandTest, NarrowBandsWithRoundingSumsEqualFastBand)
{
	TestMatrix Big;
	Big.SetRandomInt("ACGT", -3, 2, 1, 29);
	for (unsigned x = 0; x < 256; ++x)
		for (unsigned y = 0; y < 256; ++y)
			Big.Rows[x][y] *= 4194305.0f;
	AlnParams AP;
	AP.SubstMx = Big.Rows;
	PenaltySets[0].Apply(AP);
	AP.ExtA = AP.ExtB = -1.5f;
	std::mt19937 R(30);
	for (unsigned n = 0; n < 300; ++n)
	{
		const std::string A = RandomSeq(R, "ACGT", 20 + unsigned(R() % 120));
		std::string B = Mutate(R, "ACGT", A, 0.3);
		if (B.empty())
			continue;
		const unsigned LA = unsigned(A.size());
		const unsigned LB = unsigned(B.size());
		const unsigned Lo = (LA < LB ? LA : LB);
		const unsigned Hi = (LA < LB ? LB : LA);
		if (Hi - Lo + 1 > 16)
			continue;
		const unsigned DiagLo = (Lo > 1 ? Lo - (16 - (Hi - Lo + 1))/2 : 1);
		unsigned DiagHi = DiagLo + 15;
		if (DiagHi > LA + LB - 1)
			DiagHi = LA + LB - 1;
		ASSERT_NO_FATAL_FAILURE(ExpectSameAsFastBand(A, B, DiagLo, DiagHi, AP, "big"));
	}
}

// The whole matrix as the band is the full engine.
TEST_F(WaveBandTest, WholeMatrixEqualsFull)
{
	std::mt19937 R(27);
	AlnParams AP;
	AP.SubstMx = Nuc.Rows;
	PenaltySets[0].Apply(AP);
	for (unsigned n = 0; n < 60; ++n)
	{
		const std::string A = RandomSeq(R, "ACGT", 1 + unsigned(R() % 200));
		const std::string B = Mutate(R, "ACGT", A, 0.1);
		if (B.empty())
			continue;
		const unsigned LA = unsigned(A.size());
		const unsigned LB = unsigned(B.size());
		PathData FPath;
		const float FScore = ViterbiFast(Bytes(A), LA, Bytes(B), LB, AP, FPath);
		for (DPKernel K : RunnableKernels())
		{
			KernelScope KS(K);
			PathData Path;
			const float Score = ViterbiWaveBand(Bytes(A), LA, Bytes(B), LB, 0, UINT_MAX, AP, Path);
			ASSERT_EQ(PathStr(Path), PathStr(FPath)) << DPKernelName(K) << " " << A << " / " << B;
			ASSERT_TRUE(SameFloat(Score, FScore));
		}
	}
}

} // namespace
