// Protein word neighbourhoods: worked BLOSUM62 lists, a matrix that is not symmetric,
// every k = 2 list against an enumeration written here, the letter-by-letter scan
// against the plain build on random matrices, the table layout, the once-per-run rule,
// the word-length limit, and an HSP finder seeding through the published table.

#include "align/hsp/hspfinder.h"
#include "dp_test_helpers.h"
#include "runtime/myutils.h"
#include "search/index/wordnb.h"
#include "seq/alpha.h"
#include "test_helpers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace dptest;
using testing::ExitedWithCode;
using vxtest::FatalMessage;

namespace
{

const char LETTERS[] = "ACDEFGHIKLMNPQRSTVWY";

unsigned Code(const std::string &Word)
{
	unsigned c = 0;
	for (char x : Word)
	{
		const char *p = strchr(LETTERS, x);
		EXPECT_TRUE(p != nullptr && x != 0) << Word;
		c = c*20 + unsigned(p - LETTERS);
	}
	return c;
}

std::vector<unsigned> Codes(const std::vector<std::string> &Words)
{
	std::vector<unsigned> v;
	for (const std::string &w : Words)
		v.push_back(Code(w));
	return v;
}

std::string WordText(unsigned Code, unsigned k)
{
	std::string s(k, ' ');
	for (unsigned p = k; p > 0; --p)
	{
		s[p - 1] = LETTERS[Code%20];
		Code /= 20;
	}
	return s;
}

// Every test leaves no process-wide table behind and the hook as it found it.
class WordNbTest : public testing::Test
{
protected:
	TestMatrix B62;
	const unsigned *const *SavedLists = g_NeighborhoodLists;
	unsigned SavedK = g_NeighborhoodWordLength;
	bool SavedQuiet = opt_quiet;

	void SetUp() override
	{
		B62.SetBLOSUM62Copy();
		opt_quiet = true;
	}
	void TearDown() override
	{
		ResetWordNeighborhoods();
		g_NeighborhoodLists = SavedLists;
		g_NeighborhoodWordLength = SavedK;
		opt_quiet = SavedQuiet;
	}
};

// The block is the lists one after another, each strictly increasing below 20^k and
// ended by UINT_MAX, and the starts point at them in word order.
void CheckLayout(const WordNeighborhoods &W)
{
	const unsigned N = W.m_WordCount;
	ASSERT_EQ(W.m_Starts[0], W.m_Block);
	const unsigned *p = W.m_Block;
	for (unsigned w = 0; w < N; ++w)
	{
		ASSERT_EQ(W.m_Starts[w], p) << "word " << w;
		unsigned Prev = 0;
		bool First = true;
		for (; *p != UINT_MAX; ++p)
		{
			ASSERT_LT(*p, N);
			ASSERT_TRUE(First || *p > Prev) << "word " << w;
			Prev = *p;
			First = false;
		}
		++p;
	}
	EXPECT_EQ(uint64_t(p - W.m_Block), W.m_EntryCount + N);
}

TEST(WordNb, LetterOrderIsTheFinderOrder)
{
	for (unsigned n = 0; n < 20; ++n)
	{
		EXPECT_EQ(g_CharToLetterAmino[byte(LETTERS[n])], n) << LETTERS[n];
		EXPECT_EQ(g_CharToLetterAmino[byte(tolower(LETTERS[n]))], n) << LETTERS[n];
	}
	AlnHeuristics AH;
	AH.HSPWordLength = 3;
	TestMatrix M;
	M.SetBLOSUM62Copy();
	HSPFinder HF;
	HF.Init(false, &AH, M.Rows);
	EXPECT_EQ(HF.GetWord(Bytes("WCY")), Code("WCY"));
	EXPECT_EQ(HF.GetWord(Bytes("ACD")), 22u);
}

TEST(WordNb, PowerAndWordLengthLimit)
{
	struct { unsigned x, y, r; } Cases[] =
	{
		{ 20, 0, 1 }, { 0, 0, 1 }, { 0, 3, 0 }, { 20, 1, 20 }, { 20, 3, 8000 },
		{ 20, 7, 1280000000u }, { 2, 31, 2147483648u }, { 65535, 2, 4294836225u },
	};
	for (const auto &C : Cases)
		EXPECT_EQ(PowU(C.x, C.y), C.r) << C.x << "^" << C.y;
	EXPECT_EQ(GetMaxNeighborhoodWordLength(), 7u);
}

struct ListCase
{
	unsigned k;
	double T;
	const char *Word;
	std::vector<std::string> Expected;
};

// BLOSUM62 rows: W scores 11 with itself and at most 2 with any other letter; A 4
// with itself; F 6 with itself, 3 with Y; Y 7 with itself, 3 with F, 2 with H and W.
const ListCase ListCases[] =
{
	{ 1, 5, "W", { "W" } },
	{ 1, 5, "A", {} },
	{ 1, 4, "A", { "A" } },
	{ 1, 3, "F", { "F", "Y" } },
	{ 1, 2, "Y", { "F", "H", "W", "Y" } },
	{ 2, 22, "WW", { "WW" } },
	{ 2, 22, "WC", {} },
	// C scores 9 with itself, 0 with A, below 0 with the rest: CW 20, CY 9 + 2,
	// AW 0 + 11 reach 11; CF scores 10.
	{ 2, 11, "CW", { "AW", "CW", "CY" } },
	{ 3, 23, "WCF", { "WCF", "WCY" } },
};

TEST_F(WordNbTest, Blosum62Lists)
{
	for (const ListCase &C : ListCases)
	{
		BuildWordNeighborhoods(B62.Rows, C.k, C.T);
		EXPECT_EQ(GetWordNeighborhood(Code(C.Word)), Codes(C.Expected))
		  << C.Word << " k=" << C.k << " T=" << C.T;
		EXPECT_EQ(g_NeighborhoodWordLength, C.k);
		EXPECT_EQ(g_NeighborhoodLists, GetWordNeighborhoods()->m_Starts);
	}
}

// No two 2-letter words score more than 22 (WW against itself): at 23 every list holds
// only its terminator; at 22 only WW lists anything.
TEST_F(WordNbTest, Blosum62HighThresholds)
{
	BuildWordNeighborhoods(B62.Rows, 2, 23);
	const WordNeighborhoods &W = *GetWordNeighborhoods();
	ASSERT_EQ(W.m_WordCount, 400u);
	EXPECT_EQ(W.m_EntryCount, 0u);
	for (unsigned w = 0; w < 400; ++w)
		EXPECT_EQ(g_NeighborhoodLists[w][0], UINT_MAX) << WordText(w, 2);
	CheckLayout(W);

	BuildWordNeighborhoods(B62.Rows, 2, 22);
	EXPECT_EQ(GetWordNeighborhoods()->m_EntryCount, 1u);
	EXPECT_EQ(GetWordNeighborhood(Code("WW")), Codes({ "WW" }));
}

struct BruteCase
{
	const char *Why;
	double T;
	// Symmetric changes to BLOSUM62: letter, letter, score.
	std::vector<std::tuple<char, char, float>> Changes;
};

const float Inf = std::numeric_limits<float>::infinity();
const float NaN = std::numeric_limits<float>::quiet_NaN();

const BruteCase BruteCases[] =
{
	{ "seed threshold", 11, {} },
	{ "low threshold, long lists", 1, {} },
	{ "negative threshold", -4, {} },
	{ "threshold between floats", 7.5, {} },
	{ "fractional scores at the threshold", 7.3, { { 'A', 'A', 3.65f }, { 'S', 'T', 3.65f },
	  { 'S', 'A', 3.64999f } } },
	// An infinity meets its opposite (WW against WC is NaN) and NaN never reaches T.
	{ "non-finite scores", 5, { { 'W', 'W', Inf }, { 'W', 'C', -Inf }, { 'K', 'K', NaN },
	  { 'L', 'I', Inf } } },
};

// Every k = 2 list against a plain enumeration written here from the full matrix.
TEST_F(WordNbTest, EveryListMatchesEnumerationK2)
{
	for (const BruteCase &C : BruteCases)
	{
		TestMatrix M;
		M.SetBLOSUM62Copy();
		for (const auto &Ch : C.Changes)
		{
			M.Set(byte(std::get<0>(Ch)), byte(std::get<1>(Ch)), std::get<2>(Ch));
			M.Set(byte(std::get<1>(Ch)), byte(std::get<0>(Ch)), std::get<2>(Ch));
		}
		BuildWordNeighborhoods(M.Rows, 2, C.T);
		const WordNeighborhoods &W = *GetWordNeighborhoods();
		CheckLayout(W);
		uint64_t Total = 0;
		for (unsigned i = 0; i < 400; ++i)
		{
			const std::string a = WordText(i, 2);
			std::vector<unsigned> Expected;
			for (unsigned j = 0; j < 400; ++j)
			{
				const std::string b = WordText(j, 2);
				float Score = 0;
				Score += M.Rows[byte(a[0])][byte(b[0])];
				Score += M.Rows[byte(a[1])][byte(b[1])];
				if (Score >= C.T)
					Expected.push_back(j);
			}
			Total += Expected.size();
			ASSERT_EQ(GetWordNeighborhood(i), Expected) << C.Why << ", word " << a;
		}
		EXPECT_EQ(W.m_EntryCount, Total) << C.Why;
	}
}

// A symmetric matrix over the twenty letters with random fractional scores of mixed
// magnitudes, so that sums round and the order of additions matters.
void SetRandomSymmetric(TestMatrix &M, std::mt19937 &R)
{
	std::uniform_real_distribution<float> U(-4.0f, 4.0f);
	const float Scales[] = { 1.0f, 0.001f, 1000.0f, 3.3e6f };
	for (unsigned a = 0; a < 20; ++a)
		for (unsigned b = a; b < 20; ++b)
		{
			const float v = U(R)*Scales[R() % 4] + (a == b ? 2.0f : 0.0f);
			M.Set(byte(LETTERS[a]), byte(LETTERS[b]), v);
			M.Set(byte(LETTERS[b]), byte(LETTERS[a]), v);
		}
}

void ExpectSameTable(const WordNeighborhoods &Fast, const WordNeighborhoods &Plain,
  const std::string &Why)
{
	ASSERT_EQ(Fast.m_WordCount, Plain.m_WordCount) << Why;
	ASSERT_EQ(Fast.m_EntryCount, Plain.m_EntryCount) << Why;
	const uint64_t Size = Fast.m_EntryCount + Fast.m_WordCount;
	ASSERT_EQ(memcmp(Fast.m_Block, Plain.m_Block, Size*sizeof(unsigned)), 0) << Why;
	for (unsigned w = 0; w < Fast.m_WordCount; ++w)
		ASSERT_EQ(Fast.m_Starts[w] - Fast.m_Block, Plain.m_Starts[w] - Plain.m_Block)
		  << Why << ", word " << w;
}

// The letter-by-letter scan with its skips gives the plain build's table, entry for
// entry: random matrices, thresholds at sums that occur (ties) and between them.
TEST_F(WordNbTest, ScanMatchesPlainBuild)
{
	std::mt19937 R(215);
	for (unsigned Iter = 0; Iter < 40; ++Iter)
	{
		TestMatrix M;
		SetRandomSymmetric(M, R);
		const unsigned k = Iter % 3;
		// A threshold equal to the score of a random pair of words, nudged or not.
		float Tie = 0;
		for (unsigned p = 0; p < k; ++p)
			Tie += M.Rows[byte(LETTERS[R() % 20])][byte(LETTERS[R() % 20])];
		const double Ts[] = { double(Tie), std::nextafter(double(Tie), 1e9), 0.0, -1e30 };
		const double T = Ts[(Iter/3) % 4];
		const std::string Why = "iter " + std::to_string(Iter) + " k=" +
		  std::to_string(k) + " T=" + std::to_string(T);
		WordNeighborhoods Fast, Plain;
		Fast.Build(M.Rows, k, T, false);
		Plain.Build(M.Rows, k, T, true);
		ExpectSameTable(Fast, Plain, Why);
		CheckLayout(Fast);
	}
	// Word length 3 (64 million pairs) on BLOSUM62 at the usual seed threshold and on
	// one random matrix at a tie.
	{
		WordNeighborhoods Fast, Plain;
		Fast.Build(B62.Rows, 3, 11, false);
		Plain.Build(B62.Rows, 3, 11, true);
		ExpectSameTable(Fast, Plain, "BLOSUM62 k=3 T=11");
		EXPECT_GT(Fast.m_EntryCount, 8000u);
	}
	{
		TestMatrix M;
		SetRandomSymmetric(M, R);
		const float Tie = (M.Rows['W']['W'] + M.Rows['C']['C']) + M.Rows['A']['S'];
		WordNeighborhoods Fast, Plain;
		Fast.Build(M.Rows, 3, Tie, false);
		Plain.Build(M.Rows, 3, Tie, true);
		ExpectSameTable(Fast, Plain, "random k=3 at a tie");
	}
}

// k = 0: one word, the empty one, whose score against itself is the empty sum 0.
TEST_F(WordNbTest, EmptyWord)
{
	BuildWordNeighborhoods(B62.Rows, 0, 0);
	EXPECT_EQ(GetWordNeighborhoods()->m_WordCount, 1u);
	EXPECT_EQ(GetWordNeighborhood(0), std::vector<unsigned>{ 0 });
	BuildWordNeighborhoods(B62.Rows, 0, 0.5);
	EXPECT_EQ(GetWordNeighborhood(0), std::vector<unsigned>{});
}

// Built once: the same parameters again only re-publish the table in place; other
// parameters (word length, threshold or matrix contents) free it and build anew.
// Every block carries the id seed: the starts and the block, nothing else.
TEST_F(WordNbTest, OncePerParameters)
{
	BuildWordNeighborhoods(B62.Rows, 2, 11);
	const unsigned *const *Lists = g_NeighborhoodLists;
	const WordNeighborhoods &W = *GetWordNeighborhoods();
	const AllocStats Before = GetAllocStats(ALLOC_seed);

	BuildWordNeighborhoods(B62.Rows, 2, 11);
	g_NeighborhoodLists = nullptr;
	g_NeighborhoodWordLength = 0;
	BuildWordNeighborhoods(B62.Rows, 2, 11);
	EXPECT_EQ(g_NeighborhoodLists, Lists);
	EXPECT_EQ(g_NeighborhoodWordLength, 2u);
	AllocStats After = GetAllocStats(ALLOC_seed);
	EXPECT_EQ(After.Allocs, Before.Allocs);
	EXPECT_EQ(After.Bytes, Before.Bytes);

	struct { const char *Why; unsigned k; double T; char Changed; } Cases[] =
	{
		{ "threshold", 2, 12, 0 },
		{ "word length", 3, 12, 0 },
		{ "matrix contents", 3, 12, 'W' },
	};
	for (const auto &C : Cases)
	{
		if (C.Changed != 0)
			B62.Set(byte(C.Changed), byte(C.Changed), 30);
		const AllocStats S0 = GetAllocStats(ALLOC_seed);
		const int64_t OldBytes = int64_t(W.m_WordCount)*sizeof(unsigned *) +
		  int64_t(W.m_EntryCount + W.m_WordCount)*sizeof(unsigned);
		BuildWordNeighborhoods(B62.Rows, C.k, C.T);
		const AllocStats S1 = GetAllocStats(ALLOC_seed);
		EXPECT_EQ(S1.Allocs - S0.Allocs, 2u) << C.Why;
		EXPECT_EQ(S1.Frees - S0.Frees, 2u) << C.Why;
		const int64_t NewBytes = int64_t(W.m_WordCount)*sizeof(unsigned *) +
		  int64_t(W.m_EntryCount + W.m_WordCount)*sizeof(unsigned);
		EXPECT_EQ(S1.Bytes - S0.Bytes, NewBytes - OldBytes) << C.Why;
		EXPECT_EQ(W.m_WordLength, C.k) << C.Why;
		EXPECT_EQ(W.m_T, C.T) << C.Why;
		EXPECT_EQ(g_NeighborhoodLists, W.m_Starts) << C.Why;
		EXPECT_EQ(g_NeighborhoodWordLength, C.k) << C.Why;
	}
	// W against W now scores 30: WAA against WPP 30 - 1 - 1 reaches 12 (it was 9).
	const std::vector<unsigned> L = GetWordNeighborhood(Code("WAA"));
	EXPECT_TRUE(std::find(L.begin(), L.end(), Code("WPP")) != L.end());

	// A reset unpublishes the table and frees its blocks.
	const AllocStats S2 = GetAllocStats(ALLOC_seed);
	ResetWordNeighborhoods();
	EXPECT_EQ(g_NeighborhoodLists, nullptr);
	EXPECT_EQ(g_NeighborhoodWordLength, 0u);
	EXPECT_EQ(GetAllocStats(ALLOC_seed).Frees - S2.Frees, 2u);
}

class WordNbDeathTest : public WordNbTest
{
protected:
	void SetUp() override
	{
		WordNbTest::SetUp();
	}
};

// A scores 10 against C but C 0 against A: the counting pass finds the fifteen
// letters whose self score reaches 5 and counts the pair (A, C) twice (17); the
// filling pass lists C for A only (16).
TEST_F(WordNbDeathTest, MatrixNotSymmetric)
{
	B62.Set('A', 'C', 10);
	EXPECT_EXIT(BuildWordNeighborhoods(B62.Rows, 1, 5), ExitedWithCode(1),
	  FatalMessage("Used 16, expected 17"));
	EXPECT_EXIT({ WordNeighborhoods W; W.Build(B62.Rows, 1, 5, true); },
	  ExitedWithCode(1), FatalMessage("Used 16, expected 17"));
	// C against A above A against C: the filling pass lists more than was counted.
	B62.Set('A', 'C', 0);
	B62.Set('C', 'A', 10);
	EXPECT_EXIT(BuildWordNeighborhoods(B62.Rows, 1, 5), ExitedWithCode(1),
	  FatalMessage("Used 16, expected 15"));
	// The same asymmetry seen from word pairs: CW against AW scores 21, AW against
	// CW 11; the counting pass sees only the second (AW comes first), the filling
	// pass lists AW for CW.
	EXPECT_EXIT(BuildWordNeighborhoods(B62.Rows, 2, 15), ExitedWithCode(1),
	  testing::ContainsRegex("Used [0-9]+, expected [0-9]+"));
}

TEST_F(WordNbDeathTest, WordLengthTooLong)
{
	EXPECT_EXIT(BuildWordNeighborhoods(B62.Rows, 8, 11), ExitedWithCode(1),
	  FatalMessage("Word neighborhoods: word length 8 too long, 20^8 word codes do not "
	  "fit below 2^32 - 1, maximum is 7"));
	EXPECT_EXIT(PowU(20, 8), ExitedWithCode(1),
	  FatalMessage("PowU(20, 8), result does not fit in 32 bits"));
	EXPECT_EXIT(PowU(2, 32), ExitedWithCode(1),
	  FatalMessage("PowU(2, 32), result does not fit in 32 bits"));
}

// A and B share no word of three letters, but every word of B scores 23 against the
// word of A on the same diagonal (WCF against WCY: 11 + 9 + 3). Seeding through the
// table finds the whole diagonal; without it, or with the switch off, nothing.
TEST_F(WordNbTest, FinderSeedsThroughTheTable)
{
	vxtest::Restorer Opts;
	Opts.Save(opt_twohit);
	Opts.Save(opt_max2);
	opt_max2 = 40;

	AlnHeuristics AH;
	AH.HSPWordLength = 3;
	HSPFinder HF;
	HF.Init(false, &AH, B62.Rows);
	const ExactSeq A("WCYWCYWCYWCYWCY", false);
	const ExactSeq B("WCFWCFWCFWCFWCF", false);
	HF.SetA(A.SD);
	HF.SetB(B.SD);
	ASSERT_EQ(HF.GetSharedWordCount(), 0u);

	struct Run { bool TwoHit; bool Table; bool Switch; unsigned Count; };
	const Run Runs[] =
	{
		{ false, false, true, 0 }, { false, true, false, 0 }, { false, true, true, 1 },
		{ true, false, true, 0 }, { true, true, false, 0 }, { true, true, true, 1 },
	};
	for (const Run &Rn : Runs)
	{
		if (Rn.Table)
			BuildWordNeighborhoods(B62.Rows, 3, 11);
		else
			ResetWordNeighborhoods();
		HF.m_UseNeighborhoods = Rn.Switch;
		if (Rn.TwoHit)
			HF.UngappedBlast2(16, 1, 20);
		else
			HF.UngappedBlast(16, 1, 20);
		const std::string Why = std::string(Rn.TwoHit ? "two-hit" : "one-hit") +
		  (Rn.Table ? ", table" : ", no table") + (Rn.Switch ? ", switch on" : ", switch off");
		ASSERT_EQ(HF.m_UngappedHSPCount, Rn.Count) << Why;
		if (Rn.Count == 0)
			continue;
		const HSP &H = *HF.m_UngappedHSPs[0];
		EXPECT_EQ(H.Loi, 0u) << Why;
		EXPECT_EQ(H.Loj, 0u) << Why;
		EXPECT_EQ(H.Leni, 15u) << Why;
		EXPECT_EQ(H.Score, 5*23) << Why;
	}
}

} // namespace
