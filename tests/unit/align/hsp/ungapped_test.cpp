// Ungapped extension of word hits: worked one-hit and two-hit examples, the seed
// window, short words near the ends, the scans against their plain reference forms on
// random pairs, the identity-scored variant and the whole-pair aligner with its hit
// dispatch.

#include "align/evalue.h"
#include "align/hitsink.h"
#include "align/hsp/hspfinder.h"
#include "align/hsp/ungapped.h"
#include "dp_test_helpers.h"
#include "runtime/myutils.h"
#include "test_helpers.h"

#include <climits>
#include <memory>

using namespace dptest;

namespace
{

// Sets the E-value limits to their defaults (10) and restores these options on the
// way out.
class OptScope
{
public:
	bool TwoHit = opt_twohit;
	unsigned Max2 = opt_max2;
	double Evalue = opt_evalue;
	double EvalueG = opt_evalue_g;
	OptScope()
	{
		opt_evalue = 10;
		opt_evalue_g = 10;
	}
	~OptScope()
	{
		opt_twohit = TwoHit;
		opt_max2 = Max2;
		opt_evalue = Evalue;
		opt_evalue_g = EvalueG;
	}
};

struct H
{
	unsigned Loi, Loj, Len;
	float Score;
	bool operator==(const H &o) const
	{
		return Loi == o.Loi && Loj == o.Loj && Len == o.Len && Score == o.Score;
	}
};

std::ostream &operator<<(std::ostream &os, const H &h)
{
	return os << "{" << h.Loi << "," << h.Loj << "," << h.Len << "," << h.Score << "}";
}

std::vector<H> GetHSPs(const HSPFinder &HF)
{
	std::vector<H> v;
	for (unsigned i = 0; i < HF.m_UngappedHSPCount; ++i)
	{
		const HSP &x = *HF.m_UngappedHSPs[i];
		EXPECT_EQ(x.Leni, x.Lenj);
		v.push_back(H{ x.Loi, x.Loj, x.Leni, x.Score });
	}
	return v;
}

class UngappedTest : public testing::Test
{
protected:
	TestMatrix Nuc;
	TestMatrix Amino;
	AlnHeuristics AH;
	OptScope Opts;

	void SetUp() override
	{
		Nuc.SetNucleo(1, -2);
		Amino.SetBLOSUM62Copy();
		InitEvalue(1000, true);
	}
};

struct ScanCase
{
	const char *Why;
	unsigned k;
	const char *A;
	const char *B;
	float XDrop;
	unsigned MinLength;
	float MinScore;
	unsigned Max2;	// two-hit only
	std::vector<H> Expected;
};

// +1/-2. The A filler is A and the B filler C, so fillers never match anything.
const ScanCase OneHitCases[] =
{
	// B's CGT at 2 hits A's CGT at 6 off the true diagonal: a 3-column HSP; the scan
	// resumes at 5, where CGT hits again on the true diagonal, extended both ways.
	{ "spurious hit kept, scan resumes after it", 3, "AAAAGTCGTAAAA", "CCCGTCGTCCC", 3, 0, 0, 0,
	  { { 6, 2, 3, 3 }, { 4, 3, 5, 5 } } },
	{ "minimum score drops the spurious hit", 3, "AAAAGTCGTAAAA", "CCCGTCGTCCC", 3, 0, 4, 0,
	  { { 4, 3, 5, 5 } } },
	{ "minimum length", 3, "AAAAGTCGTAAAA", "CCCGTCGTCCC", 3, 6, 0, 0, {} },
	{ "B shorter than twice k", 3, "ACGTAC", "ACGTA", 3, 0, 0, 0, {} },
	{ "B of exactly twice k", 3, "ACGTAC", "ACGTAC", 3, 0, 0, 0, { { 0, 0, 6, 6 } } },
	// GATT occurs at 0 and 7 of A; slot order tries 0 first and reaches both ends.
	{ "one segment found once, to the first and last letters", 4, "GATTACAGATTACA",
	  "GATTACAGATTACA", 3, 0, 0, 0, { { 0, 0, 14, 14 } } },
	{ "left extension stops at the start of B", 3, "TTTACGTAC", "ACGTAC", 3, 0, 0, 0,
	  { { 3, 0, 6, 6 } } },
};

TEST_F(UngappedTest, OneHitExamples)
{
	for (const ScanCase &C : OneHitCases)
	{
		AH.HSPWordLength = C.k;
		HSPFinder HF;
		HF.Init(true, &AH, Nuc.Rows);
		const ExactSeq A(C.A), B(C.B);
		HF.SetA(A.SD);
		HF.SetB(B.SD);
		opt_twohit = false;
		HF.UngappedBlast(C.XDrop, C.MinLength, C.MinScore);
		EXPECT_EQ(GetHSPs(HF), C.Expected) << C.Why;
	}
}

// W1 = GTG, W2 = TCT, W3 = GAG; A-side filler A, B-side filler C; X-drop 3.
const ScanCase TwoHitCases[] =
{
	// Identical words 0..7 on one diagonal: hits 1 and 2 overlap the first and keep it,
	// hit 3 is exactly k away and is examined; span 6, seed at column 5.
	{ "hits k apart examined, closer ones keep the first", 3, "ACGTTGCAAC", "ACGTTGCAAC", 3, 0,
	  0, 40, { { 0, 0, 10, 10 } } },
	{ "two words k apart", 3, "GTGTCTAAAA", "GTGTCTCCCC", 3, 0, 0, 40, { { 0, 0, 6, 6 } } },
	// Span 7: the seed is column 5, the middle of W2; the left part crosses the filler.
	{ "short span seeds at its sixth column", 3, "GTGATCTAAAA", "GTGCTCTCCCC", 3, 0, 0, 40,
	  { { 0, 0, 7, 4 } } },
	// W1 to W2 is 5 > max2: only the diagonal's last hit moves to W2, so W2 to W3 (4)
	// is examined.
	{ "hit beyond max2 moves the diagonal's hit", 3, "GTGAATCTAGAGAAAA", "GTGCCTCTCGAGCCCC", 3, 0,
	  0, 4, { { 5, 5, 7, 4 } } },
	{ "no pair within max2", 3, "GTGAATCTAGAGAAAA", "GTGCCTCTCGAGCCCC", 3, 0, 0, 3, {} },
	{ "the span must end inside both", 3, "GTGTCT", "GTGTCT", 3, 0, 0, 40, {} },
	{ "B shorter than twice k", 3, "ACGTAC", "ACGTA", 3, 0, 0, 40, {} },
	// Words of 1 and 2 letters: the seed column is capped inside the span, so nothing
	// reads past the end of these exactly sized sequences.
	{ "k = 1", 1, "ACG", "ACG", 3, 0, 0, 40, { { 0, 0, 3, 3 } } },
	{ "k = 1, span at the end", 1, "AC", "AC", 3, 0, 0, 40, {} },
	{ "k = 2", 2, "ACGTA", "ACGTA", 3, 0, 0, 40, { { 0, 0, 5, 5 } } },
	{ "k = 2, shifted", 2, "TTACGTA", "ACGTA", 3, 0, 0, 40, { { 2, 0, 5, 5 } } },
};

TEST_F(UngappedTest, TwoHitExamples)
{
	for (const ScanCase &C : TwoHitCases)
	{
		AH.HSPWordLength = C.k;
		HSPFinder HF;
		HF.Init(true, &AH, Nuc.Rows);
		const ExactSeq A(C.A), B(C.B);
		HF.SetA(A.SD);
		HF.SetB(B.SD);
		opt_max2 = C.Max2;
		HF.UngappedBlast2(C.XDrop, C.MinLength, C.MinScore);
		EXPECT_EQ(GetHSPs(HF), C.Expected) << C.Why;
		// --twohit routes the finder's scan to the same rule.
		opt_twohit = true;
		HF.UngappedBlast(C.XDrop, C.MinLength, C.MinScore);
		EXPECT_EQ(GetHSPs(HF), C.Expected) << C.Why << " (--twohit)";
		opt_twohit = false;
	}
}

struct OffsetCase
{
	const char *A;
	const char *B;
	int Offset;
};

const OffsetCase OffsetCases[] =
{
	{ "AC", "AC", 1 },
	{ "ACGTAC", "ACGTAC", 5 },
	{ "ACGTACGTACG", "ACGTACGTACG", 5 },
	{ "ACGTACGTACG", "TTTTTTTTTTT", 5 },
	// Twelve columns: windows end at 10 and 11; the first of equal sums wins.
	{ "ACGTACGTACGT", "ACGTACGTACGT", 10 },
	// The last column is the only match outside the first window's mismatch.
	{ "AAAAAAAAAAAA", "CAAAAAAAAAAA", 11 },
	{ "AAAAAAAAAAAA", "CCCCCCCCCCCC", -1 },
	// Every window has at most 6 matches against at least 5 mismatches: never positive.
	{ "AAAAAAAAAAAAA", "ACACACACACACA", -1 },
};

TEST_F(UngappedTest, SeedOffset)
{
	for (const OffsetCase &C : OffsetCases)
		EXPECT_EQ(GetUGSeedOffset(Bytes(C.A), Bytes(C.B), unsigned(strlen(C.A)), Nuc.Rows),
		  C.Offset) << C.A << " / " << C.B;
}

// Both scans against the plain reference forms on random pairs: several B's per A and
// several A's per finder, repeats beyond the cap, letters outside the alphabet, both
// alphabets, word lengths 1 to 9, a range of drops (negative ones too), minimum
// lengths and max2.
TEST_F(UngappedTest, ScansEqualReference)
{
	std::mt19937 R(17);
	unsigned NonEmpty = 0;
	for (unsigned n = 0; n < 120; ++n)
	{
		const bool Nucleo = (n % 3 != 2);
		// Whole-number matrices are extended in integers, others in floats; more than
		// 32 distinct letters in a sequence also take the float road.
		const std::string Letters = Nucleo ? ((n % 5 == 0) ? "ACN" : "ACGT") :
		  (n % 4 == 1) ? "ACDEFGHIKLMNPQRSTVWYXacdefghiklmnpqrstvwy" : "ACDEFGHIKLMNPQRSTVWYX";
		AH.HSPWordLength = Nucleo ? 1 + R() % 9 : 1 + R() % 3;
		TestMatrix Frac;
		Frac.SetNucleo(1.5f, -2.25f);
		HSPFinder HF;
		HF.Init(Nucleo, &AH, Nucleo ? ((n % 4 == 3) ? Frac.Rows : Nuc.Rows) : Amino.Rows);
		for (unsigned na = 0; na < 3; ++na)
		{
			const std::string Core = RandomSeq(R, Letters, R() % 150);
			const ExactSeq A(RandomSeq(R, Letters, R() % 30) + Core + Core.substr(0, R() % (Core.size() + 1)),
			  Nucleo);
			HF.SetA(A.SD);
			for (unsigned nb = 0; nb < 4; ++nb)
			{
				const ExactSeq B((R() % 4 == 0) ? RandomSeq(R, Letters, R() % 150) :
				  RandomSeq(R, Letters, R() % 20) + Mutate(R, Letters, Core, 0.04), Nucleo);
				HF.SetB(B.SD);
				// Now and then a negative drop limit, which stops at the first column
				// that is not a new best.
				const float XDrop = float(R() % 20) - ((R() % 10 == 0) ? 21.0f : 0.0f) +
				  ((R() % 3 == 0) ? 0.5f : 0.0f);
				const unsigned MinLength = (R() % 2) ? 0 : R() % 30;
				const float MinScore = float(R() % 12);
				for (bool TwoHit : { false, true })
				{
					const unsigned Max2 = (R() % 2) ? 40 : R() % 12;
					opt_max2 = Max2;
					if (TwoHit)
						HF.UngappedBlast2(XDrop, MinLength, MinScore);
					else
					{
						opt_twohit = false;
						HF.UngappedBlast(XDrop, MinLength, MinScore);
					}
					std::vector<HSP> Ref;
					UngappedBlastRef(HF, XDrop, MinLength, MinScore, TwoHit, Max2, Ref);
					std::vector<H> Want;
					for (const HSP &x : Ref)
						Want.push_back(H{ x.Loi, x.Loj, x.Leni, x.Score });
					ASSERT_EQ(GetHSPs(HF), Want) << (TwoHit ? "two-hit " : "one-hit ") << "k="
					  << HF.m_WordLength << " " << std::string(A.Letters.begin(), A.Letters.end())
					  << " / " << std::string(B.Letters.begin(), B.Letters.end());
					NonEmpty += !Want.empty();
				}
			}
		}
	}
	EXPECT_GT(NonEmpty, 300u);
}

// A negative minimum score takes the minimum from --evalue and the length of A.
TEST_F(UngappedTest, NegativeMinimumComesFromEvalue)
{
	InitEvalue(500, true);
	AH.HSPWordLength = 3;
	HSPFinder HF;
	HF.Init(true, &AH, Nuc.Rows);
	const ExactSeq A("AAAAGTCGTAAAA"), B("CCCGTCGTCCC");
	HF.SetA(A.SD);
	HF.SetB(B.SD);
	opt_twohit = false;
	const float Min = float(GetMinScoreUngapped(opt_evalue, 13));
	ASSERT_GT(Min, 3);
	ASSERT_LE(Min, 5);
	HF.UngappedBlast(3, 0, -1);
	EXPECT_EQ(GetHSPs(HF), std::vector<H>({ { 4, 3, 5, 5 } }));
}

TEST_F(UngappedTest, IdentityScoredVariant)
{
	AH.HSPWordLength = 4;
	HSPFinder HF;
	HF.Init(true, &AH, Nuc.Rows);
	// One mismatch at 7: identity 7/8 there, back to 9/10 at the end, never above 1.
	const ExactSeq A("ACGTTGCAAC"), B("acgttgctac");
	HF.SetA(A.SD);
	HF.SetB(B.SD);
	UngappedBlastId(HF, 4, 0.75f, 0.2f);
	EXPECT_EQ(GetHSPs(HF), std::vector<H>({ { 0, 0, 7, 1.0f } }));
}

// ---- The whole-pair aligner and its hit dispatch ----

float g_AcceptMin = 0;
float g_AcceptMax = 1e9f;

// Accepts HSPs scoring from g_AcceptMin to g_AcceptMax; the E-value falls with the
// score.
bool TestSink(const SeqData &Query, const SeqData &Target, const HSP &Hsp, AlnData &AD)
{
	AD.HSP = Hsp;
	AD.RawScore = Hsp.Score;
	AD.BitScore = Hsp.Score;
	AD.FractId = 1;
	AD.Evalue = 100/Hsp.Score;
	AD.Path.Alloc(Hsp.Leni + 1);
	AD.Path.Start = AD.Path.End - Hsp.Leni;
	memset(AD.Path.Start, 'M', Hsp.Leni);
	return Hsp.Score >= g_AcceptMin && Hsp.Score <= g_AcceptMax;
}

class UngappedPairTest : public UngappedTest
{
protected:
	AlnParams AP;
	std::unique_ptr<ExactSeq> A, B;
	HSPFinder HF;

	void SetUp() override
	{
		UngappedTest::SetUp();
		AP.SubstMx = Nuc.Rows;
		// Two shared segments of 20 and 30 in the same order, fillers that never match.
		const std::string X1 = "GTGTACGTTGCATGCAGTCA";
		const std::string X2 = "TTGACCATGGTACTGAGCTGGTCATGTGCA";
		A.reset(new ExactSeq(X1 + std::string(20, 'A') + X2));
		B.reset(new ExactSeq(X1 + std::string(20, 'C') + X2));
		AH.HSPWordLength = 8;
		HF.Init(true, &AH, nullptr);
		HF.SetA(A->SD);
		HF.SetB(B->SD);
		opt_twohit = false;
	}

	void TearDown() override
	{
		SetWriteHitHSP(nullptr);
	}
};

TEST_F(UngappedPairTest, BestAcceptedHSPByEvalue)
{
	SetWriteHitHSP(TestSink);
	AlnData AD;
	g_AcceptMin = 0;
	ASSERT_TRUE(UngappedBlastPair(A->SD, B->SD, AP, 16, HF, AD));
	ASSERT_EQ(HF.m_UngappedHSPCount, 2u);
	EXPECT_EQ(AD.HSP.Loi, 40u);
	EXPECT_EQ(AD.HSP.Leni, 30u);
	EXPECT_EQ(AD.RawScore, 30);
	EXPECT_EQ(AD.Evalue, 100.0f/30);
	EXPECT_EQ(PathStr(AD.Path), std::string(30, 'M'));

	// Only the first (score 20) is accepted: it is the record's hit, although the
	// second has the lower E-value.
	g_AcceptMin = 15;
	g_AcceptMax = 25;
	ASSERT_TRUE(UngappedBlastPair(A->SD, B->SD, AP, 16, HF, AD));
	EXPECT_EQ(AD.HSP.Loi, 0u);
	EXPECT_EQ(AD.HSP.Leni, 20u);
	EXPECT_EQ(AD.Evalue, 5.0f);
	EXPECT_EQ(PathStr(AD.Path), std::string(20, 'M'));
	g_AcceptMax = 1e9f;
}

TEST_F(UngappedPairTest, NothingAcceptedLeavesRecordEmpty)
{
	SetWriteHitHSP(TestSink);
	g_AcceptMin = 1000;
	AlnData AD;
	AD.Path.Alloc(16);
	AD.Path.Start = AD.Path.End;
	EXPECT_FALSE(UngappedBlastPair(A->SD, B->SD, AP, 16, HF, AD));
	EXPECT_EQ(AD.FractId, -1);
	EXPECT_EQ(AD.RawScore, -1);
	EXPECT_EQ(AD.BitScore, -1);
	EXPECT_EQ(AD.Evalue, -1);
	EXPECT_EQ(AD.Path.Start, nullptr);
	EXPECT_EQ(AD.Path.Buffer, nullptr);
}

// Until the hit writers install the dispatch, every HSP is only counted.
TEST_F(UngappedPairTest, DefaultDispatchCountsOnly)
{
	ResetWriteHitHSPCountOnlyCalls();
	AlnData AD;
	EXPECT_FALSE(UngappedBlastPair(A->SD, B->SD, AP, 16, HF, AD));
	EXPECT_EQ(GetWriteHitHSPCountOnlyCalls(), 2u);
	EXPECT_EQ(AD.Evalue, -1);
}

} // namespace
