// Three-way chimera scoring on hand-built rows: a planted half-and-half chimera and
// its variants (parents swapped, ignored edge columns, an N, gaps under both gap
// switches, a one-column crossover, two equal identical runs), identical rows, the
// alignment block written for a positive divergence, and the local scoring (diff
// columns, the query-fraction skip, strict improvement, the caller's IdQT kept).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "align/global/globalalign.h"
#include "chimera/alignchime.h"
#include "chimera/chimehit.h"
#include "chimera/make3way.h"
#include "chimera/writechhit.h"
#include "runtime/myutils.h"
#include "seq/seqdata.h"
#include "assert_matcher.h"
#include "dp_test_helpers.h"
#include "test_helpers.h"

using testing::ExitedWithCode;
using vxtest::AssertFailure;
using vxtest::Restorer;

namespace
{

// 60 letters without long runs, so every planted change is a real difference.
const std::string Base60 =
  "ACGTTGCAAGCTTACGGATCCATGCATGACTGCAGTCAGTTCAGGCTAACGTCGATGCAT";

char Other(char c)
{
	switch (c)
		{
	case 'A': return 'C';
	case 'C': return 'G';
	case 'G': return 'T';
	default: return 'A';
		}
}

// Changes the letter at each column to a different base.
std::string Mutate(std::string s, const std::vector<unsigned> &Cols)
{
	for (unsigned c : Cols)
		s[c] = Other(s[c]);
	return s;
}

class ChimeScoreTest : public testing::Test
{
protected:
	Restorer R;

	void SetUp() override
	{
		R.Save(opt_dn);
		R.Save(opt_xn);
		R.Save(opt_xa);
		R.Save(opt_minh);
		R.Save(opt_mindiv);
		R.Save(opt_mindiffs);
		R.Save(opt_skipgaps);
		R.Save(opt_skipgaps2);
		R.Save(opt_pxl);
		R.Save(opt_queryfract);
		R.Save(g_fTandraAlns);
		opt_dn = 1.4;
		opt_xn = 8.0;
		opt_xa = 1.0;
		opt_minh = 0.28;
		opt_mindiv = 0.8;
		opt_mindiffs = 3;
		opt_skipgaps = true;
		opt_skipgaps2 = true;
		opt_pxl = false;
		opt_queryfract = 0.0;
		g_fTandraAlns = nullptr;
	}
};

// Query = A over its first 20 columns, B over the rest; A and B differ at 5, 8, 11
// (query follows A) and 28, 31, 34 (query follows B). Informative columns are
// 2..37 (36), of which the query matches A at 33, B at 33, and A matches B at 30.
struct HalfAndHalf
{
	std::string A = Base60.substr(0, 40);
	std::string B = Mutate(Base60.substr(0, 40), { 5, 8, 11, 28, 31, 34 });
	std::string Q = A.substr(0, 20) + B.substr(20);
};

void ExpectSameScores(const ChimeHit &Got, const ChimeHit &Want)
{
	EXPECT_EQ(Got.QLabel, Want.QLabel);
	EXPECT_EQ(Got.ALabel, Want.ALabel);
	EXPECT_EQ(Got.BLabel, Want.BLabel);
	EXPECT_EQ(Got.IdQT, Want.IdQT);
	EXPECT_EQ(Got.IdQA, Want.IdQA);
	EXPECT_EQ(Got.IdQB, Want.IdQB);
	EXPECT_EQ(Got.IdQM, Want.IdQM);
	EXPECT_EQ(Got.IdAB, Want.IdAB);
	EXPECT_EQ(Got.ColXLo, Want.ColXLo);
	EXPECT_EQ(Got.ColXHi, Want.ColXHi);
	EXPECT_EQ(Got.Div, Want.Div);
	EXPECT_EQ(Got.Score, Want.Score);
	EXPECT_EQ(Got.LY, Want.LY);
	EXPECT_EQ(Got.LN, Want.LN);
	EXPECT_EQ(Got.LA, Want.LA);
	EXPECT_EQ(Got.RY, Want.RY);
	EXPECT_EQ(Got.RN, Want.RN);
	EXPECT_EQ(Got.RA, Want.RA);
}

TEST_F(ChimeScoreTest, HalfAndHalfChimera)
{
	const HalfAndHalf h;
	ChimeHit Hit;
	Hit.IdQT = 95.0;
	AlignChimeGlobal3(h.Q, h.A, h.B, "q", "a", "b", Hit);

	EXPECT_EQ(Hit.QLabel, "q");
	EXPECT_EQ(Hit.ALabel, "a");
	EXPECT_EQ(Hit.BLabel, "b");
	EXPECT_EQ(Hit.Q3, h.Q);
	EXPECT_EQ(Hit.A3, h.A);
	EXPECT_EQ(Hit.B3, h.B);
	EXPECT_DOUBLE_EQ(Hit.IdQA, 100.0*33/36);
	EXPECT_DOUBLE_EQ(Hit.IdQB, 100.0*33/36);
	EXPECT_DOUBLE_EQ(Hit.IdAB, 100.0*30/36);
	EXPECT_EQ(Hit.IdQM, 100.0);
	EXPECT_EQ(Hit.IdQT, 95.0);
	EXPECT_EQ(Hit.Div, 5.0);
	// Equal best scores from 11 to 26 (column 27 is left out of the right side),
	// narrowed to the identical run after the last left difference.
	EXPECT_EQ(Hit.ColXLo, 12u);
	EXPECT_EQ(Hit.ColXHi, 26u);
	EXPECT_EQ(Hit.LY, 3u);
	EXPECT_EQ(Hit.LN, 0u);
	EXPECT_EQ(Hit.LA, 0u);
	EXPECT_EQ(Hit.RY, 3u);
	EXPECT_EQ(Hit.RN, 0u);
	EXPECT_EQ(Hit.RA, 0u);
	EXPECT_EQ(Hit.Score, (3/11.2)*(3/11.2));
	EXPECT_FALSE(Hit.IsChimeric());
	opt_minh = 0.07;
	EXPECT_TRUE(Hit.IsChimeric());
}

TEST_F(ChimeScoreTest, SwappedParentsGiveTheSameRecord)
{
	const HalfAndHalf h;
	ChimeHit AB, BA;
	AB.IdQT = 90.0;
	BA.IdQT = 90.0;
	AlignChimeGlobal3(h.Q, h.A, h.B, "q", "a", "b", AB);
	AlignChimeGlobal3(h.Q, h.B, h.A, "q", "b", "a", BA);
	ExpectSameScores(BA, AB);
	EXPECT_EQ(BA.ALabel, "a");
	EXPECT_EQ(BA.A3, h.A);
	EXPECT_EQ(BA.B3, h.B);
}

// With --xa large against --xn, votes for A at 4 and 8, for B at 3 and 10 and an
// abstention at 7 make split 6 the first best, where both orientations score
// exactly 1: the second parent passed goes on the left, whichever it is.
TEST_F(ChimeScoreTest, ExactTiePutsSecondParentLeft)
{
	opt_dn = 1.0;
	opt_xn = 0.5;
	opt_xa = 5.0;
	const std::string S = Base60.substr(0, 24);
	std::string Q = S, A = S, B = S;
	A[3] = Other(S[3]);
	B[4] = Other(S[4]);
	Q[7] = Other(S[7]);
	B[8] = Other(S[8]);
	A[10] = Other(S[10]);
	ChimeHit AB, BA;
	AlignChimeGlobal3(Q, A, B, "q", "a", "b", AB);
	AlignChimeGlobal3(Q, B, A, "q", "b", "a", BA);
	EXPECT_EQ(AB.ALabel, "b");
	EXPECT_EQ(AB.A3, B);
	EXPECT_EQ(BA.ALabel, "a");
	EXPECT_EQ(BA.A3, A);
}

// A record rescored from its own rows and labels comes out the same, in both scorings.
TEST_F(ChimeScoreTest, RescoringOwnRows)
{
	const HalfAndHalf h;
	ChimeHit Hit;
	Hit.IdQT = 95.0;
	AlignChimeGlobal3(h.Q, h.A, h.B, "q", "a", "b", Hit);
	const ChimeHit First = Hit;
	AlignChimeGlobal3(Hit.Q3, Hit.A3, Hit.B3, Hit.QLabel, Hit.ALabel, Hit.BLabel, Hit);
	ExpectSameScores(Hit, First);
	EXPECT_EQ(Hit.Q3, h.Q);
	AlignChimeLocal(Hit.Q3, Hit.A3, Hit.B3, Hit.QLabel, Hit.ALabel, Hit.BLabel, Hit);
	EXPECT_EQ(Hit.QLabel, "q");
	EXPECT_EQ(Hit.Q3.empty(), false);
}

TEST_F(ChimeScoreTest, IdenticalRowsStayReset)
{
	const std::string S = Base60;
	ChimeHit Hit;
	Hit.IdQT = 100.0;
	Hit.ALabel = "stale";
	AlignChimeGlobal3(S, S, S, "q", "a", "b", Hit);
	ChimeHit Want;
	Want.QLabel = "q";
	Want.IdQT = 100.0;
	ExpectSameScores(Hit, Want);
	EXPECT_EQ(Hit.Q3, "");
}

TEST_F(ChimeScoreTest, TooShortOrUninformativeStaysReset)
{
	const struct { const char *Name; std::string Q, A, B; } Cases[] =
	{
		{ "FourColumns", "ACGT", "AGGT", "ACCT" },
		// Informative columns only at 0, 1, n-2, n-1.
		{ "EdgesOnly", "ACNNNNGT", "AGNNNNCT", "CCNNNNGA" },
		// One informative column: ColLo = ColHi.
		{ "OneColumn", "NNANN", "NNCNN", "NNGNN" },
	};
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		ChimeHit Hit;
		Hit.IdQT = 50.0;
		AlignChimeGlobal3(c.Q, c.A, c.B, "q", "a", "b", Hit);
		EXPECT_EQ(Hit.Score, -1.0);
		EXPECT_EQ(Hit.QLabel, "q");
		EXPECT_EQ(Hit.IdQT, 50.0);
		EXPECT_EQ(Hit.IdQA, -1.0);
		EXPECT_EQ(Hit.LY, UINT_MAX);
	}
}

// Differences in columns 0, 1, n-2 and n-1 change neither the counts nor the votes.
TEST_F(ChimeScoreTest, EdgeColumnsNeverCount)
{
	const HalfAndHalf h;
	std::string Q = h.Q, A = h.A, B = h.B;
	// Query follows A at 0 and 1, B at 38 and 39, as a chimera would.
	B[0] = Other(B[0]);
	B[1] = Other(B[1]);
	A[38] = Other(A[38]);
	A[39] = Other(A[39]);
	ChimeHit Edges, Plain;
	Edges.IdQT = Plain.IdQT = 95.0;
	AlignChimeGlobal3(Q, A, B, "q", "a", "b", Edges);
	AlignChimeGlobal3(h.Q, h.A, h.B, "q", "a", "b", Plain);
	ExpectSameScores(Edges, Plain);
}

// Variants of the half-and-half rows: column counts and votes worked out by hand.
TEST_F(ChimeScoreTest, AmbiguityAndGapColumns)
{
	struct Edit { char Row; unsigned Col; char c; };
	const struct
	{
		const char *Name;
		std::vector<Edit> Edits;
		bool SkipGaps, SkipGaps2;
		unsigned Count, SameA, LY, LN, LA;
	} Cases[] =
	{
		// N in the query at a left difference: not informative, no vote.
		{ "QueryN", { { 'Q', 8, 'N' } }, true, true, 35, 32, 2, 0, 0 },
		// A lower-case parent letter is no ACGT: no count, no vote.
		{ "LowerCaseA", { { 'A', 8, 'a' } }, true, true, 35, 32, 2, 0, 0 },
		// B gap where query and A agree: a vote for A, alone or with neighbour check.
		{ "OneGapSkip2On", { { 'B', 15, '-' } }, true, true, 35, 32, 4, 0, 0 },
		{ "OneGapSkip2Off", { { 'B', 15, '-' } }, true, false, 35, 32, 4, 0, 0 },
		// Two gap columns side by side: each is next to a gap.
		{ "TwoGapsSkip2On", { { 'B', 15, '-' }, { 'B', 16, '.' } }, true, true, 34, 31, 3, 0, 0 },
		{ "TwoGapsSkip2Off", { { 'B', 15, '-' }, { 'B', 16, '.' } }, true, false, 34, 31, 5, 0, 0 },
		// Query and B share a gap: counted (query follows B) unless --skipgaps is
		// off, which drops columns with exactly two gaps.
		{ "TwoRowGapSkipOn", { { 'Q', 15, '-' }, { 'B', 15, '-' } }, true, false, 35, 32, 3, 1, 0 },
		{ "TwoRowGapSkipOff", { { 'Q', 15, '-' }, { 'B', 15, '-' } }, false, false, 35, 32, 3, 0, 0 },
		// Three gaps are the same character in every row: never a vote.
		{ "ThreeGapsSkipOn", { { 'Q', 15, '-' }, { 'A', 15, '-' }, { 'B', 15, '-' } }, true, false, 35, 32, 3, 0, 0 },
		// Query differing from both parents: an abstention.
		{ "Abstain", { { 'Q', 6, 'T' }, { 'A', 6, 'G' }, { 'B', 6, 'G' } }, true, true, 36, 32, 3, 0, 1 },
	};
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		const HalfAndHalf h;
		std::string Q = h.Q, A = h.A, B = h.B;
		for (const Edit &e : c.Edits)
			(e.Row == 'Q' ? Q : e.Row == 'A' ? A : B)[e.Col] = e.c;
		opt_skipgaps = c.SkipGaps;
		opt_skipgaps2 = c.SkipGaps2;
		ChimeHit Hit;
		Hit.IdQT = 90.0;
		AlignChimeGlobal3(Q, A, B, "q", "a", "b", Hit);
		EXPECT_DOUBLE_EQ(Hit.IdQA, 100.0*c.SameA/c.Count);
		EXPECT_EQ(Hit.LY, c.LY);
		EXPECT_EQ(Hit.LN, c.LN);
		EXPECT_EQ(Hit.LA, c.LA);
		EXPECT_EQ(Hit.RY, 3u);
		EXPECT_EQ(Hit.RN, 0u);
		EXPECT_EQ(Hit.RA, 0u);
		EXPECT_EQ(Hit.Score, GetHalfScore(c.LY, c.LN, c.LA)*GetHalfScore(3, 0, 0));
	}
}

// Left differences at 13, 16, 19 and right ones at 21, 24, 27: only split 19 scores
// best, and its column is a difference, so the segment is that column alone and its
// vote is lost.
TEST_F(ChimeScoreTest, OneColumnCrossover)
{
	const std::string A = Base60.substr(0, 40);
	const std::string B = Mutate(A, { 13, 16, 19, 21, 24, 27 });
	const std::string Q = A.substr(0, 20) + B.substr(20);
	ChimeHit Hit;
	Hit.IdQT = 90.0;
	AlignChimeGlobal3(Q, A, B, "q", "a", "b", Hit);
	EXPECT_EQ(Hit.ColXLo, 19u);
	EXPECT_EQ(Hit.ColXHi, 19u);
	EXPECT_EQ(Hit.LY, 2u);
	EXPECT_EQ(Hit.RY, 3u);
	EXPECT_EQ(Hit.Score, GetHalfScore(2, 0, 0)*GetHalfScore(3, 0, 0));
}

// An N at 19 splits the identical stretch 12..26 into two runs of 7: the first wins.
TEST_F(ChimeScoreTest, FirstOfEqualIdenticalRuns)
{
	const HalfAndHalf h;
	std::string Q = h.Q;
	Q[19] = 'N';
	ChimeHit Hit;
	Hit.IdQT = 90.0;
	AlignChimeGlobal3(Q, h.A, h.B, "q", "a", "b", Hit);
	EXPECT_EQ(Hit.ColXLo, 12u);
	EXPECT_EQ(Hit.ColXHi, 18u);
	// A longer second run wins instead.
	Q = h.Q;
	Q[17] = 'N';
	AlignChimeGlobal3(Q, h.A, h.B, "q", "a", "b", Hit);
	EXPECT_EQ(Hit.ColXLo, 18u);
	EXPECT_EQ(Hit.ColXHi, 26u);
}

std::string ReadAll(FILE *f)
{
	std::string s;
	rewind(f);
	int c;
	while ((c = fgetc(f)) != EOF)
		s.push_back(char(c));
	return s;
}

// A block goes to the alignment report only for a positive divergence.
TEST_F(ChimeScoreTest, AlignmentBlockForPositiveDivergence)
{
	const HalfAndHalf h;
	FILE *f = tmpfile();
	ASSERT_NE(f, nullptr);
	g_fTandraAlns = f;
	ChimeHit Hit;
	Hit.IdQT = 100.0;
	AlignChimeGlobal3(h.Q, h.A, h.B, "q", "a", "b", Hit);
	EXPECT_EQ(ReadAll(f), "");
	Hit.IdQT = 99.0;
	AlignChimeGlobal3(h.Q, h.A, h.B, "q", "a", "b", Hit);
	const std::string Text = ReadAll(f);
	EXPECT_EQ(vxtest::CountOccurrences(Text, "Query   (   40 nt) q\n"), 1u);
	EXPECT_EQ(vxtest::CountOccurrences(Text, "Score 0.0717\n"), 1u);
	g_fTandraAlns = nullptr;
	fclose(f);
}

// AlignChime builds the rows with Make3Way and scores them as given.
TEST_F(ChimeScoreTest, AlignChimeFromPaths)
{
	const HalfAndHalf h;
	// Parent A lacks query letter 30 (a deletion) and has an extra letter before 10.
	std::string ALetters = h.A.substr(0, 10) + "G" + h.A.substr(10, 20) + h.A.substr(31);
	const std::string PathQA = std::string(10, 'M') + "I" + std::string(20, 'M') + "D" +
	  std::string(9, 'M');
	const std::string PathQB(40, 'M');
	SeqData Q, A, B;
	Q.Label = "q"; Q.Seq = (const byte *) h.Q.data(); Q.L = 40;
	A.Label = "a"; A.Seq = (const byte *) ALetters.data(); A.L = unsigned(ALetters.size());
	B.Label = "b"; B.Seq = (const byte *) h.B.data(); B.L = 40;
	std::string Q3, A3, B3;
	Make3Way(Q, A, B, PathQA, PathQB, Q3, A3, B3);
	ChimeHit Want, Got;
	Want.IdQT = Got.IdQT = 90.0;
	AlignChimeGlobal3(Q3, A3, B3, "q", "a", "b", Want);
	AlignChime(Q, A, B, PathQA, PathQB, Got);
	ExpectSameScores(Got, Want);
	EXPECT_EQ(Got.Q3, Q3);
	EXPECT_GT(Got.Score, 0.0);
	Q.Label = A.Label = B.Label = nullptr;
	Q.Seq = A.Seq = B.Seq = nullptr;
}

// --- Local scoring ---

// Query follows A at 7, 10, 13, 16 and B at 22, 25, 28, then A again at 40, 43, 46,
// 49. Over the whole rows B-left scores best but the model is no closer than A,
// so Div is 0 and the verdict fails. The segments 7..40 (A left) and 16..49 (B
// left) each count three votes a side with nothing against (their end columns
// are the cut rows' edges) and share the fraction 34/60, so they tie; 7..40 comes
// first in pair order.
struct LocalRows
{
	std::string A = Base60;
	std::string B = Mutate(Base60, { 7, 10, 13, 16, 22, 25, 28, 40, 43, 46, 49 });
	std::string Q;
	LocalRows()
	{
		Q = A;
		for (unsigned c : { 22u, 25u, 28u })
			Q[c] = B[c];
	}
};

TEST_F(ChimeScoreTest, LocalSegmentWinsAndKeepsIdQT)
{
	const LocalRows r;
	opt_minh = 0.01;
	ChimeHit Whole;
	Whole.IdQT = 100.0*53/56;
	AlignChimeGlobal3(r.Q, r.A, r.B, "q", "a", "b", Whole);
	ASSERT_FALSE(Whole.IsChimeric());

	ChimeHit Hit;
	Hit.IdQT = 100.0*53/56;
	AlignChimeLocal(r.Q, r.A, r.B, "q", "a", "b", Hit);
	EXPECT_EQ(Hit.Q3, r.Q.substr(7, 34));
	EXPECT_EQ(Hit.A3, r.A.substr(7, 34));
	EXPECT_EQ(Hit.B3, r.B.substr(7, 34));
	EXPECT_EQ(Hit.ALabel, "a");
	EXPECT_EQ(Hit.LY, 3u);
	EXPECT_EQ(Hit.RY, 3u);
	EXPECT_EQ(Hit.LN + Hit.LA + Hit.RN + Hit.RA, 0u);
	EXPECT_EQ(Hit.IdQM, 100.0);
	// The caller's IdQT survives the reset, so Div is IdQM - IdQT.
	EXPECT_EQ(Hit.IdQT, 100.0*53/56);
	EXPECT_EQ(Hit.Div, 100.0 - 100.0*53/56);
	EXPECT_EQ(Hit.Score, (3/11.2)*(3/11.2)*double(34.0f/60.0f));
	EXPECT_TRUE(Hit.IsChimeric());
}

TEST_F(ChimeScoreTest, LocalQueryFractSkipsShortSegments)
{
	const LocalRows r;
	opt_minh = 0.01;
	opt_queryfract = 0.95;
	ChimeHit Whole, Hit;
	Whole.IdQT = Hit.IdQT = 100.0*53/56;
	AlignChimeGlobal3(r.Q, r.A, r.B, "q", "a", "b", Whole);
	AlignChimeLocal(r.Q, r.A, r.B, "q", "a", "b", Hit);
	ExpectSameScores(Hit, Whole);
	EXPECT_EQ(Hit.Q3, r.Q);
	// Just under the winner's fraction it is still scored.
	opt_queryfract = 0.56;
	AlignChimeLocal(r.Q, r.A, r.B, "q", "a", "b", Hit);
	EXPECT_EQ(Hit.Q3, r.Q.substr(7, 34));
}

TEST_F(ChimeScoreTest, LocalWithoutPairs)
{
	const struct { const char *Name; std::string Q, A, B; double Score; } Cases[] =
	{
		// Upper and lower case of a letter are equal: no diff column, reset record.
		{ "CaseOnly", "ACGTACGTAC", "acgtACGTac", "ACGTacgtAC", -1.0 },
		// Differences next to gaps are no diff columns.
		{ "NextToGaps", "ACGTA-GTAC", "ACGTTCGTAC", "ACGTACGTAC", -1.0 },
		// One diff column: no pair; the whole-rows result (one-sided, so reset).
		{ "OneDiff", "ACGTACGTAC", "ACGTTCGTAC", "ACGTACGTAC", -1.0 },
	};
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		ChimeHit Hit;
		Hit.IdQT = 80.0;
		AlignChimeLocal(c.Q, c.A, c.B, "q", "a", "b", Hit);
		EXPECT_EQ(Hit.Score, c.Score);
		EXPECT_EQ(Hit.IdQT, 80.0);
		EXPECT_EQ(Hit.QLabel, std::string(c.Name) == "OneDiff" ? "q" : "");
	}
	ChimeHit Empty;
	AlignChimeLocal("", "", "", "q", "a", "b", Empty);
	EXPECT_EQ(Empty.Score, -1.0);
}

// With --pxl AlignChime goes through the local scoring.
TEST_F(ChimeScoreTest, PxlChoosesLocalScoring)
{
	const LocalRows r;
	opt_minh = 0.01;
	opt_pxl = true;
	const std::string Path(60, 'M');
	SeqData Q, A, B;
	Q.Label = "q"; Q.Seq = (const byte *) r.Q.data(); Q.L = 60;
	A.Label = "a"; A.Seq = (const byte *) r.A.data(); A.L = 60;
	B.Label = "b"; B.Seq = (const byte *) r.B.data(); B.L = 60;
	ChimeHit Hit;
	Hit.IdQT = 100.0*53/56;
	AlignChime(Q, A, B, Path, Path, Hit);
	EXPECT_EQ(Hit.Q3, r.Q.substr(7, 34));
	Q.Label = A.Label = B.Label = nullptr;
	Q.Seq = A.Seq = B.Seq = nullptr;
}

// --- Ready rows ---

// AlignChime3 chooses as AlignChime does: global, or local with --pxl.
TEST_F(ChimeScoreTest, AlignChime3ChoosesTheScoring)
{
	const HalfAndHalf h;
	ChimeHit Want, Got;
	Want.IdQT = Got.IdQT = 95.0;
	AlignChimeGlobal3(h.Q, h.A, h.B, "q", "a", "b", Want);
	AlignChime3(h.Q, h.A, h.B, "q", "a", "b", Got);
	ExpectSameScores(Got, Want);
	EXPECT_EQ(Got.ColXLo, 12u);
	EXPECT_EQ(Got.LY, 3u);

	const LocalRows r;
	opt_minh = 0.01;
	opt_pxl = true;
	ChimeHit Local;
	Local.IdQT = 100.0*53/56;
	AlignChime3(r.Q, r.A, r.B, "q", "a", "b", Local);
	EXPECT_EQ(Local.Q3, r.Q.substr(7, 34));
	EXPECT_TRUE(Local.IsChimeric());
}

// Views labelled q, a and b over three rows kept by the caller.
struct RowViews
{
	SeqData Q, A, B;

	RowViews(const std::string &q, const std::string &a, const std::string &b)
	{
		Show(Q, "q", q);
		Show(A, "a", a);
		Show(B, "b", b);
	}
	~RowViews()
	{
		for (SeqData *SD : { &Q, &A, &B })
			SD->Clear(true);
	}
	static void Show(SeqData &SD, const char *Label, const std::string &Row)
	{
		SD.Label = Label;
		SD.Seq = (const byte *) Row.data();
		SD.L = unsigned(Row.size());
	}
};

// Columns where all three rows hold a gap ('-' or '.') are dropped and the letters
// upper-cased before scoring: the planted chimera gives the record of the rows
// without them, crossover columns counted in the dropped rows' numbering. A column
// where only some rows hold a gap stays.
TEST_F(ChimeScoreTest, AlignChimeRowsDropsAllGapColumnsAndUpperCases)
{
	const HalfAndHalf h;
	// All-gap columns before 0, after 9, after 25 and at the end; lower case over
	// 14..21 of every row.
	auto Spread = [](std::string s)
	{
		for (size_t i = 14; i < 22; ++i)
			s[i] = char(tolower((unsigned char) s[i]));
		return s.substr(0, 10) + "--" + s.substr(10, 16) + "." + s.substr(26) + "-";
	};
	const std::string Q = "." + Spread(h.Q);
	const std::string A = "-" + Spread(h.A);
	const std::string B = "." + Spread(h.B);
	ASSERT_EQ(Q.size(), 45u);
	ChimeHit Want, Got;
	Want.IdQT = Got.IdQT = 95.0;
	AlignChimeGlobal3(h.Q, h.A, h.B, "q", "a", "b", Want);
	const RowViews V(Q, A, B);
	AlignChimeRows(V.Q, V.A, V.B, Got);
	ExpectSameScores(Got, Want);
	EXPECT_EQ(Got.Q3, h.Q);
	EXPECT_EQ(Got.A3, h.A);
	EXPECT_EQ(Got.B3, h.B);
	EXPECT_EQ(Got.ColXLo, 12u);
	EXPECT_EQ(Got.ColXHi, 26u);
	EXPECT_EQ(Got.Score, (3/11.2)*(3/11.2));

	// A gap in the query alone, and one in both parents, are columns of the rows.
	const std::string Q2 = h.Q.substr(0, 30) + "-" + h.Q.substr(30) + "A";
	const std::string A2 = h.A.substr(0, 30) + "C" + h.A.substr(30) + "-";
	const std::string B2 = h.B.substr(0, 30) + "G" + h.B.substr(30) + "-";
	const RowViews V2(Q2, A2, B2);
	AlignChimeGlobal3(Q2, A2, B2, "q", "a", "b", Want);
	AlignChimeRows(V2.Q, V2.A, V2.B, Got);
	ExpectSameScores(Got, Want);
	EXPECT_EQ(Got.Q3, Q2);
}

// With --realign the rows' gaps are thrown away and each parent aligned to the query
// again: rows gapped any which way give the planted chimera's record, with rows the
// new alignments make (here no gaps at all).
class ChimeRealignTest : public ChimeScoreTest
{
protected:
	dptest::TestMatrix Nuc;
	dptest::FreshMatrixScope FreshMx;
	float **SavedSubstMx = g_SubstMx;

	void SetUp() override
	{
		ChimeScoreTest::SetUp();
		R.Save(opt_realign);
		R.Save(opt_fastalign);
		R.Save(opt_match);
		R.Save(opt_mismatch);
		opt_fastalign = false;
		opt_match = 1;
		opt_mismatch = -2;
		Nuc.SetNucleo(1, -2);
		ResetGlobalAln();
		if (g_SubstMx == nullptr)
			g_SubstMx = Nuc.Rows;
		InitGlobalAln(true);
		g_GlobalAP.SubstMx = Nuc.Rows;
	}

	void TearDown() override
	{
		ResetGlobalAln();
		g_SubstMx = SavedSubstMx;
	}
};

TEST_F(ChimeRealignTest, RealignScoresTheLettersAgain)
{
	const HalfAndHalf h;
	// Gaps that no alignment of these letters would make.
	const std::string Q = "--" + h.Q.substr(0, 5) + "-.-" + h.Q.substr(5) + "----";
	const std::string A = h.A.substr(0, 30) + "---------" + h.A.substr(30);
	const std::string B = "......." + h.B.substr(0, 20) + "--" + h.B.substr(20);
	ASSERT_EQ(Q.size(), 49u);
	ASSERT_EQ(A.size(), 49u);
	ASSERT_EQ(B.size(), 49u);
	const RowViews V(Q, A, B);

	ChimeHit Want, Got;
	Want.IdQT = Got.IdQT = 95.0;
	AlignChimeGlobal3(h.Q, h.A, h.B, "q", "a", "b", Want);
	opt_realign = true;
	AlignChimeRows(V.Q, V.A, V.B, Got);
	ExpectSameScores(Got, Want);
	EXPECT_EQ(Got.Q3, h.Q);
	EXPECT_EQ(Got.A3, h.A);
	EXPECT_EQ(Got.B3, h.B);
	EXPECT_EQ(Got.LY, 3u);
	EXPECT_EQ(Got.RY, 3u);

	// Without --realign the same rows are scored as they stand, and differ.
	opt_realign = false;
	ChimeHit AsGiven;
	AsGiven.IdQT = 95.0;
	AlignChimeRows(V.Q, V.A, V.B, AsGiven);
	EXPECT_NE(AsGiven.Q3, h.Q);

	// A row without letters leaves nothing to align: the record stays reset, with
	// the query's label and the caller's IdQT.
	const std::string NoLetters(49, '-');
	const RowViews NoB(Q, A, NoLetters);
	ChimeHit Empty;
	Empty.IdQT = 95.0;
	AlignChimeRealign(NoB.Q, NoB.A, NoB.B, Empty);
	EXPECT_EQ(Empty.Score, -1.0);
	EXPECT_EQ(Empty.QLabel, "q");
	EXPECT_EQ(Empty.ALabel, "");
	EXPECT_EQ(Empty.IdQT, 95.0);
}

void ScoreRows(const std::string &Q, const std::string &A, const std::string &B, ChimeHit &Hit)
{
	const RowViews V(Q, A, B);
	AlignChimeRows(V.Q, V.A, V.B, Hit);
}

class ChimeScoreDeathTest : public testing::Test
{
};

TEST_F(ChimeScoreDeathTest, RowsOfUnequalLength)
{
	ChimeHit Hit;
	EXPECT_EXIT(ScoreRows("ACGTAC", "ACGTA", "ACGTAC", Hit), ExitedWithCode(1),
	  AssertFailure("alignchime", "ASD3.L == ColCount && BSD3.L == ColCount"));
	EXPECT_EXIT(AlignChimeGlobal3("ACGTAC", "ACGTA", "ACGTAC", "q", "a", "b", Hit),
	  ExitedWithCode(1),
	  AssertFailure("alignchime", "SIZE(A3) == ColCount && SIZE(B3) == ColCount"));
	EXPECT_EXIT(AlignChimeLocal("ACGTAC", "ACGTAC", "ACGTACG", "q", "a", "b", Hit),
	  ExitedWithCode(1),
	  AssertFailure("alignchimel", "SIZE(A3) == ColCount && SIZE(B3) == ColCount"));
}

} // namespace
