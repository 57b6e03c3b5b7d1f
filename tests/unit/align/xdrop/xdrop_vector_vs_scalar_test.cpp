// The vector X-drop cores against each other, the scalar cores and the full-matrix
// reference on the long pairs the searches meet: nucleotide pairs of 1,500 to 10,000
// letters at 80 to 99 % identity and proteins at 30 to 90 %, forward, backward and
// from anchors, bit for bit; the 32-lane core on rows across its block edges and on
// gap runs across its 128-bit chunks; and the hand-over to the next core when a score
// is not a small whole number.

#include "align/dp/dp.h"
#include "align/xdrop/xdrop.h"
#include "align/xdrop/xdroprow0.h"
#include "dp_test_helpers.h"
#include "runtime/cpufeatures.h"
#include "runtime/myutils.h"
#include "test_helpers.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace dptest;

namespace
{

bool HasAVX2()
{
	return GetCpuFeatures().AVX2;
}

// What the 32-lane core is chosen on.
bool HasAVX512()
{
	return GetCpuFeatures().AVX512;
}

// The forms of the forward core: vector (32 lanes where the processor has them and
// the core takes the pair, else 16, else 8), vector on 16 lanes at most, vector on 8
// lanes only, scalar float, scalar int.
struct Forms
{
	XDPMem Vec;
	XDPMem Vec16;
	XDPMem Vec8;
	XDPMem Flt;
	XDPMem Int;
	std::vector<int> IntData;
	std::vector<const int *> IntRows;

	explicit Forms(float **Mx) : IntData(256*256), IntRows(256)
	{
		Vec16.Vec32Off = true;
		Vec8.Vec32Off = true;
		Vec8.Vec16Off = true;
		Flt.VectorOff = true;
		Int.VectorOff = true;
		unsigned MaxAbs = 0;
		for (unsigned a = 0; a < 256; ++a)
		{
			IntRows[a] = IntData.data() + 256*a;
			for (unsigned b = 0; b < 256; ++b)
			{
				const int v = int(Mx[a][b]);
				IntData[256*a + b] = v;
				MaxAbs = std::max(MaxAbs, unsigned(v < 0 ? -v : v));
			}
		}
		Int.IntRows = IntRows.data();
		Int.IntMaxAbs = MaxAbs;
	}
};

// A nucleotide matrix, every form of the forward core over it, and local gaps.
struct NucForms
{
	TestMatrix Mx;
	std::unique_ptr<Forms> F;
	AlnParams AP;

	NucForms(float Match, float Mismatch, float Open, float Ext)
	{
		Mx.SetNucleo(Match, Mismatch);
		F.reset(new Forms(Mx.Rows));
		AP.SubstMx = Mx.Rows;
		AP.LocalOpen = Open;
		AP.LocalExt = Ext;
	}
};

struct FwdResult
{
	float Score;
	unsigned Leni, Lenj;
	std::string Path;
};

FwdResult Fwd(XDPMem &Mem, const std::string &A, const std::string &B, const AlnParams &AP,
  float X)
{
	FwdResult r;
	PathData PD;
	r.Score = XDropFwdFast(Mem, Bytes(A), unsigned(A.size()), Bytes(B), unsigned(B.size()), AP,
	  X, r.Leni, r.Lenj, PD);
	r.Path = PathStr(PD);
	return r;
}

FwdResult FwdRef(const std::string &A, const std::string &B, const AlnParams &AP, float X)
{
	FwdResult r;
	PathData PD;
	r.Score = XDropFwdSimple(Bytes(A), unsigned(A.size()), Bytes(B), unsigned(B.size()), AP, X,
	  r.Leni, r.Lenj, PD);
	r.Path = PathStr(PD);
	return r;
}

void ExpectSame(const FwdResult &a, const FwdResult &b, const std::string &Trace)
{
	ASSERT_TRUE(SameFloat(a.Score, b.Score)) << Trace << " " << a.Score << " " << b.Score;
	ASSERT_EQ(a.Leni, b.Leni) << Trace;
	ASSERT_EQ(a.Lenj, b.Lenj) << Trace;
	ASSERT_EQ(a.Path, b.Path) << Trace;
}

struct AlnResult
{
	HSP Out;
	std::string Path;
};

AlnResult Aln(XDPMem *Mem, const std::string &A, const std::string &B, unsigned Loi,
  unsigned Loj, unsigned Len, const AlnParams &AP, float X)
{
	AlnResult r;
	PathData PD;
	if (Mem == nullptr)
		XDropAlignSimple(Bytes(A), unsigned(A.size()), Bytes(B), unsigned(B.size()), Loi, Loj,
		  Len, AP, X, r.Out, PD);
	else
		XDropAlignMem(*Mem, Bytes(A), unsigned(A.size()), Bytes(B), unsigned(B.size()), Loi, Loj,
		  Len, AP, X, r.Out, PD);
	r.Path = PathStr(PD);
	return r;
}

void ExpectSame(const AlnResult &a, const AlnResult &b, const std::string &Trace)
{
	ASSERT_TRUE(SameFloat(a.Out.Score, b.Out.Score)) << Trace;
	ASSERT_EQ(a.Out.Loi, b.Out.Loi) << Trace;
	ASSERT_EQ(a.Out.Loj, b.Out.Loj) << Trace;
	ASSERT_EQ(a.Out.Leni, b.Out.Leni) << Trace;
	ASSERT_EQ(a.Out.Lenj, b.Out.Lenj) << Trace;
	ASSERT_EQ(a.Path, b.Path) << Trace;
}

// An anchor of the pair: a run of Len equal letters of A and B near position Frac of
// A, found on the diagonal through the corresponding point of B; Len 0 when there is
// none nearby.
void FindAnchor(const std::string &A, const std::string &B, double Frac, unsigned &Loi,
  unsigned &Loj, unsigned &Len)
{
	Len = 0;
	const unsigned LA = unsigned(A.size());
	const unsigned LB = unsigned(B.size());
	const unsigned Want = 6;
	const unsigned i0 = unsigned(Frac*(LA - Want));
	for (unsigned i = i0; i + Want <= LA && i < i0 + 200; ++i)
	{
		const unsigned jc = unsigned(double(i)*LB/LA);
		for (unsigned j = (jc > 30 ? jc - 30 : 0); j + Want <= LB && j < jc + 30; ++j)
		{
			if (A.compare(i, Want, B, j, Want) == 0)
			{
				Loi = i;
				Loj = j;
				Len = Want;
				return;
			}
		}
	}
}

struct LongCase
{
	const char *Name;
	unsigned MinL, MaxL;
	double MinRate, MaxRate;	// mutation rate of each kind (identity about 1 - 3 Rate)
	bool Protein;
	unsigned Pairs;
	bool Reference;				// also against the full-matrix reference
};

const LongCase LongCases[] =
{
	{ "nucleotide 1500-2500, 80-99%", 1500, 2500, 0.003, 0.065, false, 8, true },
	{ "nucleotide 2500-10000, 80-99%", 2500, 10000, 0.003, 0.065, false, 10, false },
	{ "protein 100-900, 30-90%", 100, 900, 0.03, 0.23, true, 30, true },
};

struct ParamSet
{
	float Match, Mismatch, Open, Ext, X;
};

// Nucleotide scores and local gaps of the searches, and harsher and milder ones; drop
// limits from tight to wide.
const ParamSet NucParams[] =
{
	{ 1, -2, -11, -1, 32 },
	{ 2, -3, -5, -2, 20 },
	{ 1, -1, -3, -1, 16 },
	{ 1, -2, -2, -1, 100 },
};

const ParamSet AminoParams[] =
{
	{ 0, 0, -11, -1, 32 },
	{ 0, 0, -10, -2, 16 },
	{ 0, 0, -5, -1, 60 },
};

} // namespace

// Long pairs: the vector core, the scalar float core and the scalar int core agree bit
// for bit forward, backward and from anchors, and with the reference where the full
// matrices fit.
TEST(SpeedXDrop, LongPairsEveryFormEqual)
{
	std::mt19937 R(101);
	for (const LongCase &LC : LongCases)
	{
		TestMatrix Mx;
		std::string Letters;
		if (LC.Protein)
		{
			Mx.SetBLOSUM62Copy();
			Letters = "ACDEFGHIKLMNPQRSTVWY";
		}
		unsigned Longest = 0;
		for (unsigned n = 0; n < LC.Pairs; ++n)
		{
			const ParamSet &PS = LC.Protein ?
			  AminoParams[n % (sizeof(AminoParams)/sizeof(AminoParams[0]))] :
			  NucParams[n % (sizeof(NucParams)/sizeof(NucParams[0]))];
			if (!LC.Protein)
			{
				Mx.SetNucleo(PS.Match, PS.Mismatch);
				Letters = "ACGT";
			}
			Forms F(Mx.Rows);
			AlnParams AP;
			AP.SubstMx = Mx.Rows;
			AP.LocalOpen = PS.Open;
			AP.LocalExt = PS.Ext;

			const unsigned L = LC.MinL + R() % (LC.MaxL - LC.MinL + 1);
			const double Rate = LC.MinRate + (LC.MaxRate - LC.MinRate)*(R() % 1000)/999.0;
			const std::string Anc = RandomSeq(R, Letters, L);
			// Both descend from one ancestor, as genes of one family do.
			const std::string A = Mutate(R, Letters, Anc, Rate/2);
			const std::string B = Mutate(R, Letters, Anc, Rate/2);
			const std::string Trace = std::string(LC.Name) + " pair " + std::to_string(n) +
			  " LA=" + std::to_string(A.size()) + " LB=" + std::to_string(B.size()) +
			  " rate " + std::to_string(Rate);

			const uint64_t VecBefore = F.Vec.VecRuns + F.Vec.Vec16Runs + F.Vec.Vec32Runs;
			const uint64_t Vec8Before = F.Vec8.VecRuns;
			const FwdResult V = Fwd(F.Vec, A, B, AP, PS.X);
			if (HasAVX2())
			{
				ASSERT_EQ(F.Vec.VecRuns + F.Vec.Vec16Runs + F.Vec.Vec32Runs, VecBefore + 1) << Trace;
			}
			ExpectSame(V, Fwd(F.Vec16, A, B, AP, PS.X), Trace + " fwd 16 lanes");
			ExpectSame(V, Fwd(F.Vec8, A, B, AP, PS.X), Trace + " fwd 8 lanes");
			if (HasAVX2())
			{
				ASSERT_EQ(F.Vec8.VecRuns, Vec8Before + 1) << Trace;
			}
			ExpectSame(V, Fwd(F.Flt, A, B, AP, PS.X), Trace + " fwd float");
			ExpectSame(V, Fwd(F.Int, A, B, AP, PS.X), Trace + " fwd int");
			if (LC.Reference)
			{
				ExpectSame(V, FwdRef(A, B, AP, PS.X), Trace + " fwd reference");
			}
			Longest = std::max(Longest, V.Leni);

			for (double Frac : { 0.1, 0.5, 0.9 })
			{
				unsigned Loi, Loj, Len;
				FindAnchor(A, B, Frac, Loi, Loj, Len);
				if (Len == 0)
					continue;
				const std::string T = Trace + " anchor " + std::to_string(Loi) + "," +
				  std::to_string(Loj);
				const AlnResult VA = Aln(&F.Vec, A, B, Loi, Loj, Len, AP, PS.X);
				ExpectSame(VA, Aln(&F.Vec16, A, B, Loi, Loj, Len, AP, PS.X), T + " 16 lanes");
				ExpectSame(VA, Aln(&F.Vec8, A, B, Loi, Loj, Len, AP, PS.X), T + " 8 lanes");
				ExpectSame(VA, Aln(&F.Flt, A, B, Loi, Loj, Len, AP, PS.X), T + " float");
				ExpectSame(VA, Aln(&F.Int, A, B, Loi, Loj, Len, AP, PS.X), T + " int");
				if (LC.Reference)
				{
					ExpectSame(VA, Aln(nullptr, A, B, Loi, Loj, Len, AP, PS.X), T + " reference");
				}
			}
		}
		// Some extension of the case runs most of the way along its pair.
		EXPECT_GT(Longest, LC.Protein ? 60u : LC.MinL/2) << LC.Name;
	}
}

// The 16-bit cores (32 and 16 lanes) against the 8-lane one and the scalar core on
// long nucleotide pairs at the edges of what they take: inside the bounds they run
// (the largest scores with rebases every few rows, the widest drop limit and extension
// penalty); just outside them they decline. Either way the results are the same bit
// for bit, and the 32-lane core declines exactly where the 16-lane one does.
TEST(SpeedXDrop, SixteenLaneBounds)
{
	std::mt19937 R(1601);
	struct Case
	{
		const char *Name;
		float Match, Mismatch, Open, Ext, X;
		const char *Letters;
		bool Sixteen;	// every extension on 16 lanes
	};
	const Case Cases[] =
	{
		{ "search scores", 1, -2, -11, -1, 16, "ACGT", true },
		{ "largest scores", 256, -256, -256, -16, 2048, "ACGT", false },
		{ "widest drop, tiny scores", 1, -1, -1, -1, 2048, "ACGT", true },
		{ "eight letters", 2, -3, -5, -2, 20, "ACGTNRYK", true },
		{ "drop above 2048", 1, -2, -11, -1, 2049, "ACGT", false },
		{ "fractional drop", 1, -2, -11, -1, 16.5f, "ACGT", false },
		{ "extension -17", 1, -2, -11, -17, 64, "ACGT", false },
		{ "open -257", 1, -2, -257, -1, 64, "ACGT", false },
		{ "score 257", 257, -2, -11, -1, 64, "ACGT", false },
		{ "nine letters", 2, -3, -5, -2, 20, "ACGTNRYKM", false },
	};
	for (const Case &C : Cases)
	{
		TestMatrix Mx;
		Mx.SetNucleo(C.Match, C.Mismatch);
		Forms F(Mx.Rows);
		AlnParams AP;
		AP.SubstMx = Mx.Rows;
		AP.LocalOpen = C.Open;
		AP.LocalExt = C.Ext;
		for (unsigned n = 0; n < 12; ++n)
		{
			const unsigned L = 300 + R() % 2700;
			const std::string Anc = RandomSeq(R, C.Letters, L);
			const double Rate = 0.002 + 0.04*(R() % 100)/99.0;
			const std::string A = Mutate(R, C.Letters, Anc, Rate);
			const std::string B = Mutate(R, C.Letters, Anc, Rate);
			const std::string Trace = std::string(C.Name) + " pair " + std::to_string(n);
			const FwdResult V = Fwd(F.Vec, A, B, AP, C.X);
			ExpectSame(V, Fwd(F.Vec16, A, B, AP, C.X), Trace + " 16 lanes");
			ExpectSame(V, Fwd(F.Vec8, A, B, AP, C.X), Trace + " 8 lanes");
			ExpectSame(V, Fwd(F.Flt, A, B, AP, C.X), Trace + " float");
			unsigned Loi, Loj, Len;
			FindAnchor(A, B, 0.5, Loi, Loj, Len);
			if (Len > 0)
			{
				const AlnResult VA = Aln(&F.Vec, A, B, Loi, Loj, Len, AP, C.X);
				ExpectSame(VA, Aln(&F.Vec16, A, B, Loi, Loj, Len, AP, C.X), Trace + " anchor 16 lanes");
				ExpectSame(VA, Aln(&F.Vec8, A, B, Loi, Loj, Len, AP, C.X), Trace + " anchor 8 lanes");
				ExpectSame(VA, Aln(&F.Flt, A, B, Loi, Loj, Len, AP, C.X), Trace + " anchor float");
			}
		}
		if (!HasAVX2())
			continue;
		if (C.Sixteen)
		{
			EXPECT_EQ(F.Vec16.VecRuns, 0u) << C.Name;
			EXPECT_GT(F.Vec16.Vec16Runs, 12u) << C.Name;
		}
		else if (std::string(C.Name) != "largest scores")
		{
			EXPECT_EQ(F.Vec16.Vec16Runs, 0u) << C.Name;
		}
		else
		{
			// Runs on 16 lanes while the values stay in range.
			EXPECT_GT(F.Vec16.Vec16Runs, 0u) << C.Name;
		}
		if (HasAVX512())
		{
			// Every extension the 16-lane core finishes, the 32-lane one finishes in its
			// place; after a decline of the 32-lane core the 16-lane one declines too.
			EXPECT_EQ(F.Vec.Vec32Runs, F.Vec16.Vec16Runs) << C.Name;
			EXPECT_EQ(F.Vec.Vec16Runs, 0u) << C.Name;
			EXPECT_EQ(F.Vec.VecRuns, F.Vec16.VecRuns) << C.Name;
		}
	}
}

// Short random pairs over every width a band can take relative to the 8-lane blocks:
// letters sets of up to 8 and of more (two ways of reading scores), rows starting at
// column 0, rows growing across block ends, and B shorter than a block.
TEST(SpeedXDrop, ShortPairsEqualReference)
{
	std::mt19937 R(7);
	TestMatrix Nuc, Amino, Ties;
	Nuc.SetNucleo(1, -2);
	Amino.SetBLOSUM62Copy();
	Ties.SetRandomInt("ACGTNRYK", -2, 2, 1, 3);
	// The fastest core that takes the pair, and the same with no 32-lane core.
	XDPMem Mem;
	XDPMem Mem16;
	Mem16.Vec32Off = true;
	const float Drops[] = { 0, 1, 3, 8, 16, 32, 1e6f };
	for (unsigned n = 0; n < 3000; ++n)
	{
		float **Mx;
		std::string Letters;
		switch (n % 3)
		{
		case 0: Mx = Nuc.Rows; Letters = "ACGT"; break;
		case 1: Mx = Amino.Rows; Letters = "ACDEFGHIKLMNPQRSTVWY"; break;
		default: Mx = Ties.Rows; Letters = "ACGTNRYK"; break;
		}
		AlnParams AP;
		AP.SubstMx = Mx;
		AP.LocalOpen = -float(1 + R() % 8);
		AP.LocalExt = -float(1 + R() % 3);
		const float X = Drops[R() % (sizeof(Drops)/sizeof(Drops[0]))];
		const std::string A = RandomSeq(R, Letters, 2 + R() % 40);
		std::string B = (R() % 2) ? Mutate(R, Letters, A, 0.05) : RandomSeq(R, Letters, 2 + R() % 40);
		if (B.size() < 2)
			B += "AC";
		const std::string Trace = "n=" + std::to_string(n) + " X=" + std::to_string(X) + " " +
		  A + " / " + B;
		const FwdResult Ref = FwdRef(A, B, AP, X);
		ExpectSame(Fwd(Mem, A, B, AP, X), Ref, Trace);
		ExpectSame(Fwd(Mem16, A, B, AP, X), Ref, Trace + " 16 lanes");
	}
	if (HasAVX2())
	{
		EXPECT_GT(Mem.VecRuns + Mem.Vec16Runs + Mem.Vec32Runs, 2500u);
		EXPECT_GT(Mem16.VecRuns + Mem16.Vec16Runs, 2500u);
		EXPECT_GT(Mem16.Vec16Runs, 1000u);
	}
	if (HasAVX512())
	{
		EXPECT_EQ(Mem.Vec32Runs, Mem16.Vec16Runs);
	}
}

// The 32-lane core on rows across its block edges: pairs of 31 to 97 letters, so that
// the rows of a wide band end just before, on and just after a block of 32 (and of
// 16), and narrow bands whose rows start anywhere; the search scores, the largest ones
// (a rebase every few rows) and scores it declines. Forward and from an anchor through
// XDropAlignMem (both directions): the same score, lengths and path as the 16-lane
// core, the scalar core and the reference, with the 32-lane core running wherever the
// 16-lane one does.
TEST(SpeedXDrop, ThirtyTwoLaneBlockEdges)
{
	if (!HasAVX512())
		GTEST_SKIP() << "the processor lacks AVX-512 F, BW or VL";
	std::mt19937 R(3232);
	struct Case
	{
		const char *Name;
		float Match, Mismatch, Open, Ext, X;
		int Runs;	// the 32-lane core finishes: 1 every extension, 0 none, -1 some
	};
	const Case Cases[] =
	{
		{ "search scores, narrow band", 1, -2, -11, -1, 3, 1 },
		{ "search scores, wide band", 1, -2, -11, -1, 40, 1 },
		{ "tiny scores, widest drop", 1, -1, -1, -1, 2048, 1 },
		{ "largest scores", 256, -256, -256, -16, 2048, -1 },
		{ "score 257", 257, -2, -11, -1, 64, 0 },
	};
	const unsigned Lengths[] = { 31, 32, 33, 63, 64, 65, 97 };
	const std::string Letters = "ACGT";
	for (const Case &C : Cases)
	{
		TestMatrix Mx;
		Mx.SetNucleo(C.Match, C.Mismatch);
		Forms F(Mx.Rows);
		AlnParams AP;
		AP.SubstMx = Mx.Rows;
		AP.LocalOpen = C.Open;
		AP.LocalExt = C.Ext;
		for (unsigned LA : Lengths)
		{
			for (unsigned LB : Lengths)
			{
				const std::string Anc = RandomSeq(R, Letters, 130);
				std::string A = Mutate(R, Letters, Anc, 0.02 + 0.01*(R() % 4));
				std::string B = Mutate(R, Letters, Anc, 0.02 + 0.01*(R() % 4));
				A = (A + RandomSeq(R, Letters, LA)).substr(0, LA);
				B = (B + RandomSeq(R, Letters, LB)).substr(0, LB);
				const std::string Trace = std::string(C.Name) + " LA=" + std::to_string(LA) +
				  " LB=" + std::to_string(LB) + " " + A + " / " + B;

				const uint64_t Before = F.Vec.Vec32Runs;
				const FwdResult V = Fwd(F.Vec, A, B, AP, C.X);
				if (C.Runs == 1)
				{
					ASSERT_EQ(F.Vec.Vec32Runs, Before + 1) << Trace;
				}
				ExpectSame(V, Fwd(F.Vec16, A, B, AP, C.X), Trace + " 16 lanes");
				ExpectSame(V, Fwd(F.Flt, A, B, AP, C.X), Trace + " float");
				ExpectSame(V, FwdRef(A, B, AP, C.X), Trace + " reference");

				unsigned Loi, Loj, Len;
				FindAnchor(A, B, 0.5, Loi, Loj, Len);
				if (Len == 0)
					continue;
				const std::string T = Trace + " anchor " + std::to_string(Loi) + "," +
				  std::to_string(Loj);
				const AlnResult VA = Aln(&F.Vec, A, B, Loi, Loj, Len, AP, C.X);
				ExpectSame(VA, Aln(&F.Vec16, A, B, Loi, Loj, Len, AP, C.X), T + " 16 lanes");
				ExpectSame(VA, Aln(&F.Flt, A, B, Loi, Loj, Len, AP, C.X), T + " float");
				ExpectSame(VA, Aln(nullptr, A, B, Loi, Loj, Len, AP, C.X), T + " reference");
			}
		}
		EXPECT_EQ(F.Vec.Vec32Runs, F.Vec16.Vec16Runs) << C.Name;
		EXPECT_EQ(F.Vec.Vec16Runs, 0u) << C.Name;
		if (C.Runs == 0)
		{
			EXPECT_EQ(F.Vec.Vec32Runs, 0u) << C.Name;
		}
		else
		{
			EXPECT_GT(F.Vec.Vec32Runs, 49u) << C.Name;
		}
	}
}

// The 32-lane core's gaps along a row: B is A with a run of G inserted letters (I
// states, the row's running maximum), or A is B with G inserted letters (D states),
// the run starting at every lane of a 128-bit chunk and reaching across chunks and
// blocks (G 1 to 45) under a drop limit that keeps it alive or lets it die part way.
// Forward and from an anchor before the run (both directions): the same results as
// the 16-lane core, the scalar core and the reference, the 32-lane core running on
// every one.
TEST(SpeedXDrop, ThirtyTwoLaneGapRuns)
{
	if (!HasAVX512())
		GTEST_SKIP() << "the processor lacks AVX-512 F, BW or VL";
	std::mt19937 R(4545);
	const std::string Letters = "ACGT";
	NucForms N(2, -3, -5, -2);
	Forms &F = *N.F;
	const AlnParams &AP = N.AP;
	const float Drops[] = { 16, 60, 200 };
	unsigned Gapped = 0;
	for (float X : Drops)
	{
		for (unsigned G = 1; G <= 45; G += (G < 20 ? 1 : 4))
		{
			for (unsigned Start = 40; Start < 48; ++Start)
			{
				for (int InB = 0; InB < 2; ++InB)
				{
					const std::string Base = RandomSeq(R, Letters, 120);
					std::string Gapped1 = Base;
					Gapped1.insert(Start, RandomSeq(R, Letters, G));
					const std::string &A = (InB ? Base : Gapped1);
					const std::string &B = (InB ? Gapped1 : Base);
					const std::string Trace = "X=" + std::to_string(int(X)) + " G=" +
					  std::to_string(G) + " Start=" + std::to_string(Start) + (InB ? " in B" :
					  " in A");
					const uint64_t Before = F.Vec.Vec32Runs;
					const FwdResult V = Fwd(F.Vec, A, B, AP, X);
					ASSERT_EQ(F.Vec.Vec32Runs, Before + 1) << Trace;
					ExpectSame(V, Fwd(F.Vec16, A, B, AP, X), Trace + " 16 lanes");
					ExpectSame(V, Fwd(F.Flt, A, B, AP, X), Trace + " float");
					ExpectSame(V, FwdRef(A, B, AP, X), Trace + " reference");
					if (V.Path.find(InB ? 'I' : 'D') != std::string::npos)
						++Gapped;

					const AlnResult VA = Aln(&F.Vec, A, B, 20, 20, 8, AP, X);
					ExpectSame(VA, Aln(&F.Vec16, A, B, 20, 20, 8, AP, X), Trace + " 16 lanes");
					ExpectSame(VA, Aln(&F.Flt, A, B, 20, 20, 8, AP, X), Trace + " float");
					ExpectSame(VA, Aln(nullptr, A, B, 20, 20, 8, AP, X), Trace + " reference");
				}
			}
		}
	}
	// The runs are crossed, not only cut off: most paths take the gap.
	EXPECT_GT(Gapped, 300u);
}

// The 32-lane core keeps its rows on a fixed grid of 32 columns, so a row's band
// starts anywhere inside its first block, the lanes before it cleared although the
// row above may hold live cells there. B is A after K letters of its own (or A after
// K letters of B's), so that the path starts with a gap and the band's start then
// jumps to about column K (or stays while the rows go down), K 1 to 70 over every
// offset of a block and across its end; and long pairs with frequent indels, whose
// bands drift across the grid many times. Forward and from an anchor: the same
// results as the 16-lane core, the scalar core and the reference, the 32-lane core
// running on every one.
TEST(SpeedXDrop, ThirtyTwoLaneBandOnGrid)
{
	if (!HasAVX512())
		GTEST_SKIP() << "the processor lacks AVX-512 F, BW or VL";
	std::mt19937 R(3264);
	const std::string Letters = "ACGT";
	NucForms N(2, -3, -3, -1);
	Forms &F = *N.F;
	const AlnParams &AP = N.AP;
	unsigned Runs = 0;
	auto Check = [&](const std::string &A, const std::string &B, float X, bool Reference,
	  const std::string &Trace)
	{
		const uint64_t Before = F.Vec.Vec32Runs;
		const FwdResult V = Fwd(F.Vec, A, B, AP, X);
		ASSERT_EQ(F.Vec.Vec32Runs, Before + 1) << Trace;
		++Runs;
		ExpectSame(V, Fwd(F.Vec16, A, B, AP, X), Trace + " 16 lanes");
		ExpectSame(V, Fwd(F.Flt, A, B, AP, X), Trace + " float");
		if (Reference)
		{
			ExpectSame(V, FwdRef(A, B, AP, X), Trace + " reference");
		}
		unsigned Loi, Loj, Len;
		FindAnchor(A, B, 0.5, Loi, Loj, Len);
		if (Len == 0)
			return;
		const AlnResult VA = Aln(&F.Vec, A, B, Loi, Loj, Len, AP, X);
		ExpectSame(VA, Aln(&F.Vec16, A, B, Loi, Loj, Len, AP, X), Trace + " anchor 16 lanes");
		ExpectSame(VA, Aln(&F.Flt, A, B, Loi, Loj, Len, AP, X), Trace + " anchor float");
	};
	for (float X : { 24.0f, 90.0f })
	{
		for (unsigned K = 1; K <= 70; ++K)
		{
			for (int InB = 0; InB < 2; ++InB)
			{
				const std::string Base = RandomSeq(R, Letters, 160);
				const std::string Head = RandomSeq(R, Letters, K);
				const std::string &A = (InB ? Base : Head + Base);
				const std::string B = (InB ? Head + Base : Base);
				Check(A, B, X, true, "X=" + std::to_string(int(X)) + " K=" + std::to_string(K) +
				  (InB ? " in B" : " in A"));
			}
		}
	}
	for (unsigned n = 0; n < 40; ++n)
	{
		const std::string Anc = RandomSeq(R, Letters, 400 + R() % 800);
		const double Rate = 0.01 + 0.004*(R() % 10);
		const std::string A = Mutate(R, Letters, Anc, Rate);
		const std::string B = Mutate(R, Letters, Anc, Rate);
		const float X = (n % 3 == 0 ? 16.0f : n % 3 == 1 ? 40.0f : 120.0f);
		Check(A, B, X, n < 12, "drift pair " + std::to_string(n) + " rate " +
		  std::to_string(Rate));
	}
	EXPECT_EQ(Runs, 2*70*2 + 40u);
}

// Scores the vector core cannot take exactly (fractions, entries too large for exact
// float sums over the pair) are handed to the scalar core, whose results come back
// unchanged; whole numbers of the same pairs stay on the vector core.
TEST(SpeedXDrop, InexactScoresFallBack)
{
	std::mt19937 R(5);
	struct Case
	{
		const char *Name;
		float Match, Mismatch, Open, Ext;
		bool Vector;
	};
	const Case Cases[] =
	{
		{ "whole", 2, -3, -5, -1, true },
		{ "fractional mismatch", 1, -1.5f, -5, -1, false },
		{ "fractional extension", 1, -2, -5, -0.5f, false },
		{ "entries too large", 40000, -60000, -50000, -10000, false },
	};
	for (const Case &C : Cases)
	{
		TestMatrix Mx;
		Mx.SetNucleo(C.Match, C.Mismatch);
		AlnParams AP;
		AP.SubstMx = Mx.Rows;
		AP.LocalOpen = C.Open;
		AP.LocalExt = C.Ext;
		XDPMem Mem;
		for (unsigned n = 0; n < 20; ++n)
		{
			const std::string A = RandomSeq(R, "ACGT", 200 + R() % 300);
			const std::string B = Mutate(R, "ACGT", A, 0.03);
			const float X = 10*std::abs(C.Open);
			ExpectSame(Fwd(Mem, A, B, AP, X), FwdRef(A, B, AP, X), C.Name);
		}
		EXPECT_EQ(Mem.VecRuns + Mem.Vec16Runs + Mem.Vec32Runs, (C.Vector && HasAVX2()) ? 20u : 0u) << C.Name;
	}
}

// The letter codes the vector cores read, against a plain loop: codes in order of first
// appearance, refused beyond eight letters; windows around multiples of 64 (the
// stretches coded at once) with new letters first met at every offset.
TEST(SpeedXDrop, LetterCodesEqualPlain)
{
	std::mt19937 R(71);
	unsigned Refused = 0;
	XDPMem Mem;
	for (unsigned n = 0; n < 3000; ++n)
	{
		const unsigned AlphaSize = 1 + R() % 10;
		const unsigned L = (R() % 2 ? 64*(1 + R() % 12) + R() % 3 - 1 : 1 + R() % 900);
		const unsigned Common = 1 + R() % (AlphaSize < 4 ? AlphaSize : 4);
		std::string B;
		for (unsigned j = 0; j < L; ++j)
			B += "ACGTacgtNR"[R() % 64 == 0 ? R() % AlphaSize : R() % Common];
		std::vector<byte> Want(L);
		std::string Letters;
		bool Fits = true;
		for (unsigned j = 0; j < L && Fits; ++j)
		{
			size_t c = Letters.find(B[j]);
			if (c == std::string::npos)
			{
				Fits = (Letters.size() < 8);
				c = Letters.size();
				Letters += B[j];
			}
			Want[j] = byte(c);
		}
		Mem.Alloc(4, L);
		const bool Got = XDropCodeLetters(Mem, Bytes(B.c_str()), L);
		ASSERT_EQ(Got, Fits) << B;
		Refused += !Got;
		if (!Got)
			continue;
		ASSERT_EQ(Mem.CodeCount, unsigned(Letters.size()));
		ASSERT_EQ(std::string((const char *) Mem.CodeLetter, Mem.CodeCount), Letters);
		ASSERT_EQ(std::vector<byte>(Mem.BCodes, Mem.BCodes + L), Want) << B;
		// Past the end: the last code again, for the blocks that read beyond.
		for (unsigned j = L; j < L + 32; ++j)
			ASSERT_EQ(Mem.BCodes[j], Want[L - 1]);
	}
	EXPECT_GT(Refused, 10u);
}
