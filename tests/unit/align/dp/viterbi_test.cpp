// Global dynamic programming: worked examples, tie-breaking, empty sides, the cell
// limit, the band, and differential tests of every engine form against the plain
// reference engines on random pairs.

#include "align/dp/dp.h"
#include "align/dp/dpwork.h"
#include "dp_test_helpers.h"
#include "test_helpers.h"

#include <climits>

using namespace dptest;
using testing::ExitedWithCode;

namespace
{

class ViterbiTest : public testing::Test
{
protected:
	TestMatrix Nuc;
	AlnParams AP;

	void SetUp() override
	{
		Nuc.SetNucleo(1, -2);
		AP.SubstMx = Nuc.Rows;
		PenaltySets[0].Apply(AP);
	}
};

struct GlobalExample
{
	const char *A;
	const char *B;
	unsigned Band;	// UINT_MAX: full matrix
	const char *Path;
	float Score;
};

// Nucleotide defaults: match 1, mismatch -2, interior -10/-1, every end -0.5/-0.5.
const GlobalExample GlobalExamples[] =
{
	// The right-end D pays OpenBR.
	{ "ACGTT", "ACGT", UINT_MAX, "MMMMD", 3.5f },
	// Two end gaps would cost only -1, but a D is never followed by an I.
	{ "A", "C", UINT_MAX, "M", -2.0f },
	// IM and MI both score 0.5: the end prefers M over I.
	{ "A", "AA", UINT_MAX, "IM", 0.5f },
	// DM and MD both score 0.5: the end prefers M over D.
	{ "AA", "A", UINT_MAX, "DM", 0.5f },
	// IMI and MII both score 0: the bottom right-end I prefers extending on a tie.
	{ "A", "AAC", UINT_MAX, "MII", 0.0f },
	// An interior gap: 40 matches - 10 - 3 beats any placement of cheap end gaps.
	{ "AAAAAAAAAAAAAAAAAAAACCCCGGGGGGGGGGGGGGGGGGGG", "AAAAAAAAAAAAAAAAAAAAGGGGGGGGGGGGGGGGGGGG",
	  UINT_MAX, "MMMMMMMMMMMMMMMMMMMMDDDDMMMMMMMMMMMMMMMMMMMM", 27.0f },
	// Band 0 on equal lengths leaves only the main diagonal.
	{ "ACGTACGT", "AGGTTCGA", 0, "MMMMMMMM", -1.0f },
	// Band at least the shorter length: the full alignment.
	{ "ACGTT", "ACGT", 4, "MMMMD", 3.5f },
	// Empty sides: all I or all D with the left-end penalties.
	{ "", "ACG", UINT_MAX, "III", -1.5f },
	{ "ACG", "", UINT_MAX, "DDD", -1.5f },
	{ "", "", UINT_MAX, "", 0.0f },
	{ "", "ACG", 16, "III", -1.5f },
	{ "AC", "", 0, "DD", -1.0f },
};

TEST_F(ViterbiTest, WorkedExamples)
{
	for (DPKernel K : RunnableKernels())
	{
		KernelScope KS(K);
		for (const GlobalExample &e : GlobalExamples)
		{
			SCOPED_TRACE(std::string(DPKernelName(K)) + " " + e.A + " / " + e.B);
			const unsigned LA = unsigned(strlen(e.A));
			const unsigned LB = unsigned(strlen(e.B));
			PathData Path;
			float Score = (e.Band == UINT_MAX)
			  ? ViterbiFast(Bytes(e.A), LA, Bytes(e.B), LB, AP, Path)
			  : ViterbiFastBand(Bytes(e.A), LA, Bytes(e.B), LB, e.Band, AP, Path);
			EXPECT_EQ(PathStr(Path), e.Path);
			EXPECT_FLOAT_EQ(Score, e.Score);

			PathData SPath;
			float SScore = ViterbiSimple(Bytes(e.A), LA, Bytes(e.B), LB, AP, SPath);
			if (e.Band == UINT_MAX)
			{
				EXPECT_EQ(PathStr(SPath), e.Path);
				EXPECT_TRUE(SameFloat(SScore, Score));
			}
			EXPECT_TRUE(SameFloat(ScorePath(Bytes(e.A), LA, Bytes(e.B), LB, AP, e.Path), Score));
		}
	}
}

// Forbidden end gaps ("*E"): AC against A needs one end gap either way, so the
// alignment must go through a forbidden gap and still be a valid path.
TEST_F(ViterbiTest, ForbiddenEndGapsStillGiveAPath)
{
	PenaltySets[2].Apply(AP);
	for (DPKernel K : RunnableKernels())
	{
		KernelScope KS(K);
		PathData Path;
		float Score = ViterbiFast(Bytes("AC"), 2, Bytes("A"), 1, AP, Path);
		// DM and MD both score -9e9 in single precision; the end prefers M.
		EXPECT_EQ(PathStr(Path), "DM") << DPKernelName(K);
		EXPECT_EQ(Score, FORBIDDEN_GAP);

		PathData BPath;
		float BScore = ViterbiFastBand(Bytes("AC"), 2, Bytes("A"), 1, 16, AP, BPath);
		EXPECT_EQ(PathStr(BPath), "DM");
		EXPECT_EQ(BScore, FORBIDDEN_GAP);
	}
	PathData SPath;
	EXPECT_EQ(ViterbiSimple(Bytes("AC"), 2, Bytes("A"), 1, AP, SPath), FORBIDDEN_GAP);
	EXPECT_EQ(PathStr(SPath), "DM");
}

// Minus infinity stays far below any reachable score, and adding any penalty to it,
// the forbidden gap included, leaves it where it is.
TEST(DPConstants, MinusInfinityIsBelowEveryForbiddenPath)
{
	EXPECT_LT(MINUS_INFINITY, FORBIDDEN_GAP*1e8f);
	EXPECT_EQ(MINUS_INFINITY + FORBIDDEN_GAP, MINUS_INFINITY);
	EXPECT_EQ(MINUS_INFINITY + 1e6f, MINUS_INFINITY);
}

TEST_F(ViterbiTest, PathLettersCoverBothSequences)
{
	std::mt19937 R(11);
	for (unsigned n = 0; n < 50; ++n)
	{
		std::string A = RandomSeq(R, "ACGT", R() % 60);
		std::string B = RandomSeq(R, "ACGT", R() % 60);
		PathData Path;
		ViterbiFast(Bytes(A), unsigned(A.size()), Bytes(B), unsigned(B.size()), AP, Path);
		unsigned M = 0, D = 0, I = 0;
		for (const char *p = Path.Start; *p; ++p)
			(*p == 'M' ? M : (*p == 'D' ? D : I))++;
		EXPECT_EQ(M + D, A.size());
		EXPECT_EQ(M + I, B.size());
		EXPECT_EQ(std::string(Path.Start).find("DI"), std::string::npos);
		EXPECT_EQ(std::string(Path.Start).find("ID"), std::string::npos);
	}
}

// One random case of the differential tests.
struct DiffCase
{
	std::string A;
	std::string B;
	const PenaltySet *Pen;
	float **Mx;
};

std::vector<DiffCase> MakeDiffCases(unsigned Seed, unsigned Count, unsigned MaxLen,
  TestMatrix &Nuc, TestMatrix &Amino, TestMatrix &Ties, TestMatrix &Fract)
{
	std::mt19937 R(Seed);
	std::vector<DiffCase> Cases;
	const unsigned NPen = sizeof(PenaltySets)/sizeof(PenaltySets[0]);
	for (unsigned n = 0; n < Count; ++n)
	{
		DiffCase c;
		c.Pen = &PenaltySets[n % NPen];
		std::string Letters;
		switch ((n/NPen) % 4)
		{
		case 0: c.Mx = Nuc.Rows; Letters = "ACGT"; break;
		case 1: c.Mx = Amino.Rows; Letters = "ACDEFGHIKLMNPQRSTVWY"; break;
		case 2: c.Mx = Ties.Rows; Letters = "AC"; break;
		default: c.Mx = Fract.Rows; Letters = "ACG"; break;
		}
		// Lengths from 0, with a bias to short ones; half the pairs related.
		const unsigned LA = (R() % 4 == 0) ? R() % 8 : R() % (MaxLen + 1);
		c.A = RandomSeq(R, Letters, LA);
		if (R() % 2 == 0)
			c.B = Mutate(R, Letters, c.A, 0.1);
		else
			c.B = RandomSeq(R, Letters, (R() % 4 == 0) ? R() % 8 : R() % (MaxLen + 1));
		if (R() % 2)
			std::swap(c.A, c.B);
		Cases.push_back(c);
	}
	return Cases;
}

using ViterbiDiffTest = DiffMatrixTest;

// Every form of ViterbiFast gives the path and the score of ViterbiSimple, bit for
// bit, and ScorePath of that path is that score.
TEST_F(ViterbiDiffTest, FastEqualsSimple)
{
	std::vector<DiffCase> Cases = MakeDiffCases(1, 420, 300, Nuc, Amino, Ties, Fract);
	for (const DiffCase &c : Cases)
	{
		AlnParams AP;
		AP.SubstMx = c.Mx;
		c.Pen->Apply(AP);
		const unsigned LA = unsigned(c.A.size());
		const unsigned LB = unsigned(c.B.size());
		PathData SPath;
		const float SScore = ViterbiSimple(Bytes(c.A), LA, Bytes(c.B), LB, AP, SPath);
		const std::string Expected = PathStr(SPath);
		ASSERT_TRUE(SameFloat(ScorePath(Bytes(c.A), LA, Bytes(c.B), LB, AP, SPath.Start), SScore))
		  << c.Pen->Name << " " << c.A << " / " << c.B;
		for (DPKernel K : RunnableKernels())
		{
			KernelScope KS(K);
			PathData Path;
			const float Score = ViterbiFast(Bytes(c.A), LA, Bytes(c.B), LB, AP, Path);
			ASSERT_EQ(PathStr(Path), Expected) << DPKernelName(K) << " " << c.Pen->Name
			  << " " << c.A << " / " << c.B;
			ASSERT_TRUE(SameFloat(Score, SScore)) << DPKernelName(K) << " " << Score << " "
			  << SScore;
		}
	}
}

// The exhaustive engine: on small inputs every form's score is the best ScorePath
// over all paths, bit for bit.
TEST_F(ViterbiDiffTest, ScoresEqualBrute)
{
	std::vector<DiffCase> Cases = MakeDiffCases(2, 280, 5, Nuc, Amino, Ties, Fract);
	for (const DiffCase &c : Cases)
	{
		AlnParams AP;
		AP.SubstMx = c.Mx;
		c.Pen->Apply(AP);
		const unsigned LA = unsigned(c.A.size());
		const unsigned LB = unsigned(c.B.size());
		PathData BPath;
		const float BScore = ViterbiBrute(Bytes(c.A), LA, Bytes(c.B), LB, UINT_MAX, UINT_MAX,
		  AP, BPath);
		EXPECT_TRUE(SameFloat(ScorePath(Bytes(c.A), LA, Bytes(c.B), LB, AP, BPath.Start), BScore));
		for (DPKernel K : RunnableKernels())
		{
			KernelScope KS(K);
			PathData Path;
			const float Score = ViterbiFast(Bytes(c.A), LA, Bytes(c.B), LB, AP, Path);
			ASSERT_TRUE(SameFloat(Score, BScore)) << DPKernelName(K) << " " << c.Pen->Name
			  << " " << c.A << " / " << c.B << " fast " << Score << " brute " << BScore;
		}
		PathData SPath;
		EXPECT_TRUE(SameFloat(ViterbiSimple(Bytes(c.A), LA, Bytes(c.B), LB, AP, SPath), BScore));
	}
}

// With a band at least the shorter length (or a huge one, which must not wrap) the
// banded engine is the full one.
TEST_F(ViterbiDiffTest, WideBandEqualsFull)
{
	std::vector<DiffCase> Cases = MakeDiffCases(3, 140, 200, Nuc, Amino, Ties, Fract);
	std::mt19937 R(3);
	for (const DiffCase &c : Cases)
	{
		AlnParams AP;
		AP.SubstMx = c.Mx;
		c.Pen->Apply(AP);
		const unsigned LA = unsigned(c.A.size());
		const unsigned LB = unsigned(c.B.size());
		PathData FPath;
		const float FScore = ViterbiFast(Bytes(c.A), LA, Bytes(c.B), LB, AP, FPath);
		const unsigned m = (LA < LB ? LA : LB);
		for (unsigned Band : { m, m + unsigned(R() % 5), UINT_MAX - 1, UINT_MAX })
		{
			PathData Path;
			const float Score = ViterbiFastBand(Bytes(c.A), LA, Bytes(c.B), LB, Band, AP, Path);
			ASSERT_EQ(PathStr(Path), PathStr(FPath)) << "band " << Band << " " << c.A << " / " << c.B;
			ASSERT_TRUE(SameFloat(Score, FScore));
		}
	}
}

// On random diagonal ranges holding both corner cells, the banded engine equals the
// banded reference engine, and its paths stay inside the band.
TEST_F(ViterbiDiffTest, BandEqualsSimpleBand)
{
	std::vector<DiffCase> Cases = MakeDiffCases(4, 420, 150, Nuc, Amino, Ties, Fract);
	std::mt19937 R(4);
	for (const DiffCase &c : Cases)
	{
		const unsigned LA = unsigned(c.A.size());
		const unsigned LB = unsigned(c.B.size());
		if (LA == 0 || LB == 0)
			continue;
		AlnParams AP;
		AP.SubstMx = c.Mx;
		c.Pen->Apply(AP);
		const unsigned Lo = (LA < LB ? LA : LB);
		const unsigned Hi = (LA < LB ? LB : LA);
		const unsigned DiagLo = 1 + unsigned(R() % Lo);
		const unsigned DiagHi = Hi + unsigned(R() % (LA + LB - Hi));
		PathData SPath;
		const float SScore = ViterbiSimpleBand(Bytes(c.A), LA, Bytes(c.B), LB, AP, DiagLo,
		  DiagHi, SPath);
		PathData Path;
		const float Score = ViterbiFastBand(Bytes(c.A), LA, Bytes(c.B), LB, DiagLo, DiagHi, AP,
		  Path);
		ASSERT_EQ(PathStr(Path), PathStr(SPath)) << c.Pen->Name << " diags " << DiagLo << ".."
		  << DiagHi << " " << c.A << " / " << c.B;
		ASSERT_TRUE(SameFloat(Score, SScore));
		ASSERT_TRUE(SameFloat(ScorePath(Bytes(c.A), LA, Bytes(c.B), LB, AP, Path.Start), Score));
		unsigned PLo, PHi;
		GetPathDiagRange(LA, LB, Path.Start, PLo, PHi);
		if (PLo != UINT_MAX)
		{
			EXPECT_GE(PLo, DiagLo);
			EXPECT_LE(PHi, DiagHi);
		}
	}
}

// The band radius in diagonals, saturating for a huge band.
TEST(ViterbiBand, RadiusToDiagonals)
{
	struct { unsigned LA, LB, Band, Lo, Hi; } Cases[] =
	{
		{ 100, 1000000, 16, 84, 1000016 },
		{ 1000000, 100, 16, 84, 1000016 },
		{ 10, 10, 0, 10, 10 },
		{ 10, 12, 3, 7, 15 },
		{ 10, 12, 10, 1, 21 },
		{ 10, 12, 50, 1, 21 },
		{ 10, 12, UINT_MAX, 1, 21 },
		{ 4000000000u, 200000000u, UINT_MAX, 1, 4199999999u },
	};
	for (auto &c : Cases)
	{
		unsigned Lo, Hi;
		GetBandDiags(c.LA, c.LB, c.Band, Lo, Hi);
		EXPECT_EQ(Lo, c.Lo) << c.LA << " " << c.LB << " " << c.Band;
		EXPECT_EQ(Hi, c.Hi) << c.LA << " " << c.LB << " " << c.Band;
	}
}

// A 100-letter query against a 1,000,000-letter target with the default band, and two
// 1,000,000-letter sequences: only the band is stored, never a square of the longer
// length (10^12 bytes).
TEST_F(ViterbiTest, BandStoresOnlyTheBand)
{
	std::mt19937 R(21);
	std::string Long = RandomSeq(R, "ACGT", 1000000);
	std::string Short = Long.substr(500000, 100);
	PathData Path;
	float Score = ViterbiFastBand(Bytes(Short), 100, Bytes(Long), 1000000, 16, AP, Path);
	EXPECT_EQ(strlen(Path.Start), 1000000u);
	EXPECT_TRUE(SameFloat(ScorePath(Bytes(Short), 100, Bytes(Long), 1000000, AP, Path.Start), Score));
	// The query found where it came from: one end gap each side, 100 matches.
	EXPECT_EQ(std::string(Path.Start).find(std::string(100, 'M')), 500000u);
	EXPECT_FLOAT_EQ(Score, 100.0f - 0.5f*(1000000 - 100));
	EXPECT_LT(GetAllocStats(ALLOC_dpmem).Bytes, int64_t(400) << 20);

	// The full engine in its scalar and vector forms: 10^8 cells, one byte each.
	for (DPKernel K : { DPK_Scalar, DPK_Auto })
	{
		KernelScope KS(K);
		PathData FPath;
		EXPECT_TRUE(SameFloat(ViterbiFast(Bytes(Short), 100, Bytes(Long), 1000000, AP, FPath), Score));
		EXPECT_STREQ(FPath.Start, Path.Start);
	}
	EXPECT_LT(g_TBBit.GetBytes(), uint64_t(200) << 20);

	// Substitutions only, so the band is 33 diagonals wide.
	std::string Other = Long;
	for (unsigned k = 0; k < 2000; ++k)
		Other[R() % Other.size()] = "ACGT"[R() % 4];
	PathData Path2;
	float Score2 = ViterbiFastBand(Bytes(Long), 1000000, Bytes(Other), unsigned(Other.size()),
	  16, AP, Path2);
	EXPECT_TRUE(SameFloat(ScorePath(Bytes(Long), 1000000, Bytes(Other), unsigned(Other.size()),
	  AP, Path2.Start), Score2));
	EXPECT_LT(GetAllocStats(ALLOC_dpmem).Bytes, int64_t(400) << 20);
}

// The traceback matrix is (LA+1) x (LB+1), never a square of the longer length, and
// a long-and-thin call after a thin-and-long one does not keep both lengths.
TEST(DPWorkArea, TracebackMatrixIsRectangular)
{
	AllocTBBit(3, 50000);
	EXPECT_GE(g_TBBit.m_RowCount, 4u);
	EXPECT_GE(g_TBBit.m_ColCount, 50001u);
	EXPECT_LT(uint64_t(g_TBBit.m_AllocatedRowCount), 50000u);
	EXPECT_GE(g_DPRowCapacity, 50000u);

	AllocTBBit(10, 10000000);
	EXPECT_LT(g_TBBit.GetBytes(), uint64_t(400) << 20);
	AllocTBBit(10000000, 10);
	EXPECT_LT(g_TBBit.GetBytes(), uint64_t(400) << 20);
	EXPECT_EQ(g_TBBit.m_RowCount, 10000001u);
	AllocTBBit(1, 1);
}

class ViterbiDeathTest : public ViterbiTest
{
protected:
	void SetUp() override
	{
		ViterbiTest::SetUp();
	}
};

// Exactly 100,000,000 cells are accepted; one more, or a product that wraps in 32
// bits, ends the run before anything is allocated.
TEST_F(ViterbiDeathTest, CellLimit)
{
	std::string A(17, 'A');
	std::string B(5882353, 'C');
	EXPECT_EXIT(ViterbiFast(Bytes(A), 17, Bytes(B), 5882353, AP, *new PathData), ExitedWithCode(1),
	  vxtest::FatalMessage("ViterbiFast, too long LA=17, LB=5882353"));
	std::string W1(65536, 'A'), W2(65537, 'A');
	EXPECT_EXIT(ViterbiFast(Bytes(W1), 65536, Bytes(W2), 65537, AP, *new PathData), ExitedWithCode(1),
	  vxtest::FatalMessage("ViterbiFast, too long LA=65536, LB=65537"));
	EXPECT_EXIT(ViterbiSimple(Bytes(A), 17, Bytes(B), 5882353, AP, *new PathData), ExitedWithCode(1),
	  vxtest::FatalMessage("ViterbiSimple, too long LA=17, LB=5882353"));

	std::mt19937 R(5);
	std::string X = RandomSeq(R, "ACGT", 10000);
	std::string Y = Mutate(R, "ACGT", X, 0.05).substr(0, 10000);
	Y.resize(10000, 'A');
	PathData Path;
	float Score = ViterbiFast(Bytes(X), 10000, Bytes(Y), 10000, AP, Path);
	EXPECT_TRUE(SameFloat(ScorePath(Bytes(X), 10000, Bytes(Y), 10000, AP, Path.Start), Score));
}

TEST_F(ViterbiDeathTest, BadTracebackState)
{
	AllocTBBit(1, 1);
	EXPECT_EXIT(TraceBackBit(1, 1, 'X', *new PathData), ExitedWithCode(1),
	  vxtest::FatalMessage("TraceBackBit, invalid state X"));
}

TEST_F(ViterbiDeathTest, BandMustHoldBothCorners)
{
	EXPECT_EXIT(ViterbiFastBand(Bytes("ACGT"), 4, Bytes("ACGT"), 4, 5, 7, AP, *new PathData),
	  ExitedWithCode(1), testing::ContainsRegex("assert failed: Box.InBox\\(0, 0\\)"));
	EXPECT_EXIT(ViterbiFastBand(Bytes("ACGT"), 4, Bytes("ACGT"), 4, 3, 2, AP, *new PathData),
	  ExitedWithCode(1), testing::ContainsRegex("assert failed: DiagLo <= DiagHi"));
}

// ScorePath of hand-made paths: which penalty each gap column pays.
TEST_F(ViterbiTest, ScorePathPenaltyFamilies)
{
	PenaltySets[1].Apply(AP);	// asymmetric: every family distinct
	struct { const char *A, *B, *Path; float Expected; } Cases[] =
	{
		{ "", "", "", 0 },
		{ "AC", "AC", "MM", 2 },
		{ "AC", "", "DD", -2 + -1 },					// OpenBL, ExtBL
		{ "", "AC", "II", -1 + -0.5f },				// OpenAL, ExtAL
		{ "AAA", "A", "MDD", 1 + -0.5f + -0.5f },		// OpenBR, ExtBR
		{ "A", "AAA", "MII", 1 + -3 + -0.25f },		// OpenAR, ExtAR
		{ "AAAA", "AA", "MDDM", 1 + -5 + -1 + 1 },		// OpenB, ExtB
		{ "AA", "AAAA", "MIIM", 1 + -7 + -2 + 1 },		// OpenA, ExtA
		{ "AAAA", "AA", "DMDM", -2 + 1 + -5 + 1 },
	};
	for (auto &c : Cases)
		EXPECT_FLOAT_EQ(ScorePath(Bytes(c.A), unsigned(strlen(c.A)), Bytes(c.B),
		  unsigned(strlen(c.B)), AP, c.Path), c.Expected) << c.Path;
}

TEST_F(ViterbiDeathTest, ScorePathRefusesAnIPastTheEnd)
{
	EXPECT_EXIT(ScorePath(Bytes("A"), 1, Bytes("A"), 1, AP, "MI"), ExitedWithCode(1),
	  testing::ContainsRegex("assert failed: j < LB"));
	EXPECT_EXIT(ScorePath(Bytes("A"), 1, Bytes("A"), 1, AP, "MX"), ExitedWithCode(1),
	  testing::ContainsRegex("assert failed: false"));
}

} // namespace
