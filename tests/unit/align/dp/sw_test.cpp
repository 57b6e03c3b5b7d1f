// Local dynamic programming: SWFast in every form against the reference SWSimple,
// the score-only SWFastNTB, SWUngapped against its re-summing reference, worked
// examples, empty sides and the cell limit.

#include "align/dp/dp.h"
#include "align/highscorepair.h"
#include "dp_test_helpers.h"
#include "seq/seqdata.h"
#include "test_helpers.h"

#include <climits>

using namespace dptest;
using testing::ExitedWithCode;

namespace
{

class SWTest : public testing::Test
{
protected:
	TestMatrix Nuc;
	AlnParams AP;

	void SetUp() override
	{
		Nuc.SetNucleo(1, -2);
		AP.SubstMx = Nuc.Rows;
		PenaltySets[0].Apply(AP);	// local -10/-1
	}
};

struct LocalExample
{
	const char *A;
	const char *B;
	const char *Path;	// null: no alignment
	float Score;
	unsigned Loi, Loj, Leni, Lenj;
};

const LocalExample LocalExamples[] =
{
	{ "ACGTACGT", "TTACGTTT", "MMMMM", 5, 3, 1, 5, 5 },
	// No positive pair: score 0 and nothing else written.
	{ "AAAA", "CCCC", nullptr, 0, 0, 0, 0, 0 },
	// Two equal best cells: the first in row order ends the alignment.
	{ "ACTTTAC", "AC", "MM", 2, 0, 0, 2, 2 },
	{ "AC", "ACTTAC", "MM", 2, 0, 0, 2, 2 },
	// A gap inside: 60 matches - 10 - 7 beat running through the Ts ungapped (36).
	{ "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAATTTTTTTTCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC",
	  "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAACCCCCCCCCCCCCCCCCCCCCCCCCCCCCC",
	  "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMDDDDDDDDMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", 43, 0, 0, 68, 60 },
	// Empty sides.
	{ "", "ACGT", nullptr, 0, 0, 0, 0, 0 },
	{ "ACGT", "", nullptr, 0, 0, 0, 0, 0 },
};

TEST_F(SWTest, WorkedExamples)
{
	GlobalMatrixScope GS(Nuc.Rows);
	for (DPKernel K : RunnableKernels())
	{
		KernelScope KS(K);
		for (const LocalExample &e : LocalExamples)
		{
			SCOPED_TRACE(std::string(DPKernelName(K)) + " " + e.A + " / " + e.B);
			const unsigned LA = unsigned(strlen(e.A));
			const unsigned LB = unsigned(strlen(e.B));
			PathData Path;
			unsigned Loi = 77, Loj = 77, Leni = 77, Lenj = 77;
			float Score = SWFast(Bytes(e.A), LA, Bytes(e.B), LB, AP, Loi, Loj, Leni, Lenj, Path);
			EXPECT_EQ(Score, e.Score);
			EXPECT_EQ(Leni, e.Leni);
			EXPECT_EQ(Lenj, e.Lenj);
			if (e.Path == nullptr)
			{
				EXPECT_EQ(Path.Start, nullptr);
				EXPECT_EQ(Path.Buffer, nullptr);
				EXPECT_EQ(Loi, 77u);
				EXPECT_EQ(Loj, 77u);
			}
			else
			{
				EXPECT_EQ(PathStr(Path), e.Path);
				EXPECT_EQ(Loi, e.Loi);
				EXPECT_EQ(Loj, e.Loj);
			}
			EXPECT_EQ(SWFastNTB(Bytes(e.A), LA, Bytes(e.B), LB, AP), e.Score);

			PathData SPath;
			unsigned SLoi = 0, SLoj = 0, SLeni = 0, SLenj = 0;
			EXPECT_EQ(SWSimple(Bytes(e.A), LA, Bytes(e.B), LB, AP, SLoi, SLoj, SLeni, SLenj,
			  SPath), e.Score);
			if (e.Path != nullptr)
			{
				EXPECT_EQ(PathStr(SPath), e.Path);
			}
		}
	}
}

TEST_F(SWTest, WrappersFillTheHSP)
{
	SeqData A, B;
	A.Seq = Bytes("ACGTACGT");
	A.L = 8;
	B.Seq = Bytes("TTACGTTT");
	B.L = 8;
	HSP H;
	PathData Path;
	SWFastAP(A, B, AP, H, Path);
	EXPECT_EQ(H.Loi, 3u);
	EXPECT_EQ(H.Loj, 1u);
	EXPECT_EQ(H.Leni, 5u);
	EXPECT_EQ(H.Lenj, 5u);
	EXPECT_EQ(H.Score, 5.0f);

	GlobalMatrixScope GS(Nuc.Rows);
	HSP H2;
	PathData Path2;
	SWSimpleSD(A, B, AP, H2, Path2);
	EXPECT_EQ(H2.Loi, 3u);
	EXPECT_EQ(H2.Lenj, 5u);
	EXPECT_EQ(PathStr(Path2), "MMMMM");

	HSP H3;
	SeqData C, D;
	C.Seq = Bytes("GGGACGTGGG");
	C.L = 10;
	D.Seq = Bytes("TTTACGTTTT");
	D.L = 10;
	EXPECT_EQ(SWUngappedSD(C, D, AP, H3), 4u);
	EXPECT_EQ(H3.Loi, 3u);
	EXPECT_EQ(H3.Loj, 3u);
	EXPECT_EQ(H3.Leni, 4u);
	EXPECT_EQ(H3.Lenj, 4u);
	EXPECT_EQ(H3.Score, 4.0f);
}

using SWDiffTest = DiffMatrixTest;

// Every form of SWFast gives the path, rectangle and score of SWSimple, bit for bit;
// the path starts and ends with M and its local score is the engine's score; the
// score-only engine agrees.
TEST_F(SWDiffTest, FastEqualsSimple)
{
	std::mt19937 R(7);
	const unsigned NPen = sizeof(PenaltySets)/sizeof(PenaltySets[0]);
	for (unsigned n = 0; n < 420; ++n)
	{
		const PenaltySet &Pen = PenaltySets[n % NPen];
		float **Mx = nullptr;
		std::string Letters;
		switch ((n/NPen) % 4)
		{
		case 0: Mx = Nuc.Rows; Letters = "ACGT"; break;
		case 1: Mx = Amino.Rows; Letters = "ACDEFGHIKLMNPQRSTVWY"; break;
		case 2: Mx = Ties.Rows; Letters = "AC"; break;
		default: Mx = Fract.Rows; Letters = "ACG"; break;
		}
		std::string A = RandomSeq(R, Letters, (R() % 4 == 0) ? R() % 8 : R() % 301);
		std::string B = (R() % 2) ? Mutate(R, Letters, RandomSeq(R, Letters, R() % 40) + A, 0.1)
		  : RandomSeq(R, Letters, R() % 301);
		if (R() % 2)
			std::swap(A, B);
		const unsigned LA = unsigned(A.size());
		const unsigned LB = unsigned(B.size());

		AlnParams AP;
		AP.SubstMx = Mx;
		Pen.Apply(AP);
		GlobalMatrixScope GS(Mx);
		PathData SPath;
		unsigned SLoi = 0, SLoj = 0, SLeni = 0, SLenj = 0;
		const float SScore = SWSimple(Bytes(A), LA, Bytes(B), LB, AP, SLoi, SLoj, SLeni, SLenj,
		  SPath);
		const std::string Expected = (SScore == 0 ? std::string("<null>") : PathStr(SPath));
		if (SScore > 0)
		{
			ASSERT_EQ(Expected.front(), 'M');
			ASSERT_EQ(Expected.back(), 'M');
			ASSERT_TRUE(SameFloat(AP.ScorePath(Bytes(A) + SLoi, Bytes(B) + SLoj, SPath.Start),
			  SScore));
		}
		ASSERT_TRUE(SameFloat(SWFastNTB(Bytes(A), LA, Bytes(B), LB, AP), SScore));
		for (DPKernel K : RunnableKernels())
		{
			KernelScope KS(K);
			PathData Path;
			unsigned Loi = 0, Loj = 0, Leni = 0, Lenj = 0;
			const float Score = SWFast(Bytes(A), LA, Bytes(B), LB, AP, Loi, Loj, Leni, Lenj, Path);
			const std::string Trace = std::string(DPKernelName(K)) + " " + Pen.Name + " " + A +
			  " / " + B;
			ASSERT_TRUE(SameFloat(Score, SScore)) << Trace;
			ASSERT_EQ(PathStr(Path), Expected) << Trace;
			ASSERT_EQ(Leni, SLeni) << Trace;
			ASSERT_EQ(Lenj, SLenj) << Trace;
			if (Score > 0)
			{
				ASSERT_EQ(Loi, SLoi) << Trace;
				ASSERT_EQ(Loj, SLoj) << Trace;
			}
		}
	}
}

TEST(SWUngapped, WorkedExample)
{
	TestMatrix Nuc;
	Nuc.SetNucleo(1, -2);
	unsigned Loi = 0, Loj = 0, Len = 0;
	EXPECT_EQ(SWUngapped(Bytes("GGGACGTGGG"), 10, Bytes("TTTACGTTTT"), 10, Nuc.Rows, Loi, Loj,
	  Len), 4.0f);
	EXPECT_EQ(Loi, 3u);
	EXPECT_EQ(Loj, 3u);
	EXPECT_EQ(Len, 4u);

	// Nothing positive, or an empty side: 0 and the outputs left alone.
	Loi = Loj = Len = 9;
	EXPECT_EQ(SWUngapped(Bytes("AAA"), 3, Bytes("CCC"), 3, Nuc.Rows, Loi, Loj, Len), 0.0f);
	EXPECT_EQ(SWUngapped(Bytes(""), 0, Bytes("CCC"), 3, Nuc.Rows, Loi, Loj, Len), 0.0f);
	EXPECT_EQ(SWUngapped(Bytes("AAA"), 3, Bytes(""), 0, Nuc.Rows, Loi, Loj, Len), 0.0f);
	EXPECT_EQ(Loi, 9u);
	EXPECT_EQ(Len, 9u);
}

// With integer scores the carried start and the re-summed start are the same segment.
TEST(SWUngapped, AgreesWithResumOnIntegerScores)
{
	TestMatrix Nuc, Amino, Ties;
	Nuc.SetNucleo(1, -2);
	Amino.SetBLOSUM62Copy();
	Ties.SetRandomInt("AC", -2, 2, 1, 3);
	std::mt19937 R(8);
	for (unsigned n = 0; n < 600; ++n)
	{
		float **Mx = (n % 3 == 0 ? Nuc.Rows : (n % 3 == 1 ? Amino.Rows : Ties.Rows));
		const std::string Letters = (n % 3 == 0 ? "ACGT" : (n % 3 == 1 ? "ACDEFGHIKLMNPQRSTVWY" : "AC"));
		std::string A = RandomSeq(R, Letters, R() % 200);
		std::string B = (R() % 2) ? Mutate(R, Letters, A, 0.15) : RandomSeq(R, Letters, R() % 200);
		unsigned Loi = 0, Loj = 0, Len = 0, RLoi = 0, RLoj = 0, RLen = 0;
		const float S = SWUngapped(Bytes(A), unsigned(A.size()), Bytes(B), unsigned(B.size()), Mx,
		  Loi, Loj, Len);
		const float RS = SWUngappedResum(Bytes(A), unsigned(A.size()), Bytes(B),
		  unsigned(B.size()), Mx, RLoi, RLoj, RLen);
		ASSERT_TRUE(SameFloat(S, RS));
		if (S > 0)
		{
			ASSERT_EQ(Loi, RLoi) << A << " / " << B;
			ASSERT_EQ(Loj, RLoj);
			ASSERT_EQ(Len, RLen);
		}
	}
}

// Fractional scores: a first column worth 0.0005 is within the old tolerance, so
// re-summing stops one column short and returns a segment that does not score the
// reported best. The carried start returns the segment whose sum is the score.
TEST(SWUngapped, CarriedStartIsRightOnFractionalScores)
{
	TestMatrix Mx;
	Mx.Set('X', 'X', 0.0005f);
	Mx.Set('Y', 'Y', 1.0f);
	Mx.Set('X', 'Y', -5.0f);
	Mx.Set('Y', 'X', -5.0f);
	unsigned Loi = 9, Loj = 9, Len = 9;
	const float S = SWUngapped(Bytes("XY"), 2, Bytes("XY"), 2, Mx.Rows, Loi, Loj, Len);
	EXPECT_EQ(S, 0.0005f + 1.0f);
	EXPECT_EQ(Loi, 0u);
	EXPECT_EQ(Loj, 0u);
	EXPECT_EQ(Len, 2u);

	unsigned RLoi = 9, RLoj = 9, RLen = 9;
	const float RS = SWUngappedResum(Bytes("XY"), 2, Bytes("XY"), 2, Mx.Rows, RLoi, RLoj, RLen);
	EXPECT_EQ(RS, S);
	EXPECT_EQ(RLoi, 1u);
	EXPECT_EQ(RLen, 1u);

	// On random fractional scores the returned segment, summed forward, is the score.
	TestMatrix F;
	F.SetRandomFract("ACG", 4);
	std::mt19937 R(9);
	for (unsigned n = 0; n < 300; ++n)
	{
		std::string A = RandomSeq(R, "ACG", R() % 150);
		std::string B = RandomSeq(R, "ACG", R() % 150);
		const float Score = SWUngapped(Bytes(A), unsigned(A.size()), Bytes(B), unsigned(B.size()),
		  F.Rows, Loi, Loj, Len);
		if (Score == 0)
			continue;
		float Sum = 0;
		for (unsigned k = 0; k < Len; ++k)
			Sum = F.Rows[byte(A[Loi + k])][byte(B[Loj + k])] + Sum;
		ASSERT_TRUE(SameFloat(Sum, Score)) << A << " / " << B;
	}
}

class SWDeathTest : public SWTest
{
protected:
	void SetUp() override
	{
		SWTest::SetUp();
	}
};

// Exactly 100,000,000 cells are accepted; one more, or a product that wraps in 32
// bits, ends the run.
TEST_F(SWDeathTest, CellLimit)
{
	std::string A(17, 'A');
	std::string B(5882353, 'C');
	unsigned a, b, c, d;
	EXPECT_EXIT(SWFast(Bytes(A), 17, Bytes(B), 5882353, AP, a, b, c, d, *new PathData),
	  ExitedWithCode(1), vxtest::FatalMessage("SWFast, too long LA=17, LB=5882353"));
	std::string W1(65536, 'A'), W2(65537, 'A');
	EXPECT_EXIT(SWFast(Bytes(W1), 65536, Bytes(W2), 65537, AP, a, b, c, d, *new PathData),
	  ExitedWithCode(1), vxtest::FatalMessage("SWFast, too long LA=65536, LB=65537"));
	EXPECT_EXIT(SWFastNTB(Bytes(A), 17, Bytes(B), 5882353, AP), ExitedWithCode(1),
	  vxtest::FatalMessage("SWFastNTB, too long LA=17, LB=5882353"));

	std::mt19937 R(6);
	std::string X = RandomSeq(R, "ACGT", 10000);
	// One draw a statement: the operands of one expression are evaluated in an order
	// each compiler chooses. The tail comes first, which gives the pair the expected
	// alignment below was worked out for.
	const std::string Tail = RandomSeq(R, "ACGT", 4000);
	const std::string Head = RandomSeq(R, "ACGT", 4000);
	std::string Y = Head + X.substr(2000, 2000) + Tail;
	PathData Path;
	unsigned Loi = 0, Loj = 0, Leni = 0, Lenj = 0;
	EXPECT_EQ(SWFast(Bytes(X), 10000, Bytes(Y), 10000, AP, Loi, Loj, Leni, Lenj, Path), 2000.0f);
	EXPECT_EQ(Loi, 2000u);
	EXPECT_EQ(Loj, 4000u);
	EXPECT_EQ(PathStr(Path), std::string(2000, 'M'));
}

} // namespace
