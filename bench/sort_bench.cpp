// Driver of sort.sh: the --sort command handler on a FASTA file, and the generator of
// that file.
//
//   sort_bench gen FILE N      N random nucleotide records, lengths 100 to 599, 60 a line
//   sort_bench sort IN OUT     SortLen with --sort IN --output OUT (progress off)

#include "runtime/commands.h"
#include "runtime/myutils.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace
{

void Gen(const char *FileName, unsigned N)
{
	FILE *f = CreateStdioFile(FileName);
	std::mt19937_64 Rng(12345);
	std::string Seq;
	for (unsigned i = 0; i < N; ++i)
	{
		const unsigned L = 100 + unsigned(Rng() % 500);
		Seq.resize(L);
		for (unsigned j = 0; j < L; ++j)
			Seq[j] = "ACGT"[Rng() & 3];
		fprintf(f, ">read%u;size=%u;\n", i, unsigned(1 + Rng() % 1000));
		for (unsigned j = 0; j < L; j += 60)
			fprintf(f, "%.*s\n", int(L - j < 60 ? L - j : 60), Seq.c_str() + j);
	}
	CloseStdioFile(f);
}

} // namespace

int main(int argc, char **argv)
{
	if (argc == 4 && std::string(argv[1]) == "gen")
	{
		Gen(argv[2], unsigned(atoi(argv[3])));
		return 0;
	}
	if (argc == 4 && std::string(argv[1]) == "sort")
	{
		opt_quiet = true;
		opt_sort = argv[2];
		opt_output = argv[3];
		const auto t0 = std::chrono::steady_clock::now();
		SortLen();
		const double Secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
		printf("SortLen %.2f s\n", Secs);
		return 0;
	}
	fprintf(stderr, "usage: sort_bench gen FILE N | sort_bench sort IN OUT\n");
	return 1;
}
