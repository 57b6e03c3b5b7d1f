// Simulated reads for the clustering and search benchmarks (cluster.sh, query.sh).
// Standard library only, so it builds and runs without the project's library.
//
//   simamplicons amplicons [-n N] [-t T] [-l L] [-err E] [-lower F] [-seed S] [-o FILE]
//     T random templates of L letters (ACGT); N reads, each a copy of a template
//     drawn at random, with errors. Labels "r<i>;tmpl=<t>", reads and templates
//     numbered from 0. Defaults N 200000, T 300, L 250.
//   simamplicons reads -i FASTA [-n N] [-l L] [-err E] [-lower F] [-seed S] [-o FILE]
//     N reads of L letters, each from a random window of a random record of FASTA
//     (forward strand; records shorter than L are never drawn), with errors. Labels
//     "r<i>;src=<record index>;pos=<window start>". Defaults N 10000, L 250.
//
// Errors: each letter of the source is hit with probability E (default 0.01); a hit
// is a substitution by one of the three other letters nine times in ten, otherwise an
// insertion of a random letter before it or its deletion, half and half. A read of the
// reads mode stops at L letters (or at the end of its record). With -lower F (default
// 0), each read is written in lower case with probability F, drawn from a generator of
// its own, so the reads' letters are the same whatever F is. Default seed 1; the
// same options give the same file. Output is one line of letters per record, to
// standard output unless -o.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

[[noreturn]] void Fail(const std::string &Msg)
{
	fprintf(stderr, "simamplicons: %s\n", Msg.c_str());
	exit(1);
}

struct Params
{
	std::string Mode;
	std::string In;
	std::string Out;
	uint64_t N = 0;
	uint64_t T = 300;
	uint64_t L = 250;
	double Err = 0.01;
	double Lower = 0.0;
	uint64_t Seed = 1;
};

double ParseFraction(const char *Name, const char *s)
{
	char *End = nullptr;
	const double v = strtod(s, &End);
	if (End == s || *End != 0 || !(v >= 0.0 && v <= 1.0))
		Fail(std::string("bad value for ") + Name + ": " + s);
	return v;
}

// Turns whole reads into lower case at the rate -lower asks, from its own generator.
class Lowerer
{
public:
	std::mt19937_64 m_Rng;
	std::uniform_real_distribution<double> m_Unit{0.0, 1.0};
	double m_Rate = 0.0;

	Lowerer(uint64_t Seed, double Rate) : m_Rng(Seed ^ 0x5bd1e9955bd1e995ull), m_Rate(Rate) {}

	void Apply(std::string &Read)
	{
		if (m_Rate <= 0.0 || m_Unit(m_Rng) >= m_Rate)
			return;
		for (char &c : Read)
			if (c >= 'A' && c <= 'Z')
				c = char(c - 'A' + 'a');
	}
};

uint64_t ParseCount(const char *Name, const char *s)
{
	char *End = nullptr;
	errno = 0;
	const unsigned long long v = strtoull(s, &End, 10);
	if (errno != 0 || End == s || *End != 0 || s[0] == '-')
		Fail(std::string("bad value for ") + Name + ": " + s);
	return uint64_t(v);
}

class Mutator
{
public:
	std::mt19937_64 m_Rng;
	std::uniform_real_distribution<double> m_Unit{0.0, 1.0};
	double m_Err = 0.01;

	Mutator(uint64_t Seed, double Err) : m_Rng(Seed), m_Err(Err) {}

	char RandomLetter() { return "ACGT"[m_Rng() & 3]; }

	// A letter other than c; an ambiguity code may become any of the four.
	char OtherLetter(char c)
	{
		for (;;)
		{
			const char d = RandomLetter();
			if (d != c)
				return d;
		}
	}

	// Appends a mutated copy of Src[Pos..) to Read until Read holds MaxLen letters or
	// the source ends.
	void Copy(const std::string &Src, size_t Pos, size_t MaxLen, std::string &Read)
	{
		Read.clear();
		while (Pos < Src.size() && Read.size() < MaxLen)
		{
			const char c = Src[Pos];
			if (m_Unit(m_Rng) >= m_Err)
			{
				Read.push_back(c);
				++Pos;
				continue;
			}
			const uint64_t Kind = m_Rng() % 20;
			if (Kind < 18)
			{
				Read.push_back(OtherLetter(c));
				++Pos;
			}
			else if (Kind == 18)
				Read.push_back(RandomLetter()); // insertion; the source letter comes next
			else
				++Pos; // deletion
		}
	}
};

FILE *OpenOut(const std::string &Name)
{
	if (Name.empty())
		return stdout;
	FILE *f = fopen(Name.c_str(), "w");
	if (f == nullptr)
		Fail("cannot create " + Name + ": " + strerror(errno));
	return f;
}

void CloseOut(FILE *f, const std::string &Name)
{
	if (fflush(f) != 0 || ferror(f))
		Fail("write error on " + (Name.empty() ? std::string("standard output") : Name));
	if (f != stdout)
		fclose(f);
}

void Amplicons(const Params &P)
{
	if (P.T == 0 || P.L == 0)
		Fail("-t and -l must be at least 1");
	Mutator M(P.Seed, P.Err);
	// Templates first, so that every N gives reads of the same templates.
	std::vector<std::string> Templates(P.T);
	for (std::string &t : Templates)
	{
		t.resize(P.L);
		for (char &c : t)
			c = M.RandomLetter();
	}
	Lowerer Low(P.Seed, P.Lower);
	FILE *f = OpenOut(P.Out);
	std::string Read;
	for (uint64_t i = 0; i < P.N; ++i)
	{
		const uint64_t t = M.m_Rng() % P.T;
		M.Copy(Templates[t], 0, SIZE_MAX, Read);
		Low.Apply(Read);
		fprintf(f, ">r%llu;tmpl=%llu\n%s\n", (unsigned long long) i,
		  (unsigned long long) t, Read.c_str());
	}
	CloseOut(f, P.Out);
}

std::vector<std::string> ReadFasta(const std::string &Name)
{
	FILE *f = fopen(Name.c_str(), "r");
	if (f == nullptr)
		Fail("cannot open " + Name + ": " + strerror(errno));
	std::vector<std::string> Seqs;
	std::string Line;
	char Buf[65536];
	bool InRecord = false;
	while (fgets(Buf, sizeof(Buf), f) != nullptr)
	{
		Line.append(Buf);
		if (Line.back() != '\n' && !feof(f))
			continue; // a line longer than the buffer
		if (Line[0] == '>')
		{
			Seqs.emplace_back();
			InRecord = true;
		}
		else
		{
			if (!InRecord && Line.find_first_not_of(" \t\r\n") != std::string::npos)
				Fail(Name + ": letters before the first '>' line");
			for (char c : Line)
				if (c > ' ')
					Seqs.back().push_back(char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
		}
		Line.clear();
	}
	if (ferror(f))
		Fail("read error on " + Name);
	fclose(f);
	return Seqs;
}

void Reads(const Params &P)
{
	if (P.In.empty())
		Fail("reads needs -i FASTA");
	if (P.L == 0)
		Fail("-l must be at least 1");
	const std::vector<std::string> Seqs = ReadFasta(P.In);
	std::vector<uint64_t> Long;
	for (uint64_t i = 0; i < Seqs.size(); ++i)
		if (Seqs[i].size() >= P.L)
			Long.push_back(i);
	if (Long.empty())
		Fail(P.In + ": no record of at least " + std::to_string(P.L) + " letters");
	Mutator M(P.Seed, P.Err);
	Lowerer Low(P.Seed, P.Lower);
	FILE *f = OpenOut(P.Out);
	std::string Read;
	for (uint64_t i = 0; i < P.N; ++i)
	{
		const uint64_t s = Long[M.m_Rng() % Long.size()];
		const std::string &Src = Seqs[s];
		const uint64_t Pos = M.m_Rng() % (Src.size() - P.L + 1);
		M.Copy(Src, Pos, P.L, Read);
		Low.Apply(Read);
		fprintf(f, ">r%llu;src=%llu;pos=%llu\n%s\n", (unsigned long long) i,
		  (unsigned long long) s, (unsigned long long) Pos, Read.c_str());
	}
	CloseOut(f, P.Out);
}

void Usage()
{
	fprintf(stderr,
	  "usage: simamplicons amplicons [-n N] [-t T] [-l L] [-err E] [-lower F] [-seed S] [-o FILE]\n"
	  "       simamplicons reads -i FASTA [-n N] [-l L] [-err E] [-lower F] [-seed S] [-o FILE]\n");
	exit(1);
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2)
		Usage();
	Params P;
	P.Mode = argv[1];
	if (P.Mode == "amplicons")
		P.N = 200000;
	else if (P.Mode == "reads")
		P.N = 10000;
	else
		Usage();
	for (int i = 2; i < argc; i += 2)
	{
		const std::string Opt = argv[i];
		if (i + 1 >= argc)
			Fail("missing value after " + Opt);
		const char *v = argv[i + 1];
		if (Opt == "-n")
			P.N = ParseCount("-n", v);
		else if (Opt == "-t")
			P.T = ParseCount("-t", v);
		else if (Opt == "-l")
			P.L = ParseCount("-l", v);
		else if (Opt == "-seed")
			P.Seed = ParseCount("-seed", v);
		else if (Opt == "-i")
			P.In = v;
		else if (Opt == "-o")
			P.Out = v;
		else if (Opt == "-err")
			P.Err = ParseFraction("-err", v);
		else if (Opt == "-lower")
			P.Lower = ParseFraction("-lower", v);
		else
			Fail("unknown option " + Opt);
	}
	if (P.Mode == "amplicons")
		Amplicons(P);
	else
		Reads(P);
	return 0;
}
