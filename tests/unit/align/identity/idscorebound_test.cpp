// The bound that proves the full alignment short of an identity limit from a known
// path: its vector form against the plain one, and against the full alignment on short
// reads inside long genes, where it must never reject a pair the full alignment
// accepts and must reject most that are far from the limit.

#include <gtest/gtest.h>

#include "align/dp/dp.h"
#include "align/identity/identity.h"
#include "align/identity/idscorebound.h"
#include "dp_test_helpers.h"

#include <random>
#include <string>

namespace
{

const unsigned char *Bytes(const std::string &s)
{
	return (const unsigned char *) s.data();
}

// The default nucleotide scores: match 1, mismatch -2, gaps 10/1 inside and 0.5 at
// the ends.
struct DefaultScores
{
	dptest::TestMatrix Nuc;
	AlnParams AP;

	DefaultScores()
	{
		Nuc.SetNucleo(1, -2);
		AP.SubstMx = Nuc.Rows;
		AP.Nucleo = true;
		AP.NucleoSet = true;
		AP.OpenA = AP.OpenB = -10.0f;
		AP.ExtA = AP.ExtB = -1.0f;
		AP.OpenAL = AP.OpenBL = AP.OpenAR = AP.OpenBR = -0.5f;
		AP.ExtAL = AP.ExtBL = AP.ExtAR = AP.ExtBR = -0.5f;
	}
};

std::string RandomSeq(std::mt19937 &R, unsigned L, const char *Letters)
{
	const unsigned n = unsigned(strlen(Letters));
	std::uniform_int_distribution<unsigned> Pick(0, n - 1);
	std::string s;
	for (unsigned i = 0; i < L; ++i)
	{
		const unsigned k = Pick(R);
		s += Letters[k];
	}
	return s;
}

// T with substitutions and single-letter indels, each at rate Rate.
std::string Mutate(std::mt19937 &R, const std::string &T, double Rate)
{
	std::uniform_real_distribution<double> U(0, 1);
	std::uniform_int_distribution<unsigned> Pick(0, 3);
	std::string s;
	for (char c : T)
	{
		const double u = U(R);
		const unsigned k = Pick(R);
		if (u < Rate/3)
			continue;
		if (u < 2*Rate/3)
		{
			s += c;
			s += "ACGT"[k];
			continue;
		}
		s += (u < Rate ? "ACGT"[k] : c);
	}
	return s;
}

// The full alignment of a read over a gene: its identity by definition 0, and its score.
float AlignFull(const std::string &Read, const std::string &Gene, const AlnParams &AP,
  float &Score)
{
	PathData Full;
	Score = ViterbiFast(Bytes(Read), unsigned(Read.size()), Bytes(Gene),
	  unsigned(Gene.size()), AP, Full);
	return float(GetFractIdNoText(Bytes(Read), Bytes(Gene), Full.Start, true, 0));
}

// T with each letter drawn again at rate Rate (a relative of the same length).
std::string Substitute(std::mt19937 &R, const std::string &T, double Rate)
{
	std::uniform_real_distribution<double> U(0, 1);
	std::uniform_int_distribution<unsigned> Pick(0, 3);
	std::string s = T;
	for (char &c : s)
	{
		const double u = U(R);
		const unsigned k = Pick(R);
		c = (u < Rate ? "ACGT"[k] : c);
	}
	return s;
}

// The vector form leaves out cells that lead to no path reaching the need: both forms
// agree on whether the maximum reaches it, and on the maximum where it does.
TEST(IdScoreBoundTest, VectorFormAgreesWithPlainForm)
{
	DefaultScores Scores;
	AlnParams &AP = Scores.AP;
	std::mt19937 R(7);
	std::uniform_int_distribution<unsigned> Len(1, 300);
	unsigned Checked = 0, Reaching = 0;
	for (unsigned Iter = 0; Iter < 300; ++Iter)
	{
		const unsigned LA = Len(R);
		const unsigned LB = Len(R);
		// Wildcards and lower case in some pairs.
		const char *Letters = (Iter % 3 == 0 ? "ACGTacgtN" : "ACGT");
		const std::string A = RandomSeq(R, LA, Letters);
		// One draw a statement, so that every compiler makes the same pairs.
		std::string B = (Iter % 2 == 0 ? Mutate(R, A, 0.1) : std::string());
		B += RandomSeq(R, LB, Letters);
		// Known scores from hopeless to generous, so that the vector form prunes from
		// nothing to everything.
		const float Known = float(int(Iter % 7)*40 - 80);
		const IdScoreBoundSetup S = GetIdScoreBoundSetup(Bytes(A), unsigned(A.size()),
		  Bytes(B), unsigned(B.size()), true, AP, 0, 0.9f, Known);
		ASSERT_TRUE(S.Valid);
		const int Plain = GetIdScoreBoundMaxPlain(Bytes(A), unsigned(A.size()), Bytes(B),
		  unsigned(B.size()), true, S);
		// The form this processor takes, and the 8-lane form of other processors.
		for (bool Wide : { true, false })
		{
			const int Fast = GetIdScoreBoundMax(Bytes(A), unsigned(A.size()), Bytes(B),
			  unsigned(B.size()), true, S, Wide);
			ASSERT_EQ(Fast >= S.Need, Plain >= S.Need) << A << " " << B << " wide " << Wide;
			if (Plain >= S.Need)
			{
				ASSERT_EQ(Fast, Plain) << A << " " << B << " wide " << Wide;
			}
		}
		if (Plain >= S.Need)
			++Reaching;
		++Checked;
	}
	EXPECT_EQ(Checked, 300u);
	EXPECT_GT(Reaching, 30u);
	EXPECT_LT(Reaching, 270u);
}

TEST(IdScoreBoundTest, AppliesOnlyWhereItsSumsAreExact)
{
	DefaultScores Scores;
	AlnParams &AP = Scores.AP;
	const std::string A = "ACGTACGTAC";
	const std::string B = "ACGTTCGTACGGA";
	// ExtR: the right-end extension of B's letters; GT: the score of G against T, a
	// pair below the best mismatch.
	struct Case
	{
		unsigned IdDef;
		float Limit;
		float Ext;
		float ExtR;
		float GT;
		float Known;
		bool Valid;
	};
	const Case Cases[] = {
		{ 0, 0.9f, -1.0f, -0.5f, -2.0f, 3.0f, true },
		{ 1, 0.9f, -1.0f, -0.5f, -2.0f, 3.0f, false },   // gaps counted: other bounds serve
		{ 0, 0.0f, -1.0f, -0.5f, -2.0f, 3.0f, false },   // no limit
		{ 0, 0.9f, -0.3f, -0.5f, -2.0f, 3.0f, false },   // not a multiple of 1/2
		{ 0, 0.9f, -1.0f, -0.7f, -2.0f, 3.0f, false },   // nor an end term
		{ 0, 0.9f, -1.0f, -0.5f, -2.2f, 3.0f, false },   // nor a pair's score
		{ 0, 0.9f, -1.0f, -0.5f, -2.0f, 3.25f, false },  // nor the known score
	};
	for (const Case &c : Cases)
	{
		AP.ExtA = AP.ExtB = c.Ext;
		AP.ExtBR = c.ExtR;
		Scores.Nuc.Set('G', 'T', c.GT);
		const IdScoreBoundSetup S = GetIdScoreBoundSetup(Bytes(A), unsigned(A.size()),
		  Bytes(B), unsigned(B.size()), true, AP, c.IdDef, c.Limit, c.Known);
		EXPECT_EQ(S.Valid, c.Valid) << c.IdDef << " " << c.Limit << " " << c.Ext << " "
		  << c.ExtR << " " << c.GT << " " << c.Known;
	}
}

// The gap terms of X's letters come from the family of X's side (the B family when X is
// A: D columns; the A family when X is B: I columns), each end from its own term, and
// Y's from the other family: twelve distinct terms, the read (X) as A and as B. Match
// 1, mismatch -2: lambda 6, 12 in half units; c, the cheaper terminal extension of Y.
// A terminal open of Y above its extension lowers the need by the difference (one end
// at a time here, the other family's ends below their extensions), so that a term
// taken from X's family, from the wrong end or left out changes the need.
TEST(IdScoreBoundTest, SetupTakesEachSidesOwnGapTerms)
{
	DefaultScores Scores;
	const std::string Read = "ACGTACGTAC";
	const std::string Gene = "ACGTTCGTACGGAT";
	struct Case
	{
		bool ReadIsA;
		// The terminal terms of Y's family: open and extension, left end then right.
		float YOpenL, YExtL, YOpenR, YExtR;
		int XOpen, XExt, XOpenL, XExtL, XOpenR, XExtR;
		int YOpen, YExt;
		int MatchId, MatchMis;
		int64_t Need;
	};
	// Need: known 20 (40 halves), less c x 14 letters of Y, less lambda x 1 error (10
	// letters at 0.9), less the allowance of Y's terminal opens above their extensions.
	const Case Cases[] = {
		// X pays the B family, Y the A family: c -0.5; no allowance.
		{ true, -3.0f, -0.5f, -4.0f, -1.5f,
		  -36, -16, -22, -14, -24, -17, -19, -1, 3, -15, 40 + 14 - 12 },
		// X pays the A family, Y the B family: c -1; no allowance.
		{ false, -5.0f, -1.0f, -6.0f, -2.5f,
		  -32, -14, -18, -13, -20, -15, -22, -2, 4, -14, 40 + 28 - 12 },
		// Y's left open 0 above its extension -1: c -1, allowance 2.
		{ true, 0.0f, -1.0f, -4.0f, -1.5f,
		  -36, -16, -22, -14, -24, -17, -18, 0, 4, -14, 40 + 28 - 12 - 2 },
		// Y's right open -1 above its extension -2.5: c -1, allowance 3.
		{ false, -5.0f, -1.0f, -1.0f, -2.5f,
		  -32, -14, -18, -13, -20, -15, -22, -2, 4, -14, 40 + 28 - 12 - 3 },
	};
	for (const Case &c : Cases)
	{
		AlnParams AP = Scores.AP;
		AP.OpenA = -10.0f; AP.ExtA = -1.0f;
		AP.OpenAL = -3.0f; AP.ExtAL = -0.5f;
		AP.OpenAR = -4.0f; AP.ExtAR = -1.5f;
		AP.OpenB = -12.0f; AP.ExtB = -2.0f;
		AP.OpenBL = -5.0f; AP.ExtBL = -1.0f;
		AP.OpenBR = -6.0f; AP.ExtBR = -2.5f;
		// Y's letters pay the A family (I columns) when X is A.
		float *YEnds[] = {&AP.OpenAL, &AP.ExtAL, &AP.OpenAR, &AP.ExtAR};
		if (!c.ReadIsA)
		{
			YEnds[0] = &AP.OpenBL; YEnds[1] = &AP.ExtBL;
			YEnds[2] = &AP.OpenBR; YEnds[3] = &AP.ExtBR;
		}
		*YEnds[0] = c.YOpenL; *YEnds[1] = c.YExtL;
		*YEnds[2] = c.YOpenR; *YEnds[3] = c.YExtR;
		const std::string &A = (c.ReadIsA ? Read : Gene);
		const std::string &B = (c.ReadIsA ? Gene : Read);
		const IdScoreBoundSetup S = GetIdScoreBoundSetup(Bytes(A), unsigned(A.size()),
		  Bytes(B), unsigned(B.size()), true, AP, 0, 0.9f, 20.0f);
		const std::string Row = std::string("read as ") + (c.ReadIsA ? "A" : "B") +
		  ", Y's ends " + std::to_string(c.YOpenL) + "/" + std::to_string(c.YExtL) + " " +
		  std::to_string(c.YOpenR) + "/" + std::to_string(c.YExtR);
		ASSERT_TRUE(S.Valid) << Row;
		EXPECT_EQ(S.XIsA, c.ReadIsA);
		const int Got[] = {S.XOpen, S.XExt, S.XOpenL, S.XExtL, S.XOpenR, S.XExtR, S.YOpen,
		  S.YExt, S.MatchId, S.MatchMis};
		const int Want[] = {c.XOpen, c.XExt, c.XOpenL, c.XExtL, c.XOpenR, c.XExtR, c.YOpen,
		  c.YExt, c.MatchId, c.MatchMis};
		for (size_t t = 0; t < sizeof Got/sizeof Got[0]; ++t)
			EXPECT_EQ(Got[t], Want[t]) << Row << ", term " << t;
		EXPECT_EQ(S.Need, c.Need) << Row;
		EXPECT_EQ(S.MaxErrors, 1) << Row;
	}
}

// The relaxed maximum by hand, two letters of X against two of Y: one pair of letters
// is identical (10), every other column a mismatch (-50). The best path, 7, takes that
// pair as an M column and puts X's other letter in a gap at the end of Y where it
// stands, paying that end's open, -3 (the other end's is -25, inside Y -40); every
// other path ends at -4 or below. Both forms of the pass, with X as A and as B.
TEST(IdScoreBoundTest, RelaxedMaximumPaysEachEndsOwnTerms)
{
	struct Case
	{
		bool XIsA;
		const char *A;
		const char *B;
		bool CheapLeft;
	};
	const Case Cases[] = {
		{ false, "CG", "GA", false },   // X "GA": G against Y's last letter, A after Y
		{ false, "GC", "AG", true },    // X "AG": A before Y, G against Y's first letter
		{ true, "GA", "CG", false },
		{ true, "AG", "GC", true },
	};
	for (const Case &c : Cases)
	{
		IdScoreBoundSetup S;
		S.Valid = true;
		S.XIsA = c.XIsA;
		S.MatchId = 10;
		S.MatchMis = -50;
		S.MatchWild = -50;
		S.XOpen = -40;
		S.XExt = -30;
		S.XOpenL = (c.CheapLeft ? -3 : -25);
		S.XExtL = (c.CheapLeft ? -1 : -20);
		S.XOpenR = (c.CheapLeft ? -25 : -3);
		S.XExtR = (c.CheapLeft ? -20 : -1);
		S.YOpen = -40;
		S.YExt = -40;
		// Far below every cell: the vector form prunes nothing.
		S.Need = -15000;
		const std::string A = c.A;
		const std::string B = c.B;
		EXPECT_EQ(GetIdScoreBoundMaxPlain(Bytes(A), 2, Bytes(B), 2, true, S), 7)
		  << c.A << " " << c.B;
		for (bool Wide : { true, false })
			EXPECT_EQ(GetIdScoreBoundMax(Bytes(A), 2, Bytes(B), 2, true, S, Wide), 7)
			  << c.A << " " << c.B << " wide " << Wide;
	}
}

// A gap term above 0 leaves the bound on spoiled words and the pruning without a gain,
// whichever term it is; with none, the gain is the best M term.
TEST(IdScoreBoundTest, GainIsNoneWhenAnyGapTermIsPositive)
{
	IdScoreBoundSetup S;
	S.MatchId = 3;
	S.MatchMis = -9;
	S.MatchWild = 1;
	int *Terms[] = {&S.XOpen, &S.XExt, &S.XOpenL, &S.XExtL, &S.XOpenR, &S.XExtR, &S.YOpen,
	  &S.YExt};
	for (int *t : Terms)
		*t = -2;
	EXPECT_EQ(GetIdScoreBoundGain(S), 3);
	for (size_t n = 0; n < sizeof Terms/sizeof Terms[0]; ++n)
	{
		*Terms[n] = 1;
		EXPECT_EQ(GetIdScoreBoundGain(S), -1) << "term " << n;
		*Terms[n] = 0;
		EXPECT_EQ(GetIdScoreBoundGain(S), 3) << "term " << n;
		*Terms[n] = -2;
	}
}

// Reads cut from a gene and mutated, aligned over the whole gene, and unrelated reads:
// given the full alignment's own score as the known one (the most the bound is ever
// given), a rejection must mean that the full path falls short.
TEST(IdScoreBoundTest, NeverRejectsWhatTheFullAlignmentAccepts)
{
	DefaultScores Scores;
	AlnParams &AP = Scores.AP;
	std::mt19937 R(11);
	std::uniform_int_distribution<unsigned> Start(0, 500);
	std::uniform_real_distribution<double> Rate(0, 0.3);
	unsigned Accepts = 0, FarRejected = 0, Far = 0;
	for (unsigned Iter = 0; Iter < 120; ++Iter)
	{
		const std::string Gene = RandomSeq(R, 700, "ACGT");
		const unsigned s = Start(R);
		const double r = Rate(R);
		const std::string Read = Mutate(R, Gene.substr(s, 150), r);
		for (const float Limit : { 0.8f, 0.9f, 0.97f })
		{
			const unsigned LA = unsigned(Read.size());
			const unsigned LB = unsigned(Gene.size());
			float Score = 0;
			const float Id = AlignFull(Read, Gene, AP, Score);
			const bool Rejects = IdScoreBoundRejects(Bytes(Read), LA, Bytes(Gene), LB, true,
			  AP, 0, Limit, Score);
			if (!(Limit > Id))
			{
				++Accepts;
				EXPECT_FALSE(Rejects) << "id " << Id << " limit " << Limit;
			}
			else if (Id < Limit - 0.1f)
			{
				++Far;
				FarRejected += Rejects;
			}
		}
	}
	EXPECT_GT(Accepts, 40u);
	EXPECT_GT(FarRejected, Far*9/10);
}

// Reads of a MiSeq's length inside genes of a 16S gene's, with wildcards on both sides
// and runs of inserted letters: the pass's rows are pruned by the breaks the read's
// missing words force (the gene long enough that words of 6 letters bound most runs),
// and no pair the full alignment accepts may be rejected.
TEST(IdScoreBoundTest, PrunedRowsKeepEveryAcceptedReadInALongGene)
{
	DefaultScores Scores;
	AlnParams &AP = Scores.AP;
	std::mt19937 R(23);
	std::uniform_int_distribution<unsigned> Start(0, 1200);
	std::uniform_real_distribution<double> Rate(0, 0.08);
	std::uniform_int_distribution<unsigned> Pick(0, 999);
	unsigned Accepts = 0, Rejected = 0;
	for (unsigned Iter = 0; Iter < 40; ++Iter)
	{
		std::string Gene = RandomSeq(R, 1500, "ACGT");
		std::string Read = Mutate(R, Gene.substr(Start(R), 250), Rate(R));
		// A few wildcards, and a run of letters inserted into the read or the gene.
		for (std::string *S : { &Gene, &Read })
			for (char &c : *S)
				if (Pick(R) < 3)
					c = 'N';
		const unsigned At = Pick(R)%200;
		const std::string Run = RandomSeq(R, 1 + Pick(R)%6, "ACGT");
		if (Iter%2 == 0)
			Read.insert(At, Run);
		const unsigned LA = unsigned(Read.size());
		const unsigned LB = unsigned(Gene.size());
		float Score = 0;
		const float Id = AlignFull(Read, Gene, AP, Score);
		for (const float Limit : { 0.9f, 0.95f, 0.97f })
		{
			const bool Rejects = IdScoreBoundRejects(Bytes(Read), LA, Bytes(Gene), LB, true,
			  AP, 0, Limit, Score);
			if (!(Limit > Id))
			{
				++Accepts;
				EXPECT_FALSE(Rejects) << "id " << Id << " limit " << Limit << "\n" << Read
				  << "\n" << Gene;
			}
			else
				Rejected += Rejects;
		}
	}
	EXPECT_GT(Accepts, 30u);
	EXPECT_GT(Rejected, 10u);
}

// The spoiled words by hand: LX 250, Gain 3 (identical columns), an error at least 10
// below it (the X end terms, -7), a run of Y's letters inside X 19; Need 557 leaves a
// slack of 193, which e errors share with (193 - 10e)/19 runs: 7 errors and 6 runs
// spoil the most, 7 x 8 + 6 x 7 = 98 positions, and each wildcard of Y 8 more.
TEST(IdScoreBoundTest, SpoiledWordsFollowTheSlack)
{
	IdScoreBoundSetup S;
	S.Valid = true;
	S.MatchId = 3;
	S.MatchMis = -9;
	S.MatchWild = 1;
	S.XOpen = -26;
	S.XExt = -8;
	S.XOpenL = S.XExtL = S.XOpenR = S.XExtR = -7;
	S.YExt = -1;
	S.MaxErrors = 7;
	struct Case
	{
		int64_t Need;
		int YOpen;
		unsigned WildsY;
		uint64_t Most;
		bool Unreachable;
	};
	const Case Cases[] = {
		{ 557, -19, 0, 98, false },
		{ 557, -19, 2, 114, false },
		{ 750, -19, 0, 0, false },           // no slack: no error, no run
		{ 751, -19, 0, 0, true },            // no path reaches the need
		{ 557, 0, 0, UINT64_MAX, false },    // runs cost nothing: no bound
		{ 557 + 60, -19, 0, 77, false },     // slack 133: 7 errors and 3 runs
	};
	for (const Case &c : Cases)
	{
		S.Need = c.Need;
		S.YOpen = c.YOpen;
		bool Unreachable = false;
		EXPECT_EQ(GetIdScoreMaxSpoiledWords(S, 250, 8, c.WildsY, Unreachable), c.Most)
		  << c.Need << " " << c.YOpen << " " << c.WildsY;
		EXPECT_EQ(Unreachable, c.Unreachable) << c.Need;
	}
}

// The word bound on reads cut from a gene (with wildcards in some), from a relative of
// the gene (substitutions only, which the bound rejects at the higher limits) and from
// nowhere: its fast and plain forms agree, and given the full alignment's own score as
// the known one, a rejection means that the full path falls short.
TEST(IdScoreBoundTest, WordBoundNeverRejectsWhatTheFullAlignmentAccepts)
{
	DefaultScores Scores;
	AlnParams &AP = Scores.AP;
	std::mt19937 R(23);
	std::uniform_int_distribution<unsigned> Start(0, 500);
	std::uniform_real_distribution<double> Rate(0, 0.2);
	std::uniform_int_distribution<unsigned> Kind(0, 3);
	unsigned Accepts = 0, Rejected = 0;
	for (unsigned Iter = 0; Iter < 160; ++Iter)
	{
		const char *Letters = (Iter % 4 == 0 ? "ACGTACGTACGTACGTN" : "ACGT");
		const std::string Gene = RandomSeq(R, 700, Letters);
		const unsigned s = Start(R);
		const double r = Rate(R);
		// Half the reads from the gene, the others from a relative or from nowhere.
		const unsigned k = Kind(R);
		const std::string Relative = Substitute(R, Gene, 0.25);
		std::string Read = Mutate(R, Gene.substr(s, 150), r);
		if (k == 0)
			Read = RandomSeq(R, 150, "ACGT");
		else if (k == 1)
			Read = Relative.substr(s, 150);
		for (const float Limit : { 0.8f, 0.9f, 0.97f })
		{
			const unsigned LA = unsigned(Read.size());
			const unsigned LB = unsigned(Gene.size());
			float Score = 0;
			const float Id = AlignFull(Read, Gene, AP, Score);
			const IdScoreBoundSetup S = GetIdScoreBoundSetup(Bytes(Read), LA, Bytes(Gene),
			  LB, true, AP, 0, Limit, Score);
			ASSERT_TRUE(S.Valid);
			const bool Rejects = IdScoreWordBoundRejects(Bytes(Read), LA, Bytes(Gene), LB,
			  true, S);
			ASSERT_EQ(Rejects, IdScoreWordBoundRejectsPlain(Bytes(Read), LA, Bytes(Gene),
			  LB, true, S)) << Read << " " << Gene;
			if (!(Limit > Id))
			{
				++Accepts;
				EXPECT_FALSE(Rejects) << "id " << Id << " limit " << Limit;
			}
			Rejected += Rejects;
		}
	}
	EXPECT_GT(Accepts, 60u);
	EXPECT_GT(Rejected, 20u);
}

} // namespace
