// Pairs per second of GlobalAlignStr, one core, on nucleotide pairs of about 97 %
// identity: a random sequence against a copy with substitutions and short indels
// (1 to 3 letters). Figures:
//   - new pairs: every pair has its own A and B (each indexed afresh); again with the
//     holes aligned by the banded engine alone (same paths, for comparison);
//   - one query: the same A against every B (the index cache keeps A);
//   - lengths 750 to 6,000: pairs and letters per second, which stay flat in letters
//     per second when the work per pair is linear in the length.
// Times are the thread's processor time. Before timing, every path is checked (M + D = LA, M + I = LB) and its ScorePath
// compared with the full ViterbiFast score on the first pairs; an invalid path makes
// the exit status 1. Prints figures; judges no time.
//
//   globalalign_bench [pairs [length [min_seconds]]]      defaults 2000 1500 1.0

#include "align/dp/bandviafull.h"
#include "align/dp/dp.h"
#include "align/global/globalalign.h"
#include "runtime/myutils.h"
#include "seq/seqdata.h"

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

const char Letters[] = "ACGT";

struct Pair
{
	std::string A;
	std::string B;
};

std::string RandomNuc(std::mt19937 &R, unsigned L)
{
	std::string s(L, 'A');
	for (unsigned i = 0; i < L; ++i)
		s[i] = Letters[R() % 4];
	return s;
}

// Substitutions at rate Sub; an indel of 1 to 3 letters starts at rate Indel.
std::string Mutate(std::mt19937 &R, const std::string &s, double Sub, double Indel)
{
	std::uniform_real_distribution<double> U(0, 1);
	std::string t;
	for (size_t i = 0; i < s.size(); ++i)
	{
		const char c = s[i];
		const double u = U(R);
		if (u < Sub)
			t += Letters[(strchr(Letters, c) - Letters + 1 + R() % 3) % 4];
		else if (u < Sub + Indel/2)
			i += R() % 3;	// this letter and up to two more deleted
		else if (u < Sub + Indel)
		{
			t += c;
			const unsigned n = 1 + R() % 3;
			for (unsigned k = 0; k < n; ++k)
				t += Letters[R() % 4];
		}
		else
			t += c;
	}
	return t;
}

std::vector<Pair> MakePairs(std::mt19937 &R, unsigned N, unsigned L)
{
	std::vector<Pair> Pairs(N);
	for (Pair &p : Pairs)
	{
		p.A = RandomNuc(R, L);
		p.B = Mutate(R, p.A, 0.025, 0.005);
	}
	return Pairs;
}

void SetView(SeqData &SD, const std::string &s, unsigned Index)
{
	SD.Label = "bench";
	SD.Seq = (const byte *) s.data();
	SD.L = unsigned(s.size());
	SD.Index = Index;
	SD.Nucleo = true;
}

// Processor time of this thread: on a shared machine the figure stays the work of one
// core, whatever else runs.
double Now()
{
	timespec ts;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
	return double(ts.tv_sec) + 1e-9*double(ts.tv_nsec);
}

bool g_Bad = false;

// Aligns every pair once: paths checked, identity and failures counted, and on the
// first RefPairs the score compared with the full dynamic-programming optimum.
void Verify(const std::vector<Pair> &Pairs, unsigned RefPairs)
{
	std::string Path;
	unsigned Fails = 0;
	unsigned Optimal = 0;
	double Deficit = 0;
	double Ids = 0, Cols = 0;
	PathData Full;
	for (size_t n = 0; n < Pairs.size(); ++n)
	{
		const Pair &p = Pairs[n];
		SeqData SA, SB;
		SetView(SA, p.A, unsigned(2*n));
		SetView(SB, p.B, unsigned(2*n + 1));
		if (!GlobalAlignStr(SA, SB, Path, true))
		{
			++Fails;
			continue;
		}
		unsigned M = 0, D = 0, I = 0, i = 0, j = 0;
		for (char c : Path)
		{
			if (c == 'M')
			{
				Ids += (p.A[i] == p.B[j]);
				++M; ++i; ++j;
			}
			else if (c == 'D')
			{
				++D; ++i;
			}
			else if (c == 'I')
			{
				++I; ++j;
			}
		}
		Cols += double(Path.size());
		if (M + D != SA.L || M + I != SB.L || M + D + I != Path.size())
		{
			printf("BAD PATH pair %zu\n", n);
			g_Bad = true;
		}
		if (n < RefPairs)
		{
			const float S = ScorePath(SA.Seq, SA.L, SB.Seq, SB.L, g_GlobalAP, Path.c_str());
			const float Opt = ViterbiFast(SA.Seq, SA.L, SB.Seq, SB.L, g_GlobalAP, Full);
			if (S == Opt)
				++Optimal;
			Deficit += double(Opt) - double(S);
		}
	}
	const unsigned Ref = (RefPairs < Pairs.size() ? RefPairs : unsigned(Pairs.size()));
	printf("check: %zu pairs, %u given up, identity %.1f %%, optimal score on %u of %u "
	  "(mean deficit %.2f)\n", Pairs.size(), Fails, 100.0*Ids/Cols, Optimal, Ref,
	  Ref == 0 ? 0.0 : Deficit/Ref);
}

// Pairs per second over all pairs, repeated until MinSeconds have passed. With
// SameA every pair's A is the first pair's letters (index 0, one view per pair).
double Measure(const std::vector<Pair> &Pairs, double MinSeconds, bool SameA)
{
	std::string Path;
	std::vector<SeqData> As(Pairs.size()), Bs(Pairs.size());
	for (size_t n = 0; n < Pairs.size(); ++n)
	{
		SetView(As[n], SameA ? Pairs[0].A : Pairs[n].A, SameA ? 0 : unsigned(2*n));
		SetView(Bs[n], Pairs[n].B, unsigned(2*n + 1));
	}
	GlobalAlignStr(As[0], Bs[0], Path, true);
	double Count = 0;
	const double Start = Now();
	double Elapsed = 0;
	do
	{
		for (size_t n = 0; n < Pairs.size(); ++n)
			GlobalAlignStr(As[n], Bs[n], Path, true);
		Count += double(Pairs.size());
		Elapsed = Now() - Start;
	}
	while (Elapsed < MinSeconds);
	return Count/Elapsed;
}

} // namespace

int main(int argc, char **argv)
{
	const unsigned NPairs = (argc > 1 ? unsigned(atoi(argv[1])) : 2000);
	const unsigned L = (argc > 2 ? unsigned(atoi(argv[2])) : 1500);
	const double MinSeconds = (argc > 3 ? atof(argv[3]) : 1.0);

	// The options' defaults, as a command line without options sets them.
	static char Arg0[] = "globalalign_bench";
	static char Arg1[] = "--quiet";
	char *Args[] = { Arg0, Arg1, nullptr };
	MyCmdLine(2, Args);

	std::mt19937 R(1500);
	const std::vector<Pair> Pairs = MakePairs(R, NPairs, L);
	Verify(Pairs, 200);

	const double New = Measure(Pairs, MinSeconds, false);
	printf("GlobalAlignStr  %u nt  new pairs   %10.0f pairs/s  (goal 20000)\n", L, New);
	SetBandViaFullMode(BVF_Never);
	const double BandOnly = Measure(Pairs, MinSeconds, false);
	SetBandViaFullMode(BVF_Auto);
	printf("GlobalAlignStr  %u nt  new pairs   %10.0f pairs/s  holes by the banded engine only\n",
	  L, BandOnly);
	// One query against many targets, each a mutated copy of it.
	std::vector<Pair> OneQuery(Pairs.size());
	for (Pair &p : OneQuery)
		p.B = Mutate(R, Pairs[0].A, 0.025, 0.005);
	OneQuery[0].A = Pairs[0].A;
	const double Same = Measure(OneQuery, MinSeconds, true);
	printf("GlobalAlignStr  %u nt  one query   %10.0f pairs/s\n", L, Same);

	for (unsigned Len : { 750u, 1500u, 3000u, 6000u })
	{
		const unsigned N = unsigned(3000000/Len);
		const std::vector<Pair> P = MakePairs(R, N, Len);
		const double PerSec = Measure(P, MinSeconds/2, false);
		printf("length %5u  %10.0f pairs/s  %8.2f M letters/s\n", Len, PerSec,
		  PerSec*Len/1e6);
	}
	fflush(stdout);
	return g_Bad ? 1 : 0;
}
