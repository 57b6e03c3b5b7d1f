// The one-hit scan, which skips word hits whose extension would repeat a failed one on
// the same diagonal and rejects chance hits by a bound on their rise, against its plain
// reference form on pairs of many lengths and identities: word lengths 3 to 13, both
// alphabets, integer and fractional scores; and the bound against the plain walk.

#include "align/evalue.h"
#include "align/hsp/hspfinder.h"
#include "align/hsp/hspwords.h"
#include "align/hsp/ungapped.h"
#include "align/hsp/ungappedfast.h"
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

// The finder's one-hit scan of its pair and the plain reference scan's, as lists.
std::vector<H> ScanHSPs(HSPFinder &HF, float XDrop, unsigned MinLength, float MinScore)
{
	HF.UngappedBlast(XDrop, MinLength, MinScore);
	std::vector<H> v;
	for (unsigned i = 0; i < HF.m_UngappedHSPCount; ++i)
	{
		const HSP &x = *HF.m_UngappedHSPs[i];
		v.push_back(H{ x.Loi, x.Loj, x.Leni, x.Score });
	}
	return v;
}

std::vector<H> RefHSPs(const HSPFinder &HF, float XDrop, unsigned MinLength, float MinScore)
{
	std::vector<HSP> Ref;
	UngappedBlastRef(HF, XDrop, MinLength, MinScore, false, 0, Ref);
	std::vector<H> v;
	for (const HSP &x : Ref)
		v.push_back(H{ x.Loi, x.Loj, x.Leni, x.Score });
	return v;
}

// The finder's scan of its pair against the reference scan, whole lists; NonEmpty
// counts the pairs where the reference found HSPs.
testing::AssertionResult ScanEqualsRef(HSPFinder &HF, float XDrop, unsigned MinLength,
  float MinScore, unsigned &NonEmpty)
{
	const std::vector<H> Got = ScanHSPs(HF, XDrop, MinLength, MinScore);
	const std::vector<H> Want = RefHSPs(HF, XDrop, MinLength, MinScore);
	NonEmpty += !Want.empty();
	if (Got == Want)
		return testing::AssertionSuccess();
	testing::AssertionResult r = testing::AssertionFailure();
	r << "XDrop " << XDrop << " MinLength " << MinLength << " MinScore " << MinScore
	  << "\n got:";
	for (const H &h : Got)
		r << " " << h;
	r << "\n want:";
	for (const H &h : Want)
		r << " " << h;
	return r;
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
			ASSERT_TRUE(ScanEqualsRef(HF, XDrop, MinLength, MinScore, NonEmpty))
			  << RC.Name << " k=" << AH.HSPWordLength << " L=" << L << " rate " << Rate;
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
	const std::vector<H> Got = ScanHSPs(HF, 10, 0, 18);
	opt_twohit = TwoHit;
	EXPECT_EQ(Got, std::vector<H>({ { 9, 9, 20, 20 } }));
}

namespace
{

// Pairs for the eight-column walk: letters beside the bases (scoring 0 unless the
// case says otherwise) sprinkled over both sequences, some in runs.
struct EqCase
{
	const char *Name;
	float Match, Mismatch;
	// Letters sprinkled in, and the rate per letter.
	const char *Extra;
	double ExtraRate;
	// Extra cells: N scores like a base, or U matches T (so U is no regular letter
	// once T is one).
	bool NLikeBase;
	bool UMatchesT;
};

const EqCase EqCases[] =
{
	{ "bases only, +1/-2", 1, -2, "", 0, false, false },
	{ "bases only, +2/-3", 2, -3, "", 0, false, false },
	{ "N and IUPAC letters, +1/-2", 1, -2, "NNNNRYKM", 0.02, false, false },
	{ "lower case mixed in, +1/-2", 1, -2, "acgt", 0.05, false, false },
	{ "N scoring like a base, +5/-4", 5, -4, "N", 0.03, true, false },
	{ "U matching T, +1/-3", 1, -3, "U", 0.03, false, true },
};

std::string Sprinkle(std::mt19937 &R, std::string s, const std::string &Extra, double Rate)
{
	if (Extra.empty())
		return s;
	std::uniform_real_distribution<double> U(0, 1);
	for (size_t i = 0; i < s.size(); ++i)
		if (U(R) < Rate)
		{
			// Now and then a run of one letter.
			const char c = Extra[R() % Extra.size()];
			const size_t Run = (R() % 8 == 0 ? 1 + R() % 12 : 1);
			for (size_t j = i; j < s.size() && j < i + Run; ++j)
				s[j] = c;
		}
	return s;
}

} // namespace

// The eight-column walk over letters that score by equality against the plain
// reference scan: identical HSP lists on pairs with irregular letters at random (so
// the walk hands over to the plain loop at every offset), several integer scores, and
// drop limits on both sides of the walk's largest.
TEST(SpeedUngapped, EqualityWalkEqualsReference)
{
	const bool TwoHit = opt_twohit;
	opt_twohit = false;
	InitEvalue(1000, true);
	std::mt19937 R(31);
	const std::string Bases = "ACGT";
	const uint64_t BlocksBefore = GetEqWalk().Blocks;
	unsigned NonEmpty = 0;
	for (const EqCase &C : EqCases)
	{
		TestMatrix M;
		M.SetNucleo(C.Match, C.Mismatch);
		if (C.NLikeBase)
			for (const char *x = "ACGTN"; *x; ++x)
			{
				M.Set('N', byte(*x), *x == 'N' ? C.Match : C.Mismatch);
				M.Set(byte(*x), 'N', *x == 'N' ? C.Match : C.Mismatch);
			}
		if (C.UMatchesT)
			for (const char *x = "ACGTU"; *x; ++x)
			{
				const bool Same = (*x == 'U' || *x == 'T');
				M.Set('U', byte(*x), Same ? C.Match : C.Mismatch);
				M.Set(byte(*x), 'U', Same ? C.Match : C.Mismatch);
			}
		for (unsigned n = 0; n < 40; ++n)
		{
			AlnHeuristics AH;
			AH.HSPWordLength = 4 + n % 8;
			HSPFinder HF;
			HF.Init(true, &AH, M.Rows);
			const unsigned L = 30 + R() % 1200;
			const double Rate = 0.15*(R() % 100)/99.0;
			const std::string Core = RandomSeq(R, Bases, L);
			const ExactSeq A(Sprinkle(R, RandomSeq(R, Bases, R() % 30) + Core, C.Extra,
			  C.ExtraRate));
			const ExactSeq B(Sprinkle(R, RandomSeq(R, Bases, R() % 30) +
			  Mutate(R, Bases, Core, Rate) + RandomSeq(R, Bases, R() % 30), C.Extra,
			  C.ExtraRate));
			HF.SetA(A.SD);
			HF.SetB(B.SD);
			const float XDrop = float(R() % 40) + ((R() % 3 == 0) ? 0.5f : 0.0f);
			const unsigned MinLength = R() % 40;
			const float MinScore = float(R() % 30);
			ASSERT_TRUE(ScanEqualsRef(HF, XDrop, MinLength, MinScore, NonEmpty))
			  << C.Name << " k=" << AH.HSPWordLength << " L=" << L << " rate " << Rate;
		}
	}
	opt_twohit = TwoHit;
	EXPECT_GT(NonEmpty, 100u);
	EXPECT_GT(GetEqWalk().Blocks, BlocksBefore + 10000);
}

// The table's walk of eight columns equals the plain loop's for every match mask and
// entry gap: checked through whole extensions on pairs built from one mask repeated,
// where each block of the walk sees that mask.
TEST(SpeedUngapped, EqualityWalkEveryMask)
{
	const bool TwoHit = opt_twohit;
	opt_twohit = false;
	TestMatrix M;
	M.SetNucleo(1, -2);
	AlnHeuristics AH;
	AH.HSPWordLength = 8;
	const uint64_t BlocksBefore = GetEqWalk().Blocks;
	unsigned NonEmpty = 0;
	for (unsigned Mask = 0; Mask < 256; ++Mask)
	{
		// A run of 8 matches as the word, then 8 blocks of the mask, both ways.
		std::string a = "ACGTACGT", b = "ACGTACGT";
		for (unsigned Block = 0; Block < 8; ++Block)
			for (unsigned i = 0; i < 8; ++i)
			{
				const char c = "ACGT"[(Block + i) % 4];
				a += c;
				b += ((Mask >> i) & 1) ? c : "CGTA"[(Block + i) % 4];
			}
		const std::string Left(b.rbegin(), b.rend());
		const ExactSeq A(std::string(a.rbegin(), a.rend()) + a);
		const ExactSeq B(Left + b);
		for (float XDrop : { 0.0f, 2.0f, 5.0f, 16.0f, 31.0f })
		{
			HSPFinder HF;
			HF.Init(true, &AH, M.Rows);
			HF.SetA(A.SD);
			HF.SetB(B.SD);
			ASSERT_TRUE(ScanEqualsRef(HF, XDrop, 0, 0, NonEmpty)) << "mask " << Mask;
		}
	}
	opt_twohit = TwoHit;
	EXPECT_GT(NonEmpty, 1000u);
	EXPECT_GT(GetEqWalk().Blocks, BlocksBefore + 1000);
}

// The walk's pieces against plain forms, each on its own: the clean stretches found
// from every position both ways against a letter-by-letter look, and walks from random
// columns, entry gaps and limits, finished by the plain loop, against the plain loop
// alone (stop, last new best and best).
TEST(SpeedUngapped, EqualityWalkPiecesEqualPlain)
{
	TestMatrix M;
	M.SetNucleo(1, -2);
	std::mt19937 R(37);
	const std::string Bases = "ACGT";
	EqWalk W;
	for (unsigned n = 0; n < 200; ++n)
	{
		const std::string Extra = (n % 4 == 0 ? "" : "NR");
		const unsigned LA = 1 + R() % 120, LB = 1 + R() % 120;
		const double Rate = (n % 2 ? 0.02 : 0.1);
		const ExactSeq A(Sprinkle(R, RandomSeq(R, Bases, LA), Extra, Rate));
		const ExactSeq B(Sprinkle(R, RandomSeq(R, Bases, LB), Extra, Rate));
		IntScores IS;
		ASSERT_TRUE(IS.Build(A.SD.Seq, LA, B.SD.Seq, LB, M.Rows));
		const int Drop = int(R() % (EQ_WALK_MAX_DROP + 1));
		ASSERT_TRUE(W.SetPair(IS, M.Rows, Drop));
		auto Clean = [&](unsigned i, unsigned j)
		{
			return Bases.find(char(A.SD.Seq[i])) != std::string::npos &&
			  Bases.find(char(B.SD.Seq[j])) != std::string::npos;
		};
		// Every column in order, then columns at random (the answers must not depend
		// on the order of the questions).
		for (unsigned q = 0; q < (LA + 1)*(LB + 1) + 300; ++q)
		{
			const bool Ordered = (q < (LA + 1)*(LB + 1));
			const unsigned a = (Ordered ? q/(LB + 1) : R() % (LA + 1));
			const unsigned p = (Ordered ? q % (LB + 1) : R() % (LB + 1));
			const unsigned Room = (LA - a < LB - p ? LA - a : LB - p);
			unsigned Want = 0;
			while (Want < Room && Clean(a + Want, p + Want))
				++Want;
			const unsigned Got = W.CleanRight(a, p);
			ASSERT_EQ(Got < Room ? Got : Room, Want) << "right a=" << a << " p=" << p;
			if (a == 0 || p == 0)
				continue;
			const unsigned RoomL = (a < p ? a : p);
			unsigned WantL = 0;
			while (WantL < RoomL && Clean(a - 1 - WantL, p - 1 - WantL))
				++WantL;
			const unsigned GotL = W.CleanLeft(a, p);
			ASSERT_EQ(GotL < RoomL ? GotL : RoomL, WantL) << "left a=" << a << " p=" << p;
		}

		// Walks along the main diagonal from a random column, both ways.
		const unsigned L = (LA < LB ? LA : LB);
		if (L < 2)
			continue;
		for (int Dir : { 1, -1 })
		{
			const unsigned Origin = (Dir > 0 ? 0 : L - 1);
			const byte *a0 = A.SD.Seq + Origin, *b0 = B.SD.Seq + Origin;
			auto Col = [&](unsigned c)
			{
				return M.Rows[a0[Dir > 0 ? int(c) : -int(c)]][b0[Dir > 0 ? int(c) : -int(c)]];
			};
			const unsigned Steps = L;
			unsigned CleanLen = 0;
			while (CleanLen < Steps &&
			  Clean(Origin + Dir*int(CleanLen), Origin + Dir*int(CleanLen)))
				++CleanLen;
			const unsigned First = R() % Steps;
			const int Gap = int(R() % (unsigned(Drop) + 1));
			// The plain loop.
			int PScore = 100 - Gap, PBest = 100;
			unsigned PBestN = 999;
			for (unsigned c = First; c < Steps; ++c)
			{
				PScore += int(Col(c));
				if (PScore > PBest)
				{
					PBest = PScore;
					PBestN = c;
				}
				else if (PBest - PScore > Drop)
					break;
			}
			// The walk, then the plain loop from where it left.
			int Score = 100 - Gap, Best = 100;
			unsigned BestN = 999, c = First;
			const bool Stopped = (Dir > 0 ?
			  W.Walk<1>(a0, b0, c, CleanLen, Score, Best, BestN) :
			  W.Walk<-1>(a0, b0, c, CleanLen, Score, Best, BestN));
			if (!Stopped)
				for (; c < Steps; ++c)
				{
					Score += int(Col(c));
					if (Score > Best)
					{
						Best = Score;
						BestN = c;
					}
					else if (Best - Score > Drop)
						break;
				}
			ASSERT_EQ(Best, PBest) << "dir " << Dir << " first " << First << " n " << n;
			ASSERT_EQ(BestN, PBestN) << "dir " << Dir << " first " << First << " n " << n;
		}
	}
}

// The rise bound of 32 columns against the plain loop over them, for random match
// masks (dense and sparse ones), drop limits 0 to the walk's largest and both
// directions: whenever the bound answers, the plain walk from gap 0 stops within the
// 32 columns (unless they reach the end) and rises by no more than the bound.
TEST(SpeedUngapped, RiseBoundHoldsForThePlainWalk)
{
	std::mt19937 R(41);
	unsigned Answered = 0, Tight = 0;
	for (const auto &MM : { std::pair<float, float>(1, -2), { 2, -3 }, { 5, -4 } })
	{
		TestMatrix M;
		M.SetNucleo(MM.first, MM.second);
		const ExactSeq A("ACGT"), B("ACGT");
		IntScores IS;
		ASSERT_TRUE(IS.Build(A.SD.Seq, 4, B.SD.Seq, 4, M.Rows));
		for (int Drop = 0; Drop <= EQ_WALK_MAX_DROP; ++Drop)
		{
			EqWalk W;
			ASSERT_TRUE(W.SetPair(IS, M.Rows, Drop));
			for (unsigned n = 0; n < 3000; ++n)
			{
				// Match rates from none to all, so that both answers occur.
				const unsigned Rate = R() % 9;
				std::string a, b;
				for (unsigned i = 0; i < 32; ++i)
				{
					const unsigned c = R() % 4;
					a += "ACGT"[c];
					b += "ACGT"[R() % 8 < Rate ? c : (c + 1 + R() % 3) % 4];
				}
				for (int Dir : { 1, -1 })
				{
					const uint32_t Eq = EqMask32(Bytes(a.c_str()), Bytes(b.c_str()));
					// The columns in walk order.
					auto Col = [&](unsigned c)
					{
						const unsigned i = (Dir > 0 ? c : 31 - c);
						return a[i] == b[i] ? int(MM.first) : int(MM.second);
					};
					for (bool ToEnd : { false, true })
					{
						// At the end, the walk has 1 to 32 of the columns.
						const unsigned Cols = (ToEnd ? 1 + R() % 32 : 32);
						int Bound = -1;
						const bool Answers = (Dir > 0 ? W.RiseBound<1>(Eq, ToEnd, Bound) :
						  W.RiseBound<-1>(Eq, ToEnd, Bound));
						int Score = 0, Best = 0;
						bool Stopped = false;
						for (unsigned c = 0; c < Cols && !Stopped; ++c)
						{
							Score += Col(c);
							if (Score > Best)
								Best = Score;
							else if (Best - Score > Drop)
								Stopped = true;
						}
						// The bound is the highest sum of the first n of all 32 columns.
						int Prefix = 0, MaxPrefix = 0;
						for (unsigned c = 0; c < 32; ++c)
						{
							Prefix += Col(c);
							MaxPrefix = std::max(MaxPrefix, Prefix);
						}
						ASSERT_EQ(Bound, MaxPrefix) << a << " / " << b << " dir " << Dir;
						if (!Answers)
						{
							ASSERT_FALSE(ToEnd);
							continue;
						}
						++Answered;
						ASSERT_TRUE(Stopped || ToEnd) << a << " / " << b << " drop " << Drop;
						ASSERT_LE(Best, Bound) << a << " / " << b << " drop " << Drop;
						Tight += (Best == Bound);
					}
				}
			}
		}
	}
	EXPECT_GT(Answered, 100000u);
	EXPECT_GT(Tight, 50000u);
}

namespace
{

// The one-hit rule and the E-value set-up of these tests (the rule put back on the way
// out), with a +1/-2 matrix and words of k letters.
struct OneHitScope
{
	const bool TwoHit = opt_twohit;
	TestMatrix Nuc;
	AlnHeuristics AH;
	explicit OneHitScope(unsigned k = 5)
	{
		opt_twohit = false;
		InitEvalue(1000, true);
		Nuc.SetNucleo(1, -2);
		AH.HSPWordLength = k;
	}
	~OneHitScope() { opt_twohit = TwoHit; }
};

// Lengths around the edges of the bound's reach: 32 columns on each side of a word.
unsigned EdgeLength(std::mt19937 &R, unsigned k)
{
	static const int Offsets[] = { -2, -1, 0, 1, 2 };
	const int Base[] = { 32, int(k) + 32, int(k) + 64, 2*32 + 2*int(k), 96 };
	const int L = Base[R() % 5] + Offsets[R() % 5];
	return unsigned(L > 1 ? L : 1);
}

} // namespace

// The one-hit scan that rejects chance hits by the rise bound against the plain
// reference scan: sequences at the bound's length edges and longer, related and
// unrelated, N and IUPAC letters and lower case sprinkled in (so the clean stretches
// end next to words on either side), word lengths 3 to 11, drop limits 0 to 31 and
// minimum scores on both sides of what chance hits reach.
TEST(SpeedUngapped, BoundedScanEqualsReference)
{
	const OneHitScope Scope;
	std::mt19937 R(43);
	const std::string Bases = "ACGT";
	const uint64_t BoundedBefore = GetEqWalk().Bounded;
	unsigned NonEmpty = 0;
	for (const auto &MM : { std::pair<float, float>(1, -2), { 2, -3 }, { 5, -4 }, { 1, -1 },
	  { 40, -90 } })
	{
		TestMatrix M;
		M.SetNucleo(MM.first, MM.second);
		for (unsigned n = 0; n < 300; ++n)
		{
			AlnHeuristics AH;
			AH.HSPWordLength = 3 + n % 9;
			const unsigned k = AH.HSPWordLength;
			HSPFinder HF;
			HF.Init(true, &AH, M.Rows);
			const bool Edge = (n % 3 != 0);
			const unsigned LA = (Edge ? EdgeLength(R, k) : 50 + R() % 400);
			const unsigned LB = (Edge && n % 2 ? EdgeLength(R, k) : LA + R() % 800);
			const std::string Core = RandomSeq(R, Bases, LA);
			const std::string Extra = (n % 4 == 0 ? "" : n % 4 == 1 ? "NNRY" : "acgtN");
			const double Rate = (n % 4 == 0 ? 0 : 0.01 + 0.01*(R() % 3));
			const ExactSeq A(Sprinkle(R, Core, Extra, Rate));
			// Related B's overlap A up to an end of either (a few letters of A cut
			// off, a few of B's own added), so that segments end near the ends.
			const unsigned Cut1 = R() % 40, Cut2 = R() % 40;
			const std::string Part = (Cut1 + Cut2 < LA ? Core.substr(Cut1, LA - Cut1 - Cut2) : Core);
			std::string b = (R() % 4 == 0 ? RandomSeq(R, Bases, LB) :
			  RandomSeq(R, Bases, R() % 2 ? 0 : R() % 40) +
			  Mutate(R, Bases, Part, 0.2*(R() % 100)/99.0) +
			  RandomSeq(R, Bases, R() % 2 ? 0 : R() % 40));
			if (R() % 2)
				while (b.size() < LB)
					b += Bases[R() % 4];
			const ExactSeq B(Sprinkle(R, b, Extra, Rate));
			HF.SetA(A.SD);
			HF.SetB(B.SD);
			const float XDrop = float(R() % 32) + ((R() % 3 == 0) ? 0.5f : 0.0f);
			const unsigned MinLength = (R() % 2 ? 0 : R() % 40);
			const float MinScore = MM.first*float(R() % 20) + ((R() % 3 == 0) ? 0.5f : 0.0f);
			ASSERT_TRUE(ScanEqualsRef(HF, XDrop, MinLength, MinScore, NonEmpty))
			  << "k=" << k << " LA=" << LA << " LB=" << B.SD.L << " match " << MM.first;
		}
	}
	EXPECT_GT(NonEmpty, 100u);
	EXPECT_GT(GetEqWalk().Bounded, BoundedBefore + 10000);
}

// A walk that crosses 32 flat columns (match, match, mismatch: never more than 2 below
// its best) goes on to the strong stretch beyond them, on either side of the word:
// the bound of those 32 columns alone would call these hits short. Words of 11 letters;
// the strong stretches have a mismatch every 10 columns, so that they hold no word
// hit of their own and the word is the diagonal's first hit. +1/-2, drop limit 16,
// minimum score 25.
TEST(SpeedUngapped, BoundLooksPastFlatColumns)
{
	OneHitScope Scope(11);
	std::mt19937 R(47);
	const std::string Bases = "ACGT";
	// B's letter for A's letter c: equal, or another base.
	auto Other = [&](char c) { return Bases[(Bases.find(c) + 1 + R() % 3) % 4]; };
	auto Pattern = [&](const std::string &a, unsigned Period)
	{
		std::string b = a;
		for (size_t i = 0; i < a.size(); ++i)
			if (i % Period == Period - 1)
				b[i] = Other(a[i]);
		return b;
	};
	for (bool WordFirst : { true, false })
	{
		const std::string Word = RandomSeq(R, Bases, 11);
		const std::string Flat = RandomSeq(R, Bases, 32);
		const std::string Strong = RandomSeq(R, Bases, 40);
		const std::string FlankA = RandomSeq(R, Bases, 40);
		std::string FlankB;
		for (char c : FlankA)
			FlankB += Other(c);
		// Flat columns read away from the word: match, match, mismatch.
		const std::string FlatB = (WordFirst ? Pattern(Flat, 3) :
		  [&] { std::string r(Flat.rbegin(), Flat.rend());
		        r = Pattern(r, 3); return std::string(r.rbegin(), r.rend()); }());
		const ExactSeq A(WordFirst ? FlankA + Word + Flat + Strong + FlankA :
		  FlankA + Strong + Flat + Word + FlankA);
		const ExactSeq B(WordFirst ? FlankB + Word + FlatB + Pattern(Strong, 10) + FlankB :
		  FlankB + Pattern(Strong, 10) + FlatB + Word + FlankB);
		HSPFinder HF;
		HF.Init(true, &Scope.AH, Scope.Nuc.Rows);
		HF.SetA(A.SD);
		HF.SetB(B.SD);
		unsigned NonEmpty = 0;
		ASSERT_TRUE(ScanEqualsRef(HF, 16, 0, 25, NonEmpty)) << (WordFirst ? "right" : "left");
		const std::vector<H> Got = ScanHSPs(HF, 16, 0, 25);
		ASSERT_EQ(Got.size(), 1u) << (WordFirst ? "right" : "left");
		EXPECT_GE(Got[0].Len, 11u + 32 + 30);
	}
}

// The bound counts the columns up to the sequences' ends and no further: segments
// whose last new best is the first or the last column of the pair, where a column too
// few would call the hit short. Beside the word ACGTC a mismatch then three matches up
// to the end (+1 at the end), the other side all mismatches; +1/-2, drop limit 5,
// minimum score 6, one word hit in each pair.
TEST(SpeedUngapped, BoundCountsColumnsUpToTheEnds)
{
	OneHitScope Scope(5);
	const std::string T40(40, 'T'), A40(40, 'A');
	const struct { const char *Name; std::string A, B; H Want; } Cases[] =
	{
		{ "to the first column", "GGGAACGTC" + T40, "GGGCACGTC" + A40, { 0, 0, 9, 6 } },
		{ "to the last column", T40 + "ACGTCAGGG", A40 + "ACGTCCGGG", { 40, 40, 9, 6 } },
	};
	for (const auto &C : Cases)
	{
		HSPFinder HF;
		HF.Init(true, &Scope.AH, Scope.Nuc.Rows);
		const ExactSeq A(C.A), B(C.B);
		HF.SetA(A.SD);
		HF.SetB(B.SD);
		unsigned NonEmpty = 0;
		ASSERT_TRUE(ScanEqualsRef(HF, 5, 0, 6, NonEmpty)) << C.Name;
		EXPECT_EQ(ScanHSPs(HF, 5, 0, 6), std::vector<H>({ C.Want })) << C.Name;
	}
}

// B's words, coded by the one-hit scan as it reads them or on demand by the users of
// the word list, equal the codes made from scratch, over a series of B's of different
// lengths (shorter than 2k, where the scan stops at once, and with N and IUPAC letters)
// on one finder: words left over from an earlier B would show.
TEST(SpeedUngapped, WordsOfBCodedOnceAndCurrent)
{
	OneHitScope Scope(5);
	std::mt19937 R(59);
	HSPFinder HF;
	HF.Init(true, &Scope.AH, Scope.Nuc.Rows);
	const ExactSeq A(RandomSeq(R, "ACGT", 300));
	HF.SetA(A.SD);
	const unsigned k = 5;
	for (unsigned n = 0; n < 60; ++n)
	{
		const std::string Letters = (n % 3 == 0 ? "ACGTNRY" : "ACGT");
		const unsigned L = (n % 5 == 0 ? R() % (2*k) : R() % 400);
		const ExactSeq B(RandomSeq(R, Letters, L));
		HF.SetB(B.SD);
		std::vector<unsigned> Want(L + 1);
		const unsigned N = GetWordCodesSimple(B.SD.Seq, L, k, 4, g_CharToLetterNucleo,
		  Want.data());
		Want.resize(N);
		unsigned Shared = 0;
		for (unsigned w : Want)
			Shared += (HF.GetPosCountA(w) > 0);
		ASSERT_EQ(HF.m_WordCountB, N);
		if (n % 2 == 0)
			HF.UngappedBlast(16, 0, 25);
		EXPECT_EQ(HF.GetSharedWordCount(), Shared) << "n=" << n << " L=" << L;
		ASSERT_TRUE(HF.m_WordsBCoded);
		EXPECT_EQ(std::vector<unsigned>(HF.m_WordsB, HF.m_WordsB + N), Want) << "n=" << n;
	}
}

// The letter coding that takes 64 or 16 known letters at a time (the SSE2 form, where
// the build has it) against the plain one:
// alphabets of 1 to 40 letters (more than 32 is refused), lengths around multiples of
// 16 and of 64, and new letters first met at every offset of a stretch.
TEST(SpeedUngapped, LetterCodesEqualPlain)
{
	std::mt19937 R(53);
	unsigned Refused = 0;
	for (unsigned n = 0; n < 3000; ++n)
	{
		const unsigned AlphaSize = 1 + R() % 40;
		std::string Alpha;
		for (unsigned c = 0; c < AlphaSize; ++c)
			Alpha += char(c < 26 ? 'A' + c : c < 36 ? 'a' + c - 26 : 0xf0 + c - 36);
		// Lengths around multiples of 16 and of 64 (the stretches of either form), and
		// up to 1,000.
		const unsigned Shape = R() % 3;
		const unsigned L = (Shape == 0 ? 16*(R() % 8) + R() % 3 - 1 :
		  Shape == 1 ? 64*(R() % 16) + R() % 3 - 1 : R() % 1000);
		// Mostly a few letters, the rest coming in late.
		std::string s;
		const unsigned Common = 1 + R() % (AlphaSize < 5 ? AlphaSize : 5);
		for (unsigned i = 0; i < L && i < 1000; ++i)
			s += Alpha[R() % 8 == 0 ? R() % AlphaSize : R() % Common];
		byte Codes[1024], CodesP[1024], Letters[32], LettersP[32];
		unsigned Count = 0, CountP = 0;
		const byte *Seq = Bytes(s.c_str());
		const unsigned Len = unsigned(s.size());
		const bool Fits = IntScores::MapLetters(Seq, Len, Codes, Letters, Count);
		const bool FitsP = IntScores::MapLettersPlain(Seq, Len, CodesP, LettersP, CountP);
		ASSERT_EQ(Fits, FitsP) << s;
		ASSERT_EQ(Count, CountP) << s;
		Refused += !Fits;
		if (!Fits)
			continue;
		ASSERT_EQ(std::string(Letters, Letters + Count), std::string(LettersP, LettersP + Count));
		ASSERT_EQ(std::string(Codes, Codes + Len), std::string(CodesP, CodesP + Len)) << s;
	}
	EXPECT_GT(Refused, 10u);
}

// The SSE2 search for irregular letters against the plain loop: alphabets of 1 to 32
// codes with none to six irregular ones (above four the kernel goes code by code),
// irregular codes rare or common, lengths around its step of 16.
TEST(SpeedUngapped, IrregularPositionsSSE2EqualPlain)
{
	if (!VEXOR_X86_KERNELS)
		GTEST_SKIP() << "no x86 kernels in this build";
	std::mt19937 R(4520);
	std::vector<byte> Codes(700);
	std::vector<unsigned> Irr;
	std::vector<unsigned> IrrPlain;
	for (unsigned n = 0; n < 3000; ++n)
	{
		const unsigned LetterCount = 1 + R() % INT_SCORES_MAX_LETTERS;
		const unsigned IrrWanted = R() % 7;
		bool Regular[INT_SCORES_MAX_LETTERS];
		for (unsigned c = 0; c < LetterCount; ++c)
			Regular[c] = true;
		for (unsigned k = 0; k < IrrWanted; ++k)
		{
			const unsigned c = R() % LetterCount;
			Regular[c] = false;
		}
		const unsigned Rarity = 1 + R() % 64;
		for (byte &Code : Codes)
		{
			const unsigned Draw = R();
			Code = byte((Draw % Rarity == 0 ? Draw >> 8 : (Draw >> 8) % 2) % LetterCount);
		}
		const unsigned Drawn = R() % 680;
		const unsigned L = (n < 100 ? n : Drawn);
		EqWalk::FindIrregular_sse2(Codes.data(), L, Regular, LetterCount, Irr);
		EqWalk::FindIrregularPlain(Codes.data(), L, Regular, LetterCount, IrrPlain);
		ASSERT_EQ(Irr, IrrPlain) << "length " << L << ", letters " << LetterCount;
	}
}

// The finder's anchor of random segments of a scanned pair against the plain float
// form: integer matrices (with wildcards, lowercase and ties, so that runs of equal
// sums compete) take the integer table, those that reward equal letters alone take
// the runs of equal letters, and matrices with fractional scores fall back to the
// floats; the integer forms on their own agree as well.
TEST(SpeedUngapped, AnchorEqualsPlain)
{
	const bool TwoHit = opt_twohit;
	opt_twohit = false;
	InitEvalue(1000, true);
	enum Path { FLOAT, INT, EQ };
	struct Case
	{
		const char *Name;
		const TestMatrix *M;
		const char *LettersA, *LettersB;
		Path Want;
	};
	const std::string Wild = "ACGTacgtNRY";
	TestMatrix Nuc, Ties, Frac, WildFrac, Eq;
	Nuc.SetNucleo(2, -3);
	for (char x : Wild)
		for (char w : std::string("NRY"))
		{
			Nuc.Set(byte(x), byte(w), x == w ? 1.0f : 0.0f);
			Nuc.Set(byte(w), byte(x), x == w ? 1.0f : 0.0f);
		}
	Ties.SetRandomInt(Wild, -2, 2, 1, 7);
	Frac.SetRandomFract(Wild, 8);
	WildFrac.SetNucleo(1, -2);
	WildFrac.Set('N', 'A', 0.5f);
	WildFrac.Set('A', 'N', 0.5f);
	// Equal letters score 2, N against anything (itself too) 0 or -1: equality decides
	// while N is in one sequence only.
	Eq.SetNucleo(2, -3);
	for (char x : std::string("ACGTN"))
	{
		Eq.Set('N', byte(x), x == 'A' ? -1.0f : 0.0f);
		Eq.Set(byte(x), 'N', x == 'C' ? -1.0f : 0.0f);
	}
	const Case Cases[] =
	{
		{ "whole, wildcards", &Nuc, Wild.c_str(), Wild.c_str(), INT },
		{ "whole, ties", &Ties, Wild.c_str(), Wild.c_str(), INT },
		{ "fractional", &Frac, Wild.c_str(), Wild.c_str(), FLOAT },
		{ "fractional wildcard", &WildFrac, Wild.c_str(), Wild.c_str(), FLOAT },
		{ "equality", &Eq, "ACGT", "ACGT", EQ },
		{ "equality, wildcard in B", &Eq, "ACGT", "ACGTN", EQ },
		{ "equality, wildcard in A", &Eq, "ACGTN", "ACGT", EQ },
		{ "equality lost, wildcard in both", &Eq, "ACGTN", "ACGTN", INT },
	};
	std::mt19937 R(53);
	AlnParams AP;
	for (const Case &C : Cases)
	{
		float **S = const_cast<float **>(C.M->Rows);
		AP.SubstMx = S;
		unsigned Taken[3] = {};
		for (unsigned n = 0; n < 30; ++n)
		{
			AlnHeuristics AH;
			AH.HSPWordLength = 4 + n % 6;
			HSPFinder HF;
			HF.Init(true, &AH, S);
			// B from A's letters (those B lacks replaced), then letters of B's own put
			// in (at least one).
			const std::string Core = RandomSeq(R, C.LettersA, 40 + R() % 400);
			std::string Bs = Mutate(R, C.LettersA, Core, 0.05*(R() % 6));
			const std::string LettersB(C.LettersB);
			for (char &c : Bs)
				if (LettersB.find(c) == std::string::npos)
					c = LettersB[R() % LettersB.size()];
			const std::string OwnB = RandomSeq(R, C.LettersB, Bs.size()/20 + 1);
			for (size_t i = 0; i < OwnB.size(); ++i)
				Bs[R() % Bs.size()] = OwnB[i];
			const ExactSeq A(RandomSeq(R, C.LettersA, R() % 30) + Core, true);
			const ExactSeq B(RandomSeq(R, C.LettersB, R() % 30) + Bs +
			  RandomSeq(R, C.LettersB, R() % 30), true);
			HF.SetA(A.SD);
			HF.SetB(B.SD);
			HF.UngappedBlast(5, 0, 10);
			const byte *a = A.SD.Seq;
			const byte *b = B.SD.Seq;
			const unsigned LA = A.SD.L, LB = B.SD.L;
			for (unsigned t = 0; t < 200; ++t)
			{
				HSP H;
				H.Loi = R() % LA;
				H.Loj = R() % LB;
				const unsigned Room = std::min(LA - H.Loi, LB - H.Loj);
				H.Leni = H.Lenj = (t % 10 == 0 ? Room : R() % (Room + 1));
				const bool Serves = HF.m_IntScores.Serves(a, b, S, H.Loi, H.Loj, H.Leni);
				int Match = 0;
				const bool ByEq = Serves && HF.m_IntScores.ScoresByEquality(Match);
				++Taken[!Serves ? FLOAT : ByEq ? EQ : INT];
				unsigned Loi = 0, Loj = 0, Len = 0, Start = 9, PLen = 9;
				const float Got = HF.GetAnchor(H, a, b, AP, Loi, Loj, Len);
				const float Want = GetAnchorPlain(a + H.Loi, b + H.Loj, H.Leni, S, Start, PLen);
				ASSERT_TRUE(SameFloat(Got, Want)) << C.Name << " " << Got << " " << Want;
				ASSERT_EQ(Loi, H.Loi + Start) << C.Name;
				ASSERT_EQ(Loj, H.Loj + Start) << C.Name;
				ASSERT_EQ(Len, PLen) << C.Name;
				if (!Serves)
					continue;
				unsigned IStart = 9, ILen = 9;
				const float Int = GetAnchorInt(HF.m_IntScores, H.Loi, H.Loj, H.Leni, IStart, ILen);
				ASSERT_TRUE(SameFloat(Int, Want)) << C.Name;
				ASSERT_EQ(IStart, Start) << C.Name;
				ASSERT_EQ(ILen, PLen) << C.Name;
				if (!ByEq)
					continue;
				unsigned EStart = 9, ELen = 9;
				const float E = GetAnchorEq(a + H.Loi, b + H.Loj, H.Leni, Match, EStart, ELen);
				ASSERT_TRUE(SameFloat(E, Want)) << C.Name;
				ASSERT_EQ(EStart, Start) << C.Name;
				ASSERT_EQ(ELen, PLen) << C.Name;
			}
		}
		// Every segment of a pair takes the case's path.
		EXPECT_EQ(Taken[C.Want], 30u*200u) << C.Name;
	}
	opt_twohit = TwoHit;
}
