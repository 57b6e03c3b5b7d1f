// Word lists that live in one shared block (a whole-set build, a .wdb file read in one
// go, the reverse-complement entries added on load) against the lists that adding the
// seeds one after another gives: same entries, same order, and lists that still grow
// seed by seed afterwards.

#include <gtest/gtest.h>

#include "runtime/myutils.h"
#include "search/index/windex.h"
#include "search/index/windexload.h"
#include "search/index/windexrc.h"
#include "seq/alpha.h"
#include "seq/seqdb.h"
#include "test_helpers.h"

#include <cstring>
#include <memory>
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
			v[Word].push_back(Wx.GetList(Word)[i]);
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

namespace
{

// Sequences that exercise the ends of the reverse-complement lists: random letters of
// an alphabet with ambiguity codes, lengths around w, and repeats whose first and last
// windows recur inside the sequence (or do not).
SeqDB *EndCaseDB(std::mt19937 &R, unsigned N, unsigned w, const char *Alpha)
{
	SeqDB *DB = new SeqDB;
	DB->Init(true);
	const size_t n = strlen(Alpha);
	for (unsigned i = 0; i < N; ++i)
	{
		std::string s;
		switch (R() % 4)
		{
		case 0:
			s.resize(w + R() % 3);
			for (char &c : s)
				c = Alpha[R() % n];
			break;
		case 1:
		{
			std::string Unit;
			for (unsigned k = 0; k < 1 + R() % (w + 2); ++k)
				Unit += Alpha[R() % n];
			while (s.size() < 2*w + R() % 40)
				s += Unit;
			break;
		}
		default:
			s.resize(R() % 200);
			for (char &c : s)
				c = Alpha[R() % n];
			break;
		}
		DB->AddSeq(("s" + std::to_string(i)).c_str(), (const byte *) s.c_str(),
		  unsigned(s.size()));
	}
	return DB;
}

} // namespace

// The both-strands lists made from the forward lists, each when first asked for,
// against the walk over every reverse complement: same sizes from the start, same
// entries in the same order whatever order the lists are asked for in, and the same
// index after growth, a second .wdb write, or keeping the forward entries.
TEST(SpeedWdbLoad, RevCompFromListsEqualsWalk)
{
	std::mt19937 R(1234);
	const char *Alphas[] = { "ACGT", "ACGTUacgtuNRY-", "AAAT", "AT" };
	unsigned Trial = 0;
	for (const char *Alpha : Alphas)
		for (unsigned w = 1; w <= 9; ++w)
			for (unsigned Rep = 0; Rep < 3; ++Rep)
			{
				++Trial;
				SCOPED_TRACE("trial " + std::to_string(Trial) + " w " + std::to_string(w) +
				  " alphabet " + Alpha);
				const unsigned N = 1 + R() % 60;
				SeqDB *DB = EndCaseDB(R, N, w, Alpha);
				Windex Built;
				Built.Init(true, w);
				Built.Build(DB, 1, false);
				const std::string Path = vxtest::ScratchPath("speed_rclists.wdb");
				Built.ToFile(Path);

				Windex Walk, Lazy;
				Walk.FromFile(Path);
				Lazy.FromFile(Path);
				ASSERT_TRUE(Lazy.CanAddRevCompFromLists(1));
				Walk.AddRevCompEntriesWalk(*Walk.m_SeqDB, 1);
				Lazy.AddRevCompEntriesFromLists(*Lazy.m_SeqDB);
				EXPECT_TRUE(Lazy.m_BothStrands);
				for (word_t Word = 0; Word < Walk.m_WordCount; ++Word)
					ASSERT_EQ(Lazy.m_Sizes[Word], Walk.m_Sizes[Word]) << "word " << Word;

				// A few lists asked for in random order, then every one.
				for (unsigned k = 0; k < 5; ++k)
				{
					const word_t Word = R() % Walk.m_WordCount;
					const std::vector<seqindex_t> a(Lazy.GetList(Word),
					  Lazy.GetList(Word) + Lazy.m_Sizes[Word]);
					const std::vector<seqindex_t> b(Walk.m_SeedIndexes[Word],
					  Walk.m_SeedIndexes[Word] + Walk.m_Sizes[Word]);
					ASSERT_EQ(a, b) << "word " << Word;
				}
				switch (Rep)
				{
				case 0:
					ASSERT_EQ(Lists(Lazy), Lists(Walk));
					EXPECT_EQ(Lazy.Validate(), N);
					break;
				case 1:
				{
					// Seeds added while lists are pending, then the file written again.
					for (unsigned k = 0; k < 30; ++k)
					{
						const word_t Word = R() % Walk.m_WordCount;
						Lazy.AddWords(Word, 2*N + k);
						Walk.AddWords(Word, 2*N + k);
					}
					const std::string Path2 = vxtest::ScratchPath("speed_rclists2.wdb");
					const std::string Path3 = vxtest::ScratchPath("speed_rclists3.wdb");
					Lazy.ToFile(Path2);
					Walk.ToFile(Path3);
					EXPECT_EQ(vxtest::ReadFileText(Path2), vxtest::ReadFileText(Path3));
					ASSERT_EQ(Lists(Lazy), Lists(Walk));
					break;
				}
				default:
					Lazy.KeepForwardEntries();
					Walk.KeepForwardEntries();
					ASSERT_EQ(Lists(Lazy), Lists(Walk));
					ASSERT_EQ(Lists(Lazy), Lists(Built));
					break;
				}
			}
}

// Emptied while lists are pending (the seed set renumbered), the index forgets them:
// lists filled afterwards hold only the new entries.
TEST(SpeedWdbLoad, RevCompListsClearedWhilePending)
{
	std::mt19937 R(77);
	SeqDB *DB = EndCaseDB(R, 30, 4, "ACGT");
	Windex Built;
	Built.Init(true, 4);
	Built.Build(DB, 1, false);
	ASSERT_TRUE(Built.CanAddRevCompFromLists(1));
	Built.AddRevCompEntriesFromLists(*DB);
	(void) Built.GetList(0);
	Built.ClearCounts();
	EXPECT_EQ(Built.m_PendingMarks, nullptr);
	Built.AddWords(5, 3);
	Built.AddWords(5, 9);
	Built.AddWords(255, 1);
	for (word_t Word = 0; Word < Built.m_WordCount; ++Word)
	{
		const std::vector<seqindex_t> Got(Built.GetList(Word),
		  Built.GetList(Word) + Built.m_Sizes[Word]);
		const std::vector<seqindex_t> Want = (Word == 5) ? std::vector<seqindex_t>{ 3, 9 } :
		  (Word == 255) ? std::vector<seqindex_t>{ 1 } : std::vector<seqindex_t>{};
		ASSERT_EQ(Got, Want) << "word " << Word;
	}
}

// The end corrections of the reverse strand taken from the words of a step-1 walk in
// which every window gave a word are those of the walk of the letters: sequences of
// one repeated unit, of w letters and a few more, and with letters outside the
// alphabet (where the build walks the letters itself).
TEST(SpeedWdbLoad, EndCorrectionsFromWordsEqualWalk)
{
	std::mt19937 R(4321);
	const char *Alphas[] = { "ACGT", "ACGTacgtN", "AAAT", "AT", "A" };
	unsigned FromWords = 0;
	for (const char *Alpha : Alphas)
		for (unsigned w = 1; w <= 9; ++w)
		{
			SCOPED_TRACE(std::string("alphabet ") + Alpha + " w " + std::to_string(w));
			std::unique_ptr<SeqDB> DB(EndCaseDB(R, 80, w, Alpha));
			Windex Wx;
			Wx.Init(true, w);
			for (unsigned i = 0; i < DB->GetSeqCount(); ++i)
			{
				const byte *Seq = DB->GetSeq(i);
				const unsigned L = DB->GetSeqLength(i);
				Wx.SetSeqWords(Seq, L, 1);
				RevCompEnds Walked, Taken;
				AddEndCorrections(Wx, Seq, L, i, Walked);
				if (L <= w || Wx.m_SeqWordCount != L - w)
					continue;
				++FromWords;
				AddEndCorrectionsFromWords(Wx, Seq, L, Wx.m_SeqWords, i, Taken);
				ASSERT_EQ(Taken.Adds, Walked.Adds) << "sequence " << i;
				ASSERT_EQ(Taken.Drops, Walked.Drops) << "sequence " << i;
			}
		}
	EXPECT_GT(FromWords, 1000u);
}

// A whole set of both strands (each record followed by its reverse complement, whose
// letters are made when read) indexed by the two-pass build with the end corrections
// of its first pass gives the lists of adding each strand seed by seed.
TEST(SpeedWdbLoad, BothStrandsFromTheBuildsWordsEqualSeedBySeed)
{
	std::mt19937 R(99);
	const char *Alphas[] = { "ACGT", "ACGTacgtN", "AAAT" };
	for (const char *Alpha : Alphas)
		for (unsigned w = 1; w <= 7; w += 2)
		{
			SCOPED_TRACE(std::string("alphabet ") + Alpha + " w " + std::to_string(w));
			std::unique_ptr<SeqDB> Fwd(EndCaseDB(R, 1 + R() % 70, w, Alpha));
			SeqDB Both;
			Both.Init(true);
			for (unsigned i = 0; i < Fwd->GetSeqCount(); ++i)
			{
				const unsigned k = Both.AddSeq(Fwd->GetLabel(i), Fwd->GetSeq(i),
				  Fwd->GetSeqLength(i));
				Both.AddRevCompOf(k);
			}
			Windex Loaded, Grown;
			Loaded.Init(true, w);
			Grown.Init(true, w);
			RevCompEnds Ends;
			AddSeedsTwoPass(Loaded, Both, 0, Fwd->GetSeqCount(), 1, 2, &Ends);
			ASSERT_TRUE(Loaded.CanAddRevCompFromLists(1));
			Loaded.AddRevCompEntriesFromLists(Both, 2, &Ends);
			AddBothSeedBySeed(Grown, *Fwd, 1);
			ASSERT_EQ(Lists(Loaded), Lists(Grown));
		}
}
