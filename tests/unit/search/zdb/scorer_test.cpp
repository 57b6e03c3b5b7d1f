// The scorer of the threaded search: raw score, bit score, E-value and identity of a
// held hit, worked out by hand, and the one reference it holds.

#include <gtest/gtest.h>

#include <cfloat>

#include "runtime/myutils.h"
#include "search/zdb/scorer.h"
#include "search_test_helpers.h"
#include "test_helpers.h"

using searchtest::MakeHSP;
using searchtest::MakeLocalHit;
using searchtest::MakeSeq;
using searchtest::OptSave;
using testing::ExitedWithCode;
using vxtest::FatalMessage;

namespace
{

class ScorerDeathTest : public testing::Test
{
};

} // namespace

// Matches score 5, mismatches -4, a gap opens at -10 and extends at -1; amino-acid
// gapped statistics (lambda 0.267, K 0.041) over 1e6 letters, query length 10:
// bits = (0.267 S - ln 0.041) / ln 2, E = 10 * 1e6 / 2^bits.
TEST(Scorer, ScoresOfLocalHits)
{
	searchtest::ScoringSetUp Set;
	OptSave<unsigned> IdDef(opt_iddef, optset_iddef);
	ObjMgr OM;
	SeqInfo *Q = MakeSeq(OM, 0, "q", "MKVLATWHEQ");
	SeqInfo *Same = MakeSeq(OM, 1, "same", "MKVLATWHEQ");
	SeqInfo *Gap = MakeSeq(OM, 2, "gap", "PMKVATWHEQP");
	SeqInfo *Mis = MakeSeq(OM, 3, "mis", "MKILATWHEQ");

	const struct
	{
		const char *Name;
		SeqInfo *T;
		::HSP H;
		const char *Path;
		float Raw;
		float Bits;
		float Evalue;
		float Id0;
		float Id1;
	} Cases[] =
	{
		// Ten matches: 50.
		{ "same", Same, MakeHSP(0, 0, 10, 10), "MMMMMMMMMM", 50.0f, 23.868f, 0.65306f, 1.0f, 1.0f },
		// Three matches, L against a gap (an open), six matches: 15 - 10 + 30.
		{ "gap", Gap, MakeHSP(0, 1, 10, 9), "MMMDMMMMMM", 35.0f, 18.090f, 35.835f, 1.0f, 0.9f },
		// Nine matches and V/I: 45 - 4.
		{ "mis", Mis, MakeHSP(0, 0, 10, 10), "MMMMMMMMMM", 41.0f, 20.401f, 7.2204f, 0.9f, 0.9f },
	};
	Scorer S(&Set.AP, &Set.ES);
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		AlignResult *AR = MakeLocalHit(OM, Q, c.T, c.H, c.Path);
		S.SetAR(AR);
		EXPECT_EQ(S.GetRawScore(), c.Raw);
		EXPECT_NEAR(S.GetBitScore(), c.Bits, 0.001);
		EXPECT_NEAR(S.GetEvalue(), c.Evalue, c.Evalue*1e-4);
		opt_iddef = 0;
		EXPECT_FLOAT_EQ(S.GetFractId(), c.Id0);
		opt_iddef = 1;
		EXPECT_FLOAT_EQ(S.GetFractId(), c.Id1);
		S.SetAR(nullptr);
		AR->Down();
	}
	for (SeqInfo *SI : { Q, Same, Gap, Mis })
		SI->Down();
}

// A global hit has no E-value (the float maximum); asking for its raw score ends the
// run, since there is no global path scorer on this road.
TEST_F(ScorerDeathTest, GlobalHits)
{
	searchtest::ScoringSetUp Set;
	ObjMgr OM;
	SeqInfo *Q = MakeSeq(OM, 0, "q", "ACGT");
	SeqInfo *T = MakeSeq(OM, 1, "t", "ACT");
	AlignResult *AR = searchtest::MakeGlobalHit(OM, Q, T, "MMDM");
	Scorer S(&Set.AP, &Set.ES);
	S.SetAR(AR);
	EXPECT_EQ(S.GetEvalue(), FLT_MAX);
	EXPECT_FLOAT_EQ(S.GetFractId(), 1.0f);
	EXPECT_EXIT(S.GetRawScore(), ExitedWithCode(1),
	  FatalMessage("AlnParams::ScoreGlobalPath not impl"));
	EXPECT_EXIT(S.GetBitScore(), ExitedWithCode(1),
	  FatalMessage("AlnParams::ScoreGlobalPath not impl"));
	S.ClearAR();
	AR->Down();
	Q->Down();
	T->Down();
}

// The scorer holds one reference while it holds a hit, and only one however often the
// same hit is set; dropping the last reference sends the hit back to its pool.
TEST(Scorer, HoldsOneReference)
{
	searchtest::ScoringSetUp Set;
	ObjMgr OM;
	SeqInfo *Q = MakeSeq(OM, 0, "q", "MKVL");
	SeqInfo *T = MakeSeq(OM, 1, "t", "MKVL");
	AlignResult *A = MakeLocalHit(OM, Q, T, MakeHSP(0, 0, 4, 4), "MMMM");
	AlignResult *B = MakeLocalHit(OM, Q, T, MakeHSP(1, 1, 3, 3), "MMM");
	{
		Scorer S(&Set.AP, &Set.ES);
		S.SetAR(A);
		S.SetAR(A);
		EXPECT_EQ(A->m_RefCount, 2u);
		S.SetAR(B);
		EXPECT_EQ(A->m_RefCount, 1u);
		EXPECT_EQ(B->m_RefCount, 2u);
		// The scorer is left holding B's only reference.
		B->Down();
		EXPECT_EQ(B->m_RefCount, 1u);
	}
	EXPECT_EQ(B->m_RefCount, 0u);
	EXPECT_EQ(OM.GetBusyCount(OT_AlignResult), 1u);
	A->Down();
	Q->Down();
	T->Down();
	EXPECT_EQ(OM.GetBusyCount(OT_AlignResult), 0u);
	EXPECT_EQ(OM.GetBusyCount(OT_SeqInfo), 0u);
}
