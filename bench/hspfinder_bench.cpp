// Pairs per second of the HSP finder's share of HSP-seeded global alignment, one core:
// SetA, SetB and GetHSPs (ungapped HSPs of at least 32 letters, chained) on pairs of
// 1,500-letter nucleotide sequences at about 97% identity (substitutions and small
// indels), word length 5, match 1, mismatch -2, X-drop 16, as --fastalign sets them up.
// Also with word length 8. Prints figures, including the mean number of HSPs and
// chained HSPs per pair; judges no time. Times are processor time of the thread.
//
//   hspfinder_bench [pairs [min_seconds]]      defaults 500 1.0

#include "align/hsp/hspfinder.h"
#include "runtime/myutils.h"

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{

// Processor time of this thread: on a machine shared with other jobs, wall-clock
// figures swing with the load.
double Now()
{
	timespec ts;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
	return ts.tv_sec + ts.tv_nsec*1e-9;
}

std::string RandomSeq(std::mt19937 &R, unsigned L)
{
	std::string s(L, ' ');
	for (unsigned i = 0; i < L; ++i)
		s[i] = "ACGT"[R() % 4];
	return s;
}

// About 2% substitutions and 1% indels of 1 to 3 letters.
std::string Mutate(std::mt19937 &R, const std::string &s)
{
	std::uniform_real_distribution<double> U(0, 1);
	std::string t;
	for (char c : s)
	{
		const double u = U(R);
		if (u < 0.02)
			t += "ACGT"[R() % 4];
		else if (u < 0.025)
			continue;
		else if (u < 0.03)
		{
			t += c;
			t += RandomSeq(R, 1 + R() % 3);
		}
		else
			t += c;
	}
	return t;
}

} // namespace

int main(int argc, char **argv)
{
	const unsigned NPairs = (argc > 1) ? unsigned(atoi(argv[1])) : 500;
	const double MinSeconds = (argc > 2) ? atof(argv[2]) : 1.0;

	std::vector<float> Cells(256*256, 0);
	std::vector<float *> Rows(256);
	for (unsigned i = 0; i < 256; ++i)
		Rows[i] = Cells.data() + 256*i;
	for (const char *x = "ACGTacgt"; *x; ++x)
		for (const char *y = "ACGTacgt"; *y; ++y)
			Rows[byte(*x)][byte(*y)] = ((*x | 32) == (*y | 32)) ? 1.0f : -2.0f;

	std::mt19937 R(1);
	std::vector<std::string> As, Bs;
	for (unsigned n = 0; n < NPairs; ++n)
	{
		const std::string A = RandomSeq(R, 1500);
		As.push_back(A);
		Bs.push_back(Mutate(R, A));
	}
	std::vector<SeqData> SA(NPairs), SB(NPairs);
	for (unsigned n = 0; n < NPairs; ++n)
	{
		SA[n].Seq = (const byte *) As[n].c_str();
		SA[n].L = unsigned(As[n].size());
		SB[n].Seq = (const byte *) Bs[n].c_str();
		SB[n].L = unsigned(Bs[n].size());
	}

	for (unsigned k : { 5u, 8u })
	{
		AlnHeuristics AH;
		AH.HSPWordLength = k;
		AH.XDropNW = 16;
		AH.MinHSPLength = 32;
		AH.MinHSPFractId = 0.75f;
		AH.MinHSPScore = 0.75f*32;
		HSPFinder HF;
		HF.Init(true, &AH, Rows.data());

		double HSPs = 0, Chained = 0, Id = 0;
		for (unsigned n = 0; n < NPairs; ++n)
		{
			HF.SetA(SA[n]);
			HF.SetB(SB[n]);
			float FractId = 0;
			Chained += HF.GetHSPs(32, 0.75f, FractId);
			HSPs += HF.m_UngappedHSPCount;
			Id += FractId;
		}

		unsigned Done = 0;
		const double t0 = Now();
		double t1 = t0;
		while (t1 - t0 < MinSeconds)
		{
			for (unsigned n = 0; n < NPairs; ++n)
			{
				HF.SetA(SA[n]);
				HF.SetB(SB[n]);
				float FractId;
				HF.GetHSPs(32, 0.75f, FractId);
			}
			Done += NPairs;
			t1 = Now();
		}
		const double Secs = t1 - t0;
		printf("HSP finder, k=%u: %.0f pairs/s (SetA + SetB + GetHSPs; %u pairs in %.2f s)\n", k,
		  Done/Secs, Done, Secs);
		printf("  per pair: %.1f ungapped HSPs, %.1f chained, chained identity %.4f\n",
		  HSPs/NPairs, Chained/NPairs, Id/NPairs);
	}
	return 0;
}
