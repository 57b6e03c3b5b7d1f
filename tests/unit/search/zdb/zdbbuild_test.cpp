// Building a split's lists: the block build of BuildIndex and its word coder against
// their plain forms (BuildIndexRef, GetWord) on random sequence sets over several
// patterns and alphabets, the written split byte for byte, and the block's lists
// surviving growth, a rebuild and the freeing of the index.

#include <gtest/gtest.h>

#include "assert_matcher.h"
#include "runtime/myutils.h"
#include "search/zdb/zdb.h"
#include "seq/seqdb.h"
#include "test_helpers.h"

#include <random>
#include <string>
#include <vector>

using vxtest::ReadFileText;
using vxtest::Restorer;
using vxtest::ScratchPath;

namespace
{

const byte *B(const std::string &s) { return (const byte *) s.data(); }

struct Shape
{
	const char *Pattern;
	const char *Alpha;
};

// Ones from 1 to 9 (the unrolled counts 4 to 7 and the general loop on both sides),
// alphabets of 1, 2, 10 and 20 letters.
const Shape SHAPES[] =
{
	{ "10111011", "A,KR,DENQ,C,G,H,ILVM,FYW,P,ST" },
	{ "1101", "ACDEFGHIKL,MNPQRSTVWY" },
	{ "1", "A,KR,DENQ,C,G,H,ILVM,FYW,P,ST" },
	{ "11011", "A,C,D,E,F,G,H,I,K,L,M,N,P,Q,R,S,T,V,W,Y" },
	{ "1100111", "ACDEFGHIKL,MNPQRSTVWY" },
	{ "111111", "ACDEFGHIKLMNPQRSTVWY" },
	{ "11011011011", "ACDEFGHIKL,MNPQRSTVWY" },
	{ "1111000001111", "ACDEFGHIKL,MNPQRSTVWY" },
	{ "111111111", "ACDEFGHIKL,MNPQRSTVWY" },
};

// Mostly amino-acid letters, with soft-masked letters, stops, X and a byte outside
// every alphabet now and then, so invalid words fall anywhere.
std::string RandomSeq(std::mt19937 &Rng, unsigned L)
{
	static const char AMINO[] = "ACDEFGHIKLMNPQRSTVWY";
	static const char ODD[] = "acdkw*X#";
	std::string s;
	for (unsigned i = 0; i < L; ++i)
		s += (Rng()%25 == 0) ? ODD[Rng()%8] : AMINO[Rng()%20];
	return s;
}

// Lengths from 0 to past 2048 + the pattern, where stored positions wrap.
std::vector<std::string> RandomSet(std::mt19937 &Rng)
{
	std::vector<std::string> v;
	const unsigned n = 1 + Rng()%40;
	for (unsigned i = 0; i < n; ++i)
	{
		unsigned L = Rng()%200;
		if (Rng()%10 == 0)
			L = 2040 + Rng()%300;
		v.push_back(RandomSeq(Rng, L));
	}
	return v;
}

void Fill(SeqDB &DB, const std::vector<std::string> &Seqs)
{
	for (size_t i = 0; i < Seqs.size(); ++i)
		DB.AddSeq(("s" + std::to_string(i)).c_str(), B(Seqs[i]), unsigned(Seqs[i].size()));
}

std::vector<uint32_t> ListOf(const ZDB &Z, unsigned Word)
{
	if (Z.m_Sizes[Word] == 0)
		return {};
	return std::vector<uint32_t>(Z.m_Lists[Word], Z.m_Lists[Word] + Z.m_Sizes[Word]);
}

void ExpectSameIndex(const ZDB &Fast, const ZDB &Plain)
{
	ASSERT_EQ(Fast.m_DictSize, Plain.m_DictSize);
	EXPECT_EQ(Fast.m_SeqCount, Plain.m_SeqCount);
	for (unsigned w = 0; w < Fast.m_DictSize; ++w)
	{
		ASSERT_EQ(Fast.m_Sizes[w], Plain.m_Sizes[w]) << "word " << w;
		ASSERT_EQ(Fast.m_Capacities[w], Plain.m_Capacities[w]) << "word " << w;
		ASSERT_EQ(Fast.m_Lists[w] == nullptr, Plain.m_Lists[w] == nullptr) << "word " << w;
		ASSERT_EQ(ListOf(Fast, w), ListOf(Plain, w)) << "word " << w;
		ASSERT_EQ(Fast.m_WordScores[w], Plain.m_WordScores[w]) << "word " << w;
	}
}

// The bytes of one split as SplitToFile writes it (lists through WriteLists), or of the
// lists alone through the plain writer.
std::string SplitBytes(ZDB &Z, const std::string &Name)
{
	const std::string Path = ScratchPath(Name);
	FILE *f = CreateStdioFile(Path);
	Z.SplitToFile(f);
	CloseStdioFile(f);
	return ReadFileText(Path);
}

std::string ListBytes(const ZDB &Z, bool Plain, const std::string &Name)
{
	const std::string Path = ScratchPath(Name);
	FILE *f = CreateStdioFile(Path);
	if (Plain)
		Z.WriteListsRef(f);
	else
		Z.WriteLists(f);
	CloseStdioFile(f);
	return ReadFileText(Path);
}

struct BuildOpts
{
	Restorer R;
	BuildOpts()
	{
		R.Save(opt_quiet);
		R.Save(opt_dbmask);
		R.Save(opt_rankw);
		opt_quiet = true;
		opt_rankw = 0;
	}
};

} // namespace

TEST(ZdbBuildTest, WordCoderMatchesGetWord)
{
	std::mt19937 Rng(2901);
	for (const Shape &Sh : SHAPES)
	{
		SCOPED_TRACE(Sh.Pattern);
		ZDB Z;
		Z.Init(Sh.Pattern, Sh.Alpha, false);
		const ZDBWordCoder Coder(Z);
		for (unsigned k = 0; k < 200; ++k)
		{
			const std::string s = RandomSeq(Rng, Rng()%40);
			std::vector<uint32_t> Words(s.size() + 1, 12345);
			const unsigned n = Coder.GetWords(B(s), unsigned(s.size()), Words.data());
			const unsigned Expected = s.size() < Z.m_PatternLength ? 0 :
			  unsigned(s.size()) - Z.m_PatternLength + 1;
			ASSERT_EQ(n, Expected) << s;
			for (unsigned p = 0; p < n; ++p)
				ASSERT_EQ(Words[p], Z.GetWord(B(s) + p)) << s << " at " << p;
			// Nothing written past the last start.
			ASSERT_EQ(Words[n], 12345u) << s;
		}
		Z.FreeAll();
	}
}

TEST(ZdbBuildTest, BuildMatchesPlainBuild)
{
	BuildOpts O;
	std::mt19937 Rng(2902);
	for (const Shape &Sh : SHAPES)
	{
		// The default dictionary is large: fewer rounds there.
		const unsigned Rounds = (std::string(Sh.Pattern) == ZDB_DEFAULT_PATTERN) ? 2 : 6;
		for (unsigned r = 0; r < Rounds; ++r)
		{
			SCOPED_TRACE(std::string(Sh.Pattern) + " round " + std::to_string(r));
			// Both sets masked the same way, SEG or as given (user).
			opt_dbmask = (r%2 == 0) ? "" : "user";
			const std::vector<std::string> Seqs = RandomSet(Rng);
			SeqDB DBF;
			SeqDB DBP;
			SeqDB DBL;
			Fill(DBF, Seqs);
			Fill(DBP, Seqs);
			Fill(DBL, Seqs);
			ZDB Fast;
			ZDB Plain;
			ZDB Lean;
			Fast.Init(Sh.Pattern, Sh.Alpha, false);
			Plain.Init(Sh.Pattern, Sh.Alpha, false);
			Lean.Init(Sh.Pattern, Sh.Alpha, false);
			Fast.m_SplitIndex = 0;
			Plain.m_SplitIndex = 0;
			Lean.m_SplitIndex = 0;
			Fast.BuildIndex(DBF);
			Plain.BuildIndexRef(DBP);
			Lean.BuildIndexForFile(DBL);
			EXPECT_EQ(Fast.m_SeqDB, &DBF);
			EXPECT_EQ(Lean.m_SeqDB, &DBL);
			ExpectSameIndex(Fast, Plain);
			const std::string PlainBytes = SplitBytes(Plain, "build_plain.bin");
			EXPECT_TRUE(SplitBytes(Fast, "build_fast.bin") == PlainBytes);
			EXPECT_TRUE(ListBytes(Fast, false, "lists_fast.bin") ==
			  ListBytes(Fast, true, "lists_plain.bin"));
			// The file build keeps the sizes and the block only.
			EXPECT_EQ(Lean.m_SeqCount, Plain.m_SeqCount);
			for (unsigned w = 0; w < Lean.m_DictSize; ++w)
			{
				ASSERT_EQ(Lean.m_Sizes[w], Plain.m_Sizes[w]) << "word " << w;
				ASSERT_EQ(Lean.m_Lists[w], nullptr) << "word " << w;
				ASSERT_EQ(Lean.m_Capacities[w], 0u) << "word " << w;
			}
			EXPECT_TRUE(SplitBytes(Lean, "build_lean.bin") == PlainBytes);
			Fast.FreeAll();
			Plain.FreeAll();
			Lean.FreeAll();
		}
	}
}

// A list of the block that grows moves out of it (the block keeps its memory); the
// runs of the writer break around it; a second build on the same index, without
// FreeLists, starts from empty lists; FreeLists and FreeAll give everything back.
TEST(ZdbBuildTest, BlockListsGrowRebuildAndFree)
{
	BuildOpts O;
	opt_dbmask = "user";
	const char *Pattern = "1101";
	const char *Alpha = "ACDEFGHIKL,MNPQRSTVWY";
	const std::vector<std::string> First = { "ACDEACDEMNPQ", "MMMMMMMM", "", "ACD" };
	const std::vector<std::string> Second = { "QQQQAAAA", "ACDEFGHIKLMNPQRSTVWY" };

	SeqDB DB1;
	Fill(DB1, First);
	ZDB Z;
	Z.Init(Pattern, Alpha, false);
	Z.m_SplitIndex = 0;
	Z.BuildIndex(DB1);
	// Word 0 (AA.A, all four in the first group) and word 7 (MM.M) both have postings.
	ASSERT_GT(Z.m_Sizes[0], 0u);
	ASSERT_GT(Z.m_Sizes[7], 0u);
	const std::vector<uint32_t> Before = ListOf(Z, 0);
	Z.AddWord(0, 9, 2050);
	std::vector<uint32_t> After = Before;
	After.push_back((9u << 11) | 2);
	EXPECT_EQ(ListOf(Z, 0), After);
	EXPECT_EQ(ListBytes(Z, false, "grown_fast.bin"), ListBytes(Z, true, "grown_plain.bin"));

	SeqDB DB2;
	SeqDB DB2P;
	Fill(DB2, Second);
	Fill(DB2P, Second);
	Z.BuildIndex(DB2);
	ZDB Plain;
	Plain.Init(Pattern, Alpha, false);
	Plain.BuildIndexRef(DB2P);
	ExpectSameIndex(Z, Plain);

	Z.FreeLists();
	EXPECT_EQ(Z.m_SeqDB, nullptr);
	EXPECT_EQ(Z.m_SeqCount, 0u);
	for (unsigned w = 0; w < Z.m_DictSize; ++w)
	{
		ASSERT_EQ(Z.m_Sizes[w], 0u);
		ASSERT_EQ(Z.m_Capacities[w], 0u);
		ASSERT_EQ(Z.m_Lists[w], nullptr);
	}
	// The plain build's loose lists, then a block build over them.
	SeqDB DB3;
	Fill(DB3, First);
	Plain.BuildIndex(DB3);
	SeqDB DB3P;
	Fill(DB3P, First);
	Z.BuildIndexRef(DB3P);
	ExpectSameIndex(Plain, Z);
	Z.FreeAll();
	Plain.FreeAll();
}

// The file build between splits: FreeLists clears its sizes for the next split, and
// a full build after it, without FreeLists, starts from empty lists as well. AddWord
// refuses an index that has only the block.
TEST(ZdbBuildTest, FileBuildSplitAfterSplit)
{
	BuildOpts O;
	opt_dbmask = "user";
	std::mt19937 Rng(2903);
	const char *Pattern = "11011";
	const char *Alpha = "ACDEFGHIKL,MNPQRSTVWY";
	ZDB Lean;
	Lean.Init(Pattern, Alpha, false);
	for (unsigned Split = 0; Split < 4; ++Split)
	{
		SCOPED_TRACE(Split);
		const std::vector<std::string> Seqs = RandomSet(Rng);
		SeqDB DBL;
		SeqDB DBP;
		Fill(DBL, Seqs);
		Fill(DBP, Seqs);
		ZDB Plain;
		Plain.Init(Pattern, Alpha, false);
		Plain.m_SplitIndex = Split;
		Plain.BuildIndexRef(DBP);
		Lean.m_SplitIndex = Split;
		if (Split == 2)
		{
			// A full build over the block of the split before.
			Lean.BuildIndex(DBL);
			ExpectSameIndex(Lean, Plain);
		}
		else
			Lean.BuildIndexForFile(DBL);
		EXPECT_TRUE(SplitBytes(Lean, "split_lean.bin") == SplitBytes(Plain, "split_plain.bin"));
		if (Split == 3)
		{
			EXPECT_EXIT(Lean.AddWord(0, 0, 0), testing::ExitedWithCode(1),
			  vxtest::AssertFailure("zdb", "m_Capacities != 0 && !m_BlockOnly"));
		}
		if (Split != 1)
			Lean.FreeLists();
		Plain.FreeAll();
	}
	Lean.FreeAll();
}
