// The profile functions of --hypervar: the moving average against a fresh sum of each
// window, bit for bit; the extremum tests at the ends and on flat stretches; the
// region choice at exactly 0.8.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "assert_matcher.h"
#include "commands/hypervar.h"
#include "test_helpers.h"

namespace
{

using testing::ExitedWithCode;

std::vector<double> FreshAverage(const std::vector<double> &V, unsigned W)
{
	std::vector<double> R;
	const int N = int(V.size());
	const int H = int(W/2);
	for (int i = 0; i < N; ++i)
	{
		double Sum = 0;
		int n = 0;
		for (int k = i - H; k <= i + H; ++k)
			if (k >= 0 && k < N)
			{
				Sum += V[k];
				++n;
			}
		R.push_back(Sum/n);
	}
	return R;
}

TEST(HyperVar, MovingAverageEqualsFreshSums)
{
	std::mt19937 Rng(5);
	for (unsigned Trial = 0; Trial < 300; ++Trial)
	{
		const unsigned N = Rng()%200;
		const unsigned W = (Trial%3 == 0 ? 50 : Rng()%120);
		std::vector<double> V;
		for (unsigned i = 0; i < N; ++i)
			V.push_back(Rng()%3 == 0 ? (Rng()%9)/8.0 : std::uniform_real_distribution<double>(0, 1)(Rng));
		std::vector<double> Got = { 42.0 };
		GetMovingAverage(V, W, Got);
		const std::vector<double> Want = FreshAverage(V, W);
		ASSERT_EQ(Got.size(), Want.size());
		for (unsigned i = 0; i < N; ++i)
			ASSERT_EQ(memcmp(&Got[i], &Want[i], sizeof(double)), 0)
			  << "N=" << N << " W=" << W << " i=" << i << " " << Got[i] << " " << Want[i];
	}
}

TEST(HyperVar, Extrema)
{
	// Half-width 2: only positions 2 to N - 3 have a full window.
	const std::vector<double> V = { 5, 1, 3, 2, 3, 9, 3, 3, 3, 3, 0 };
	const struct { unsigned i; bool Max; bool Min; } Rows[] =
	{
		{ 0, false, false }, { 1, false, false },   // fewer than 2 values before
		{ 2, false, false }, { 3, false, false },
		{ 5, true, false },                         // 9 tops 2, 3, 9, 3, 3
		{ 7, false, true },                         // 3 is lowest of 9, 3, 3, 3, 3
		{ 8, true, false },                         // 3, 3, 3, 3, 0: ties count
		{ 9, false, false }, { 10, false, false },  // fewer than 2 values after
	};
	for (const auto &r : Rows)
	{
		EXPECT_EQ(IsLocalMax(V, r.i, 5), r.Max) << r.i;
		EXPECT_EQ(IsLocalMin(V, r.i, 4), r.Min) << r.i;
	}
	// A flat window is both.
	const std::vector<double> Flat(7, 0.5);
	EXPECT_TRUE(IsLocalMax(Flat, 3, 6));
	EXPECT_TRUE(IsLocalMin(Flat, 3, 6));
	EXPECT_FALSE(IsLocalMax(Flat, 4, 6));
}

TEST(HyperVarDeathTest, ExtremumNeedsTwoValues)
{
	const std::vector<double> One = { 1.0 };
	EXPECT_EXIT(IsLocalMax(One, 0, 1), ExitedWithCode(1), vxtest::AssertFailure("hypervar", "N >= 2"));
	EXPECT_EXIT(IsLocalMin(One, 0, 0), ExitedWithCode(1), vxtest::AssertFailure("hypervar", "N >= 2"));
}

// A stretch at exactly 0.8 wide enough for full windows is in both lists; just below
// only variable, just above only conserved.
TEST(HyperVar, RegionsAtThreshold)
{
	const struct { double s; bool Conserved; bool Variable; } Rows[] =
	{
		{ 0.8, true, true },
		{ 0.7999999999999999, false, true },
		{ 0.8000000000000002, true, false },
	};
	for (const auto &r : Rows)
	{
		std::vector<double> S(60, r.s);
		std::vector<unsigned> C = { 99 };
		std::vector<unsigned> V = { 99 };
		FindRegions(S, C, V);
		std::vector<unsigned> Middle;
		for (unsigned p = 25; p < 35; ++p)
			Middle.push_back(p);
		EXPECT_EQ(C, r.Conserved ? Middle : std::vector<unsigned>()) << r.s;
		EXPECT_EQ(V, r.Variable ? Middle : std::vector<unsigned>()) << r.s;
	}
	// Fewer than 51 positions: no full window, nothing listed.
	std::vector<double> Short(50, 0.8);
	std::vector<unsigned> C, V;
	FindRegions(Short, C, V);
	EXPECT_TRUE(C.empty());
	EXPECT_TRUE(V.empty());
}

} // namespace
