// The steps between a word hit and its gapped extension in the k-mer index searches:
// the anchor rule on worked segments, and the whole-number ungapped extension against
// the float one on random pairs.

#include "dp_test_helpers.h"
#include "search/zdb/zdbextend.h"
#include "test_helpers.h"

#include <random>
#include <string>
#include <vector>

using namespace dptest;

namespace
{

// Rows of a query over a matrix: Rows[q] scores query letter q against any letter.
template<class Score>
std::vector<const Score *> RowsOf(const std::string &Q, const Score *const *Mx)
{
	std::vector<const Score *> Rows;
	for (char c : Q)
		Rows.push_back(Mx[byte(c)]);
	return Rows;
}

struct AnchorCase
{
	const char *Why;
	const char *Q;
	const char *T;
	bool Found;
	unsigned Start, Len;
};

// +2 for a match, -3 for a mismatch, 0 for N: the run of positive columns with the
// highest sum, the leftmost of equal runs, none without a positive column.
const AnchorCase AnchorCases[] =
{
	{ "one run", "ACGT", "ACGT", true, 0, 4 },
	{ "the longer of two runs", "AACTTTT", "AAGTTTT", true, 3, 4 },
	{ "equal runs: the leftmost", "AACAA", "AAGAA", true, 0, 2 },
	{ "a zero column ends a run", "AANAAA", "AANAAA", true, 3, 3 },
	{ "a run that reaches the end", "CAAA", "GAAA", true, 1, 3 },
	{ "no positive column", "ACNA", "GTNC", false, 0, 0 },
};

TEST(ZDBExtendTest, AnchorIsTheBestPositiveRun)
{
	TestMatrix Mx;
	Mx.SetNucleo(2, -3);
	for (const AnchorCase &c : AnchorCases)
	{
		const std::vector<const float *> Rows = RowsOf<float>(c.Q, Mx.Rows);
		ZDBSegment Seg;
		Seg.QLo = 0;
		Seg.TLo = 0;
		Seg.Len = unsigned(strlen(c.Q));
		unsigned Start = 99, Len = 99;
		const bool Found = ZDBFindAnchor(Rows.data(), Bytes(c.T), Seg, Start, Len);
		EXPECT_EQ(Found, c.Found) << c.Why;
		if (c.Found && Found)
		{
			EXPECT_EQ(Start, c.Start) << c.Why;
			EXPECT_EQ(Len, c.Len) << c.Why;
		}
	}
}

// The whole-number form gives the float form's segment on every pair: BLOSUM62 and a
// nucleotide matrix, drop limits whole and not, hits anywhere (first and last columns
// included), related and unrelated pairs.
TEST(ZDBExtendTest, WholeNumberExtensionEqualsFloat)
{
	TestMatrix Amino, Nuc;
	Amino.SetBLOSUM62Copy();
	Nuc.SetNucleo(1, -2);
	const float Drops[] = { 0, 0.5f, 1, 3.7f, 11, 16, 40, 1e9f };
	std::mt19937 R(5);
	for (unsigned n = 0; n < 4000; ++n)
	{
		const bool IsAmino = (n % 2 == 0);
		TestMatrix &Mx = IsAmino ? Amino : Nuc;
		const std::string Letters = IsAmino ? "ACDEFGHIKLMNPQRSTVWY" : "ACGT";
		ZDBIntRows IntMx;
		IntMx.Init(Mx.Rows);
		ASSERT_TRUE(IntMx.Valid);

		const std::string Q = RandomSeq(R, Letters, 1 + R() % 120);
		const std::string T = (R() % 2) ? Mutate(R, Letters, Q, 0.2) : RandomSeq(R, Letters, 1 + R() % 120);
		if (T.empty())
			continue;
		const unsigned QL = unsigned(Q.size());
		const unsigned TL = unsigned(T.size());
		ASSERT_TRUE(IntMx.UsableFor(QL));
		const unsigned QPos = R() % QL;
		const unsigned TPos = R() % TL;
		const float X = Drops[R() % (sizeof(Drops)/sizeof(Drops[0]))];

		const std::vector<const float *> FRows = RowsOf<float>(Q, Mx.Rows);
		const std::vector<const int *> IRows = RowsOf<int>(Q, IntMx.Rows);
		ZDBSegment F, I;
		ZDBExtendUngapped(FRows.data(), QL, Bytes(T), TL, QPos, TPos, X, F);
		ZDBExtendUngappedT<int>(IRows.data(), QL, Bytes(T), TL, QPos, TPos,
		  ZDBIntRows::DropLimit(X), I);
		ASSERT_EQ(F.Score, I.Score) << Q << " / " << T << " at " << QPos << "," << TPos << " X=" << X;
		ASSERT_EQ(F.QLo, I.QLo);
		ASSERT_EQ(F.TLo, I.TLo);
		ASSERT_EQ(F.Len, I.Len);
	}
}

// A matrix with a fraction anywhere has no whole-number form, and a query long enough
// for its sums to leave the exact range of float does not use one.
TEST(ZDBExtendTest, WholeNumberFormOnlyWhereExact)
{
	TestMatrix Mx;
	Mx.SetNucleo(1, -2);
	ZDBIntRows Whole;
	Whole.Init(Mx.Rows);
	EXPECT_TRUE(Whole.Valid);
	EXPECT_EQ(Whole.MaxAbs, 2u);
	EXPECT_TRUE(Whole.UsableFor(8388607));
	EXPECT_FALSE(Whole.UsableFor(8388608));

	Mx.Set('Y', 'W', 0.5f);
	ZDBIntRows Fract;
	Fract.Init(Mx.Rows);
	EXPECT_FALSE(Fract.Valid);
	EXPECT_FALSE(Fract.UsableFor(10));

	EXPECT_EQ(ZDBIntRows::DropLimit(16.0f), 16);
	EXPECT_EQ(ZDBIntRows::DropLimit(2.5f), 2);
	EXPECT_EQ(ZDBIntRows::DropLimit(0.0f), 0);
}

} // namespace
