// The banded engine through the full one: the band test of a path on hand-made cases,
// and ViterbiBandViaFull against ViterbiFastBand on random pairs in every engine form.

#include "align/dp/bandviafull.h"
#include "align/dp/dp.h"
#include "align/dp/dpwork.h"
#include "dp_test_helpers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using dptest::Bytes;

TEST(BandViaFull, PathInBand)
{
	struct Case
	{
		unsigned LA, LB;
		const char *Path;
		unsigned DiagLo, DiagHi;
		bool Want;
	};
	const Case Cases[] =
	{
		// Cells (0,0) (1,1) (2,2) all on diagonal 3.
		{ 3, 3, "MMM", 3, 3, true },
		{ 3, 3, "MMM", 4, 5, false },
		{ 3, 3, "MMM", 1, 2, false },
		// D at (0,0) d3, M at (1,0) d2, M at (2,1) d2, I after all of A at (3,2) d2.
		{ 3, 3, "DMMI", 2, 3, true },
		{ 3, 3, "DMMI", 3, 3, false },
		{ 3, 3, "DMMI", 2, 2, false },
		// I at (0,0) d3, I at (0,1) d4, M (0,2) d5, then D at (1,3) after all of B uses
		// the row's last cell (1,2): d4; D at (2,3) uses (2,2): d3.
		{ 3, 3, "IIMDD", 3, 5, true },
		{ 3, 3, "IIMDD", 4, 5, false },
		{ 3, 3, "IIMDD", 3, 4, false },
		{ 1, 1, "M", 1, 1, true },
		{ 2, 1, "DM", 1, 2, true },
		{ 2, 1, "DM", 2, 2, false },
	};
	for (const Case &c : Cases)
		EXPECT_EQ(PathInBand(c.Path, c.LA, c.LB, c.DiagLo, c.DiagHi), c.Want)
		  << c.Path << " [" << c.DiagLo << "," << c.DiagHi << "]";
}

// The full engine standing in for the banded one gives the banded engine's path and
// score bit for bit, in every engine form, every penalty family and with score tables
// full of ties; both ways (path in the band, and the fall-back) are taken many times
// by each form, whichever forms the processor runs.
TEST(BandViaFull, EqualsViterbiFastBand)
{
	dptest::TestMatrix Nuc, Ties, Fract;
	Nuc.SetNucleo(1, -2);
	Ties.SetRandomInt("ACGT", -2, 1, 1, 5);
	Fract.SetRandomFract("ACGT", 9);
	float **Mxs[] = { Nuc.Rows, Ties.Rows, Fract.Rows };
	const unsigned Bands[] = { 0, 1, 2, 3, 5, 8, 16, 40 };
	SetBandViaFullMode(BVF_Always);
	for (DPKernel K : dptest::RunnableKernels())
	{
		dptest::KernelScope Scope(K);
		// Every form meets the same cases.
		std::mt19937 R(424242);
		unsigned InBand = 0, Outside = 0;
		for (unsigned Iter = 0; Iter < 2400; ++Iter)
		{
			AlnParams AP;
			AP.SubstMx = Mxs[Iter % 3];
			dptest::PenaltySets[R() % (sizeof(dptest::PenaltySets)/sizeof(dptest::PenaltySets[0]))]
			  .Apply(AP);
			const unsigned LA = 1 + R() % (Iter % 4 == 0 ? 12 : 160);
			const std::string A = dptest::RandomSeq(R, "ACGT", LA);
			std::string B = (R() % 3 == 0) ? dptest::RandomSeq(R, "ACGT", 1 + R() % 160)
			  : dptest::Mutate(R, "ACGT", A, 0.01*(R() % 8));
			if (B.empty())
				B = "A";
			const unsigned LB = unsigned(B.size());
			const unsigned Band = Bands[R() % 8];

			PathData Got, Want;
			const float GotScore = ViterbiBandViaFull(Bytes(A), LA, Bytes(B), LB, Band, AP, Got);
			const float WantScore = ViterbiFastBand(Bytes(A), LA, Bytes(B), LB, Band, AP, Want);
			ASSERT_EQ(std::string(Got.Start), std::string(Want.Start))
			  << DPKernelName(K) << " iteration " << Iter << " " << A << " " << B << " band " << Band;
			ASSERT_TRUE(dptest::SameFloat(GotScore, WantScore)) << GotScore << " " << WantScore;

			PathData Full;
			ViterbiFast(Bytes(A), LA, Bytes(B), LB, AP, Full);
			unsigned DiagLo, DiagHi;
			GetBandDiags(LA, LB, Band, DiagLo, DiagHi);
			if (PathInBand(Full.Start, LA, LB, DiagLo, DiagHi))
				++InBand;
			else
				++Outside;
		}
		EXPECT_GT(InBand, 500u) << DPKernelName(K);
		EXPECT_GT(Outside, 200u) << DPKernelName(K);
	}
	SetBandViaFullMode(BVF_Auto);
}
