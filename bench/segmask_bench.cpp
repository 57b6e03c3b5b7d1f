// SEG masking throughput on random proteins, for the script segmask.sh.
//
//   segmask_bench mem N            N proteins generated in memory, each masked once
//   segmask_bench gen FILE N       the same N proteins written as FASTA (60 a line)
//   segmask_bench cmd FILE OUT     the --segmask command handler on FILE
//
// Proteins: lengths 30 to 690 (mean about 370), letters drawn with typical amino-acid
// frequencies, and about a third of them with a low-complexity insert (a run from one
// to three letters or a short tandem repeat) so that trimming is timed too.

#include "runtime/commands.h"
#include "runtime/myutils.h"
#include "seq/segmask.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

const char BENCH_LETTERS[] = "ACDEFGHIKLMNPQRSTVWY";
const double BENCH_FREQS[20] =
{
	0.074, 0.025, 0.054, 0.054, 0.047, 0.074, 0.026, 0.068, 0.058, 0.099,
	0.025, 0.045, 0.039, 0.034, 0.052, 0.057, 0.051, 0.073, 0.013, 0.032,
};

struct Rng
{
	uint64_t State = 88172645463325252ull;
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

char RandomLetter(Rng &R)
{
	double u = R.Unit();
	for (unsigned k = 0; k < 20; ++k)
	{
		u -= BENCH_FREQS[k];
		if (u < 0)
			return BENCH_LETTERS[k];
	}
	return BENCH_LETTERS[19];
}

std::vector<std::string> MakeProteins(unsigned N)
{
	Rng R;
	std::vector<std::string> v(N);
	for (std::string &s : v)
	{
		const unsigned L = 30 + R.Below(230) + R.Below(230) + R.Below(200);
		for (unsigned k = 0; k < L; ++k)
			s += RandomLetter(R);
		if (R.Below(3) == 0)
		{
			std::string Motif;
			for (unsigned m = 1 + R.Below(3); m > 0; --m)
				Motif += RandomLetter(R);
			const unsigned n = 12 + R.Below(60);
			const bool Tandem = (R.Below(2) == 0);
			std::string Insert;
			for (unsigned k = 0; k < n; ++k)
				Insert += Tandem ? Motif[k % Motif.size()] : Motif[R.Below(unsigned(Motif.size()))];
			s.insert(R.Below(L), Insert);
		}
	}
	return v;
}

double Seconds(std::chrono::steady_clock::time_point t0)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int Mem(unsigned N)
{
	std::vector<std::string> Proteins = MakeProteins(N);
	uint64_t Letters = 0, Masked = 0, Checksum = 0;
	std::vector<byte> Out;
	auto t0 = std::chrono::steady_clock::now();
	for (const std::string &s : Proteins)
	{
		Out.resize(s.size());
		SegMaskSeq((const byte *) s.data(), unsigned(s.size()), Out.data());
		Letters += s.size();
		for (size_t k = 0; k < s.size(); ++k)
		{
			Masked += (Out[k] >= 'a');
			Checksum = Checksum*31 + Out[k];
		}
	}
	const double Secs = Seconds(t0);
	printf("mem: %u proteins, %llu letters, %.2f%% masked, checksum %016llx\n", N,
	  (unsigned long long) Letters, 100.0*double(Masked)/double(Letters), (unsigned long long) Checksum);
	printf("mem: %.3f s, %.0f proteins/s, %.1f M letters/s\n", Secs, N/Secs, Letters/Secs/1e6);
	return 0;
}

int Gen(const char *FileName, unsigned N)
{
	std::vector<std::string> Proteins = MakeProteins(N);
	FILE *f = CreateStdioFile(FileName);
	for (unsigned i = 0; i < N; ++i)
	{
		fprintf(f, ">prot%u\n", i);
		const std::string &s = Proteins[i];
		for (size_t k = 0; k < s.size(); k += 60)
			fprintf(f, "%s\n", s.substr(k, 60).c_str());
	}
	CloseStdioFile(f);
	return 0;
}

int Cmd(const char *FileName, const char *OutName, unsigned N)
{
	opt_segmask = FileName;
	opt_output = OutName;
	opt_minlen = 1;
	opt_maxlen = 100000;
	opt_quiet = true;
	auto t0 = std::chrono::steady_clock::now();
	SegMask();
	const double Secs = Seconds(t0);
	printf("cmd: %.3f s, %.0f proteins/s (reading, masking and writing)\n", Secs, N/Secs);
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	const std::string Mode = (argc > 1 ? argv[1] : "");
	if (Mode == "mem" && argc == 3)
		return Mem(unsigned(atoi(argv[2])));
	if (Mode == "gen" && argc == 4)
		return Gen(argv[2], unsigned(atoi(argv[3])));
	if (Mode == "cmd" && argc == 5)
		return Cmd(argv[2], argv[3], unsigned(atoi(argv[4])));
	fprintf(stderr, "usage: segmask_bench mem N | gen FILE N | cmd FILE OUT N\n");
	return 1;
}
