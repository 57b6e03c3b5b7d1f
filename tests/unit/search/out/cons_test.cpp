// Consensus sequences: the profiles of small clusters counted by hand, the consensus
// they give, the abundance cap and the 16-bit counters, --minsize and --sizeout, the
// --consalns blocks, the fatal paths, and the star-alignment consensus.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "align/alndata.h"
#include "align/global/globalalign.h"
#include "assert_matcher.h"
#include "dp_test_helpers.h"
#include "runtime/myutils.h"
#include "search/out/cons.h"
#include "search/out/hitout.h"
#include "seq/seqdb.h"
#include "test_helpers.h"

using testing::ExitedWithCode;
using vxtest::AssertFailure;
using vxtest::FatalMessage;
using vxtest::ReadFileText;
using vxtest::Restorer;
using vxtest::ScratchPath;

namespace
{

struct TestSeq
{
	std::string Label;
	std::string Letters;
	SeqData SD;

	TestSeq(const std::string &Lab, const std::string &Seq, unsigned Index, bool Nucleo = true)
	  : Label(Lab), Letters(Seq)
	{
		SD.Label = Label.c_str();
		SD.Seq = (const byte *) Letters.data();
		SD.L = unsigned(Letters.size());
		SD.Index = Index;
		SD.Nucleo = Nucleo;
	}
};

class ConsTest : public testing::Test
{
protected:
	Restorer R;
	SeqDB Seeds;
	std::string ConsPath;

	void SetUp() override
	{
		R.Save(opt_consout);
		R.Save(opt_consalns);
		R.Save(opt_maxaccepts);
		R.Save(opt_minsize);
		R.Save(opt_sizeout);
		R.Save(opt_cons_termgaps);
		ConsPath = ScratchPath("test.cons");
		opt_consout = ConsPath;
		opt_consalns.clear();
		opt_maxaccepts = 1;
		opt_minsize = 0;
		opt_sizeout = false;
		opt_cons_termgaps = false;
		Seeds.Init(true);
	}

	void TearDown() override { ConsFree(); }

	// Adds a seed to the set and gives it its profile.
	void AddSeed(const std::string &Label, const std::string &Letters)
	{
		const unsigned Index = Seeds.AddSeq(Label.c_str(), (const byte *) Letters.data(),
		  unsigned(Letters.size()));
		ConsAlloc(Index);
	}

	// A member aligned globally to seed SeedIndex by Path joins its profile.
	void AddMember(const std::string &Label, const std::string &Letters,
	  unsigned SeedIndex, const std::string &Path)
	{
		const TestSeq M(Label, Letters, 100);
		TestSeq S(Seeds.GetLabel(SeedIndex), std::string((const char *) Seeds.GetSeq(SeedIndex),
		  Seeds.GetSeqLength(SeedIndex)), SeedIndex);
		AlnData AD;
		PathToAD(M.SD, S.SD, Path.c_str(), AD);
		ConsAdd(AD);
	}

	std::string Consensus(unsigned SeedIndex)
	{
		std::string s;
		GetProfileConsensus(SeedIndex, s);
		return s;
	}
};

// Nucleotide codes: A 0, C 1, G 2, T 3; row 4 is the gap row (letter table) or the
// insertion row (insertion table).
const unsigned A_ = 0, C_ = 1, G_ = 2, T_ = 3, GAP = 4;

TEST_F(ConsTest, SeedWithIdenticalMembers)
{
	opt_sizeout = true;
	ConsInit(&Seeds);
	AddSeed("s0", "ACGT");
	for (const char *Label : { "m1", "m2", "m3" })
		AddMember(Label, "ACGT", 0, "MMMM");
	EXPECT_EQ(g_ProfileSizes[0], 4u);
	EXPECT_EQ(GetProfileCount(0, false, A_, 0), 4u);
	EXPECT_EQ(GetProfileCount(0, false, C_, 1), 4u);
	EXPECT_EQ(GetProfileCount(0, false, G_, 2), 4u);
	EXPECT_EQ(GetProfileCount(0, false, T_, 3), 4u);
	EXPECT_EQ(GetProfileCount(0, false, T_, 4), 0u);
	ConsToFasta();
	EXPECT_EQ(ReadFileText(ConsPath), ">Cluster0;size=4\nACGT\n");
}

// Members lacking the seed's third letter remove it only when their abundance is
// above the seed's.
struct GapCase
{
	const char *Why;
	const char *SeedLabel;
	std::vector<std::string> MemberLabels;
	const char *Expected;
};

const GapCase GapCases[] =
{
	{ "members outweigh the seed", "s;size=2", { "m;size=3" }, "ACTA" },
	{ "two members of 1 against a seed of 1", "s", { "m1", "m2" }, "ACTA" },
	{ "a tie keeps the letter (lowest row wins)", "s;size=2", { "m1", "m2" }, "ACGTA" },
	{ "the seed outweighs the members", "s;size=2", { "m" }, "ACGTA" },
};

TEST_F(ConsTest, MissingSeedLetterRemovedByAbundance)
{
	for (const GapCase &c : GapCases)
	{
		SCOPED_TRACE(c.Why);
		ConsFree();
		Seeds.Init(true);
		ConsInit(&Seeds);
		AddSeed(c.SeedLabel, "ACGTA");
		unsigned Total = g_ProfileSizes[0];
		for (const std::string &Label : c.MemberLabels)
		{
			AddMember(Label, "ACTA", 0, "MMIMM");
			Total += GetSizeFromLabel(Label, 1);
		}
		EXPECT_EQ(g_ProfileSizes[0], Total);
		EXPECT_EQ(GetProfileCount(0, false, GAP, 2) + GetProfileCount(0, false, G_, 2), Total);
		EXPECT_EQ(Consensus(0), c.Expected);
	}
}

// One count per insertion run, at the seed position the run comes before; the path
// start counts as an M column; a run that starts with a letter outside the alphabet is
// not counted. Insertions never add letters to the consensus.
struct InsertCase
{
	const char *Why;
	const char *Member;
	const char *Path;
	std::vector<unsigned> Expected;	// insertion row at seed positions 0..4
	const char *Cons;
};

const InsertCase InsertCases[] =
{
	{ "one run of two", "ACTTGT", "MMDDMM", { 0, 0, 1, 0, 0 }, "ACGT" },
	{ "two runs, either case", "AaCGggT", "MDMMDDM", { 0, 1, 0, 1, 0 }, "ACGT" },
	{ "leading run", "TTACGT", "DDMMMM", { 1, 0, 0, 0, 0 }, "ACGT" },
	{ "trailing run", "ACGTA", "MMMMD", { 0, 0, 0, 0, 1 }, "ACGT" },
	// The member (abundance 3) also lacks the seed's G, which it outweighs.
	{ "run after an I column is not counted", "ACAT", "MMIDM", { 0, 0, 0, 0, 0 }, "ACT" },
	{ "run starting with N is not counted", "ACNAGT", "MMDDMM", { 0, 0, 0, 0, 0 }, "ACGT" },
};

TEST_F(ConsTest, InsertionRunsCountedOnce)
{
	for (const InsertCase &c : InsertCases)
	{
		SCOPED_TRACE(c.Why);
		ConsFree();
		Seeds.Init(true);
		ConsInit(&Seeds);
		AddSeed("s", "ACGT");
		AddMember("m;size=3", c.Member, 0, c.Path);
		for (unsigned k = 0; k <= 4; ++k)
		{
			EXPECT_EQ(GetProfileCount(0, true, GAP, k), 3*c.Expected[k]) << "position " << k;
			for (unsigned Row = 0; Row < GAP; ++Row)
				EXPECT_EQ(GetProfileCount(0, true, Row, k), 0u);
		}
		EXPECT_EQ(Consensus(0), c.Cons);
	}
}

// Mismatching members change the winning letter; an N in the member adds nothing.
TEST_F(ConsTest, MajorityLetterAndWildcards)
{
	ConsInit(&Seeds);
	AddSeed("s", "ACGT");
	AddMember("m1", "ACCT", 0, "MMMM");
	AddMember("m2", "ACCN", 0, "MMMM");
	EXPECT_EQ(GetProfileCount(0, false, C_, 2), 2u);
	EXPECT_EQ(GetProfileCount(0, false, G_, 2), 1u);
	EXPECT_EQ(GetProfileCount(0, false, T_, 3), 2u);
	EXPECT_EQ(Consensus(0), "ACCT");
	EXPECT_EQ(g_ProfileSizes[0], 3u);
}

// The cap: a member whose abundance would take the cluster past 32766 is not added.
// The test is done in 64 bits, so an abundance near 2^32 cannot wrap under it.
TEST_F(ConsTest, AbundanceCap)
{
	ConsInit(&Seeds);
	AddSeed("s", "ACGT");
	AddMember("big;size=40000", "AGGT", 0, "MMMM");
	AddMember("huge;size=4294967295", "AGGT", 0, "MMMM");
	EXPECT_EQ(g_ProfileSizes[0], 1u);
	EXPECT_EQ(GetProfileCount(0, false, G_, 1), 0u);
	EXPECT_EQ(Consensus(0), "ACGT");
	// Up to the cap exactly is still added.
	AddMember("m;size=32765", "AGGT", 0, "MMMM");
	EXPECT_EQ(g_ProfileSizes[0], 32766u);
	EXPECT_EQ(GetProfileCount(0, false, G_, 1), 32765u);
	AddMember("one", "AGGT", 0, "MMMM");
	EXPECT_EQ(g_ProfileSizes[0], 32766u);
	EXPECT_EQ(Consensus(0), "AGGT");
}

// A seed's own abundance may exceed the 16-bit range: its counters saturate.
TEST_F(ConsTest, SeedCountersSaturate)
{
	ConsInit(&Seeds);
	AddSeed("s;size=70000", "AC");
	EXPECT_EQ(g_ProfileSizes[0], 70000u);
	EXPECT_EQ(GetProfileCount(0, false, A_, 0), 65535u);
	AddSeed("t;size=65535", "G");
	EXPECT_EQ(GetProfileCount(1, false, G_, 0), 65535u);
	EXPECT_EQ(Consensus(0), "AC");
}

TEST_F(ConsTest, MinsizeAndLabels)
{
	opt_minsize = 2;
	ConsInit(&Seeds);
	AddSeed("s0", "ACGT");
	AddSeed("s1", "GGCC");
	AddSeed("s2;size=2", "TTAA");
	AddMember("m", "GGCC", 1, "MMMM");
	ConsToFasta();
	EXPECT_EQ(ReadFileText(ConsPath), ">Cluster1\nGGCC\n>Cluster2\nTTAA\n");
}

// The per-seed arrays grow past their first block with the profiles intact; the
// consensus is written 80 letters a line.
TEST_F(ConsTest, ManySeedsAndLongConsensus)
{
	ConsInit(&Seeds);
	for (unsigned i = 0; i < 10003; ++i)
		AddSeed("s", i % 2 ? "C" : "A");
	const std::string Long(100, 'G');
	AddSeed("long", Long);
	EXPECT_EQ(g_ProfileCount, 10004u);
	EXPECT_EQ(Consensus(0), "A");
	EXPECT_EQ(Consensus(10001), "C");
	EXPECT_EQ(Consensus(10002), "A");
	EXPECT_EQ(GetProfileCount(0, false, A_, 0), 1u);
	ConsToFasta();
	const std::string Text = ReadFileText(ConsPath);
	const std::string Tail = ">Cluster10002\nA\n>Cluster10003\n" + std::string(80, 'G') + "\n"
	  + std::string(20, 'G') + "\n";
	ASSERT_GE(Text.size(), Tail.size());
	EXPECT_EQ(Text.substr(Text.size() - Tail.size()), Tail);
}

// Without --consout nothing is kept.
TEST_F(ConsTest, OffWithoutConsout)
{
	opt_consout.clear();
	ConsInit(&Seeds);
	EXPECT_EQ(g_ConsSeedDB, nullptr);
	Seeds.AddSeq("s", (const byte *) "ACGT", 4);
	ConsAlloc(0);
	ConsAlloc(7);
	EXPECT_EQ(g_ProfileCount, 0u);
	AddMember("m", "ACGT", 0, "MMMM");
	ConsToFasta();
	EXPECT_EQ(g_ProfileCount, 0u);
}

TEST_F(ConsTest, FatalPaths)
{
	// --maxaccepts must be exactly 1: 0 means no limit, and a member would then count
	// in several profiles.
	for (unsigned MaxAccepts : { 2u, 0u })
		EXPECT_EXIT({ opt_maxaccepts = MaxAccepts; ConsInit(&Seeds); }, ExitedWithCode(1),
		  FatalMessage("--consout not supported if --maxaccepts > 1")) << MaxAccepts;
	EXPECT_EXIT({ ConsInit(&Seeds); Seeds.AddSeq("a", (const byte *) "A", 1);
	  Seeds.AddSeq("b", (const byte *) "C", 1); ConsAlloc(1); }, ExitedWithCode(1),
	  FatalMessage("ConsAlloc 1, 0"));
	EXPECT_EXIT({ ConsInit(&Seeds); AddSeed("s", "ACGT"); opt_cons_termgaps = true;
	  AddMember("m", "ACGT", 0, "MMMM"); }, ExitedWithCode(1),
	  FatalMessage("--cons_termgaps not supported in this build"));
	EXPECT_EXIT({ ConsInit(&Seeds); AddSeed("s", "ACGT"); Seeds.AddSeq("x", (const byte *) "ACGT", 4);
	  AddMember("m", "ACGT", 1, "MMMM"); },
	  ExitedWithCode(1), AssertFailure("cons", "SeedIndex < g_ProfileCount"));
}

// ---- --consalns ----

class ConsAlnsTest : public ConsTest
{
protected:
	dptest::TestMatrix Nuc;
	dptest::FreshMatrixScope FreshMx;
	float **SavedSubstMx = g_SubstMx;

	void SetUp() override
	{
		ConsTest::SetUp();
		R.Save(opt_fastalign); R.Save(opt_band); R.Save(opt_minhsp);
		R.Save(opt_xdrop_u); R.Save(opt_xdrop_g); R.Save(opt_xdrop_ug);
		R.Save(opt_xdrop_nw); R.Save(opt_id); R.Save(opt_match); R.Save(opt_mismatch);
		opt_band = 16;
		opt_minhsp = 32;
		opt_xdrop_u = 16;
		opt_xdrop_g = 32;
		opt_xdrop_ug = 16;
		opt_xdrop_nw = 16;
		opt_id = 0;
		opt_match = 1;
		opt_mismatch = -2;
		opt_consalns = ScratchPath("test.consalns");
		Nuc.SetNucleo(1, -2);
	}

	void TearDown() override
	{
		ConsTest::TearDown();
		ResetGlobalAln();
		g_SubstMx = SavedSubstMx;
	}

	// The shared aligner set up from the options, scoring +1/-2.
	void SetUpAligner(bool FastAlign)
	{
		opt_fastalign = FastAlign;
		ResetGlobalAln();
		if (g_SubstMx == nullptr)
			g_SubstMx = Nuc.Rows;
		InitGlobalAln(true);
		g_GlobalAP.SubstMx = Nuc.Rows;
	}
};

// A seed whose eleventh letter is missing from its members: the block shows the seed
// as it is and the consensus with a gap there.
TEST_F(ConsAlnsTest, BlockOfSeedAndConsensus)
{
	SetUpAligner(false);
	ConsInit(&Seeds);
	AddSeed("s0", "GCTAAAGACTATTGCATAGC");
	AddMember("m;size=2", "GCTAAAGACTTTGCATAGC", 0, std::string(10, 'M') + "I" +
	  std::string(9, 'M'));
	AddSeed("s1", "GGGG");
	ConsToFasta();
	EXPECT_EQ(ReadFileText(ConsPath), ">Cluster0\nGCTAAAGACTTTGCATAGC\n>Cluster1\nGGGG\n");
	EXPECT_EQ(ReadFileText(opt_consalns),
	  ">s0\nGCTAAAGACTATTGCATAGC\n>Cluster0\nGCTAAAGACT-TTGCATAGC\n"
	  ">s1\nGGGG\n>Cluster1\nGGGG\n");
}

// An empty consensus (every seed letter lost) still gets its block.
TEST_F(ConsAlnsTest, EmptyConsensus)
{
	SetUpAligner(false);
	opt_sizeout = true;
	ConsInit(&Seeds);
	AddSeed("s0", "AC");
	AddMember("m;size=5", "", 0, "II");
	ConsToFasta();
	EXPECT_EQ(ReadFileText(ConsPath), ">Cluster0;size=6\n");
	EXPECT_EQ(ReadFileText(opt_consalns), ">s0\nAC\n>Cluster0;size=6\n--\n");
}

// With the HSP-seeded aligner the consensus of every cluster lies in the same buffer
// with the same length; the views carry no index (UINT_MAX), so the shared aligner
// indexes each pair afresh and the second block is that of the second cluster.
TEST_F(ConsAlnsTest, SeededAlignerNeverReusesAStaleSequence)
{
	const std::string S1 = "GCTAAAGACAATTACATAACATACACGTCAGCACGAAACTTGTTGGCCCAGTGTGAATCG";
	const std::string M1 = "GCTAAAGACAATTACATAACATACACGTCACACGAAACTTGTTGGCCCAGTGTGAATCG";
	const std::string R1 = "GCTAAAGACAATTACATAACATACACGTCA-CACGAAACTTGTTGGCCCAGTGTGAATCG";
	const std::string S2 = "CTTAAGGGTTAAGTAAGTGTGATGCATACGCCTTTACTTGCTGTGTCCACCCCATCGGAC";
	const std::string M2 = "CTTAAGGGTTAAGTAAGTGTGTGCATACGCCTTTACTTGCTGTGTCCACCCCATCGGAC";
	const std::string R2 = "CTTAAGGGTTAAGTAAGTGTG-TGCATACGCCTTTACTTGCTGTGTCCACCCCATCGGAC";
	SetUpAligner(true);
	ConsInit(&Seeds);
	AddSeed("s0", S1);
	AddSeed("s1", S2);
	AddMember("m1;size=2", M1, 0, std::string(30, 'M') + "I" + std::string(29, 'M'));
	AddMember("m2;size=2", M2, 1, std::string(21, 'M') + "I" + std::string(38, 'M'));
	ConsToFasta();
	EXPECT_EQ(ReadFileText(opt_consalns),
	  ">s0\n" + S1 + "\n>Cluster0\n" + R1 + "\n>s1\n" + S2 + "\n>Cluster1\n" + R2 + "\n");
	EXPECT_EQ(g_LastAIndex, UINT_MAX);
	EXPECT_EQ(g_LastBIndex, UINT_MAX);
}

// ---- Star consensus ----

class StarConsTest : public testing::Test
{
protected:
	SeqDB DB;

	void Load(bool Nucleo, const std::vector<std::pair<std::string, std::string>> &Rows)
	{
		DB.Init(Nucleo);
		for (const auto &r : Rows)
			DB.AddSeq(r.first.c_str(), (const byte *) r.second.data(), unsigned(r.second.size()));
	}

	std::string Cons(unsigned From, unsigned To, unsigned &SeedIndex)
	{
		std::string s;
		GetStarConsensus(DB, 0, From, To, s, SeedIndex);
		return s;
	}
};

struct StarCase
{
	const char *Why;
	bool Nucleo;
	std::vector<std::pair<std::string, std::string>> Rows;
	const char *Expected;
};

// Counters 2p: insertions before seed position p (first letter of a run) and rows
// with '-' at p; 2p + 1: letters at p, the seed's own included.
const StarCase StarCases[] =
{
	// Position 2: one row lacks it, one inserts g before it (a tie, the letter wins).
	{ "tie between an insertion and a gap", true,
	  { { "0|*|s", "ACGT" }, { "0|90.0%|m1", "AC-T" }, { "0|90.0%|m2", "ACgtGT" },
		{ "0|90.0%|m3", "ACGA" } },
	  "ACGGT" },
	{ "more rows lack the position than insert", true,
	  { { "0|90.0%|m1", "AC-T" }, { "0|*|s", "ACGT" }, { "0|90.0%|m2", "ACgtGT" },
		{ "0|90.0%|m4", "AC-T" } },
	  "ACGT" },
	{ "a lost seed position stays (gaps count at even counters)", true,
	  { { "0|*|s", "ACGT" }, { "0|90.0%|m1", "A-GT" }, { "0|90.0%|m2", "A-GT" } },
	  "ACGT" },
	{ "insertion after the last position; N not counted", true,
	  { { "0|*|s", "ACG" }, { "0|90.0%|m1", "ACGtt" }, { "0|90.0%|m2", "NCGt" } },
	  "ACGT" },
	{ "label with |* after its first bar is a member", true,
	  { { "0|*|s", "AC" }, { "0|95.0%|x|*y", "GG" }, { "0|95.0%|z", "GG" } },
	  "GG" },
	// The inserted w is the only thing at its even counter, so it is emitted.
	{ "amino acids", false,
	  { { "0|*|s", "MKV" }, { "0|90.0%|m1", "MRV" }, { "0|90.0%|m2", "MRwV" } },
	  "MRWV" },
};

TEST_F(StarConsTest, HandCountedClusters)
{
	for (const StarCase &c : StarCases)
	{
		SCOPED_TRACE(c.Why);
		Load(c.Nucleo, c.Rows);
		unsigned SeedIndex = UINT_MAX;
		EXPECT_EQ(Cons(0, unsigned(c.Rows.size()) - 1, SeedIndex), c.Expected);
		EXPECT_EQ(std::string(DB.GetLabel(SeedIndex)), "0|*|s");
	}
}

TEST_F(StarConsTest, WritesSeedLabelAndOneLine)
{
	Load(true, { { "7|*|a", "AC" }, { "7|*|b", "GG" }, { "8|*|s", "ACGT" }, { "8|90.0%|m", "ACgtGT" } });
	const std::string Path = ScratchPath("star.cons");
	FILE *f = CreateStdioFile(Path);
	StarCons(f, DB, 8, 2, 3);
	// A null stream writes nothing, and does not even look for the seed.
	StarCons(nullptr, DB, 7, 0, 1);
	CloseStdioFile(f);
	EXPECT_EQ(ReadFileText(Path), ">8|*|s\nACGGT\n");
}

TEST_F(StarConsTest, FatalPaths)
{
	Load(true, { { "5|*|a", "AC" }, { "5|90.0%|b", "AC" }, { "5|*|c", "AC" },
	  { "6|*|e", "AC" }, { "6|90.0%|f", "ACG" }, { "7|*|h", "AC" }, { "7|90.0%|g", "A" },
	  { "8|90.0%|d", "AC" } });
	FILE *f = stdout;
	EXPECT_EXIT(StarCons(f, DB, 5, 0, 2), ExitedWithCode(1),
	  FatalMessage("> 1 seed found in cluster 5 0, 2 (0-2)"));
	EXPECT_EXIT(StarCons(f, DB, 8, 7, 7), ExitedWithCode(1),
	  FatalMessage("No seed found in cluster 8"));
	EXPECT_EXIT(StarCons(f, DB, 6, 3, 4), ExitedWithCode(1),
	  AssertFailure("cons", "SeedPos <= SeedL"));
	EXPECT_EXIT(StarCons(f, DB, 7, 5, 6), ExitedWithCode(1),
	  AssertFailure("cons", "SeedPos == SeedL"));
	EXPECT_EXIT(StarCons(f, DB, 6, 4, 3), ExitedWithCode(1),
	  AssertFailure("cons", "SeqIndexTo >= SeqIndexFrom"));
	EXPECT_EXIT(StarCons(f, DB, 9, 8, 8), ExitedWithCode(1),
	  AssertFailure("cons", "SeqIndexFrom < SeqCount"));
	EXPECT_EXIT(StarCons(f, DB, 8, 7, 8), ExitedWithCode(1),
	  AssertFailure("cons", "SeqIndexTo < SeqCount"));
}

} // namespace
