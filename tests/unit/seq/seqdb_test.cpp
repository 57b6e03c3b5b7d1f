// The sequence set: FASTA in and out, the sequence block of the index files (written
// byte-exact, read back without trusting it), the alphabet guess, the size field of a
// label, and the views a set hands out.

#include <gtest/gtest.h>

#include "runtime/myutils.h"
#include "seq/alpha.h"
#include "seq/objmgr.h"
#include "seq/seqdb.h"
#include "seq/seqinfo.h"
#include "seq/seqsource.h"
#include "test_helpers.h"

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testing::ExitedWithCode;
using vxtest::FatalMessage;
using vxtest::HasSubstr;
using vxtest::ReadFileText;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

namespace
{

// Length filters off for the duration of a test (restored afterwards).
struct NoLengthFilters
{
	unsigned MinLen = opt_minlen;
	unsigned MaxLen = opt_maxlen;
	NoLengthFilters() { opt_minlen = 1; opt_maxlen = 0; }
	~NoLengthFilters() { opt_minlen = MinLen; opt_maxlen = MaxLen; }
};

const byte *B(const char *s) { return (const byte *) s; }

void Add(SeqDB &DB, const char *Label, const std::string &Seq)
{
	DB.AddSeq(Label, B(Seq.c_str()), unsigned(Seq.size()));
}

std::string Letters(unsigned n, unsigned Seed)
{
	std::string s;
	std::mt19937 Rng(Seed);
	const char *Alpha = "ACGTacgtNnRYKMSWBDHVX";
	for (unsigned i = 0; i < n; ++i)
		s += Alpha[Rng() % strlen(Alpha)];
	return s;
}

// FASTA text of (label, letters) records, 80 letters a line.
std::string FastaText(const std::vector<std::pair<std::string, std::string>> &Recs)
{
	std::string t;
	for (const auto &r : Recs)
	{
		t += ">" + r.first + "\n";
		for (size_t i = 0; i < r.second.size(); i += 80)
			t += r.second.substr(i, 80) + "\n";
	}
	return t;
}

std::string BlockFile(const SeqDB &DB, const std::string &Name, const std::string &Prefix = "")
{
	const std::string Path = ScratchPath(Name);
	FILE *f = CreateStdioFile(Path);
	if (!Prefix.empty())
		WriteStdioFile(f, Prefix.data(), unsigned(Prefix.size()));
	DB.ToFile(f);
	CloseStdioFile(f);
	return Path;
}

std::string U32(uint32_t v)
{
	std::string s(4, 0);
	for (int i = 0; i < 4; ++i)
		s[i] = char(v >> (8*i));
	return s;
}

void PutU32At(std::string &s, size_t Pos, uint32_t v)
{
	s.replace(Pos, 4, U32(v));
}

void ReadBlock(const std::string &Path, SeqDB &DB)
{
	FILE *f = OpenStdioFile(Path);
	DB.FromFile(f, Path);
	CloseStdioFile(f);
}

// The three-sequence block used by the corruption cases; its layout, from the start:
// header 0..19, offsets 20..31, labels 32..(32+LabelBytes), lengths, letters.
struct SmallBlock
{
	std::string Bytes;
	size_t LabelArea = 32;
	size_t LabelBytes = 0;
	size_t LengthsPos = 0;
	size_t LettersPos = 0;

	SmallBlock()
	{
		SeqDB DB;
		Add(DB, "one", "ACGTACGT");
		Add(DB, "two two", "GGG");
		Add(DB, "three", "TTTTT");
		Bytes = ReadFileText(BlockFile(DB, "small.blk"));
		LabelBytes = strlen("one") + strlen("two two") + strlen("three") + 3;
		LengthsPos = LabelArea + LabelBytes;
		LettersPos = LengthsPos + 12;
	}
};

} // namespace

TEST(SeqDB, AlignedMeansNonEmptyWithOneLength)
{
	SeqDB DB;
	EXPECT_FALSE(DB.m_Aligned);
	Add(DB, "a", "ACGTA");
	EXPECT_TRUE(DB.m_Aligned);
	EXPECT_EQ(DB.GetColCount(), 5u);
	Add(DB, "b", "ACGTA");
	EXPECT_TRUE(DB.m_Aligned);
	Add(DB, "c", "ACGTAC");
	EXPECT_FALSE(DB.m_Aligned);
	Add(DB, "d", "ACGTA");
	EXPECT_FALSE(DB.m_Aligned);
}

TEST(SeqDB, AccessorsAndLookups)
{
	SeqDB DB;
	EXPECT_EQ(DB.GetMaxSeqLength(), 0u);
	EXPECT_EQ(DB.GetMaxLabelLength(), 0u);
	Add(DB, "x", "AC");
	Add(DB, "longer label", "ACGTACGT");
	Add(DB, "x", "");
	EXPECT_EQ(DB.GetSeqCount(), 3u);
	EXPECT_EQ(DB.GetMaxSeqLength(), 8u);
	EXPECT_EQ(DB.GetMaxLabelLength(), 12u);
	EXPECT_EQ(DB.GetTotalLength(), 10u);
	EXPECT_EQ(DB.GetSeqBytes(), 10u);
	EXPECT_EQ(DB.GetLabelBytes(), 2u + 13u + 2u);
	EXPECT_EQ(DB.FindIndex("x"), 0u);
	EXPECT_EQ(DB.FindIndex("longer label"), 1u);
	EXPECT_EQ(DB.FindIndex("longer"), UINT_MAX);
	EXPECT_EQ(DB.GetIndex("longer label"), 1u);
	EXPECT_EQ(std::string((const char *) DB.GetSeq(1), DB.GetSeqLength(1)), "ACGTACGT");
	EXPECT_STREQ(DB.GetLabel(2), "x");
	EXPECT_EQ(DB.GetSeqLength(2), 0u);
}

TEST(SeqDB, ArraysGrowInWholeStepsOfAMillionEntries)
{
	SeqDB DB;
	Add(DB, "a", "A");
	EXPECT_EQ(DB.m_MaxSeqCount, 1048576u);
	DB.Alloc(1048576);
	EXPECT_EQ(DB.m_MaxSeqCount, 2097152u);
	DB.Alloc(5000000);
	EXPECT_EQ(DB.m_MaxSeqCount, 5242880u);
	DB.Alloc(10);
	EXPECT_EQ(DB.m_MaxSeqCount, 5242880u);
	EXPECT_STREQ(DB.GetLabel(0), "a");
}

// Letters and labels are carved from blocks that fill up and are never moved: every
// sequence added earlier must still read back whole after many later ones, across
// block ends, with sequences longer than a block and empty ones among them.
TEST(SeqDB, AddedSequencesStayIntactAcrossBlocks)
{
	std::mt19937 Rng(29);
	const char Letters[] = "ACGTacgtNRY";
	std::vector<std::string> Labels, Seqs;
	SeqDB DB;
	for (unsigned i = 0; i < 600; ++i)
	{
		unsigned L = Rng() % 3000;
		if (i % 97 == 5)
			L = 70000 + Rng() % 200000;
		else if (i % 50 == 7)
			L = 0;
		std::string Seq(L, 'A');
		for (char &c : Seq)
			c = Letters[Rng() % 11];
		std::string Label = "s" + std::to_string(i) + std::string(Rng() % 40, 'x');
		const bool RC = (i % 3 == 1);
		const unsigned Index = RC ?
		  DB.AddRevCompSeq(Label.c_str(), (const byte *) Seq.data(), L) :
		  DB.AddSeq(Label.c_str(), (const byte *) Seq.data(), L);
		ASSERT_EQ(Index, i);
		if (RC)
		{
			byte *Plain = RevCompAlloc((const byte *) Seq.data(), L);
			Seq.assign((const char *) Plain, L);
			myfree(Plain);
		}
		Labels.push_back(Label);
		Seqs.push_back(Seq);
	}
	ASSERT_EQ(DB.GetSeqCount(), 600u);
	for (unsigned i = 0; i < 600; ++i)
	{
		ASSERT_STREQ(DB.GetLabel(i), Labels[i].c_str()) << i;
		ASSERT_EQ(DB.GetSeqLength(i), unsigned(Seqs[i].size())) << i;
		ASSERT_EQ(std::string((const char *) DB.GetSeq(i), DB.GetSeqLength(i)), Seqs[i]) << i;
	}
	DB.Clear();
	EXPECT_EQ(DB.GetSeqCount(), 0u);
	DB.Init(true);
	DB.AddSeq("again", (const byte *) "ACGT", 4);
	EXPECT_STREQ(DB.GetLabel(0), "again");
}

namespace
{

// Random letters of every kind a set may hold (IUPAC codes, lower case, gaps of an
// aligned set), of lengths 0 to a few thousand.
std::string RandomLetters(std::mt19937 &Rng)
{
	const char Letters[] = "ACGTacgtNnRYKMSWBDHVuU-.X";
	unsigned L = Rng() % 400;
	if (Rng() % 10 == 0)
		L = 0;
	else if (Rng() % 20 == 0)
		L = 5000 + Rng() % 70000;
	std::string s(L, 'A');
	for (char &c : s)
		c = Letters[Rng() % (sizeof(Letters) - 1)];
	return s;
}

std::string SetText(const SeqDB &DB)
{
	std::string t;
	for (unsigned i = 0; i < DB.GetSeqCount(); ++i)
		t += std::string(DB.GetLabel(i)) + "\t" +
		  std::string((const char *) DB.GetSeq(i), DB.GetSeqLength(i)) + "\n";
	return t;
}

std::string BlockBytes(const SeqDB &DB, const std::string &Name)
{
	const std::string Path = ScratchPath(Name);
	FILE *f = CreateStdioFile(Path);
	DB.ToFile(f);
	CloseStdioFile(f);
	return ReadFileText(Path);
}

// The same records twice: reverse complements written at once (AddRevCompSeq) and made
// when first read (AddRevCompOf), with plain records after some of them and reverse
// complements of reverse complements.
void MakeBothForms(unsigned Seed, unsigned N, SeqDB &Eager, SeqDB &Lazy)
{
	std::mt19937 Rng(Seed);
	Eager.Init(true);
	Lazy.Init(true);
	for (unsigned i = 0; i < N; ++i)
	{
		const unsigned Kind = Rng() % 4;
		if (Kind == 0 || Eager.GetSeqCount() == 0)
		{
			const std::string Seq = RandomLetters(Rng);
			const std::string Label = "r" + std::to_string(i) + " x";
			Eager.AddSeq(Label.c_str(), (const byte *) Seq.data(), unsigned(Seq.size()));
			Lazy.AddSeq(Label.c_str(), (const byte *) Seq.data(), unsigned(Seq.size()));
			continue;
		}
		// Mostly the record just added, as a seed set of both strands has it.
		const unsigned n = Eager.GetSeqCount();
		const unsigned From = (Kind == 1) ? unsigned(Rng() % n) : n - 1;
		Eager.AddRevCompSeq(Eager.GetLabel(From), Eager.GetSeq(From), Eager.GetSeqLength(From));
		Lazy.AddRevCompOf(From);
	}
}

} // namespace

// A reverse complement made when first read is the one written at once: labels,
// letters, the sequence block and FASTA, whatever order the sequences are read in.
TEST(SeqDB, ReverseComplementsMadeWhenReadEqualThoseWrittenAtOnce)
{
	for (unsigned Trial = 0; Trial < 8; ++Trial)
	{
		SCOPED_TRACE("trial " + std::to_string(Trial));
		SeqDB Eager, Lazy;
		MakeBothForms(100 + Trial, 40 + 30*Trial, Eager, Lazy);
		ASSERT_EQ(Lazy.GetSeqCount(), Eager.GetSeqCount());
		std::mt19937 Rng(Trial);
		const unsigned n = Lazy.GetSeqCount();
		// Some of them read first, in a random order; a second read gives the same
		// letters at the same place.
		for (unsigned k = 0; k < n/3; ++k)
		{
			const unsigned i = unsigned(Rng() % n);
			const byte *First = Lazy.GetSeq(i);
			ASSERT_EQ(std::string((const char *) First, Lazy.GetSeqLength(i)),
			  std::string((const char *) Eager.GetSeq(i), Eager.GetSeqLength(i))) << i;
			ASSERT_EQ(Lazy.GetSeq(i), First) << i;
		}
		EXPECT_EQ(SetText(Lazy), SetText(Eager));
		EXPECT_EQ(Lazy.GetSeqBytes(), Eager.GetSeqBytes());
		EXPECT_EQ(Lazy.GetLabelBytes(), Eager.GetLabelBytes());
		EXPECT_EQ(Lazy.m_Aligned, Eager.m_Aligned);

		// Written out before any of them is read.
		SeqDB Eager2, Lazy2;
		MakeBothForms(100 + Trial, 40 + 30*Trial, Eager2, Lazy2);
		EXPECT_EQ(BlockBytes(Lazy2, "lazy_rc.blk"), BlockBytes(Eager2, "eager_rc.blk"));
		SeqDB Eager3, Lazy3;
		MakeBothForms(100 + Trial, 40 + 30*Trial, Eager3, Lazy3);
		const std::string FaLazy = ScratchPath("lazy_rc.fa"), FaEager = ScratchPath("eager_rc.fa");
		Lazy3.ToFasta(FaLazy);
		Eager3.ToFasta(FaEager);
		EXPECT_EQ(ReadFileText(FaLazy), ReadFileText(FaEager));
	}
}

// Masking changes the forward letters in place: the reverse complements not made yet
// are made from the letters as they were, as if they had been written at once.
TEST(SeqDB, MaskingLeavesReverseComplementsAsIfWrittenAtOnce)
{
	SeqDB Eager, Lazy;
	MakeBothForms(7, 120, Eager, Lazy);
	Eager.Mask(MT_Upper);
	Lazy.Mask(MT_Upper);
	EXPECT_EQ(SetText(Lazy), SetText(Eager));
	SeqDB Fresh;
	Fresh.Init(true);
	Fresh.AddSeq("f", (const byte *) "acgtnACGTN", 10);
	Fresh.AddRevCompOf(0);
	Fresh.Mask(MT_Upper);
	EXPECT_EQ(std::string((const char *) Fresh.GetSeq(1), 10), "NACGTNACGT");
}

// A prefetch reads nothing into the set: a reverse complement not made yet stays so
// (and is then made as usual), and every other sequence is unchanged.
TEST(SeqDB, PrefetchLeavesReverseComplementsUnmade)
{
	SeqDB DB;
	DB.Init(true);
	DB.AddSeq("f", (const byte *) "acgtnACGTN", 10);
	DB.AddRevCompOf(0);
	DB.PrefetchSeq(0);
	DB.PrefetchSeq(1);
	EXPECT_EQ(DB.m_Seqs[1], nullptr);
	EXPECT_EQ(std::string((const char *) DB.GetSeq(1), 10), "NACGTNACGT");
	EXPECT_EQ(std::string((const char *) DB.GetSeq(0), 10), "acgtnACGTN");
}

// Many threads reading a set whose reverse complements are not made yet all get each
// one whole, at one place: each is made once.
TEST(SeqDB, ReverseComplementsMadeOnceUnderManyReadingThreads)
{
	SeqDB Eager, Lazy;
	MakeBothForms(31, 300, Eager, Lazy);
	const unsigned n = Lazy.GetSeqCount();
	const unsigned ThreadCount = 6;
	std::vector<std::vector<const byte *>> Seen(ThreadCount, std::vector<const byte *>(n));
	std::vector<std::thread> Threads;
	for (unsigned t = 0; t < ThreadCount; ++t)
		Threads.emplace_back([&Lazy, &Seen, n, t]()
		{
			// Every thread in its own order, half of them backwards.
			for (unsigned k = 0; k < n; ++k)
			{
				const unsigned i = (t % 2 == 0) ? (k*7 + t) % n : n - 1 - k;
				Seen[t][i] = Lazy.GetSeq(i);
			}
		});
	for (std::thread &T : Threads)
		T.join();
	for (unsigned i = 0; i < n; ++i)
	{
		for (unsigned t = 1; t < ThreadCount; ++t)
			ASSERT_EQ(Seen[t][i], Seen[0][i]) << i;
		ASSERT_EQ(std::string((const char *) Seen[0][i], Lazy.GetSeqLength(i)),
		  std::string((const char *) Eager.GetSeq(i), Eager.GetSeqLength(i))) << i;
	}
}

// Room reserved ahead (none, less than the records need, about what they need, far
// more, and again after some records) changes nothing that is read back, and a set
// read from a file refuses it as it refuses additions.
TEST(SeqDB, ReservedRoomKeepsEverySequenceIntact)
{
	const uint64_t Reserves[] = { 0, 1, 1000, 300000, 3000000, 50000000 };
	for (uint64_t Reserve : Reserves)
	{
		SCOPED_TRACE("reserve " + std::to_string(Reserve));
		std::mt19937 Rng{ unsigned(Reserve) };
		SeqDB DB, Plain;
		DB.Init(true);
		Plain.Init(true);
		DB.Reserve(Reserve);
		for (unsigned i = 0; i < 400; ++i)
		{
			if (i == 200)
				DB.Reserve(Reserve/2);
			const std::string Seq = RandomLetters(Rng);
			const std::string Label = "s" + std::to_string(i);
			DB.AddSeq(Label.c_str(), (const byte *) Seq.data(), unsigned(Seq.size()));
			Plain.AddSeq(Label.c_str(), (const byte *) Seq.data(), unsigned(Seq.size()));
			if (i % 3 == 0)
			{
				DB.AddRevCompOf(DB.GetSeqCount() - 1);
				Plain.AddRevCompOf(Plain.GetSeqCount() - 1);
			}
		}
		EXPECT_EQ(SetText(DB), SetText(Plain));
	}
	SeqDB Plain;
	Plain.Init(true);
	Plain.AddSeq("a", (const byte *) "ACGT", 4);
	const std::string Path = ScratchPath("reserve_ro.blk");
	FILE *f = CreateStdioFile(Path);
	Plain.ToFile(f);
	CloseStdioFile(f);
	SeqDB FromFile;
	f = OpenStdioFile(Path);
	FromFile.FromFile(f, Path);
	CloseStdioFile(f);
	EXPECT_EXIT(FromFile.Reserve(100), ExitedWithCode(1), FatalMessage("SeqDB::AddSeq, read-only"));
	EXPECT_EXIT(FromFile.AddRevCompOf(0), ExitedWithCode(1), FatalMessage("SeqDB::AddSeq, read-only"));
}

TEST(SeqDBDeathTest, FatalLookupsAndReadOnly)
{
	SeqDB Empty;
	EXPECT_EXIT(Empty.GetColCount(), ExitedWithCode(1), FatalMessage("SeqDB::GetColCount, empty"));
	SeqDB DB;
	Add(DB, "a", "AC");
	Add(DB, "b", "ACG");
	EXPECT_EXIT(DB.GetColCount(), ExitedWithCode(1),
	  FatalMessage("SeqDB::GetColCount, not aligned"));
	EXPECT_EXIT(DB.GetIndex("c"), ExitedWithCode(1), FatalMessage("SeqDB::GetIndex(c), not found"));
	EXPECT_EXIT(DB.GetSeq(2), ExitedWithCode(1), HasSubstr("assert failed: SeqIndex < m_SeqCount"));

	const std::string Path = BlockFile(DB, "readonly.blk");
	EXPECT_EXIT(
	  {
		SeqDB RO;
		ReadBlock(Path, RO);
		Add(RO, "c", "A");
	  }, ExitedWithCode(1), FatalMessage("SeqDB::AddSeq, read-only"));
}

TEST(SeqDBDeathTest, TotalLengthRefusesToWrap)
{
	EXPECT_EXIT(
	  {
		SeqDB DB;
		Add(DB, "a", "A");
		Add(DB, "b", "A");
		// Lengths only: the sum is all that is looked at.
		DB.m_SeqLengths[0] = 3000000000u;
		DB.m_SeqLengths[1] = 2000000000u;
		DB.GetTotalLength();
	  }, ExitedWithCode(1), FatalMessage("Database too large"));
	EXPECT_EXIT(
	  {
		SeqDB DB;
		Add(DB, "a", "A");
		Add(DB, "b", "A");
		DB.m_SeqLengths[0] = 3000000000u;
		DB.m_SeqLengths[1] = 2000000000u;
		FILE *f = CreateStdioFile(ScratchPath("toolarge.blk"));
		DB.ToFile(f);
	  }, ExitedWithCode(1), FatalMessage("Database too large"));
}

TEST(SeqDB, FastaLayoutEightyLettersALine)
{
	const std::string Path = ScratchPath("layout.fa");
	FILE *f = CreateStdioFile(Path);
	const std::string L80(80, 'A');
	const std::string L81 = L80 + "C";
	SeqToFasta(f, B(L80.c_str()), 80, "eighty");
	SeqToFasta(f, B(L81.c_str()), 81, "eighty one");
	SeqToFasta(f, B(""), 0, "empty");
	SeqToFasta(f, B("GT"), 2, nullptr);
	SeqToFasta(nullptr, B("GT"), 2, "ignored");
	SeqData SD;
	SD.Label = "view";
	SD.Seq = B("TTT");
	SD.L = 3;
	SeqDataToFasta(f, SD);
	CloseStdioFile(f);
	EXPECT_EQ(ReadFileText(Path),
	  ">eighty\n" + L80 + "\n"
	  ">eighty one\n" + L80 + "\nC\n"
	  ">empty\n"
	  "GT\n"
	  ">view\nTTT\n");
}

TEST(SeqDB, BlockBytesAreExact)
{
	SeqDB DB;
	Add(DB, "a", "AC");
	Add(DB, "bc", "G");
	// Written out by hand: little-endian u32 fields, then the four areas.
	const std::string Expected =
	  std::string("\xB1\x0D\x5E\x00", 4) + U32(2) + U32(3) + U32(5) +
	  std::string("\xB2\x0D\x5E\x00", 4) +
	  U32(0) + U32(2) +
	  std::string("a\0bc\0", 5) +
	  U32(2) + U32(1) +
	  "ACG";
	EXPECT_EQ(ReadFileText(BlockFile(DB, "exact.blk")), Expected);

	SeqDB Empty;
	const std::string EmptyBlock = std::string("\xB1\x0D\x5E\x00", 4) + U32(0) + U32(0) + U32(0) +
	  std::string("\xB2\x0D\x5E\x00", 4);
	const std::string EmptyPath = BlockFile(Empty, "empty.blk");
	EXPECT_EQ(ReadFileText(EmptyPath), EmptyBlock);
	SeqDB Back;
	ReadBlock(EmptyPath, Back);
	EXPECT_EQ(Back.GetSeqCount(), 0u);
	EXPECT_FALSE(Back.m_Aligned);
}

// FASTA -> set -> block (written after other bytes, as inside an index file) -> set
// -> FASTA gives the same bytes.
TEST(SeqDB, FastaBlockFastaRoundTripIsByteIdentical)
{
	NoLengthFilters Filters;
	std::vector<std::pair<std::string, std::string>> Recs;
	const unsigned Lengths[] = { 1, 79, 80, 81, 160, 161, 1000, 12345 };
	unsigned Seed = 1;
	for (unsigned L : Lengths)
	{
		Recs.push_back({ "seq" + std::to_string(Seed) + " a description;size=" +
		  std::to_string(L) + ";", Letters(L, Seed) });
		++Seed;
	}
	const std::string Text = FastaText(Recs);
	const std::string InPath = ScratchPath("roundtrip_in.fa");
	WriteFileText(InPath, Text);

	SeqDB DB;
	DB.FromFasta(InPath);
	ASSERT_EQ(DB.GetSeqCount(), Recs.size());
	EXPECT_EQ(DB.m_Name, InPath);

	const std::string Prefix = "index header bytes";
	const std::string BlockPath = BlockFile(DB, "roundtrip.blk", Prefix);
	SeqDB Back;
	FILE *f = OpenStdioFile(BlockPath);
	SetStdioFilePos(f, int64_t(Prefix.size()));
	Back.FromFile(f, BlockPath);
	EXPECT_EQ(GetStdioFilePos(f), GetFileSize(f));
	CloseStdioFile(f);
	EXPECT_FALSE(Back.m_Aligned);

	const std::string OutPath = ScratchPath("roundtrip_out.fa");
	Back.ToFasta(OutPath);
	EXPECT_EQ(ReadFileText(OutPath), Text);
}

TEST(SeqDB, LongSequenceGoesPastTheLetterBuffer)
{
	// Longer than the 16 MiB letter buffer of the block writer, between short ones.
	SeqDB DB;
	const std::string Long(16777216 + 100, 'G');
	Add(DB, "short1", "ACGT");
	Add(DB, "long", Long);
	Add(DB, "short2", "TTT");
	const std::string Path = BlockFile(DB, "long.blk");
	SeqDB Back;
	ReadBlock(Path, Back);
	ASSERT_EQ(Back.GetSeqCount(), 3u);
	EXPECT_EQ(std::string((const char *) Back.GetSeq(0), 4), "ACGT");
	EXPECT_EQ(std::string((const char *) Back.GetSeq(1), Back.GetSeqLength(1)), Long);
	EXPECT_EQ(std::string((const char *) Back.GetSeq(2), 3), "TTT");
	remove(Path.c_str());
}

// One corruption of each field of the block, each a fatal error naming the file.
TEST(SeqDBDeathTest, CorruptedBlockFieldsAreFatal)
{
	const SmallBlock Good;
	struct Case
	{
		const char *Name;
		std::function<void(std::string &)> Damage;
		const char *Msg;
	};
	const Case Cases[] =
	{
		{ "magic1", [](std::string &s) { s[0] = 'X'; }, "invalid header magics 005e0d58 005e0db2 in " },
		{ "magic2", [](std::string &s) { PutU32At(s, 16, 7); }, "invalid header magics 005e0db1 00000007 in " },
		{ "count_huge", [](std::string &s) { PutU32At(s, 4, 0xFFFFFFFF); }, "truncated sequence block in " },
		{ "count_more", [](std::string &s) { PutU32At(s, 4, 4); }, "truncated sequence block in " },
		{ "seqbytes_more", [](std::string &s) { PutU32At(s, 8, 17); }, "truncated sequence block in " },
		{ "seqbytes_less", [](std::string &s) { PutU32At(s, 8, 15); }, "the sequence lengths sum to 16, the header says 15 letters" },
		{ "labelbytes_more", [](std::string &s) { PutU32At(s, 12, 1000); }, "truncated sequence block in " },
		{ "labelbytes_zero", [](std::string &s) { PutU32At(s, 12, 0); }, "3 sequences with an empty label area" },
		{ "offset_outside", [&](std::string &s) { PutU32At(s, 24, uint32_t(Good.LabelBytes)); }, "label offset 18 of sequence 1 is outside the label area of 18 bytes" },
		{ "label_unterminated", [&](std::string &s) { s[Good.LabelArea + Good.LabelBytes - 1] = 'x'; }, "the label area does not end with a zero byte" },
		{ "length", [&](std::string &s) { PutU32At(s, Good.LengthsPos + 4, 4); }, "the sequence lengths sum to 17, the header says 16 letters" },
		{ "length_wraps", [&](std::string &s) { PutU32At(s, Good.LengthsPos + 4, 0xFFFFFFFF); }, "the sequence lengths sum to 4294967308, the header says 16 letters" },
		{ "letters_cut", [](std::string &s) { s.pop_back(); }, "truncated sequence block in " },
		{ "header_cut", [](std::string &s) { s.resize(19); }, "the header needs 20 bytes, 19 left" },
		{ "empty_file", [](std::string &s) { s.clear(); }, "the header needs 20 bytes, 0 left" },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		std::string Bytes = Good.Bytes;
		c.Damage(Bytes);
		const std::string Path = ScratchPath(std::string("bad_") + c.Name + ".blk");
		WriteFileText(Path, Bytes);
		EXPECT_EXIT(
		  {
			SeqDB DB;
			ReadBlock(Path, DB);
		  }, ExitedWithCode(1),
		  vxtest::Satisfies([&](const std::string &Err)
			{
				return Err.find("---Fatal error---\nSeqDB::FromFile, ") != std::string::npos &&
				  Err.find(c.Msg) != std::string::npos && Err.find(Path) != std::string::npos;
			}, std::string("FromFile error with \"") + c.Msg + "\" naming the file"));
	}
}

// Random damage to a block: every outcome is a loaded set whose views stay inside the
// blocks, or the reader's own fatal error, never a crash (run this under the sanitizer
// build). Each case runs in a child process.
TEST(SeqDB, RandomlyDamagedBlocksLoadOrDieCleanly)
{
	const SmallBlock Good;
	std::mt19937 Rng(12345);
	unsigned Loaded = 0;
	unsigned Refused = 0;
	for (unsigned Iter = 0; Iter < 300; ++Iter)
	{
		std::string Bytes = Good.Bytes;
		switch (Iter % 4)
		{
		case 0:
			for (unsigned k = 1 + Rng() % 3; k > 0; --k)
				Bytes[Rng() % Bytes.size()] ^= char(1 + Rng() % 255);
			break;
		case 3:
			// The label area and the lengths after it.
			for (unsigned k = 1 + Rng() % 2; k > 0; --k)
				Bytes[Good.LabelArea + Rng() % (Good.LettersPos - Good.LabelArea)] ^=
				  char(1 + Rng() % 255);
			break;
		case 1:
		{
			// A whole field of the header, offsets or lengths set to a random value.
			const size_t Fields[] = { 4, 8, 12, 20, 24, 28, Good.LengthsPos, Good.LengthsPos + 4,
			  Good.LengthsPos + 8 };
			const size_t Pos = Fields[Rng() % 9];
			const uint32_t Values[] = { 0, 1, 2, 3, 0xFFFFFFFFu, 0x80000000u, uint32_t(Rng()),
			  uint32_t(Rng() % 64) };
			PutU32At(Bytes, Pos, Values[Rng() % 8]);
			break;
		}
		default:
			Bytes.resize(Rng() % Bytes.size());
			break;
		}
		const std::string Path = ScratchPath("fuzz.blk");
		const std::string ErrPath = ScratchPath("fuzz.err");
		WriteFileText(Path, Bytes);
		fflush(nullptr);
		pid_t Pid = fork();
		ASSERT_GE(Pid, 0);
		if (Pid == 0)
		{
			if (freopen(ErrPath.c_str(), "w", stderr) == nullptr)
				_exit(3);
			SeqDB DB;
			ReadBlock(Path, DB);
			// Touch every byte the views cover.
			unsigned Sum = 0;
			for (unsigned i = 0; i < DB.GetSeqCount(); ++i)
			{
				Sum += unsigned(strlen(DB.GetLabel(i)));
				for (unsigned j = 0; j < DB.GetSeqLength(i); ++j)
					Sum += DB.GetSeq(i)[j];
			}
			_exit(Sum == 0xFFFFFFFF ? 4 : 0);
		}
		int Status = 0;
		ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
		const std::string Err = ReadFileText(ErrPath);
		ASSERT_TRUE(WIFEXITED(Status)) << "case " << Iter << " ended by a signal\n" << Err;
		if (WEXITSTATUS(Status) == 0)
			++Loaded;
		else
		{
			ASSERT_EQ(WEXITSTATUS(Status), 1) << "case " << Iter << "\n" << Err;
			ASSERT_NE(Err.find("---Fatal error---\nSeqDB::FromFile, "), std::string::npos)
			  << "case " << Iter << "\n" << Err;
			++Refused;
		}
	}
	EXPECT_GT(Loaded, 0u);
	EXPECT_GT(Refused, 0u);
}

TEST(SeqDB, IsNucleoSamplesLettersAndSkipsEmptySequences)
{
	SeqDB Empty;
	EXPECT_FALSE(Empty.GetIsNucleo());

	// Empty sequences only: no letters, no draw, not nucleotide.
	SeqDB NoLetters;
	Add(NoLetters, "a", "");
	Add(NoLetters, "b", "");
	EXPECT_FALSE(NoLetters.GetIsNucleo());

	// Mostly empty sequences around one nucleotide sequence: draws land on it.
	SeqDB Sparse;
	for (unsigned i = 0; i < 1000; ++i)
		Add(Sparse, "e", "");
	Add(Sparse, "n", "ACGTNacgtnU");
	srand(7);
	EXPECT_TRUE(Sparse.GetIsNucleo());

	SeqDB Protein;
	Add(Protein, "p", "MKLVWQERTYPASDFGHKLIWQEMKLPP");
	Add(Protein, "q", "");
	srand(7);
	EXPECT_FALSE(Protein.GetIsNucleo());

	// The answer is cached; Init fixes it without sampling.
	Protein.m_IsNucleo = true;
	EXPECT_TRUE(Protein.GetIsNucleo());
	SeqDB Fixed;
	Fixed.Init(true);
	EXPECT_TRUE(Fixed.GetIsNucleo());
}

TEST(SeqDB, ViewsPointIntoTheSet)
{
	SeqDB DB;
	DB.Init(true);
	Add(DB, "first", "ACGT");
	Add(DB, "second", "GG");
	SeqData SD;
	SD.RevComp = true;
	DB.GetSeqData(1, SD);
	EXPECT_EQ(SD.Label, DB.GetLabel(1));
	EXPECT_EQ(SD.Seq, DB.GetSeq(1));
	EXPECT_EQ(SD.L, 2u);
	EXPECT_EQ(SD.Index, 1u);
	EXPECT_FALSE(SD.RevComp);
	EXPECT_TRUE(SD.Nucleo);
	EXPECT_EQ(SD.SeqBuffer, nullptr);

	ObjMgr OM;
	SeqInfo *SI = GetSeqInfo(&OM);
	DB.GetSeqInfo(0, SI);
	EXPECT_EQ(SI->m_Index, 0);
	EXPECT_EQ(SI->m_Label, DB.GetLabel(0));
	EXPECT_EQ(SI->m_Seq, DB.GetSeq(0));
	EXPECT_EQ(SI->m_L, 4u);
	SI->Down();
}

TEST(SeqDB, MaskUpperCasesInPlace)
{
	SeqDB DB;
	Add(DB, "a", "acgtNn");
	Add(DB, "b", "mkLv");
	DB.Mask(MT_Upper);
	EXPECT_EQ(std::string((const char *) DB.GetSeq(0), 6), "ACGTNN");
	EXPECT_EQ(std::string((const char *) DB.GetSeq(1), 4), "MKLV");
}

TEST(SeqDBDeathTest, DustMaskingOfASetIsRefused)
{
	SeqDB DB;
	Add(DB, "a", "acgt");
	EXPECT_EXIT(DB.Mask(MT_Dust), ExitedWithCode(1), FatalMessage("Dust masking not supported."));
}

TEST(SeqDB, LogMeTable)
{
	SeqDB DB;
	Add(DB, "a", "ACG");
	Add(DB, "a_label_longer_than_sixteen", "T");
	vxtest::LogCapture Cap("seqdb_logme.log");
	DB.LogMe();
	EXPECT_EQ(Cap.Finish(),
	  "SeqDB 2 seqs, aligned=F\n"
	  "Index             Label  Length  Seq\n"
	  "-----  ----------------  ------  ---\n"
	  "    0                 a       3  ACG\n"
	  "    1  a_label_longer_t       1  T\n");
}

TEST(SeqData, ClearKeepsOrFreesTheOwnBuffers)
{
	const AllocStats Before = GetAllocStats(ALLOC_path_h);
	{
		SeqData SD;
		SD.SeqBuffer = myalloc<byte>(10, ALLOC_path_h);
		SD.SeqBufferBytes = 10;
		SD.LabelBuffer = myalloc<char>(5, ALLOC_path_h);
		SD.LabelBufferBytes = 5;
		SD.Index = 3;
		SD.Nucleo = true;
		byte *Kept = SD.SeqBuffer;
		char *KeptLabel = SD.LabelBuffer;
		SD.Clear(true);
		EXPECT_EQ(SD.SeqBuffer, nullptr);
		EXPECT_EQ(SD.SeqBufferBytes, 0u);
		EXPECT_EQ(SD.Index, UINT_MAX);
		EXPECT_FALSE(SD.Nucleo);
		// With KeepBuffer the buffers belong to someone else now.
		myfree(Kept);
		myfree(KeptLabel);

		SD.SeqBuffer = myalloc<byte>(10, ALLOC_path_h);
		SD.LabelBuffer = myalloc<char>(5, ALLOC_path_h);
		SD.Clear(false);
		EXPECT_EQ(SD.LabelBuffer, nullptr);

		// The destructor frees what is still held.
		SD.SeqBuffer = myalloc<byte>(10, ALLOC_path_h);
	}
	const AllocStats After = GetAllocStats(ALLOC_path_h);
	EXPECT_EQ(After.Bytes, Before.Bytes);
	EXPECT_EQ(After.Allocs - Before.Allocs, After.Frees - Before.Frees);
}

TEST(GetSizeFromLabel, Table)
{
	const struct { const char *Label; unsigned Default; unsigned Expected; } Cases[] =
	{
		{ "size=12", 1, 12 },
		{ "abc;size=7;", 1, 7 },
		{ "abc;size=7;", UINT_MAX, 7 },
		{ "abc;;size=9", UINT_MAX, 9 },
		{ "size=7x", 1, 7 },
		{ "size=x", 5, 0 },
		{ "size=", 5, 0 },
		{ "abc", 42, 42 },
		{ "abc;Size=3", 42, 42 },
		{ "abc;xsize=3;size=4", 1, 4 },
		{ "size=4294967295", UINT_MAX, 4294967295u },
		{ "size=0004", UINT_MAX, 4 },
	};
	for (const auto &c : Cases)
		EXPECT_EQ(GetSizeFromLabel(c.Label, c.Default), c.Expected) << c.Label;
}

TEST(GetSizeFromLabelDeathTest, BadOrMissingValues)
{
	const struct { const char *Label; unsigned Default; const char *Msg; } Cases[] =
	{
		{ "abc;size=7x", UINT_MAX, "Cluster size not integer, bad label >abc;size=7x" },
		{ "size=", UINT_MAX, "Cluster size not integer, bad label >size=" },
		{ "abc", UINT_MAX, "Cluster size not found in label >abc" },
		// Above 32 bits: refused, never wrapped, whatever the default.
		{ "size=4294967296", UINT_MAX, "Cluster size not integer, bad label >size=4294967296" },
		{ "size=4294967296", 1, "Cluster size not integer, bad label >size=4294967296" },
		{ "size=99999999999x", 1, "Cluster size not integer, bad label >size=99999999999x" },
	};
	for (const auto &c : Cases)
		EXPECT_EXIT(GetSizeFromLabel(c.Label, c.Default), ExitedWithCode(1), FatalMessage(c.Msg))
		  << c.Label;
}
