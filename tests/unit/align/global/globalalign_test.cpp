// Global alignment seeded by chained HSPs: holes and their parameters, the chain road
// on given chains, the program-wide entry points on similar and dissimilar pairs, the
// fall-back, the index cache of the program-wide finder, and the minimum HSP length.

#include "align/hsp/chainer.h"
#include "align/substmx.h"
#include "align/dp/bandviafull.h"
#include "align/dp/dp.h"
#include "align/dp/dpwork.h"
#include "align/global/globalalign.h"
#include "align/hsp/hspfinder.h"
#include "runtime/myutils.h"
#include "seq/seqdata.h"
#include "dp_test_helpers.h"
#include "test_helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

const byte *Bytes(const std::string &s) { return (const byte *) s.data(); }

std::string RandomNuc(std::mt19937 &R, unsigned L)
{
	static const char Letters[] = "ACGT";
	std::string s(L, 'A');
	for (unsigned i = 0; i < L; ++i)
		s[i] = Letters[R() % 4];
	return s;
}

// Substitutions at rate Sub and single-letter insertions and deletions at rate Indel
// each.
std::string Mutate(std::mt19937 &R, const std::string &s, double Sub, double Indel)
{
	static const char Letters[] = "ACGT";
	std::uniform_real_distribution<double> U(0, 1);
	std::string t;
	for (char c : s)
	{
		const double u = U(R);
		if (u < Sub)
			t += Letters[(strchr(Letters, c) - Letters + 1 + R() % 3) % 4];
		else if (u < Sub + Indel)
			continue;
		else if (u < Sub + 2*Indel)
		{
			t += c;
			t += Letters[R() % 4];
		}
		else
			t += c;
	}
	return t;
}

// A view on letters held elsewhere.
void SetView(SeqData &SD, const std::string &s, unsigned Index)
{
	SD.Label = "test";
	SD.Seq = Bytes(s);
	SD.L = unsigned(s.size());
	SD.Index = Index;
	SD.Nucleo = true;
}

// M + D = LA, M + I = LB, only M, D and I.
void CheckPathShape(const std::string &Path, unsigned LA, unsigned LB)
{
	unsigned M = 0, D = 0, I = 0;
	for (char c : Path)
	{
		ASSERT_TRUE(c == 'M' || c == 'D' || c == 'I') << "letter " << int(c);
		M += (c == 'M');
		D += (c == 'D');
		I += (c == 'I');
	}
	EXPECT_EQ(M + D, LA) << Path;
	EXPECT_EQ(M + I, LB) << Path;
}

// The cells (i, j) of the path's M columns.
std::set<std::pair<unsigned, unsigned>> MCells(const std::string &Path)
{
	std::set<std::pair<unsigned, unsigned>> Cells;
	unsigned i = 0, j = 0;
	for (char c : Path)
	{
		if (c == 'M')
			Cells.insert({ i++, j++ });
		else if (c == 'D')
			++i;
		else
			++j;
	}
	return Cells;
}

// The options the program-wide set-up reads, at their command-line defaults for the
// test and restored afterwards.
struct SavedOptions
{
	bool FastAlign = opt_fastalign;
	unsigned Band = opt_band;
	unsigned MinHSP = opt_minhsp;
	double Match = opt_match;
	double Mismatch = opt_mismatch;
	double XDropU = opt_xdrop_u;
	double XDropG = opt_xdrop_g;
	double XDropUG = opt_xdrop_ug;
	double XDropNW = opt_xdrop_nw;
	double Id = opt_id;
	bool TwoHit = opt_twohit;
	bool KSet = optset_k;
	bool LOpenSet = optset_lopen;
	bool LExtSet = optset_lext;

	void SetDefaults() const
	{
		opt_fastalign = true;
		opt_band = 16;
		opt_minhsp = 32;
		opt_match = 1.0;
		opt_mismatch = -2.0;
		opt_xdrop_u = 16.0;
		opt_xdrop_g = 32.0;
		opt_xdrop_ug = 16.0;
		opt_xdrop_nw = 16.0;
		opt_id = 0.0;
		opt_twohit = false;
		optset_k = false;
		optset_lopen = false;
		optset_lext = false;
	}

	void Restore() const
	{
		opt_fastalign = FastAlign;
		opt_band = Band;
		opt_minhsp = MinHSP;
		opt_match = Match;
		opt_mismatch = Mismatch;
		opt_xdrop_u = XDropU;
		opt_xdrop_g = XDropG;
		opt_xdrop_ug = XDropUG;
		opt_xdrop_nw = XDropNW;
		opt_id = Id;
		opt_twohit = TwoHit;
		optset_k = KSet;
		optset_lopen = LOpenSet;
		optset_lext = LExtSet;
	}
};

class GlobalAlignTest : public testing::Test
{
protected:
	SavedOptions Saved;
	dptest::FreshMatrixScope FreshMx;
	float **SavedSubstMx = g_SubstMx;
	// The run-wide nucleotide matrix is written once per process, with whatever the
	// first caller asked; the tests score with their own match 1 / mismatch -2.
	dptest::TestMatrix Nuc;

	void SetUp() override
	{
		Nuc.SetNucleo(1, -2);
		Saved.SetDefaults();
		Reset();
	}

	void TearDown() override
	{
		Saved.Restore();
		ResetGlobalAln();
		g_SubstMx = SavedSubstMx;
	}

	// Forgets the program-wide set-up and builds it again from the options.
	void Reset()
	{
		ResetGlobalAln();
		// The set-up takes the run-wide matrix, which exists only after the first
		// set-up of the process wrote it; any will do, it is replaced below.
		g_SubstMx = Nuc.Rows;
		InitGlobalAln(true);
		g_GlobalAP.SubstMx = Nuc.Rows;
	}

	const AlnParams &AP() { return g_GlobalAP; }

	std::string Str(const std::string &A, const std::string &B, bool &Ok)
	{
		SeqData SA, SB;
		SetView(SA, A, UINT_MAX);
		SetView(SB, B, UINT_MAX);
		std::string Path = "stale";
		Ok = GlobalAlignStr(SA, SB, Path, true);
		return Path;
	}

	float FullScore(const std::string &A, const std::string &B)
	{
		PathData PD;
		return ViterbiFast(Bytes(A), unsigned(A.size()), Bytes(B), unsigned(B.size()), AP(), PD);
	}

	float Score(const std::string &A, const std::string &B, const std::string &Path)
	{
		return ScorePath(Bytes(A), unsigned(A.size()), Bytes(B), unsigned(B.size()), AP(),
		  Path.c_str());
	}
};

// ---- Holes ----

TEST_F(GlobalAlignTest, HoleGeometry)
{
	HSP H1, H2;
	H1.Loi = 10; H1.Loj = 20; H1.Leni = H1.Lenj = 5;	// 10-14, 20-24
	H2.Loi = 18; H2.Loj = 25; H2.Leni = H2.Lenj = 7;	// 18-24, 25-31
	struct Case
	{
		const HSP *P;
		const HSP *N;
		unsigned Loi, Loj, Leni, Lenj;
	};
	const Case Cases[] =
	{
		{ nullptr, &H1, 0, 0, 10, 20 },
		{ &H1, &H2, 15, 25, 3, 0 },
		{ &H2, nullptr, 25, 32, 5, 8 },
	};
	for (const Case &c : Cases)
	{
		HSP Hole;
		GetSPHole(c.P, c.N, 30, 40, Hole);
		EXPECT_EQ(Hole.Loi, c.Loi);
		EXPECT_EQ(Hole.Loj, c.Loj);
		EXPECT_EQ(Hole.Leni, c.Leni);
		EXPECT_EQ(Hole.Lenj, c.Lenj);
	}
}

TEST_F(GlobalAlignTest, HoleGeometryErrors)
{
	HSP H1, H2;
	H1.Loi = 10; H1.Loj = 20; H1.Leni = H1.Lenj = 5;
	H2 = H1;
	H2.Loi = 14;
	HSP Hole;
	EXPECT_EXIT(GetSPHole(nullptr, nullptr, 30, 40, Hole), testing::ExitedWithCode(1),
	  "GetSPHole\\(0,0\\)");
	EXPECT_EXIT(GetSPHole(&H1, &H2, 30, 40, Hole), testing::ExitedWithCode(1),
	  "assert failed: HSP2->Loi > HSP1->GetHii\\(\\)");
	EXPECT_EXIT(GetSPHole(&H1, nullptr, 30, 22, Hole), testing::ExitedWithCode(1),
	  "assert failed: HSP1->GetHij\\(\\) < LB");
}

// A one-sided hole is gap columns only; a two-sided one pays end penalties only where
// it touches an end of the whole sequence.
TEST_F(GlobalAlignTest, AlignHole)
{
	const std::string A = "ACGTACGTAA";
	const std::string B = "ACGTTTACGTAA";
	struct Case
	{
		unsigned Loi, Loj, Leni, Lenj;
		const char *Path;
	};
	const Case Cases[] =
	{
		{ 3, 4, 0, 0, "" },
		{ 3, 4, 0, 5, "IIIII" },
		{ 0, 0, 4, 0, "DDDD" },
		{ 0, 0, 10, 12, nullptr },
		{ 2, 2, 6, 8, nullptr },
		{ 4, 6, 6, 6, nullptr },
	};
	AlnHeuristics AH;
	for (unsigned Band : { 0u, 16u, 1u })
	{
		AH.Band = Band;
		for (const Case &c : Cases)
		{
			HSP Hole;
			Hole.Loi = c.Loi; Hole.Loj = c.Loj; Hole.Leni = c.Leni; Hole.Lenj = c.Lenj;
			PathData PD;
			AlignSPHole(Bytes(A), 10, Bytes(B), 12, Hole, AP(), AH, PD);
			ASSERT_NE(PD.Start, nullptr);
			const std::string Path = PD.Start;
			CheckPathShape(Path, c.Leni, c.Lenj);
			if (c.Path != nullptr)
				EXPECT_EQ(Path, c.Path);
			else
			{
				AlnParams HoleAP;
				HoleAP.InitHole(AP(), Hole, 10, 12);
				PathData Want;
				const float WantScore = ViterbiFastSelect(Bytes(A) + c.Loi, c.Leni,
				  Bytes(B) + c.Loj, c.Lenj, HoleAP, Band, Want);
				EXPECT_EQ(Path, std::string(Want.Start));
				EXPECT_EQ(ScorePath(Bytes(A) + c.Loi, c.Leni, Bytes(B) + c.Loj, c.Lenj, HoleAP,
				  Path.c_str()), WantScore);
			}
		}
	}
}

// ---- The chain road on given chains ----

struct ChainRoadCase
{
	const char *Name;
	const char *A;
	const char *B;
	std::vector<HSP> Chain;	// Loi, Loj, Leni, Lenj
	const char *Path;
};

HSP MakeHSP(unsigned Loi, unsigned Loj, unsigned Len)
{
	HSP H;
	H.Loi = Loi;
	H.Loj = Loj;
	H.Leni = Len;
	H.Lenj = Len;
	return H;
}

TEST_F(GlobalAlignTest, ChainRoadCases)
{
	const ChainRoadCase Cases[] =
	{
		// A member at (0, 0): the first hole is empty, nothing comes before its M run.
		{ "member_at_origin", "ACGTACGTAC", "ACGTACGTAC", { MakeHSP(0, 0, 10) },
		  "MMMMMMMMMM" },
		{ "member_at_origin_then_tail", "ACGTACGTACGG", "ACGTACGTAC", { MakeHSP(0, 0, 10) },
		  "MMMMMMMMMMDD" },
		// First hole with A letters only: D columns; with B letters only: I columns.
		{ "first_hole_A_only", "TTTACGTACGT", "ACGTACGT", { MakeHSP(3, 0, 8) },
		  "DDDMMMMMMMM" },
		{ "first_hole_B_only", "ACGTACGT", "GGACGTACGT", { MakeHSP(0, 2, 8) },
		  "IIMMMMMMMM" },
		// Middle holes with one side only.
		{ "middle_hole_A_only", "ACGTACGTTTTGGCCAAGG", "ACGTACGTGGCCAAGG",
		  { MakeHSP(0, 0, 8), MakeHSP(11, 8, 8) }, "MMMMMMMMDDDMMMMMMMM" },
		{ "middle_hole_B_only", "ACGTACGTGGCCAAGG", "ACGTACGTCCGGCCAAGG",
		  { MakeHSP(0, 0, 8), MakeHSP(8, 10, 8) }, "MMMMMMMMIIMMMMMMMM" },
		// Last hole with B letters only.
		{ "last_hole_B_only", "ACGTACGT", "ACGTACGTCA", { MakeHSP(0, 0, 8) },
		  "MMMMMMMMII" },
		// A two-sided middle hole aligned by dynamic programming: one mismatch.
		{ "middle_hole_both", "ACGTACGTAGGCCAAGG", "ACGTACGTCGGCCAAGG",
		  { MakeHSP(0, 0, 8), MakeHSP(9, 9, 8) }, "MMMMMMMMMMMMMMMMM" },
	};
	AlnHeuristics AH;
	AH.Band = 16;
	for (const ChainRoadCase &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		std::vector<const HSP *> Chain;
		for (const HSP &H : c.Chain)
			Chain.push_back(&H);
		const std::string A = c.A, B = c.B;
		PathData PD;
		ASSERT_TRUE(GlobalAlignChain(Bytes(A), unsigned(A.size()), Bytes(B), unsigned(B.size()),
		  Chain.data(), unsigned(Chain.size()), AP(), AH, PD));
		EXPECT_EQ(std::string(PD.Start), c.Path);
		CheckPathShape(PD.Start, unsigned(A.size()), unsigned(B.size()));
	}
}

// What a hole adds to the score of the whole path. A one-sided hole is one gap, which
// pays the end penalties of its family where it lies at an end of the other sequence,
// else the interior ones. A two-sided hole scores its own path under the hole's
// parameters, which put the end penalties exactly where the hole touches an end.
float HoleScore(const std::string &A, const std::string &B, const HSP &Hole,
  const AlnHeuristics &AH)
{
	const unsigned LA = unsigned(A.size()), LB = unsigned(B.size());
	const AlnParams &AP = g_GlobalAP;
	if (Hole.Leni > 0 && Hole.Lenj > 0)
	{
		AlnParams HoleAP;
		HoleAP.InitHole(AP, Hole, LA, LB);
		PathData PD;
		AlignSPHole(Bytes(A), LA, Bytes(B), LB, Hole, AP, AH, PD);
		return ScorePath(Bytes(A) + Hole.Loi, Hole.Leni, Bytes(B) + Hole.Loj, Hole.Lenj, HoleAP,
		  PD.Start);
	}
	const unsigned n = Hole.Leni + Hole.Lenj;
	if (n == 0)
		return 0;
	float Open, Ext;
	if (Hole.Lenj == 0)
	{
		Open = (Hole.Loj == 0 ? AP.OpenBL : (Hole.Loj == LB ? AP.OpenBR : AP.OpenB));
		Ext = (Hole.Loj == 0 ? AP.ExtBL : (Hole.Loj == LB ? AP.ExtBR : AP.ExtB));
	}
	else
	{
		Open = (Hole.Loi == 0 ? AP.OpenAL : (Hole.Loi == LA ? AP.OpenAR : AP.OpenA));
		Ext = (Hole.Loi == 0 ? AP.ExtAL : (Hole.Loi == LA ? AP.ExtAR : AP.ExtA));
	}
	float Score = Open;
	for (unsigned k = 1; k < n; ++k)
		Score += Ext;
	return Score;
}

// Random sets of HSPs on random sequences, chained, then aligned on the chain road:
// the chain is consistent with one global alignment, which visits every member's
// cells as M columns, and its score is the holes' scores under their own parameters
// plus the members' columns.
TEST_F(GlobalAlignTest, EveryChainIsOneGlobalAlignment)
{
	std::mt19937 R(777);
	Chainer C;
	AlnHeuristics AH;
	for (unsigned Iter = 0; Iter < 600; ++Iter)
	{
		SCOPED_TRACE("iteration " + std::to_string(Iter));
		const unsigned LA = 1 + R() % 120;
		const unsigned LB = 1 + R() % 120;
		const std::string A = RandomNuc(R, LA), B = RandomNuc(R, LB);
		const unsigned N = R() % 9;
		std::vector<HSP> Recs(N);
		for (HSP &H : Recs)
		{
			const unsigned Len = 1 + R() % 20;
			const unsigned Max = (LA < LB ? LA : LB);
			const unsigned L = (Len < Max ? Len : Max);
			H = MakeHSP(R() % (LA - L + 1), R() % (LB - L + 1), L);
			H.Score = float(1 + R() % 30);
		}
		std::vector<const HSP *> Ptrs, Chain(N + 1);
		for (const HSP &H : Recs)
			Ptrs.push_back(&H);
		unsigned Length = 0;
		C.Chain(Ptrs.data(), N, Chain.data(), Length);
		if (Length == 0)
			continue;

		AH.Band = (Iter % 3 == 0 ? 0 : (Iter % 3 == 1 ? 16 : 2));
		PathData PD;
		ASSERT_TRUE(GlobalAlignChain(Bytes(A), LA, Bytes(B), LB, Chain.data(), Length, AP(), AH,
		  PD));
		const std::string Path = PD.Start;
		CheckPathShape(Path, LA, LB);
		const auto Cells = MCells(Path);
		float Expected = 0;
		for (unsigned k = 0; k <= Length; ++k)
		{
			HSP Hole;
			GetSPHole(k == 0 ? nullptr : Chain[k-1], k == Length ? nullptr : Chain[k], LA, LB,
			  Hole);
			Expected += HoleScore(A, B, Hole, AH);
			if (k == Length)
				break;
			const HSP &H = *Chain[k];
			for (unsigned t = 0; t < H.Leni; ++t)
			{
				ASSERT_TRUE(Cells.count({ H.Loi + t, H.Loj + t })) << "member " << k << " col " << t;
				Expected += AP().SubstMx[byte(A[H.Loi + t])][byte(B[H.Loj + t])];
			}
		}
		EXPECT_EQ(Score(A, B, Path), Expected);
	}
}

// A member with unequal lengths gives up the pair after a warning, and a path buffer
// that held an earlier path is left holding none.
TEST_F(GlobalAlignTest, BadMemberLeavesNoPartialPath)
{
	const std::string A = "ACGTACGTAAACGTACGT", B = "ACGTACGTACGTACGT";
	HSP Good = MakeHSP(0, 0, 8);
	HSP Bad = MakeHSP(10, 8, 8);
	Bad.Lenj = 7;
	Bad.Score = 12;
	AlnHeuristics AH;
	AH.Band = 16;
	PathData PD;
	const HSP *GoodChain[] = { &Good };
	ASSERT_TRUE(GlobalAlignChain(Bytes(A), 18, Bytes(B), 16, GoodChain, 1, AP(), AH, PD));
	ASSERT_NE(PD.Start, nullptr);

	const HSP *BadChain[] = { &Good, &Bad };
	vxtest::LogCapture Cap("globalalign_bad.txt");
	testing::internal::CaptureStderr();
	const bool Ok = GlobalAlignChain(Bytes(A), 18, Bytes(B), 16, BadChain, 2, AP(), AH, PD);
	const std::string Err = testing::internal::GetCapturedStderr();
	const std::string Logged = Cap.Finish();
	EXPECT_FALSE(Ok);
	EXPECT_EQ(PD.Start, nullptr);
	EXPECT_NE(Err.find("GlobalAlign, bad HSP"), std::string::npos) << Err;
	EXPECT_NE(Logged.find("Loi=10 Loj=8 Li=8 Lj=7 Score=12.0\n"), std::string::npos) << Logged;
}

// ---- Program-wide entry points ----

TEST_F(GlobalAlignTest, IdenticalSequencesAreAllM)
{
	std::mt19937 R(5);
	for (unsigned L : { 100u, 1500u, 64u, 33u })
	{
		const std::string A = RandomNuc(R, L);
		bool Ok = false;
		const std::string Path = Str(A, A, Ok);
		EXPECT_TRUE(Ok) << L;
		EXPECT_EQ(Path, std::string(L, 'M'));
		EXPECT_EQ(Score(A, A, Path), float(L));
	}
}

// Similar pairs with substitutions and small indels: a whole path whose score
// ScorePath recomputes as the sum of what the road put together, close to the full
// optimum.
TEST_F(GlobalAlignTest, SimilarPairs)
{
	std::mt19937 R(97);
	unsigned Aligned = 0;
	for (unsigned Iter = 0; Iter < 40; ++Iter)
	{
		const std::string A = RandomNuc(R, 200 + R() % 1400);
		const std::string B = Mutate(R, A, 0.02, 0.005);
		bool Ok = false;
		const std::string Path = Str(A, B, Ok);
		if (!Ok)
		{
			EXPECT_TRUE(Path.empty());
			continue;
		}
		++Aligned;
		CheckPathShape(Path, unsigned(A.size()), unsigned(B.size()));
		const float S = Score(A, B, Path);
		EXPECT_LE(S, FullScore(A, B));
		EXPECT_GE(S, FullScore(A, B) - 30) << Path;
	}
	EXPECT_GE(Aligned, 38u);
}

// Once the work buffers have grown to a set of pairs, aligning the set again takes no
// buffer at all: nothing is allocated or released per pair.
TEST_F(GlobalAlignTest, NoAllocationPerPair)
{
	std::mt19937 R(1500);
	std::vector<std::pair<std::string, std::string>> Pairs;
	for (unsigned n = 0; n < 20; ++n)
	{
		const std::string A = RandomNuc(R, 1500);
		Pairs.push_back({ A, Mutate(R, A, 0.025, 0.004) });
	}
	std::string Path;
	Path.reserve(4000);
	auto AlignAll = [&]()
	{
		for (unsigned n = 0; n < Pairs.size(); ++n)
		{
			SeqData SA, SB;
			SetView(SA, Pairs[n].first, 2*n);
			SetView(SB, Pairs[n].second, 2*n + 1);
			ASSERT_TRUE(GlobalAlignStr(SA, SB, Path, true)) << n;
		}
	};
	AlignAll();
	std::vector<AllocStats> Before;
	for (unsigned Id = 0; Id < AllocIdCount; ++Id)
		Before.push_back(GetAllocStats(Id));
	AlignAll();
	for (unsigned Id = 0; Id < AllocIdCount; ++Id)
	{
		EXPECT_EQ(GetAllocStats(Id).Allocs, Before[Id].Allocs) << g_AllocIdNames[Id];
		EXPECT_EQ(GetAllocStats(Id).Frees, Before[Id].Frees) << g_AllocIdNames[Id];
	}
}

// Whether the holes' banded alignments run through the full engine changes no path.
TEST_F(GlobalAlignTest, HoleEngineChoiceChangesNoPath)
{
	std::mt19937 R(31);
	for (unsigned Iter = 0; Iter < 30; ++Iter)
	{
		const std::string A = RandomNuc(R, 200 + R() % 1400);
		const std::string B = Mutate(R, A, 0.02 + 0.001*(Iter % 10), 0.002 + 0.001*(Iter % 5));
		std::string Paths[3];
		bool Oks[3];
		const BandViaFullMode Modes[3] = { BVF_Never, BVF_Auto, BVF_Always };
		for (unsigned m = 0; m < 3; ++m)
		{
			SetBandViaFullMode(Modes[m]);
			Paths[m] = Str(A, B, Oks[m]);
		}
		SetBandViaFullMode(BVF_Auto);
		EXPECT_EQ(Oks[1], Oks[0]);
		EXPECT_EQ(Oks[2], Oks[0]);
		EXPECT_EQ(Paths[1], Paths[0]) << Iter;
		EXPECT_EQ(Paths[2], Paths[0]) << Iter;
	}
}

// Dissimilar sequences: no chain of enough identity, so false with an empty path;
// GlobalAlignOrViterbi then gives the banded path of --band, or the full one with
// --band 0.
TEST_F(GlobalAlignTest, DissimilarPairFallsBack)
{
	std::mt19937 R(13);
	const std::string A = RandomNuc(R, 300), B = RandomNuc(R, 280);
	bool Ok = true;
	const std::string Path = Str(A, B, Ok);
	EXPECT_FALSE(Ok);
	EXPECT_TRUE(Path.empty());

	PathData Held;
	Held.Alloc(16);
	Held.Start = Held.Buffer;
	strcpy(Held.Buffer, "MMM");
	EXPECT_FALSE(GlobalAlignTry(Bytes(A), 300, Bytes(B), 280, Held, true));
	EXPECT_EQ(Held.Start, nullptr);

	for (unsigned Band : { 16u, 3u, 0u })
	{
		opt_band = Band;
		PathData PD, Want;
		GlobalAlignOrViterbi(Bytes(A), 300, Bytes(B), 280, PD, true);
		const float WantScore = (Band == 0 ? ViterbiFast(Bytes(A), 300, Bytes(B), 280, AP(), Want)
		  : ViterbiFastBand(Bytes(A), 300, Bytes(B), 280, Band, AP(), Want));
		ASSERT_NE(PD.Start, nullptr);
		EXPECT_EQ(std::string(PD.Start), std::string(Want.Start)) << Band;
		CheckPathShape(PD.Start, 300, 280);
		EXPECT_EQ(Score(A, B, PD.Start), WantScore);
	}

	// A similar pair takes the seeded road: the same path as GlobalAlignStr.
	const std::string C = Mutate(R, A, 0.02, 0.003);
	PathData PD;
	GlobalAlignOrViterbi(Bytes(A), 300, Bytes(C), unsigned(C.size()), PD, true);
	const std::string Seeded = Str(A, C, Ok);
	ASSERT_TRUE(Ok);
	EXPECT_EQ(std::string(PD.Start), Seeded);
}

// The least HSP length: --minhsp (32 when 0), at most a quarter of the query, at least 16.
TEST_F(GlobalAlignTest, MinHSPLengthTable)
{
	struct Case
	{
		unsigned MinHSP;
		unsigned LA;
		unsigned Want;
	};
	const Case Cases[] =
	{
		{ 32, 200, 32 },
		{ 32, 80, 20 },
		{ 32, 40, 16 },
		{ 32, 0, 16 },
		{ 0, 1000, 32 },
		{ 0, 100, 25 },
		{ 100, 1000, 100 },
		{ 100, 300, 75 },
		{ 8, 1000, 16 },
	};
	for (const Case &c : Cases)
	{
		AlnHeuristics AH;
		AH.MinHSPLength = c.MinHSP;
		EXPECT_EQ(GetGlobalMinHSPLength(AH, c.LA), c.Want) << c.MinHSP << " " << c.LA;
	}
}

// The same shared stretch of 29 letters seeds a query of 116 letters (least length 29)
// but not one of 200 (least length 32), which then has no chain and gives up.
TEST_F(GlobalAlignTest, MinHSPLengthSeeds)
{
	std::mt19937 R(29);
	const std::string Shared = RandomNuc(R, 29);
	const std::string A1 = RandomNuc(R, 40) + Shared + RandomNuc(R, 47);
	const std::string B1 = RandomNuc(R, 35) + Shared + RandomNuc(R, 50);
	const std::string A2 = RandomNuc(R, 80) + Shared + RandomNuc(R, 91);
	const std::string B2 = RandomNuc(R, 70) + Shared + RandomNuc(R, 90);
	ASSERT_EQ(A1.size(), 116u);
	ASSERT_EQ(A2.size(), 200u);

	bool Ok = false;
	const std::string Path1 = Str(A1, B1, Ok);
	ASSERT_TRUE(Ok);
	CheckPathShape(Path1, 116, unsigned(B1.size()));
	// The chained HSP covers the shared stretch, which the path aligns as M columns.
	ASSERT_GE(g_GlobalHF.m_ChainedHSPCount, 1u);
	for (unsigned k = 0; k < g_GlobalHF.m_ChainedHSPCount; ++k)
		EXPECT_GE(g_GlobalHF.m_ChainedHSPs[k]->Leni, 29u);
	const auto Cells = MCells(Path1);
	for (unsigned t = 0; t < 29; ++t)
		EXPECT_TRUE(Cells.count({ 40 + t, 35 + t })) << t;

	// No HSP of 32 columns: the identity is estimated on a chain of shorter HSPs, here
	// the shared stretch alone, close enough to the limit for the full alignment.
	const std::string Path2 = Str(A2, B2, Ok);
	EXPECT_TRUE(Ok);
	PathData Full;
	ViterbiFast(Bytes(A2), 200, Bytes(B2), unsigned(B2.size()), AP(), Full);
	EXPECT_EQ(Path2, std::string(Full.Start));
}

// --nofastalign: every entry point gives the full ViterbiFast path and true.
TEST_F(GlobalAlignTest, NoFastAlign)
{
	opt_fastalign = false;
	Reset();
	std::mt19937 R(3);
	const std::string A = RandomNuc(R, 150), B = RandomNuc(R, 170);
	PathData Want;
	const float WantScore = ViterbiFast(Bytes(A), 150, Bytes(B), 170, AP(), Want);
	const std::string WantPath = Want.Start;

	bool Ok = false;
	EXPECT_EQ(Str(A, B, Ok), WantPath);
	EXPECT_TRUE(Ok);
	PathData PD;
	EXPECT_TRUE(GlobalAlignTry(Bytes(A), 150, Bytes(B), 170, PD, true));
	EXPECT_EQ(std::string(PD.Start), WantPath);
	GlobalAlignOrViterbi(Bytes(A), 150, Bytes(B), 170, PD, true);
	EXPECT_EQ(std::string(PD.Start), WantPath);
	EXPECT_EQ(Score(A, B, WantPath), WantScore);

	SeqData SA, SB;
	SetView(SA, A, 1);
	SetView(SB, B, 2);
	AlnHeuristics AH;
	float FractId = 0;
	EXPECT_TRUE(GlobalAlign(SA, SB, AP(), AH, g_GlobalHF, FractId, PD));
	EXPECT_EQ(FractId, -1.0f);
	EXPECT_EQ(std::string(PD.Start), WantPath);
}

// The cache of the program-wide finder. A later view with the same index but other
// letters is re-indexed and aligned on its own letters; a later view with the same
// index and letters reuses the index but never the earlier (dead) view object; a view
// of GlobalAlignTry is not kept once it returns.
TEST_F(GlobalAlignTest, IndexCacheFollowsTheView)
{
	std::mt19937 R(2);
	const std::string X = RandomNuc(R, 400);
	const std::string Y = RandomNuc(R, 400);
	const std::string BX = Mutate(R, X, 0.02, 0.003);
	const std::string BY = Mutate(R, Y, 0.02, 0.003);
	const std::string YHead = Y.substr(0, 300);

	// The answers, each from views of index UINT_MAX (always loaded afresh).
	bool Ok = false;
	const std::string WantX = Str(X, BX, Ok);
	ASSERT_TRUE(Ok);
	const std::string WantY = Str(Y, BY, Ok);
	ASSERT_TRUE(Ok);
	const std::string WantHead = Str(YHead, BY, Ok);
	const bool WantHeadOk = Ok;

	PathData PD;
	// Index 7 on X's letters, aligned against BX.
	auto SA = std::make_unique<SeqData>();
	auto SB = std::make_unique<SeqData>();
	SetView(*SA, X, 7);
	SetView(*SB, BX, 51);
	ASSERT_TRUE(GlobalAlignSD(*SA, *SB, PD, true));
	EXPECT_EQ(std::string(PD.Start), WantX);

	// Each round makes new views (the old ones still exist while the new ones are made,
	// so the addresses differ) and destroys the old ones before the call.
	struct Round
	{
		const std::string *A;
		unsigned LA;
		const std::string *B;
		unsigned BIndex;
		const std::string *Want;
	};
	const Round Rounds[] =
	{
		// Index 7 again, other letters: re-indexed.
		{ &Y, 400, &BY, 50, &WantY },
		// Index 7 with Y's letters again: the index is reused, the views never.
		{ &Y, 400, &BY, 50, &WantY },
		{ &Y, 400, &BY, 50, &WantY },
		// Index 7, Y's letters, shorter: another sequence.
		{ &Y, 300, &BY, 50, &WantHead },
	};
	for (const Round &Rd : Rounds)
	{
		auto NewA = std::make_unique<SeqData>();
		auto NewB = std::make_unique<SeqData>();
		SetView(*NewA, *Rd.A, 7);
		NewA->L = Rd.LA;
		SetView(*NewB, *Rd.B, Rd.BIndex);
		SA = std::move(NewA);
		SB = std::move(NewB);
		const bool Got = GlobalAlignSD(*SA, *SB, PD, true);
		if (Rd.Want == &WantHead && !WantHeadOk)
		{
			EXPECT_FALSE(Got);
			continue;
		}
		ASSERT_TRUE(Got);
		EXPECT_EQ(std::string(PD.Start), *Rd.Want);
		EXPECT_EQ(g_GlobalHF.m_SA, SA.get());
		EXPECT_EQ(g_GlobalHF.m_SB, SB.get());
	}

	// GlobalAlignTry's views live in its own frame and are not kept.
	EXPECT_TRUE(GlobalAlignTry(Bytes(X), 400, Bytes(BX), unsigned(BX.size()), PD, true));
	EXPECT_EQ(std::string(PD.Start), WantX);
	EXPECT_EQ(g_GlobalHF.m_SA, nullptr);
	EXPECT_EQ(g_GlobalHF.m_SB, nullptr);
}

// A pair without HSPs passes the identity test only when the heuristics ask for no
// identity; then a query of more than 64 letters with a minimum HSP length gives up,
// and anything else is aligned whole, inside the band.
TEST_F(GlobalAlignTest, NoHSPRoad)
{
	std::mt19937 R(8);
	struct Case
	{
		float MinFractId;
		unsigned MinHSPLength;
		unsigned LA;
		bool Want;
	};
	const Case Cases[] =
	{
		{ 0.75f, 0, 50, false },
		{ 0.0f, 32, 300, false },
		{ 0.0f, 32, 64, true },
		{ 0.0f, 0, 300, true },
	};
	for (const Case &c : Cases)
	{
		AlnHeuristics AH;
		AH.InitFromCmdLine(AP());
		AH.MinHSPFractId = c.MinFractId;
		AH.MinHSPLength = c.MinHSPLength;
		const std::string A = RandomNuc(R, c.LA), B = RandomNuc(R, c.LA + 7);
		HSPFinder HF;
		HF.Init(true, &AH, AP().SubstMx);
		SeqData SA, SB;
		SetView(SA, A, 0);
		SetView(SB, B, 1);
		HF.SetA(SA);
		HF.SetB(SB);
		PathData PD;
		float FractId = -5;
		const bool Ok = GlobalAlign(SA, SB, AP(), AH, HF, FractId, PD);
		SCOPED_TRACE(std::to_string(c.MinHSPLength) + " " + std::to_string(c.LA));
		ASSERT_EQ(HF.m_ChainedHSPCount, 0u);
		EXPECT_EQ(FractId, 0.0f);
		EXPECT_EQ(Ok, c.Want);
		if (!Ok)
		{
			EXPECT_EQ(PD.Start, nullptr);
			continue;
		}
		PathData Want;
		ViterbiFastBand(Bytes(A), c.LA, Bytes(B), c.LA + 7, AH.Band, AP(), Want);
		EXPECT_EQ(std::string(PD.Start), std::string(Want.Start));
	}
}

// GlobalAlign with the caller's own objects, as the pair search runs it.
TEST_F(GlobalAlignTest, CallerOwnedFinder)
{
	std::mt19937 R(41);
	const std::string A = RandomNuc(R, 600);
	const std::string B = Mutate(R, A, 0.02, 0.004);
	AlnHeuristics AH;
	AH.InitFromCmdLine(AP());
	HSPFinder HF;
	HF.Init(true, &AH, AP().SubstMx);
	SeqData SA, SB;
	SetView(SA, A, 0);
	SetView(SB, B, 1);
	HF.SetA(SA);
	HF.SetB(SB);
	PathData PD;
	float FractId = -5;
	ASSERT_TRUE(GlobalAlign(SA, SB, AP(), AH, HF, FractId, PD));
	EXPECT_GE(FractId, 0.75f);
	EXPECT_LE(FractId, 1.0f);
	bool Ok = false;
	EXPECT_EQ(std::string(PD.Start), Str(A, B, Ok));
	EXPECT_TRUE(Ok);
}

// The score of the path laid on a chain, taken a run at a time, against ScorePath of
// the laid path, on random chains over random pairs with the default scores (every
// term a half): members of equal lengths in increasing position, holes of any shape,
// members at the ends or not.
TEST(GlobalAlignLaidChainTest, ScoreIsTheLaidPathsScore)
{
	dptest::TestMatrix Nuc;
	Nuc.SetNucleo(1, -2);
	AlnParams AP;
	AP.InitEnds(Nuc.Rows, -10.0f, -1.0f, -0.5f, -0.5f);
	std::mt19937 R(41);
	std::uniform_int_distribution<unsigned> Len(1, 200);
	std::uniform_int_distribution<unsigned> Step(0, 12);
	std::uniform_int_distribution<unsigned> HLen(1, 20);
	std::uniform_int_distribution<unsigned> Pick(0, 3);
	unsigned Checked = 0;
	for (unsigned Iter = 0; Iter < 500; ++Iter)
	{
		const unsigned LA = Len(R);
		const unsigned LB = Len(R);
		std::string A, B;
		for (unsigned i = 0; i < LA; ++i)
		{
			const unsigned k = Pick(R);
			A += "ACGT"[k];
		}
		for (unsigned j = 0; j < LB; ++j)
		{
			const unsigned k = Pick(R);
			B += "ACGT"[k];
		}
		std::vector<HSP> Members;
		unsigned i = 0, j = 0;
		for (;;)
		{
			const unsigned di = Step(R);
			const unsigned dj = Step(R);
			const unsigned n = HLen(R);
			if (i + di + n > LA || j + dj + n > LB)
				break;
			HSP H;
			H.Loi = i + di;
			H.Loj = j + dj;
			H.Leni = H.Lenj = n;
			Members.push_back(H);
			i = H.Loi + n + (Iter % 2);
			j = H.Loj + n + (Iter % 3 == 0 ? 1 : 0);
			if (i >= LA || j >= LB)
				break;
		}
		if (Members.empty())
			continue;
		std::vector<const HSP *> Chain;
		for (const HSP &H : Members)
			Chain.push_back(&H);
		PathData Laid;
		ASSERT_TRUE(LayChainPath(Chain.data(), unsigned(Chain.size()), LA, LB, Laid));
		const float Expected = ScorePath((const byte *) A.data(), LA, (const byte *) B.data(),
		  LB, AP, Laid.Start);
		float Score = 0;
		ASSERT_TRUE(GetLaidChainScore((const byte *) A.data(), LA, (const byte *) B.data(),
		  LB, Chain.data(), unsigned(Chain.size()), AP, Score));
		ASSERT_EQ(Score, Expected) << A << " " << B << " " << Laid.Start;
		++Checked;
	}
	EXPECT_GT(Checked, 300u);
}

} // namespace
