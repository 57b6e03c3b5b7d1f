// Extensions per second of the X-drop engine on protein anchors, one core: pairs of
// about 350 amino acids related by substitutions and short indels (BLOSUM62, local
// gaps open 11, extension 1, drop limit 32 as --xdrop_g). The anchors are the best
// runs of positive columns of the pairs' ungapped HSPs (word length 3), as the
// HSP-seeded local aligner takes them. Before timing, every extension is compared
// with the full-matrix reference; any difference is reported and the exit status is 1.
// Times are processor time of the thread. Prints figures; judges no time.
//
//   xdrop_bench [pairs [identity_percent [min_seconds]]]      defaults 200 50 1.0

#include "align/hspfinder.h"
#include "align/substmx.h"
#include "align/xdrop.h"
#include "runtime/myutils.h"

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

const char *AMINOS = "ACDEFGHIKLMNPQRSTVWY";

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
		s[i] = AMINOS[R() % 20];
	return s;
}

// Substitutions at 1 - Id, and indels of 1 to 4 letters at a tenth of that rate.
std::string Mutate(std::mt19937 &R, const std::string &s, double Id)
{
	std::uniform_real_distribution<double> U(0, 1);
	const double Sub = 1 - Id;
	const double Indel = Sub/10;
	std::string t;
	for (char c : s)
	{
		const double u = U(R);
		if (u < Indel)
			continue;
		if (u < 2*Indel)
			t += RandomSeq(R, 1 + R() % 4);
		t += (U(R) < Sub) ? AMINOS[R() % 20] : c;
	}
	return t;
}

struct Anchor
{
	unsigned Pair;
	unsigned Loi, Loj, Len;
};

} // namespace

int main(int argc, char **argv)
{
	const unsigned NPairs = (argc > 1) ? unsigned(atoi(argv[1])) : 200;
	const double Id = ((argc > 2) ? atof(argv[2]) : 50.0)/100;
	const double MinSeconds = (argc > 3) ? atof(argv[3]) : 1.0;

	Mx<float> Blosum;
	SetBLOSUM62(Blosum);
	float **S = Blosum.GetData();
	AlnParams AP;
	AP.SubstMx = S;
	AP.LocalOpen = -11;
	AP.LocalExt = -1;
	const float X = 32;

	std::mt19937 R(1);
	std::vector<std::string> As, Bs;
	for (unsigned n = 0; n < NPairs; ++n)
	{
		const std::string Anc = RandomSeq(R, 300 + R() % 100);
		As.push_back(Mutate(R, Anc, Id));
		Bs.push_back(Mutate(R, Anc, Id));
	}

	// Anchors from the ungapped HSPs of each pair.
	AlnHeuristics AH;
	AH.HSPWordLength = 3;
	HSPFinder HF;
	HF.Init(false, &AH, S);
	std::vector<Anchor> Anchors;
	for (unsigned n = 0; n < NPairs; ++n)
	{
		SeqData SA, SB;
		SA.Seq = (const byte *) As[n].c_str();
		SA.L = unsigned(As[n].size());
		SB.Seq = (const byte *) Bs[n].c_str();
		SB.L = unsigned(Bs[n].size());
		HF.SetA(SA);
		HF.SetB(SB);
		HF.UngappedBlast(16, 0, 20);
		for (unsigned k = 0; k < HF.m_UngappedHSPCount; ++k)
		{
			Anchor A;
			A.Pair = n;
			HF.GetAnchor(*HF.m_UngappedHSPs[k], SA.Seq, SB.Seq, AP, A.Loi, A.Loj, A.Len);
			if (A.Len >= 2)
				Anchors.push_back(A);
		}
	}
	if (Anchors.empty())
	{
		fprintf(stderr, "no anchors\n");
		return 1;
	}

	XDPMem Mem;
	PathData PD, SPD;
	HSP Out, SOut;
	unsigned Diffs = 0;
	double Cols = 0;
	for (const Anchor &A : Anchors)
	{
		const std::string &a = As[A.Pair];
		const std::string &b = Bs[A.Pair];
		XDropAlignMem(Mem, (const byte *) a.c_str(), unsigned(a.size()), (const byte *) b.c_str(),
		  unsigned(b.size()), A.Loi, A.Loj, A.Len, AP, X, Out, PD);
		XDropAlignSimple((const byte *) a.c_str(), unsigned(a.size()), (const byte *) b.c_str(),
		  unsigned(b.size()), A.Loi, A.Loj, A.Len, AP, X, SOut, SPD);
		const bool Same = (Out.Score == SOut.Score && Out.Loi == SOut.Loi && Out.Loj == SOut.Loj &&
		  Out.Leni == SOut.Leni && Out.Lenj == SOut.Lenj &&
		  ((PD.Start == nullptr && SPD.Start == nullptr) ||
		   (PD.Start != nullptr && SPD.Start != nullptr && strcmp(PD.Start, SPD.Start) == 0)));
		if (!Same)
		{
			if (Diffs < 5)
				fprintf(stderr, "differs from reference: pair %u anchor %u,%u,%u\n", A.Pair, A.Loi,
				  A.Loj, A.Len);
			++Diffs;
		}
		Cols += (PD.Start ? strlen(PD.Start) : 0);
	}

	unsigned Done = 0;
	const double t0 = Now();
	double t1 = t0;
	while (t1 - t0 < MinSeconds)
	{
		for (const Anchor &A : Anchors)
		{
			const std::string &a = As[A.Pair];
			const std::string &b = Bs[A.Pair];
			XDropAlignMem(Mem, (const byte *) a.c_str(), unsigned(a.size()),
			  (const byte *) b.c_str(), unsigned(b.size()), A.Loi, A.Loj, A.Len, AP, X, Out, PD);
		}
		Done += unsigned(Anchors.size());
		t1 = Now();
	}
	const double Secs = t1 - t0;
	printf("X-drop extension, protein pairs of 300-400 aa at %.0f%% identity, X=%.0f\n", Id*100, X);
	printf("  anchors %zu (from %u pairs), mean alignment %.1f columns\n", Anchors.size(), NPairs,
	  Cols/Anchors.size());
	printf("  %.0f extensions/s (%u in %.2f s)\n", Done/Secs, Done, Secs);
	printf("  reference check: %u of %zu differ\n", Diffs, Anchors.size());
	return Diffs == 0 ? 0 : 1;
}
