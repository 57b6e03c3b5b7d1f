// The word index: the words of a sequence (rolling form against the plain form),
// distinct words, list growth, the two-pass build, hashed mode, word scores, the
// strand renumbering used by the seed engine, and the reports.

#include <gtest/gtest.h>

#include "child_checks.h"
#include "runtime/myutils.h"
#include "search/index/windex.h"
#include "seq/mx.h"
#include "seq/seqdb.h"
#include "dp_test_helpers.h"
#include "test_helpers.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <algorithm>
#include <vector>

using testing::ExitedWithCode;
using vxtest::ChildChecks;
using vxtest::FatalMessage;

namespace
{

const byte *B(const char *s) { return (const byte *) s; }

std::vector<word_t> GetWords(const Windex &Wx, const std::string &Seq, unsigned Step, bool Ref = false)
{
	std::vector<word_t> Words(Seq.size() + 1);
	const unsigned n = Ref ?
	  Wx.GetWordsRef(B(Seq.c_str()), unsigned(Seq.size()), Words.data(), Step) :
	  Wx.GetWords(B(Seq.c_str()), unsigned(Seq.size()), Words.data(), Step);
	Words.resize(n);
	return Words;
}

std::vector<seqindex_t> List(const Windex &Wx, word_t Word)
{
	std::vector<seqindex_t> v;
	for (arrsize_t i = 0; i < Wx.m_Sizes[Word]; ++i)
		v.push_back(Wx.GetList(Word)[i]);
	return v;
}

// Every list of the index, word by word.
std::vector<std::vector<seqindex_t>> AllLists(const Windex &Wx)
{
	std::vector<std::vector<seqindex_t>> v;
	for (word_t Word = 0; Word < Wx.m_WordCount; ++Word)
		v.push_back(List(Wx, Word));
	return v;
}

SeqDB *MakeDB(const std::vector<std::pair<std::string, std::string>> &Recs)
{
	SeqDB *DB = new SeqDB;
	DB->Init(true);
	for (const auto &r : Recs)
		DB->AddSeq(r.first.c_str(), B(r.second.c_str()), unsigned(r.second.size()));
	return DB;
}

// The three sequences of tests/data/wdb/small.fa.
SeqDB *SmallDB()
{
	return MakeDB({ { "a", "ACGTA" }, { "b", "ggcgcA" }, { "c", "TANAC" } });
}

std::string RandomSeq(std::mt19937 &Rng, unsigned L, const char *Alpha)
{
	std::string s;
	const size_t n = strlen(Alpha);
	for (unsigned i = 0; i < L; ++i)
		s += Alpha[Rng() % n];
	return s;
}

struct OptW
{
	unsigned W = opt_w;
	bool Set = optset_w;
	~OptW() { opt_w = W; optset_w = Set; }
};

} // namespace

// Progress lines would only clutter the test output.
class WindexTest : public testing::Test
{
protected:
	// An amino index sets up BLOSUM62, its word scores, as the run-wide matrix.
	dptest::FreshMatrixScope FreshMx;
	bool m_SavedQuiet = opt_quiet;
	void SetUp() override { opt_quiet = true; }
	void TearDown() override { opt_quiet = m_SavedQuiet; }
};

// Codes are base-A numbers, first letter most significant: with A C G T = 0 1 2 3,
// ACG = 0*16 + 1*4 + 2 = 6, GTA = 2*16 + 3*4 + 0 = 44, TGC = 3*16 + 2*4 + 1 = 57; with
// the amino-acid order ACDEFGHIKLMNPQRSTVWY, AC = 1 and WY = 18*20 + 19 = 379.
TEST_F(WindexTest, WordsOfASequence)
{
	struct Case
	{
		const char *Name;
		bool Nucleo;
		unsigned w;
		const char *Seq;
		unsigned Step;
		std::vector<word_t> Want;
	};
	const Case Cases[] =
	{
		{ "exactly w letters: none", true, 3, "ACG", 1, {} },
		{ "w + 1 letters: the window at 0", true, 3, "ACGT", 1, { 6 } },
		{ "step 2, L - w = 5: positions 0 2 4", true, 3, "ACGTACGT", 2, { 6, 44, 6 } },
		{ "N skipped, walk goes on", true, 3, "ACNGTAC", 1, { 44 } },
		{ "N at a step position", true, 3, "ACGNACGTT", 2, { 6, 6 } },
		{ "lower case and U", true, 3, "ugcaa", 1, { 57, 36 } },
		{ "upper case", true, 3, "TGCAA", 1, { 57, 36 } },
		{ "empty", true, 2, "", 1, {} },
		{ "amino X skipped", false, 2, "ACXDE", 1, { 1 } },
		{ "amino last window not taken", false, 2, "WYA", 1, { 379 } },
		{ "w 1 takes all but the last letter", true, 1, "ACGT", 1, { 0, 1, 2 } },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		Windex Wx;
		Wx.Init(c.Nucleo, c.w);
		EXPECT_EQ(GetWords(Wx, c.Seq, c.Step), c.Want);
		EXPECT_EQ(GetWords(Wx, c.Seq, c.Step, true), c.Want);
	}
}

// The rolling form must give exactly the words of the plain form.
TEST_F(WindexTest, RollingWordsMatchPlainWords)
{
	std::mt19937 Rng(7);
	// The second nucleotide alphabet has long runs of valid letters, so most windows
	// are whole.
	for (int Set = 0; Set < 3; ++Set)
	{
		const int Nucleo = (Set > 0);
		const unsigned MaxW = Nucleo ? 10 : 4;
		const char *Alpha = Set == 0 ? "ACDEFGHIKLMNPQRSTVWYacdwXX*" :
		  Set == 1 ? "ACGTacgtUuNnNRY" : "ACGTACGTACGTacgtuACGTACGTACGTacgtUN";
		for (unsigned w = 1; w <= MaxW; ++w)
		{
			Windex Wx;
			Wx.Init(Nucleo != 0, w);
			for (unsigned Trial = 0; Trial < 200; ++Trial)
			{
				const std::string Seq = RandomSeq(Rng, Rng() % 300, Alpha);
				const unsigned Step = 1 + Rng() % 5;
				ASSERT_EQ(GetWords(Wx, Seq, Step), GetWords(Wx, Seq, Step, true))
				  << "w=" << w << " step=" << Step << " seq=" << Seq;
			}
		}
	}
}

// Sequences whose letters are all in the alphabet (both cases, U), words of 1 to 10
// nucleotides or 1 to 4 amino acids, and the same with one letter outside it at the
// first, a middle or the last place: the one-pass form of step 1 against the plain
// form. The distinct words come in order of first occurrence, each once.
TEST_F(WindexTest, RollingWordsMatchPlainWordsWithoutInvalidLetters)
{
	std::mt19937 Rng(11);
	for (int Nucleo = 0; Nucleo < 2; ++Nucleo)
	{
		// Tables of longer words take far more memory than a test should.
		const unsigned MaxW = Nucleo ? 10 : 4;
		const char *Alpha = Nucleo ? "ACGTacgtUu" : "ACDEFGHIKLMNPQRSTVWYacdw";
		for (unsigned w = 1; w <= MaxW; ++w)
		{
			Windex Wx;
			Wx.Init(Nucleo != 0, w);
			for (unsigned Trial = 0; Trial < 100; ++Trial)
			{
				std::string Seq = RandomSeq(Rng, (Trial % 10 == 0) ? w + Rng() % 3 : Rng() % 300,
				  (Trial % 2 == 0) ? Alpha : (Nucleo ? "AC" : "AW"));
				const unsigned Where = Trial % 7;
				if (Where < 3 && !Seq.empty())
					Seq[Where == 0 ? 0 : Where == 1 ? Seq.size()/2 : Seq.size() - 1] = 'X';
				const std::vector<word_t> Words = GetWords(Wx, Seq, 1);
				ASSERT_EQ(Words, GetWords(Wx, Seq, 1, true)) << "w=" << w << " seq=" << Seq;
				std::vector<word_t> Unique(Words.size() + 1);
				Unique.resize(Wx.GetUniqueWords(Words.data(), unsigned(Words.size()),
				  Unique.data()));
				std::vector<word_t> Want;
				for (word_t Word : Words)
					if (std::find(Want.begin(), Want.end(), Word) == Want.end())
						Want.push_back(Word);
				ASSERT_EQ(Unique, Want) << "w=" << w << " seq=" << Seq;
			}
			for (word_t Word = 0; Word < Wx.m_WordCount; ++Word)
				ASSERT_EQ(Wx.m_UniqueMarks[Word], 0) << Word;
		}
	}
}

TEST_F(WindexTest, DistinctWordsInFirstOccurrenceOrder)
{
	Windex Wx;
	Wx.Init(true, 2);
	const word_t Words[] = { 5, 3, 5, 1, 3, 5 };
	word_t Unique[6];
	ASSERT_EQ(Wx.GetUniqueWords(Words, 6, Unique), 3u);
	EXPECT_EQ(std::vector<word_t>(Unique, Unique + 3), (std::vector<word_t>{ 5, 3, 1 }));
	for (unsigned Word = 0; Word < Wx.m_WordCount; ++Word)
		ASSERT_EQ(Wx.m_UniqueMarks[Word], 0) << Word;

	// 300 windows of AA: one distinct word, and the sequence listed once under it.
	const std::string Seq(302, 'A');
	SeqData SD;
	SD.Seq = B(Seq.c_str());
	SD.L = unsigned(Seq.size());
	SD.Index = 4;
	Wx.AddSeq(SD, 1, false);
	EXPECT_EQ(Wx.m_SeqWordCount, 300u);
	EXPECT_EQ(Wx.m_UniqueWordCount, 1u);
	EXPECT_EQ(List(Wx, 0), (std::vector<seqindex_t>{ 4 }));
	SD.Clear(true);
}

// The counting form lists the same words as the plain form, each with its number of
// occurrences: by hand, against a map on random word lists, and held at 65535 when a
// word occurs more often than 16 bits count.
TEST_F(WindexTest, DistinctWordsWithCounts)
{
	Windex Wx;
	Wx.Init(true, 4);
	const word_t Words[] = { 5, 3, 5, 1, 3, 5 };
	word_t Unique[6];
	uint16_t Counts[6];
	ASSERT_EQ(Wx.GetUniqueWords(Words, 6, Unique, Counts), 3u);
	EXPECT_EQ(std::vector<word_t>(Unique, Unique + 3), (std::vector<word_t>{ 5, 3, 1 }));
	EXPECT_EQ(std::vector<uint16_t>(Counts, Counts + 3), (std::vector<uint16_t>{ 3, 2, 1 }));
	EXPECT_EQ(Wx.GetUniqueWords(Words, 0, Unique, Counts), 0u);

	std::mt19937 Rng(27);
	for (unsigned Iter = 0; Iter < 200; ++Iter)
	{
		const unsigned N = Rng()%300;
		const unsigned Range = 1 + Rng()%Wx.m_WordCount;
		std::vector<word_t> In(N);
		for (word_t &w : In)
			w = Rng()%Range;
		std::vector<word_t> Plain(N + 1), Counted(N + 1);
		std::vector<uint16_t> C(N + 1);
		const unsigned n = Wx.GetUniqueWords(In.data(), N, Plain.data());
		ASSERT_EQ(Wx.GetUniqueWords(In.data(), N, Counted.data(), C.data()), n);
		std::map<word_t, unsigned> Want;
		for (word_t w : In)
			++Want[w];
		ASSERT_EQ(n, Want.size());
		for (unsigned i = 0; i < n; ++i)
		{
			ASSERT_EQ(Counted[i], Plain[i]);
			ASSERT_EQ(C[i], Want[Counted[i]]) << "word " << Counted[i];
		}
	}
	for (unsigned Word = 0; Word < Wx.m_WordCount; ++Word)
		ASSERT_EQ(Wx.m_UniqueMarks[Word], 0) << Word;

	std::vector<word_t> Many(70000, 7);
	Many.push_back(2);
	Many.insert(Many.end(), 65535, 9);
	ASSERT_EQ(Wx.GetUniqueWords(Many.data(), unsigned(Many.size()), Unique, Counts), 3u);
	EXPECT_EQ(std::vector<uint16_t>(Counts, Counts + 3), (std::vector<uint16_t>{ 65535, 1, 65535 }));
}

// The timing loop adds every round to all 128 lists and logs one line; nothing is
// checked of the time itself.
TEST_F(WindexTest, TimeAddWordsFillsTheLists)
{
	vxtest::LogCapture Cap("timeaddwords.log");
	EXPECT_EQ(Windex::TimeAddWords(1000), 128000u);
	EXPECT_EQ(Windex::TimeAddWords(0), 0u);
	const std::vector<std::string> Lines = vxtest::SplitLines(Cap.Finish());
	ASSERT_EQ(Lines.size(), 2u);
	EXPECT_EQ(Lines[0].rfind("TimeAddWords 1000 x 128 words, 128.0k entries, ", 0), 0u) << Lines[0];
	EXPECT_EQ(Lines[1].rfind("TimeAddWords 0 x 128 words, 0 entries, ", 0), 0u) << Lines[1];
}

TEST_F(WindexTest, ListGrowth)
{
	Windex Wx;
	Wx.Init(true, 2);
	std::vector<unsigned> Caps;
	for (seqindex_t i = 0; i < 39; ++i)
	{
		Wx.AddWords(3, i);
		if (Wx.m_Sizes[3] == 1 || Wx.m_Sizes[3] == 9 || Wx.m_Sizes[3] == 21)
			Caps.push_back(Wx.m_Capacities[3]);
	}
	EXPECT_EQ(Caps, (std::vector<unsigned>{ 8, 20, 38 }));
	EXPECT_EQ(Wx.m_Sizes[3], 39u);
	EXPECT_EQ(Wx.m_SeedIndexes[3][38], 38u);
	// A list near the 32-bit limit stops at it instead of wrapping.
	EXPECT_EQ(Wx.GetGrownCapacity(UINT_MAX - 1, 3), UINT_MAX);
	EXPECT_EQ(Wx.GetGrownCapacity(3000000000u, 3), UINT_MAX);
}

TEST_F(WindexTest, Failures)
{
	EXPECT_EXIT({ Windex Wx; Wx.Init(true, 0); }, ExitedWithCode(1),
	  FatalMessage("Windex::Init, word length must be > 0"));
	// 4^16 does not fit in 32 bits: refused, never wrapped, naming the option and its
	// maximum.
	EXPECT_EXIT({ Windex Wx; Wx.Init(true, 16); }, ExitedWithCode(1),
	  FatalMessage("--w 16 is too large for the word index, maximum 15 for nucleotides"));
	EXPECT_EXIT({ Windex Wx; Wx.Init(false, 8); }, ExitedWithCode(1),
	  FatalMessage("--w 8 is too large for the word index, maximum 7 for amino acids"));
	EXPECT_EXIT({ opt_w = 4; Windex Wx; Wx.Init2(true, 0); }, ExitedWithCode(1),
	  FatalMessage("Windex::Init2, table size must be > 0"));
	EXPECT_EXIT({ opt_w = 0; Windex Wx; Wx.Init2(true, 100); }, ExitedWithCode(1),
	  FatalMessage("--slots requires --w of at least 1"));
	EXPECT_EXIT({ Windex Wx; Wx.Init(true, 2); Wx.InitWordScores(nullptr); }, ExitedWithCode(1),
	  FatalMessage("Windex::InitWordScores, no default matrix"));
	EXPECT_EXIT({ Windex Wx; Wx.Init(true, 2); Wx.m_RedAlpha = true; Wx.WordToStr(1); },
	  ExitedWithCode(1), FatalMessage("Windex::WordToStr not implemented for red alpha"));
	// A full list cannot grow: a clear error, not a wrapped capacity.
	EXPECT_EXIT({ Windex Wx; Wx.Init(true, 2); Wx.GetGrownCapacity(UINT_MAX, 3); },
	  ExitedWithCode(1),
	  FatalMessage("Out of memory Windex::AddWords: word=3=AT Size=4294967295 Cap=0"));
}

// tests/data/wdb/small.fa with w = 2: a ACGTA gives AC CG GT (TA, the last window, is
// not taken), b ggcgcA gives GG GC CG GC, c TANAC gives TA only.
TEST_F(WindexTest, TwoPassBuild)
{
	Windex Wx;
	Wx.Init(true, 2);
	Wx.Build(SmallDB(), 1, false);
	std::vector<std::vector<seqindex_t>> Want(16);
	Want[1] = { 0 };		// AC
	Want[6] = { 0, 1 };		// CG: two sequences in increasing order
	Want[9] = { 1 };		// GC
	Want[10] = { 1 };		// GG
	Want[11] = { 0 };		// GT
	Want[12] = { 2 };		// TA
	EXPECT_EQ(AllLists(Wx), Want);
	for (word_t Word = 0; Word < 16; ++Word)
		EXPECT_EQ(Wx.m_Capacities[Word], Wx.m_Sizes[Word]) << "exact size, no growth";
	EXPECT_EQ(Wx.Validate(), 3u);
	EXPECT_FALSE(Wx.m_BothStrands);
}

// Reverse complements: a TACGT gives TA AC CG, b Tgcgcc gives TG GC CG GC, c GTNTA GT.
TEST_F(WindexTest, TwoPassBuildBothStrands)
{
	Windex Wx;
	Wx.Init(true, 2);
	Wx.Build(SmallDB(), 1, true);
	std::vector<std::vector<seqindex_t>> Want(16);
	Want[1] = { 0, 1 };			// AC
	Want[6] = { 0, 1, 2, 3 };	// CG
	Want[9] = { 2, 3 };			// GC
	Want[10] = { 2 };			// GG
	Want[11] = { 0, 5 };		// GT
	Want[12] = { 1, 4 };		// TA
	Want[14] = { 3 };			// TG
	EXPECT_EQ(AllLists(Wx), Want);
	EXPECT_TRUE(Wx.m_BothStrands);
	EXPECT_EQ(Wx.m_SeqDB->GetSeqCount(), 3u);
	EXPECT_EQ(Wx.Validate(), 3u);
}

TEST_F(WindexTest, ValidateCatchesEntryBeyondCount)
{
	EXPECT_EXIT(
	  {
		Windex Wx;
		Wx.Init(true, 2);
		Wx.Build(SmallDB(), 1, false);
		Wx.AddWords(5, 3);
		Wx.Validate();
	  }, ExitedWithCode(1), vxtest::HasSubstr("assert failed: SeedIndexes[i] < SeqCount"));
}

// Renumbering a forward index into both strands, or back, gives the index the build
// makes directly, on random sets with a step above 1.
TEST_F(WindexTest, StrandRenumberingMatchesBuild)
{
	std::mt19937 Rng(11);
	for (unsigned Trial = 0; Trial < 20; ++Trial)
	{
		const unsigned w = 1 + Rng() % 4;
		const unsigned Step = 1 + Rng() % 3;
		std::vector<std::pair<std::string, std::string>> Recs;
		const unsigned n = 1 + Rng() % 12;
		for (unsigned i = 0; i < n; ++i)
			Recs.push_back({ "s" + std::to_string(i), RandomSeq(Rng, Rng() % 40, "ACGTacgN") });

		Windex Fwd, Both, Added, Kept;
		Fwd.Init(true, w);
		Both.Init(true, w);
		Added.Init(true, w);
		Kept.Init(true, w);
		Fwd.Build(MakeDB(Recs), Step, false);
		Both.Build(MakeDB(Recs), Step, true);
		Added.Build(MakeDB(Recs), Step, false);
		Kept.Build(MakeDB(Recs), Step, true);
		Added.AddRevCompEntries(*Added.m_SeqDB, Step);
		Kept.KeepForwardEntries();
		EXPECT_EQ(AllLists(Added), AllLists(Both)) << "trial " << Trial;
		EXPECT_EQ(AllLists(Kept), AllLists(Fwd)) << "trial " << Trial;
		EXPECT_TRUE(Added.m_BothStrands);
		EXPECT_FALSE(Kept.m_BothStrands);
	}
}

TEST_F(WindexTest, HashedMode)
{
	OptW Saved;
	opt_w = 3;
	Windex Wx;
	Wx.Init2(true, 7);
	EXPECT_TRUE(Wx.IsHashed());
	EXPECT_EQ(Wx.m_WordCount, 7u);
	EXPECT_EQ(Wx.m_WordLength, 3u);
	EXPECT_EQ(Wx.m_Hi, 0u);
	EXPECT_EQ(Wx.m_UniqueMarks, nullptr);
	EXPECT_EQ(Wx.m_WordScores, nullptr);
	// Slots hold whatever the caller adds, repeats included.
	Wx.AddWords(6, 0);
	Wx.AddWords(6, 0);
	Wx.AddWords(2, 1);
	EXPECT_EQ(List(Wx, 6), (std::vector<seqindex_t>{ 0, 0 }));
	EXPECT_EQ(List(Wx, 2), (std::vector<seqindex_t>{ 1 }));
	Wx.ClearCounts();
	EXPECT_EQ(Wx.m_Sizes[6], 0u);
	EXPECT_EQ(Wx.m_Capacities[6], 8u) << "lists keep their memory";
}

// Word scores: the sum of the letters' self scores, from the matrix given, or from
// BLOSUM62 (A/A 4, C/C 9, W/W 11) for amino acids without one.
TEST_F(WindexTest, WordScores)
{
	Mx<float> M;
	M.Alloc("TEST", 256, 256);
	for (unsigned i = 0; i < 256; ++i)
		for (unsigned j = 0; j < 256; ++j)
			M.m_Data[i][j] = (i == j) ? float(i)/8.0f : -100.0f;
	Windex Wx;
	Wx.Init(true, 2);
	Wx.InitWordScores(M.m_Data);
	// GT = 11: 'G'/8 + 'T'/8 = 71/8 + 84/8.
	EXPECT_EQ(Wx.m_WordScores[11], 71.0f/8.0f + 84.0f/8.0f);
	EXPECT_EQ(Wx.m_WordScores[0], 2*65.0f/8.0f);

	EXPECT_IN_CHILD([](ChildChecks &C)
	{
		Windex Aa;
		Aa.Init(false, 2);
		C.Eq(Aa.m_WordScores[1], 13.0f, "AC");
		C.Eq(Aa.m_WordScores[18*20 + 18], 22.0f, "WW");
	});
}

TEST_F(WindexTest, LogMe)
{
	Windex Wx;
	Wx.Init(true, 2);
	Wx.Build(SmallDB(), 1, false);
	vxtest::LogCapture Cap("windex_logme.log");
	Wx.LogMe();
	EXPECT_EQ(Cap.Finish(),
	  "Windex::LogMe() m_WordLength=2, WordCount=16\n"
	  "      Word          kmer  Seqs\n"
	  "----------  ------------  ----\n"
	  "         1            AC  0\n"
	  "         6            CG  0 1\n"
	  "         9            GC  1\n"
	  "        10            GG  1\n"
	  "        11            GT  0\n"
	  "        12            TA  2\n");
}

// A grown list has slack; the memory report counts it apart from the entries.
TEST_F(WindexTest, LogMemoryCountsSlack)
{
	Windex Wx;
	Wx.Init(true, 1);
	Wx.AddWords(2, 0);
	Wx.AddWords(2, 1);
	vxtest::LogCapture Cap("windex_mem.log");
	Wx.LogMemory();
	const std::vector<std::string> Lines = vxtest::SplitLines(Cap.Finish());
	ASSERT_EQ(Lines.size(), 20u);
	EXPECT_EQ(Lines[8], "         4  Words (4)");
	EXPECT_EQ(Lines[9], "         1  Hi (1)");
	EXPECT_EQ(Lines[13], "        16  seqindex_t **m_SeedIndexes (16.0b)");
	EXPECT_EQ(Lines[16], "         8  Seed index vectors (8.0b)");
	EXPECT_EQ(Lines[17], "        24  Seed index slack (24.0b)");
	EXPECT_EQ(Lines[18], "        80  Total (80.0b)");
	EXPECT_EQ(Lines[19], "3 unused words (75.0%)");
}
