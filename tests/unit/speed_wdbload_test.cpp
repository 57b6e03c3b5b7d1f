// Word lists that live in one shared block (a whole-set build, a .wdb file read in one
// go, the reverse-complement entries added on load) against the lists that adding the
// seeds one after another gives: same entries, same order, and lists that still grow
// seed by seed afterwards.

#include <gtest/gtest.h>

#include "runtime/myutils.h"
#include "search/windex.h"
#include "search/windexload.h"
#include "seq/alpha.h"
#include "seq/seqdb.h"
#include "test_helpers.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

std::vector<std::vector<seqindex_t>> Lists(const Windex &Wx)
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

SeqDB *RandomDB(std::mt19937 &R, unsigned N, const char *Alpha)
{
	SeqDB *DB = new SeqDB;
	DB->Init(true);
	const size_t n = strlen(Alpha);
	for (unsigned i = 0; i < N; ++i)
	{
		std::string s;
		const unsigned L = R() % 300;
		for (unsigned k = 0; k < L; ++k)
			s += Alpha[R() % n];
		DB->AddSeq(("s" + std::to_string(i)).c_str(), (const byte *) s.c_str(), L);
	}
	return DB;
}

// Sequence i under 2i and its reverse complement under 2i + 1, seed by seed.
void AddBothSeedBySeed(Windex &Wx, const SeqDB &DB, unsigned Step)
{
	for (unsigned i = 0; i < DB.GetSeqCount(); ++i)
	{
		SeqData SD;
		SD.Seq = DB.GetSeq(i);
		SD.L = DB.GetSeqLength(i);
		SD.Index = 2*i;
		Wx.AddSeq(SD, Step, false);
		byte *RC = RevCompAlloc(SD.Seq, SD.L);
		SD.Seq = RC;
		SD.Index = 2*i + 1;
		Wx.AddSeq(SD, Step, false);
		myfree(RC);
	}
}

} // namespace

TEST(SpeedWdbLoad, FileThenRevCompEqualsSeedBySeed)
{
	std::mt19937 R(21);
	const char *Alphas[] = { "ACGT", "ACGTacgN", "AAAC" };
	unsigned Trial = 0;
	for (const char *Alpha : Alphas)
		for (unsigned w : { 2u, 5u, 8u })
			for (unsigned Step : { 1u, 3u })
			{
				++Trial;
				const unsigned N = 1 + R() % 80;
				SeqDB *DB = RandomDB(R, N, Alpha);
				Windex Ref;
				Ref.Init(true, w);
				AddBothSeedBySeed(Ref, *DB, Step);

				Windex Built;
				Built.Init(true, w);
				Built.Build(DB, Step, false);
				const std::string Path = vxtest::ScratchPath("speed_wdbload.wdb");
				Built.ToFile(Path);

				Windex Wx;
				Wx.FromFile(Path);
				ASSERT_EQ(Lists(Wx), Lists(Built)) << "trial " << Trial;
				Wx.AddRevCompEntries(*Wx.m_SeqDB, Step);
				ASSERT_EQ(Lists(Wx), Lists(Ref)) << "trial " << Trial;
				EXPECT_TRUE(Wx.m_BothStrands);
				EXPECT_EQ(Wx.Validate(), N);

				// Clustering goes on seed by seed: lists in the block move out as they
				// fill, and the block is freed once, with the index.
				for (unsigned k = 0; k < 20; ++k)
				{
					const word_t Word = R() % Wx.m_WordCount;
					Wx.AddWords(Word, 2*N + k);
					Ref.AddWords(Word, 2*N + k);
				}
				ASSERT_EQ(Lists(Wx), Lists(Ref)) << "trial " << Trial;
			}
}

// A second whole-set load into an index that already has its block: the new seeds go
// to lists of their own, in order after the old entries.
TEST(SpeedWdbLoad, SecondTwoPassLoadEqualsSeedBySeed)
{
	std::mt19937 R(5);
	for (unsigned Trial = 0; Trial < 12; ++Trial)
	{
		const unsigned w = 1 + R() % 6;
		const unsigned N = 2 + R() % 60;
		SeqDB *DB = RandomDB(R, N, "ACGTN");
		const unsigned Split = 1 + R() % (N - 1);
		Windex Ref, Fast;
		Ref.Init(true, w);
		Fast.Init(true, w);
		for (unsigned i = 0; i < N; ++i)
		{
			SeqData SD;
			SD.Seq = DB->GetSeq(i);
			SD.L = DB->GetSeqLength(i);
			SD.Index = i;
			Ref.AddSeq(SD, 1, false);
		}
		AddSeedsTwoPass(Fast, *DB, 0, Split, 1);
		AddSeedsTwoPass(Fast, *DB, Split, N, 1);
		ASSERT_EQ(Lists(Fast), Lists(Ref)) << "trial " << Trial;
		delete DB;
	}
}
