// The .zdb file: the exact bytes of a small two-split file, reading it back (lists,
// sequences, first indexes of the splits), the list chunks of the reader, the three
// commands (--makezdb, --zdbinfo, --zdb2fasta), and damaged files: each kind of
// damage ends the run with a message naming the file, and random damage never crashes.

#include <gtest/gtest.h>

#include "runtime/commands.h"
#include "runtime/myutils.h"
#include "search/zdb/zdb.h"
#include "seq/seqdb.h"
#include "test_helpers.h"

#include <cstring>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using testing::ExitedWithCode;
using vxtest::FatalMessage;
using vxtest::HasSubstr;
using vxtest::ReadFileText;
using vxtest::Restorer;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

namespace
{

const std::string DATA = TEST_DATA_DIR "/zdb/";
const char *const SMALL_ALPHA = "ACDEFGHIKL,MNPQRSTVWY";

std::string U32(uint32_t v)
{
	std::string s;
	for (unsigned i = 0; i < 4; ++i)
		s += char(v >> (8*i));
	return s;
}

std::string Zeros(size_t n) { return std::string(n, '\0'); }

// A string with its terminating zero.
std::string Z(const char *s) { return std::string(s) + '\0'; }

void PutU32(std::string &s, size_t Offset, uint32_t v)
{
	for (unsigned i = 0; i < 4; ++i)
		s[Offset + i] = char(v >> (8*i));
}

// tests/data/zdb/small.fa with --alpha ACDEFGHIKL,MNPQRSTVWY (group 0: ACDEFGHIKL,
// group 1: MNPQRSTVWY), --pattern 101 (a word is the letters at p and p + 2, the first
// most significant: codes 0 to 3), --maxletters 10, --dbmask user, laid out by hand.
//   p1 MKVLA: p0 M,V = 3; p1 K,L = 0; p2 V,A = 2
//   p2 WDcY:  p0 W,c masked; p1 D,Y = 1
//   -- p3 (6 letters) would make 15 letters: split 1 --
//   p3 SPQXAE: p0 S,Q = 3; p1 P,X (X is in no group); p2 Q,A = 2; p3 X,E
//   p4 AC: shorter than the pattern
std::string ExpectedSmallZdb()
{
	std::string s;
	// File header: magics, 2 splits, 4 sequences, 21 and 11 bits, 22 + 4 string bytes.
	s += U32(0x5A444246) + U32(2) + U32(4) + U32(21) + U32(11) + U32(22) + U32(4) + Zeros(64) +
	  U32(0x5A444266);
	s += Z(SMALL_ALPHA) + Z("101");
	// Split 0 at 122, 175 bytes: header, sizes of words 0 to 3, lists, block.
	s += U32(0x5A444253) + U32(0) + U32(175) + U32(0) + Zeros(64) + U32(0x5A444273);
	s += U32(1) + U32(1) + U32(1) + U32(1);
	s += U32(0x5A444233);
	s += U32(1);				// word 0: p1 at 1
	s += U32((1 << 11) | 1);	// word 1: p2 at 1
	s += U32(2);				// word 2: p1 at 2
	s += U32(0);				// word 3: p1 at 0
	s += U32(0x5A444234);
	s += U32(0x005E0DB1) + U32(2) + U32(9) + U32(6) + U32(0x005E0DB2);
	s += U32(0) + U32(3) + Z("p1") + Z("p2") + U32(5) + U32(4) + "MKVLA" "WDcY";
	// Split 1 at 297, 166 bytes.
	s += U32(0x5A444253) + U32(1) + U32(166) + U32(0) + Zeros(64) + U32(0x5A444273);
	s += U32(0) + U32(0) + U32(1) + U32(1);
	s += U32(0x5A444233);
	s += U32(2);				// word 2: p3 at 2
	s += U32(0);				// word 3: p3 at 0
	s += U32(0x5A444234);
	s += U32(0x005E0DB1) + U32(2) + U32(8) + U32(6) + U32(0x005E0DB2);
	s += U32(0) + U32(3) + Z("p3") + Z("p4") + U32(6) + U32(2) + "SPQXAE" "AC";
	return s;
}

// Offsets in that layout.
const size_t OFF_SPLITS = 4, OFF_SEQS = 8, OFF_SEQBITS = 12, OFF_POSBITS = 16;
const size_t OFF_ALPHABYTES = 20, OFF_PATTERNBYTES = 24, OFF_MAGIC2 = 92;
const size_t OFF_ALPHA = 96, OFF_PATTERN = 118;
const size_t S0 = 122, S1 = 297;
const size_t OFF_S0_SIZES = S0 + 84, OFF_S0_MAGIC3 = S0 + 100, OFF_S0_LISTS = S0 + 104;
const size_t OFF_S0_MAGIC4 = S0 + 120, OFF_S0_BLOCK = S0 + 124;

// The header and strings of an index of Alpha and Pattern with SplitCount splits.
std::string HeaderOnly(const std::string &Alpha, const std::string &Pattern, unsigned SplitCount,
  unsigned SeqCount)
{
	return U32(0x5A444246) + U32(SplitCount) + U32(SeqCount) + U32(21) + U32(11) +
	  U32(unsigned(Alpha.size() + 1)) + U32(unsigned(Pattern.size() + 1)) + Zeros(64) +
	  U32(0x5A444266) + Z(Alpha.c_str()) + Z(Pattern.c_str());
}

// Options of --makezdb (and the readers' quiet progress) for one test, restored after.
struct ZdbOpts
{
	Restorer R;
	ZdbOpts()
	{
		R.Save(opt_makezdb);
		R.Save(opt_output);
		R.Save(opt_zdbinfo);
		R.Save(opt_zdb2fasta);
		R.Save(opt_alpha);
		R.Save(optset_alpha);
		R.Save(opt_pattern);
		R.Save(optset_pattern);
		R.Save(opt_maxletters);
		R.Save(opt_minlen);
		R.Save(opt_maxlen);
		R.Save(opt_dbmask);
		R.Save(opt_trunclabels);
		R.Save(optset_trunclabels);
		R.Save(opt_quiet);
		R.Save(opt_rankw);
		opt_quiet = true;
		opt_minlen = 1;
		opt_maxlen = 0;
	}
	void Small(const std::string &In, const std::string &Out)
	{
		opt_makezdb = In;
		opt_output = Out;
		opt_alpha = SMALL_ALPHA;
		optset_alpha = true;
		opt_pattern = "101";
		optset_pattern = true;
		opt_maxletters = 10;
		opt_dbmask = "user";
	}
};

std::vector<uint32_t> List(const ZDB &Z, unsigned Word)
{
	return std::vector<uint32_t>(Z.m_Lists[Word], Z.m_Lists[Word] + Z.m_Sizes[Word]);
}

const char *const AMINO = "ACDEFGHIKLMNPQRSTVWY";

std::string RandomProtein(std::mt19937 &Rng, unsigned L)
{
	std::string s;
	for (unsigned i = 0; i < L; ++i)
		s += AMINO[Rng()%20];
	return s;
}

std::string FastaText(const std::vector<std::pair<std::string, std::string>> &Recs)
{
	std::string s;
	for (const auto &r : Recs)
	{
		s += ">" + r.first + "\n";
		for (size_t i = 0; i < r.second.size(); i += 80)
			s += r.second.substr(i, 80) + "\n";
	}
	return s;
}

} // namespace

class ZdbFileTest : public testing::Test
{
protected:
	bool m_SavedQuiet = opt_quiet;
	void SetUp() override { opt_quiet = true; }
	void TearDown() override { opt_quiet = m_SavedQuiet; SetZDBReadLimitsForTest(0, 0); }
};

TEST_F(ZdbFileTest, SmallFileByteForByte)
{
	const std::string Expected = ExpectedSmallZdb();
	ASSERT_EQ(Expected.size(), 463u);
	const std::string Out = ScratchPath("small_made.zdb");
	{
		ZdbOpts O;
		O.Small(DATA + "small.fa", Out);
		vxtest::LogCapture Cap("makezdb.log");
		MakeZDB();
		EXPECT_TRUE(opt_trunclabels) << "--makezdb cuts labels unless told otherwise";
		// The positions of each split, as 32-bit numbers, after the warning that two
		// groups and two letter positions make only four words.
		EXPECT_EQ(Cap.Finish(), "\nWARNING: --alpha ACDEFGHIKL,MNPQRSTVWY (2 letter groups) and"
		  " --pattern 101 (2 letter positions) make only 4 distinct words: a search of this index"
		  " looks at about 1 in 4 places of the database for every query word, and will be very"
		  " slow (the defaults make 1,000,000 words)\n"
		  "Split 0 StartPos 122 SeqDBPos 246 EndPos 297\n"
		  "Split 1 StartPos 297 SeqDBPos 413 EndPos 463\n");
	}
	EXPECT_EQ(ReadFileText(Out), Expected);
	// The fixture of the command-level tests is the same layout.
	EXPECT_EQ(ReadFileText(DATA + "small.zdb"), Expected);
}

// The defaults: pattern 10111011 and the 10-letter alphabet, so split 0 starts at
// 96 + 30 + 9 = 135 and holds 10^6 sizes.
TEST_F(ZdbFileTest, DefaultsLayout)
{
	const std::string In = ScratchPath("defaults.fa");
	const std::string Out = ScratchPath("defaults.zdb");
	WriteFileText(In, ">d\nMKVLWYHHEEPR\n");
	{
		ZdbOpts O;
		opt_makezdb = In;
		opt_output = Out;
		optset_alpha = false;
		optset_pattern = false;
		opt_dbmask = "user";
		MakeZDB();
	}
	const std::string s = ReadFileText(Out);
	EXPECT_EQ(s.substr(0, 135), HeaderOnly("A,KR,DENQ,C,G,H,ILVM,FYW,P,ST", "10111011", 1, 1));
	EXPECT_EQ(s.substr(135, 4), U32(0x5A444253));
	EXPECT_EQ(s.substr(135 + 84 + 4000000, 4), U32(0x5A444233));
	// Five words (positions 0 to 4), five entries in all.
	ZDB Z;
	Z.FromFile(Out);
	EXPECT_EQ(Z.m_DictSize, 1000000u);
	unsigned Entries = 0;
	for (unsigned w = 0; w < Z.m_DictSize; ++w)
		Entries += Z.m_Sizes[w];
	EXPECT_EQ(Entries, 5u);
	Z.FreeAll();
}

TEST_F(ZdbFileTest, ReadBack)
{
	ZDB Z;
	Z.FromFile(DATA + "small.zdb");
	EXPECT_EQ(Z.GetSplitCount(), 2u);
	EXPECT_EQ(Z.m_FileName, DATA + "small.zdb");
	EXPECT_TRUE(Z.m_FromFile);
	EXPECT_EQ(Z.m_Capacities, nullptr);
	EXPECT_EQ(Z.m_DictSize, 4u);
	EXPECT_EQ(Z.m_SplitIndex, 0u);
	EXPECT_EQ(Z.m_SeqCount, 2u);
	EXPECT_EQ(Z.m_FirstSeqIndex, 0u);
	EXPECT_EQ(List(Z, 0), (std::vector<uint32_t>{ 1 }));
	EXPECT_EQ(List(Z, 1), (std::vector<uint32_t>{ (1 << 11) | 1 }));
	EXPECT_EQ(List(Z, 2), (std::vector<uint32_t>{ 2 }));
	EXPECT_EQ(List(Z, 3), (std::vector<uint32_t>{ 0 }));
	EXPECT_STREQ(Z.m_SeqDB->GetLabel(1), "p2");
	EXPECT_EQ(std::string((const char *) Z.m_SeqDB->GetSeq(1), 4), "WDcY");

	const ZDB *S1 = Z.m_NextSplit;
	ASSERT_NE(S1, nullptr);
	EXPECT_EQ(S1->m_NextSplit, nullptr);
	EXPECT_EQ(S1->m_SplitIndex, 1u);
	EXPECT_EQ(S1->m_SeqCount, 2u);
	// Targets of split 1 are numbered after the two of split 0.
	EXPECT_EQ(S1->m_FirstSeqIndex, 2u);
	EXPECT_EQ(S1->m_Sizes[0] + S1->m_Sizes[1], 0u);
	EXPECT_EQ(S1->m_Lists[0], nullptr);
	EXPECT_EQ(List(*S1, 2), (std::vector<uint32_t>{ 2 }));
	EXPECT_EQ(List(*S1, 3), (std::vector<uint32_t>{ 0 }));
	EXPECT_STREQ(S1->m_SeqDB->GetLabel(0), "p3");

	// Word scores (--rankw 0): list sizes summed over the splits.
	ASSERT_NE(Z.m_WordScores, nullptr);
	EXPECT_EQ(Z.m_WordScores[0], 1.0f);
	EXPECT_EQ(Z.m_WordScores[1], 1.0f);
	EXPECT_EQ(Z.m_WordScores[2], 2.0f);
	EXPECT_EQ(Z.m_WordScores[3], 2.0f);
	EXPECT_EQ(Z.GetTotalLetters(), 17.0);
	EXPECT_EQ(Z.GetTotalSeqCount(), 4u);
	Z.FreeAll();
	EXPECT_EQ(Z.m_NextSplit, nullptr);
}

// Lists are read in chunks: words in order, a chunk closed before a list that would
// take it past the limit, so a list larger than the limit has a chunk of its own.
// chunks.fa: c0 ACACAC gives word 0 four times, c1 MMMMMMMM word 3 six times, c2 AAM
// word 1 once: sizes 4, 1, 0, 6.
TEST_F(ZdbFileTest, ListChunks)
{
	const std::string In = ScratchPath("chunks.fa");
	const std::string Out = ScratchPath("chunks.zdb");
	WriteFileText(In, ">c0\nACACAC\n>c1\nMMMMMMMM\n>c2\nAAM\n");
	{
		ZdbOpts O;
		O.Small(In, Out);
		opt_maxletters = 0;
		MakeZDB();
	}
	struct Case
	{
		uint64_t Limit;
		size_t PieceBytes;
		unsigned Chunks;
		unsigned Word3Chunk;	// where word 3's list starts
		unsigned Word3Offset;
	};
	const Case Cases[] =
	{
		{ 0, 0, 1, 0, 5 },		// the default: one chunk
		{ 5, 8, 2, 1, 0 },		// [w0 w1] [w3], the second larger than the limit
		{ 4, 4, 3, 2, 0 },		// [w0] [w1] [w3]
		{ 11, 12, 1, 0, 5 },	// all 11 entries
		{ 10, 12, 2, 1, 0 },	// [w0 w1] [w3]
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Limit);
		SetZDBReadLimitsForTest(c.Limit, c.PieceBytes);
		ZDB Z;
		Z.FromFile(Out);
		EXPECT_EQ(Z.m_ChunkCount, c.Chunks);
		EXPECT_EQ(Z.m_Lists[3], Z.m_Chunks[c.Word3Chunk] + c.Word3Offset);
		EXPECT_EQ(Z.m_Lists[1], c.Limit == 4 ? Z.m_Chunks[1] : Z.m_Lists[0] + 4);
		EXPECT_EQ(Z.m_Lists[0], Z.m_Chunks[0]);
		EXPECT_EQ(Z.m_Lists[2], nullptr);
		EXPECT_EQ(List(Z, 0), (std::vector<uint32_t>{ 0, 1, 2, 3 }));
		EXPECT_EQ(List(Z, 1), (std::vector<uint32_t>{ 2u << 11 }));
		const uint32_t c1 = 1u << 11;
		EXPECT_EQ(List(Z, 3), (std::vector<uint32_t>{ c1, c1 | 1, c1 | 2, c1 | 3, c1 | 4, c1 | 5 }));
		Z.FreeAll();
	}
}

// Lists written by --makezdb and read back equal the lists that BuildIndex makes of
// the same sequences, on random proteins (some longer than 2048 + the pattern, so
// stored positions wrap) in several splits, with the default and with small chunks.
TEST_F(ZdbFileTest, ListsReadBackEqualListsBuilt)
{
	std::mt19937 Rng(7);
	std::vector<std::pair<std::string, std::string>> Recs;
	for (unsigned i = 0; i < 40; ++i)
	{
		const unsigned L = (i%7 == 3) ? 2100 + Rng()%1500 : 1 + Rng()%400;
		std::string Seq = RandomProtein(Rng, L);
		// Repeats make long lists; soft-masked letters remove words.
		if (i%5 == 0 && L > 40)
			Seq.replace(10, 20, std::string(20, 'K'));
		if (i%4 == 1)
			Seq[Rng()%L] = 'w';
		Recs.push_back({ "r" + std::to_string(i), Seq });
	}
	const std::string In = ScratchPath("random.fa");
	const std::string Out = ScratchPath("random.zdb");
	WriteFileText(In, FastaText(Recs));
	{
		ZdbOpts O;
		opt_dbmask = "user";
		opt_pattern = "110101";
		optset_pattern = true;
		opt_alpha = "AST,C,DENQ,FWY,G,H,ILMV,KR,P";
		optset_alpha = true;
		ZDBSplitLimits Limits;
		Limits.MaxLetters = 6000;
		MakeZDBFile(In, Out, opt_pattern, opt_alpha, Limits);

		for (uint64_t Chunk : { uint64_t(0), uint64_t(7) })
		{
			SCOPED_TRACE(Chunk);
			SetZDBReadLimitsForTest(Chunk, Chunk == 0 ? 0 : 20);
			ZDB Z;
			Z.FromFile(Out);
			ASSERT_GT(Z.GetSplitCount(), 2u);
			unsigned Next = 0;
			for (const ZDB *Split = &Z; Split != nullptr; Split = Split->m_NextSplit)
			{
				// The records of this split in input order, indexed afresh.
				EXPECT_EQ(Split->m_FirstSeqIndex, Next);
				SeqDB DB;
				uint64_t Letters = 0;
				for (unsigned i = 0; i < Split->m_SeqCount; ++i)
				{
					const auto &r = Recs[Next + i];
					Letters += r.second.size();
					EXPECT_STREQ(Split->m_SeqDB->GetLabel(i), r.first.c_str());
					DB.AddSeq(r.first.c_str(), (const byte *) r.second.data(), unsigned(r.second.size()));
				}
				// Closed only when the next record would pass 6000 letters.
				EXPECT_LE(Letters, 6000u);
				if (Next + Split->m_SeqCount < Recs.size())
				{
					EXPECT_GT(Letters + Recs[Next + Split->m_SeqCount].second.size(), 6000u);
				}
				Next += Split->m_SeqCount;
				ZDB Built;
				Built.Init(opt_pattern, opt_alpha, false);
				Built.BuildIndex(DB);
				ASSERT_EQ(Built.m_DictSize, Split->m_DictSize);
				for (unsigned w = 0; w < Built.m_DictSize; ++w)
					ASSERT_EQ(List(*Split, w), List(Built, w)) << "word " << w;
				Built.FreeAll();
			}
			EXPECT_EQ(Next, Recs.size());
			Z.FreeAll();
		}
	}
}

// The header, then one line per split, in the log and on the progress stream.
TEST_F(ZdbFileTest, ZdbInfoGolden)
{
	struct Case
	{
		std::string File;
		std::string Want;
	};
	const std::string Defaults = ScratchPath("info_defaults.zdb");
	{
		const std::string In = ScratchPath("info_defaults.fa");
		WriteFileText(In, ">d\nMKVLWYHHEEPR\n");
		ZdbOpts O;
		opt_makezdb = In;
		opt_output = Defaults;
		optset_alpha = false;
		optset_pattern = false;
		opt_dbmask = "user";
		MakeZDB();
	}
	const Case Cases[] =
	{
		{ DATA + "small.zdb", ReadFileText(DATA + "small_info.log") },
		// 84 + 4,000,000 sizes + 4 + 5 entries (20 bytes) + 4 + a block of 20 + 8 + 2 + 12.
		{ Defaults, "         Splits  1\n  SeqIndex bits  21\n       Pos bits  11\n"
		  "          Alpha  A,KR,DENQ,C,G,H,ILVM,FYW,P,ST\n        Pattern  10111011 (6, 8)\n"
		  "          Split  1, 4.0M bytes\n" },
		// An empty input: no split.
		{ DATA + "nosplits.zdb", "         Splits  0\n  SeqIndex bits  21\n       Pos bits  11\n"
		  "          Alpha  ACDEFGHIKL,MNPQRSTVWY\n        Pattern  101 (2, 3)\n" },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.File);
		ZdbOpts O;
		opt_zdbinfo = c.File;
		vxtest::LogCapture Cap("zdbinfo.log");
		ZDBInfo();
		EXPECT_EQ(Cap.Finish(), c.Want);
	}
}

TEST_F(ZdbFileTest, ZDB2FastaRoundTrip)
{
	struct Case
	{
		std::string In;
		const char *Mask;
		double MaxLetters;
		std::string Want;
	};
	const Case Cases[] =
	{
		// Labels cut at the first blank, letters as stored (c kept lower case).
		{ DATA + "small.fa", "user", 10, DATA + "small_back.fa" },
		// Default masking (SEG for proteins) lower-cases the run of A (a 52-letter record).
		{ DATA + "lowcomp.fa", "", 60, DATA + "lowcomp_back.fa" },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.In);
		const std::string Index = ScratchPath("roundtrip.zdb");
		const std::string Back = ScratchPath("roundtrip.fa");
		ZdbOpts O;
		O.Small(c.In, Index);
		opt_dbmask = c.Mask;
		opt_maxletters = c.MaxLetters;
		MakeZDB();
		opt_zdb2fasta = Index;
		opt_output = Back;
		ZDB2Fasta();
		EXPECT_EQ(ReadFileText(Back), ReadFileText(c.Want));
	}

	ZDB Z;
	Z.FromFile(DATA + "small.zdb");
	const std::string Back = ScratchPath("tofasta.fa");
	Z.ToFasta(Back);
	EXPECT_EQ(ReadFileText(Back), ReadFileText(DATA + "small_back.fa"));
	Z.FreeAll();
}

// An empty input writes a header with no split; reading it as an index is refused as
// empty, while --zdbinfo lists it (ZdbInfoGolden).
TEST_F(ZdbFileTest, EmptyInput)
{
	const std::string In = ScratchPath("empty.fa");
	const std::string Out = ScratchPath("empty.zdb");
	WriteFileText(In, "");
	{
		ZdbOpts O;
		O.Small(In, Out);
		MakeZDB();
	}
	EXPECT_EQ(ReadFileText(Out), HeaderOnly(SMALL_ALPHA, "101", 0, 0));
	EXPECT_EQ(ReadFileText(DATA + "nosplits.zdb"), HeaderOnly(SMALL_ALPHA, "101", 0, 0));
	EXPECT_EXIT({ ZdbOpts O; ZDB Z; Z.FromFile(Out); }, ExitedWithCode(1),
	  FatalMessage("Empty .zdb file " + Out + ", no splits"));
	EXPECT_EXIT({ ZdbOpts O; opt_zdb2fasta = Out; opt_output = ScratchPath("x.fa"); ZDB2Fasta(); },
	  ExitedWithCode(1), FatalMessage("Empty .zdb file " + Out + ", no splits"));
}

TEST_F(ZdbFileTest, CommandFailures)
{
	const std::string Small = DATA + "small.zdb";
	EXPECT_EXIT({ ZdbOpts O; O.Small(DATA + "small.fa", ""); MakeZDB(); }, ExitedWithCode(1),
	  FatalMessage("Missing --makezdb or --output"));
	EXPECT_EXIT({ ZdbOpts O; O.Small("", ScratchPath("x.zdb")); MakeZDB(); }, ExitedWithCode(1),
	  FatalMessage("Missing --makezdb or --output"));
	EXPECT_EXIT({ ZdbOpts O; opt_zdb2fasta = Small; opt_output = ""; ZDB2Fasta(); },
	  ExitedWithCode(1), FatalMessage("Missing --zdb2fasta or --output"));
	EXPECT_EXIT({ ZdbOpts O; opt_zdb2fasta = ""; opt_output = "x"; ZDB2Fasta(); },
	  ExitedWithCode(1), FatalMessage("Missing --zdb2fasta or --output"));
	EXPECT_EXIT({ ZdbOpts O; opt_zdbinfo = ""; ZDBInfo(); }, ExitedWithCode(1),
	  FatalMessage("Missing input filename"));
	// The pattern is checked before the output is created.
	const std::string NotMade = ScratchPath("not_made.zdb");
	EXPECT_EXIT({ ZdbOpts O; O.Small(DATA + "small.fa", NotMade); opt_pattern = "1x1"; MakeZDB(); },
	  ExitedWithCode(1), FatalMessage("Invalid char 'x' in pattern"));
	EXPECT_FALSE(StdioFileExists(NotMade));
	EXPECT_EXIT({ ZdbOpts O; O.Small(DATA + "small.fa", NotMade); opt_rankw = 2; MakeZDB(); },
	  ExitedWithCode(1), FatalMessage("Invalid --rankw 2"));
	EXPECT_EXIT({ ZdbOpts O; O.Small(DATA + "small.fa", NotMade); opt_pattern = std::string(4096, '1'); MakeZDB(); },
	  ExitedWithCode(1), FatalMessage("Pattern too long (4096 characters, at most 4095)"));
}

// The log line before "Invalid .zdb file": the magics found and expected.
TEST_F(ZdbFileTest, MagicLogLines)
{
	std::string Bad = ExpectedSmallZdb();
	PutU32(Bad, 0, 0x12345678);
	const std::string Path = ScratchPath("magic_log.zdb");
	WriteFileText(Path, Bad);
	EXPECT_EXIT({ vxtest::LogToStderr(); ZDB Z; Z.FromFile(Path); }, ExitedWithCode(1),
	  HasSubstr("Magics 12345678, 5a444246, 5a444266, 5a444266\n"));
	EXPECT_EXIT({ vxtest::LogToStderr(); opt_zdbinfo = Path; ZDBInfo(); }, ExitedWithCode(1),
	  HasSubstr("Magics 12345678, 5a444246, 5a444266, 5a444266\n"));

	// Split 1 with the right magic 1 and a wrong magic 2 (fixture bad_split_magic2.zdb).
	const std::string Split = DATA + "bad_split_magic2.zdb";
	EXPECT_EXIT({ vxtest::LogToStderr(); ZDB Z; Z.FromFile(Split); }, ExitedWithCode(1),
	  HasSubstr("Magic1 5a444253 5a444253, Magic2 5a444253 5a444273\n"));
	EXPECT_EXIT({ ZDB Z; Z.FromFile(Split); }, ExitedWithCode(1),
	  FatalMessage("Bad .zdb file, old or invalid format in " + Split));
	EXPECT_EXIT({ vxtest::LogToStderr(); opt_zdbinfo = Split; ZDBInfo(); }, ExitedWithCode(1),
	  HasSubstr("Magics 5a444253, 5a444253, 5a444253, 5a444273\n"));
	EXPECT_EXIT({ opt_zdbinfo = Split; ZDBInfo(); }, ExitedWithCode(1),
	  FatalMessage("Invalid.zdb file (split magic) in " + Split));
}

// Each kind of damage to small.zdb, read as an index and by --zdbinfo (which reads
// only the headers): a message naming the file, status 1, before anything is
// allocated from a damaged size. An empty Info message: --zdbinfo succeeds.
TEST_F(ZdbFileTest, DamagedFiles)
{
	typedef std::string (*Damage)(std::string);
	struct Case
	{
		const char *Name;
		Damage Fn;
		const char *Msg;	// "%s" stands for the file name
		const char *Info;
	};
	const char *const Same = "=";
	const Case Cases[] =
	{
		// File header.
		{ "old magic", [](std::string s) { PutU32(s, 0, 0x0514DE41); return s; },
		  "Old .zdb file, must rebuild: %s", "Old or invalid .zdb file in %s" },
		{ "interrupted write", [](std::string s) { PutU32(s, 0, 0); PutU32(s, OFF_MAGIC2, 0); return s; },
		  "Invalid .zdb file in %s", "Old or invalid .zdb file in %s" },
		{ "magic 2", [](std::string s) { s[OFF_MAGIC2] = 'F'; return s; },
		  "Invalid .zdb file in %s", "Old or invalid .zdb file in %s" },
		{ "sequence-index bits", [](std::string s) { PutU32(s, OFF_SEQBITS, 20); return s; },
		  "Bad .zdb file %s: postings of 20 sequence-index bits and 11 position bits, must be 21 and 11", Same },
		{ "position bits", [](std::string s) { PutU32(s, OFF_POSBITS, 12); return s; },
		  "Bad .zdb file %s: postings of 21 sequence-index bits and 12 position bits, must be 21 and 11", Same },
		{ "alphabet length 0", [](std::string s) { PutU32(s, OFF_ALPHABYTES, 0); return s; },
		  "Bad .zdb file %s: alphabet string of 0 bytes, must be 1 to 4096", Same },
		{ "alphabet length 2^32 - 1", [](std::string s) { PutU32(s, OFF_ALPHABYTES, 0xFFFFFFFF); return s; },
		  "Bad .zdb file %s: alphabet string of 4294967295 bytes, must be 1 to 4096", Same },
		{ "alphabet length past the end", [](std::string s) { PutU32(s, OFF_ALPHABYTES, 4096); return s; },
		  "Truncated .zdb file %s: the alphabet and pattern strings need 4100 bytes, 367 left", Same },
		{ "alphabet length short of its zero", [](std::string s) { PutU32(s, OFF_ALPHABYTES, 21); return s; },
		  "Bad .zdb file %s: the alphabet string does not end at its stated length of 21 bytes", Same },
		{ "alphabet length past its zero", [](std::string s) { PutU32(s, OFF_ALPHABYTES, 23); return s; },
		  "Bad .zdb file %s: the alphabet string does not end at its stated length of 23 bytes", Same },
		{ "pattern length 0", [](std::string s) { PutU32(s, OFF_PATTERNBYTES, 0); return s; },
		  "Bad .zdb file %s: pattern string of 0 bytes, must be 1 to 4096", Same },
		{ "pattern length 5000", [](std::string s) { PutU32(s, OFF_PATTERNBYTES, 5000); return s; },
		  "Bad .zdb file %s: pattern string of 5000 bytes, must be 1 to 4096", Same },
		{ "pattern character", [](std::string s) { s[OFF_PATTERN + 1] = 'x'; return s; },
		  "Invalid char 'x' in pattern in %s", Same },
		{ "empty pattern", [](std::string s) { PutU32(s, OFF_PATTERNBYTES, 1); s[OFF_PATTERN] = 0; return s; },
		  "Empty pattern in %s", Same },
		{ "alphabet letter", [](std::string s) { s[OFF_ALPHA] = 'B'; return s; },
		  "Bad .zdb file %s: invalid alphabet 'BCDEFGHIKL,MNPQRSTVWY'", Same },
		{ "alphabet group", [](std::string s) { s[OFF_ALPHA + 10] = 'Z'; return s; },
		  "Bad .zdb file %s: invalid alphabet 'ACDEFGHIKLZMNPQRSTVWY'", Same },
		{ "no split", [](std::string s) { PutU32(s, OFF_SPLITS, 0); return s; },
		  "Empty .zdb file %s, no splits", "Bad .zdb file %s: 341 bytes after the last split" },
		{ "more splits than the file holds", [](std::string s) { PutU32(s, OFF_SPLITS, 3); return s; },
		  "Truncated .zdb file %s: 3 splits need at least 384 bytes, 341 left",
		  "Truncated .zdb file %s: the header of split 2 needs 84 bytes, 0 left" },
		{ "one split fewer", [](std::string s) { PutU32(s, OFF_SPLITS, 1); PutU32(s, OFF_SEQS, 2); return s; },
		  "Bad .zdb file %s: 166 bytes after the last split", "Bad .zdb file %s: 166 bytes after the last split" },
		{ "sequence total too large", [](std::string s) { PutU32(s, OFF_SEQS, 5); return s; },
		  "Bad .zdb file %s: the header says 5 sequences, the splits hold 4", "" },
		{ "sequence total too small", [](std::string s) { PutU32(s, OFF_SEQS, 1); return s; },
		  "Bad .zdb file %s: the header says 1 sequences, the splits hold at least 2", "" },
		// Split headers.
		{ "split magic 1", [](std::string s) { PutU32(s, S0, 0); return s; },
		  "Bad .zdb file, old or invalid format in %s", "Invalid.zdb file (split magic) in %s" },
		{ "split magic 2", [](std::string s) { PutU32(s, S1 + 80, 0x5A444253); return s; },
		  "Bad .zdb file, old or invalid format in %s", "Invalid.zdb file (split magic) in %s" },
		{ "split index", [](std::string s) { PutU32(s, S0 + 4, 1); return s; },
		  "Bad .zdb file %s: split 0 holds split index 1 in its header", "" },
		{ "split size 0", [](std::string s) { PutU32(s, S0 + 8, 0); return s; },
		  "Bad .zdb file %s: split 0 is 0 bytes, the smallest split is 128", Same },
		{ "split size below the smallest", [](std::string s) { PutU32(s, S0 + 8, 127); return s; },
		  "Bad .zdb file %s: split 0 is 127 bytes, the smallest split is 128", Same },
		{ "split size past the end", [](std::string s) { PutU32(s, S0 + 8, 342); return s; },
		  "Truncated .zdb file %s: split 0 is 342 bytes, 341 left", Same },
		{ "split size high word", [](std::string s) { PutU32(s, S0 + 12, 1); return s; },
		  "Truncated .zdb file %s: split 0 is 4294967471 bytes, 341 left", Same },
		{ "split size above its parts", [](std::string s) { PutU32(s, S0 + 8, 176); return s; },
		  "Bad .zdb file %s: split 0 is 176 bytes, the sum of its parts is 175",
		  "Invalid.zdb file (split magic) in %s" },
		{ "split size below its parts", [](std::string s) { PutU32(s, S0 + 8, 174); return s; },
		  "Bad .zdb file %s: split 0 is 174 bytes, the sum of its parts is 175",
		  "Invalid.zdb file (split magic) in %s" },
		// Sizes and lists.
		{ "magic 3", [](std::string s) { PutU32(s, OFF_S0_MAGIC3, 7); return s; },
		  ".zdb magic3 00000007 should be 5a444233 in %s", "" },
		{ "magic 4", [](std::string s) { PutU32(s, OFF_S0_MAGIC4, 0x5A444233); return s; },
		  ".zdb magic4 5a444233 should be 5a444234 in %s", "" },
		{ "list size too large", [](std::string s) { PutU32(s, OFF_S0_SIZES, 1000); return s; },
		  "Bad .zdb file %s: the lists of split 0 hold 1003 entries, more than its 175 bytes can hold", "" },
		{ "list size 2^32 - 1", [](std::string s) { PutU32(s, OFF_S0_SIZES, 0xFFFFFFFF); return s; },
		  "Bad .zdb file %s: the lists of split 0 hold 4294967298 entries, more than its 175 bytes can hold", "" },
		{ "posting of a sequence beyond the split", [](std::string s) { PutU32(s, OFF_S0_LISTS, (2 << 11) | 1); return s; },
		  "Bad .zdb file %s: the list of word 0 in split 0 holds sequence 2, the split has 2 sequences", "" },
		{ "posting of the largest index", [](std::string s) { PutU32(s, OFF_S0_LISTS + 8, 0xFFFFFFFF); return s; },
		  "Bad .zdb file %s: the list of word 2 in split 0 holds sequence 2097151, the split has 2 sequences", "" },
		{ "posting past the end of its sequence", [](std::string s) { PutU32(s, OFF_S0_LISTS, 3); return s; },
		  "Bad .zdb file %s: the list of word 0 in split 0 holds position 3 of sequence 0, which has 5 letters", "" },
		{ "posting past the end of a short sequence", [](std::string s) { PutU32(s, OFF_S0_LISTS + 4, (1 << 11) | 2); return s; },
		  "Bad .zdb file %s: the list of word 1 in split 0 holds position 2 of sequence 1, which has 4 letters", "" },
		// Sequence block.
		{ "block magic", [](std::string s) { PutU32(s, OFF_S0_BLOCK, 0); return s; },
		  "SeqDB::FromFile, invalid header magics 00000000 005e0db2 in %s", "" },
		{ "block sequence count", [](std::string s) { PutU32(s, OFF_S0_BLOCK + 4, 3); return s; },
		  "Bad .zdb file %s: split 0 is 175 bytes, the sum of its parts is 183", "" },
		{ "block sequence count 2^30", [](std::string s) { PutU32(s, OFF_S0_BLOCK + 4, 0x40000000); return s; },
		  "Bad .zdb file %s: split 0 is 175 bytes, the sum of its parts is 8589934751", "" },
		{ "block letter count", [](std::string s) { PutU32(s, OFF_S0_BLOCK + 8, 10); return s; },
		  "Bad .zdb file %s: split 0 is 175 bytes, the sum of its parts is 176", "" },
		{ "lengths moved between sequences", [](std::string s) { PutU32(s, OFF_S0_BLOCK + 34, 6); PutU32(s, OFF_S0_BLOCK + 38, 3); return s; },
		  "Bad .zdb file %s: the list of word 1 in split 0 holds position 1 of sequence 1, which has 3 letters", "" },
		// Truncation in each part, and bytes after the end.
		{ "empty file", [](std::string) { return std::string(); },
		  "Truncated .zdb file %s: the header needs 96 bytes, the file has 0", Same },
		{ "cut in the header", [](std::string s) { return s.substr(0, 50); },
		  "Truncated .zdb file %s: the header needs 96 bytes, the file has 50", Same },
		{ "cut in the strings", [](std::string s) { return s.substr(0, 100); },
		  "Truncated .zdb file %s: the alphabet and pattern strings need 26 bytes, 4 left", Same },
		{ "cut before the splits", [](std::string s) { return s.substr(0, S0); },
		  "Truncated .zdb file %s: 2 splits need at least 256 bytes, 0 left",
		  "Truncated .zdb file %s: the header of split 0 needs 84 bytes, 0 left" },
		{ "cut in a split header", [](std::string s) { return s.substr(0, S1 + 40); },
		  "Truncated .zdb file %s: 2 splits need at least 256 bytes, 215 left",
		  "Truncated .zdb file %s: the header of split 1 needs 84 bytes, 40 left" },
		{ "cut in the sizes", [](std::string s) { return s.substr(0, S1 + 90); },
		  "Truncated .zdb file %s: split 1 is 166 bytes, 90 left", Same },
		{ "cut in the lists", [](std::string s) { return s.substr(0, S1 + 106); },
		  "Truncated .zdb file %s: split 1 is 166 bytes, 106 left", Same },
		{ "cut in the sequence block", [](std::string s) { return s.substr(0, S1 + 150); },
		  "Truncated .zdb file %s: split 1 is 166 bytes, 150 left", Same },
		{ "one byte short", [](std::string s) { return s.substr(0, s.size() - 1); },
		  "Truncated .zdb file %s: split 1 is 166 bytes, 165 left", Same },
		{ "bytes after the last split", [](std::string s) { return s + "xyz"; },
		  "Bad .zdb file %s: 3 bytes after the last split", Same },
		// A dictionary too large for the file is refused before it is allocated.
		{ "20^7 words", [](std::string) { return HeaderOnly("A,C,D,E,F,G,H,I,K,L,M,N,P,Q,R,S,T,V,W,Y", "1111111", 1, 1) + Zeros(200); },
		  "Truncated .zdb file %s: 1 splits need at least 5120000112 bytes, 200 left",
		  "Invalid.zdb file (split magic) in %s" },
		{ "20^8 words", [](std::string) { return HeaderOnly("A,C,D,E,F,G,H,I,K,L,M,N,P,Q,R,S,T,V,W,Y", "11111111", 1, 1); },
		  "Bad .zdb file %s: a pattern of 8 ones over 20 letters has too many words for 32-bit word codes", Same },
	};
	ZdbOpts O;
	const std::string Good = ExpectedSmallZdb();
	unsigned k = 0;
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		const std::string Path = ScratchPath("damaged" + std::to_string(k++) + ".zdb");
		WriteFileText(Path, c.Fn(Good));
		auto Subst = [&](const char *Msg)
		  {
			std::string s = Msg;
			const size_t Pos = s.find("%s");
			if (Pos != std::string::npos)
				s.replace(Pos, 2, Path);
			return s;
		  };
		const std::string Msg = Subst(c.Msg);
		EXPECT_EXIT({ ZDB Z; Z.FromFile(Path); }, ExitedWithCode(1), FatalMessage(Msg));
		EXPECT_EXIT({ opt_zdb2fasta = Path; opt_output = ScratchPath("damaged.fa"); ZDB2Fasta(); },
		  ExitedWithCode(1), FatalMessage(Msg));
		const std::string Info = (strcmp(c.Info, Same) == 0) ? Msg : Subst(c.Info);
		if (Info.empty())
		{
			opt_zdbinfo = Path;
			ZDBInfo();
		}
		else
			EXPECT_EXIT({ opt_zdbinfo = Path; ZDBInfo(); }, ExitedWithCode(1), FatalMessage(Info));
	}
}

// A split's sequence block may not hold more sequences than a posting can name, even
// when every size agrees: 2^21 + 1 empty sequences with empty labels, no postings.
TEST_F(ZdbFileTest, TooManySequencesInASplit)
{
	const uint32_t n = 2097153;
	std::string s = HeaderOnly(SMALL_ALPHA, "1", 1, n);
	const uint64_t Block = 20 + 8*uint64_t(n) + 1;
	s += U32(0x5A444253) + U32(0) + U32(uint32_t(84 + 8 + 4 + 4 + Block)) + U32(0) + Zeros(64) +
	  U32(0x5A444273);
	s += U32(0) + U32(0) + U32(0x5A444233) + U32(0x5A444234);
	s += U32(0x005E0DB1) + U32(n) + U32(0) + U32(1) + U32(0x005E0DB2);
	s += Zeros(4*size_t(n)) + Zeros(1) + Zeros(4*size_t(n));
	const std::string Path = ScratchPath("too_many_seqs.zdb");
	WriteFileText(Path, s);
	EXPECT_EXIT({ ZDB Z; Z.FromFile(Path); }, ExitedWithCode(1), FatalMessage("Bad .zdb file " + Path +
	  ": split 0 holds 2097153 sequences, at most 2097152 fit in a split"));

	// One fewer is a valid index of empty sequences.
	std::string t = HeaderOnly(SMALL_ALPHA, "1", 1, n - 1);
	t += U32(0x5A444253) + U32(0) + U32(uint32_t(84 + 8 + 4 + 4 + Block - 8)) + U32(0) + Zeros(64) +
	  U32(0x5A444273);
	t += U32(0) + U32(0) + U32(0x5A444233) + U32(0x5A444234);
	t += U32(0x005E0DB1) + U32(n - 1) + U32(0) + U32(1) + U32(0x005E0DB2);
	t += Zeros(4*size_t(n - 1)) + Zeros(1) + Zeros(4*size_t(n - 1));
	WriteFileText(Path, t);
	ZDB Z;
	Z.FromFile(Path);
	EXPECT_EQ(Z.m_SeqCount, n - 1);
	Z.FreeAll();
	remove(Path.c_str());
}

// Postings of one list must follow the order they are built in: sequences in order,
// and within a sequence whose positions are stored whole, increasing positions.
TEST_F(ZdbFileTest, PostingsOutOfOrder)
{
	const std::string In = ScratchPath("order.fa");
	const std::string Out = ScratchPath("order.zdb");
	// o0 ACACAC: word 0 at 0 to 3; o1 MMMMMM: word 3 at 0 to 3; o2 AAM: word 1 at 0.
	WriteFileText(In, ">o0\nACACAC\n>o1\nMMMMMM\n>o2\nAAM\n");
	{
		ZdbOpts O;
		O.Small(In, Out);
		opt_maxletters = 0;
		MakeZDB();
	}
	const std::string Good = ReadFileText(Out);
	// Sizes at 122 + 84 (4, 1, 0, 4), lists from 122 + 104: word 0, word 1, word 3.
	const size_t Lists = 122 + 104;
	ASSERT_EQ(Good.substr(122 + 84, 16), U32(4) + U32(1) + U32(0) + U32(4));
	struct Case
	{
		size_t Offset;
		uint32_t Value;
		const char *Msg;
	};
	const Case Cases[] =
	{
		// Word 0, entry 1 (position 1 of o0) made position 0 again.
		{ Lists + 4, 0, "the list of word 0 in split 0 is out of order at entry 1" },
		// Word 3, entry 2 (o1 at 2) made o0 at 2: a sequence before the previous one.
		{ Lists + 20 + 8, 2, "the list of word 3 in split 0 is out of order at entry 2" },
	};
	for (const Case &c : Cases)
	{
		std::string Bad = Good;
		PutU32(Bad, c.Offset, c.Value);
		const std::string Path = ScratchPath("order_bad.zdb");
		WriteFileText(Path, Bad);
		EXPECT_EXIT({ ZDB Z; Z.FromFile(Path); }, ExitedWithCode(1),
		  FatalMessage("Bad .zdb file " + Path + ": " + c.Msg));
	}
	ZDB Z;
	Z.FromFile(Out);
	Z.FreeAll();
}

// Random damage to the small file and to a larger one: every read either loads an
// index whose postings name letters of their sequences, or ends through a fatal error
// naming the file; --zdbinfo likewise; never a crash.
TEST_F(ZdbFileTest, FuzzedFilesLoadOrDieNamingTheFile)
{
	std::string Chunks;
	{
		const std::string In = ScratchPath("fuzz_base.fa");
		const std::string Out = ScratchPath("fuzz_base.zdb");
		WriteFileText(In, ">a\nMKVLWYHHEEPRSTNQ\n>b\nACACACGGG\n>c\nMMMMMMMMWWW\n>d\nPQ\n>e\nKLMNPQRSTVWY\n");
		ZdbOpts O;
		O.Small(In, Out);
		opt_maxletters = 30;
		MakeZDB();
		Chunks = ReadFileText(Out);
	}
	const std::string Goods[] = { ExpectedSmallZdb(), Chunks };
	std::mt19937 Rng(2025);
	unsigned Loaded = 0, Refused = 0;
	for (unsigned Iter = 0; Iter < 400; ++Iter)
	{
		const std::string &Good = Goods[Iter%2];
		std::string Bytes = Good;
		switch (Rng()%4)
		{
		case 0:
			for (unsigned k = 1 + Rng()%3; k > 0; --k)
				Bytes[Rng()%Bytes.size()] ^= char(1 + Rng()%255);
			break;
		case 1:
		{
			const size_t Pos = Rng()%(Good.size() - 4);
			const uint32_t Values[] = { 0, 1, 2, 3, 4, 7, 21, 128, 2048, 0x7FF, 0x800,
			  0xFFFFFFFFu, 0x80000000u, uint32_t(Rng()) };
			PutU32(Bytes, Pos, Values[Rng()%14]);
			break;
		}
		case 2:
			// A posting of split 0 of the small file, or any word of the larger one.
			if (Iter%2 == 0)
				PutU32(Bytes, OFF_S0_LISTS + 4*(Rng()%4), Rng()%8192);
			else
				PutU32(Bytes, 4*(Rng()%(Good.size()/4)), Rng()%8192);
			break;
		default:
			Bytes.resize(Rng()%Bytes.size());
			break;
		}
		const std::string Path = ScratchPath("fuzz.zdb");
		const std::string ErrPath = ScratchPath("fuzz_zdb.err");
		WriteFileText(Path, Bytes);
		for (unsigned Road = 0; Road < 2; ++Road)
		{
			fflush(nullptr);
			pid_t Pid = fork();
			ASSERT_GE(Pid, 0);
			if (Pid == 0)
			{
				if (freopen(ErrPath.c_str(), "w", stderr) == nullptr)
					_exit(3);
				if (Road == 1)
				{
					opt_zdbinfo = Path;
					ZDBInfo();
					_exit(0);
				}
				ZDB Z;
				Z.FromFile(Path);
				for (const ZDB *Split = &Z; Split != nullptr; Split = Split->m_NextSplit)
					for (unsigned w = 0; w < Split->m_DictSize; ++w)
						for (unsigned i = 0; i < Split->m_Sizes[w]; ++i)
						{
							const uint32_t e = Split->m_Lists[w][i];
							if (ZDBPostingSeq(e) >= Split->m_SeqCount ||
							  ZDBPostingPos(e) + Split->m_PatternLength >
							  Split->m_SeqDB->GetSeqLength(ZDBPostingSeq(e)))
								_exit(4);
						}
				Z.FreeAll();
				_exit(0);
			}
			int Status = 0;
			ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
			const std::string Err = ReadFileText(ErrPath);
			ASSERT_TRUE(WIFEXITED(Status)) << "case " << Iter << " road " << Road
			  << " ended by a signal\n" << Err;
			if (WEXITSTATUS(Status) == 0)
				++Loaded;
			else
			{
				ASSERT_EQ(WEXITSTATUS(Status), 1) << "case " << Iter << " road " << Road << "\n" << Err;
				const size_t Fatal = Err.find("---Fatal error---\n");
				ASSERT_NE(Fatal, std::string::npos) << "case " << Iter << "\n" << Err;
				EXPECT_NE(Err.find(Path, Fatal), std::string::npos) << "case " << Iter << " road "
				  << Road << "\n" << Err;
				++Refused;
			}
		}
	}
	EXPECT_GT(Loaded, 0u);
	EXPECT_GT(Refused, 0u);
}
