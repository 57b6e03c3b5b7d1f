/*
 * Builds a conservation profile of a nucleotide alignment along the row named by --hypervar_label.
 * Each column where that row has a letter gives the fraction of counted A/C/G/T letters that are
 * the most common one. The profile is averaged over windows of 50, and local minima at or below
 * 0.8 and local maxima at or above 0.8 are collected. Profile index p counts only the reference's
 * letter columns; Cols[p] maps it back to the alignment column. The smoothed values go to
 * --output, one per line, and both region lists go to the log.
 */
#include "commands/hypervar.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <string>

#include "runtime/myutils.h"
#include "seq/alpha.h"
#include "seq/seqdb.h"

namespace
{

// With a half-width of 25, a position within 25 of either end of the profile never qualifies as a
// local minimum or maximum.
const unsigned WINDOW = 50;
const double THRESHOLD = 0.8;

// A stop that keeps the assertion's words and says what in the input broke it.
[[noreturn]] void AssertWithCause(const char *Exp, unsigned Line, const std::string &Cause)
{
	// Keeps only the file's base name in the message; Die does not return.
	const char *Base = strrchr(__FILE__, '/');
	Base = (Base == nullptr ? __FILE__ : Base + 1);
	Die("%s(%u) assert failed: %s, %s", Base, Line, Exp, Cause.c_str());
}

bool IsGap(byte c)
{
	return c == '-' || c == '.';
}

void LogRegions(const char *Letter, const std::vector<unsigned> &Positions,
  const std::vector<unsigned> &Cols, const std::vector<double> &S)
{
	const size_t L0 = S.size();
	Log("\n");
	Log("      %s      Pos      Col        f\n", Letter);
	Log("-------  -------  -------  -------\n");
	for (size_t k = 0; k < Positions.size(); ++k)
	{
		const unsigned Pos = Positions[k];
		asserta(Pos < L0);
		// k is printed 1-based; Pos indexes the profile and Cols[Pos] is its alignment column.
		Log("%7u  %7u  %7u  %7.4f\n", unsigned(k + 1), Pos, Cols[Pos], S[Pos]);
	}
}

} // namespace

// Equal neighbours do not disqualify a position, so each point of a flat top is a maximum. With
// N=100 and W=50, only i from 25 to 74 can qualify.
bool IsLocalMax(const std::vector<double> &V, unsigned i, unsigned W)
{
	const size_t N = V.size();
	const unsigned H = W/2;
	if (i < H)
		return false;
	asserta(N >= 2);
	if (uint64_t(i) + H >= N)
		return false;
	for (unsigned k = i - H; k <= i + H; ++k)
		if (V[k] > V[i])
			return false;
	return true;
}

bool IsLocalMin(const std::vector<double> &V, unsigned i, unsigned W)
{
	const size_t N = V.size();
	const unsigned H = W/2;
	if (i < H)
		return false;
	asserta(N >= 2);
	if (uint64_t(i) + H >= N)
		return false;
	for (unsigned k = i - H; k <= i + H; ++k)
		if (V[k] < V[i])
			return false;
	return true;
}

// The window is W+1 wide for even W and is cut at the ends. With W=50, Result[0] averages V[0..25]
// (26 values) and Result[50] averages V[25..75] (51 values). Empty input gives an empty result.
void GetMovingAverage(const std::vector<double> &V, unsigned W, std::vector<double> &Result)
{
	Result.clear();
	const size_t N = V.size();
	const size_t H = W/2;
	Result.reserve(N);
	// Each window is summed afresh, left to right: a running sum would drift from it
	// in the last bits.
	for (size_t i = 0; i < N; ++i)
	{
		const size_t Lo = (i >= H ? i - H : 0);
		const size_t Hi = std::min(N - 1, i + H);
		double Sum = 0.0;
		for (size_t k = Lo; k <= Hi; ++k)
			Sum += V[k];
		Result.push_back(Sum/double(Hi - Lo + 1));
	}
}

// Both lists grow as p ascends, so they come out in increasing order; the NextVar walk in HyperVar
// depends on that.
void FindRegions(const std::vector<double> &S, std::vector<unsigned> &Conserved,
  std::vector<unsigned> &Variable)
{
	Conserved.clear();
	Variable.clear();
	const unsigned K = unsigned(S.size());
	for (unsigned p = 0; p < K; ++p)
	{
		const double s = S[p];
		if (s <= THRESHOLD && IsLocalMin(S, p, WINDOW))
			Variable.push_back(p);
		if (s >= THRESHOLD && IsLocalMax(S, p, WINDOW))
			Conserved.push_back(p);
	}
}

void HyperVar()
{
	if (opt_hypervar.empty() || opt_hypervar_label.empty())
		Die("Missing option");
	const std::string &FileName = opt_hypervar;
	FILE *fOut = nullptr;
	if (!opt_output.empty())
		fOut = CreateStdioFile(opt_output);

	SeqDB MSA;
	MSA.FromFasta(FileName, true);
	const unsigned SeqCount = MSA.GetSeqCount();
	// Row 1 must exist before it can be compared, hence the zero-sequence check first. The scan
	// then names the first row whose length differs from row 1.
	if (!MSA.m_Aligned)
	{
		if (SeqCount == 0)
			AssertWithCause("MSA.m_Aligned", __LINE__, "no sequences in " + FileName);
		unsigned Row = 1;
		while (Row < SeqCount && MSA.m_SeqLengths[Row] == MSA.m_SeqLengths[0])
			++Row;
		asserta(Row < SeqCount);
		std::string Cause;
		StrPrintf(Cause, "%s: row %u (>%s) has %u columns, row 1 has %u", FileName.c_str(),
		  Row + 1, EchoText(MSA.GetLabel(Row)).c_str(), MSA.m_SeqLengths[Row], MSA.m_SeqLengths[0]);
		AssertWithCause("MSA.m_Aligned", __LINE__, Cause);
	}
	const unsigned SeqIndex = MSA.FindIndex(opt_hypervar_label.c_str());
	if (SeqIndex == UINT_MAX)
		AssertWithCause("SeqIndex != UINT_MAX", __LINE__,
		  "label " + opt_hypervar_label + " not found in " + FileName);
	const unsigned ColCount = MSA.GetColCount();
	ProgressLog("%u seqs, %u cols\n", SeqCount, ColCount);

	if (opt_verbose)
	{
		Log("    Col      fA      fC      fG      fT  x      fx\n");
		Log("-------  ------  ------  ------  ------  -  ------\n");
	}

	const byte *RefRow = MSA.GetSeq(SeqIndex);
	std::vector<double> F;
	std::vector<unsigned> Cols;
	std::string Row;
	std::string Field;
	// Gap columns of the reference push nothing, so F and Cols stay the same length, one entry per
	// reference letter.
	for (unsigned c = 0; c < ColCount; ++c)
	{
		ProgressStep(c, ColCount, "Counting");
		if (IsGap(RefRow[c]))
			continue;
		unsigned Counts[4] = { 0, 0, 0, 0 };
		for (unsigned s = 0; s < SeqCount; ++s)
		{
			// Codes of 4 and above (ambiguous letters, gaps) are not counted, so n can be below
			// SeqCount, and can be zero.
			const byte Letter = g_CharToLetterNucleo[MSA.m_Seqs[s][c]];
			if (Letter < 4)
				++Counts[Letter];
		}
		const unsigned n = Counts[0] + Counts[1] + Counts[2] + Counts[3];
		// Ties go to the earlier of A, C, G, T.
		unsigned Best = 0;
		for (unsigned k = 1; k < 4; ++k)
			if (Counts[k] > Counts[Best])
				Best = k;
		// For example, counts 6, 2, 2, 0 give n 10, Best A and f 0.6. A column with no counted
		// letters gives 0.0 rather than 0/0.
		const double f = (Counts[Best] == 0 ? 0.0 : double(Counts[Best])/double(n));
		F.push_back(f);
		Cols.push_back(c);

		if (opt_verbose)
		{
			StrPrintf(Row, "%7u", c);
			for (unsigned k = 0; k < 4; ++k)
			{
				// An empty column shows 0/0 as the C library prints that value.
				const double Frac = (n == 0 ? -std::numeric_limits<double>::quiet_NaN() :
				  double(Counts[k])/double(n));
				StrPrintf(Field, "  %6.4f", Frac);
				Row += Field;
			}
			StrPrintf(Field, "  %c  %6.4f  ", "ACGT"[Best], f);
			Row += Field;
			// The bar has f*32 stars, rounded: f 0.6 gives 19.
			Row.append(size_t(f*32 + 0.5), '*');
			Log("%s\n", Row.c_str());
		}
	}
	const unsigned K = unsigned(F.size());

	std::vector<double> S;
	GetMovingAverage(F, WINDOW, S);

	if (opt_verbose)
	{
		Log("\n");
		Log("    Col      Pos        f  <\n");
		Log("-------  -------  -------  -\n");
	}

	std::vector<unsigned> Conserved;
	std::vector<unsigned> Variable;
	FindRegions(S, Conserved, Variable);
	size_t NextVar = 0;
	for (unsigned p = 0; p < K; ++p)
	{
		const double s = S[p];
		// NextVar moves through Variable in step with p, so each variable position is matched
		// once.
		const bool IsVar = (NextVar < Variable.size() && Variable[NextVar] == p);
		if (IsVar)
			++NextVar;
		if (opt_verbose && p%20 == 0)
		{
			StrPrintf(Row, "%7u  %7u  %7.4f  %c  ", Cols[p], p, s, IsVar ? '<' : ' ');
			// The star sits at (s-0.5)*80, rounded, after the row text: s 0.9 gives m 32, that is
			// 31 spaces then '*'; s at or below 0.5 puts it at once.
			const unsigned m = (s > 0.5 ? unsigned((s - 0.5)*80 + 0.5) : 0);
			if (m > 1)
				Row.append(m - 1, ' ');
			Row += '*';
			Log("%s\n", Row.c_str());
		}
		if (fOut != nullptr)
		{
			const double f = s;
			asserta(f >= 0.0 && f <= 1.0);
			fprintf(fOut, "%.4f\n", f);
		}
	}
	CloseStdioFile(fOut);

	LogRegions("C", Conserved, Cols, S);
	LogRegions("V", Variable, Cols, S);
}
