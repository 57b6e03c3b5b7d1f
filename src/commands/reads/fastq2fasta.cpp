#include <cinttypes>
#include <climits>
#include <cstring>
#include <string>

#include "runtime/myutils.h"
#include "seq/fastqreader.h"
#include "seq/qualscan.h"

namespace
{

// Output is gathered and written in blocks of about this size.
const size_t OUT_FLUSH_BYTES = 1u << 20;
// Progress is offered every this many records, so that its arguments are not
// formatted for every read.
const uint64_t PROGRESS_EVERY = 4096;

void FlushOut(FILE *f, std::string &Out)
{
	if (!Out.empty())
		WriteStdioFile(f, Out.data(), unsigned(Out.size()));
	Out.clear();
}

struct Fastq2FastaCounts
{
	uint64_t Recs = 0;
	uint64_t Converted = 0;
	uint64_t Truncated = 0;
	uint64_t Short = 0;
	uint64_t BadQual = 0;
	double TotalBases = 0;
	// Quality bytes in four interleaved tables, so that runs of equal bytes do not
	// wait on one counter; summed at the end.
	uint64_t QualCounts[4][256] = {};
	uint64_t LengthCounts[256] = {};
};

void ShowProgress(const FASTQReader &FR, const Fastq2FastaCounts &C)
{
	ProgressStep(FR.GetProgressStep(100000), 100000, "Converting, %s recs, %" PRIu64 " converted (%.1f%%)",
	  IntToStr(C.Recs), C.Converted, GetPct(double(C.Converted), double(C.Recs)));
}

void LogTables(const Fastq2FastaCounts &C)
{
	Log("\n");
	Log("Char  Ascii  Qual           N      Pct\n");
	Log("----  -----  ----  ----------  -------\n");
	for (unsigned c = 0; c < 256; ++c)
	{
		const uint64_t N = C.QualCounts[0][c] + C.QualCounts[1][c] + C.QualCounts[2][c] +
		  C.QualCounts[3][c];
		if (N == 0)
			continue;
		if (c >= 32 && c < 127)
			Log("%4c", char(c));
		else
			Log("0x%02x", c);
		Log("  %5u", c);
		Log("  %4u", c - 33);
		Log("  %10.0f", double(N));
		Log("  %6.1f%%", double(N)*100.0/C.TotalBases);
		Log("\n");
	}

	Log("\n");
	Log("  L           N      Pct\n");
	Log("---  ----------  -------\n");
	uint64_t SumN = 0;
	for (int L = 255; L >= 0; --L)
	{
		const uint64_t N = C.LengthCounts[L];
		if (N == 0)
			continue;
		SumN += N;
		Log("%3d  %10" PRIu64 "  %6.1f%%\n", L, N, double(SumN)*100.0/double(C.Recs));
	}
	Log("\n");
}

} // namespace

void Fastq2Fasta()
{
	const std::string &InputFileName = opt_fastq2fasta;
	const std::string &OutputFileName = opt_output;
	if (InputFileName.empty())
		Die("Missing input");
	if (OutputFileName.empty())
		Die("Missing output");

	FASTQReader FR;
	FR.Open(InputFileName);
	FILE *fOut = CreateStdioFile(OutputFileName);
	ProgressStep(0, 100000, "Converting");
	if (FR.m_FileSize == 0)
		Die("Input file empty: %s", InputFileName.c_str());

	const bool Truncate = opt_truncate;
	const unsigned MinQual = opt_qual;
	const unsigned MinLen = opt_minlen;
	const bool Relabel = optset_relabel;
	const std::string &Prefix = opt_relabel;
	// A quality byte b has q = b - 33 (every byte is checked to lie in 33 to 126 as the
	// record is read), so "q <= --qual" is "b <= --qual + 33".
	const unsigned CutByte = MinQual + 33;

	Fastq2FastaCounts *Counts = new Fastq2FastaCounts;
	Fastq2FastaCounts &C = *Counts;
	std::string Out;
	Out.reserve(OUT_FLUSH_BYTES + (64u << 10));
	FASTQRec Rec;
	while (FR.GetNext(Rec))
	{
		if (C.Recs%PROGRESS_EVERY == 0)
			ShowProgress(FR, C);

		const byte *Q = (const byte *) Rec.Qual.data();
		const size_t FullL = Rec.Qual.size();
		size_t i = 0;
		for (; i + 4 <= FullL; i += 4)
		{
			++C.QualCounts[0][Q[i]];
			++C.QualCounts[1][Q[i+1]];
			++C.QualCounts[2][Q[i+2]];
			++C.QualCounts[3][Q[i+3]];
		}
		for (; i < FullL; ++i)
			++C.QualCounts[0][Q[i]];

		size_t L = FullL;
		if (Truncate)
		{
			for (size_t k = 0; k < FullL; ++k)
				if (Q[k] <= CutByte)
				{
					L = k;
					++C.Truncated;
					break;
				}
		}
		if (L <= 255)
			++C.LengthCounts[L];
		// Every record read counts and adds its bases, the short ones too, so that the
		// tables are shares of one whole.
		C.TotalBases += double(FullL);
		++C.Recs;
		if (L < MinLen)
		{
			++C.Short;
			continue;
		}

		byte MinByte = 255;
		byte MaxByte = 0;
		GetByteRange(Q, L, MinByte, MaxByte);
		const unsigned M = (L == 0) ? 256 : unsigned(MinByte) - 33;
		if (M < MinQual)
		{
			++C.BadQual;
			continue;
		}

		++C.Converted;
		Out.push_back('>');
		if (Relabel)
		{
			char Num[32];
			snprintf(Num, sizeof(Num), "%" PRIu64, C.Converted);
			Out += Prefix;
			Out += Num;
		}
		else
			Out += Rec.Label;
		Out.push_back('\n');
		Out.append(Rec.Seq, 0, L);
		Out.push_back('\n');
		if (Out.size() >= OUT_FLUSH_BYTES)
			FlushOut(fOut, Out);
	}
	FR.RequireRecords();
	FlushOut(fOut, Out);

	ProgressStep(99999, 100000, "Converting, %s recs, %" PRIu64 " converted (%.1f%%)",
	  IntToStr(C.Recs), C.Converted, GetPct(double(C.Converted), double(C.Recs)));
	FR.Close();
	CloseStdioFile(fOut);
	FR.ReportSkips();
	if (C.Recs == 0)
	{
		delete Counts;
		return;
	}

	LogTables(C);
	ProgressLog("%10" PRIu64 "  Recs (%s)\n", C.Recs, IntToStr(C.Recs));
	ProgressLog("%10.1f  Avg length\n", C.TotalBases/double(C.Recs));
	ProgressLog("%10" PRIu64 "  Truncated\n", C.Truncated);
	ProgressLog("%10" PRIu64 "  Short recs discarded (<%u)\n", C.Short, MinLen);
	ProgressLog("%10" PRIu64 "  Bad qual recs discarded (Q<%u)\n", C.BadQual, MinQual);
	ProgressLog("%10" PRIu64 "  Converted (%s, %.1f%%)\n", C.Converted, IntToStr(C.Converted),
	  GetPct(double(C.Converted), double(C.Recs)));
	ProgressLog("%10.10s  Bases\n", FloatToStr(C.TotalBases));
	delete Counts;
}
