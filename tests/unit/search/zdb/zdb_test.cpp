// The k-mer index core: word coding over a spaced pattern and a reduced alphabet,
// the word texts, postings with 11-bit positions and their recovery, list growth,
// building from a sequence set, the limits of Init and AddSeq, and the rule by which
// --makezdb closes a split.

#include <gtest/gtest.h>

#include "assert_matcher.h"
#include "runtime/myutils.h"
#include "search/zdb/zdb.h"
#include "seq/seqdb.h"
#include "test_helpers.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using testing::ExitedWithCode;
using vxtest::AssertFailure;
using vxtest::FatalMessage;
using vxtest::Restorer;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

namespace
{

const char *const TWO_GROUPS = "ACDEFGHIKL,MNPQRSTVWY";

const byte *B(const std::string &s) { return (const byte *) s.data(); }

// Every posting of the index as (word, entry), in word order.
std::vector<std::pair<unsigned, uint32_t>> Postings(const ZDB &Z)
{
	std::vector<std::pair<unsigned, uint32_t>> v;
	for (unsigned w = 0; w < Z.m_DictSize; ++w)
		for (unsigned i = 0; i < Z.m_Sizes[w]; ++i)
			v.push_back({ w, Z.m_Lists[w][i] });
	return v;
}

// The positions at which one sequence has a valid word, from AddSeq, checked against
// CountWords.
std::vector<unsigned> WordPositions(const std::string &Pattern, const std::string &Alpha,
  const std::string &Seq)
{
	ZDB Z;
	Z.Init(Pattern, Alpha, false);
	Z.AddSeq(0u, B(Seq), unsigned(Seq.size()));
	std::vector<unsigned> Counts(Z.m_DictSize, 0);
	Z.CountWords(B(Seq), unsigned(Seq.size()), Counts.data());
	std::vector<unsigned> Pos;
	for (unsigned w = 0; w < Z.m_DictSize; ++w)
	{
		EXPECT_EQ(Counts[w], Z.m_Sizes[w]) << "word " << w;
		for (unsigned i = 0; i < Z.m_Sizes[w]; ++i)
		{
			const unsigned p = ZDBPostingPos(Z.m_Lists[w][i]);
			EXPECT_EQ(Z.GetWord(B(Seq) + p), w);
			Pos.push_back(p);
		}
	}
	std::sort(Pos.begin(), Pos.end());
	Z.FreeAll();
	return Pos;
}

struct QuietOpts
{
	Restorer R;
	QuietOpts()
	{
		R.Save(opt_quiet);
		R.Save(opt_minlen);
		R.Save(opt_maxlen);
		R.Save(opt_dbmask);
		R.Save(opt_rankw);
		R.Save(opt_trunclabels);
		opt_quiet = true;
		opt_minlen = 1;
		opt_maxlen = 0;
		opt_dbmask = "user";
		opt_rankw = 0;
	}
};

// The sequence counts of the splits of a file.
std::vector<unsigned> SplitSeqCounts(const std::string &Path)
{
	ZDB Z;
	Z.FromFile(Path);
	std::vector<unsigned> v;
	for (const ZDB *Split = &Z; Split != nullptr; Split = Split->m_NextSplit)
		v.push_back(Split->m_SeqCount);
	Z.FreeAll();
	return v;
}

} // namespace

// Default pattern 10111011 over A,KR,DENQ,C,G,H,ILVM,FYW,P,ST (codes 0 to 9): eight
// letters make one word of six digits, the first 1 position most significant.
TEST(ZdbCoreTest, DefaultPatternWords)
{
	ZDB Z;
	Z.Init(ZDB_DEFAULT_PATTERN, ZDB_DEFAULT_ALPHA, false);
	EXPECT_EQ(Z.m_AlphaSize, 10u);
	EXPECT_EQ(Z.m_PatternLength, 8u);
	EXPECT_EQ(Z.m_PatternOnes, 6u);
	EXPECT_EQ(Z.m_DictSize, 1000000u);
	EXPECT_EQ(Z.m_Hi, 10000000u);

	// ACDEFGHI: A=0 at 0, D=2 at 2, E=2 at 3, F=7 at 4, H=5 at 6, I=6 at 7.
	const std::string Eight = "ACDEFGHI";
	EXPECT_EQ(Z.GetWord(B(Eight)), 22756u);
	Z.AddSeq(0u, B(Eight), 8);
	EXPECT_EQ(Postings(Z), (std::vector<std::pair<unsigned, uint32_t>>{ { 22756, 0 } }));
	// The text is filled right to left and cut after the first six characters; a
	// digit d shows as the d-th letter of ACDEFGHIKL...
	EXPECT_STREQ(Z.WordToStr(22756), "AD.DIG");
	EXPECT_STREQ(Z.WordToStr(0), "AA.AAA");

	EXPECT_EQ(WordPositions(ZDB_DEFAULT_PATTERN, ZDB_DEFAULT_ALPHA, "ACDEF"), std::vector<unsigned>{});
	EXPECT_EQ(WordPositions(ZDB_DEFAULT_PATTERN, ZDB_DEFAULT_ALPHA, "ACDEFGHI"), std::vector<unsigned>{ 0 });
	EXPECT_EQ(WordPositions(ZDB_DEFAULT_PATTERN, ZDB_DEFAULT_ALPHA, "ACDEFGH"), std::vector<unsigned>{});
	Z.FreeAll();
}

// "1101" over 10 letters: 1000 words, each shown as 3 characters (the text of the
// four positions cut after the third).
TEST(ZdbCoreTest, Pattern1101)
{
	ZDB Z;
	Z.Init("1101", ZDB_DEFAULT_ALPHA, false);
	EXPECT_EQ(Z.m_DictSize, 1000u);
	EXPECT_EQ(Z.m_PatternOnes, 3u);
	// Digits 1, 2, 3 at pattern positions 0, 1, 3: "C.DE" before the cut.
	EXPECT_STREQ(Z.WordToStr(123), "C.D");
	for (unsigned w = 0; w < 1000; ++w)
		ASSERT_EQ(strlen(Z.WordToStr(w)), 3u) << w;
	// KDxG (K=1, D=2, G=4): positions 0, 1, 3.
	EXPECT_EQ(Z.GetWord(B(std::string("KDxG"))), 124u);
	Z.FreeAll();
}

// A soft-masked (lower-case) letter or a character outside the alphabet removes
// exactly the words whose 1 positions cover it: with 10111011 and the letter at 10,
// starts 3, 4, 6, 7, 8 and 10; starts 5 and 9 put a 0 position on it and stay.
TEST(ZdbCoreTest, MaskedLettersRemoveCoveringWords)
{
	const std::string Clean = "ACDEFGHIKLMNPQRSTVWY";
	std::vector<unsigned> All;
	for (unsigned p = 0; p <= 12; ++p)
		All.push_back(p);
	EXPECT_EQ(WordPositions(ZDB_DEFAULT_PATTERN, ZDB_DEFAULT_ALPHA, Clean), All);
	const std::vector<unsigned> Left = { 0, 1, 2, 5, 9, 11, 12 };
	for (char c : { 'm', '*', 'X', 'B', '-' })
	{
		SCOPED_TRACE(c);
		std::string Seq = Clean;
		Seq[10] = c;
		EXPECT_EQ(WordPositions(ZDB_DEFAULT_PATTERN, ZDB_DEFAULT_ALPHA, Seq), Left);
	}
	// Lower case is masked whatever the alphabet, the nucleotide one included.
	EXPECT_EQ(WordPositions("11", "ACGTU", "ACgTA"), (std::vector<unsigned>{ 0, 3 }));
	EXPECT_EQ(WordPositions("11", "ACGTU", "ACGTA"), (std::vector<unsigned>{ 0, 1, 2, 3 }));
}

// Only the low 11 bits of a position are stored; ResolvePos finds the full position
// from the letters.
TEST(ZdbCoreTest, PositionsAbove2047)
{
	ZDB Z;
	Z.Init(ZDB_DEFAULT_PATTERN, ZDB_DEFAULT_ALPHA, false);
	const unsigned WordC = 333333;	// C is code 3; A is 0

	std::string T(2200, 'A');
	T.replace(2100, 8, "CCCCCCCC");
	Z.AddSeq(0u, B(T), 2200);
	ASSERT_EQ(Z.m_Sizes[WordC], 1u);
	EXPECT_EQ(Z.m_Lists[WordC][0], 52u);	// 2100 & 0x7FF
	EXPECT_EQ(Z.ResolvePos(B(T), 2200, WordC, 52, 0), 2100u);
	EXPECT_EQ(Z.ResolvePos(B(T), 2200, WordC, 53, 0), UINT_MAX);
	Z.FreeLists();

	// Two occurrences 2048 apart share a stored value: the second is found after
	// the first.
	std::string T2(2300, 'A');
	T2.replace(100, 8, "CCCCCCCC");
	T2.replace(2148, 8, "CCCCCCCC");
	Z.AddSeq(3u, B(T2), 2300);
	ASSERT_EQ(Z.m_Sizes[WordC], 2u);
	EXPECT_EQ(Z.m_Lists[WordC][0], (3u << 11) | 100);
	EXPECT_EQ(Z.m_Lists[WordC][1], (3u << 11) | 100);
	const unsigned First = Z.ResolvePos(B(T2), 2300, WordC, 100, 0);
	EXPECT_EQ(First, 100u);
	EXPECT_EQ(Z.ResolvePos(B(T2), 2300, WordC, 100, First + 1), 2148u);
	EXPECT_EQ(Z.ResolvePos(B(T2), 2300, WordC, 100, 2149), UINT_MAX);
	Z.FreeAll();
}

// A full list grows to trunc(1.5 * size) + 8, made even, keeping its entries.
TEST(ZdbCoreTest, AddWordGrowth)
{
	ZDB Z;
	Z.Init("101", TWO_GROUPS, false);
	struct Case
	{
		unsigned Size;
		unsigned NewCap;
	};
	const Case Cases[] = { { 0, 8 }, { 1, 10 }, { 8, 20 }, { 10, 24 }, { 20, 38 }, { 3, 12 } };
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Size);
		myfree(Z.m_Lists[1]);
		Z.m_Lists[1] = c.Size == 0 ? nullptr : myalloc<uint32_t>(c.Size, ALLOC_zdb);
		for (unsigned i = 0; i < c.Size; ++i)
			Z.m_Lists[1][i] = 1000 + i;
		Z.m_Sizes[1] = c.Size;
		Z.m_Capacities[1] = c.Size;
		Z.AddWord(1, 5, 2049);
		EXPECT_EQ(Z.m_Capacities[1], c.NewCap);
		ASSERT_EQ(Z.m_Sizes[1], c.Size + 1);
		for (unsigned i = 0; i < c.Size; ++i)
			EXPECT_EQ(Z.m_Lists[1][i], 1000 + i);
		EXPECT_EQ(Z.m_Lists[1][c.Size], (5u << 11) | 1);
	}
	// Room left: no growth.
	Z.m_Sizes[1] = 0;
	Z.AddWord(1, 1, 1);
	EXPECT_EQ(Z.m_Capacities[1], 12u);
	Z.FreeAll();
}

TEST(ZdbCoreTest, SequenceIndexLimit)
{
	ZDB Z;
	Z.Init("101", TWO_GROUPS, false);
	const std::string Seq = "MKV";
	Z.AddSeq(2097151, B(Seq), 3);
	EXPECT_EQ(Z.m_Lists[3][0], 0xFFFFF800u);
	EXPECT_EXIT(Z.AddSeq(2097152, B(Seq), 3), ExitedWithCode(1),
	  FatalMessage("ZDB::AddSeq, too many seqs (max 2.1M)"));
	Z.FreeAll();
}

TEST(ZdbCoreTest, InitFailures)
{
	struct Case
	{
		const char *Pattern;
		const char *Alpha;
		const char *Msg;
	};
	const Case Cases[] =
	{
		{ "", ZDB_DEFAULT_ALPHA, "Empty pattern" },
		{ "1x1", ZDB_DEFAULT_ALPHA, "Invalid char 'x' in pattern" },
		{ "10 1", ZDB_DEFAULT_ALPHA, "Invalid char ' ' in pattern" },
		{ "11111111", "A,C,D,E,F,G,H,I,K,L,M,N,P,Q,R,S,T,V,W,Y",
		  "ZDB: 20^8 words (a pattern of 8 ones over 20 letters) do not fit in 32-bit word codes" },
		{ "101", "ACDEFGHIKL,MNPQRSTVW", "Invalid alpha str, missing letter Y, 'ACDEFGHIKL,MNPQRSTVW'" },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Pattern);
		EXPECT_EXIT({ ZDB Z; Z.Init(c.Pattern, c.Alpha, false); }, ExitedWithCode(1),
		  FatalMessage(c.Msg));
	}
	// Every alphabet that AlphaInfo takes sums to 1; the test itself on other sums.
	const float Half[20] = { 0.5f };
	EXPECT_EXIT(ZDB::CheckLetterFreqs(Half, 0), ExitedWithCode(1), FatalMessage("Sum letter freqs 0"));
	EXPECT_EXIT(ZDB::CheckLetterFreqs(Half, 2), ExitedWithCode(1), FatalMessage("Sum letter freqs 0.5"));
	const float Near[2] = { 0.5f, 0.509f };
	ZDB::CheckLetterFreqs(Near, 2);
}

// m_Hi (the alphabet size to the pattern length - 1) is read by nothing and saturates:
// a long pattern with few ones is accepted.
TEST(ZdbCoreTest, LongSparsePattern)
{
	ZDB Z;
	const std::string Pattern = "1" + std::string(70, '0') + "1";
	Z.Init(Pattern, ZDB_DEFAULT_ALPHA, false);
	EXPECT_EQ(Z.m_DictSize, 100u);
	EXPECT_EQ(Z.m_Hi, UINT64_MAX);
	std::string Seq(80, 'A');
	Seq[71] = 'K';
	Z.AddSeq(0u, B(Seq), 80);
	EXPECT_EQ(Z.m_Sizes[1], 1u);
	EXPECT_EQ(Z.m_Sizes[0], 8u);
	// Word texts hold at most 63 positions.
	EXPECT_EXIT(Z.WordToStr(1), ExitedWithCode(1), AssertFailure("zdb", "m_PatternLength < 64"));
	Z.FreeAll();

	Z.Init("101", TWO_GROUPS, false);
	EXPECT_EQ(Z.m_Hi, 4u);
	Z.FreeAll();
}

TEST(ZdbCoreTest, RankW)
{
	QuietOpts O;
	ZDB Z;
	Z.Init("101", TWO_GROUPS, false);
	opt_rankw = 2;
	EXPECT_EXIT(Z.SetWordScores(), ExitedWithCode(1), FatalMessage("Invalid --rankw 2"));
	opt_rankw = 1;
	EXPECT_EXIT(Z.SetWordScores(), ExitedWithCode(1), FatalMessage("ZDB:GetSelfScores, not implemented"));
	opt_rankw = 0;
	Z.m_SplitIndex = 0;
	Z.AddSeq(0u, B(std::string("MKVLA")), 5);
	Z.SetWordScores();
	EXPECT_EQ(Z.m_WordScores[0], 1.0f);
	EXPECT_EQ(Z.m_WordScores[1], 0.0f);
	EXPECT_EQ(Z.GetSplitCount(), 1u);
	Z.m_SplitIndex = 1;
	EXPECT_EXIT(Z.GetSplitCount(), ExitedWithCode(1), AssertFailure("zdb", "m_SplitIndex == 0"));
	EXPECT_EXIT(Z.ToFasta(ScratchPath("nothead.fa")), ExitedWithCode(1),
	  AssertFailure("zdbfile", "m_SplitIndex == 0"));
	Z.FreeAll();
}

// BuildIndex sizes every list exactly from a counting pass, masks the set first
// (SEG for proteins by default), and gives the postings of AddSeq in sequence order.
TEST(ZdbCoreTest, BuildIndex)
{
	QuietOpts O;
	SeqDB DB;
	const std::string Seqs[] =
	{
		"MKVLWYHHEEPRSTNQ" + std::string(20, 'A') + "DGFKLIMCWYRPSTEQ",
		"MKVLWYHHEEPRSTNQDGFKLIMCWYRPSTEQ",
		"ACD",
		"",
	};
	for (const std::string &s : Seqs)
		DB.AddSeq("s", B(s), unsigned(s.size()));
	opt_dbmask = "";
	ZDB Z;
	Z.Init(ZDB_DEFAULT_PATTERN, ZDB_DEFAULT_ALPHA, false);
	Z.BuildIndex(DB);
	EXPECT_EQ(Z.m_SeqCount, 4u);
	EXPECT_EQ(Z.m_SeqDB, &DB);
	// The run of A is now lower case, and no word covers it.
	EXPECT_EQ(std::string((const char *) DB.GetSeq(0), 52),
	  "MKVLWYHHEEPRSTNQ" + std::string(20, 'a') + "DGFKLIMCWYRPSTEQ");
	for (unsigned w = 0; w < Z.m_DictSize; ++w)
		ASSERT_EQ(Z.m_Capacities[w], Z.m_Sizes[w]) << w;

	// The same postings from AddSeq one sequence at a time, lists grown as needed.
	ZDB G;
	G.Init(ZDB_DEFAULT_PATTERN, ZDB_DEFAULT_ALPHA, false);
	unsigned Expected = 0;
	for (unsigned i = 0; i < DB.GetSeqCount(); ++i)
	{
		G.AddSeq(i, DB.GetSeq(i), DB.GetSeqLength(i));
		Expected += DB.GetSeqLength(i) >= 8 ? DB.GetSeqLength(i) - 7 : 0;
	}
	EXPECT_EQ(Postings(Z), Postings(G));
	// 45 + 25 starts, less the 27 of sequence 0 that cover one of its 20 masked letters.
	EXPECT_EQ(Postings(Z).size(), Expected - 27);

	// FreeLists empties the index for the next split, leaving the set to its owner.
	Z.FreeLists();
	EXPECT_EQ(Z.m_SeqDB, nullptr);
	EXPECT_EQ(Z.m_SeqCount, 0u);
	EXPECT_TRUE(Postings(Z).empty());
	Z.FreeAll();
	G.FreeAll();
}

// When --makezdb closes a split.
TEST(ZdbCoreTest, SplitIsFull)
{
	ZDBSplitLimits Small;
	Small.MaxLetters = 1000;
	Small.MaxSeqs = 3;
	Small.MaxBlockBytes = 5000;
	struct Case
	{
		unsigned SeqCount;
		uint64_t Letters;
		uint64_t LabelBytes;
		unsigned L;
		uint64_t LabelLen;
		bool Full;
	};
	const Case Cases[] =
	{
		{ 0, 0, 0, 4000000000u, 10, false },	// an empty split takes any record
		{ 1, 600, 3, 400, 3, false },			// exactly 1000 letters
		{ 1, 600, 3, 401, 3, true },
		{ 2, 10, 6, 10, 3, false },
		{ 3, 10, 9, 10, 3, true },				// the sequence count
		{ 1, 0, 4990, 0, 10, false },			// label bytes up to the block limit
		{ 1, 0, 4990, 0, 11, true },
	};
	for (const Case &c : Cases)
		EXPECT_EQ(ZDBSplitIsFull(Small, c.SeqCount, c.Letters, c.LabelBytes, c.L, c.LabelLen), c.Full)
		  << c.SeqCount << " " << c.Letters << " " << c.L;

	// Without --maxletters, the sequence block's 32-bit sizes still close a split.
	ZDBSplitLimits Def;
	Def.MaxLetters = 0;
	EXPECT_FALSE(ZDBSplitIsFull(Def, 1, 4294966271ull - 5, 0, 5, 2));
	EXPECT_TRUE(ZDBSplitIsFull(Def, 1, 4294966271ull - 5, 0, 6, 2));
	EXPECT_TRUE(ZDBSplitIsFull(Def, 1, 0, 4294966271ull - 1, 0, 2));
	EXPECT_TRUE(ZDBSplitIsFull(Def, 2097134, 0, 0, 0, 2));
	EXPECT_FALSE(ZDBSplitIsFull(Def, 2097133, 0, 0, 0, 2));
	EXPECT_EQ(Def.MaxSeqs, 2097134u);
	EXPECT_EQ(ZDBSplitLimits().MaxLetters, 2000000000u);
}

// The rule on real files: the splits that MakeZDBFile writes, read back.
TEST(ZdbCoreTest, MakeZDBSplits)
{
	QuietOpts O;
	auto Fasta = [](const std::vector<std::pair<std::string, unsigned>> &Recs)
	  {
		std::string s;
		for (const auto &r : Recs)
			s += ">" + r.first + "\n" + std::string(r.second, 'M') + "\n";
		return s;
	  };
	struct Case
	{
		const char *Name;
		std::vector<std::pair<std::string, unsigned>> Recs;
		uint64_t MaxLetters;
		unsigned MaxSeqs;
		uint64_t MaxBlockBytes;
		std::vector<unsigned> Splits;
	};
	const Case Cases[] =
	{
		{ "600-letter records, --maxletters 1000", { { "a", 600 }, { "b", 600 }, { "c", 600 } },
		  1000, ZDB_SPLIT_MAX_SEQS, 4294966271ull, { 1, 1, 1 } },
		{ "--maxletters at the longest record", { { "a", 300 }, { "b", 1500 }, { "c", 300 }, { "d", 300 } },
		  1500, ZDB_SPLIT_MAX_SEQS, 4294966271ull, { 1, 1, 2 } },
		{ "--maxletters 0: only the count", { { "a", 900 }, { "b", 900 }, { "c", 900 }, { "d", 900 },
		  { "e", 900 }, { "f", 900 }, { "g", 900 } }, 0, 3, 4294966271ull, { 3, 3, 1 } },
		{ "block letters", { { "a", 600 }, { "b", 400 }, { "c", 1 } }, 0, 10, 1000, { 2, 1 } },
		{ "block label bytes", { { "abcdefghi", 5 }, { "bcdefghij", 5 }, { "cdefghijk", 5 },
		  { "defghijkl", 5 }, { "efghijklm", 5 } }, 0, 10, 20, { 2, 2, 1 } },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		const std::string In = ScratchPath("splits.fa");
		const std::string Out = ScratchPath("splits.zdb");
		WriteFileText(In, Fasta(c.Recs));
		ZDBSplitLimits Limits;
		Limits.MaxLetters = c.MaxLetters;
		Limits.MaxSeqs = c.MaxSeqs;
		Limits.MaxBlockBytes = c.MaxBlockBytes;
		MakeZDBFile(In, Out, "101", TWO_GROUPS, Limits);
		EXPECT_EQ(SplitSeqCounts(Out), c.Splits);
	}

	// A limit below the longest record would make a split of every record: refused
	// before the output exists.
	const std::string In = ScratchPath("splits_long.fa");
	const std::string Out = ScratchPath("splits_long.zdb");
	WriteFileText(In, Fasta({ { "a", 300 }, { "b", 1500 }, { "c", 300 } }));
	remove(Out.c_str());
	EXPECT_EXIT(
	  {
		ZDBSplitLimits Limits;
		Limits.MaxLetters = 1000;
		MakeZDBFile(In, Out, "101", TWO_GROUPS, Limits);
	  }, ExitedWithCode(1), FatalMessage("Invalid --maxletters 1000, below the longest sequence of " +
	  In + " (1500 letters); give at least 1500, or 0 for no limit"));
	EXPECT_FALSE(StdioFileExists(Out));
}

// 2,097,135 records: a split closes at 2,097,134 sequences, so the last one is alone.
TEST(ZdbCoreTest, MakeZDBSplitsBySequenceCount)
{
	QuietOpts O;
	const unsigned n = 2097135;
	std::string Text;
	Text.reserve(size_t(n)*13);
	for (unsigned i = 0; i < n; ++i)
		Text += ">s\nMKVLWYHHE\n";
	const std::string In = ScratchPath("many.fa");
	const std::string Out = ScratchPath("many.zdb");
	WriteFileText(In, Text);
	Text.clear();
	MakeZDBFile(In, Out, ZDB_DEFAULT_PATTERN, ZDB_DEFAULT_ALPHA, ZDBSplitLimits());
	ZDB Z;
	Z.FromFile(Out);
	ASSERT_EQ(Z.GetSplitCount(), 2u);
	EXPECT_EQ(Z.m_SeqCount, 2097134u);
	EXPECT_EQ(Z.m_NextSplit->m_SeqCount, 1u);
	EXPECT_EQ(Z.m_NextSplit->m_FirstSeqIndex, 2097134u);
	// MKVLWYHHE has two words, at 0 and 1; the last sequence of split 0 has index
	// 2,097,133.
	const unsigned w = Z.GetWord(B(std::string("MKVLWYHH")));
	ASSERT_EQ(Z.m_Sizes[w], 2097134u);
	EXPECT_EQ(Z.m_Lists[w][2097133], 2097133u << 11);
	EXPECT_EQ(Z.m_NextSplit->m_Sizes[w], 1u);
	Z.FreeAll();
	remove(In.c_str());
	remove(Out.c_str());
}
