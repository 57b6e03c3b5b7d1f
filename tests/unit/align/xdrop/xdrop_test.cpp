// X-drop extension: worked drop examples, the fast engine against its full-matrix
// reference on random inputs, agreement with full local dynamic programming when the
// drop limit is out of reach, the anchor bookkeeping, the free-gap warning and memory
// reuse.

#include "align/dp/dp.h"
#include "align/pathinfo.h"
#include "align/xdrop/xdrop.h"
#include "dp_test_helpers.h"
#include "runtime/myutils.h"
#include "test_helpers.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

using namespace dptest;
using testing::ExitedWithCode;

namespace
{

const float NO_DROP = 1e6f;

class XDropTest : public testing::Test
{
protected:
	TestMatrix Nuc;
	AlnParams AP;
	XDPMem Mem;

	void SetUp() override
	{
		// +2/-3, gap open 5, extension 1.
		Nuc.SetNucleo(2, -3);
		AP.SubstMx = Nuc.Rows;
		AP.LocalOpen = -5;
		AP.LocalExt = -1;
	}
};

struct FwdExample
{
	const char *Why;
	const char *A;
	const char *B;
	float X;
	float Score;
	unsigned Leni, Lenj;
	const char *Path;	// null: no path
};

// P = ACGTTGCAAC matches itself (20); A has an extra T before Q = CAGCAGCAGC, and Q
// shifted by one never matches itself, so the only way on is a one-column gap
// costing 5 that the 10 matches of Q repay (35).
const FwdExample FwdExamples[] =
{
	{ "gap within X of the best is found", "ACGTTGCAACTCAGCAGCAGC", "ACGTTGCAACCAGCAGCAGC",
	  6, 35, 21, 20, "MMMMMMMMMMDMMMMMMMMMM" },
	{ "gap whose opening alone drops X is not", "ACGTTGCAACTCAGCAGCAGC",
	  "ACGTTGCAACCAGCAGCAGC", 5, 20, 10, 10, "MMMMMMMMMM" },
	{ "the same gap on the B side", "ACGTTGCAACCAGCAGCAGC", "ACGTTGCAACTCAGCAGCAGC",
	  6, 35, 20, 21, "MMMMMMMMMMIMMMMMMMMMM" },
	// N scores 0 against anything: (1, 1) and (2, 2) both reach 4.
	{ "equal best scores: first cell in row order", "ACNT", "ACNA", NO_DROP, 4, 2, 2, "MM" },
	{ "nothing beyond the fixed column scores higher", "ATTTT", "AGGGG", NO_DROP, 2, 1, 1,
	  "M" },
	{ "one letter of A: the fixed column alone", "G", "GGGG", NO_DROP, 2, 1, 1, "M" },
	{ "one letter of B: its score whatever the sign", "ACGT", "T", NO_DROP, -3, 1, 1, "M" },
	{ "a non-positive best gives no path", "AC", "TG", NO_DROP, 0, 0, 0, nullptr },
	{ "a gap right after the fixed column", "ATCGTACGTA", "ACGTACGTA", NO_DROP, 13, 10, 9,
	  "MDMMMMMMMM" },
	{ "drop limit 0 keeps the fixed column only", "ACGT", "ACGT", 0, 2, 1, 1, "M" },
};

TEST_F(XDropTest, ForwardExamples)
{
	for (const FwdExample &E : FwdExamples)
	{
		for (int Engine = 0; Engine < 2; ++Engine)
		{
			PathData PD;
			unsigned Leni = 99, Lenj = 99;
			const unsigned LA = unsigned(strlen(E.A));
			const unsigned LB = unsigned(strlen(E.B));
			const float Score = (Engine == 0) ?
			  XDropFwdFast(Mem, Bytes(E.A), LA, Bytes(E.B), LB, AP, E.X, Leni, Lenj, PD) :
			  XDropFwdSimple(Bytes(E.A), LA, Bytes(E.B), LB, AP, E.X, Leni, Lenj, PD);
			const std::string Trace = std::string(E.Why) + (Engine == 0 ? " (fast)" : " (simple)");
			EXPECT_EQ(Score, E.Score) << Trace;
			EXPECT_EQ(Leni, E.Leni) << Trace;
			EXPECT_EQ(Lenj, E.Lenj) << Trace;
			EXPECT_EQ(PathStr(PD), E.Path ? E.Path : "<null>") << Trace;
		}
	}
}

struct AnchorExample
{
	const char *Why;
	const char *A;
	const char *B;
	unsigned AncLoi, AncLoj, AncLen;
	float X;
	float Score;
	unsigned Loi, Loj, Leni, Lenj;
	const char *Path;
};

const AnchorExample AnchorExamples[] =
{
	{ "anchor of 0 columns", "ACGT", "ACGT", 1, 1, 0, NO_DROP, 0, 0, 0, 0, 0, nullptr },
	{ "anchor of 1 column", "ACGT", "ACGT", 1, 1, 1, NO_DROP, 0, 0, 0, 0, 0, nullptr },
	// The backward direction runs over one letter of A: the HSP starts at the anchor.
	{ "anchor at the start of A", "CGTACC", "TTCGTAGG", 0, 2, 3, NO_DROP, 8, 0, 2, 4, 4,
	  "MMMM" },
	// Identical sequences: both directions run to the ends, the anchor's end columns
	// counted once.
	{ "identical sequences", "ACGTTGCA", "ACGTTGCA", 3, 3, 2, NO_DROP, 16, 0, 0, 8, 8,
	  "MMMMMMMM" },
	// Anchor at the very end of both: the forward direction is the fixed column.
	{ "anchor at the end of both", "TTACG", "GGACG", 2, 2, 3, NO_DROP, 6, 2, 2, 3, 3, "MMM" },
	// A one-column gap in front of the anchor that pays off.
	{ "gap found backwards", "CAGCAGCAGCTACGTTGCAAC", "CAGCAGCAGCACGTTGCAAC", 11, 10, 10, 6,
	  35, 0, 0, 21, 20, "MMMMMMMMMMDMMMMMMMMMM" },
	{ "gap not found backwards", "CAGCAGCAGCTACGTTGCAAC", "CAGCAGCAGCACGTTGCAAC", 11, 10, 10,
	  5, 20, 11, 10, 10, 10, "MMMMMMMMMM" },
};

TEST_F(XDropTest, AnchorExamples)
{
	for (const AnchorExample &E : AnchorExamples)
	{
		for (int Engine = 0; Engine < 2; ++Engine)
		{
			PathData PD;
			HSP Out;
			Out.Score = 99;
			const unsigned LA = unsigned(strlen(E.A));
			const unsigned LB = unsigned(strlen(E.B));
			if (Engine == 0)
				XDropAlignMem(Mem, Bytes(E.A), LA, Bytes(E.B), LB, E.AncLoi, E.AncLoj, E.AncLen, AP,
				  E.X, Out, PD);
			else
				XDropAlignSimple(Bytes(E.A), LA, Bytes(E.B), LB, E.AncLoi, E.AncLoj, E.AncLen, AP,
				  E.X, Out, PD);
			const std::string Trace = std::string(E.Why) + (Engine == 0 ? " (fast)" : " (simple)");
			EXPECT_EQ(Out.Score, E.Score) << Trace;
			EXPECT_EQ(PathStr(PD), E.Path ? E.Path : "<null>") << Trace;
			if (E.Path == nullptr)
				continue;
			EXPECT_EQ(Out.Loi, E.Loi) << Trace;
			EXPECT_EQ(Out.Loj, E.Loj) << Trace;
			EXPECT_EQ(Out.Leni, E.Leni) << Trace;
			EXPECT_EQ(Out.Lenj, E.Lenj) << Trace;
		}
	}
}

// The backward extension ends at the last letters: the forward core on the reversed
// prefixes, and the path turned back round.
TEST_F(XDropTest, BackwardIsForwardOnReversedPrefixes)
{
	PathData PD;
	unsigned Leni, Lenj;
	const char *A = "CAGCAGCAGCTACGTTGCAAC";
	const char *B = "CAGCAGCAGCACGTTGCAAC";
	const float Score = XDropBwdMem(Mem, Bytes(A), 21, Bytes(B), 20, AP, 6, Leni, Lenj, PD);
	EXPECT_EQ(Score, 35);
	EXPECT_EQ(Leni, 21u);
	EXPECT_EQ(Lenj, 20u);
	EXPECT_EQ(PathStr(PD), "MMMMMMMMMMDMMMMMMMMMM");
	PathData PD2;
	EXPECT_EQ(XDropBwdFast(Bytes(A), 21, Bytes(B), 20, AP, 6, Leni, Lenj, PD2), 35);
	EXPECT_EQ(PathStr(PD2), "MMMMMMMMMMDMMMMMMMMMM");
	PathData PD3;
	EXPECT_EQ(XDropBwdSimple(Bytes(A), 21, Bytes(B), 20, AP, 6, Leni, Lenj, PD3), 35);
	EXPECT_EQ(PathStr(PD3), "MMMMMMMMMMDMMMMMMMMMM");
}

const float DiffDrops[] = { 0, 1, 2.5f, 4, 8, 16, 40, NO_DROP };

class XDropDiffTest : public DiffMatrixTest
{
protected:
	static const unsigned NPen = sizeof(PenaltySets)/sizeof(PenaltySets[0]);

	// Case n of a random loop: a matrix and its letters, the n-th penalty set (a
	// negative local extension where the set's local penalties are not both negative:
	// those are tested on their own) and a drop limit drawn from R.
	float SetUpCase(unsigned n, std::mt19937 &R, AlnParams &AP, float **&Mx,
	  std::string &Letters)
	{
		Pick(n/NPen, Mx, Letters);
		AP.SubstMx = Mx;
		PenaltySets[n % NPen].Apply(AP);
		if (!(AP.LocalOpen < 0 && AP.LocalExt < 0))
			AP.LocalExt = -0.5f;
		return DiffDrops[R() % (sizeof(DiffDrops)/sizeof(DiffDrops[0]))];
	}

	struct AnchorCase
	{
		std::string A;
		std::string B;
		unsigned LA = 0;
		unsigned LB = 0;
		float MaxScore = 0;
		unsigned AncLoi = 0;
		unsigned AncLoj = 0;
		unsigned AncLen = 0;
	};

	// A random pair for an extension from an anchor: A of 2 to MaxA + 1 letters; B a
	// random sequence of 2 to MaxB + 1 letters (one case in four) or A's relative
	// between random flanks shorter than Flank; the highest score of two letters; an
	// anchor of 2 to 6 columns inside both. False when the anchor does not fit.
	bool MakeAnchorCase(std::mt19937 &R, float **Mx, const std::string &Letters,
	  unsigned MaxA, unsigned MaxB, unsigned Flank, AnchorCase &C)
	{
		C.A = RandomSeq(R, Letters, 2 + R() % MaxA);
		C.B = (R() % 4 == 0) ? RandomSeq(R, Letters, 2 + R() % MaxB) :
		  RandomSeq(R, Letters, R() % Flank) + Mutate(R, Letters, C.A, 0.1) +
		  RandomSeq(R, Letters, R() % Flank);
		if (C.B.size() < 2)
			C.B += "AC";
		C.MaxScore = Mx[byte(Letters[0])][byte(Letters[0])];
		for (char a : Letters)
			for (char b : Letters)
				C.MaxScore = std::max(C.MaxScore, Mx[byte(a)][byte(b)]);
		C.LA = unsigned(C.A.size());
		C.LB = unsigned(C.B.size());
		C.AncLen = 2 + R() % 5;
		if (C.AncLen > C.LA || C.AncLen > C.LB)
			return false;
		C.AncLoi = unsigned(R() % (C.A.size() - C.AncLen + 1));
		C.AncLoj = unsigned(R() % (C.B.size() - C.AncLen + 1));
		return true;
	}

	// What a failing case of the n-th loop step prints.
	static std::string AnchorTrace(unsigned n, float X, const AnchorCase &C)
	{
		return std::string(PenaltySets[n % NPen].Name) + " X=" + std::to_string(X) +
		  " anchor " + std::to_string(C.AncLoi) + "," + std::to_string(C.AncLoj) + "," +
		  std::to_string(C.AncLen) + " " + C.A + " / " + C.B;
	}
};

// Two extensions from one anchor agree in score (bit for bit), path and rectangle.
testing::AssertionResult SameExtension(const HSP &FO, const PathData &FAP, const HSP &SO,
  const PathData &SAP)
{
	if (!SameFloat(FO.Score, SO.Score))
		return testing::AssertionFailure() << "score " << FO.Score << " vs " << SO.Score;
	if (PathStr(FAP) != PathStr(SAP))
		return testing::AssertionFailure() << "path " << PathStr(FAP) << " vs " << PathStr(SAP);
	if (FO.Loi != SO.Loi || FO.Loj != SO.Loj || FO.Leni != SO.Leni || FO.Lenj != SO.Lenj)
		return testing::AssertionFailure() << "rectangle " << FO.Loi << "," << FO.Loj << "," <<
		  FO.Leni << "," << FO.Lenj << " vs " << SO.Loi << "," << SO.Loj << "," << SO.Leni <<
		  "," << SO.Lenj;
	return testing::AssertionSuccess();
}

// The fast engine gives the score, lengths and path of the reference bit for bit, in
// both directions and from anchors; a warm working memory of larger earlier calls
// makes no difference.
TEST_F(XDropDiffTest, FastEqualsSimple)
{
	std::mt19937 R(11);
	XDPMem Mem;
	for (unsigned n = 0; n < 1200; ++n)
	{
		float **Mx;
		std::string Letters;
		AlnParams AP;
		const float X = SetUpCase(n, R, AP, Mx, Letters);

		std::string A = RandomSeq(R, Letters, 1 + R() % ((R() % 4 == 0) ? 6 : 160));
		std::string B = (R() % 2) ? Mutate(R, Letters, A, 0.08) : RandomSeq(R, Letters, 1 + R() % 160);
		if (B.empty())
			B = "A";
		const unsigned LA = unsigned(A.size());
		const unsigned LB = unsigned(B.size());
		const std::string Trace = std::string(PenaltySets[n % NPen].Name) + " X=" +
		  std::to_string(X) + " " + A + " / " + B;

		PathData FP, SP;
		unsigned FLeni, FLenj, SLeni, SLenj;
		const float FS = XDropFwdFast(Mem, Bytes(A), LA, Bytes(B), LB, AP, X, FLeni, FLenj, FP);
		const float SS = XDropFwdSimple(Bytes(A), LA, Bytes(B), LB, AP, X, SLeni, SLenj, SP);
		ASSERT_TRUE(SameFloat(FS, SS)) << Trace << " " << FS << " " << SS;
		ASSERT_EQ(FLeni, SLeni) << Trace;
		ASSERT_EQ(FLenj, SLenj) << Trace;
		ASSERT_EQ(PathStr(FP), PathStr(SP)) << Trace;
		if (FP.Start != nullptr && LA > 1 && LB > 1)
		{
			// The path runs from the fixed column to the best cell.
			unsigned M, D, I;
			GetPathCounts(FP.Start, M, D, I);
			ASSERT_EQ(M + D, FLeni) << Trace;
			ASSERT_EQ(M + I, FLenj) << Trace;
			ASSERT_EQ(FP.Start[0], 'M') << Trace;
			ASSERT_TRUE(SameFloat(AP.ScorePath(Bytes(A), Bytes(B), FP.Start), FS)) << Trace;
		}

		const unsigned AncLen = R() % 6;
		if (AncLen > LA || AncLen > LB)
			continue;
		const unsigned AncLoi = R() % (LA - AncLen + 1);
		const unsigned AncLoj = R() % (LB - AncLen + 1);
		HSP FO, SO;
		PathData FAP, SAP;
		XDropAlignMem(Mem, Bytes(A), LA, Bytes(B), LB, AncLoi, AncLoj, AncLen, AP, X, FO, FAP);
		XDropAlignSimple(Bytes(A), LA, Bytes(B), LB, AncLoi, AncLoj, AncLen, AP, X, SO, SAP);
		ASSERT_TRUE(SameExtension(FO, FAP, SO, SAP)) << Trace;
		if (FAP.Start != nullptr)
		{
			unsigned M, D, I;
			GetPathCounts(FAP.Start, M, D, I);
			ASSERT_EQ(M + D, FO.Leni) << Trace;
			ASSERT_EQ(M + I, FO.Lenj) << Trace;
			ASSERT_LE(FO.Loi, AncLoi) << Trace;
			ASSERT_LE(FO.Loj, AncLoj) << Trace;
			ASSERT_GE(FO.Loi + FO.Leni, AncLoi + AncLen) << Trace;
			ASSERT_GE(FO.Loj + FO.Lenj, AncLoj + AncLen) << Trace;
		}
	}
}

// The reach of an extension along B, worked by hand: 10 rows of at most +1, the fixed
// column +1, gaps from 1 a column, X 32: 41 columns beyond the diagonal, plus the
// computed column and the margin. Free gaps have no reach.
TEST(XDropReach, Examples)
{
	struct Case { unsigned LA; float Max, First, Open, Ext, X; unsigned Reach; };
	const Case Cases[] =
	{
		{ 10, 1, 1, -11, -1, 32, 10 + 41 + 8 },
		{ 10, 1, 1, -1, -11, 32, 10 + 41 + 8 },	// the cheaper of open and extension
		{ 10, 2, -3, -5, -2, 7, 10 + 15 + 8 },	// (20 + 3 + 7)/2 columns
		{ 10, -1, 1, -5, -1, 0.5f, 10 + 0 + 8 },	// nothing can rise
		{ 10, 1, 1, -11, 0, 32, UINT_MAX },
		{ 10, 1, 1, 0, -1, 32, UINT_MAX },
	};
	for (const Case &C : Cases)
		EXPECT_EQ(GetXDropReachB(C.LA, C.Max, C.First, C.Open, C.Ext, C.X), C.Reach)
		  << C.LA << " " << C.Max << " " << C.First << " " << C.Open << " " << C.Ext;
}

// Given only the B letters it can reach, the extension from an anchor is the
// reference's, bit for bit, for short A in long B (where the window is much shorter
// than B), with every matrix, penalty set and drop limit.
TEST_F(XDropDiffTest, ReachWindowEqualsSimple)
{
	std::mt19937 R(31);
	XDPMem Mem;
	unsigned Narrowed = 0;
	for (unsigned n = 0; n < 1500; ++n)
	{
		float **Mx;
		std::string Letters;
		AlnParams AP;
		const float X = SetUpCase(n, R, AP, Mx, Letters);

		AnchorCase C;
		if (!MakeAnchorCase(R, Mx, Letters, 80, 900, 400, C))
			continue;
		const auto &[A, B, LA, LB, MaxScore, AncLoi, AncLoj, AncLen] = C;
		const std::string Trace = AnchorTrace(n, X, C);

		const unsigned ReachFwd = GetXDropReachB(LA - (AncLoi + AncLen - 1), MaxScore,
		  Mx[byte(A[AncLoi + AncLen - 1])][byte(B[AncLoj + AncLen - 1])], AP.LocalOpen,
		  AP.LocalExt, X);
		if (ReachFwd < LB - (AncLoj + AncLen - 1))
			++Narrowed;

		HSP FO, SO;
		PathData FAP, SAP;
		XDropAlignMemReach(Mem, Bytes(A), LA, Bytes(B), LB, AncLoi, AncLoj, AncLen, AP, X,
		  MaxScore, FO, FAP);
		XDropAlignSimple(Bytes(A), LA, Bytes(B), LB, AncLoi, AncLoj, AncLen, AP, X, SO, SAP);
		ASSERT_TRUE(SameExtension(FO, FAP, SO, SAP)) << Trace;
	}
	// The window must have been shorter than B often enough to mean something.
	EXPECT_GT(Narrowed, 300u);
}

// The two directions run one at a time, in either order, with or without the reach
// window, and joined, give the whole extension's score, rectangle and path bit for bit;
// the joined rectangle alone is the whole one's too.
TEST_F(XDropDiffTest, SidesJoinedEqualWholeExtension)
{
	std::mt19937 R(47);
	XDPMem Mem;
	for (unsigned n = 0; n < 1500; ++n)
	{
		float **Mx;
		std::string Letters;
		AlnParams AP;
		const float X = SetUpCase(n, R, AP, Mx, Letters);

		AnchorCase C;
		if (!MakeAnchorCase(R, Mx, Letters, 120, 400, 200, C))
			continue;
		const auto &[A, B, LA, LB, MaxScore, AncLoi, AncLoj, AncLen] = C;
		const bool Reach = (n % 2 == 0);
		const float *Max = (Reach ? &MaxScore : nullptr);
		const std::string Trace = AnchorTrace(n, X, C);

		HSP WO;
		PathData WP;
		if (Reach)
			XDropAlignMemReach(Mem, Bytes(A), LA, Bytes(B), LB, AncLoi, AncLoj, AncLen, AP, X,
			  MaxScore, WO, WP);
		else
			XDropAlignMem(Mem, Bytes(A), LA, Bytes(B), LB, AncLoi, AncLoj, AncLen, AP, X, WO,
			  WP);
		const std::string Whole = PathStr(WP);
		for (bool FwdFirst : { false, true })
		{
			XDropSide Bwd, Fwd;
			XDropAlignSide(Mem, FwdFirst, Bytes(A), LA, Bytes(B), LB, AncLoi, AncLoj, AncLen,
			  AP, X, Max, FwdFirst ? Fwd : Bwd);
			XDropAlignSide(Mem, !FwdFirst, Bytes(A), LA, Bytes(B), LB, AncLoi, AncLoj, AncLen,
			  AP, X, Max, FwdFirst ? Bwd : Fwd);
			HSP JO;
			PathData JP;
			XDropJoinSides(Mem, Bytes(A), LA, Bytes(B), LB, AncLoi, AncLoj, AncLen, AP, X, Max,
			  Bwd, Fwd, JO, JP);
			ASSERT_EQ(PathStr(JP), Whole) << Trace;
			ASSERT_TRUE(SameExtension(JO, JP, WO, WP)) << Trace;
			if (JP.Start == nullptr)
				continue;
			HSP Rect;
			XDropJoinedRect(Bytes(A), Bytes(B), AncLoi, AncLoj, AncLen, AP, Bwd, Fwd, Rect);
			ASSERT_TRUE(SameExtension(Rect, WP, WO, WP)) << Trace;
		}
	}
}

// A working memory that carries the whole-number copy of a matrix of whole numbers
// runs the extensions on int scores: the score, lengths and path are still those of
// the float reference, for every drop limit (whole or not) and from anchors.
TEST_F(XDropDiffTest, WholeNumberScoresEqualSimple)
{
	std::mt19937 R(23);
	XDPMem Mem;
	std::vector<int> IntData(256*256);
	std::vector<const int *> IntRows(256);
	for (unsigned n = 0; n < 900; ++n)
	{
		float **Mx;
		std::string Letters;
		// Nucleotide, BLOSUM62 and the tie-rich matrix: all whole numbers.
		Pick(n % 3, Mx, Letters);
		unsigned MaxAbs = 0;
		for (unsigned a = 0; a < 256; ++a)
		{
			IntRows[a] = IntData.data() + 256*a;
			for (unsigned b = 0; b < 256; ++b)
			{
				const int v = int(Mx[a][b]);
				ASSERT_EQ(float(v), Mx[a][b]);
				IntData[256*a + b] = v;
				MaxAbs = std::max(MaxAbs, unsigned(std::abs(v)));
			}
		}
		Mem.IntRows = IntRows.data();
		Mem.IntMaxAbs = MaxAbs;
		// The vector core would take these first.
		Mem.VectorOff = true;

		AlnParams AP;
		AP.SubstMx = Mx;
		AP.LocalOpen = -float(1 + R() % 12);
		AP.LocalExt = -float(1 + R() % 3);
		const float X = DiffDrops[R() % (sizeof(DiffDrops)/sizeof(DiffDrops[0]))];
		std::string A = RandomSeq(R, Letters, 2 + R() % 200);
		std::string B = (R() % 3) ? Mutate(R, Letters, A, 0.1) : RandomSeq(R, Letters, 2 + R() % 200);
		if (B.size() < 2)
			B += "AA";
		const unsigned LA = unsigned(A.size());
		const unsigned LB = unsigned(B.size());
		const std::string Trace = "open " + std::to_string(AP.LocalOpen) + " ext " +
		  std::to_string(AP.LocalExt) + " X=" + std::to_string(X) + " " + A + " / " + B;

		PathData FP, SP;
		unsigned FLeni, FLenj, SLeni, SLenj;
		const float FS = XDropFwdFast(Mem, Bytes(A), LA, Bytes(B), LB, AP, X, FLeni, FLenj, FP);
		const float SS = XDropFwdSimple(Bytes(A), LA, Bytes(B), LB, AP, X, SLeni, SLenj, SP);
		ASSERT_TRUE(SameFloat(FS, SS)) << Trace << " " << FS << " " << SS;
		ASSERT_EQ(FLeni, SLeni) << Trace;
		ASSERT_EQ(FLenj, SLenj) << Trace;
		ASSERT_EQ(PathStr(FP), PathStr(SP)) << Trace;

		const unsigned AncLen = 2 + R() % 5;
		if (AncLen > LA || AncLen > LB)
			continue;
		const unsigned AncLoi = R() % (LA - AncLen + 1);
		const unsigned AncLoj = R() % (LB - AncLen + 1);
		HSP FO, SO;
		PathData FAP, SAP;
		XDropAlignMem(Mem, Bytes(A), LA, Bytes(B), LB, AncLoi, AncLoj, AncLen, AP, X, FO, FAP);
		XDropAlignSimple(Bytes(A), LA, Bytes(B), LB, AncLoi, AncLoj, AncLen, AP, X, SO, SAP);
		ASSERT_TRUE(SameExtension(FO, FAP, SO, SAP)) << Trace;
	}
}

// With a drop limit out of reach, the extension from an anchor that lies on an
// optimal local alignment finds that alignment's score: it equals full local dynamic
// programming (SWSimple and SWFast), and its path scores what it claims. Integer
// matrices, so that sums in another order are still exact.
TEST_F(XDropDiffTest, NoDropEqualsFullLocalAlignment)
{
	std::mt19937 R(5);
	XDPMem Mem;
	const unsigned NPen = sizeof(PenaltySets)/sizeof(PenaltySets[0]);
	unsigned Checked = 0;
	for (unsigned n = 0; n < 600; ++n)
	{
		float **Mx;
		std::string Letters;
		Pick((n/NPen) % 3, Mx, Letters);
		AlnParams AP;
		AP.SubstMx = Mx;
		PenaltySets[n % NPen].Apply(AP);
		if (!(AP.LocalOpen < 0 && AP.LocalExt < 0) || AP.LocalOpen != float(int(AP.LocalOpen)) ||
		  AP.LocalExt != float(int(AP.LocalExt)))
		{
			AP.LocalOpen = -5;
			AP.LocalExt = -1;
		}
		GlobalMatrixScope GS(Mx);

		const std::string Core = RandomSeq(R, Letters, 20 + R() % 120);
		const std::string A = RandomSeq(R, Letters, R() % 40) + Core + RandomSeq(R, Letters, R() % 40);
		const std::string B = RandomSeq(R, Letters, R() % 40) + Mutate(R, Letters, Core, 0.07) +
		  RandomSeq(R, Letters, R() % 40);
		const unsigned LA = unsigned(A.size());
		const unsigned LB = unsigned(B.size());

		PathData SWPath;
		unsigned Loi, Loj, Leni, Lenj;
		const float SWScore = SWSimple(Bytes(A), LA, Bytes(B), LB, AP, Loi, Loj, Leni, Lenj, SWPath);
		if (SWScore <= 0)
			continue;
		PathData SWFPath;
		unsigned FLoi, FLoj, FLeni, FLenj;
		ASSERT_EQ(SWFast(Bytes(A), LA, Bytes(B), LB, AP, FLoi, FLoj, FLeni, FLenj, SWFPath), SWScore);

		// Anchors: every run of at least two M columns of positive score on the path.
		const std::string P = SWPath.Start;
		unsigned i = Loi, j = Loj;
		unsigned RunLoi = 0, RunLoj = 0, RunLen = 0;
		for (size_t c = 0; c <= P.size(); ++c)
		{
			const bool Pos = (c < P.size() && P[c] == 'M' && Mx[byte(A[i])][byte(B[j])] > 0);
			if (Pos)
			{
				if (RunLen == 0)
				{
					RunLoi = i;
					RunLoj = j;
				}
				++RunLen;
			}
			else
			{
				if (RunLen >= 2)
				{
					HSP Out;
					PathData PD;
					XDropAlignMem(Mem, Bytes(A), LA, Bytes(B), LB, RunLoi, RunLoj, RunLen, AP,
					  NO_DROP, Out, PD);
					const std::string Trace = A + " / " + B + " anchor " + std::to_string(RunLoi) +
					  "," + std::to_string(RunLoj) + "," + std::to_string(RunLen);
					ASSERT_EQ(Out.Score, SWScore) << Trace;
					ASSERT_NE(PD.Start, nullptr) << Trace;
					ASSERT_EQ(AP.ScorePath(Bytes(A) + Out.Loi, Bytes(B) + Out.Loj, PD.Start),
					  SWScore) << Trace;
					unsigned M, D, I;
					GetPathCounts(PD.Start, M, D, I);
					ASSERT_EQ(M + D, Out.Leni) << Trace;
					ASSERT_EQ(M + I, Out.Lenj) << Trace;
					++Checked;
				}
				RunLen = 0;
			}
			if (c < P.size())
			{
				if (P[c] != 'I')
					++i;
				if (P[c] != 'D')
					++j;
			}
		}
	}
	EXPECT_GT(Checked, 500u);
}

TEST_F(XDropTest, PathInfoGetsThePath)
{
	PathInfo PI;
	HSP Out;
	const char *A = "CAGCAGCAGCTACGTTGCAAC";
	const char *B = "CAGCAGCAGCACGTTGCAAC";
	XDropAlignPI(Mem, Bytes(A), 21, Bytes(B), 20, 11, 10, 10, AP, 6, Out, &PI);
	EXPECT_EQ(Out.Score, 35);
	ASSERT_NE(PI.m_Path, nullptr);
	EXPECT_STREQ(PI.m_Path, "MMMMMMMMMMDMMMMMMMMMM");
	EXPECT_EQ(PI.m_BufferBytes, 4096u);

	// No alignment: no path.
	XDropAlignPI(Mem, Bytes(A), 21, Bytes(B), 20, 11, 10, 1, AP, 6, Out, &PI);
	EXPECT_EQ(Out.Score, 0);
	EXPECT_EQ(PI.m_Path, nullptr);
}

// Once the working memory has grown, extensions of similar sizes allocate nothing:
// the direction paths and the temporary path live in the memory too.
TEST_F(XDropTest, WarmMemoryAllocatesNothing)
{
	std::mt19937 R(3);
	const std::string Letters = "ACGT";
	const std::string A = RandomSeq(R, Letters, 300);
	std::string B = A;
	for (unsigned n = 0; n < 15; ++n)
		B[R() % 300] = Letters[R() % 4];
	PathData PD;
	HSP Out;
	// The largest calls first: forward over everything, backward over everything.
	XDropAlignMem(Mem, Bytes(A), 300, Bytes(B), 300, 0, 0, 2, AP, NO_DROP, Out, PD);
	XDropAlignMem(Mem, Bytes(A), 300, Bytes(B), 300, 298, 298, 2, AP, NO_DROP, Out, PD);
	const AllocStats PathBefore = GetAllocStats(ALLOC_path_h);
	for (unsigned n = 0; n < 50; ++n)
	{
		const unsigned Lo = R() % 290;
		XDropAlignMem(Mem, Bytes(A), 300, Bytes(B), 300, Lo, Lo, 2 + R() % 8, AP, 20, Out, PD);
	}
	EXPECT_EQ(GetAllocStats(ALLOC_path_h).Allocs, PathBefore.Allocs);
}

// The traceback store follows the band: two related sequences of 20,000 letters keep
// it to a few bytes per row, where a full matrix would take 400 MB.
TEST_F(XDropTest, TracebackMemoryFollowsTheBand)
{
	std::mt19937 R(6);
	const std::string A = RandomSeq(R, "ACGT", 20000);
	std::string B = A;
	for (unsigned n = 0; n < 200; ++n)
		B[R() % 20000] = "ACGT"[R() % 4];
	PathData PD;
	unsigned Leni, Lenj;
	const float Score = XDropFwdFast(Mem, Bytes(A), 20000, Bytes(B), 20000, AP, 10, Leni, Lenj, PD);
	EXPECT_GT(Score, 30000);
	EXPECT_GT(Leni, 19900u);
	EXPECT_EQ(Leni, Lenj);
	EXPECT_LT(Mem.TBBufBytes, size_t(4) << 20);
}

class XDropDeathTest : public XDropTest
{
protected:
	void SetUp() override
	{
		XDropTest::SetUp();
	}
};

// Free gaps (--lopen 0 or --lext 0) are detected when the parameters are first seen
// and warned once per run, however many extensions follow; the extensions go on.
TEST_F(XDropDeathTest, NonPositivePenaltiesWarnOnce)
{
	EXPECT_EXIT(
	{
		AP.LocalOpen = -0.0f;
		AP.LocalExt = -1;
		PathData PD;
		HSP Out;
		XDPMem Mem2;
		for (unsigned n = 0; n < 100; ++n)
		{
			XDropAlignMem(Mem, Bytes("ACGTACGT"), 8, Bytes("ACGTTACGT"), 9, 0, 0, 4, AP, 20, Out, PD);
			XDropAlignMem(Mem2, Bytes("ACGTACGT"), 8, Bytes("ACGTTACGT"), 9, 0, 0, 4, AP, 20, Out, PD);
		}
		// A gap costs 0 + 1: four matches, one free-opened gap, four matches.
		fprintf(stderr, "score=%.1f\n", Out.Score);
		exit(0);
	}, ExitedWithCode(0),
	  "^\nWARNING: XDropFwdFast\\(\\): non-positive penalty open 0.0, ext 1.0\n\nscore=16.0\n$");
}

} // namespace

// The 16-letter reversal of the backward extension against the plain loop: random
// bytes, lengths around its step, any offset, and nothing written past the copy.
TEST(XDropReverseCopy, SSE2EqualsPlain)
{
	if (!VEXOR_X86_KERNELS)
		GTEST_SKIP() << "no x86 kernels in this build";
	std::mt19937 Rng(4517);
	std::vector<byte> From(600);
	for (unsigned Iter = 0; Iter < 3000; ++Iter)
	{
		for (byte &c : From)
			c = byte(Rng());
		const unsigned Offset = Rng() % 16;
		const unsigned Drawn = Rng() % 580;
		const unsigned L = (Iter < 100 ? Iter : Drawn);
		std::vector<byte> To(600, 0xa5);
		std::vector<byte> ToPlain(600, 0xa5);
		ReverseCopy_sse2(From.data() + Offset, L, To.data() + 3);
		ReverseCopyPlain(From.data() + Offset, L, ToPlain.data() + 3);
		ASSERT_EQ(To, ToPlain) << "length " << L << ", offset " << Offset;
	}
}
