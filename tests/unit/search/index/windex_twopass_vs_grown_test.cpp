// A whole set's word lists built in two passes against the lists that adding the seeds
// one after another gives: the same entries in the same order, for both alphabets,
// word steps, letters outside the alphabet, repeated words, and seeds appended to
// lists that already hold entries.

#include <gtest/gtest.h>

#include "runtime/myutils.h"
#include "search/index/windex.h"
#include "search/index/windexload.h"
#include "seq/seqdb.h"
#include "dp_test_helpers.h"
#include "test_helpers.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

std::vector<std::vector<seqindex_t>> AllLists(const Windex &Wx)
{
	std::vector<std::vector<seqindex_t>> v(Wx.m_WordCount);
	for (word_t Word = 0; Word < Wx.m_WordCount; ++Word)
	{
		EXPECT_LE(Wx.m_Sizes[Word], Wx.m_Capacities[Word]);
		for (arrsize_t i = 0; i < Wx.m_Sizes[Word]; ++i)
			v[Word].push_back(Wx.m_SeedIndexes[Word][i]);
	}
	return v;
}

std::string RandomSeq(std::mt19937 &Rng, unsigned L, const char *Alpha)
{
	std::string s;
	const size_t n = strlen(Alpha);
	for (unsigned i = 0; i < L; ++i)
		s += Alpha[Rng() % n];
	return s;
}

} // namespace

TEST(SpeedWindexLoad, TwoPassListsEqualSeedBySeed)
{
	// An amino index sets up BLOSUM62, its word scores, as the run-wide matrix.
	const dptest::FreshMatrixScope FreshMx;
	std::mt19937 R(3);
	struct Case
	{
		bool Nucleo;
		unsigned w;
		const char *Alpha;
	};
	// Lower case and letters outside the alphabet (N, X, *) break words.
	const Case Cases[] =
	{
		{ true, 3, "ACGTacgtN" },
		{ true, 8, "ACGT" },
		{ true, 5, "AAAC" },
		{ false, 2, "ACDEFGHIKLMNPQRSTVWYX*" },
		{ false, 3, "ACDEFGHIKLMNPQRSTVWY" },
	};
	for (const Case &C : Cases)
	{
		for (unsigned Step : { 0u, 1u, 2u, 5u })
		{
			SeqDB DB;
			DB.Init(C.Nucleo);
			std::vector<std::string> Seqs;
			const unsigned N = 60 + R() % 60;
			for (unsigned i = 0; i < N; ++i)
			{
				Seqs.push_back(RandomSeq(R, R() % 400, C.Alpha));
				DB.AddSeq("s", (const byte *) Seqs.back().c_str(), unsigned(Seqs.back().size()));
			}
			// Seeds 0 .. Split - 1 are in the index already, grown seed by seed.
			const unsigned Split = (Step == 2) ? 0 : unsigned(R() % N);
			Windex Ref, Fast;
			Ref.Init(C.Nucleo, C.w);
			Fast.Init(C.Nucleo, C.w);
			for (unsigned i = 0; i < N; ++i)
			{
				SeqData SD;
				SD.Seq = DB.GetSeq(i);
				SD.L = DB.GetSeqLength(i);
				SD.Index = i;
				Ref.AddSeq(SD, Step, false);
				if (i < Split)
					Fast.AddSeq(SD, Step, false);
			}
			AddSeedsTwoPass(Fast, DB, Split, N, Step);
			ASSERT_EQ(AllLists(Fast), AllLists(Ref)) << "w=" << C.w << " step " << Step
			  << " split " << Split;
			// A list can still grow seed by seed afterwards.
			SeqData SD;
			SD.Seq = DB.GetSeq(0);
			SD.L = DB.GetSeqLength(0);
			SD.Index = N;
			Ref.AddSeq(SD, Step, false);
			Fast.AddSeq(SD, Step, false);
			ASSERT_EQ(AllLists(Fast), AllLists(Ref));
		}
	}
}
