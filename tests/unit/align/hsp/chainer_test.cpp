// HSP chaining: the worked cases, the endpoint order and its ties, the chainer
// against the exhaustive chainer on random sets, and the log formats.

#include "align/hsp/chainer.h"
#include "runtime/myutils.h"
#include "test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

using testing::ExitedWithCode;

namespace
{

struct H
{
	unsigned Loi;
	unsigned Loj;
	unsigned Len;
	float Score;
};

class HSPSet
{
public:
	std::vector<HSP> Recs;
	std::vector<const HSP *> Ptrs;

	explicit HSPSet(const std::vector<H> &Hs)
	{
		Recs.resize(Hs.size());
		for (size_t k = 0; k < Hs.size(); ++k)
		{
			Recs[k].Loi = Hs[k].Loi;
			Recs[k].Loj = Hs[k].Loj;
			Recs[k].Leni = Hs[k].Len;
			Recs[k].Lenj = Hs[k].Len;
			Recs[k].Score = Hs[k].Score;
			Recs[k].User = UINT_MAX;
		}
		for (const HSP &R : Recs)
			Ptrs.push_back(&R);
	}

	unsigned N() const { return unsigned(Ptrs.size()); }
	const HSP **Data() { return Ptrs.data(); }

	// The input indexes of the members of a chain.
	std::vector<unsigned> Indexes(const HSP **Chain, unsigned Length) const
	{
		std::vector<unsigned> v;
		for (unsigned i = 0; i < Length; ++i)
			v.push_back(unsigned(Chain[i] - Recs.data()));
		return v;
	}
};

struct ChainCase
{
	const char *Name;
	std::vector<H> HSPs;
	std::vector<unsigned> Chain;
	float Score;
};

const std::vector<ChainCase> ChainCases =
{
	{ "none", {}, {}, 0 },
	{ "one", { { 3, 4, 5, 7.5f } }, { 0 }, 7.5f },
	// Apart in A (0-9, 20-29), overlapping in B (0-9, 5-14).
	{ "overlap_in_B_higher_wins", { { 0, 0, 10, 8 }, { 20, 5, 10, 9 } }, { 1 }, 9 },
	{ "overlap_in_B_tie_first_in_input", { { 20, 5, 10, 9 }, { 0, 0, 10, 9 } }, { 0 }, 9 },
	{ "overlap_in_B_tie_first_in_input_rev", { { 0, 0, 10, 9 }, { 20, 5, 10, 9 } }, { 0 }, 9 },
	// 0-9 then 10-19 in both: starts one after the end.
	{ "adjacent_chains", { { 0, 0, 10, 5 }, { 10, 10, 10, 6 } }, { 0, 1 }, 11 },
	// The second starts at the first's last position in A.
	{ "touching_in_A_does_not", { { 0, 0, 10, 5 }, { 9, 10, 10, 6 } }, { 1 }, 6 },
	{ "touching_in_B_does_not", { { 0, 0, 10, 5 }, { 10, 9, 10, 6 } }, { 1 }, 6 },
	// Outer pair 10 + 10 beats the middle one (15) that conflicts with both.
	{ "outer_pair_beats_middle", { { 0, 0, 10, 10 }, { 5, 5, 20, 15 }, { 20, 20, 10, 10 } },
	  { 0, 2 }, 20 },
	// Input order is not chain order.
	{ "chain_in_position_order", { { 50, 60, 5, 3 }, { 0, 0, 5, 2 }, { 20, 30, 5, 4 } },
	  { 1, 2, 0 }, 9 },
	// Two predecessors at the same start with equal chain scores: the one with the
	// lower index starts first in the sweep and is kept.
	{ "equal_predecessors_lower_index", { { 40, 40, 5, 1 }, { 0, 10, 5, 4 }, { 0, 0, 5, 4 } },
	  { 1, 0 }, 5 },
};

TEST(Chainer, Cases)
{
	Chainer C;
	for (const ChainCase &Case : ChainCases)
	{
		SCOPED_TRACE(Case.Name);
		HSPSet S(Case.HSPs);
		std::vector<const HSP *> Out(S.N() + 1, nullptr);
		unsigned Length = 99;
		const float Score = C.Chain(S.Data(), S.N(), Out.data(), Length);
		EXPECT_EQ(S.Indexes(Out.data(), Length), Case.Chain);
		EXPECT_EQ(Score, Case.Score);
		EXPECT_TRUE(IsValidChain(Out.data(), Length));
		EXPECT_EQ(GetChainScore(Out.data(), Length), Case.Score);
	}
}

TEST(Chainer, EndpointOrderIsTotal)
{
	struct BPCase
	{
		BPData a;
		BPData b;
		int Want;
	};
	const BPCase Cases[] =
	{
		{ { 3, true, 9 }, { 4, true, 0 }, -1 },
		{ { 4, false, 0 }, { 3, true, 9 }, 1 },
		// At one position a start comes before an end.
		{ { 5, true, 9 }, { 5, false, 0 }, -1 },
		{ { 5, false, 0 }, { 5, true, 9 }, 1 },
		// Two starts or two ends at one position: by HSP index.
		{ { 5, true, 1 }, { 5, true, 2 }, -1 },
		{ { 5, false, 7 }, { 5, false, 2 }, 1 },
		{ { 5, false, 7 }, { 5, false, 7 }, 0 },
	};
	for (const BPCase &c : Cases)
		EXPECT_EQ(CmpBPs(&c.a, &c.b), c.Want) << c.a.Pos << " " << c.a.IsLo << " " << c.a.Index;
}

// Many HSPs on few positions: whatever order the endpoints are in before the sort,
// they come out the same, and so does the chain.
TEST(Chainer, SortIsDeterministicUnderTies)
{
	std::vector<H> Hs;
	for (unsigned k = 0; k < 24; ++k)
		Hs.push_back({ 10*(k % 3), 10*((k/3) % 4), 5 + 5*(k % 2), 2 });
	HSPSet S(Hs);
	Chainer C;
	C.m_HSPs = S.Data();
	C.m_HSPCount = S.N();
	C.SetBPs();
	C.SortBPs();
	std::vector<std::tuple<unsigned, bool, unsigned>> Want;
	for (unsigned n = 0; n < 2*S.N(); ++n)
		Want.emplace_back(C.m_BPs[n].Pos, C.m_BPs[n].IsLo, C.m_BPs[n].Index);

	std::mt19937 R(11);
	for (unsigned Try = 0; Try < 20; ++Try)
	{
		std::shuffle(C.m_BPs, C.m_BPs + 2*S.N(), R);
		C.SortBPs();
		for (unsigned n = 0; n < 2*S.N(); ++n)
			ASSERT_EQ(std::make_tuple(C.m_BPs[n].Pos, C.m_BPs[n].IsLo, C.m_BPs[n].Index),
			  Want[n]) << "try " << Try << " endpoint " << n;
	}

	std::vector<const HSP *> Out(S.N());
	unsigned Length = 0;
	C.Chain(S.Data(), S.N(), Out.data(), Length);
	// The set repeats every 12 HSPs, all scoring 2; the longest chains have three
	// members, ending at 8, 11, 20 or 23 (first in input order: 8). Its predecessor ties
	// between 4 and its copy 16, and 4's between 0 and its copy 12: the lower index
	// starts first in the sweep each time.
	EXPECT_EQ(S.Indexes(Out.data(), Length), (std::vector<unsigned>{ 0, 4, 8 }));
}

// The scores are reset before every sweep: an HSP whose end comes before its start
// (length 0) is caught even when an earlier call left a real score in its slot.
TEST(ChainerDeathTest, StaleScoreNeverPassesTheEndCheck)
{
	EXPECT_EXIT(
	{
		Chainer C;
		HSPSet First({ { 0, 0, 5, 3 }, { 10, 10, 5, 3 } });
		std::vector<const HSP *> Out(2);
		unsigned Length = 0;
		C.Chain(First.Data(), 2, Out.data(), Length);
		HSPSet Second({ { 0, 0, 5, 3 }, { 10, 10, 5, 3 } });
		Second.Recs[1].Leni = Second.Recs[1].Lenj = 0;
		C.Chain(Second.Data(), 2, Out.data(), Length);
	}, ExitedWithCode(1), "assert failed: Score != BAD_SCORE");
}

TEST(ChainerDeathTest, OutputMustNotBeInput)
{
	EXPECT_EXIT(
	{
		Chainer C;
		HSPSet S({ { 0, 0, 5, 3 } });
		unsigned Length = 0;
		C.Chain(S.Data(), 1, S.Data(), Length);
	}, ExitedWithCode(1), "assert failed: OptChain != HSPs");
}

TEST(ChainerDeathTest, AssertValidChainNamesTheViolation)
{
	EXPECT_EXIT(
	{
		vxtest::LogToStderr();
		HSPSet S({ { 0, 0, 10, 3 }, { 12, 9, 4, 2 } });
		AssertValidChain(S.Data(), 2);
	}, ExitedWithCode(1),
	  "Bhi\\[0\\]=9 >= Loj\\[1\\]=9\n\\(0-9,0-9/3.0\\) -> \\(12-15,9-12/2.0\\) = 5.0 Invalid\n"
	  "(.|\n)*AssertValidChain");
}

// All valid chains of the set, each listed once (a valid chain is in increasing
// position, so subsets suffice): the number of them that reach Best.
unsigned CountOptimalChains(HSPSet &S, float Best)
{
	unsigned Count = 0;
	const unsigned N = S.N();
	std::vector<const HSP *> Members;
	for (unsigned Mask = 1; Mask < (1u << N); ++Mask)
	{
		Members.clear();
		for (unsigned k = 0; k < N; ++k)
			if (Mask & (1u << k))
				Members.push_back(S.Ptrs[k]);
		std::sort(Members.begin(), Members.end(),
		  [](const HSP *a, const HSP *b) { return a->Loi < b->Loi; });
		if (IsValidChain(Members.data(), unsigned(Members.size())) &&
		  GetChainScore(Members.data(), unsigned(Members.size())) == Best)
			++Count;
	}
	return Count;
}

// Random sets of 1 to 8 HSPs crowded into short sequences so that many overlap. With
// small integer scores ties abound and only the scores can be compared; with scores in
// 1/8 steps the optimum is usually unique and then the chains must be the same.
TEST(Chainer, EqualsBruteForceOnRandomSets)
{
	std::mt19937 R(20240605);
	Chainer C;
	unsigned UniqueCompared = 0;
	for (unsigned Iter = 0; Iter < 3000; ++Iter)
	{
		const bool Ties = (Iter % 2 == 0);
		const unsigned N = 1 + R() % 8;
		const unsigned Span = 20 + R() % 60;
		std::vector<H> Hs;
		for (unsigned k = 0; k < N; ++k)
		{
			const unsigned Len = 1 + R() % 12;
			const float Score = Ties ? float(1 + R() % 4) : float(8 + R() % 400)/8.0f;
			Hs.push_back({ unsigned(R() % Span), unsigned(R() % Span), Len, Score });
		}
		HSPSet S(Hs);
		std::vector<const HSP *> Fast(N), Brute(N + 1);
		unsigned FastLength = 0, BruteLength = 0;
		const float FastScore = C.Chain(S.Data(), N, Fast.data(), FastLength);
		const float BruteScore = ChainBrute(S.Data(), N, Brute.data(), BruteLength);
		SCOPED_TRACE("iteration " + std::to_string(Iter));
		ASSERT_EQ(FastScore, BruteScore);
		ASSERT_TRUE(IsValidChain(Fast.data(), FastLength));
		ASSERT_EQ(GetChainScore(Fast.data(), FastLength), FastScore);
		ASSERT_GE(FastLength, 1u);
		if (!Ties && CountOptimalChains(S, BruteScore) == 1)
		{
			++UniqueCompared;
			ASSERT_EQ(S.Indexes(Fast.data(), FastLength), S.Indexes(Brute.data(), BruteLength));
		}
	}
	EXPECT_GT(UniqueCompared, 1000u);
}

// The chainer is reused across calls of different sizes, as the finder does.
TEST(Chainer, ReuseAcrossSizes)
{
	Chainer C;
	std::mt19937 R(3);
	for (unsigned N : { 50u, 3u, 200u, 1u, 0u, 7u })
	{
		std::vector<H> Hs;
		for (unsigned k = 0; k < N; ++k)
			Hs.push_back({ unsigned(R() % 2000), unsigned(R() % 2000), unsigned(1 + R() % 40),
			  float(1 + R() % 30) });
		HSPSet S(Hs);
		std::vector<const HSP *> Out(N + 1);
		unsigned Length = 0;
		const float Score = C.Chain(S.Data(), N, Out.data(), Length);
		EXPECT_TRUE(IsValidChain(Out.data(), Length));
		EXPECT_EQ(GetChainScore(Out.data(), Length), Score);
		EXPECT_GE(C.m_MaxHSPCount, N);
	}
}

TEST(Chainer, LogFormats)
{
	HSPSet S({ { 0, 2, 10, 12.5f }, { 11, 13, 4, 3 } });
	S.Recs[1].User = 7;
	vxtest::LogCapture Cap("chainer_log.txt");
	LogChainScore(S.Data(), 2);
	LogChainScore(S.Data(), 0);
	LogChain(S.Data(), 2);
	LogHSPs(S.Data(), 2);
	Chainer C;
	std::vector<const HSP *> Out(2);
	unsigned Length = 0;
	C.Chain(S.Data(), 2, Out.data(), Length);
	C.LogBPs();
	C.LogMe();
	const std::string Text = Cap.Finish();
	const std::string Want =
	  "(0-9,2-11/12.5) -> (11-14,13-16/3.0):7 = 15.5 ok\n"
	  " = 0.0 ok\n"
	  "A: 0-9 -> 11-14\n"
	  "B: 2-11 -> 13-16\n"
	  "\n"
	  "HSP    Score    Len    Loi    Hii    Loj    Hij  User\n"
	  "---  -------  -----  -----  -----  -----  -----  ----\n"
	  "  0     12.5     10      0      9      2     11  4294967295\n"
	  "  1      3.0      4     11     14     13     16  7\n"
	  "\n"
	  "   BP    Pos  Lo  Index\n"
	  "-----  -----  --  -----\n"
	  "    0      0  Lo      0\n"
	  "    1      9  Hi      0\n"
	  "    2     11  Lo      1\n"
	  "    3     14  Hi      1\n"
	  "\n"
	  "  HSP  H.Score  C.Score    Ahi    Bhi\n"
	  "-----  -------  -------  -----  -----\n"
	  "    0     12.5     12.5      9     11 [0](0-9,2-11/12.5)\n"
	  "    1      3.0     15.5     14     16 [1](11-14,13-16/3.0) -> [0](0-9,2-11/12.5)\n";
	EXPECT_NE(Text.find(Want), std::string::npos) << Text;
}

} // namespace
