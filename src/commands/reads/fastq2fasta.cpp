#include <cinttypes>
#include <climits>
#include <cstring>
#include <string>

#include "runtime/blockout.h"
#include "runtime/myutils.h"
#include "seq/fastqreader.h"
#include "seq/qualscan.h"

namespace
{

// Progress is offered every this many records, so that its arguments are not
// formatted for every read.
const uint64_t PROGRESS_EVERY = 4096;

struct Fastq2FastaCounts
{
	uint64_t Recs = 0;
	uint64_t Converted = 0;
	uint64_t Truncated = 0;
	uint64_t Short = 0;
	uint64_t BadQual = 0;
	double TotalBases = 0;
	// Every quality byte of every record read.
	ByteCounts Quals;
	uint64_t LengthCounts[256] = {};
};

void ShowProgress(const FASTQReader &FR, const Fastq2FastaCounts &C)
{
	ProgressStep(FR.GetProgressStep(100000), 100000, "Converting, %s recs, %" PRIu64 " converted (%.1f%%)",
	  IntToStr(C.Recs), C.Converted, GetPct(double(C.Converted), double(C.Recs)));
}

void LogTables(Fastq2FastaCounts &C)
{
	const uint64_t *QualCounts = C.Quals.GetTotals();
	Log("\n");
	Log("Char  Ascii  Qual           N      Pct\n");
	Log("----  -----  ----  ----------  -------\n");
	for (unsigned c = 0; c < 256; ++c)
	{
		const uint64_t N = QualCounts[c];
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
	BlockOut Out(fOut);
	FASTQView Rec;
	while (FR.GetNextView(Rec))
	{
		if (C.Recs%PROGRESS_EVERY == 0)
			ShowProgress(FR, C);

		const byte *Q = (const byte *) Rec.Qual;
		const size_t FullL = Rec.L;
		C.Quals.Add(Q, FullL);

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

		// The reader has the smallest byte of the whole record; a cut one is looked at again.
		byte MinByte = Rec.MinQual;
		if (L < FullL)
		{
			byte MaxByte = 0;
			GetByteRange(Q, L, MinByte, MaxByte);
		}
		const unsigned M = (L == 0) ? 256 : unsigned(MinByte) - 33;
		if (M < MinQual)
		{
			++C.BadQual;
			continue;
		}

		++C.Converted;
		Out.Put('>');
		if (Relabel)
		{
			char Num[32];
			const int n = snprintf(Num, sizeof(Num), "%" PRIu64, C.Converted);
			Out.Append(Prefix.data(), Prefix.size());
			Out.Append(Num, size_t(n));
		}
		else
			Out.Append(Rec.Label, Rec.LabelL);
		Out.Put('\n');
		Out.Append(Rec.Seq, L);
		Out.Put('\n');
	}
	FR.RequireRecords();
	Out.Flush();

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
