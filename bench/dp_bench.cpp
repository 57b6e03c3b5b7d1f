// Cells per second of the dynamic-programming engines, one core, on random related
// pairs: 1,500 x 1,500 nucleotides (match 1, mismatch -2, open -10, extension -1, ends
// -0.5) and 350 x 350 amino acids (BLOSUM62, open -17, extension -1, ends -0.5).
// ViterbiFast and SWFast are timed in every form the processor runs, paths included.
// Before timing, every form's paths and scores are compared with the scalar engine on
// every pair, and the scalar engine with ViterbiSimple/SWSimple on the first pairs; any
// difference is reported and the exit status is 1. Prints figures; judges no time.
//
//   dp_bench [nt_pairs [aa_pairs [min_seconds]]]      defaults 24 300 0.5

#include "align/dp/dp.h"
#include "align/substmx.h"
#include "runtime/myutils.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

// One pair of sequences: A is random and B is a mutated copy of it, and main builds both at the
// same length.
struct Pair
{
	std::string A;
	std::string B;
};

// A named set of pairs with its scoring parameters. Cells starts at 0, and RunSet adds the sum of
// LA*LB over the pairs to it.
struct BenchSet
{
	const char *Name;
	std::vector<Pair> Pairs;
	AlnParams AP;
	double Cells = 0;
};

// Draws L letters uniformly with R() % n, so Letters must hold at least one letter.
std::string RandomSeq(std::mt19937 &R, const char *Letters, unsigned L)
{
	const size_t n = strlen(Letters);
	std::string s(L, ' ');
	for (unsigned i = 0; i < L; ++i)
		s[i] = Letters[R() % n];
	return s;
}

// Substitutions and short indels at rate Rate each, cut or padded to length L.
std::string Mutate(std::mt19937 &R, const char *Letters, const std::string &s, double Rate,
  unsigned L)
{
	const size_t n = strlen(Letters);
	std::uniform_real_distribution<double> U(0, 1);
	std::string t;
	for (char c : s)
	{
		// With u uniform in [0,1): below Rate a random letter replaces c (it may equal c), from
		// Rate to 1.25*Rate c is deleted, and up to 1.5*Rate c is kept with one random letter
		// after it. For example, Rate 0.1 gives 10 % substitutions and 2.5 % each of deletions and
		// insertions.
		const double u = U(R);
		if (u < Rate)
			t += Letters[R() % n];
		else if (u < Rate*1.25)
			continue;
		else if (u < Rate*1.5)
		{
			t += c;
			t += Letters[R() % n];
		}
		else
			t += c;
	}
	// Random padding followed by resize makes t exactly L letters long, whether deletions
	// shortened it or insertions lengthened it.
	while (t.size() < L)
		t += Letters[R() % n];
	t.resize(L);
	return t;
}

// The pointer is valid only while s lives unchanged.
const byte *Bytes(const std::string &s)
{
	return (const byte *) s.c_str();
}

double Now()
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs Fn over all pairs until MinSeconds have passed; returns cells per second.
template<class F> double Measure(const BenchSet &S, double MinSeconds, double CellsPerRound, F Fn)
{
	// One untimed call on the first pair runs before the clock starts, so Pairs must not be empty.
	Fn(S.Pairs[0]);
	double Start = Now();
	double Cells = 0;
	double Elapsed = 0;
	do
	{
		for (const Pair &p : S.Pairs)
			Fn(p);
		// CellsPerRound counts one whole pass over all pairs. At least one pass always runs, even
		// when MinSeconds is 0.
		Cells += CellsPerRound;
		Elapsed = Now() - Start;
	}
	while (Elapsed < MinSeconds);
	return Cells/Elapsed;
}

// Counts the cells of a band of diagonals and is used as ViterbiFastBand's cell count: row i keeps
// the columns j whose diagonal LA + j - i lies in [Lo, Hi]. For LA = LB = 1500 and Band 16, Lo =
// 1484 and Hi = 1516, so |j - i| <= 16; row 0 then has 17 cells and a middle row has 33.
double BandCells(unsigned LA, unsigned LB, unsigned Band)
{
	const unsigned m = (LA < LB ? LA : LB);
	const unsigned x = (LA < LB ? LB : LA);
	// When Band reaches the shorter length, Lo is 1 and Hi caps at LA + LB - 1, so every cell
	// counts.
	const long Lo = (Band < m ? long(m) - long(Band) : 1);
	const long Hi = std::min(long(x) + long(Band), long(LA) + long(LB) - 1);
	double Cells = 0;
	for (long i = 0; i < long(LA); ++i)
	{
		const long s = std::max(0L, i + Lo - long(LA));
		const long e = std::min(long(LB), i + Hi - long(LA) + 1);
		if (e > s)
			Cells += double(e - s);
	}
	return Cells;
}

// Set by Check on any mismatch and never cleared; main turns it into exit status 1.
bool g_Differ = false;

void Check(bool Same, const char *What, DPKernel K, const BenchSet &S, size_t PairIndex)
{
	if (Same)
		return;
	printf("DIFFER  %s %s set %s pair %zu\n", What, DPKernelName(K), S.Name, PairIndex);
	g_Differ = true;
}

// Every vector form against the scalar one on all pairs; the scalar one against the
// reference engines on the first pairs.
void Verify(BenchSet &S, const std::vector<DPKernel> &Forms, unsigned RefPairs)
{
	for (size_t n = 0; n < S.Pairs.size(); ++n)
	{
		const Pair &p = S.Pairs[n];
		const unsigned LA = unsigned(p.A.size()), LB = unsigned(p.B.size());
		// The scalar engine runs first on each pair, and its score and path are the baseline for
		// every other form.
		SetDPKernel(DPK_Scalar);
		PathData P0;
		const float S0 = ViterbiFast(Bytes(p.A), LA, Bytes(p.B), LB, S.AP, P0);
		PathData L0;
		unsigned Loi0 = 0, Loj0 = 0, Leni0 = 0, Lenj0 = 0;
		const float T0 = SWFast(Bytes(p.A), LA, Bytes(p.B), LB, S.AP, Loi0, Loj0, Leni0, Lenj0, L0);
		if (n < RefPairs)
		{
			PathData PS;
			const float SS = ViterbiSimple(Bytes(p.A), LA, Bytes(p.B), LB, S.AP, PS);
			Check(SS == S0 && strcmp(PS.Start, P0.Start) == 0, "ViterbiFast/ViterbiSimple",
			  DPK_Scalar, S, n);
			g_SubstMx = S.AP.SubstMx;
			PathData LS;
			unsigned a, b, c, d;
			const float TS = SWSimple(Bytes(p.A), LA, Bytes(p.B), LB, S.AP, a, b, c, d, LS);
			// When the local score is 0 the paths are not compared, and SWSimple's coordinates a,
			// b, c, d are not checked.
			Check(TS == T0 && (T0 == 0 || strcmp(LS.Start, L0.Start) == 0), "SWFast/SWSimple",
			  DPK_Scalar, S, n);
		}
		for (DPKernel K : Forms)
		{
			if (K == DPK_Scalar)
				continue;
			SetDPKernel(K);
			PathData P;
			const float Sc = ViterbiFast(Bytes(p.A), LA, Bytes(p.B), LB, S.AP, P);
			// Scores are compared bitwise with memcmp, so each vector form must give exactly the
			// scalar float, not one within a tolerance.
			Check(memcmp(&Sc, &S0, sizeof(float)) == 0 && strcmp(P.Start, P0.Start) == 0,
			  "ViterbiFast", K, S, n);
			PathData L;
			unsigned Loi = 0, Loj = 0, Leni = 0, Lenj = 0;
			const float T = SWFast(Bytes(p.A), LA, Bytes(p.B), LB, S.AP, Loi, Loj, Leni, Lenj, L);
			Check(memcmp(&T, &T0, sizeof(float)) == 0 && Loi == Loi0 && Loj == Loj0 &&
			  Leni == Leni0 && Lenj == Lenj0 && (T0 == 0 || strcmp(L.Start, L0.Start) == 0),
			  "SWFast", K, S, n);
		}
	}
	// Returns kernel choice to DPK_Auto so the set is not left on the last form tested.
	SetDPKernel(DPK_Auto);
}

void Report(const char *Engine, const char *Form, const BenchSet &S, double CellsPerSec)
{
	printf("%-18s %-8s %-14s %8.3f Gcells/s\n", Engine, Form, S.Name, CellsPerSec/1e9);
	fflush(stdout);
}

void RunSet(BenchSet &S, const std::vector<DPKernel> &Forms, double MinSeconds)
{
	// Adds to S.Cells, so a second call on the same set would double the count.
	for (const Pair &p : S.Pairs)
		S.Cells += double(p.A.size())*double(p.B.size());

	for (DPKernel K : Forms)
	{
		SetDPKernel(K);
		PathData Path;
		Report("ViterbiFast+path", DPKernelName(K), S, Measure(S, MinSeconds, S.Cells,
		  [&](const Pair &p) {
			ViterbiFast(Bytes(p.A), unsigned(p.A.size()), Bytes(p.B), unsigned(p.B.size()), S.AP, Path);
		  }));
	}
	for (DPKernel K : Forms)
	{
		SetDPKernel(K);
		PathData Path;
		Report("SWFast+path", DPKernelName(K), S, Measure(S, MinSeconds, S.Cells,
		  [&](const Pair &p) {
			unsigned a, b, c, d;
			SWFast(Bytes(p.A), unsigned(p.A.size()), Bytes(p.B), unsigned(p.B.size()), S.AP,
			  a, b, c, d, Path);
		  }));
	}
	SetDPKernel(DPK_Auto);

	// The banded engine's rate uses BandCells with width 16 instead of S.Cells.
	double Band = 0;
	for (const Pair &p : S.Pairs)
		Band += BandCells(unsigned(p.A.size()), unsigned(p.B.size()), 16);
	{
		PathData Path;
		Report("ViterbiFastBand16", "scalar", S, Measure(S, MinSeconds, Band, [&](const Pair &p) {
			ViterbiFastBand(Bytes(p.A), unsigned(p.A.size()), Bytes(p.B), unsigned(p.B.size()), 16,
			  S.AP, Path);
		  }));
	}
	Report("SWFastNTB", "scalar", S, Measure(S, MinSeconds, S.Cells, [&](const Pair &p) {
		SWFastNTB(Bytes(p.A), unsigned(p.A.size()), Bytes(p.B), unsigned(p.B.size()), S.AP);
	  }));
	Report("SWUngapped", "scalar", S, Measure(S, MinSeconds, S.Cells, [&](const Pair &p) {
		unsigned a, b, c;
		SWUngapped(Bytes(p.A), unsigned(p.A.size()), Bytes(p.B), unsigned(p.B.size()),
		  S.AP.SubstMx, a, b, c);
	  }));
	{
		// ViterbiSimple is timed on at most four pairs with MinSeconds 0, which means the warm-up
		// call plus one pass. It is reported under the full set's name.
		BenchSet Few;
		Few.Name = S.Name;
		Few.AP = S.AP;
		Few.Pairs.assign(S.Pairs.begin(), S.Pairs.begin() + std::min<size_t>(S.Pairs.size(), 4));
		double FewCells = 0;
		for (const Pair &p : Few.Pairs)
			FewCells += double(p.A.size())*double(p.B.size());
		PathData Path;
		Report("ViterbiSimple", "ref", S, Measure(Few, 0, FewCells, [&](const Pair &p) {
			ViterbiSimple(Bytes(p.A), unsigned(p.A.size()), Bytes(p.B), unsigned(p.B.size()), S.AP, Path);
		  }));
	}
}

// Open and extension apply to both sequences, and end gaps cost -0.5 to open and to extend.
// LocalOpen and LocalExt are fixed at -10 and -1 whatever Open is.
void SetPenalties(AlnParams &AP, float **Mx, float Open)
{
	AP.SubstMx = Mx;
	AP.OpenA = AP.OpenB = Open;
	AP.ExtA = AP.ExtB = -1;
	AP.OpenAL = AP.OpenAR = AP.OpenBL = AP.OpenBR = -0.5f;
	AP.ExtAL = AP.ExtAR = AP.ExtBL = AP.ExtBR = -0.5f;
	AP.LocalOpen = -10;
	AP.LocalExt = -1;
}

} // namespace

int main(int argc, char **argv)
{
	// Arguments are positional; atoi and atof give 0 for text that is not a number.
	const unsigned NtPairs = (argc > 1 ? unsigned(atoi(argv[1])) : 24);
	const unsigned AaPairs = (argc > 2 ? unsigned(atoi(argv[2])) : 300);
	const double MinSeconds = (argc > 3 ? atof(argv[3]) : 0.5);

	std::vector<DPKernel> Forms;
	// Only forms the processor supports are kept, in this order, so reports run from scalar to the
	// widest form.
	for (DPKernel K : { DPK_Scalar, DPK_SSE2, DPK_AVX2, DPK_AVX512 })
		if (DPKernelSupported(K))
			Forms.push_back(K);

	// Nucleotide matrix of the bench's own (the program-wide one is built once per run).
	static float NucCells[256][256];
	// NucRows points at each row of NucCells so the table can be passed as float **. Cells outside
	// the A, C, G, T pairs stay 0, as static storage starts zeroed.
	static float *NucRows[256];
	for (unsigned i = 0; i < 256; ++i)
		NucRows[i] = NucCells[i];
	for (const char *x = "ACGT"; *x; ++x)
		for (const char *y = "ACGT"; *y; ++y)
			NucCells[byte(*x)][byte(*y)] = (*x == *y ? 1.0f : -2.0f);
	static Mx<float> Blosum;
	SetBLOSUM62(Blosum);

	// A fixed seed makes every run use the same pairs, so figures and DIFFER reports can be
	// repeated.
	std::mt19937 R(12345);
	BenchSet Nt;
	Nt.Name = "nt1500x1500";
	SetPenalties(Nt.AP, NucRows, -10);
	for (unsigned n = 0; n < NtPairs; ++n)
	{
		Pair p;
		p.A = RandomSeq(R, "ACGT", 1500);
		p.B = Mutate(R, "ACGT", p.A, 0.1, 1500);
		Nt.Pairs.push_back(p);
	}
	BenchSet Aa;
	Aa.Name = "aa350x350";
	SetPenalties(Aa.AP, Blosum.m_Data, -17);
	const char *Amino = "ACDEFGHIKLMNPQRSTVWY";
	for (unsigned n = 0; n < AaPairs; ++n)
	{
		Pair p;
		p.A = RandomSeq(R, Amino, 350);
		// Rate 0.3 gives about 30 % substitutions and 7.5 % each of deletions and insertions.
		p.B = Mutate(R, Amino, p.A, 0.3, 350);
		Aa.Pairs.push_back(p);
	}

	printf("Forms:");
	for (DPKernel K : Forms)
		printf(" %s", DPKernelName(K));
	printf("; auto picks the widest\n");
	// Verification runs before any timing; the reference engines are checked on 2 nucleotide pairs
	// and 10 amino-acid pairs.
	Verify(Nt, Forms, 2);
	Verify(Aa, Forms, 10);
	printf(g_Differ ? "Outputs DIFFER\n" : "Outputs identical: every form = scalar = reference\n");
	fflush(stdout);

	RunSet(Nt, Forms, MinSeconds);
	RunSet(Aa, Forms, MinSeconds);
	// Timing runs even after a difference; only the exit status carries it.
	return g_Differ ? 1 : 0;
}
