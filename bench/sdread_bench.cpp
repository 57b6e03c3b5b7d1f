// Reads one .sd file into a SparseDistMx (rows built) and prints the pairs stored,
// the seconds of FromFile and the process's peak resident memory, for sdread.sh.
//
//   sdread_bench FILE.sd

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/trees/sparsedistmx.h"
#include "runtime/myutils.h"

static long PeakRSSKb()
{
	FILE *f = fopen("/proc/self/status", "r");
	if (f == nullptr)
		return 0;
	char Line[256];
	long Kb = 0;
	while (fgets(Line, sizeof(Line), f) != nullptr)
		if (strncmp(Line, "VmHWM:", 6) == 0)
			Kb = atol(Line + 6);
	fclose(f);
	return Kb;
}

int main(int argc, char **argv)
{
	if (argc != 2)
	{
		fprintf(stderr, "usage: sdread_bench FILE.sd\n");
		return 1;
	}
	opt_quiet = true;
	const long BaseKb = PeakRSSKb();
	SparseDistMx M;
	const auto t0 = std::chrono::steady_clock::now();
	M.FromFile(argv[1]);
	const auto t1 = std::chrono::steady_clock::now();
	const double Secs = std::chrono::duration<double>(t1 - t0).count();
	const long PeakKb = PeakRSSKb();
	const double Pairs = double(M.GetPairCount());
	printf("labels %u pairs %.0f secs %.2f peak_mb %.1f base_mb %.1f bytes_per_pair %.1f\n",
	  M.GetSize(), Pairs, Secs, PeakKb/1024.0, BaseKb/1024.0,
	  Pairs > 0 ? (PeakKb - BaseKb)*1024.0/Pairs : 0.0);
	return 0;
}
