// Extensions per second of the X-drop engine, one core, in two sets:
//   protein: pairs of about 350 amino acids related by substitutions and short indels
//     (BLOSUM62, local gaps open 11, extension 1, drop limit 32 as --xdrop_g); every
//     anchor of every pair;
//   nucleotide: pairs of 1,500 letters (+1/-2, the default local gaps open 10,
//     extension 1, drop limit 32), the first anchor of each pair, as the search's
//     gapped step extends first.
// The anchors are the best runs of positive columns of the pairs' ungapped HSPs (word
// length 3 and 11), as the HSP-seeded local aligner takes them. Before timing, every
// extension is compared with the full-matrix reference; any difference is reported
// and the exit status is 1. Times are processor time of the thread. Each set is timed
// with the engine as chosen at run time, without the 32-lane core, with the 8-lane
// core alone and with the scalar core alone (the engine before the vector cores), so
// all figures come from one run. Prints figures; judges no time.
//
//   xdrop_bench [pairs [identity_percent [min_seconds [nt_pairs [nt_identity]]]]]
//     defaults 200 50 1.0 30 97

#include "align/hsp/hspfinder.h"
#include "align/substmx.h"
#include "align/xdrop/xdrop.h"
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

const char *NUCLEOS = "ACGT";

std::string RandomSeq(std::mt19937 &R, unsigned L, const char *Letters = AMINOS)
{
	const unsigned n = unsigned(strlen(Letters));
	std::string s(L, ' ');
	for (unsigned i = 0; i < L; ++i)
		s[i] = Letters[R() % n];
	return s;
}

// Substitutions at 1 - Id, and indels of 1 to 4 letters at a tenth of that rate.
std::string Mutate(std::mt19937 &R, const std::string &s, double Id,
  const char *Letters = AMINOS)
{
	const unsigned n = unsigned(strlen(Letters));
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
			t += RandomSeq(R, 1 + R() % 4, Letters);
		t += (U(R) < Sub) ? Letters[R() % n] : c;
	}
	return t;
}

struct Anchor
{
	unsigned Pair;
	unsigned Loi, Loj, Len;
};

struct Set
{
	const char *Title;
	std::vector<std::string> As, Bs;
	std::vector<Anchor> Anchors;
};

// Anchors of every pair (only the first when FirstOnly).
void MakeAnchors(Set &St, bool Nucleo, unsigned WordLength, float **S, const AlnParams &AP,
  bool FirstOnly)
{
	AlnHeuristics AH;
	AH.HSPWordLength = WordLength;
	HSPFinder HF;
	HF.Init(Nucleo, &AH, S);
	for (unsigned n = 0; n < St.As.size(); ++n)
	{
		SeqData SA, SB;
		SA.Seq = (const byte *) St.As[n].c_str();
		SA.L = unsigned(St.As[n].size());
		SB.Seq = (const byte *) St.Bs[n].c_str();
		SB.L = unsigned(St.Bs[n].size());
		HF.SetA(SA);
		HF.SetB(SB);
		HF.UngappedBlast(16, 0, 20);
		for (unsigned k = 0; k < HF.m_UngappedHSPCount; ++k)
		{
			Anchor A;
			A.Pair = n;
			HF.GetAnchor(*HF.m_UngappedHSPs[k], SA.Seq, SB.Seq, AP, A.Loi, A.Loj, A.Len);
			if (A.Len >= 2)
			{
				St.Anchors.push_back(A);
				if (FirstOnly)
					break;
			}
		}
	}
}

// Checks against the reference, then times; returns the number of differences.
unsigned RunSet(const Set &St, const AlnParams &AP, float X, double MinSeconds)
{
	if (St.Anchors.empty())
	{
		fprintf(stderr, "no anchors\n");
		exit(1);
	}
	XDPMem Mem;
	PathData PD, SPD;
	HSP Out, SOut;
	unsigned Diffs = 0;
	double Cols = 0;
	for (const Anchor &A : St.Anchors)
	{
		const std::string &a = St.As[A.Pair];
		const std::string &b = St.Bs[A.Pair];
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

	printf("%s\n", St.Title);
	printf("  anchors %zu (from %zu pairs), mean alignment %.1f columns\n", St.Anchors.size(),
	  St.As.size(), Cols/St.Anchors.size());
	// The engine as chosen at run time, the vector cores without the 32-lane one, the
	// 8-lane vector core alone, and the scalar core alone.
	const char *Names[4] = { "engine as chosen:", "without 32-lane core:", "8-lane core:",
	  "scalar core alone:" };
	double Rates[4];
	for (int Form = 0; Form < 4; ++Form)
	{
		Mem.Vec32Off = (Form == 1 || Form == 2);
		Mem.Vec16Off = (Form == 2);
		Mem.VectorOff = (Form == 3);
		unsigned Done = 0;
		const double t0 = Now();
		double t1 = t0;
		while (t1 - t0 < MinSeconds)
		{
			for (const Anchor &A : St.Anchors)
			{
				const std::string &a = St.As[A.Pair];
				const std::string &b = St.Bs[A.Pair];
				XDropAlignMem(Mem, (const byte *) a.c_str(), unsigned(a.size()),
				  (const byte *) b.c_str(), unsigned(b.size()), A.Loi, A.Loj, A.Len, AP, X, Out, PD);
			}
			Done += unsigned(St.Anchors.size());
			t1 = Now();
		}
		const double Secs = t1 - t0;
		Rates[Form] = Done/Secs;
		printf("  %-22s %.0f extensions/s (%u in %.2f s)\n", Names[Form], Rates[Form], Done,
		  Secs);
	}
	Mem.Vec32Off = false;
	Mem.Vec16Off = false;
	Mem.VectorOff = false;
	printf("  ratio chosen / without 32-lane: %.2f, chosen / 8-lane: %.2f, chosen / scalar: "
	  "%.2f\n", Rates[0]/Rates[1], Rates[0]/Rates[2], Rates[0]/Rates[3]);
	printf("  reference check: %u of %zu differ\n", Diffs, St.Anchors.size());
	return Diffs;
}

} // namespace

int main(int argc, char **argv)
{
	const unsigned NPairs = (argc > 1) ? unsigned(atoi(argv[1])) : 200;
	const double Id = ((argc > 2) ? atof(argv[2]) : 50.0)/100;
	const double MinSeconds = (argc > 3) ? atof(argv[3]) : 1.0;
	const unsigned NtPairs = (argc > 4) ? unsigned(atoi(argv[4])) : 30;
	const double NtId = ((argc > 5) ? atof(argv[5]) : 97.0)/100;
	const float X = 32;
	unsigned Diffs = 0;

	{
		Mx<float> Blosum;
		SetBLOSUM62(Blosum);
		float **S = Blosum.GetData();
		AlnParams AP;
		AP.SubstMx = S;
		AP.LocalOpen = -11;
		AP.LocalExt = -1;
		std::mt19937 R(1);
		Set St;
		char Title[128];
		snprintf(Title, sizeof(Title),
		  "X-drop extension, protein pairs of 300-400 aa at %.0f%% identity, X=%.0f", Id*100, X);
		St.Title = Title;
		for (unsigned n = 0; n < NPairs; ++n)
		{
			const std::string Anc = RandomSeq(R, 300 + R() % 100);
			St.As.push_back(Mutate(R, Anc, Id));
			St.Bs.push_back(Mutate(R, Anc, Id));
		}
		MakeAnchors(St, false, 3, S, AP, false);
		Diffs += RunSet(St, AP, X, MinSeconds);
	}

	{
		Mx<float> Nuc;
		Nuc.Alloc("nucleo", 256, 256);
		float **S = Nuc.GetData();
		for (unsigned i = 0; i < 256; ++i)
			for (unsigned j = 0; j < 256; ++j)
				S[i][j] = (i == j) ? 1.0f : -2.0f;
		AlnParams AP;
		AP.SubstMx = S;
		AP.LocalOpen = -10;
		AP.LocalExt = -1;
		std::mt19937 R(2);
		Set St;
		char Title[128];
		snprintf(Title, sizeof(Title),
		  "X-drop extension, nucleotide pairs of 1,500 letters at %.0f%% identity, X=%.0f", NtId*100, X);
		St.Title = Title;
		// Both from one ancestor: each carries half the differences.
		const double Half = 1 - (1 - NtId)/2;
		for (unsigned n = 0; n < NtPairs; ++n)
		{
			const std::string Anc = RandomSeq(R, 1500, NUCLEOS);
			St.As.push_back(Mutate(R, Anc, Half, NUCLEOS));
			St.Bs.push_back(Mutate(R, Anc, Half, NUCLEOS));
		}
		MakeAnchors(St, true, 11, S, AP, true);
		Diffs += RunSet(St, AP, X, MinSeconds);
	}
	return Diffs == 0 ? 0 : 1;
}
