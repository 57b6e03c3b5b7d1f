// The vectorised X-drop runs against their plain loop: random letter pairs with
// regular and table-scored letters, random scores and drop limits, both directions,
// every starting column and run length around the 8-column blocks.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "align/xdropeq.h"

namespace
{

struct RandomPair
{
	std::string A;
	std::string B;
	std::vector<byte> CodesA;
	std::vector<byte> CodesB;
	std::vector<int> Table;
};

// Letters are coded by their index in Alphabet; the table scores equal regular
// letters Match, unequal regular ones Mismatch and any pair with another letter at
// random.
void MakePair(std::mt19937 &R, const std::string &Alphabet, unsigned RegularCount,
  unsigned L, int Match, int Mismatch, RandomPair &P)
{
	P.Table.assign(size_t(1) << (2*XDROPEQ_SHIFT), 0);
	for (unsigned i = 0; i < Alphabet.size(); ++i)
		for (unsigned j = 0; j < Alphabet.size(); ++j)
		{
			int v;
			if (i < RegularCount && j < RegularCount)
				v = (i == j) ? Match : Mismatch;
			else
				v = int(R() % 21) - 12;
			P.Table[(i << XDROPEQ_SHIFT) | j] = v;
		}
	P.A.clear();
	P.B.clear();
	P.CodesA.clear();
	P.CodesB.clear();
	for (unsigned n = 0; n < L; ++n)
	{
		// Mostly regular letters, mostly equal, as in similar sequences.
		const unsigned Pick = (R() % 10 == 0) ? unsigned(R() % Alphabet.size()) :
		  unsigned(R() % RegularCount);
		const unsigned a = Pick;
		const unsigned b = (R() % 4 == 0) ? unsigned(R() % Alphabet.size()) : Pick;
		P.A += Alphabet[a];
		P.B += Alphabet[b];
		P.CodesA.push_back(byte(a));
		P.CodesB.push_back(byte(b));
	}
}

TEST(XDropEq, RunsEqualPlainLoop)
{
	std::mt19937 R(41);
	const std::string Alphabet = "ACGTNRYacgt";
	unsigned Stops = 0;
	for (unsigned Round = 0; Round < 3000; ++Round)
	{
		const unsigned RegularCount = 1 + R() % XDROPEQ_MAX_REGULAR;
		const unsigned L = 1 + R() % 90;
		const int Match = int(R() % 7) - 1;
		const int Mismatch = -int(R() % 9);
		RandomPair RP;
		MakePair(R, Alphabet, RegularCount, L, Match, Mismatch, RP);

		XDropEqPair P;
		P.Table = RP.Table.data();
		P.Match = Match;
		P.Mismatch = Mismatch;
		P.Drop = int(R() % 30);
		P.RegularCount = RegularCount;
		for (unsigned r = 0; r < XDROPEQ_MAX_REGULAR; ++r)
			P.Regular[r] = byte(Alphabet[r < RegularCount ? r : 0]);
		P.AllRegular = (RP.A.find_first_not_of(Alphabet.substr(0, RegularCount)) ==
		  std::string::npos && RP.B.find_first_not_of(Alphabet.substr(0, RegularCount)) ==
		  std::string::npos);

		// Start somewhere inside; right runs to the end, left runs to the start.
		const unsigned Edge = unsigned(R() % L);
		P.A = (const byte *) RP.A.data() + Edge;
		P.B = (const byte *) RP.B.data() + Edge;
		P.CodesA = RP.CodesA.data() + Edge;
		P.CodesB = RP.CodesB.data() + Edge;
		const int Score0 = int(R() % 11) - 5;
		const int Best0 = Score0 + int(R() % (P.Drop + 1));

		for (int Dir : { 1, -1 })
		{
			const unsigned First = (Dir > 0) ? unsigned(R() % 6) : 1;
			const unsigned Steps = (Dir > 0) ? L - Edge : Edge + 1;
			const unsigned NoBest = unsigned(R() % 100);
			int ScoreFast = Score0, BestFast = Best0;
			int ScorePlain = Score0, BestPlain = Best0;
			const unsigned Fast = (Dir > 0) ?
			  XDropEqRight(P, First, Steps, ScoreFast, BestFast, NoBest) :
			  XDropEqLeft(P, First, Steps, ScoreFast, BestFast, NoBest);
			const unsigned Plain = XDropEqPlain(P, Dir, First, Steps, ScorePlain, BestPlain,
			  NoBest);
			ASSERT_EQ(Fast, Plain) << "round " << Round << " dir " << Dir;
			ASSERT_EQ(ScoreFast, ScorePlain) << "round " << Round << " dir " << Dir;
			ASSERT_EQ(BestFast, BestPlain) << "round " << Round << " dir " << Dir;
			Stops += (BestPlain - ScorePlain > P.Drop);
		}
	}
	// Both ways of ending a run are exercised.
	EXPECT_GT(Stops, 1000u);
}

} // namespace
