#include "seq/segwindow.h"

#include <cmath>
#include <cstring>

byte g_SegCode[256];

namespace
{

const char SEG_LETTERS[] = "ACDEFGHIKLMNPQRSTVWY";
const double SEG_LN20 = 2.995732273553991;
// Deliberately the 6-decimal value: it sets the entropy of windows with uncounted bytes.
const double SEG_LN2 = 0.693147;
const size_t SEG_MAXTRIM = 100;
const size_t SEG_LNFAC_MAX = 10000;
const double SEG_LNP_SLACK = 0.01;

double g_SegEntropyTerm[SEG_WINDOW + 1];
double g_SegLnFac[SEG_LNFAC_MAX + 1];

double RoundTo6(double x)
{
	return std::round(x*1e6)/1e6;
}

// ln n! past the table from the asymptotic series of log-gamma: for n > 10000 the
// omitted terms are below 1e-30, and unlike lgamma it writes no global (signgam), so
// search threads may call it together.
double LnFacSeries(size_t n)
{
	const double x = double(n);
	const double x2 = x*x;
	const double Ln2Pi = 1.8378770664093455;
	return x*std::log(x) - x + 0.5*(Ln2Pi + std::log(x)) + 1.0/(12.0*x) - 1.0/(360.0*x*x2) +
	  1.0/(1260.0*x2*x2*x);
}

inline double LnFac(size_t n)
{
	if (n <= SEG_LNFAC_MAX)
		return g_SegLnFac[n];
	return RoundTo6(LnFacSeries(n));
}

struct SegTablesInit
{
	SegTablesInit()
	{
		memset(g_SegCode, SEG_NOT_COUNTED, sizeof(g_SegCode));
		for (unsigned Code = 0; Code < SEG_ALPHA; ++Code)
		{
			const byte c = byte(SEG_LETTERS[Code]);
			g_SegCode[c] = byte(Code);
			g_SegCode[c - 'A' + 'a'] = byte(Code);
		}

		// A count of 0 or of the whole window adds nothing to the entropy.
		for (size_t k = 1; k < SEG_WINDOW; ++k)
		{
			const double p = double(k)/double(SEG_WINDOW);
			g_SegEntropyTerm[k] = -p*std::log2(p);
		}

		// Summed in long double so that the 6-decimal rounding sees the exact value.
		long double Sum = 0;
		g_SegLnFac[0] = 0;
		for (size_t n = 1; n <= SEG_LNFAC_MAX; ++n)
		{
			Sum += std::log((long double) n);
			g_SegLnFac[n] = RoundTo6(double(Sum));
		}
	}
};

SegTablesInit g_SegTablesInit;

} // namespace

void SegComposition::Clear()
{
	memset(Counts, 0, sizeof(Counts));
	memset(Sorted, 0, sizeof(Sorted));
	Distinct = 0;
	Total = 0;
}

void SegWindowCounts::Clear()
{
	memset(Counts, 0, sizeof(Counts));
	memset(Kinds, 0, sizeof(Kinds));
	Kinds[0] = SEG_ALPHA;
	Distinct = 0;
	Total = 0;
}

double SegLnFactorial(size_t n)
{
	return LnFac(n);
}

double SegEntropy(const SegWindowCounts &W)
{
	// A count of the whole window adds nothing, so counts run from SEG_WINDOW - 1.
	if (W.Total == SEG_WINDOW)
	{
		double H = 0;
		for (size_t n = SEG_WINDOW - 1; n > 0; --n)
			for (unsigned k = 0; k < W.Kinds[n]; ++k)
				H += g_SegEntropyTerm[n];
		return H;
	}
	if (W.Total == 0)
		return 0;
	const double T = W.Total;
	double Sum = 0;
	for (size_t n = W.Total; n > 0; --n)
	{
		if (W.Kinds[n] == 0)
			continue;
		const double x = double(n);
		const double Term = x*std::log(x/T);
		for (unsigned k = 0; k < W.Kinds[n]; ++k)
			Sum += Term;
	}
	return -Sum/(T*SEG_LN2);
}

// The compositions with the same sorted counts (20! over the factorials of the sizes
// of the classes of equal counts and of the absent letters), times the orders of the
// letters, over 20^Length.
double SegLnProb(const SegComposition &C, size_t Length)
{
	double LnAss = g_SegLnFac[SEG_ALPHA];
	unsigned j = 0;
	while (j < C.Distinct)
	{
		unsigned ClassSize = 1;
		while (j + ClassSize < C.Distinct && C.Sorted[j + ClassSize] == C.Sorted[j])
			++ClassSize;
		LnAss -= g_SegLnFac[ClassSize];
		j += ClassSize;
	}
	LnAss -= g_SegLnFac[SEG_ALPHA - C.Distinct];

	double LnPerm = LnFac(Length);
	for (unsigned k = 0; k < C.Distinct; ++k)
		LnPerm -= LnFac(C.Sorted[k]);

	return LnAss + LnPerm - double(Length)*SEG_LN20;
}

// Longer windows first, then left to right; the first minimum below 1.0 is kept, and
// at most SEG_MAXTRIM - 1 bytes are cut. When no window goes below 1.0 (possible
// only for long runs of uncounted bytes) the region stays whole.
void SegTrim(const byte *Seq, size_t Start, size_t Length, size_t &Lo, size_t &Hi)
{
	const size_t MinLength = (Length < SEG_MAXTRIM + 2 ? 1 : Length - SEG_MAXTRIM);
	const byte *Region = Seq + Start;
	double MinLnP = 1.0;
	size_t BestStart = 0;
	size_t BestLength = Length;

	// The first window of each length is the previous length's first window less its
	// last byte, so only the very first window is counted from scratch.
	SegComposition First;
	First.Clear();
	for (size_t k = 0; k < Length; ++k)
		First.Add(Region[k]);

	for (size_t Len = Length; Len > MinLength; --Len)
	{
		// Both log counts are at least 0 (less the table's rounding, far below
		// SEG_LNP_SLACK), so no window of this length or shorter can go below
		// -Len ln 20: the minimum found stands.
		if (-double(Len)*SEG_LN20 - SEG_LNP_SLACK >= MinLnP)
			break;
		if (Len < Length)
			First.Remove(Region[Len]);
		SegComposition C = First;
		for (size_t s = 0; ; ++s)
		{
			const double LnP = SegLnProb(C, Len);
			if (LnP < MinLnP)
			{
				MinLnP = LnP;
				BestStart = s;
				BestLength = Len;
			}
			if (s + Len == Length)
				break;
			C.Remove(Region[s]);
			C.Add(Region[s + Len]);
		}
	}
	Lo = Start + BestStart;
	Hi = Lo + BestLength - 1;
}
