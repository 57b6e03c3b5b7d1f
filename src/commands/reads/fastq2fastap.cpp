/*
 * Reads a list of paired FASTQ files and uses each pair's overlap to measure read errors.
 * DoFilePair reads both files in step, requires matching labels and drops pairs with a short read.
 * PairAnalysis writes each read with no N and no quality below --qual to its own output. It drops
 * pairs with an N or a read below --minqual, aligns read 1 to read 2 reverse-complemented, and
 * blames each overlap mismatch on one read by the --iddef rule. Overlaps without a mismatch are
 * merged into --output. One PairStats gathers every file pair, and Report logs it at the end.
 */
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "align/global/globalalign.h"
#include "commands/reads/readpairs.h"
#include "runtime/fileopts.h"
#include "runtime/myutils.h"
#include "seq/fastqreader.h"
#include "seq/qualscan.h"
#include "seq/seqdata.h"

namespace
{

// Size of the tables indexed by a quality value (byte less 33) or by a read position; positions
// from 256 on stay out of the position tables.
const unsigned QMAX = 256;
// Error counts per read are tabulated up to this value; more count as this.
const unsigned MAX_ERRS = 8;

// The run-wide accumulators, over every file pair of the list.
struct PairStats
{
	// Reads of pairs in which neither read is short, two per pair; the denominator of most of
	// Report's percentages.
	double Recs = 0;
	double Short1 = 0;
	double Short2 = 0;
	// Pairs dropped for an uppercase N in either read; these and the LowQual pairs never reach the
	// aligner.
	double PairsN = 0;
	double LowQual = 0;
	double Pairs = 0;
	double NotAligned = 0;
	// Gap columns, and mismatching M columns, between the first and last M of each alignment.
	double Gaps = 0;
	double Diffs = 0;
	// Reads blamed for at least one mismatch; a pair adds 0, 1 or 2.
	double HasError = 0;
	double ErrCount1 = 0;
	double ErrCount2 = 0;
	// Mismatches --iddef 1 could not blame, because both bases have the same quality.
	double Ties = 0;
	// Reads of aligned pairs whose smallest quality is at least --qual, their bases, those with
	// two or more blamed errors, and their blamed errors capped at MAX_ERRS.
	double QRecs = 0;
	double QBases = 0;
	double QRecs2Errs = 0;
	double QBaseErrs = 0;
	double ExactPairs = 0;
	double BytesPairs = 0;
	// Bases of reads that pass the single-read test, counted even when that output is not open.
	double Bytes1 = 0;
	double Bytes2 = 0;
	// Numbers the merged reads across the whole run, not per list line.
	uint64_t Exact = 0;

	double MinQualHist[QMAX] = {};
	// Failed alignments, filed by the smaller of the two reads' smallest qualities.
	double AlnFails[QMAX] = {};
	// Every base of both reads of an aligned pair, by quality; QualErrs, the blamed mismatches by
	// quality, divided by it gives an error rate.
	double QualBases[QMAX] = {};
	double QualErrs[QMAX] = {};
	// Per position in its own read, with read 2 counted from its own start: bases of overlap M
	// columns, their quality sum, and blamed errors.
	double PosBases[QMAX] = {};
	double PosQualSum[QMAX] = {};
	double PosErrs[QMAX] = {};
	// Reads with at least one blamed error, by smallest quality and by error count; counts above
	// MAX_ERRS go in the last column.
	double ErrsByMinQual[QMAX][MAX_ERRS + 1] = {};
	// Overlaps of any length: grows to the longest seen.
	std::vector<double> OverlapHist;
	// AQ counts pairs by the rounded average qualities of the two reads; QPA counts overlap M
	// columns and QPE mismatching ones, by the qualities of the two bases.
	double AQ[QMAX][QMAX] = {};
	double QPA[QMAX][QMAX] = {};
	double QPE[QMAX][QMAX] = {};
};

// One list line's file pair being read.
struct PairFiles
{
	// N is the 1-based place of the pair among the list's valid lines; Out1 and Out2 count the
	// reads passing the single-read test on each side and number their labels.
	unsigned N = 0;
	FASTQReader FR1;
	FASTQReader FR2;
	unsigned Out1 = 0;
	unsigned Out2 = 0;
};

struct ReadQual
{
	// 256 marks a read with no quality, above any value a byte can give.
	unsigned MinQual = 256;
	unsigned AvgQual = 0;
};

// Every quality byte is at least 33 (checked as the record was read), so the smallest q
// and the sum of q follow from the smallest byte and the sum of the bytes.
ReadQual GetReadQual(const FASTQRec &Rec)
{
	ReadQual RQ;
	const byte *Q = (const byte *) Rec.Qual.data();
	const unsigned L = unsigned(Rec.Qual.size());
	if (L == 0)
		return RQ;
	byte MinByte = 255;
	byte MaxByte = 0;
	GetByteRange(Q, L, MinByte, MaxByte);
	// Qualities "II5" are bytes 73, 73 and 53: the sum 199 less 99 is 100, the average 33.3 rounds
	// to 33, and the smallest is 53 - 33 = 20.
	const uint64_t Sum = SumBytes(Q, L) - 33u*uint64_t(L);
	RQ.MinQual = unsigned(MinByte) - 33u;
	RQ.AvgQual = unsigned(double(Sum)/double(L) + 0.5);
	return RQ;
}

// Length less a trailing run of 'B' qualities, the trimming stopping once below MinLen.
unsigned TrimmedLength(const FASTQRec &Rec, unsigned MinLen)
{
	unsigned L = unsigned(Rec.Qual.size());
	// With MinLen 4, "IIIBBB" goes to 5, then 4, then 3, because 4 still passed the test; 3 is
	// short.
	while (L > 0 && L >= MinLen && Rec.Qual[L - 1] == 'B')
		--L;
	return L;
}

bool HasUpperN(const std::string &Seq)
{
	return memchr(Seq.data(), 'N', Seq.size()) != nullptr;
}

void WriteRead(FILE *f, unsigned N, unsigned Count, const std::string &Seq)
{
	// The label is the list place and the running count: >2-15 is the 15th read kept from the
	// second pair of files.
	fprintf(f, ">%u-%u\n", N, Count);
	WriteStdioFile(f, Seq.data(), unsigned(Seq.size()));
	WriteStdioFile(f, "\n", 1);
}

void LogRecs(const FASTQRec &Rec1, const FASTQRec &Rec2)
{
	Log("Rec1:\n");
	if (g_fLog != nullptr)
		Rec1.ToFile(g_fLog);
	Log("Rec2:\n");
	if (g_fLog != nullptr)
		Rec2.ToFile(g_fLog);
}

class PairAnalysis
{
public:
	PairStats &m_S;
	FILE *m_fOut = nullptr;
	FILE *m_fOut1 = nullptr;
	FILE *m_fOut2 = nullptr;
	// m_Qual (--qual) is the smallest quality for a read to be written alone or counted among Q
	// reads; m_MinQual (--minqual) is what both reads of a pair need; m_IdDef (--iddef) picks the
	// blame rule.
	unsigned m_Qual = 32;
	unsigned m_MinQual = 10;
	unsigned m_IdDef = 0;
	// Read 2 reverse-complemented; keeps its capacity from pair to pair.
	std::vector<byte> m_R2c;
	std::string m_Path;
	std::string m_Merged;

public:
	explicit PairAnalysis(PairStats &S) : m_S(S) {}

	// Blames one mismatch on read 1 or 2: raises that read's count and files the error under
	// quality q and, below QMAX, under position Pos.
	void Attribute(unsigned Read, unsigned q, unsigned Pos, unsigned &e1, unsigned &e2)
	{
		if (Read == 1)
			++e1;
		else
			++e2;
		m_S.QualErrs[q] += 1;
		if (Pos < QMAX)
			m_S.PosErrs[Pos] += 1;
	}

	void Analyse(PairFiles &PF, const FASTQRec &Rec1, const FASTQRec &Rec2)
	{
		PairStats &S = m_S;
		const std::string &R1 = Rec1.Seq;
		const std::string &R2 = Rec2.Seq;
		const unsigned L1 = unsigned(R1.size());
		const unsigned L2 = unsigned(R2.size());
		const byte *Q1 = (const byte *) Rec1.Qual.data();
		const byte *Q2 = (const byte *) Rec2.Qual.data();

		const ReadQual RQ1 = GetReadQual(Rec1);
		const ReadQual RQ2 = GetReadQual(Rec2);
		S.AQ[RQ1.AvgQual][RQ2.AvgQual] += 1;

		const bool N1 = HasUpperN(R1);
		const bool N2 = HasUpperN(R2);
		// Each read is judged alone for the single-read outputs, before the pair tests below can
		// drop the pair.
		if (RQ1.MinQual >= m_Qual && !N1)
		{
			++PF.Out1;
			if (m_fOut1 != nullptr)
				WriteRead(m_fOut1, PF.N, PF.Out1, R1);
			S.Bytes1 += L1;
		}
		if (RQ2.MinQual >= m_Qual && !N2)
		{
			++PF.Out2;
			if (m_fOut2 != nullptr)
				WriteRead(m_fOut2, PF.N, PF.Out2, R2);
			S.Bytes2 += L2;
		}
		// Empty reads never get here (they count as short), so MinQual is below 256.
		S.MinQualHist[RQ1.MinQual] += 1;
		S.MinQualHist[RQ2.MinQual] += 1;

		if (N1 || N2)
		{
			S.PairsN += 1;
			return;
		}
		// The pair is judged by its worse read.
		const unsigned MinQual = (RQ1.MinQual < RQ2.MinQual) ? RQ1.MinQual : RQ2.MinQual;
		if (MinQual < m_MinQual)
		{
			S.LowQual += 1;
			return;
		}

		S.Pairs += 1;
		// Reverse-complementing read 2 makes it run the same way as read 1, so letters of R1 and
		// R2c in one M column can be compared directly.
		m_R2c.resize(L2);
		RevComp((const byte *) R2.data(), L2, m_R2c.data());
		const byte *R2c = m_R2c.data();

		// Index UINT_MAX: the finder must index these letters afresh, although the
		// buffers are the same from pair to pair.
		SeqData SD1;
		SD1.Label = Rec1.Label.c_str();
		SD1.Seq = (const byte *) R1.data();
		SD1.L = L1;
		SD1.Index = UINT_MAX;
		SD1.Nucleo = true;
		SeqData SD2;
		SD2.Label = Rec2.Label.c_str();
		SD2.Seq = R2c;
		SD2.L = L2;
		SD2.Index = UINT_MAX;
		SD2.Nucleo = true;
		const bool Ok = GlobalAlignStr(SD1, SD2, m_Path, true);

		// The overlap is the span from the first to the last M column; fewer than two
		// M columns leave no overlap to measure.
		const char *Path = m_Path.c_str();
		const unsigned ColCount = unsigned(m_Path.size());
		unsigned Lo = UINT_MAX;
		unsigned Hi = UINT_MAX;
		unsigned MCount = 0;
		if (Ok)
			for (unsigned Col = 0; Col < ColCount; ++Col)
				if (Path[Col] == 'M')
				{
					if (Lo == UINT_MAX)
						Lo = Col;
					Hi = Col;
					++MCount;
				}
		if (!Ok || MCount < 2)
		{
			S.NotAligned += 1;
			S.AlnFails[MinQual] += 1;
			return;
		}

		// All bases count here, not only those of the overlap.
		for (unsigned i = 0; i < L1; ++i)
			S.QualBases[Q1[i] - 33u] += 1;
		for (unsigned i = 0; i < L2; ++i)
			S.QualBases[Q2[i] - 33u] += 1;

		// Counted in columns, gaps included: the path DDMMIMD has Lo 2 and Hi 5, so the overlap is
		// 4.
		const unsigned OverlapLength = Hi - Lo + 1;
		if (S.OverlapHist.size() <= OverlapLength)
			S.OverlapHist.resize(size_t(OverlapLength) + 1, 0.0);
		S.OverlapHist[OverlapLength] += 1;

		unsigned i = 0;
		unsigned j = 0;
		unsigned e1 = 0;
		unsigned e2 = 0;
		unsigned Mismatches = 0;
		// No M lies after Hi, so the walk stops there; before Lo it only moves the positions on.
		for (unsigned Col = 0; Col <= Hi; ++Col)
		{
			const char c = Path[Col];
			if (Col < Lo)
			{
				if (c == 'M' || c == 'D')
					++i;
				if (c == 'M' || c == 'I')
					++j;
				continue;
			}
			if (c != 'M')
			{
				S.Gaps += 1;
				if (c == 'D')
					++i;
				else
					++j;
				continue;
			}
			asserta(i < L1 && j < L2);
			// jr is the same base's place in read 2 as sequenced, where Q2 holds its quality: with
			// L2 of 100, R2c position 0 is read 2 position 99.
			const unsigned jr = L2 - 1 - j;
			const unsigned q1 = Q1[i] - 33u;
			const unsigned q2 = Q2[jr] - 33u;
			if (i < QMAX)
			{
				S.PosBases[i] += 1;
				S.PosQualSum[i] += q1;
			}
			if (jr < QMAX)
			{
				S.PosBases[jr] += 1;
				S.PosQualSum[jr] += q2;
			}
			S.QPA[q1][q2] += 1;
			if (R1[i] != char(R2c[j]))
			{
				S.Diffs += 1;
				++Mismatches;
				S.QPE[q1][q2] += 1;
				switch (m_IdDef)
				{
				// Rule 0 blames the read in which the base lies further from its start; equal
				// positions blame neither read and count no tie.
				case 0:
					if (jr < i)
						Attribute(1, q1, i, e1, e2);
					else if (jr > i)
						Attribute(2, q2, jr, e1, e2);
					break;
				case 1:
					if (q1 < q2)
						Attribute(1, q1, i, e1, e2);
					else if (q2 < q1)
						Attribute(2, q2, jr, e1, e2);
					else
						S.Ties += 1;
					break;
				// Rule 2 blames a random read, at the mismatch's position and quality.
				case 2:
					if ((randu32() & 1) == 0)
						Attribute(1, q1, i, e1, e2);
					else
						Attribute(2, q2, jr, e1, e2);
					break;
				// Rule 3 blames a random read at a random position, with that position's quality,
				// unlinked to the mismatch; L1 and L2 are not 0 because empty reads are short.
				case 3:
				{
					const unsigned p1 = randu32()%L1;
					const unsigned p2 = randu32()%L2;
					if ((randu32() & 1) == 0)
						Attribute(1, Q1[p1] - 33u, p1, e1, e2);
					else
						Attribute(2, Q2[p2] - 33u, p2, e1, e2);
					break;
				}
				default:
					asserta(false);
				}
			}
			++i;
			++j;
		}

		S.ErrCount1 += e1;
		S.ErrCount2 += e2;
		if (e1 != 0)
			S.HasError += 1;
		if (e2 != 0)
			S.HasError += 1;

		if (RQ1.MinQual >= m_Qual)
		{
			S.QRecs += 1;
			S.QBases += L1;
		}
		if (RQ2.MinQual >= m_Qual)
		{
			S.QRecs += 1;
			S.QBases += L2;
		}
		// Reads with no blamed error stay out of ErrsByMinQual; 11 errors are filed, and added to
		// QBaseErrs, as 8.
		const unsigned e[2] = { e1, e2 };
		const unsigned ReadMinQual[2] = { RQ1.MinQual, RQ2.MinQual };
		for (unsigned r = 0; r < 2; ++r)
		{
			if (e[r] == 0)
				continue;
			const unsigned ec = (e[r] > MAX_ERRS) ? MAX_ERRS : e[r];
			S.ErrsByMinQual[ReadMinQual[r]][ec] += 1;
			if (ReadMinQual[r] >= m_Qual)
			{
				if (ec >= 2)
					S.QRecs2Errs += 1;
				S.QBaseErrs += ec;
			}
		}

		// Gap columns in the overlap do not stop a merge; only mismatches do.
		if (Mismatches != 0)
			return;
		S.ExactPairs += 1;
		S.BytesPairs += ColCount;
		++S.Exact;
		if (m_fOut == nullptr)
			return;

		m_Merged.clear();
		i = 0;
		j = 0;
		for (unsigned Col = 0; Col < ColCount; ++Col)
		{
			const char c = Path[Col];
			char Letter = 0;
			if (c == 'M' || c == 'D')
			{
				Letter = R1[i];
				if (c == 'M' && Letter != char(R2c[j]))
				{
					LogRecs(Rec1, Rec2);
					Die("A[%u]=%c != B[%u]=%c\n", i, Letter, j, char(R2c[j]));
				}
			}
			else
				Letter = char(R2c[j]);
			if (c == 'M' || c == 'D')
				++i;
			if (c == 'M' || c == 'I')
				++j;
			if (Letter != 'A' && Letter != 'C' && Letter != 'G' && Letter != 'T')
				Die("Merged letter '%s' (0x%02x) is not A, C, G or T, record %" PRIu64
				  " of %s and of %s (%s)", EchoText(&Letter, 1).c_str(), unsigned((unsigned char) Letter),
				  PF.FR1.m_RecCount, PF.FR1.m_FileName.c_str(), PF.FR2.m_FileName.c_str(),
				  EchoText(Rec1.Label).c_str());
			m_Merged.push_back(Letter);
		}
		// Every column was consumed, so both reads were used whole.
		asserta(i == L1);
		asserta(j == L2);
		fprintf(m_fOut, ">%u-%" PRIu64 "\n", PF.N, S.Exact);
		WriteStdioFile(m_fOut, m_Merged.data(), unsigned(m_Merged.size()));
		WriteStdioFile(m_fOut, "\n", 1);
	}
};

void ShowPairProgress(const PairFiles &PF, const PairStats &S, bool Final)
{
	// The final call pins the bar at its last step; otherwise the bar follows file 1's read
	// position.
	const unsigned Step = Final ? 99999 : PF.FR1.GetProgressStep(100000);
	if (S.Recs == 0)
		ProgressStep(Step, 100000, "Converting, no recs so far");
	else
		ProgressStep(Step, 100000, "[%u] %s recs, %.0f !aln, %.0f gaps, %.0f errs (%.1f%%)", PF.N,
		  FloatToStr(S.Recs), S.NotAligned, S.Gaps, S.HasError, GetPct(S.HasError, S.Recs));
}

void DoFilePair(PairFiles &PF, const std::string &FileName1, const std::string &FileName2,
  PairAnalysis &PA, std::vector<std::pair<std::string, unsigned>> &Skips)
{
	PairStats &S = PA.m_S;
	// The names come from the list file, so every message shows them escaped and cut, the
	// progress line too: a name that stat took may still be 255 control bytes.
	Progress("%s, %s\n", EchoText(FileName1).c_str(), EchoText(FileName2).c_str());
	PF.FR1.Open(FileName1, EchoText(FileName1));
	PF.FR2.Open(FileName2, EchoText(FileName2));
	const char *Shown1 = PF.FR1.m_FileName.c_str();
	const char *Shown2 = PF.FR2.m_FileName.c_str();
	ProgressStep(0, 100000, "Converting");
	if (PF.FR1.m_FileSize == 0)
		Die("Input file empty: %s", Shown1);
	if (PF.FR2.m_FileSize == 0)
		Die("Input file empty: %s", Shown2);

	const unsigned MinLen = opt_minlen;
	FASTQRec Rec1;
	FASTQRec Rec2;
	uint64_t Count = 0;
	bool File2Short = false;
	for (;;)
	{
		if (Count%1024 == 0)
			ShowPairProgress(PF, S, false);
		++Count;
		// The end of file 1 ends the loop; if file 2 ends first, that is warned about and file 1's
		// record is left unpaired.
		if (!PF.FR1.GetNext(Rec1))
		{
			PF.FR1.RequireRecords();
			break;
		}
		if (!PF.FR2.GetNext(Rec2))
		{
			PF.FR2.RequireRecords();
			Warning("Premature EOF in file 2: %s ends before the mate of record %" PRIu64
			  " of file 1 %s", Shown2, PF.FR1.m_RecCount, Shown1);
			File2Short = true;
			break;
		}
		// A label mismatch ends the run, with both line numbers in the log.
		if (!PairLabelsMatch(Rec1.Label.c_str(), Rec2.Label.c_str()))
		{
			Log("LineNr1 %u\n", PF.FR1.m_LineNr);
			Log("LineNr2 %u\n", PF.FR2.m_LineNr);
			Log("Label1 '%s'\n", EchoText(Rec1.Label).c_str());
			Log("Label2 '%s'\n", EchoText(Rec2.Label).c_str());
			Die("Label mismatch: record %" PRIu64 " of %s '%s', record %" PRIu64 " of %s '%s'",
			  PF.FR1.m_RecCount, Shown1, EchoText(Rec1.Label).c_str(), PF.FR2.m_RecCount, Shown2,
			  EchoText(Rec2.Label).c_str());
		}

		// An empty read is short whatever --minlen says: it has no quality to tabulate.
		const unsigned L1 = TrimmedLength(Rec1, MinLen);
		// The trimmed length only decides shortness; Analyse gets the records untrimmed.
		const unsigned L2 = TrimmedLength(Rec2, MinLen);
		const bool Short1 = (L1 < MinLen || Rec1.Seq.empty());
		const bool Short2 = (L2 < MinLen || Rec2.Seq.empty());
		if (Short1)
			S.Short1 += 1;
		if (Short2)
			S.Short2 += 1;
		if (Short1 || Short2)
			continue;
		S.Recs += 2;
		PA.Analyse(PF, Rec1, Rec2);
	}

	// Records of file 2 beyond the end of file 1 have no mate; they are counted, not
	// analysed.
	if (!File2Short)
	{
		uint64_t Extra = 0;
		while (PF.FR2.GetNext(Rec2))
			++Extra;
		if (Extra > 0)
			Warning("%" PRIu64 " records left over in file 2 %s after the end of file 1 %s (%" PRIu64
			  " records)", Extra, Shown2, Shown1, PF.FR1.m_RecCount);
	}

	ShowPairProgress(PF, S, true);
	// Skip counts are kept per file and warned about after the outputs are closed.
	if (PF.FR1.m_SkipCount > 0)
		Skips.push_back(std::make_pair(PF.FR1.m_FileName, PF.FR1.m_SkipCount));
	if (PF.FR2.m_SkipCount > 0)
		Skips.push_back(std::make_pair(PF.FR2.m_FileName, PF.FR2.m_SkipCount));
	PF.FR1.Close();
	PF.FR2.Close();
}

void Report(const PairStats &S, unsigned IdDef)
{
	ProgressLog("%10.0f  Recs (%s)\n", S.Recs, FloatToStr(S.Recs));
	ProgressLog("%10.0f  Short\n", S.Short1 + S.Short2);
	ProgressLog("%10.0f  < min qual (%u)\n", S.LowQual, opt_minqual);
	ProgressLog("%10.0f  Pairs (%s)\n", S.Pairs, FloatToStr(S.Pairs));
	ProgressLog("%10.0f  Pairs with exact overlap (%.1f%%)\n", S.ExactPairs, GetPct(S.ExactPairs, S.Pairs));
	ProgressLog("%10.0f  Pairs N (%.1f%%)\n", S.PairsN, GetPct(S.PairsN, S.Pairs));
	ProgressLog("%10.0f  Pairs with mismatch (%.1f%%)\n", S.Pairs - S.ExactPairs,
	  GetPct(S.Pairs - S.ExactPairs, S.ExactPairs));
	ProgressLog("%10.0f  Q recs\n", S.QRecs);
	ProgressLog("%10.0f  Q recs >= 2 errs  (%.1f%%)\n", S.QRecs2Errs, GetPct(S.QRecs2Errs, S.QRecs));
	ProgressLog("%10.3e  Q bases (%s)\n", S.QBases, FloatToStr(S.QBases));
	ProgressLog("%10.3e  Q base errs (%.1f%%)\n", S.QBaseErrs, GetPct(S.QBaseErrs, S.QBases));
	ProgressLog("%10.0f  Not aligned\n", S.NotAligned);
	ProgressLog("%10.0f  Has error (%.1f%%)\n", S.HasError, GetPct(S.HasError, S.Recs));

	Log("\n");
	Log("MinQual        Recs  AlnFails     Pct  SumPct\n");
	Log("-------  ----------  --------  ------  ------\n");
	// Rows run from the highest smallest quality down, so SumPct is the share of reads whose
	// smallest quality is at least MQ.
	double SumRecs = 0;
	double SumFails = 0;
	double SumPct = 0;
	for (int MQ = 255; MQ >= 0; --MQ)
	{
		const double N = S.MinQualHist[MQ];
		const double F = S.AlnFails[MQ];
		if (N == 0 && F == 0)
			continue;
		const double Pct = GetPct(N, S.Recs);
		SumRecs += N;
		SumFails += F;
		SumPct += Pct;
		Log("%7u  %10.0f  %8.0f  %5.1f%%  %5.1f%%\n", unsigned(MQ), N, F, Pct, SumPct);
	}
	Log("-------  ----------  --------  ------  ------\n");
	Log("         %10.0f  %8.0f  %5.1f%%  %5.1f%%\n", SumRecs, SumFails, SumPct, SumPct);

	Log("\n");
	Log("Qual       Bases      Errors      Q_e         F_e         P_e  F_e/P_e\n");
	Log("----  ----------  ----------  -------  ----------  ----------  -------\n");
	for (unsigned q = 0; q < QMAX; ++q)
	{
		const double B = S.QualBases[q];
		if (B == 0)
			continue;
		const double E = S.QualErrs[q];
		// F_e is the observed rate, Q_e its quality, P_e the rate q predicts, and the last column
		// their ratio: at q 20, P_e is 0.01, and 5 errors in 1000 bases give F_e 0.005, Q_e 23.0
		// and 50%.
		const double Fe = E/B;
		const double Qe = (Fe == 0) ? 0.0 : -10.0*log10(Fe);
		const double Pe = pow(10.0, -double(q)/10.0);
		Log("%4u  %10.3e  %10.3e  %7.1f  %10.3e  %10.3e  %6.1f%%\n", q, B, E, Qe, Fe, Pe, Fe*100.0/Pe);
	}

	Log("\n");
	if (IdDef == 1)
		Log("%.0f ties\n", S.Ties);
	Log("ErrCount1 = %.0f\n", S.ErrCount1);
	Log("ErrCount2 = %.0f\n", S.ErrCount2);

	Log("\n");
	Log("Pos       Bases     AvgQual        Errs           f      Pct   SumPct\n");
	Log("---  ----------  ----------  ----------  ----------  -------  -------\n");
	// Rows start at the first position with a blamed error; later positions are shown even when
	// they have none.
	bool Started = false;
	double SumPosPct = 0;
	for (unsigned Pos = 0; Pos < QMAX; ++Pos)
	{
		const double B = S.PosBases[Pos];
		if (B == 0)
			continue;
		const double E = S.PosErrs[Pos];
		if (E != 0)
			Started = true;
		if (!Started)
			continue;
		const double Pct = GetPct(E, S.Diffs);
		SumPosPct += Pct;
		Log("%3u  %10.3e  %10.1f  %10.3e  %10.3e  %6.1f%%  %6.1f%%\n", Pos, B, S.PosQualSum[Pos]/B, E,
		  E/B, Pct, SumPosPct);
	}

	Log("\n");
	Log("MinQual  PctRecs          >0           1           2           3           4           5           6           7         >=8\n");
	Log("-------  -------");
	for (unsigned k = 0; k < 9; ++k)
		Log("  ----------");
	Log("\n");
	double Sums[MAX_ERRS + 1] = {};
	double ReadCount = 0;
	// A signed index: --minqual 0 must end the loop.
	for (int MQ = 255; MQ >= int(opt_minqual); --MQ)
	{
		double Total = 0;
		for (unsigned e = 1; e <= MAX_ERRS; ++e)
		{
			Sums[e] += S.ErrsByMinQual[MQ][e];
			Total += Sums[e];
		}
		if (Total == 0)
			continue;
		ReadCount += S.MinQualHist[MQ];
		Log("%7u  %6.1f%%  %10.0f", unsigned(MQ), GetPct(ReadCount, S.Recs), Total);
		for (unsigned e = 1; e <= MAX_ERRS; ++e)
			Log("  %10.0f", Sums[e]);
		Log("\n");
	}

	Log("\n");
	Log("Overlap           N           N   PctMax\n");
	Log("-------  ----------  ----------  -------\n");
	// Bars are scaled to the most common overlap, which gets 32 stars.
	double Max = 0;
	double TotalOverlaps = 0;
	for (double C : S.OverlapHist)
	{
		if (C > Max)
			Max = C;
		TotalOverlaps += C;
	}
	for (size_t Len = 0; Len < S.OverlapHist.size(); ++Len)
	{
		const double C = S.OverlapHist[Len];
		if (C == 0)
			continue;
		Log("%7u  %10.3e  %10.10s  %7.5f  ", unsigned(Len), C, FloatToStr(C), C/(Max + 0.001));
		const unsigned Stars = unsigned(C*32/Max + 0.5);
		std::string Bar(Stars, '*');
		Log("%s\n", Bar.c_str());
	}
	Log("-----  ----------\n");
	Log("       %10.3e\n", TotalOverlaps);

	const char *Names[3] = { "QPE", "QPA", "AQ" };
	const double (*Tables[3])[QMAX] = { S.QPE, S.QPA, S.AQ };
	for (unsigned t = 0; t < 3; ++t)
	{
		Log("\n");
		Log("%s:\n", Names[t]);
		for (unsigned q1 = 0; q1 < QMAX; ++q1)
			for (unsigned q2 = 0; q2 < QMAX; ++q2)
				if (Tables[t][q1][q2] > 0)
					Log("%u;%u;%.0f\n", q1, q2, Tables[t][q1][q2]);
	}

	ProgressLog("%s bytes pairs\n", FloatToStr(S.BytesPairs));
	ProgressLog("%s bytes (1)\n", FloatToStr(S.Bytes1));
	ProgressLog("%s bytes (2)\n", FloatToStr(S.Bytes2));
}

struct FilePair
{
	std::string Name1;
	std::string Name2;
	// Line of the list file.
	unsigned LineNr = 0;
};

// The list file: one pair of FASTQ file names a line, separated by a tab; empty lines
// and lines starting with '#' are skipped. A line of another form ends the run, or is
// passed over without Strict.
void ReadPairList(const std::string &ListFileName, std::vector<FilePair> &Pairs, bool Strict)
{
	Pairs.clear();
	FILE *fList = OpenStdioFile(ListFileName);
	std::string Line;
	std::vector<std::string> Fields;
	unsigned ListLineNr = 0;
	while (ReadLineStdioFile(fList, Line))
	{
		++ListLineNr;
		if (Line.empty() || Line[0] == '#')
			continue;
		Split(Line, Fields, '\t');
		if (Fields.size() != 2 && !Strict)
			continue;
		if (Fields.size() != 2)
			Die("Bad input line: %s (%s, line %u)", EchoText(Line).c_str(), ListFileName.c_str(), ListLineNr);
		Pairs.push_back(FilePair{ Fields[0], Fields[1], ListLineNr });
	}
	CloseStdioFile(fList);
}

// A name of the list is file text, not a word of the command line: it is shown cut and
// escaped, with its place in the list, before the reader would echo it whole. Looked at
// without opening, so that a named pipe is opened once, by the reader.
void CheckListedFile(const std::string &Name, const std::string &ListFileName, unsigned LineNr)
{
	struct stat st;
	// errno is taken at once, before the other calls in Die's arguments can change it.
	if (stat(Name.c_str(), &st) != 0 || access(Name.c_str(), R_OK) != 0)
	{
		const int e = errno;
		Die("Cannot open %s, errno=%d %s (%s, line %u)", EchoText(Name).c_str(), e, strerror(e),
		  ListFileName.c_str(), LineNr);
	}
	// stat succeeds on a directory, so a directory is refused here and not left to the reader.
	if (S_ISDIR(st.st_mode))
		Die("Cannot open %s, is a directory (%s, line %u)", EchoText(Name).c_str(),
		  ListFileName.c_str(), LineNr);
}

} // namespace

void Fastq2FastaP()
{
	if (opt_truncate)
		Die("--truncate not supported");
	// Checked before any output exists: a mode the attribution has no rule for.
	if (opt_iddef > 3)
		Die("--iddef %u not supported, must be 0 to 3", opt_iddef);

	std::vector<FilePair> Pairs;
	ReadPairList(opt_fastq2fastap, Pairs, true);
	// PairStats holds three 256 by 256 tables of doubles, over 1.5 MB, so it is allocated on the
	// heap.
	PairStats *Stats = new PairStats;
	PairAnalysis PA(*Stats);
	PA.m_Qual = opt_qual;
	PA.m_MinQual = opt_minqual;
	PA.m_IdDef = opt_iddef;
	if (!opt_output.empty())
		PA.m_fOut = CreateStdioFile(opt_output);
	if (!opt_output1.empty())
		PA.m_fOut1 = CreateStdioFile(opt_output1);
	if (!opt_output2.empty())
		PA.m_fOut2 = CreateStdioFile(opt_output2);

	std::vector<std::pair<std::string, unsigned>> Skips;
	for (size_t i = 0; i < Pairs.size(); ++i)
	{
		// Each list line gets a fresh PairFiles: new readers, with Out1 and Out2 starting again at
		// 0.
		PairFiles *PF = new PairFiles;
		PF->N = unsigned(i + 1);
		CheckListedFile(Pairs[i].Name1, opt_fastq2fastap, Pairs[i].LineNr);
		CheckListedFile(Pairs[i].Name2, opt_fastq2fastap, Pairs[i].LineNr);
		DoFilePair(*PF, Pairs[i].Name1, Pairs[i].Name2, PA, Skips);
		delete PF;
	}

	CloseStdioFile(PA.m_fOut);
	CloseStdioFile(PA.m_fOut1);
	CloseStdioFile(PA.m_fOut2);
	for (const auto &Skip : Skips)
		Warning("%u damaged FASTQ records skipped in %s", Skip.second, Skip.first.c_str());
	Report(*Stats, opt_iddef);
	delete Stats;
}

// The FASTQ files of the list are inputs as much as the list is. A list that cannot
// be read, or a bad line, is reported by the command in its turn.
void GetFastq2FastaPFiles(RunFiles &Files)
{
	// A list that is not a regular file, such as a pipe, is not read here, since reading it would
	// use it up before the command reads it.
	struct stat st;
	if (stat(opt_fastq2fastap.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
	  access(opt_fastq2fastap.c_str(), R_OK) != 0)
		return;
	std::vector<FilePair> Pairs;
	ReadPairList(opt_fastq2fastap, Pairs, false);
	const std::string OptText = "--fastq2fastap list " + opt_fastq2fastap;
	for (const FilePair &Pair : Pairs)
	{
		Files.Inputs.push_back(NamedFile{OptText, Pair.Name1});
		Files.Inputs.push_back(NamedFile{OptText, Pair.Name2});
	}
}
