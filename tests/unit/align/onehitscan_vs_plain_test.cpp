// The one-hit scan, which skips word hits whose extension would repeat a failed one on
// the same diagonal, against its plain reference form on pairs of many lengths and
// identities: word lengths 3 to 13, both alphabets, integer and fractional scores.

#include "align/evalue.h"
#include "align/hspfinder.h"
#include "align/ungapped.h"
#include "align/ungappedfast.h"
#include "dp_test_helpers.h"
#include "runtime/myutils.h"
#include "test_helpers.h"

#include <string>
#include <vector>

using namespace dptest;

namespace
{

struct H
{
	unsigned Loi, Loj, Len;
	float Score;
	bool operator==(const H &o) const
	{
		return Loi == o.Loi && Loj == o.Loj && Len == o.Len && SameFloat(Score, o.Score);
	}
};

std::ostream &operator<<(std::ostream &os, const H &h)
{
	return os << "{" << h.Loi << "," << h.Loj << "," << h.Len << "," << h.Score << "}";
}

struct RoadCase
{
	const char *Name;
	bool Nucleo;
	bool Fract;
	unsigned MinK, MaxK;
};

const RoadCase RoadCases[] =
{
	{ "nucleotide, integer scores", true, false, 3, 13 },
	{ "nucleotide, fractional scores", true, true, 3, 13 },
	{ "protein, integer scores", false, false, 3, 5 },
};

} // namespace

// Identical HSP lists (positions, lengths, scores, order) on pairs of 50 to 1,500
// letters from 70 to 100 % identity, with unrelated flanks, for drop limits and
// minimum lengths and scores that make many extensions fail.
TEST(SpeedUngapped, OneHitEqualsReference)
{
	const bool TwoHit = opt_twohit;
	opt_twohit = false;
	InitEvalue(1000, true);
	std::mt19937 R(29);
	TestMatrix Nuc, Frac, Amino;
	Nuc.SetNucleo(1, -2);
	Frac.SetNucleo(1.5f, -2.25f);
	Amino.SetBLOSUM62Copy();
	unsigned NonEmpty = 0;
	const uint64_t SkippedBefore = GetDiagMemo().Skipped;
	for (const RoadCase &RC : RoadCases)
	{
		const std::string Letters = RC.Nucleo ? "ACGT" : "ACDEFGHIKLMNPQRSTVWY";
		for (unsigned n = 0; n < 40; ++n)
		{
			AlnHeuristics AH;
			AH.HSPWordLength = RC.MinK + n % (RC.MaxK - RC.MinK + 1);
			HSPFinder HF;
			HF.Init(RC.Nucleo, &AH, RC.Nucleo ? (RC.Fract ? Frac.Rows : Nuc.Rows) : Amino.Rows);
			const unsigned L = 50 + R() % 1450;
			const double Rate = 0.1*(R() % 100)/99.0;
			const std::string Core = RandomSeq(R, Letters, L);
			const ExactSeq A(RandomSeq(R, Letters, R() % 40) + Core, RC.Nucleo);
			const ExactSeq B(RandomSeq(R, Letters, R() % 40) + Mutate(R, Letters, Core, Rate) +
			  RandomSeq(R, Letters, R() % 40), RC.Nucleo);
			HF.SetA(A.SD);
			HF.SetB(B.SD);
			// Every other pair with tight limits: short segments between mismatches,
			// where failed and kept extensions interleave along one diagonal.
			const bool Tight = (n % 2 == 1);
			const float XDrop = float(R() % (Tight ? 6 : 24)) + ((R() % 3 == 0) ? 0.5f : 0.0f);
			const unsigned MinLength = R() % (Tight ? 16 : 48);
			const float MinScore = float(R() % (Tight ? 16 : 40));
			HF.UngappedBlast(XDrop, MinLength, MinScore);
			std::vector<H> Got;
			for (unsigned i = 0; i < HF.m_UngappedHSPCount; ++i)
			{
				const HSP &x = *HF.m_UngappedHSPs[i];
				Got.push_back(H{ x.Loi, x.Loj, x.Leni, x.Score });
			}
			std::vector<HSP> Ref;
			UngappedBlastRef(HF, XDrop, MinLength, MinScore, false, 0, Ref);
			std::vector<H> Want;
			for (const HSP &x : Ref)
				Want.push_back(H{ x.Loi, x.Loj, x.Leni, x.Score });
			ASSERT_EQ(Got, Want) << RC.Name << " k=" << AH.HSPWordLength << " L=" << L
			  << " rate " << Rate << " XDrop " << XDrop << " MinLength " << MinLength
			  << " MinScore " << MinScore;
			NonEmpty += !Want.empty();
		}
	}
	opt_twohit = TwoHit;
	EXPECT_GT(NonEmpty, 100u);
	// The integer roads met hits that repeat failed extensions, and skipped them.
	EXPECT_GT(GetDiagMemo().Skipped, SkippedBefore + 1000);
}

// Hits inside a failed extension's span are not all repeats. On the diagonal: a word
// (+5), four mismatches (-8), twenty matches (+20); +1/-2, drop limit 10, minimum
// score 18. From the hit at 0 the walk crosses the dip and ends at 28 with 17 (fails);
// the hit at 9 lies inside that span, but a dip lies between, so it is extended: 20
// from 9 to 28, kept.
TEST(SpeedUngapped, HitAfterADipIsExtended)
{
	const bool TwoHit = opt_twohit;
	opt_twohit = false;
	TestMatrix Nuc;
	Nuc.SetNucleo(1, -2);
	AlnHeuristics AH;
	AH.HSPWordLength = 5;
	HSPFinder HF;
	HF.Init(true, &AH, Nuc.Rows);
	const std::string Tail = "TGCATTGCAAGTCCTGATCG";
	const ExactSeq A("ACGTA" + std::string("CCCC") + Tail);
	const ExactSeq B("ACGTA" + std::string("GGGG") + Tail);
	HF.SetA(A.SD);
	HF.SetB(B.SD);
	HF.UngappedBlast(10, 0, 18);
	std::vector<H> Got;
	for (unsigned i = 0; i < HF.m_UngappedHSPCount; ++i)
	{
		const HSP &x = *HF.m_UngappedHSPs[i];
		Got.push_back(H{ x.Loi, x.Loj, x.Leni, x.Score });
	}
	opt_twohit = TwoHit;
	EXPECT_EQ(Got, std::vector<H>({ { 9, 9, 20, 20 } }));
}
