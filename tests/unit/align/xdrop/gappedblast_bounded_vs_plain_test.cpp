// Gapped HSPs with an identity floor, which leaves unfinished the extensions whose first
// direction proves them below it, against the plain run that finishes every one: the
// HSPs that reach the floor must be the same, in the same order, bit for bit, on pairs
// built to give several HSPs that cover one another, near the floor and far from it.

#include "align/evalue.h"
#include "align/hsp/hspfinder.h"
#include "align/identity/identity.h"
#include "dp_test_helpers.h"
#include "hsp_test_helpers.h"
#include "runtime/myutils.h"
#include "test_helpers.h"

#include <string>
#include <vector>

using namespace dptest;
using namespace hsptest;

namespace
{

// The kept HSPs of the finder's last run that the caller accepts at Floor: identity by
// definition 0, rounded to single precision, not below it.
std::vector<Kept> Accepted(const HSPFinder &HF, const std::string &A, const std::string &B,
  float Floor)
{
	std::vector<Kept> v;
	for (unsigned k = 0; k < HF.m_GappedHSPCount; ++k)
	{
		const HSP &H = *HF.m_GappedHSPs[k];
		const char *Path = HF.m_Paths[k]->Start;
		const float Id = float(GetFractIdPathEx(Bytes(A) + H.Loi, Bytes(B) + H.Loj, Path,
		  true, nullptr, 0));
		if (Floor > Id)
			continue;
		v.push_back(Kept{ H, Path });
	}
	return v;
}

// Sprinkles wildcards and lower case into a few letters.
std::string Sprinkle(std::mt19937 &R, std::string s)
{
	for (char &c : s)
	{
		const unsigned r = unsigned(R() % 400);
		if (r == 0)
			c = 'N';
		else if (r < 4)
			c = char(tolower(c));
	}
	return s;
}

class GappedBlastBoundedTest : public GappedSearchTest
{
protected:
	TestMatrix Nuc23;

	void SetUp() override
	{
		GappedSearchTest::SetUp();
		Nuc23.SetNucleo(2, -3);
	}
};

} // namespace

// Reads against targets holding one or two changed copies of them (substitutions at
// 0-30 % with a few indels, or all three kinds), with repeats inside the read, in random flanks: the floor's
// run keeps every HSP the plain run keeps at or above the floor, and the unfinished
// extensions, the HSPs they take out unfinished and those finished later all occur.
TEST_F(GappedBlastBoundedTest, SameAcceptedHSPsAsPlainRun)
{
	std::mt19937 R(2026);
	const float Floors[] = { 0.6f, 0.75f, 0.85f, 0.9f, 0.97f };
	const unsigned WordLengths[] = { 8, 11 };
	uint64_t Unfinished = 0;
	uint64_t Covered = 0;
	uint64_t FinishedLater = 0;
	uint64_t AcceptedCount = 0;
	for (unsigned w = 0; w < 2; ++w)
	{
		AlnHeuristics AH;
		AH.HSPWordLength = WordLengths[w];
		AH.XDropUG = 16;
		AH.XDropG = 16;
		HSPFinder Plain;
		HSPFinder Bounded;
		Plain.Init(true, &AH, Nuc.Rows);
		Bounded.Init(true, &AH, Nuc.Rows);
		for (unsigned n = 0; n < 700; ++n)
		{
			AlnParams AP;
			AP.SubstMx = (n % 3 == 2 ? Nuc23.Rows : Nuc.Rows);
			AP.LocalOpen = -10;
			AP.LocalExt = -1;
			AH.XDropG = (n % 2 == 0 ? 16.0f : 32.0f);
			opt_evalue = (n % 7 == 3 ? 1e-12 : n % 5 == 4 ? 1e-4 : 10);
			const float Floor = Floors[n % 5];

			std::string Read = RandomSeq(R, "ACGT", 40 + unsigned(R() % 360));
			if (R() % 3 == 0)
			{
				// A repeat inside the read: its copies seed HSPs off the main diagonal.
				const size_t At = R() % Read.size();
				const size_t Len = 10 + R() % 40;
				Read += Read.substr(At, Len) + RandomSeq(R, "ACGT", unsigned(R() % 30));
			}
			const double Rate = 0.01*double(R() % 31);
			std::string Target = RandomSeq(R, "ACGT", unsigned(R() % 300)) +
			  Diverge(R, Read, Rate) + RandomSeq(R, "ACGT", unsigned(R() % 300));
			if (R() % 4 == 0)
				Target += Mutate(R, "ACGT", Read.substr(0, Read.size()/2), 0.3*Rate) +
				  RandomSeq(R, "ACGT", unsigned(R() % 100));
			const std::string A = Sprinkle(R, Read);
			const std::string B = Sprinkle(R, Target);
			const ExactSeq SA(A);
			const ExactSeq SB(B);

			Plain.SetA(SA.SD);
			Plain.SetB(SB.SD);
			Plain.GappedBlast(AP, AH);
			const std::vector<Kept> Want = Accepted(Plain, A, B, Floor);

			const uint64_t Before = Bounded.m_UnfinishedCount;
			Bounded.SetA(SA.SD);
			Bounded.SetB(SB.SD);
			Bounded.GappedBlast(AP, AH, Floor);
			const std::vector<Kept> Got = Accepted(Bounded, A, B, Floor);

			bool Same = (Want.size() == Got.size());
			for (size_t k = 0; Same && k < Want.size(); ++k)
				Same = SameKept(Want[k], Got[k]);
			ASSERT_TRUE(Same) << "case " << n << " k=" << AH.HSPWordLength << " floor "
			  << Floor << " rate " << Rate << " unfinished "
			  << Bounded.m_UnfinishedCount - Before << "\nplain\n" << KeptStr(Want)
			  << "bounded\n" << KeptStr(Got) << A << "\n" << B;
			AcceptedCount += Want.size();
		}
		Unfinished += Bounded.m_UnfinishedCount;
		Covered += Bounded.m_CoveredUnfinishedCount;
		FinishedLater += Bounded.m_FinishedLaterCount;
		EXPECT_EQ(Plain.m_UnfinishedCount, 0u);
	}
	// Every step of the floor's run must have been taken often enough to mean something.
	EXPECT_GT(AcceptedCount, 300u);
	EXPECT_GT(Unfinished, 300u);
	EXPECT_GT(Covered, 30u);
	EXPECT_GT(FinishedLater, 30u);
}
