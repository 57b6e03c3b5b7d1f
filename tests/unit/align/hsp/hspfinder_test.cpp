// The HSP finder: word codes, the position index and its cap, resetting only what the
// previous sequence set, the word-length check, anchors, chained HSPs for global
// alignment, gapped HSPs and their tie rule, slot growth and the neighbourhood hook.

#include "align/evalue.h"
#include "align/hsp/hspfinder.h"
#include "align/hsp/hspwords.h"
#include "dp_test_helpers.h"
#include "runtime/myutils.h"
#include "test_helpers.h"

#include <climits>
#include <map>
#include <memory>

using namespace dptest;
using testing::ExitedWithCode;
using vxtest::FatalMessage;

namespace
{

// Sets the E-value limits to their defaults (10) and restores them on the way out.
class EvalueOpts
{
public:
	double Evalue = opt_evalue;
	double EvalueG = opt_evalue_g;
	bool TwoHit = opt_twohit;
	EvalueOpts()
	{
		opt_evalue = 10;
		opt_evalue_g = 10;
		opt_twohit = false;
	}
	~EvalueOpts()
	{
		opt_evalue = Evalue;
		opt_evalue_g = EvalueG;
		opt_twohit = TwoHit;
	}
};

class HSPFinderTest : public testing::Test
{
protected:
	EvalueOpts Opts;
	TestMatrix Nuc;
	TestMatrix Amino;
	AlnParams AP;
	AlnHeuristics AH;

	void SetUp() override
	{
		Nuc.SetNucleo(1, -2);
		Amino.SetBLOSUM62Copy();
		AP.SubstMx = Nuc.Rows;
		AP.LocalOpen = -10;
		AP.LocalExt = -1;
		AH.HSPWordLength = 3;
		AH.XDropNW = 16;
		AH.XDropUG = 16;
		AH.XDropG = 16;
		AH.MinHSPScore = 12;
		InitEvalue(1000, true);
	}
};

struct WordCase
{
	bool Nucleo;
	unsigned k;
	const char *Seq;
	std::vector<unsigned> Codes;
};

const WordCase WordCases[] =
{
	// Base 4, first letter most significant: ACG = 0*16 + 1*4 + 2.
	{ true, 3, "ACGTA", { 6, 27, 44 } },
	// N (and any letter outside the alphabet) codes as A; case does not matter.
	{ true, 3, "NCGt", { 6, 27 } },
	{ true, 3, "-XA", { 0 } },
	{ true, 1, "TGCA", { 3, 2, 1, 0 } },
	{ true, 3, "AC", {} },
	{ true, 2, "", {} },
	// Base 20 over ACDEFGHIKLMNPQRSTVWY: W = 18, Y = 19.
	{ false, 2, "ACWY", { 1, 38, 379 } },
	{ false, 2, "XAB*", { 0, 0, 0 } },
	{ false, 3, "yww", { 19*400 + 18*20 + 18 } },
};

TEST_F(HSPFinderTest, WordCodes)
{
	for (const WordCase &C : WordCases)
	{
		AH.HSPWordLength = C.k;
		HSPFinder HF;
		HF.Init(C.Nucleo, &AH, C.Nucleo ? Nuc.Rows : Amino.Rows);
		const std::string s = C.Seq;
		std::vector<unsigned> Words(s.size() + 1, UINT_MAX);
		const unsigned N = HF.GetWords(Bytes(s), unsigned(s.size()), Words.data());
		Words.resize(N);
		EXPECT_EQ(Words, C.Codes) << C.Seq;
		for (unsigned p = 0; p < N; ++p)
			EXPECT_EQ(HF.GetWord(Bytes(s) + p), C.Codes[p]) << C.Seq;
	}
}

TEST_F(HSPFinderTest, WordToStrRoundTrip)
{
	AH.HSPWordLength = 4;
	HSPFinder HF;
	HF.Init(true, &AH, Nuc.Rows);
	EXPECT_STREQ(HF.WordToStr(HF.GetWord(Bytes("GATC"))), "GATC");
	AH.HSPWordLength = 3;
	HSPFinder HFA;
	HFA.Init(false, &AH, Amino.Rows);
	EXPECT_STREQ(HFA.WordToStr(HFA.GetWord(Bytes("MKW"))), "MKW");
}

// The rolling kernel against coding every word on its own, for every word length
// the finder accepts, over letters in and outside the alphabet.
TEST_F(HSPFinderTest, RollingCodesEqualCodingEachWord)
{
	std::mt19937 R(1);
	for (bool Nucleo : { true, false })
	{
		const std::string Letters = Nucleo ? "ACGTacgtNn-*RY" : "ACDEFGHIKLMNPQRSTVWYacdwXBZ*-";
		const byte *CharToLetter = Nucleo ? g_CharToLetterNucleo : g_CharToLetterAmino;
		const unsigned AlphaSize = Nucleo ? 4 : 20;
		byte WordLetters[256];
		MakeWordLetters(CharToLetter, AlphaSize, WordLetters);
		for (unsigned k = 1; k <= GetMaxHSPWordLength(Nucleo); ++k)
		{
			unsigned WordCount = 1;
			for (unsigned i = 0; i < k; ++i)
				WordCount *= AlphaSize;
			for (unsigned n = 0; n < 20; ++n)
			{
				const std::string s = RandomSeq(R, Letters, R() % 60);
				const unsigned L = unsigned(s.size());
				std::vector<unsigned> Fast(L + 1), Simple(L + 1);
				const unsigned NF = GetWordCodesFast(Bytes(s), L, k, AlphaSize, WordCount,
				  WordCount/AlphaSize, WordLetters, Fast.data());
				const unsigned NS = GetWordCodesSimple(Bytes(s), L, k, AlphaSize, CharToLetter,
				  Simple.data());
				ASSERT_EQ(NF, NS);
				ASSERT_EQ(NF, L >= k ? L - k + 1 : 0u);
				for (unsigned p = 0; p < NF; ++p)
				{
					ASSERT_EQ(Fast[p], Simple[p]) << s << " k=" << k << " p=" << p;
					ASSERT_LT(Fast[p], WordCount);
				}
			}
		}
	}
}

// What SetA leaves in the index equals a count from scratch: for every word, its
// first eight positions in A. Checked over a series of A's of different lengths (and
// shorter than k), so counters left over from an earlier A would show.
TEST_F(HSPFinderTest, IndexHoldsFirstEightPositionsOfCurrentA)
{
	std::mt19937 R(2);
	AH.HSPWordLength = 2;
	HSPFinder HF;
	HF.Init(true, &AH, Nuc.Rows);
	for (unsigned n = 0; n < 40; ++n)
	{
		// Two letters only, so that words repeat past the cap.
		const ExactSeq A(RandomSeq(R, (n % 2) ? "AC" : "ACGTN", R() % 50));
		HF.SetA(A.SD);
		std::map<unsigned, std::vector<unsigned>> Expected;
		for (unsigned p = 0; p + 2 <= A.SD.L; ++p)
		{
			std::vector<unsigned> &v = Expected[HF.GetWord(A.SD.Seq + p)];
			if (v.size() < HSP_MAX_POS_PER_WORD)
				v.push_back(p);
		}
		for (unsigned w = 0; w < HF.m_WordCount; ++w)
		{
			const std::vector<unsigned> Want = Expected.count(w) ? Expected[w] : std::vector<unsigned>();
			const std::vector<unsigned> Got(HF.GetPosA(w), HF.GetPosA(w) + HF.GetPosCountA(w));
			ASSERT_EQ(Got, Want) << "A #" << n << " word " << w;
		}
	}
}

TEST_F(HSPFinderTest, CapOfEightPositionsPerWord)
{
	HSPFinder HF;
	HF.Init(true, &AH, Nuc.Rows);
	const ExactSeq A("AAAAAAAAAAAA");
	HF.SetA(A.SD);
	EXPECT_EQ(HF.m_WordCountA, 10u);
	const unsigned W = HF.GetWord(Bytes("AAA"));
	ASSERT_EQ(HF.GetPosCountA(W), 8u);
	const std::vector<unsigned> Got(HF.GetPosA(W), HF.GetPosA(W) + 8);
	EXPECT_EQ(Got, std::vector<unsigned>({ 0, 1, 2, 3, 4, 5, 6, 7 }));
	// N codes as A: NNN is the same word.
	const ExactSeq B("NNNN");
	HF.SetB(B.SD);
	EXPECT_EQ(HF.GetSharedWordCount(), 2u);
}

TEST_F(HSPFinderTest, ShorterThanKHasNoWordsAndNoHSPs)
{
	AH.HSPWordLength = 5;
	HSPFinder HF;
	HF.Init(true, &AH, Nuc.Rows);
	const ExactSeq A("ACGT");
	const ExactSeq B("ACGTACGTAC");
	HF.SetA(A.SD);
	HF.SetB(B.SD);
	EXPECT_EQ(HF.m_WordCountA, 0u);
	float FractId = -1;
	EXPECT_EQ(HF.GetHSPs(1, 0, FractId), 0u);
	EXPECT_EQ(FractId, 0);
	HF.SetA(B.SD);
	HF.SetB(A.SD);
	EXPECT_EQ(HF.m_WordCountB, 0u);
	EXPECT_EQ(HF.GetHSPs(1, 0, FractId), 0u);
}

// Identity of the chained HSPs ignores case; the chain covers the shared segments in
// order.
TEST_F(HSPFinderTest, GetHSPsChainsAndMeasuresIdentity)
{
	std::mt19937 R(4);
	AH.HSPWordLength = 5;
	HSPFinder HF;
	HF.Init(true, &AH, Nuc.Rows);
	std::string Upper = RandomSeq(R, "ACGT", 80);
	std::string Lower = Upper;
	for (char &c : Lower)
		c = char(tolower(c));
	const ExactSeq A(Lower);
	const ExactSeq B(Upper);
	HF.SetA(A.SD);
	HF.SetB(B.SD);
	float FractId = -1;
	ASSERT_EQ(HF.GetHSPs(16, 0, FractId), 1u);
	EXPECT_EQ(FractId, 1.0f);
	const HSP &H = *HF.m_ChainedHSPs[0];
	EXPECT_EQ(H.Loi, 0u);
	EXPECT_EQ(H.Loj, 0u);
	EXPECT_EQ(H.Leni, 80u);

	// Two segments of 40 with an insertion of 12 Xs between them in B, X scoring -2
	// against every letter: two members, the first before the second in both
	// sequences; every column identical.
	for (const char *c = "ACGTacgt"; *c; ++c)
	{
		Nuc.Set('X', byte(*c), -2);
		Nuc.Set(byte(*c), 'X', -2);
	}
	// X codes as A in words: with C and G at the junction no word holding an X is also
	// a word of A there.
	const std::string S1 = RandomSeq(R, "ACGT", 39) + "C";
	const std::string S2 = "G" + RandomSeq(R, "ACGT", 39);
	const ExactSeq A2(S1 + S2);
	const ExactSeq B2(S1 + std::string(12, 'X') + S2);
	HF.SetA(A2.SD);
	HF.SetB(B2.SD);
	const unsigned n = HF.GetHSPs(16, 0, FractId);
	ASSERT_EQ(n, 2u);
	EXPECT_EQ(HF.m_ChainedHSPs[0]->Loj, 0u);
	EXPECT_EQ(HF.m_ChainedHSPs[0]->Leni, 40u);
	EXPECT_EQ(HF.m_ChainedHSPs[1]->Loi, 40u);
	EXPECT_EQ(HF.m_ChainedHSPs[1]->Loj, 52u);
	EXPECT_EQ(HF.m_ChainedHSPs[1]->Leni, 40u);
	for (unsigned k = 1; k < n; ++k)
	{
		EXPECT_GT(HF.m_ChainedHSPs[k]->Loi, HF.m_ChainedHSPs[k-1]->GetHii());
		EXPECT_GT(HF.m_ChainedHSPs[k]->Loj, HF.m_ChainedHSPs[k-1]->GetHij());
	}
	unsigned Ids = 0, Cols = 0;
	for (unsigned k = 0; k < n; ++k)
	{
		const HSP &M = *HF.m_ChainedHSPs[k];
		for (unsigned c = 0; c < M.Leni; ++c)
		{
			Ids += (A2.SD.Seq[M.Loi + c] == B2.SD.Seq[M.Loj + c]);
			++Cols;
		}
	}
	EXPECT_EQ(FractId, float(double(Ids)/Cols));
}

struct AnchorCase
{
	const char *Why;
	const char *A;
	const char *B;
	unsigned Leni, Lenj;
	float Score;
	unsigned Start, Len;
};

// +1 for a match, -2 for a mismatch, 0 for N.
const AnchorCase AnchorCases[] =
{
	{ "+1 +1 -2 +1 +1 +1: the last three", "AAGAAA", "AACAAA", 6, 6, 3, 3, 3 },
	{ "equal runs: the first", "AAGAA", "AACAA", 5, 5, 2, 0, 2 },
	{ "a zero column ends a run", "ANAA", "AAAA", 4, 4, 2, 2, 2 },
	{ "no positive column", "AC", "GT", 2, 2, 0, 0, 0 },
	{ "all positive", "ACGT", "ACGT", 4, 4, 4, 0, 4 },
};

TEST_F(HSPFinderTest, AnchorIsBestRunOfPositiveColumns)
{
	HSPFinder HF;
	for (const AnchorCase &C : AnchorCases)
	{
		// The HSP sits at (2, 5) in longer sequences.
		const std::string A = std::string("TT") + C.A + "TT";
		const std::string B = std::string("GGGGG") + C.B + "GG";
		HSP H;
		H.Loi = 2;
		H.Loj = 5;
		H.Leni = C.Leni;
		H.Lenj = C.Lenj;
		unsigned Loi = 99, Loj = 99, Len = 99;
		const float Score = HF.GetAnchor(H, Bytes(A), Bytes(B), AP, Loi, Loj, Len);
		EXPECT_EQ(Score, C.Score) << C.Why;
		EXPECT_EQ(Len, C.Len) << C.Why;
		EXPECT_EQ(Loi, 2 + C.Start) << C.Why;
		EXPECT_EQ(Loj, 5 + C.Start) << C.Why;
	}
}

TEST_F(HSPFinderTest, AnchorOfBadHSPIsEmpty)
{
	HSPFinder HF;
	HSP H;
	H.Loi = 1;
	H.Loj = 1;
	H.Leni = 3;
	H.Lenj = 4;
	unsigned Loi = 99, Loj = 99, Len = 99;
	testing::internal::CaptureStderr();
	const float Score = HF.GetAnchor(H, Bytes("ACGTAC"), Bytes("ACGTAC"), AP, Loi, Loj, Len);
	const std::string Err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(Score, 0);
	EXPECT_EQ(Loi, 0u);
	EXPECT_EQ(Loj, 0u);
	EXPECT_EQ(Len, 0u);
	EXPECT_EQ(Err, "\nWARNING: HSPFinder::GetAnchor, bad HSP\n\n");
}

// Two ungapped HSPs of equal best score (20 each): the one first in the array (first
// in B) is extended first, although it comes second in A. The spacers never match,
// so each gapped HSP is its own segment.
TEST_F(HSPFinderTest, GappedBlastTieGoesToFirstInArray)
{
	const std::string X1 = "GTGTACGTTGCATGCAGTCA";
	const std::string X2 = "TTGACCATGGTACTGAGCTG";
	const std::string SA(20, 'A');
	const std::string SB(20, 'C');
	const ExactSeq A(X1 + SA + X2);
	const ExactSeq B(X2 + SB + X1);
	AH.HSPWordLength = 8;
	HSPFinder HF;
	HF.Init(true, &AH, Nuc.Rows);
	HF.SetA(A.SD);
	HF.SetB(B.SD);
	AH.XDropG = 5;
	HF.GappedBlast(AP, AH);

	ASSERT_EQ(HF.m_UngappedHSPCount, 2u);
	EXPECT_EQ(HF.m_UngappedHSPs[0]->Score, 20);
	EXPECT_EQ(HF.m_UngappedHSPs[1]->Score, 20);
	EXPECT_EQ(HF.m_UngappedHSPs[0]->Loj, 0u);

	ASSERT_EQ(HF.m_GappedHSPCount, 2u);
	const HSP &G0 = *HF.m_GappedHSPs[0];
	const HSP &G1 = *HF.m_GappedHSPs[1];
	EXPECT_EQ(G0.Loi, 40u);
	EXPECT_EQ(G0.Loj, 0u);
	EXPECT_EQ(G0.Leni, 20u);
	EXPECT_EQ(G0.Lenj, 20u);
	EXPECT_EQ(G0.Score, 20);
	EXPECT_EQ(PathStr(*HF.m_Paths[0]), std::string(20, 'M'));
	EXPECT_EQ(G1.Loi, 0u);
	EXPECT_EQ(G1.Loj, 40u);
	EXPECT_EQ(G1.Score, 20);
	EXPECT_EQ(PathStr(*HF.m_Paths[1]), std::string(20, 'M'));
}

// An ungapped HSP that overlaps a kept gapped HSP over more than a quarter of its
// area is not extended again.
TEST_F(HSPFinderTest, GappedBlastSkipsCoveredHSPs)
{
	std::mt19937 R(8);
	const std::string S1 = RandomSeq(R, "ACGT", 30);
	const std::string S2 = RandomSeq(R, "ACGT", 30);
	// One deletion of a letter in B splits the diagonal: two ungapped HSPs that one
	// gapped alignment covers.
	const ExactSeq A(S1 + "G" + S2);
	const ExactSeq B(S1 + S2);
	AH.HSPWordLength = 8;
	HSPFinder HF;
	HF.Init(true, &AH, Nuc.Rows);
	HF.SetA(A.SD);
	HF.SetB(B.SD);
	HF.GappedBlast(AP, AH);
	ASSERT_GE(HF.m_UngappedHSPCount, 2u);
	ASSERT_EQ(HF.m_GappedHSPCount, 1u);
	EXPECT_EQ(HF.m_GappedHSPs[0]->Leni, 61u);
	EXPECT_EQ(HF.m_GappedHSPs[0]->Lenj, 60u);
}

// The HSP arrays grow in steps of 32 and keep what they hold, and the chain keeps
// pointing at the same records.
TEST_F(HSPFinderTest, HSPSlotsGrowAndKeepRecords)
{
	HSPFinder HF;
	HF.Init(true, &AH, Nuc.Rows);
	EXPECT_EQ(HF.m_HSPSize, 96u);
	for (unsigned n = 0; n < 90; ++n)
		HF.AddUngappedHSP(10*n, 10*n, 5, float(n + 1));
	HF.Chain();
	ASSERT_EQ(HF.m_ChainedHSPCount, 90u);
	std::vector<const HSP *> Chain(HF.m_ChainedHSPs, HF.m_ChainedHSPs + 90);
	for (unsigned n = 90; n < 200; ++n)
		HF.AddUngappedHSP(10*n, 10*n, 5, float(n + 1));
	EXPECT_EQ(HF.m_HSPSize, 224u);
	ASSERT_EQ(HF.m_UngappedHSPCount, 200u);
	for (unsigned n = 0; n < 200; ++n)
	{
		EXPECT_EQ(HF.m_UngappedHSPs[n]->Loi, 10*n);
		EXPECT_EQ(HF.m_UngappedHSPs[n]->Score, float(n + 1));
	}
	for (unsigned n = 0; n < 90; ++n)
	{
		EXPECT_EQ(HF.m_ChainedHSPs[n], Chain[n]);
		EXPECT_EQ(HF.m_ChainedHSPs[n]->Loi, 10*n);
	}
}

// Pair after pair on warm buffers: no allocation and no work proportional to the
// word table (the table is 4^10 counters here; only what A set is reset).
TEST_F(HSPFinderTest, WarmPairsAllocateNothing)
{
	std::mt19937 R(9);
	AH.HSPWordLength = 10;
	HSPFinder HF;
	HF.Init(true, &AH, Nuc.Rows);
	std::vector<std::unique_ptr<ExactSeq>> Seqs;
	for (unsigned n = 0; n < 20; ++n)
	{
		const std::string s = RandomSeq(R, "ACGT", 400 + R() % 100);
		Seqs.emplace_back(new ExactSeq(s));
		Seqs.emplace_back(new ExactSeq(Mutate(R, "ACGT", s, 0.01)));
	}
	float FractId;
	HF.SetA(Seqs[0]->SD);
	HF.SetB(Seqs[1]->SD);
	HF.GetHSPs(32, 0, FractId);
	const AllocStats Before = GetAllocStats(ALLOC_hspfinder);
	for (unsigned n = 0; n + 1 < Seqs.size(); n += 2)
	{
		HF.SetA(Seqs[n]->SD);
		HF.SetB(Seqs[n + 1]->SD);
		EXPECT_GE(HF.GetHSPs(32, 0, FractId), 1u);
		EXPECT_GT(FractId, 0.9f);
	}
	EXPECT_EQ(GetAllocStats(ALLOC_hspfinder).Allocs, Before.Allocs);
}

// The neighbourhood hook: with the table in place and the switch on, a word of B
// seeds with A's positions of every word in its list; otherwise identical words only.
TEST_F(HSPFinderTest, NeighbourhoodTableSeedsFromTheBSide)
{
	AH.HSPWordLength = 1;
	HSPFinder HF;
	HF.Init(false, &AH, Amino.Rows);
	const ExactSeq A("SSSSSSSSSS", false);
	const ExactSeq B("AAAAAAAAAA", false);
	HF.SetA(A.SD);
	HF.SetB(B.SD);

	// Every word lists itself; A (code 0) also lists S (code 15).
	std::vector<std::vector<unsigned>> Lists(20);
	std::vector<const unsigned *> Starts(20);
	for (unsigned w = 0; w < 20; ++w)
	{
		Lists[w].push_back(w);
		if (w == 0)
			Lists[w].push_back(15);
		Lists[w].push_back(UINT_MAX);
		Starts[w] = Lists[w].data();
	}

	HF.UngappedBlast(10, 1, 5);
	EXPECT_EQ(HF.m_UngappedHSPCount, 0u);

	const unsigned *const *SavedLists = g_NeighborhoodLists;
	const unsigned SavedK = g_NeighborhoodWordLength;
	g_NeighborhoodLists = Starts.data();
	g_NeighborhoodWordLength = 1;
	HF.UngappedBlast(10, 1, 5);
	EXPECT_EQ(HF.m_UngappedHSPCount, 0u) << "switch off";
	HF.m_UseNeighborhoods = true;
	HF.UngappedBlast(10, 1, 5);
	ASSERT_EQ(HF.m_UngappedHSPCount, 1u);
	// S against A scores 1 in BLOSUM62.
	EXPECT_EQ(HF.m_UngappedHSPs[0]->Leni, 10u);
	EXPECT_EQ(HF.m_UngappedHSPs[0]->Score, 10);
	g_NeighborhoodWordLength = 2;
	HF.UngappedBlast(10, 1, 5);
	EXPECT_EQ(HF.m_UngappedHSPCount, 0u) << "table of another word length";
	g_NeighborhoodLists = SavedLists;
	g_NeighborhoodWordLength = SavedK;
}

TEST(HSPWordLength, Limits)
{
	EXPECT_EQ(GetMaxHSPWordLength(true), 13u);
	EXPECT_EQ(GetMaxHSPWordLength(false), 6u);
}

class HSPFinderDeathTest : public HSPFinderTest
{
protected:
	void SetUp() override
	{
		HSPFinderTest::SetUp();
	}
};

// The word length is checked before any table is built; a finder is never loaded
// with k = 0.
TEST_F(HSPFinderDeathTest, WordLengthCheckedBeforeTables)
{
	struct Case { bool Nucleo; unsigned k; const char *Msg; };
	const Case Cases[] =
	{
		{ true, 0, "HSP word length --k is 0, must be at least 1" },
		{ false, 0, "HSP word length --k is 0, must be at least 1" },
		{ true, 14, "HSP word length --k 14 too long for nucleotide words, maximum is 13" },
		{ false, 7, "HSP word length --k 7 too long for amino acid words, maximum is 6" },
		{ true, 4000000000u, "HSP word length --k 4000000000 too long for nucleotide words, maximum is 13" },
	};
	for (const Case &C : Cases)
	{
		AH.HSPWordLength = C.k;
		EXPECT_EXIT(
		{
			HSPFinder HF;
			HF.Init(C.Nucleo, &AH, Nuc.Rows);
		}, ExitedWithCode(1), FatalMessage(C.Msg));
		EXPECT_EXIT({ CheckHSPWordLength(C.k, C.Nucleo); }, ExitedWithCode(1),
		  FatalMessage(C.Msg));
	}
	// The limits themselves pass.
	CheckHSPWordLength(13, true);
	CheckHSPWordLength(6, false);
	CheckHSPWordLength(1, false);
}

TEST_F(HSPFinderDeathTest, HSPInPathIsNotImplemented)
{
	HSPFinder HF;
	EXPECT_EXIT(HF.HSPInPath(), ExitedWithCode(1),
	  FatalMessage("HSPFinder::HSPInPath not implemented"));
}

} // namespace
