// The .wdb file: the exact bytes of a small file, writing and reading back, the header
// report of --wdbinfo, the statistics of --wdbstats, and damaged files, each of which
// must end the run with a message that names the file.

#include <gtest/gtest.h>

#include "runtime/commands.h"
#include "runtime/myutils.h"
#include "search/ultra.h"
#include "search/index/windex.h"
#include "seq/seqdb.h"
#include "dp_test_helpers.h"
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
using vxtest::ScratchPath;
using vxtest::WriteFileText;

namespace
{

const std::string DATA = TEST_DATA_DIR "/wdb/";

std::string Bytes(std::initializer_list<unsigned> b)
{
	std::string s;
	for (unsigned c : b)
		s += char(c);
	return s;
}

// tests/data/wdb/small.fa (a ACGTA, b x ggcgcA, c desc TANAC) with --w 2, laid out by
// hand. Words (w = 2, codes AA=0 AC=1 ... TT=15; the window ending at the last letter
// is never taken): a gives AC CG GT, b gives GG GC CG, c gives TA (AN and NA have N).
std::string ExpectedSmallWdb()
{
	return
	  // Header: Magic1, IsNucleo 1, WordLength 2, Magic2.
	  Bytes({ 0x41, 0xDE, 0x12, 0x03,  0x01, 0, 0, 0,  0x02, 0, 0, 0,  0x42, 0xDE, 0x12, 0x03 }) +
	  // Sizes of AA AC AG AT / CA CC CG CT / GA GC GG GT / TA TC TG TT.
	  Bytes({ 0, 0, 0, 0,  1, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0 }) +
	  Bytes({ 0, 0, 0, 0,  0, 0, 0, 0,  2, 0, 0, 0,  0, 0, 0, 0 }) +
	  Bytes({ 0, 0, 0, 0,  1, 0, 0, 0,  1, 0, 0, 0,  1, 0, 0, 0 }) +
	  Bytes({ 1, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0 }) +
	  // Magic3.
	  Bytes({ 0x43, 0xDE, 0x12, 0x03 }) +
	  // Lists: AC {a}, CG {a, b}, GC {b}, GG {b}, GT {a}, TA {c}.
	  Bytes({ 0, 0, 0, 0 }) +
	  Bytes({ 0, 0, 0, 0,  1, 0, 0, 0 }) +
	  Bytes({ 1, 0, 0, 0 }) +
	  Bytes({ 1, 0, 0, 0 }) +
	  Bytes({ 0, 0, 0, 0 }) +
	  Bytes({ 2, 0, 0, 0 }) +
	  // Magic4.
	  Bytes({ 0x44, 0xDE, 0x12, 0x03 }) +
	  // Sequence block: magic, 3 sequences, 16 letters, 6 label bytes, magic.
	  Bytes({ 0xB1, 0x0D, 0x5E, 0x00,  3, 0, 0, 0,  16, 0, 0, 0,  6, 0, 0, 0,  0xB2, 0x0D, 0x5E, 0x00 }) +
	  // Label offsets 0 2 4, the labels cut at the first blank, lengths 5 6 5, letters.
	  Bytes({ 0, 0, 0, 0,  2, 0, 0, 0,  4, 0, 0, 0 }) +
	  Bytes({ 'a', 0, 'b', 0, 'c', 0 }) +
	  Bytes({ 5, 0, 0, 0,  6, 0, 0, 0,  5, 0, 0, 0 }) +
	  "ACGTA" "ggcgcA" "TANAC";
}

// Offsets in that layout.
const unsigned OFF_WORDLENGTH = 8;
const unsigned OFF_SIZE_AC = 16 + 4*1;
const unsigned OFF_SIZE_AA = 16;
const unsigned OFF_MAGIC3 = 80;
const unsigned OFF_LIST_AC = 84;
const unsigned OFF_LIST_CG = 88;
const unsigned OFF_LIST_TA = 108;
const unsigned OFF_MAGIC4 = 112;
const unsigned OFF_SEQBLOCK = 116;

// Options of --makewdb for a test, restored afterwards.
struct MakeOpts
{
	std::string MakeWdb = opt_makewdb, Output = opt_output;
	unsigned W = opt_w, MinLen = opt_minlen, DbStep = opt_dbstep;
	bool WSet = optset_w, Rev = opt_rev, Trunc = opt_trunclabels, TruncSet = optset_trunclabels;

	MakeOpts(const std::string &In, const std::string &Out, unsigned w)
	{
		opt_makewdb = In;
		opt_output = Out;
		opt_w = w;
		optset_w = true;
		opt_minlen = 1;
		opt_dbstep = 1;
		opt_rev = false;
		opt_trunclabels = false;
		optset_trunclabels = false;
	}
	~MakeOpts()
	{
		opt_makewdb = MakeWdb;
		opt_output = Output;
		opt_w = W;
		optset_w = WSet;
		opt_minlen = MinLen;
		opt_dbstep = DbStep;
		opt_rev = Rev;
		opt_trunclabels = Trunc;
		optset_trunclabels = TruncSet;
	}
};

std::string MakeWdbFile(const std::string &Fasta, const std::string &Name, unsigned w, bool Rev)
{
	const std::string In = ScratchPath(Name + ".fa");
	const std::string Out = ScratchPath(Name + ".wdb");
	WriteFileText(In, Fasta);
	MakeOpts Opts(In, Out, w);
	opt_rev = Rev;
	MakeWDB();
	return Out;
}

std::vector<seqindex_t> List(const Windex &Wx, word_t Word)
{
	std::vector<seqindex_t> v;
	for (arrsize_t i = 0; i < Wx.m_Sizes[Word]; ++i)
		v.push_back(Wx.GetList(Word)[i]);
	return v;
}

void PutU32(std::string &s, size_t Offset, uint32_t v)
{
	for (unsigned i = 0; i < 4; ++i)
		s[Offset + i] = char(v >> (8*i));
}

} // namespace

// Progress lines would only clutter the test output.
class WdbFileTest : public testing::Test
{
protected:
	// An amino index sets up BLOSUM62, its word scores, as the run-wide matrix.
	dptest::FreshMatrixScope FreshMx;
	bool m_SavedQuiet = opt_quiet;
	void SetUp() override { opt_quiet = true; }
	void TearDown() override { opt_quiet = m_SavedQuiet; }
};

TEST_F(WdbFileTest, SmallFileByteForByte)
{
	const std::string Out = ScratchPath("small_made.wdb");
	{
		MakeOpts Opts(DATA + "small.fa", Out, 2);
		MakeWDB();
		EXPECT_TRUE(opt_trunclabels) << "--makewdb cuts labels unless told otherwise";
	}
	const std::string Expected = ExpectedSmallWdb();
	ASSERT_EQ(Expected.size(), 182u);
	EXPECT_EQ(ReadFileText(Out), Expected);
	// The golden file of the command-level tests is the same layout.
	EXPECT_EQ(ReadFileText(DATA + "small.wdb"), Expected);
}

TEST_F(WdbFileTest, ReadBackAndWriteAgain)
{
	Windex Wx;
	Wx.FromFile(DATA + "small.wdb");
	EXPECT_TRUE(Wx.m_IsNucleo);
	EXPECT_EQ(Wx.m_WordLength, 2u);
	EXPECT_EQ(Wx.m_WordCount, 16u);
	EXPECT_FALSE(Wx.m_BothStrands);
	EXPECT_EQ(List(Wx, 6), (std::vector<seqindex_t>{ 0, 1 }));
	EXPECT_EQ(List(Wx, 12), (std::vector<seqindex_t>{ 2 }));
	ASSERT_EQ(Wx.m_SeqDB->GetSeqCount(), 3u);
	EXPECT_STREQ(Wx.m_SeqDB->GetLabel(1), "b");
	EXPECT_EQ(std::string((const char *) Wx.m_SeqDB->GetSeq(1), 6), "ggcgcA");
	for (word_t Word = 0; Word < 16; ++Word)
		EXPECT_EQ(Wx.m_Capacities[Word], Wx.m_Sizes[Word]);

	const std::string Again = ScratchPath("small_again.wdb");
	Wx.ToFile(Again);
	EXPECT_EQ(ReadFileText(Again), ExpectedSmallWdb());
}

TEST_F(WdbFileTest, WdbInfo)
{
	struct Case
	{
		std::string File;
		const char *Want;
	};
	const std::string Amino = MakeWdbFile(">p\nMKVLWYHHEEP\n", "info_aa", 2, false);
	const Case Cases[] =
	{
		{ DATA + "small.wdb", "Alphabet nuc., word length 2\n" },
		{ Amino, "Alphabet a.a., word length 2\n" },
		// Only the header is read: a truncated body is no obstacle.
		{ DATA + "truncated.wdb", "Alphabet nuc., word length 2\n" },
	};
	const std::string Saved = opt_wdbinfo;
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.File);
		opt_wdbinfo = c.File;
		vxtest::LogCapture Cap("wdbinfo.log");
		WDBInfo();
		EXPECT_EQ(Cap.Finish(), c.Want);
	}
	opt_wdbinfo = Saved;
}

TEST_F(WdbFileTest, WdbStatsGolden)
{
	const std::string Saved = opt_wdbstats;
	opt_wdbstats = DATA + "small.wdb";
	vxtest::LogCapture Cap("wdbstats.log");
	WDBStats();
	EXPECT_EQ(Cap.Finish(), ReadFileText(DATA + "small_stats.log"));
	opt_wdbstats = Saved;
}

// With --rev sequence i is listed as 2i and its reverse complement as 2i + 1; the file
// keeps the forward sequences only.
TEST_F(WdbFileTest, BothStrandsFile)
{
	const std::string Path = MakeWdbFile(ReadFileText(DATA + "small.fa"), "rev", 2, true);
	Windex Wx;
	Wx.FromFile(Path);
	EXPECT_TRUE(Wx.m_BothStrands);
	EXPECT_EQ(Wx.m_SeqDB->GetSeqCount(), 3u);
	EXPECT_EQ(List(Wx, 1), (std::vector<seqindex_t>{ 0, 1 }));		// AC
	EXPECT_EQ(List(Wx, 6), (std::vector<seqindex_t>{ 0, 1, 2, 3 }));	// CG
	EXPECT_EQ(List(Wx, 11), (std::vector<seqindex_t>{ 0, 5 }));		// GT
	EXPECT_EQ(List(Wx, 12), (std::vector<seqindex_t>{ 1, 4 }));		// TA
	EXPECT_EQ(List(Wx, 14), (std::vector<seqindex_t>{ 3 }));		// TG
	EXPECT_EQ(Wx.Validate(), 3u);
	// The golden file of the command-level tests, laid out by hand from these lists.
	EXPECT_EQ(ReadFileText(Path), ReadFileText(DATA + "small_rev.wdb"));

	// Two sequences: indexes 0 to 3.
	const std::string Two = MakeWdbFile(">x\nACGTT\n>y\nGGATC\n", "rev2", 2, true);
	Windex W2;
	W2.FromFile(Two);
	seqindex_t Max = 0;
	for (word_t Word = 0; Word < W2.m_WordCount; ++Word)
		for (seqindex_t e : List(W2, Word))
			Max = std::max(Max, e);
	EXPECT_EQ(Max, 3u);
	EXPECT_EQ(W2.m_SeqDB->GetSeqCount(), 2u);
}

// A both-strands file whose last sequences have no words has all its entries below
// the sequence count; the entries still tell: a forward reading would list sequences
// that have no words.
TEST_F(WdbFileTest, BothStrandsWithoutHighEntries)
{
	const std::string Path = MakeWdbFile(">a\nACGTA\n>b\nAC\n>c\nGG\n", "rev_low", 2, true);
	Windex Wx;
	Wx.FromFile(Path);
	EXPECT_TRUE(Wx.m_BothStrands);
	EXPECT_EQ(List(Wx, 1), (std::vector<seqindex_t>{ 0, 1 }));
	const std::string Fwd = MakeWdbFile(">a\nACGTA\n>b\nAC\n>c\nGG\n", "fwd_low", 2, false);
	Windex W2;
	W2.FromFile(Fwd);
	EXPECT_FALSE(W2.m_BothStrands);
}

// The alphabet is the header's, not a guess from the letters: an amino-acid index of
// letters that look like nucleotides stays amino-acid.
TEST_F(WdbFileTest, AlphabetFromHeader)
{
	const std::string Path = ScratchPath("aa_acgt.wdb");
	{
		SeqDB *DB = new SeqDB;
		DB->Init(false);
		const char *Seq = "ACGTACGTTTGACA";
		DB->AddSeq("p", (const byte *) Seq, unsigned(strlen(Seq)));
		Windex Wx;
		Wx.Init(false, 1);
		Wx.Build(DB, 1, false);
		Wx.ToFile(Path);
	}
	Windex Wx;
	Wx.FromFile(Path);
	EXPECT_FALSE(Wx.m_IsNucleo);
	EXPECT_EQ(Wx.m_WordCount, 20u);
	EXPECT_FALSE(Wx.m_SeqDB->GetIsNucleo());
}

// 20^5 sizes (12,800,000 bytes) lie between the header and Magic3.
TEST_F(WdbFileTest, AminoSizesArray)
{
	const std::string Path = MakeWdbFile(">p\nMKVLWYHHEEP\n", "aa5", 5, false);
	const std::string s = ReadFileText(Path);
	ASSERT_GT(s.size(), 16u + 12800000u + 4u);
	EXPECT_EQ(s.substr(16 + 12800000, 4), Bytes({ 0x43, 0xDE, 0x12, 0x03 }));
}

TEST_F(WdbFileTest, LabelsKeptWithNoTrunclabels)
{
	const std::string In = ScratchPath("keep.fa");
	const std::string Out = ScratchPath("keep.wdb");
	WriteFileText(In, ">b x\tt\nACGTAC\n");
	{
		MakeOpts Opts(In, Out, 2);
		optset_trunclabels = true;
		MakeWDB();
	}
	Windex Wx;
	Wx.FromFile(Out);
	EXPECT_STREQ(Wx.m_SeqDB->GetLabel(0), "b x t");
}

TEST_F(WdbFileTest, CommandFailures)
{
	const std::string Empty = ScratchPath("empty.fa");
	WriteFileText(Empty, "");
	EXPECT_EXIT({ MakeOpts Opts(DATA + "small.fa", "", 2); MakeWDB(); }, ExitedWithCode(1),
	  FatalMessage("Missing --makeindex or --output"));
	EXPECT_EXIT({ MakeOpts Opts(Empty, ScratchPath("x.wdb"), 2); MakeWDB(); }, ExitedWithCode(1),
	  FatalMessage("No seqs found"));
	EXPECT_EXIT({ opt_wdbinfo = DATA + "zero_magic.wdb"; WDBInfo(); }, ExitedWithCode(1),
	  FatalMessage(".wdb magic1 00000000 should be 0312de41 in " + DATA + "zero_magic.wdb"));
	EXPECT_EXIT({ opt_wdbinfo = ""; WDBInfo(); }, ExitedWithCode(1), FatalMessage("Missing --wdbinfo"));
	EXPECT_EXIT({ opt_wdbstats = ""; WDBStats(); }, ExitedWithCode(1), FatalMessage("Missing --wdbstats"));
}

// Each kind of damage ends the run with a message naming the file, before anything is
// allocated from a damaged size.
TEST_F(WdbFileTest, DamagedFiles)
{
	struct Case
	{
		const char *Name;
		std::string (*Damage)(std::string);
		const char *Message;	// "%s" stands for the file name
		bool Exact;
	};
	const Case Cases[] =
	{
		{ "interrupted", [](std::string s) { PutU32(s, 0, 0); return s; },
		  ".wdb magic1 00000000 should be 0312de41 in %s", true },
		{ "magic2", [](std::string s) { s[12] = 0x41; return s; },
		  ".wdb magic2 0312de41 should be 0312de42 in %s", true },
		{ "magic3", [](std::string s) { PutU32(s, OFF_MAGIC3, 7); return s; },
		  ".wdb magic3 00000007 should be 0312de43 in %s", true },
		{ "magic4", [](std::string s) { PutU32(s, OFF_MAGIC4, 0x0312DE43); return s; },
		  ".wdb magic4 0312de43 should be 0312de44 in %s", true },
		{ "word length 0", [](std::string s) { PutU32(s, OFF_WORDLENGTH, 0); return s; },
		  "Windex::Init, word length must be > 0 in %s", true },
		{ "word length beyond 32 bits", [](std::string s) { PutU32(s, OFF_WORDLENGTH, 17); return s; },
		  ".wdb word length 17 is too large in %s: 4^17 words do not fit in 32 bits", true },
		{ "word length of a 4^15 table", [](std::string s) { PutU32(s, OFF_WORDLENGTH, 15); return s; },
		  "Truncated .wdb file %s: word length 15 needs 4294967300 bytes of list sizes, 166 left", true },
		{ "size too large", [](std::string s) { PutU32(s, OFF_SIZE_AC, 1000); return s; },
		  "Truncated .wdb file %s: lists of 1006 entries and the sequence block need at least "
		  "4048 bytes, 98 left", true },
		{ "size of 2^32 - 1", [](std::string s) { PutU32(s, OFF_SIZE_AC, 0xFFFFFFFF); return s; },
		  "Truncated .wdb file %s: lists of 4294967301 entries and the sequence block need at "
		  "least 17179869228 bytes, 98 left", true },
		{ "sizes shifted", [](std::string s) { PutU32(s, OFF_SIZE_AA, 1); PutU32(s, OFF_SIZE_AC, 0); return s; },
		  "Bad .wdb file %s: the lists do not match the sequences (word AC of sequence 0 is not listed)", true },
		{ "entry beyond the sequences", [](std::string s) { PutU32(s, OFF_LIST_AC, 7); return s; },
		  "Bad .wdb file %s: the list of word 1 (AC) holds 7, beyond the 3 sequences of the file", true },
		{ "entry beyond the count, also beyond both strands", [](std::string s) { PutU32(s, OFF_LIST_AC, 0xFFFFFFFF); return s; },
		  "Bad .wdb file %s: the list of word 1 (AC) holds 4294967295, beyond the 3 sequences of the file", true },
		{ "entries out of order", [](std::string s) { PutU32(s, OFF_LIST_CG + 4, 0); return s; },
		  "Bad .wdb file %s: the list of word 6 (CG) is not in increasing order (0 after 0)", true },
		{ "entry naming the wrong sequence", [](std::string s) { PutU32(s, OFF_LIST_TA, 1); return s; },
		  "Bad .wdb file %s: the lists do not match the sequences (word TA of sequence 2 is not listed)", true },
		{ "sequence block magic", [](std::string s) { PutU32(s, OFF_SEQBLOCK, 0); return s; },
		  "SeqDB::FromFile, invalid header magics 00000000 005e0db2 in %s", true },
		{ "sequence count", [](std::string s) { PutU32(s, OFF_SEQBLOCK + 4, 1000000); return s; },
		  "truncated sequence block in %s", false },
		{ "cut in the lists", [](std::string s) { return s.substr(0, 100); },
		  "Truncated .wdb file %s: lists of 7 entries and the sequence block need at least 52 bytes, "
		  "16 left", true },
		{ "cut in the sequence block", [](std::string s) { return s.substr(0, 150); },
		  "truncated sequence block in %s", false },
		{ "cut in the header", [](std::string s) { return s.substr(0, 10); },
		  ".wdb file %s is too short (10 bytes) for its 16-byte header", true },
		{ "empty", [](std::string) { return std::string(); },
		  ".wdb file %s is too short (0 bytes) for its 16-byte header", true },
		{ "bytes after the end", [](std::string s) { return s + "xyz"; },
		  "Bad .wdb file %s: 3 bytes after the sequence block", true },
	};
	const std::string Good = ExpectedSmallWdb();
	unsigned k = 0;
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		const std::string Path = ScratchPath("damaged" + std::to_string(k++) + ".wdb");
		WriteFileText(Path, c.Damage(Good));
		std::string Msg = c.Message;
		Msg.replace(Msg.find("%s"), 2, Path);
		if (c.Exact)
			EXPECT_EXIT({ Windex Wx; Wx.FromFile(Path); }, ExitedWithCode(1), FatalMessage(Msg));
		else
			EXPECT_EXIT({ Windex Wx; Wx.FromFile(Path); }, ExitedWithCode(1), HasSubstr(Msg));
	}
}

// Random damage to both small files: every load either succeeds with an index that
// keeps its invariant (and that the seed engine can take and grow), or ends through a
// fatal error that names the file; never a crash.
TEST_F(WdbFileTest, FuzzedFilesLoadOrDieNamingTheFile)
{
	const std::string Goods[] = { ExpectedSmallWdb(), ReadFileText(DATA + "small_rev.wdb") };
	std::mt19937 Rng(2024);
	unsigned Loaded = 0, Refused = 0;
	for (unsigned Iter = 0; Iter < 300; ++Iter)
	{
		const std::string &Good = Goods[Iter%2];
		std::string Bytes = Good;
		switch (Rng() % 4)
		{
		case 0:
			for (unsigned k = 1 + Rng() % 3; k > 0; --k)
				Bytes[Rng() % Bytes.size()] ^= char(1 + Rng() % 255);
			break;
		case 1:
		{
			// A whole u32 field anywhere before the letters, set to a telling value.
			const size_t Pos = 4*(Rng() % ((Good.size() - 16)/4));
			const uint32_t Values[] = { 0, 1, 2, 3, 5, 6, 7, 15, 16, 0xFFFFFFFFu, 0x80000000u,
			  uint32_t(Rng()) };
			PutU32(Bytes, Pos, Values[Rng() % 12]);
			break;
		}
		case 2:
			// A list entry (after the 16 sizes and Magic3) set to a small index.
			PutU32(Bytes, 84 + 4*(Rng() % 7), Rng() % 8);
			break;
		default:
			Bytes.resize(Rng() % Bytes.size());
			break;
		}
		const std::string Path = ScratchPath("fuzz.wdb");
		const std::string ErrPath = ScratchPath("fuzz_wdb.err");
		WriteFileText(Path, Bytes);
		fflush(nullptr);
		pid_t Pid = fork();
		ASSERT_GE(Pid, 0);
		if (Pid == 0)
		{
			if (freopen(ErrPath.c_str(), "w", stderr) == nullptr)
				_exit(3);
			{
				Windex Wx;
				Wx.FromFile(Path);
				Wx.Validate();
			}
			opt_rev = (Iter%4 < 2);
			opt_slots = 0;
			opt_dbstep = 1;
			Ultra U;
			unsigned n;
			double L;
			U.FromWDB(Path, n, L);
			SeqData SD;
			SD.Label = "new";
			SD.Seq = (const byte *) "ACGTTGCA";
			SD.L = 8;
			if (U.AddSeed(SD) != U.m_SeedCount - 1)
				_exit(4);
			U.m_Windex->m_SeqDB = U.m_SeqDB;
			U.m_Windex->Validate();
			U.m_Windex->m_SeqDB = nullptr;
			SD.Clear(true);
			_exit(0);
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
			const size_t Fatal = Err.find("---Fatal error---\n");
			ASSERT_NE(Fatal, std::string::npos) << "case " << Iter << "\n" << Err;
			EXPECT_NE(Err.find(Path, Fatal), std::string::npos) << "case " << Iter << "\n" << Err;
			++Refused;
		}
	}
	EXPECT_GT(Loaded, 0u);
	EXPECT_GT(Refused, 0u);
}
