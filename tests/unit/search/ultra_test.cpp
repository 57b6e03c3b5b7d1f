// The seed engine: seeds from FASTA or from a .wdb file (whatever strands the file was
// built with), seeds added one by one after them, capacity growth, and the seeds
// output with and without ";size=N".
//
// Loading FASTA builds the scoring set-up, which sets the run-wide substitution
// matrix, so those tests run in a child process.

#include <gtest/gtest.h>

#include "child_checks.h"
#include "runtime/commands.h"
#include "runtime/myutils.h"
#include "search/ultra.h"
#include "seq/seqdb.h"
#include "test_helpers.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

using testing::ExitedWithCode;
using vxtest::ChildChecks;
using vxtest::ChildCmdLine;
using vxtest::FatalMessage;
using vxtest::ReadFileText;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

namespace
{

const byte *B(const char *s) { return (const byte *) s; }

std::string Str(const byte *p, unsigned L) { return std::string((const char *) p, L); }

std::string RevCompStr(const std::string &s)
{
	std::string r(s.size(), ' ');
	RevComp(B(s.c_str()), unsigned(s.size()), (byte *) &r[0]);
	return r;
}

// Options that the engine reads, restored afterwards.
struct EngineOpts
{
	bool Rev = opt_rev;
	unsigned W = opt_w, Slots = opt_slots, DbStep = opt_dbstep, MinSize = opt_minsize;
	bool WSet = optset_w;
	~EngineOpts()
	{
		opt_rev = Rev;
		opt_w = W;
		optset_w = WSet;
		opt_slots = Slots;
		opt_dbstep = DbStep;
		opt_minsize = MinSize;
	}
};

std::string FastaOf(const std::vector<std::pair<std::string, std::string>> &Recs)
{
	std::string t;
	for (const auto &r : Recs)
		t += ">" + r.first + "\n" + r.second + "\n";
	return t;
}

// A .wdb file of the records, built by --makewdb with w = 3 and step Step.
std::string MakeWdb(const std::string &Name, const std::string &Fasta, bool Rev,
  unsigned Step = 2)
{
	const std::string In = ScratchPath(Name + ".fa");
	const std::string Out = ScratchPath(Name + ".wdb");
	WriteFileText(In, Fasta);
	const std::string SavedIn = opt_makewdb, SavedOut = opt_output;
	const unsigned SavedW = opt_w, SavedMinLen = opt_minlen, SavedStep = opt_dbstep;
	const bool SavedWSet = optset_w, SavedRev = opt_rev, SavedTrunc = opt_trunclabels;
	opt_makewdb = In;
	opt_output = Out;
	opt_w = 3;
	optset_w = true;
	opt_minlen = 1;
	opt_dbstep = Step;
	opt_rev = Rev;
	MakeWDB();
	opt_makewdb = SavedIn;
	opt_output = SavedOut;
	opt_w = SavedW;
	optset_w = SavedWSet;
	opt_minlen = SavedMinLen;
	opt_dbstep = SavedStep;
	opt_rev = SavedRev;
	opt_trunclabels = SavedTrunc;
	return Out;
}

std::vector<std::pair<std::string, std::string>> RandomRecs(unsigned Seed, unsigned n)
{
	std::mt19937 Rng(Seed);
	std::vector<std::pair<std::string, std::string>> Recs;
	for (unsigned i = 0; i < n; ++i)
	{
		std::string s;
		const unsigned L = 1 + Rng() % 50;
		for (unsigned k = 0; k < L; ++k)
			s += "ACGTACGTacgtN"[Rng() % 13];
		Recs.push_back({ "r" + std::to_string(i), s });
	}
	return Recs;
}

// The seeds and every list of an engine, as text, for comparing two engines.
std::string Describe(const Ultra &U)
{
	std::string s = "seeds " + std::to_string(U.m_SeedCount) + "\n";
	for (unsigned i = 0; i < U.m_SeedCount; ++i)
		s += std::string(U.GetSeedLabel(i)) + " " + Str(U.GetSeedSeq(i), U.GetSeedLength(i)) + "\n";
	const Windex &Wx = *U.m_Windex;
	for (word_t Word = 0; Word < Wx.m_WordCount; ++Word)
	{
		if (Wx.m_Sizes[Word] == 0)
			continue;
		s += std::to_string(Word) + ":";
		for (arrsize_t k = 0; k < Wx.m_Sizes[Word]; ++k)
			s += " " + std::to_string(Wx.GetList(Word)[k]);
		s += "\n";
	}
	return s;
}

SeqData *View(SeqData &SD, const char *Label, const char *Seq)
{
	SD.Label = Label;
	SD.Seq = B(Seq);
	SD.L = unsigned(strlen(Seq));
	SD.Index = UINT_MAX;
	return &SD;
}

} // namespace

// Progress lines would only clutter the test output.
class UltraTest : public testing::Test
{
protected:
	bool m_SavedQuiet = opt_quiet;
	void SetUp() override { opt_quiet = true; }
	void TearDown() override { opt_quiet = m_SavedQuiet; }
};

TEST_F(UltraTest, HashedSlot)
{
	// h = b1, then h*m + b with m = 63689 x 378551, then x 378551 again, in 32 bits.
	const uint32_t m2 = uint32_t(63689u*378551u);
	const uint32_t m3 = uint32_t(m2*378551u);
	const uint32_t h2 = uint32_t(65u*m2 + 67u);
	EXPECT_EQ(GetWordSlot(B("AC"), 2, 1000003), h2 % 1000003);
	const uint32_t h3 = uint32_t(h2*m3 + 71u);
	EXPECT_EQ(GetWordSlot(B("ACG"), 3, 4294967291u), h3 % 4294967291u);
	EXPECT_EQ(GetWordSlot(B("A"), 1, 7), 65u % 7);
	// Raw bytes: case matters.
	EXPECT_NE(GetWordSlot(B("acg"), 3, 4294967291u), GetWordSlot(B("ACG"), 3, 4294967291u));
}

// Three records with --rev give six seeds, the odd ones reverse complements; the seed
// count and the letters count records; the seeds output writes the three records.
TEST_F(UltraTest, FromFastaWithRev)
{
	const std::string Fa = ScratchPath("three.fa");
	WriteFileText(Fa, ">x one\nACGTTGCAAC\n>y\nGGGATC\n>z\nTTTTACG\n");
	const std::string Out = ScratchPath("three_seeds.fa");
	EXPECT_IN_CHILD([&Fa, &Out](ChildChecks &C)
	{
		ChildCmdLine({ "--rev", "--minlen", "1" });
		Ultra U;
		unsigned SeedCount;
		double TotalLetters;
		C.True(U.FromFasta(Fa, SeedCount, TotalLetters), "nucleotide");
		C.Eq(SeedCount, 3u, "records");
		C.Eq(TotalLetters, 23.0, "letters of the records");
		C.Eq(U.m_SeedCount, 6u, "seeds");
		C.Eq(std::string(U.GetSeedLabel(3)), std::string("y"), "label of a reverse seed");
		C.Eq(Str(U.GetSeedSeq(1), U.GetSeedLength(1)), RevCompStr("ACGTTGCAAC"), "seed 1");
		C.Eq(Str(U.GetSeedSeq(5), U.GetSeedLength(5)), std::string("CGTAAAA"), "seed 5");
		C.Eq(U.m_Windex->m_WordLength, 8u, "default word length");
		C.Eq(U.m_SeqDB->m_Name, Fa, "set name");
		U.SeedsToFasta(Out, nullptr);
		C.Eq(ReadFileText(Out), std::string(">x one\nACGTTGCAAC\n>y\nGGGATC\n>z\nTTTTACG\n"),
		  "seeds output");
	});
}

// Both strands of a FASTA set loaded at once give the lists that adding each record and
// its reverse complement seed by seed gives, for several word lengths; seeds added
// afterwards (clustering against the set) keep them equal.
TEST_F(UltraTest, FromFastaBothStrandsMatchesSeedBySeed)
{
	for (unsigned Trial = 0; Trial < 6; ++Trial)
	{
		const auto Recs = RandomRecs(40 + Trial, 30);
		const std::string Fa = ScratchPath("both_" + std::to_string(Trial) + ".fa");
		WriteFileText(Fa, FastaOf(Recs));
		const unsigned w = 2 + Trial;
		SCOPED_TRACE("w " + std::to_string(w));
		EXPECT_IN_CHILD([&](ChildChecks &C)
		{
			ChildCmdLine({ "--rev", "--w", std::to_string(w), "--minlen", "1" });
			Ultra Loaded;
			unsigned n;
			double L;
			Loaded.FromFasta(Fa, n, L);
			Ultra Grown;
			Grown.InitEmpty(true);
			SeqData SD;
			for (const auto &r : Recs)
			{
				Grown.AddSeed(*View(SD, r.first.c_str(), r.second.c_str()));
				Grown.AddRevCompSeed(*View(SD, r.first.c_str(), r.second.c_str()));
			}
			C.Eq(Describe(Loaded), Describe(Grown), "seeds and lists");
			for (const char *Extra : { "ACGTTGCAACGT", "TTTTTTTTTT", "GATTACA" })
			{
				Loaded.AddSeed(*View(SD, "new", Extra));
				Grown.AddSeed(*View(SD, "new", Extra));
			}
			C.Eq(Describe(Loaded), Describe(Grown), "after three more seeds");
			SD.Clear(true);
		});
	}
}

// A .wdb file is read into the same engine that loading its FASTA gives, whichever
// strands the file holds and whichever --rev the run has: a forward file read with
// --rev gets its reverse-complement seeds on load (made from its forward lists with
// step 1, from the reverse complements otherwise), a both-strands file read with
// --norev keeps its forward seeds.
TEST_F(UltraTest, FromWdbMatchesFromFasta)
{
	const auto Recs = RandomRecs(3, 25);
	const std::string Fa = ScratchPath("match.fa");
	WriteFileText(Fa, FastaOf(Recs));
	for (unsigned Step : { 1u, 2u })
	{
		const std::string Tag = "_step" + std::to_string(Step);
		const std::string FwdFile = MakeWdb("match_fwd" + Tag, FastaOf(Recs), false, Step);
		const std::string BothFile = MakeWdb("match_both" + Tag, FastaOf(Recs), true, Step);
		for (int RunRev = 0; RunRev < 2; ++RunRev)
			for (const std::string *File : { &FwdFile, &BothFile })
			{
				SCOPED_TRACE(*File + (RunRev ? " --rev" : " --norev"));
				EXPECT_IN_CHILD([&](ChildChecks &C)
				{
					ChildCmdLine({ RunRev ? "--rev" : "--norev", "--w", "3", "--dbstep",
					  std::to_string(Step), "--minlen", "1" });
					Ultra FromFa;
					unsigned n1;
					double L1;
					FromFa.FromFasta(Fa, n1, L1);
					Ultra FromWdb;
					unsigned n2;
					double L2;
					FromWdb.FromWDB(*File, n2, L2);
					C.Eq(n2, n1, "records");
					C.Eq(L2, L1, "letters");
					C.Eq(FromWdb.m_IsNucleo, true, "alphabet");
					C.Eq(Describe(FromWdb), Describe(FromFa), "seeds and lists");
					C.Eq(FromWdb.m_Windex->m_SeqDB, (SeqDB *) nullptr, "the engine owns the set");
				});
			}
	}
}

// A seed set loaded from a file grows: new seeds go after the library's.
TEST_F(UltraTest, WdbSeedSetGrows)
{
	EngineOpts Saved;
	opt_rev = false;
	opt_dbstep = 1;
	opt_slots = 0;
	Ultra U;
	unsigned n;
	double L;
	U.FromWDB(TEST_DATA_DIR "/wdb/small.wdb", n, L);
	ASSERT_EQ(U.m_SeedCount, 3u);
	EXPECT_EQ(L, 16.0);
	SeqData SD;
	EXPECT_EQ(U.AddSeed(*View(SD, "d", "GGTTAC")), 3u);
	EXPECT_EQ(U.AddSeed(*View(SD, "e", "CGCGA")), 4u);
	EXPECT_EQ(U.m_SeedCount, 5u);
	EXPECT_STREQ(U.GetSeedLabel(3), "d");
	EXPECT_EQ(Str(U.GetSeedSeq(4), U.GetSeedLength(4)), "CGCGA");
	// d: GG GT TT TA; e: CG GC CG.
	const Windex &Wx = *U.m_Windex;
	auto Has = [&Wx](word_t Word, seqindex_t e)
	{
		for (arrsize_t k = 0; k < Wx.m_Sizes[Word]; ++k)
			if (Wx.GetList(Word)[k] == e)
				return true;
		return false;
	};
	EXPECT_TRUE(Has(10, 3) && Has(11, 3) && Has(15, 3) && Has(12, 3));
	EXPECT_EQ(Wx.m_Sizes[6], 3u);	// CG: a, b, e
	EXPECT_TRUE(Has(6, 4) && Has(9, 4));
	U.m_Windex->m_SeqDB = U.m_SeqDB;
	EXPECT_EQ(U.m_Windex->Validate(), 5u);
	U.m_Windex->m_SeqDB = nullptr;
	SD.Clear(true);
}

TEST_F(UltraTest, WdbRefusals)
{
	EXPECT_EXIT({ opt_slots = 1000; opt_w = 3; opt_wdb = TEST_DATA_DIR "/wdb/small.wdb";
	  RefuseSearchOptions(); }, ExitedWithCode(1),
	  FatalMessage("--slots cannot be used with --wdb " TEST_DATA_DIR "/wdb/small.wdb, a .wdb "
	  "index is not hashed"));
	EXPECT_EXIT({ opt_slots = 0; Ultra U; unsigned n; double L;
	  U.FromWDB(TEST_DATA_DIR "/wdb/zero_magic.wdb", n, L); }, ExitedWithCode(1),
	  FatalMessage(".wdb magic1 00000000 should be 0312de41 in " TEST_DATA_DIR "/wdb/zero_magic.wdb"));
}

// Hashed mode without a word length is refused before any record is read.
TEST_F(UltraTest, HashedNeedsWordLength)
{
	const std::string Fa = ScratchPath("hashed.fa");
	WriteFileText(Fa, ">x\nACGTACGTACGTACGTACGTACGTACGTACGTAC\n");
	EXPECT_EXIT(
	  {
		ChildCmdLine({ "--slots", "1000" });
		Ultra U;
		unsigned n;
		double L;
		U.FromFasta(Fa, n, L);
	  }, ExitedWithCode(1), FatalMessage("--slots requires --w of at least 1"));
}

// Seeds added one by one to an empty engine: indexes in order, words with --dbstep,
// hashed seeds with non-overlapping windows and repeats.
TEST_F(UltraTest, AddSeedsOneByOne)
{
	EXPECT_IN_CHILD([](ChildChecks &C)
	{
		ChildCmdLine({ "--w", "2", "--dbstep", "2" });
		Ultra U;
		U.InitEmpty(true);
		C.Eq(U.m_SeedCount, 0u, "empty");
		SeqData SD;
		C.Eq(U.AddSeed(*View(SD, "s0", "ACGTAC")), 0u, "first");
		C.Eq(U.AddSeed(*View(SD, "s1", "ACAC")), 1u, "second");
		// Step 2 on ACGTAC: positions 0 and 2 (AC, GT); on ACAC: position 0 (AC).
		const Windex &Wx = *U.m_Windex;
		C.Eq(Wx.m_Sizes[1], 2u, "AC lists both");
		C.Eq(Wx.m_Sizes[11], 1u, "GT");
		C.Eq(Wx.m_Sizes[6], 0u, "CG at position 1 not taken");
		C.Eq(U.m_QueryWordStep, 2u, "the new seed's words are the current query's");
		C.Eq(std::string(U.GetSeedLabel(1)), std::string("s1"), "label");
		SD.Clear(true);
	});
	EXPECT_IN_CHILD([](ChildChecks &C)
	{
		ChildCmdLine({ "--w", "3", "--slots", "101" });
		Ultra U;
		U.InitEmpty(true);
		C.True(U.IsHashed(), "hashed");
		SeqData SD;
		// Windows at 0, 3, 6 below L - w = 8: ACG ACG ACG; the one at 9 is not taken.
		U.AddSeed(*View(SD, "h", "ACGACGACGACG"));
		const unsigned Slot = GetWordSlot(B("ACG"), 3, 101);
		C.Eq(U.m_Windex->m_Sizes[Slot], 3u, "repeats kept");
		unsigned Total = 0;
		for (unsigned s = 0; s < 101; ++s)
			Total += U.m_Windex->m_Sizes[s];
		C.Eq(Total, 3u, "three windows");
		U.AddSeed(*View(SD, "short", "ACG"));
		C.Eq(U.m_SeedCount, 2u, "a seed of w letters is a seed without words");
		SD.Clear(true);
	});
}

// 0 seeds + 16 + 10000 at the first query; the next growth when the seed count
// reaches 10000, to 20016.
TEST_F(UltraTest, Capacity)
{
	EngineOpts Saved;
	opt_rev = false;
	opt_dbstep = 1;
	opt_slots = 0;
	Ultra U;
	unsigned n;
	double L;
	U.FromWDB(TEST_DATA_DIR "/wdb/small.wdb", n, L);
	U.Clear();
	EXPECT_EQ(U.m_SeedCount, 0u);
	EXPECT_EQ(U.m_SeqDB->GetSeqCount(), 0u);
	EXPECT_EQ(U.m_Windex->m_Sizes[6], 0u);
	SeqData SD;
	U.SetQuery(*View(SD, "q", "ACGT"));
	EXPECT_EQ(U.m_MaxSeedCount, 10016u);
	for (unsigned i = 0; i < 10000; ++i)
		U.AddSeed(*View(SD, "s", "ACGT"));
	EXPECT_EQ(U.m_MaxSeedCount, 10016u);
	U.SetQuery(*View(SD, "q", "ACGT"));
	EXPECT_EQ(U.m_MaxSeedCount, 20016u);
	EXPECT_EQ(U.m_Windex->m_Sizes[1], 10000u);
	SD.Clear(true);

	// A capacity beyond 32 bits is refused before anything is allocated.
	EXPECT_EXIT({ Ultra V; V.AllocSeedCount(UINT_MAX - 9999); }, ExitedWithCode(1),
	  FatalMessage("Ultra::AllocSeedCount(4294957296), too many seeds"));
}

TEST_F(UltraTest, SeedLabelsWithSizes)
{
	EngineOpts Saved;
	opt_rev = false;
	opt_w = 2;
	optset_w = true;
	opt_slots = 0;
	opt_minsize = 0;
	struct Case
	{
		const char *Label;
		// UINT64_MAX: no size.
		uint64_t Size;
		const char *Want;
	};
	const Case Cases[] =
	{
		{ "x", UINT64_MAX, ">x\n" },
		{ "x", 7, ">x;size=7\n" },
		{ "x;size=2;", 7, ">x;size=7\n" },
		{ "a;size=5;b=1", 9, ">a;b=1;size=9\n" },
		{ "a;size=5;b=1;", 9, ">a;b=1;size=9\n" },
		{ "a;size=5", 9, ">a;size=9\n" },
		{ "a;b=1;", 3, ">a;b=1;;size=3\n" },
		// Abundance totals are 64-bit.
		{ "big", 5000000000ull, ">big;size=5000000000\n" },
	};
	Ultra U;
	unsigned n;
	double L;
	U.FromWDB(TEST_DATA_DIR "/wdb/small.wdb", n, L);
	SeqData SD;
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Label);
		const unsigned Seed = U.AddSeed(*View(SD, c.Label, "AC"));
		const std::string Path = ScratchPath("seed.fa");
		FILE *f = CreateStdioFile(Path);
		U.SeedToFasta(f, Seed, c.Size != UINT64_MAX, c.Size);
		CloseStdioFile(f);
		EXPECT_EQ(ReadFileText(Path), std::string(c.Want) + "AC\n");
	}

	// 200 letters: lines of 80, 80 and 40.
	const std::string Long(200, 'G');
	const unsigned Seed = U.AddSeed(*View(SD, "long", Long.c_str()));
	const std::string Path = ScratchPath("long.fa");
	FILE *f = CreateStdioFile(Path);
	U.SeedToFasta(f, Seed, false, 0);
	CloseStdioFile(f);
	EXPECT_EQ(ReadFileText(Path), ">long\n" + std::string(80, 'G') + "\n" + std::string(80, 'G') +
	  "\n" + std::string(40, 'G') + "\n");
	SD.Clear(true);
}

TEST_F(UltraTest, SeedsOutput)
{
	EngineOpts Saved;
	opt_dbstep = 1;
	opt_slots = 0;
	const std::string Out = ScratchPath("seeds.fa");

	opt_rev = false;
	Ultra U;
	unsigned n;
	double L;
	U.FromWDB(TEST_DATA_DIR "/wdb/small.wdb", n, L);
	U.SeedsToFasta("", nullptr);
	std::vector<uint64_t> Sizes = { 4, 1, 2 };
	opt_minsize = 2;
	U.SeedsToFasta(Out, &Sizes);
	EXPECT_EQ(ReadFileText(Out), ">a;size=4\nACGTA\n>c;size=2\nTANAC\n");
	opt_minsize = 0;
	U.SeedsToFasta(Out, nullptr);
	EXPECT_EQ(ReadFileText(Out), ">a\nACGTA\n>b\nggcgcA\n>c\nTANAC\n");

	// With --rev there is one size per forward seed (cluster s/2), and the reverse
	// seeds are not written.
	opt_rev = true;
	Ultra R;
	R.FromWDB(TEST_DATA_DIR "/wdb/small.wdb", n, L);
	ASSERT_EQ(R.m_SeedCount, 6u);
	R.SeedsToFasta(Out, &Sizes);
	EXPECT_EQ(ReadFileText(Out), ">a;size=4\nACGTA\n>b;size=1\nggcgcA\n>c;size=2\nTANAC\n");

	EXPECT_EXIT({ opt_rev = false; std::vector<uint64_t> Two(2, 1);
	  U.SeedsToFasta(Out, &Two); }, ExitedWithCode(1), FatalMessage("SeedsToFasta: n=2, seeds=3"));
	EXPECT_EXIT({ opt_rev = true; std::vector<uint64_t> Six(6, 1);
	  R.SeedsToFasta(Out, &Six); }, ExitedWithCode(1), FatalMessage("SeedsToFasta: n=6, seeds=3"));
}

TEST_F(UltraTest, SeedViews)
{
	EngineOpts Saved;
	opt_rev = true;
	opt_dbstep = 1;
	opt_slots = 0;
	Ultra U;
	unsigned n;
	double L;
	U.FromWDB(TEST_DATA_DIR "/wdb/small.wdb", n, L);
	SeqData SD;
	U.GetSeedSeqData(3, SD);
	EXPECT_STREQ(SD.Label, "b");
	EXPECT_EQ(Str(SD.Seq, SD.L), "TGCGCC");
	EXPECT_EQ(SD.Index, 3u);
	EXPECT_TRUE(SD.Nucleo);
	EXPECT_FALSE(SD.RevComp);
	SD.Clear(true);
	U.InitSeedSeqData(4, SD);
	EXPECT_STREQ(SD.Label, "c");
	EXPECT_FALSE(SD.Nucleo);
	SD.Clear(true);
	EXPECT_EXIT({ U.GetSeedLabel(6); }, ExitedWithCode(1),
	  vxtest::HasSubstr("assert failed: SeedIndex < m_SeedCount"));
}

// The pair step's HSP finder is loaded with the heuristics' word length when
// --fastalign is on, and left unloaded (never with k = 0) when it is off.
TEST_F(UltraTest, HSPFinderFollowsFastAlign)
{
	const std::string Fa = ScratchPath("finder.fa");
	WriteFileText(Fa, ">a\nACGTTGCAACGGATCC\n");
	for (const char *FastAlign : { "--fastalign", "--nofastalign" })
	{
		EXPECT_IN_CHILD([&Fa, FastAlign](ChildChecks &C)
		{
			ChildCmdLine({ FastAlign, "--minlen", "1" });
			Ultra U;
			unsigned SeedCount;
			double TotalLetters;
			U.FromFasta(Fa, SeedCount, TotalLetters);
			const bool On = (std::string(FastAlign) == "--fastalign");
			C.Eq(U.m_HSPFinder.m_WordLength, On ? 5u : 0u, "finder word length");
		});
	}
}
