// UPGMA and Newick timings, for the script upgma.sh.
//
//   upgma_bench ultra N SEED PREFIX    an ultrametric matrix from a random tree:
//                                      PREFIX.phy (phylip square matrix, "%.9g") and
//                                      PREFIX.tre (the generating tree, Newick)
//   upgma_bench run MATRIX TREE        reads a phylip square matrix, builds the UPGMA
//                                      tree (average linkage) and writes it as Newick;
//                                      prints the seconds of reading and of Run apart
//   upgma_bench random N SEED          Run on a random matrix made in memory
//   upgma_bench pairs2phy PAIRS N PHY  "i j d" lines (0-based, as gapdist -a writes)
//                                      to a phylip square matrix of N items s0, s1, ...
//   upgma_bench newick SHAPE N FILE    a caterpillar or balanced tree of N leaves is
//                                      written to FILE; then FILE is read (validated)
//                                      and written again, timed
//
// Leaves are named s0, s1, ... so that trees from here and from phylip compare by name.

#include "commands/trees/tree.h"
#include "commands/trees/upgma.h"
#include "runtime/myutils.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

struct Rng
{
	uint64_t State;
	explicit Rng(uint64_t Seed) : State(Seed*2654435761ull + 88172645463325252ull) {}
	uint64_t Next()
	{
		State ^= State << 13;
		State ^= State >> 7;
		State ^= State << 17;
		return State;
	}
	unsigned Below(unsigned n) { return unsigned(Next() % n); }
	double Unit() { return double(Next() >> 11)/9007199254740992.0; }
};

double Now()
{
	using namespace std::chrono;
	return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::vector<std::string> MakeNames(unsigned N)
{
	std::vector<std::string> Names(N);
	for (unsigned i = 0; i < N; ++i)
		Names[i] = "s" + std::to_string(i);
	return Names;
}

void WritePhylip(const std::string &FileName, const std::vector<std::string> &Names,
  const std::vector<float> &Square)
{
	const size_t N = Names.size();
	FILE *f = CreateStdioFile(FileName);
	fprintf(f, "%u\n", unsigned(N));
	for (size_t i = 0; i < N; ++i)
	{
		fprintf(f, "%-10.10s", Names[i].c_str());
		for (size_t j = 0; j < N; ++j)
			fprintf(f, " %.9g", Square[i*N + j]);
		fputc('\n', f);
	}
	CloseStdioFile(f);
}

// Random joins; each parent stands higher than both children by a random amount, so
// the matrix (twice the height of each pair's common ancestor) has one UPGMA tree.
void Ultra(unsigned N, unsigned Seed, const std::string &Prefix)
{
	Rng R(Seed);
	const std::vector<std::string> Names = MakeNames(N);
	std::vector<float> Square(size_t(N)*N, 0.0f);
	Tree T;
	T.InitLeaves(Names);
	std::vector<std::vector<unsigned>> Members(N);
	std::vector<unsigned> Nodes(N);
	std::vector<float> Heights(N, 0.0f);
	for (unsigned i = 0; i < N; ++i)
	{
		Members[i].push_back(i);
		Nodes[i] = i;
	}
	while (Members.size() > 1)
	{
		const size_t a = R.Below(unsigned(Members.size()));
		size_t b = R.Below(unsigned(Members.size() - 1));
		if (b >= a)
			++b;
		const float h = std::max(Heights[a], Heights[b]) + float(0.001 + R.Unit());
		for (unsigned x : Members[a])
			for (unsigned y : Members[b])
				Square[size_t(x)*N + y] = Square[size_t(y)*N + x] = 2.0f*h;
		const unsigned Node = T.Join(Nodes[a], h - Heights[a], Nodes[b], h - Heights[b], "");
		Members[a].insert(Members[a].end(), Members[b].begin(), Members[b].end());
		Nodes[a] = Node;
		Heights[a] = h;
		Members[b].swap(Members.back());
		std::swap(Nodes[b], Nodes.back());
		std::swap(Heights[b], Heights.back());
		Members.pop_back();
		Nodes.pop_back();
		Heights.pop_back();
	}
	WritePhylip(Prefix + ".phy", Names, Square);
	T.ToFile(Prefix + ".tre");
}

// The phylip square matrix: a count, then per row a name of up to ten letters and N
// numbers. Read a line at a time and only the lower triangle kept, so that the peak
// memory is the triangle's.
float *ReadPhylip(const std::string &FileName, std::vector<std::string> &Names)
{
	FILE *f = OpenStdioFile(FileName);
	std::string Line;
	if (!ReadLineStdioFile(f, Line))
		Die("%s: empty", FileName.c_str());
	const unsigned long N = strtoul(Line.c_str(), nullptr, 10);
	if (N < 3 || N >= 0x80000000ul)
		Die("%s: bad count", FileName.c_str());
	Names.resize(N);
	float *Tri = UPGMA::AllocDistArray(unsigned(N));
	for (unsigned long i = 0; i < N; ++i)
	{
		do
		{
			if (!ReadLineStdioFile(f, Line))
				Die("%s: row %lu missing", FileName.c_str(), i);
		} while (Line.empty());
		// Names are ten columns, blank padded.
		if (Line.size() < 10)
			Die("%s: row %lu cut short", FileName.c_str(), i);
		std::string Name = Line.substr(0, 10);
		Name.erase(Name.find_last_not_of(' ') + 1);
		Names[i] = Name;
		const char *p = Line.c_str() + 10;
		char *q = nullptr;
		for (unsigned long j = 0; j < i; ++j)
		{
			const float d = strtof(p, &q);
			if (q == p)
				Die("%s: row %lu, column %lu not a number", FileName.c_str(), i, j);
			p = q;
			Tri[UPGMA::TriIndex(unsigned(i), unsigned(j))] = d;
		}
	}
	CloseStdioFile(f);
	return Tri;
}

void Run(const std::string &MatrixFile, const std::string &TreeFile)
{
	double t0 = Now();
	std::vector<std::string> Names;
	float *Tri = ReadPhylip(MatrixFile, Names);
	const unsigned N = unsigned(Names.size());
	std::vector<const char *> Labels(N);
	for (unsigned i = 0; i < N; ++i)
		Labels[i] = Names[i].c_str();
	const double t1 = Now();
	UPGMA U;
	U.Init(Tri, Labels.data(), N);
	U.Run(LINKAGE_Avg);
	const double t2 = Now();
	U.ToFile(TreeFile);
	myfree(Tri);
	printf("N %u read_secs %.3f run_secs %.4f\n", N, t1 - t0, t2 - t1);
}

void Random(unsigned N, unsigned Seed)
{
	Rng R(Seed);
	const uint64_t Count = uint64_t(N)*(N - 1)/2;
	float *Tri = UPGMA::AllocDistArray(N);
	for (uint64_t k = 0; k < Count; ++k)
		Tri[k] = float(R.Unit());
	UPGMA U;
	U.Init(Tri, nullptr, N);
	const double t0 = Now();
	U.Run(LINKAGE_Avg);
	printf("N %u run_secs %.4f\n", N, Now() - t0);
	myfree(Tri);
}

void PairsToPhylip(const std::string &PairsFile, unsigned N, const std::string &PhyFile)
{
	std::vector<float> Square(size_t(N)*N, 0.0f);
	FILE *f = OpenStdioFile(PairsFile);
	std::string Line;
	uint64_t Count = 0;
	while (ReadLineStdioFile(f, Line))
	{
		unsigned i, j;
		double d;
		if (sscanf(Line.c_str(), "%u %u %lf", &i, &j, &d) != 3 || i >= N || j >= N)
			Die("%s: bad line '%s'", PairsFile.c_str(), Line.c_str());
		Square[size_t(i)*N + j] = Square[size_t(j)*N + i] = float(d);
		++Count;
	}
	CloseStdioFile(f);
	if (Count != uint64_t(N)*(N - 1)/2)
		Die("%s: %.0f pairs, expected %.0f", PairsFile.c_str(), double(Count),
		  double(uint64_t(N)*(N - 1)/2));
	WritePhylip(PhyFile, MakeNames(N), Square);
}

void NewickTiming(const std::string &Shape, unsigned N, const std::string &FileName)
{
	Tree T;
	T.InitLeaves(MakeNames(N));
	if (Shape == "caterpillar")
	{
		unsigned Top = 0;
		for (unsigned i = 1; i < N; ++i)
			Top = T.Join(Top, 0.5, i, 0.25, "");
	}
	else if (Shape == "balanced")
	{
		std::vector<unsigned> Level(N);
		for (unsigned i = 0; i < N; ++i)
			Level[i] = i;
		while (Level.size() > 1)
		{
			std::vector<unsigned> Up;
			for (size_t i = 0; i + 1 < Level.size(); i += 2)
				Up.push_back(T.Join(Level[i], 0.5, Level[i + 1], 0.25, ""));
			if (Level.size() % 2 == 1)
				Up.push_back(Level.back());
			Level.swap(Up);
		}
	}
	else
		Die("shape %s", Shape.c_str());
	T.ToFile(FileName);
	const double t0 = Now();
	Tree R;
	R.FromFile(FileName);
	const double t1 = Now();
	R.ToFile(FileName + ".out");
	const double t2 = Now();
	printf("%s %u read_secs %.3f write_secs %.3f total_secs %.3f\n", Shape.c_str(), N,
	  t1 - t0, t2 - t1, t2 - t0);
}

void Usage()
{
	fprintf(stderr, "usage: upgma_bench ultra N SEED PREFIX | run MATRIX TREE | random N SEED"
	  " | pairs2phy PAIRS N PHY | newick caterpillar|balanced N FILE\n");
	exit(1);
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2)
		Usage();
	const std::string Mode = argv[1];
	if (Mode == "ultra" && argc == 5)
		Ultra(unsigned(atoi(argv[2])), unsigned(atoi(argv[3])), argv[4]);
	else if (Mode == "run" && argc == 4)
		Run(argv[2], argv[3]);
	else if (Mode == "random" && argc == 4)
		Random(unsigned(atoi(argv[2])), unsigned(atoi(argv[3])));
	else if (Mode == "pairs2phy" && argc == 5)
		PairsToPhylip(argv[2], unsigned(atoi(argv[3])), argv[4]);
	else if (Mode == "newick" && argc == 5)
		NewickTiming(argv[2], unsigned(atoi(argv[3])), argv[4]);
	else
		Usage();
	return 0;
}
