// The candidate search: word-count thresholds, counting against the seeds, the hot
// list with --bump and its ordering, hashed mode, and the candidate loop with its
// skips, limits and best hit. The fast count (touched seeds only) is checked against
// the plain sweep over every seed on random inputs.
//
// Engines are built by hand (seed set, index, seeds added one by one) so that no
// command-line scoring set-up replaces the run-wide matrix; the searches align with
// full global dynamic programming and a +1/-2 test matrix. The one search through the
// HSP finder runs in a child with the real set-up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "align/alndata.h"
#include "align/identity/idwordbound.h"
#include "align/evalue.h"
#include "assert_matcher.h"
#include "child_checks.h"
#include "dp_test_helpers.h"
#include "runtime/myutils.h"
#include "search/out/hitout.h"
#include "search/index/windexload.h"
#include "search/ultra.h"
#include "seq/seqdb.h"
#include "test_helpers.h"

using testing::ExitedWithCode;
using vxtest::AssertFailure;
using vxtest::ChildChecks;
using vxtest::ChildCmdLine;
using vxtest::LogCapture;
using vxtest::ReadFileText;
using vxtest::Restorer;
using vxtest::ScratchPath;
using vxtest::SplitLines;

namespace
{

const std::string NT = "ACGT";
const std::string AA = "ACDEFGHIKLMNPQRSTVWY";

typedef std::vector<std::pair<std::string, std::string>> SeedList;
// Candidates in order: seed index and shared-word count.
typedef std::vector<std::pair<unsigned, unsigned>> CandList;

struct TestSeq
{
	std::string Label;
	std::string Letters;
	SeqData SD;

	TestSeq(const std::string &Lab, const std::string &Seq, bool Nucleo = true)
	  : Label(Lab), Letters(Seq)
	{
		SD.Label = Label.c_str();
		SD.Seq = (const byte *) Letters.data();
		SD.L = unsigned(Letters.size());
		SD.Nucleo = Nucleo;
	}
};

void AddSeed(Ultra &U, const std::string &Label, const std::string &Seq)
{
	SeqData SD;
	SD.Label = Label.c_str();
	SD.Seq = (const byte *) Seq.data();
	SD.L = unsigned(Seq.size());
	U.AddSeed(SD);
}

// Slots 0: a direct index of word length w; otherwise hashed with that many slots
// and window length w.
std::unique_ptr<Ultra> MakeEngine(bool IsNucleo, unsigned w, const SeedList &Seeds,
  unsigned Slots = 0)
{
	std::unique_ptr<Ultra> U(new Ultra);
	U->m_SeqDB = new SeqDB;
	U->m_SeqDB->Init(IsNucleo);
	Windex *Wx = new Windex;
	if (Slots == 0)
		Wx->Init(IsNucleo, w);
	else
	{
		const unsigned SavedW = opt_w;
		opt_w = w;
		Wx->Init2(IsNucleo, Slots);
		opt_w = SavedW;
	}
	U->SetWindex(Wx);
	for (const auto &s : Seeds)
		AddSeed(*U, s.first, s.second);
	return U;
}

CandList Candidates(const Ultra &U)
{
	CandList c;
	for (unsigned k = 0; k < U.m_HotCount; ++k)
	{
		const unsigned i = U.m_HotOrder[k];
		c.push_back({ U.m_HotSeeds[i], U.m_HotWordCounts[i] });
	}
	return c;
}

std::string RandomSeq(std::mt19937 &R, const std::string &Letters, unsigned L)
{
	return dptest::RandomSeq(R, Letters, L);
}

// A random sequence in which no w-letter window occurs twice, so that a prefix of it
// shares exactly its own word count with the whole.
std::string DistinctWordsSeq(std::mt19937 &R, const std::string &Letters, unsigned L,
  unsigned w)
{
	for (;;)
	{
		const std::string s = RandomSeq(R, Letters, L);
		std::set<std::string> Seen;
		bool Ok = true;
		for (unsigned i = 0; Ok && i + w <= L; ++i)
			Ok = Seen.insert(s.substr(i, w)).second;
		if (Ok)
			return s;
	}
}

// The letter after c in ACGT, so a substitution never keeps the letter.
std::string Substitute(std::string s, const std::vector<unsigned> &Positions)
{
	for (unsigned p : Positions)
		s[p] = NT[(NT.find(s[p]) + 1) % 4];
	return s;
}

void CountQuery(Ultra &U, const SeqData &Q, unsigned Step, unsigned MinWords)
{
	U.SetQuery(Q);
	U.SetQueryWords(Step);
	U.CountWords();
	U.GetHotSeeds(MinWords);
}

// Every option the search and the hit dispatch read, set to the values of a plain
// run and restored afterwards.
class UltraSearchTest : public testing::Test
{
protected:
	// An amino index sets up BLOSUM62, its word scores, as the run-wide matrix.
	dptest::FreshMatrixScope FreshMx;
	Restorer R;

	void SetUp() override
	{
		for (bool *b : { &optset_id, &optset_weak_id, &optset_evalue, &optset_weak_evalue,
		  &optset_queryfract, &optset_targetfract, &opt_output_rejects, &optset_w,
		  &opt_wordcountreject, &opt_isort, &opt_ssort, &opt_rev, &opt_self,
		  &opt_log_hothits, &opt_global, &opt_fastalign, &opt_derep_subseq, &opt_ungapped,
		  &opt_quiet, &opt_logmemgrows, &g_PXHitRecords })
			R.Save(*b);
		for (double *d : { &opt_id, &opt_weak_id, &opt_evalue, &opt_weak_evalue,
		  &opt_queryalnfract, &opt_targetalnfract, &opt_queryfract, &opt_targetfract })
		{
			R.Save(*d);
			*d = 0;
		}
		for (unsigned *u : { &opt_slots, &opt_w, &opt_stepwords, &opt_dbstep, &opt_bump,
		  &opt_idprefix, &opt_idsuffix, &opt_maxaccepts, &opt_maxrejects, &opt_iddef })
			R.Save(*u);
		for (std::string *s : { &opt_px, &opt_blastout, &opt_blast6out, &opt_fastapairs,
		  &opt_userout, &opt_seedsout, &opt_consout })
		{
			R.Save(*s);
			s->clear();
		}
		optset_id = optset_weak_id = optset_evalue = optset_weak_evalue = false;
		optset_queryfract = optset_targetfract = false;
		opt_output_rejects = false;
		optset_w = false;
		opt_wordcountreject = true;
		opt_isort = true;
		opt_ssort = false;
		opt_rev = false;
		opt_self = false;
		opt_log_hothits = false;
		opt_global = true;
		opt_fastalign = false;
		opt_derep_subseq = false;
		opt_ungapped = false;
		opt_quiet = true;
		opt_logmemgrows = false;
		g_PXHitRecords = true;
		opt_slots = 0;
		opt_w = 0;
		opt_stepwords = 8;
		opt_dbstep = 1;
		opt_bump = 50;
		opt_idprefix = 0;
		opt_idsuffix = 0;
		opt_maxaccepts = 1;
		opt_maxrejects = 32;
		opt_iddef = 0;
	}

	void TearDown() override
	{
		CloseOutputFiles();
	}
};

} // namespace

// ---- Thresholds ----

TEST(MinWordsForId, IdentityRule)
{
	struct Case { unsigned L; double FractId; unsigned w; bool Nucleo; unsigned Want; };
	const Case Cases[] =
	{
		// X = 1 - 0.03 x 8 = 0.76; 380 x 0.76 = 288.8.
		{ 380, double(0.97f), 8, true, 288 },
		// X below 0, and a product below 1, both give 1.
		{ 380, 0.8, 8, true, 1 },
		{ 1, double(0.97f), 8, true, 1 },
		{ 0, double(0.97f), 8, true, 1 },
		{ 100, 1.0, 8, true, 100 },
		{ 100, 0.75, 5, false, 17 },
		{ 100, 0.45, 5, false, 0 },
		{ 100, 0.5, 5, false, 0 },
		{ 100, 0.54, 5, false, 1 },
		{ 1000, double(0.99f), 5, false, 950 },
		// At identity 1.0 the table's last entry applies, also a rounding unit above.
		{ 100, 1.0, 5, false, 95 },
		{ 100, 1.0 + 1e-7, 5, false, 95 },
		{ 100, double(1.0f + 1.2e-7f), 5, false, 95 },
	};
	for (const Case &c : Cases)
		EXPECT_EQ(MinWordsForId(c.L, c.FractId, c.w, c.Nucleo), c.Want)
		  << "L=" << c.L << " id=" << c.FractId << (c.Nucleo ? " nt" : " aa");
}

// The two further forms of the rule. The bound form counts the words that survive
// the differences (truncated, so 0.97's rounding error costs a word); the nucleotide
// form is the nucleotide rule for both alphabets, unlike the amino table.
TEST(MinWordsForId, FurtherForms)
{
	struct Case { unsigned L; double FractId; unsigned w; unsigned WantBound; unsigned WantNucleo; };
	const Case Cases[] =
	{
		// 101 - 4 - 400 x 0.125 = 47; 100 x (1 - 0.5) = 50.
		{ 100, 0.875, 4, 47, 50 },
		// 193 - 1600 x 0.0625 = 93; 200 x 0.5 = 100.
		{ 200, 0.9375, 8, 93, 100 },
		// 93 - 24.00000000000002: 68, not 69; 100 x 0.7599999999999998: 75, not 76.
		{ 100, 0.97, 8, 68, 75 },
		// Identity 1: every word, L + 1 - w, and L words.
		{ 100, 1.0, 8, 93, 100 },
		// Below zero: 0; X below zero: 1.
		{ 100, 0.75, 5, 0, 1 },
		{ 3, 1.0, 8, 0, 3 },
		{ 0, 0.9, 5, 0, 1 },
		// Exactly zero words left.
		{ 7, 1.0, 8, 0, 7 },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE("L=" + std::to_string(c.L) + " id=" + std::to_string(c.FractId) +
		  " w=" + std::to_string(c.w));
		EXPECT_EQ(MinWordsForIdBound(c.L, c.FractId, c.w), c.WantBound);
		EXPECT_EQ(MinWordsForIdNucleo(c.L, c.FractId, c.w), c.WantNucleo);
		EXPECT_EQ(MinWordsForIdNucleo(c.L, c.FractId, c.w), MinWordsForId(c.L, c.FractId, c.w, true));
	}
	// For amino acids the table differs: 0.875 gives entry 37 (0.45), 45 of 100.
	EXPECT_EQ(MinWordsForId(100, 0.875, 5, false), 45u);
	EXPECT_EQ(MinWordsForIdNucleo(100, 0.875, 5), 37u);
}

TEST(GetRowLetterCount, GapsOfBothKindsAreNotLetters)
{
	const struct { const char *Row; unsigned ColCount; unsigned Want; } Cases[] =
	{
		{ "", 0, 0 },
		{ "ACGT", 4, 4 },
		{ "--..", 4, 0 },
		{ "a-C.gN*x", 8, 6 },
		// Only the first ColCount columns count.
		{ "AC--GT", 3, 2 },
		{ ".-ACGT-.", 8, 4 },
	};
	for (const auto &c : Cases)
		EXPECT_EQ(GetRowLetterCount(c.Row, c.ColCount), c.Want) << c.Row << " " << c.ColCount;
}

TEST(MinWordsForIdDeathTest, AminoIdentityAboveOneIsAnInternalError)
{
	EXPECT_EXIT(MinWordsForId(100, 1.01, 5, false), ExitedWithCode(1),
	  AssertFailure("ultrasearch", "FractId >= 0.5 && FractId <= 1.0"));
}

TEST_F(UltraSearchTest, GetMinWords)
{
	struct Case
	{
		bool Nucleo; float FractId; unsigned Words; unsigned StepWords; unsigned DbStep;
		bool WordCountReject; unsigned WantMinWords; unsigned WantStep;
	};
	const Case Cases[] =
	{
		{ true, 0.97f, 380, 8, 1, true, 4, 36 },
		{ true, 0.8f, 380, 8, 1, true, 1, 1 },
		{ false, 0.75f, 100, 8, 1, true, 4, 2 },
		{ false, 0.45f, 100, 8, 1, true, 0, 1 },
		// --stepwords 0: every word, and all W of them needed.
		{ true, 0.97f, 380, 0, 1, true, 288, 1 },
		{ true, 0.97f, 380, 8, 1, false, 0, 36 },
		// --dbstep 2 halves the words: 190 x 0.76 = 144.4.
		{ true, 0.97f, 380, 8, 2, true, 4, 18 },
		{ true, 0.97f, 3, 8, 1, true, 2, 1 },
		// Amino acids at 1.0: 95 of 100 words.
		{ false, 1.0f, 100, 8, 1, true, 4, 11 },
		{ false, 1.0f, 100, 0, 1, true, 95, 1 },
	};
	std::unique_ptr<Ultra> Nt = MakeEngine(true, 8, {});
	std::unique_ptr<Ultra> Aa = MakeEngine(false, 5, {});
	for (const Case &c : Cases)
	{
		opt_stepwords = c.StepWords;
		opt_dbstep = c.DbStep;
		opt_wordcountreject = c.WordCountReject;
		unsigned MinWords = 999;
		unsigned Step = 999;
		(c.Nucleo ? Nt : Aa)->GetMinWords(c.FractId, c.Words, MinWords, Step);
		EXPECT_EQ(MinWords, c.WantMinWords) << c.FractId << " " << c.Words;
		EXPECT_EQ(Step, c.WantStep) << c.FractId << " " << c.Words;
	}
}

// ---- Hot list and candidate order ----

// Seed i is a prefix of the query sharing exactly Counts[i] words with it.
TEST_F(UltraSearchTest, HotListOrder)
{
	struct Case
	{
		const char *Name; std::vector<unsigned> Counts; bool ISort; unsigned Bump;
		unsigned MinWords; CandList Want;
	};
	const Case Cases[] =
	{
		{ "equal counts higher index first", { 40, 30, 30, 26 }, true, 50, 1,
		  { { 0, 40 }, { 2, 30 }, { 1, 30 }, { 3, 26 } } },
		{ "more than 15 below the best is cut", { 40, 24, 25 }, true, 0, 1,
		  { { 0, 40 }, { 2, 25 } } },
		{ "best of 16 keeps every count", { 16, 1, 3 }, true, 0, 1,
		  { { 0, 16 }, { 2, 3 }, { 1, 1 } } },
		{ "best of 17 cuts below 2", { 17, 1, 2 }, true, 0, 1,
		  { { 0, 17 }, { 2, 2 } } },
		// The minimum stays 1 after 10 and 30, rises to 20 at 40: 12 is not listed.
		{ "bump 50", { 10, 30, 40, 12 }, false, 50, 1,
		  { { 2, 40 }, { 1, 30 }, { 0, 10 } } },
		{ "bump 0", { 10, 30, 40, 12 }, false, 0, 1,
		  { { 2, 40 }, { 1, 30 }, { 3, 12 }, { 0, 10 } } },
		{ "minimum words", { 4, 5, 6 }, false, 0, 5, { { 2, 6 }, { 1, 5 } } },
		{ "minimum 0 counts as 1", { 2, 1 }, true, 0, 0, { { 0, 2 }, { 1, 1 } } },
	};
	std::mt19937 Rng(11);
	const std::string Q = DistinctWordsSeq(Rng, NT, 120, 8);
	TestSeq Query("q", Q);
	for (const Case &c : Cases)
	{
		SeedList Seeds;
		for (unsigned i = 0; i < c.Counts.size(); ++i)
			Seeds.push_back({ "s" + std::to_string(i), Q.substr(0, c.Counts[i] + 8) });
		std::unique_ptr<Ultra> U = MakeEngine(true, 8, Seeds);
		opt_isort = c.ISort;
		opt_bump = c.Bump;
		CountQuery(*U, Query.SD, 1, c.MinWords);
		EXPECT_EQ(Candidates(*U), c.Want) << c.Name;
		EXPECT_EQ(U->m_HotSearchCount, 1.0) << c.Name;
		EXPECT_EQ(U->m_HotSeedTotal, double(c.Want.size())) << c.Name;
	}
}

TEST_F(UltraSearchTest, LogHotHits)
{
	std::mt19937 Rng(11);
	const std::string Q = DistinctWordsSeq(Rng, NT, 120, 8);
	TestSeq Query("q", Q);
	SeedList Seeds;
	for (unsigned c : { 10, 30, 40, 12 })
		Seeds.push_back({ "s" + std::to_string(Seeds.size()), Q.substr(0, c + 8) });
	std::unique_ptr<Ultra> U = MakeEngine(true, 8, Seeds);
	opt_isort = false;
	opt_log_hothits = true;
	LogCapture Log("ultrasearch_hothits.log");
	CountQuery(*U, Query.SD, 1, 1);
	EXPECT_EQ(Log.Finish(),
	  "\n"
	  "Q 120nt >q\n"
	  "3 hot, minwords 1 - 20\n"
	  "Words  SeqIx  Label\n"
	  "-----  -----  -----\n"
	  "   40      2  s2\n"
	  "   30      1  s1\n"
	  "   10      0  s0\n");
}

// Equal counts, and equal scores under --ssort, go higher seed index
// first whether or not --isort orders the list.
TEST_F(UltraSearchTest, TiesGoToTheHigherSeedIndexOnEveryRoad)
{
	std::mt19937 Rng(5);
	const std::string Q = DistinctWordsSeq(Rng, AA, 60, 3);
	TestSeq Query("q", Q, false);
	const SeedList Seeds = { { "a", Q.substr(0, 23) }, { "b", Q.substr(0, 23) },
	  { "c", Q.substr(0, 33) }, { "d", Q.substr(0, 23) } };
	std::unique_ptr<Ultra> U = MakeEngine(false, 3, Seeds);
	dptest::TestMatrix Mx;
	for (char c : AA)
		Mx.Set(byte(c), byte(c), 5.0f);
	U->m_Windex->InitWordScores(Mx.Rows);

	const CandList Want = { { 2, 30 }, { 3, 20 }, { 1, 20 }, { 0, 20 } };
	for (bool ISort : { true, false })
	{
		opt_isort = ISort;
		CountQuery(*U, Query.SD, 1, 1);
		EXPECT_EQ(Candidates(*U), Want) << "isort " << ISort;
	}

	U->SetQuery(Query.SD);
	U->SetQueryWords(1);
	U->CountWordScores();
	U->GetHotSeedsByScore(1.0f);
	ASSERT_EQ(U->m_HotCount, 4u);
	const unsigned WantSeeds[] = { 2, 3, 1, 0 };
	const float WantScores[] = { 450, 300, 300, 300 };
	for (unsigned k = 0; k < 4; ++k)
	{
		EXPECT_EQ(U->m_HotSeeds[U->m_HotOrder[k]], WantSeeds[k]) << k;
		EXPECT_EQ(U->m_HotScores[U->m_HotOrder[k]], WantScores[k]) << k;
	}
	// Both score lists were counted as searches.
	EXPECT_EQ(U->m_HotSearchCount, 3.0);
}

// ---- 32-bit counters ----

// All 65536 8-mers, each once: a de Bruijn sequence of order 8 over ACGT, with the
// first 7 letters repeated at the end and one more letter, because the last window
// of a sequence is never taken as a word.
std::string AllEightMers()
{
	const unsigned k = 4, n = 8;
	std::vector<unsigned> a(k*n, 0);
	std::string s;
	std::function<void(unsigned, unsigned)> Db = [&](unsigned t, unsigned p)
	{
		if (t > n)
		{
			if (n % p == 0)
				for (unsigned j = 1; j <= p; ++j)
					s += NT[a[j]];
			return;
		}
		a[t] = a[t - p];
		Db(t + 1, p);
		for (unsigned j = a[t - p] + 1; j < k; ++j)
		{
			a[t] = j;
			Db(t + 1, t);
		}
	};
	Db(1, 1);
	return s + s.substr(0, n - 1) + "A";
}

TEST_F(UltraSearchTest, DirectCountAbove65535DoesNotWrap)
{
	const std::string All = AllEightMers();
	ASSERT_EQ(All.size(), 65544u);
	// The second seed lacks the last 6 words.
	std::unique_ptr<Ultra> U = MakeEngine(true, 8,
	  { { "all", All }, { "most", All.substr(0, All.size() - 6) } });
	TestSeq Query("q", All);

	opt_stepwords = 0;
	U->SetQuery(Query.SD);
	U->SetQueryWords(1);
	ASSERT_EQ(U->m_UniqueQueryWordCount, 65536u);
	unsigned MinWords = 0, Step = 0;
	U->GetMinWords(0.97f, U->m_UniqueQueryWordCount, MinWords, Step);
	EXPECT_EQ(Step, 1u);

	const CandList Want = { { 0, 65536 }, { 1, 65530 } };
	U->CountWords();
	U->GetHotSeeds(1);
	EXPECT_EQ(Candidates(*U), Want);
	U->CountWordsRef();
	U->GetHotSeedsRef(1);
	EXPECT_EQ(Candidates(*U), Want);
}

// --slots 1: every window lands in one slot, so each of the 39992 query windows hits
// both 16-letter seeds (one window each). Each is listed once, with its full count.
TEST_F(UltraSearchTest, HashedCountAbove32767IsListedOnce)
{
	std::mt19937 Rng(3);
	std::unique_ptr<Ultra> U = MakeEngine(true, 8,
	  { { "a", RandomSeq(Rng, NT, 16) }, { "b", RandomSeq(Rng, NT, 16) } }, 1);
	ASSERT_TRUE(U->IsHashed());
	TestSeq Query("q", RandomSeq(Rng, NT, 40000));
	U->SetQuery(Query.SD);
	U->SetHashedQueryWords(1);
	EXPECT_EQ(U->m_QueryWordCount, 39992u);
	U->CollectHashedHits();
	EXPECT_EQ(U->m_HotSeedCount2, 2*39992u);
	U->GetHotSeedsHashed();
	// Equal counts: the later of the two in the hit list comes first.
	EXPECT_EQ(Candidates(*U), (CandList{ { 1, 39992 }, { 0, 39992 } }));
	U->ClearHashedCounts();
	for (unsigned s = 0; s < U->m_MaxSeedCount; ++s)
	{
		ASSERT_EQ(U->m_SeedWordCounts[s], 0u) << s;
		ASSERT_EQ(U->m_HashedMarks[s], 0) << s;
	}
}

// A first slot list longer than the hit list's room yields no hits at all.
TEST_F(UltraSearchTest, HashedHitListStopsBeforeOverflow)
{
	std::mt19937 Rng(4);
	std::unique_ptr<Ultra> U = MakeEngine(true, 8, {}, 1);
	// 80,128 entries of room; one seed of 80,200 windows fills slot 0 beyond it.
	AddSeed(*U, "long", RandomSeq(Rng, NT, 8*80200 + 8));
	const unsigned Room = ULTRA_HASHED_HITS_PER_SEED*U->m_MaxSeedCount;
	ASSERT_GT(U->m_Windex->m_Sizes[0], Room);
	TestSeq Query("q", RandomSeq(Rng, NT, 20));
	U->SetQuery(Query.SD);
	U->SetHashedQueryWords(1);
	U->CollectHashedHits();
	EXPECT_EQ(U->m_HotSeedCount2, 0u);
	U->GetHotSeedsHashed();
	EXPECT_EQ(U->m_HotCount, 0u);
}

// ---- The fast count against the plain sweep ----

namespace
{

struct HotSnapshot
{
	unsigned HotCount = 0;
	CandList Cands;
	std::vector<unsigned> Order;
	std::vector<unsigned> Counters;

	bool operator==(const HotSnapshot &o) const
	{
		return HotCount == o.HotCount && Cands == o.Cands && Order == o.Order &&
		  Counters == o.Counters;
	}
};

HotSnapshot Snap(const Ultra &U)
{
	HotSnapshot s;
	s.HotCount = U.m_HotCount;
	s.Cands = Candidates(U);
	s.Order.assign(U.m_HotOrder, U.m_HotOrder + U.m_HotCount);
	s.Counters.assign(U.m_SeedWordCounts, U.m_SeedWordCounts + U.m_SeedCount);
	return s;
}

std::string Describe(const HotSnapshot &s)
{
	std::string t = "hot " + std::to_string(s.HotCount) + ":";
	for (const auto &c : s.Cands)
		t += " " + std::to_string(c.first) + "/" + std::to_string(c.second);
	return t;
}

// Seeds and queries from a few shared fragments, so that words repeat within and
// across sequences; some letters are lower case or outside the alphabet.
class RandomSeqs
{
public:
	std::mt19937 &m_Rng;
	std::string m_Letters;
	std::vector<std::string> m_Pool;

	RandomSeqs(std::mt19937 &Rng, const std::string &Letters) : m_Rng(Rng), m_Letters(Letters)
	{
		const unsigned n = 4 + Rng() % 12;
		for (unsigned i = 0; i < n; ++i)
			m_Pool.push_back(RandomSeq(Rng, Letters, 3 + Rng() % 30));
	}

	std::string Make()
	{
		std::string s;
		const unsigned Parts = Rng() % 5;
		for (unsigned p = 0; p < Parts; ++p)
		{
			if (Rng() % 3 == 0)
				s += RandomSeq(m_Rng, m_Letters, Rng() % 20);
			else
				s += m_Pool[Rng() % m_Pool.size()];
		}
		for (char &c : s)
		{
			const unsigned r = Rng() % 100;
			if (r == 0)
				c = 'N';
			else if (r == 1)
				c = char(tolower(c));
		}
		return s;
	}

private:
	unsigned Rng() { return unsigned(m_Rng()); }
};

} // namespace

TEST_F(UltraSearchTest, FastCountMatchesPlainSweep)
{
	std::mt19937 Rng(2024);
	unsigned SparseCases = 0;
	unsigned DenseCases = 0;
	const unsigned BumpValues[] = { 0, 50, 100, 1, 33, 99 };
	for (unsigned Trial = 0; Trial < 60; ++Trial)
	{
		const bool Nucleo = (Trial % 2 == 0);
		const std::string &Letters = Nucleo ? NT : AA;
		const unsigned w = Nucleo ? (std::vector<unsigned>{ 2, 3, 5, 8 })[Rng() % 4]
		  : 1 + Rng() % 3;
		RandomSeqs Gen(Rng, Letters);

		// Every third engine has many unrelated seeds, so a query touches few of them.
		SeedList Seeds;
		const bool Large = (Trial % 3 == 0);
		const unsigned SeedCount = Large ? 1000 + Rng() % 1500 : Rng() % 60;
		for (unsigned i = 0; i < SeedCount; ++i)
		{
			std::string s = Large && Rng() % 10 != 0 ? RandomSeq(Rng, Letters, 20 + Rng() % 40)
			  : Gen.Make();
			Seeds.push_back({ "s" + std::to_string(i), s });
		}
		std::unique_ptr<Ultra> U = MakeEngine(Nucleo, w, Seeds);

		for (unsigned Query = 0; Query < 8; ++Query)
		{
			std::string Letters2;
			if (Large && !Seeds.empty() && Rng() % 2 == 0)
			{
				const std::string &Src = Seeds[Rng() % Seeds.size()].second;
				const unsigned Start = unsigned(Rng() % (Src.size() + 1));
				Letters2 = Src.substr(Start, 30);
			}
			else
				Letters2 = Gen.Make();
			TestSeq Q("q" + std::to_string(Query), Letters2, Nucleo);

			opt_bump = (Rng() % 4 == 0) ? unsigned(Rng() % 101) : BumpValues[Rng() % 6];
			opt_isort = (Rng() % 2 == 0);
			const unsigned MinWords = Rng() % 6;
			const unsigned Step = (Rng() % 3 == 0) ? 2 + Rng() % 2 : 1;
			U->SetQuery(Q.SD);
			U->SetQueryWords(Step);

			// Either form first, then the other, then the fast form again: each must
			// find the counters as the previous one left them.
			const bool FastFirst = (Rng() % 2 == 0);
			HotSnapshot Snaps[3];
			for (unsigned r = 0; r < 3; ++r)
			{
				const bool Fast = (r == 2) || (r == 0) == FastFirst;
				if (Fast)
				{
					U->CountWords();
					if (U->m_TouchedCount*100 < U->m_SeedCount)
						++SparseCases;
					else if (U->m_TouchedCount*2 > U->m_SeedCount)
						++DenseCases;
					U->GetHotSeeds(MinWords);
				}
				else
				{
					U->CountWordsRef();
					U->GetHotSeedsRef(MinWords);
				}
				Snaps[r] = Snap(*U);
			}
			const std::string Where = "trial " + std::to_string(Trial) + " query " +
			  std::to_string(Query) + " bump " + std::to_string(opt_bump) + " isort " +
			  std::to_string(opt_isort) + " min " + std::to_string(MinWords);
			ASSERT_TRUE(Snaps[0] == Snaps[1]) << Where << "\n" << Describe(Snaps[0]) << "\n"
			  << Describe(Snaps[1]);
			ASSERT_TRUE(Snaps[0] == Snaps[2]) << Where;

			// The touched list holds exactly the seeds with a non-zero counter.
			std::set<unsigned> Touched(U->m_TouchedSeeds, U->m_TouchedSeeds + U->m_TouchedCount);
			ASSERT_EQ(Touched.size(), U->m_TouchedCount) << Where;
			for (unsigned s = 0; s < U->m_SeedCount; ++s)
				ASSERT_EQ(U->m_SeedWordCounts[s] != 0, Touched.count(s) == 1) << Where;
			// So do the bits, and a block bit marks exactly the non-zero bit words.
			for (unsigned s = 0; s < U->m_MaxSeedCount; ++s)
				ASSERT_EQ((U->m_TouchedBits[s/64] >> (s%64)) & 1,
				  uint64_t(s < U->m_SeedCount && U->m_SeedWordCounts[s] != 0)) << Where << " seed " << s;
			for (size_t k = 0; k < GetTouchedBitWords(U->m_MaxSeedCount); ++k)
				ASSERT_EQ((U->m_TouchedBlocks[k/64] >> (k%64)) & 1,
				  uint64_t(U->m_TouchedBits[k] != 0)) << Where << " word " << k;

			// A seed added between queries replaces the query and may grow the arrays.
			if (Rng() % 4 == 0)
				AddSeed(*U, "added", Gen.Make());
		}
	}
	// Both ways of putting the touched seeds in order were taken.
	EXPECT_GT(SparseCases, 20u);
	EXPECT_GT(DenseCases, 20u);
}

namespace
{

std::string RevCompStr(const std::string &s)
{
	std::string r(s.size(), ' ');
	RevComp((const byte *) s.data(), unsigned(s.size()), (byte *) &r[0]);
	return r;
}

// An engine of both strands as a whole-set load leaves it: record r as seed 2r, its
// reverse complement (letters made when read) as seed 2r + 1, the lists of both
// strands not made yet.
std::unique_ptr<Ultra> MakeBothStrandsEngine(unsigned w, const SeedList &Recs)
{
	std::unique_ptr<Ultra> U(new Ultra);
	U->m_SeqDB = new SeqDB;
	U->m_SeqDB->Init(true);
	for (const auto &r : Recs)
	{
		const unsigned i = U->m_SeqDB->AddSeq(r.first.c_str(), (const byte *) r.second.data(),
		  unsigned(r.second.size()));
		U->m_SeqDB->AddRevCompOf(i);
	}
	Windex *Wx = new Windex;
	Wx->Init(true, w);
	RevCompEnds Ends;
	AddSeedsTwoPass(*Wx, *U->m_SeqDB, 0, unsigned(Recs.size()), 1, 2, &Ends);
	Wx->AddRevCompEntriesFromLists(*U->m_SeqDB, 2, &Ends);
	U->SetWindex(Wx);
	U->AllocSeedCount(2*unsigned(Recs.size()));
	U->m_SeedCount = 2*unsigned(Recs.size());
	return U;
}

} // namespace

// The fast count takes the lists of both strands not made yet from the forward lists
// they would be made from, and leaves them unmade: the same counters, candidates and
// order as the plain sweep over the made lists, for queries from either strand of the
// seeds, with letters outside the alphabet at the ends of seeds.
TEST_F(UltraSearchTest, FastCountOfListsNotMadeMatchesPlainSweep)
{
	std::mt19937 Rng(77);
	unsigned PendingCounted = 0;
	for (unsigned Trial = 0; Trial < 24; ++Trial)
	{
		const unsigned w = (std::vector<unsigned>{ 2, 3, 4, 6, 8 })[Rng() % 5];
		RandomSeqs Gen(Rng, NT);
		SeedList Recs;
		const unsigned RecCount = 1 + Rng() % (Trial % 3 == 0 ? 2000 : 60);
		for (unsigned i = 0; i < RecCount; ++i)
			Recs.push_back({ "r" + std::to_string(i), Gen.Make() });
		for (unsigned Query = 0; Query < 6; ++Query)
		{
			// A fresh engine each time: the plain sweep makes the lists it reads.
			std::unique_ptr<Ultra> U = MakeBothStrandsEngine(w, Recs);
			std::string Letters = Gen.Make();
			const std::string &Src = Recs[Rng() % RecCount].second;
			Letters += (Rng() % 2 == 0) ? Src : RevCompStr(Src);
			TestSeq Q("q" + std::to_string(Query), Letters);
			opt_bump = (Rng() % 2 == 0) ? 0 : unsigned(Rng() % 101);
			opt_isort = (Rng() % 2 == 0);
			const unsigned MinWords = Rng() % 4;
			U->SetQuery(Q.SD);
			U->SetQueryWords(1);
			unsigned Pending = 0;
			for (unsigned i = 0; i < U->m_UniqueQueryWordCount; ++i)
				Pending += U->m_Windex->IsPending(U->m_UniqueQueryWords[i]);

			U->CountWords();
			U->GetHotSeeds(MinWords);
			const HotSnapshot Fast = Snap(*U);
			PendingCounted += Pending;
			unsigned StillPending = 0;
			for (unsigned i = 0; i < U->m_UniqueQueryWordCount; ++i)
				StillPending += U->m_Windex->IsPending(U->m_UniqueQueryWords[i]);
			ASSERT_EQ(StillPending, Pending);

			U->CountWordsRef();
			U->GetHotSeedsRef(MinWords);
			const HotSnapshot Plain = Snap(*U);
			ASSERT_TRUE(Fast == Plain) << "trial " << Trial << " query " << Query << "\n"
			  << Describe(Fast) << "\n" << Describe(Plain);
			// And once more after the lists were made.
			U->CountWords();
			U->GetHotSeeds(MinWords);
			ASSERT_TRUE(Snap(*U) == Plain) << "trial " << Trial << " query " << Query;
		}
	}
	EXPECT_GT(PendingCounted, 1000u);
}

// Seeds across the edges of the touched bits' words and blocks (64 and 4096 seeds):
// a query made of pieces of seeds on either side of each edge, and of many seeds of
// one word, finds the same candidates, counts and order by both forms.
TEST_F(UltraSearchTest, FastCountMatchesPlainSweepAcrossBitBlocks)
{
	const unsigned SeedCounts[] = { 63, 64, 65, 4095, 4096, 4097, 9000 };
	for (unsigned SeedCount : SeedCounts)
	{
		std::mt19937 Rng(SeedCount);
		SeedList Seeds;
		for (unsigned i = 0; i < SeedCount; ++i)
			Seeds.push_back({ "s" + std::to_string(i), (i%7 == 0) ? std::string("ACGTACGTAC") :
			  RandomSeq(Rng, NT, 12) });
		std::unique_ptr<Ultra> U = MakeEngine(true, 8, Seeds);
		for (unsigned Query = 0; Query < 6; ++Query)
		{
			std::string Letters = "ACGTACGTAC";
			for (unsigned Piece = 0; Piece < 40; ++Piece)
			{
				const unsigned Edge = 64u << (6*(Rng() % 2));
				const unsigned s = (Edge + unsigned(Rng() % 5) + SeedCount - 2) % SeedCount;
				Letters += Seeds[(Rng() % 3 == 0) ? unsigned(Rng() % SeedCount) : s].second;
			}
			TestSeq Q("q", Letters);
			opt_bump = (Query % 2 == 0) ? 0 : 50;
			U->SetQuery(Q.SD);
			U->SetQueryWords(1);
			U->CountWords();
			U->GetHotSeeds(1);
			const HotSnapshot Fast = Snap(*U);
			U->CountWordsRef();
			U->GetHotSeedsRef(1);
			const HotSnapshot Plain = Snap(*U);
			ASSERT_TRUE(Fast == Plain) << SeedCount << " seeds, query " << Query << "\n"
			  << Describe(Fast) << "\n" << Describe(Plain);
			ASSERT_GE(Fast.HotCount, SeedCount/7) << SeedCount;
		}
	}
}

// The words of a step taken after those of step 1 (every Step-th of them when every
// window gave a word) are the words the index takes at that step: queries with and
// without letters outside the alphabet, of w letters and a few more, both alphabets.
TEST_F(UltraSearchTest, QueryWordsOfAStepAfterStepOne)
{
	std::mt19937 Rng(31);
	struct Engine { bool Nucleo; unsigned w; };
	// An index of longer words takes gigabytes (4^15 words need 17 GB of tables).
	const Engine Engines[] = { { true, 8 }, { true, 3 }, { true, 10 }, { false, 5 }, { false, 2 } };
	for (const Engine &E : Engines)
	{
		std::unique_ptr<Ultra> U = MakeEngine(E.Nucleo, E.w, {});
		const std::string &Letters = E.Nucleo ? NT : AA;
		for (unsigned Trial = 0; Trial < 300; ++Trial)
		{
			const unsigned L = (Trial % 5 == 0) ? E.w + unsigned(Rng() % 3) : unsigned(Rng() % 300);
			std::string Seq = RandomSeq(Rng, Letters, L);
			if (Trial % 3 == 0 && L > 0)
				Seq[Rng() % L] = (Rng() % 2 == 0) ? 'N' : 'X';
			TestSeq Q("q", Seq, E.Nucleo);
			const unsigned Step = 2 + unsigned(Rng() % 40);
			U->SetQuery(Q.SD);
			U->SetQueryWords(1);
			U->SetQueryWords(Step);
			std::vector<word_t> Want(L + 1);
			const unsigned n = U->m_Windex->GetWordsRef(Q.SD.Seq, L, Want.data(), Step);
			Want.resize(n);
			const std::vector<word_t> Got(U->m_QueryWords, U->m_QueryWords + U->m_QueryWordCount);
			ASSERT_EQ(Got, Want) << "w " << E.w << " trial " << Trial << " step " << Step << " " << Seq;
			std::vector<word_t> Unique(n + 1);
			Unique.resize(U->m_Windex->GetUniqueWords(Want.data(), n, Unique.data()));
			ASSERT_EQ(std::vector<word_t>(U->m_UniqueQueryWords,
			  U->m_UniqueQueryWords + U->m_UniqueQueryWordCount), Unique) << Trial;
		}
	}
}

// ---- The candidate loop ----

namespace
{

// A 200-letter query and two kinds of seed with substitutions only: "lo" (10 close
// together, identity 0.95) keeps more words than "hi" (4 spread out, identity 0.98),
// so "lo" is tried first.
struct LoHi
{
	std::string Q, Lo, Hi;
	LoHi()
	{
		std::mt19937 Rng(7);
		Q = DistinctWordsSeq(Rng, NT, 200, 8);
		Lo = Substitute(Q, { 100, 102, 104, 106, 108, 110, 112, 114, 116, 118 });
		Hi = Substitute(Q, { 20, 60, 100, 140 });
	}
};

// Full global alignment with +1/-2 scoring; the targets written to the blast6 file
// are the candidates tried (every one, once --weak_id 0 makes rejects weak).
class UltraCandidateTest : public UltraSearchTest
{
protected:
	dptest::TestMatrix Nuc;
	AlnParams AP;
	AlnHeuristics AH;
	LoHi S;

	void SetUp() override
	{
		UltraSearchTest::SetUp();
		Nuc.SetNucleo(1, -2);
		dptest::PenaltySets[0].Apply(AP);
		AP.SubstMx = Nuc.Rows;
		AP.Nucleo = true;
		AP.NucleoSet = true;
		InitEvalue(1000, true);
		opt_stepwords = 0;
		opt_maxaccepts = 0;
		opt_maxrejects = 0;
		optset_weak_id = true;
		opt_weak_id = 0;
		opt_blast6out = ScratchPath("ultrasearch.b6");
		OpenOutputFiles();
	}

	std::vector<std::string> TargetsTried()
	{
		CloseOutputFiles();
		std::vector<std::string> Targets;
		for (const std::string &Line : SplitLines(ReadFileText(opt_blast6out)))
		{
			const size_t a = Line.find('\t');
			const size_t b = Line.find('\t', a + 1);
			Targets.push_back(Line.substr(a + 1, b - a - 1));
		}
		OpenOutputFiles();
		return Targets;
	}

	void SetId(double Id)
	{
		opt_id = Id;
		optset_id = true;
	}
};

std::string SeedLabel(const AlnData &AD)
{
	return AD.SB.Label == nullptr ? std::string("(none)") : std::string(AD.SB.Label);
}

} // namespace

TEST_F(UltraCandidateTest, LimitsAndBestHit)
{
	struct Case
	{
		unsigned MaxAccepts, MaxRejects; double Id;
		std::vector<std::string> WantTried; bool WantResult; std::string WantBest;
	};
	const Case Cases[] =
	{
		{ 1, 32, 0.9, { "lo" }, true, "lo" },
		// A later candidate of higher identity takes over; of two equal ones the
		// first tried stays.
		{ 0, 0, 0.9, { "lo", "hi_b", "hi_a" }, true, "hi_b" },
		{ 2, 0, 0.9, { "lo", "hi_b" }, true, "hi_b" },
		{ 1, 2, 0.99, { "lo", "hi_b" }, false, "(none)" },
		{ 0, 1, 0.96, { "lo" }, false, "(none)" },
		{ 1, 2, 0.96, { "lo", "hi_b" }, true, "hi_b" },
		{ 0, 2, 0.96, { "lo", "hi_b", "hi_a" }, true, "hi_b" },
	};
	std::unique_ptr<Ultra> U = MakeEngine(true, 8,
	  { { "hi_a", S.Hi }, { "lo", S.Lo }, { "hi_b", S.Hi } });
	TestSeq Query("q", S.Q);
	for (const Case &c : Cases)
	{
		opt_maxaccepts = c.MaxAccepts;
		opt_maxrejects = c.MaxRejects;
		SetId(c.Id);
		AlnData Best;
		const bool Result = U->Search(Query.SD, AP, AH, nullptr, Best);
		const std::string Name = std::to_string(c.MaxAccepts) + "/" +
		  std::to_string(c.MaxRejects) + " at " + std::to_string(c.Id);
		EXPECT_EQ(Candidates(*U), (CandList{ { 1, 166 }, { 2, 160 }, { 0, 160 } })) << Name;
		EXPECT_EQ(TargetsTried(), c.WantTried) << Name;
		EXPECT_EQ(Result, c.WantResult) << Name;
		EXPECT_EQ(SeedLabel(Best), c.WantBest) << Name;
		if (c.WantResult)
		{
			EXPECT_FLOAT_EQ(Best.FractId, c.WantBest == "lo" ? 0.95f : 0.98f) << Name;
			EXPECT_EQ(Best.SB.Index, c.WantBest == "lo" ? 1u : 2u) << Name;
			ASSERT_NE(Best.Path.Start, nullptr) << Name;
			EXPECT_EQ(std::string(Best.Path.Start), std::string(200, 'M')) << Name;
		}
		else
			EXPECT_EQ(Best.FractId, -1.0f) << Name;
	}
}

// The query's words are counted with the step of the identity threshold.
TEST_F(UltraCandidateTest, CountsWithTheStepOfTheThreshold)
{
	std::unique_ptr<Ultra> U = MakeEngine(true, 8, { { "hi", S.Hi } });
	TestSeq Query("q", S.Q);
	opt_stepwords = 8;
	SetId(0.9);
	AlnData Best;
	EXPECT_TRUE(U->Search(Query.SD, AP, AH, nullptr, Best));
	// 192 words; X = 1 - 0.1 x 8 = 0.2; W = 38; Step = 38 / 8.
	EXPECT_EQ(U->m_QueryWordStep, 4u);
	EXPECT_EQ(U->m_UniqueQueryWordCount, 48u);
}

TEST_F(UltraCandidateTest, NoSharedWordNoCandidate)
{
	std::unique_ptr<Ultra> U = MakeEngine(true, 8,
	  { { "q", S.Q }, { "g", std::string(50, 'G') }, { "t", std::string(60, 'T') } });
	TestSeq First("q", S.Q);
	AlnData Best;
	ASSERT_TRUE(U->Search(First.SD, AP, AH, nullptr, Best));
	ASSERT_NE(Best.Path.Start, nullptr);
	ASSERT_EQ(TargetsTried(), std::vector<std::string>{ "q" });

	// The record of the previous search is reset.
	TestSeq Query("ac", std::string(100, 'A') + std::string(100, 'C'));
	EXPECT_FALSE(U->Search(Query.SD, AP, AH, nullptr, Best));
	EXPECT_EQ(U->m_HotCount, 0u);
	EXPECT_EQ(Best.FractId, -1.0f);
	EXPECT_EQ(Best.RawScore, -1.0f);
	EXPECT_EQ(Best.BitScore, -1.0f);
	EXPECT_EQ(Best.Evalue, -1.0f);
	EXPECT_EQ(Best.Path.Start, nullptr);
	EXPECT_TRUE(TargetsTried().empty());
}

TEST_F(UltraCandidateTest, SelfIsSkipped)
{
	// One substitution keeps "other" within 15 words of the query's own count.
	std::unique_ptr<Ultra> U = MakeEngine(true, 8,
	  { { "q", S.Q }, { "other", Substitute(S.Q, { 100 }) } });
	TestSeq Query("q", S.Q);
	for (bool Self : { false, true })
	{
		opt_self = Self;
		AlnData Best;
		EXPECT_TRUE(U->Search(Query.SD, AP, AH, nullptr, Best));
		const std::vector<std::string> Want = Self ? std::vector<std::string>{ "other" }
		  : std::vector<std::string>{ "q", "other" };
		EXPECT_EQ(TargetsTried(), Want) << Self;
		EXPECT_EQ(SeedLabel(Best), Self ? "other" : "q");
	}
}

// With one-letter words a 2-letter seed shares a word and is a candidate.
TEST_F(UltraCandidateTest, IdPrefixAndSuffix)
{
	struct Case { unsigned Prefix, Suffix; std::set<std::string> WantTried; };
	const Case Cases[] =
	{
		{ 0, 0, { "two", "prefix_lc", "suffix_lc", "neither" } },
		// Too short for the prefix: skipped; too short for the suffix: aligned.
		{ 3, 0, { "prefix_lc" } },
		{ 0, 3, { "two", "suffix_lc" } },
		{ 3, 3, {} },
		{ 2, 0, { "two", "prefix_lc" } },
	};
	std::unique_ptr<Ultra> U = MakeEngine(true, 1,
	  { { "two", "AC" }, { "prefix_lc", "acgTTTTT" }, { "suffix_lc", "TTTTTgca" },
	    { "neither", "TTTTTTTT" } });
	TestSeq Query("q", "ACGTTGCA");
	for (const Case &c : Cases)
	{
		opt_idprefix = c.Prefix;
		opt_idsuffix = c.Suffix;
		AlnData Best;
		U->Search(Query.SD, AP, AH, nullptr, Best);
		const std::vector<std::string> Tried = TargetsTried();
		EXPECT_EQ(std::set<std::string>(Tried.begin(), Tried.end()), c.WantTried)
		  << c.Prefix << " " << c.Suffix;
		EXPECT_EQ(Tried.size(), c.WantTried.size());
	}
}

// Odd seeds are the reverse complements of a --rev load and are marked so.
TEST_F(UltraCandidateTest, OddSeedsAreReverseStrandWithRev)
{
	std::mt19937 Rng(8);
	const std::string Fwd = DistinctWordsSeq(Rng, NT, 120, 8);
	std::string Rc(Fwd.size(), ' ');
	RevComp((const byte *) Fwd.data(), unsigned(Fwd.size()), (byte *) &Rc[0]);
	std::unique_ptr<Ultra> U = MakeEngine(true, 8, { { "r", Fwd }, { "r", Rc } });
	opt_rev = true;
	SetId(0.9);
	for (unsigned Strand = 0; Strand < 2; ++Strand)
	{
		TestSeq Query("q", Strand == 0 ? Fwd : Rc);
		AlnData Best;
		EXPECT_TRUE(U->Search(Query.SD, AP, AH, nullptr, Best));
		EXPECT_EQ(Best.SB.Index, Strand);
		EXPECT_EQ(Best.SB.RevComp, Strand == 1);
		EXPECT_EQ(Best.FractId, 1.0f);
	}
}

TEST_F(UltraCandidateTest, HashedSearchListsEachSeedOnceAndClearsAfter)
{
	opt_slots = 1009;
	std::unique_ptr<Ultra> U = MakeEngine(true, 8,
	  { { "hi_a", S.Hi }, { "lo", S.Lo }, { "hi_b", S.Hi } }, opt_slots);
	TestSeq Query("q", S.Q);
	SetId(0.9);
	AlnData Best;
	EXPECT_TRUE(U->Search(Query.SD, AP, AH, nullptr, Best));
	EXPECT_EQ(U->m_HotCount, 3u);
	std::set<unsigned> Listed;
	for (unsigned k = 0; k < U->m_HotCount; ++k)
		Listed.insert(U->m_HotSeeds[U->m_HotOrder[k]]);
	EXPECT_EQ(Listed, (std::set<unsigned>{ 0, 1, 2 }));
	EXPECT_EQ(TargetsTried().size(), 3u);
	EXPECT_FLOAT_EQ(Best.FractId, 0.98f);
	for (unsigned s = 0; s < U->m_MaxSeedCount; ++s)
	{
		ASSERT_EQ(U->m_SeedWordCounts[s], 0u) << s;
		ASSERT_EQ(U->m_HashedMarks[s], 0) << s;
	}
}

// The HSP-seeded global road with the command-line set-up: the finder holds the query
// as A and gets each candidate as B.
TEST_F(UltraSearchTest, SearchThroughTheHSPFinder)
{
	EXPECT_IN_CHILD([](ChildChecks &C)
	{
		ChildCmdLine({ "--global", "--id", "0.9", "--maxaccepts", "0", "--maxrejects", "0",
		  "--stepwords", "0" });
		LoHi S;
		Ultra U;
		U.InitEmpty(true);
		AddSeed(U, "hi_a", S.Hi);
		AddSeed(U, "lo", S.Lo);
		AddSeed(U, "hi_b", S.Hi);
		InitEvalue(600, true);
		C.True(opt_fastalign, "--fastalign is on");
		C.True(U.m_Heuristics.HSPWordLength > 0, "finder loaded");
		TestSeq Query("q", S.Q);
		HSPFinder &HF = U.m_HSPFinder;
		HF.SetA(Query.SD);
		AlnData Best;
		C.True(U.Search(Query.SD, U.m_AlnParams, U.m_Heuristics, &HF, Best), "accepted");
		C.Eq(SeedLabel(Best), std::string("hi_b"), "best");
		C.Near(Best.FractId, 0.98, 1e-6, "identity");
		C.Eq(Best.Path.Start == nullptr ? std::string() : std::string(Best.Path.Start),
		  std::string(200, 'M'), "path");
	});
}

// A candidate that cannot reach --id is rejected before its alignment and still
// counts toward --maxrejects, in its place: "far" (30 substitutions in a row, identity
// 0.85) keeps more words than "near" (6 spread out, 0.97), so at --id 0.96 one reject
// ends the search before "near" is tried. The decisions are the same with
// --output_rejects, where every candidate is aligned.
TEST_F(UltraSearchTest, RejectWithoutAlignmentCountsTowardMaxRejects)
{
	std::mt19937 Rng(7);
	const std::string Q = DistinctWordsSeq(Rng, NT, 200, 8);
	std::vector<unsigned> Block;
	for (unsigned i = 100; i < 130; ++i)
		Block.push_back(i);
	const std::string Far = Substitute(Q, Block);
	const std::string Near = Substitute(Q, { 15, 45, 75, 105, 135, 165 });
	// No alignment of "far" reaches 0.96; "near" can.
	const auto Can = [&Q](const std::string &T) {
		return PairCanReachId((const byte *) Q.data(), unsigned(Q.size()),
		  (const byte *) T.data(), unsigned(T.size()), true, 0, 0.96f);
	};
	EXPECT_FALSE(Can(Far));
	EXPECT_TRUE(Can(Near));
	struct Case { const char *MaxRejects; bool OutputRejects; bool Accepted; };
	const Case Cases[] = {
		{ "1", false, false },
		{ "1", true, false },
		{ "2", false, true },
		{ "2", true, true },
	};
	for (const Case &c : Cases)
	{
		EXPECT_IN_CHILD([&](ChildChecks &C)
		{
			std::vector<std::string> Args = { "--global", "--id", "0.96", "--maxaccepts",
			  "1", "--maxrejects", c.MaxRejects, "--stepwords", "0" };
			if (c.OutputRejects)
				Args.push_back("--output_rejects");
			ChildCmdLine(Args);
			Ultra U;
			U.InitEmpty(true);
			AddSeed(U, "near", Near);
			AddSeed(U, "far", Far);
			InitEvalue(600, true);
			TestSeq Query("q", Q);
			HSPFinder &HF = U.m_HSPFinder;
			HF.SetA(Query.SD);
			AlnData Best;
			C.Eq(U.Search(Query.SD, U.m_AlnParams, U.m_Heuristics, &HF, Best), c.Accepted,
			  "accepted");
			C.Eq(SeedLabel(Best), std::string(c.Accepted ? "near" : "(none)"), "best");
			C.Eq(U.m_HotCount, 2u, "candidates");
			C.Eq(std::string(U.GetSeedLabel(U.m_HotSeeds[U.m_HotOrder[0]])),
			  std::string("far"), "first candidate");
		});
	}
}
