// Reads a FASTA file with one of the two readers and prints what it saw, for timing
// against other tools on the same file; also writes the benchmark's input file.
//
//   read_fasta_bench gen FILE BYTES     random nucleotide FASTA of at least BYTES
//   read_fasta_bench sfasta FILE        SFasta, every record (no length filters)
//   read_fasta_bench source FILE        FASTASeqSource, one thread
//   read_fasta_bench source8 FILE       FASTASeqSource shared by eight threads

#include "runtime/myutils.h"
#include "seq/fastaseqsource.h"
#include "seq/objmgr.h"
#include "seq/seqinfo.h"
#include "seq/sfasta.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct Totals
{
	uint64_t Records = 0;
	uint64_t Letters = 0;
	uint64_t Checksum = 0;
};

void Generate(const std::string &FileName, uint64_t MinBytes)
{
	FILE *f = CreateStdioFile(FileName);
	uint64_t State = 88172645463325252ull;
	auto Next = [&State]
	  {
		State ^= State << 13;
		State ^= State >> 7;
		State ^= State << 17;
		return State;
	  };
	std::vector<char> Line;
	uint64_t Bytes = 0;
	for (uint64_t i = 0; Bytes < MinBytes; ++i)
	{
		char Label[96];
		const int n = snprintf(Label, sizeof(Label), ">read%llu length test record;size=%u\n",
		  (unsigned long long) i, unsigned(1 + Next() % 50));
		WriteStdioFile(f, Label, unsigned(n));
		Bytes += unsigned(n);
		const unsigned L = 200 + unsigned(Next() % 2800);
		for (unsigned Pos = 0; Pos < L; Pos += 80)
		{
			const unsigned k = (L - Pos < 80) ? L - Pos : 80;
			Line.resize(k + 1);
			for (unsigned j = 0; j < k; ++j)
				Line[j] = "ACGT"[Next() & 3];
			Line[k] = '\n';
			WriteStdioFile(f, Line.data(), k + 1);
			Bytes += k + 1;
		}
	}
	CloseStdioFile(f);
	printf("%s: %llu bytes\n", FileName.c_str(), (unsigned long long) Bytes);
}

void Account(Totals &t, const char *Label, const byte *Seq, unsigned L)
{
	++t.Records;
	t.Letters += L;
	// Touch the record so that nothing is optimised away.
	t.Checksum += byte(Label[0]) + (L > 0 ? Seq[L - 1] : 0);
}

Totals ReadSFasta(const std::string &FileName)
{
	Totals t;
	SFasta SF;
	SF.Open(FileName);
	for (;;)
	{
		const byte *Seq = SF.GetNextSeq();
		if (Seq == nullptr)
			break;
		Account(t, SF.GetLabel(), Seq, SF.GetSeqLength());
	}
	return t;
}

Totals ReadSource(const std::string &FileName, unsigned ThreadCount)
{
	FASTASeqSource Src;
	Src.Open(FileName);
	std::vector<Totals> PerThread(ThreadCount);
	auto Worker = [&Src, &PerThread](unsigned t)
	  {
		ObjMgr OM;
		SeqInfo *SI = GetSeqInfo(&OM);
		while (Src.GetNext(SI))
			Account(PerThread[t], SI->m_Label, SI->m_Seq, SI->m_L);
		SI->Down();
	  };
	if (ThreadCount == 1)
		Worker(0);
	else
	{
		std::vector<std::thread> Threads;
		for (unsigned t = 0; t < ThreadCount; ++t)
			Threads.emplace_back(Worker, t);
		for (std::thread &th : Threads)
			th.join();
	}
	Totals All;
	for (const Totals &t : PerThread)
	{
		All.Records += t.Records;
		All.Letters += t.Letters;
		All.Checksum += t.Checksum;
	}
	return All;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 3)
	{
		fprintf(stderr, "usage: %s gen FILE BYTES | sfasta FILE | source FILE | source8 FILE\n",
		  argv[0]);
		return 2;
	}
	const std::string Mode = argv[1];
	const std::string FileName = argv[2];
	if (Mode == "gen")
	{
		if (argc < 4)
			return 2;
		Generate(FileName, strtoull(argv[3], nullptr, 10));
		return 0;
	}

	opt_minlen = 1;
	opt_maxlen = 0;
	const auto Start = std::chrono::steady_clock::now();
	Totals t;
	if (Mode == "sfasta")
		t = ReadSFasta(FileName);
	else if (Mode == "source")
		t = ReadSource(FileName, 1);
	else if (Mode == "source8")
		t = ReadSource(FileName, 8);
	else
	{
		fprintf(stderr, "unknown mode %s\n", Mode.c_str());
		return 2;
	}
	const double Secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
	printf("%-8s records %llu letters %llu checksum %llu  %.3f s\n", Mode.c_str(),
	  (unsigned long long) t.Records, (unsigned long long) t.Letters,
	  (unsigned long long) t.Checksum, Secs);
	return 0;
}
