#include "align/evalue.h"

#include "runtime/myutils.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

static const float LN2F = 0.6931472f;
static const double LN2 = 0.6931471805599453;

// A size of 0 gives every hit an E-value of 0, which would accept anything.
static void CheckDBSize(double DBSize)
{
	if (!(DBSize > 0))
		Die("Database size for E-values must be > 0, got %g letters", DBSize);
}

static void CheckKAParam(const char *OptName, double Value)
{
	if (!(Value > 0))
		Die("--%s must be > 0, got %g", OptName, Value);
}

EStats::EStats(bool Nucleo, float DBSize, float MaxEvalue)
{
	CheckDBSize(DBSize);
	m_DBSize = DBSize;
	m_MaxEvalue = MaxEvalue;
	m_GappedLambda = (Nucleo ? 1.28f : 0.267f);
	m_UngappedLambda = (Nucleo ? 1.33f : 0.311f);
	m_GappedK = (Nucleo ? 0.46f : 0.041f);
	m_UngappedK = (Nucleo ? 0.621f : 0.128f);
	if (optset_ka_gapped_k)
	{
		CheckKAParam("ka_gapped_k", opt_ka_gapped_k);
		m_GappedK = float(opt_ka_gapped_k);
	}
	if (optset_ka_ungapped_k)
	{
		CheckKAParam("ka_ungapped_k", opt_ka_ungapped_k);
		m_UngappedK = float(opt_ka_ungapped_k);
	}
	if (optset_ka_gapped_lambda)
	{
		CheckKAParam("ka_gapped_lambda", opt_ka_gapped_lambda);
		m_GappedLambda = float(opt_ka_gapped_lambda);
	}
	if (optset_ka_ungapped_lambda)
	{
		CheckKAParam("ka_ungapped_lambda", opt_ka_ungapped_lambda);
		m_UngappedLambda = float(opt_ka_ungapped_lambda);
	}
	m_LogGappedK = logf(m_GappedK);
	m_LogUngappedK = logf(m_UngappedK);
}

float EStats::GetBitScore(float Score, bool Gapped) const
{
	if (Gapped)
		return (m_GappedLambda*Score - m_LogGappedK)/LN2F;
	return (m_UngappedLambda*Score - m_LogUngappedK)/LN2F;
}

float EStats::GetEvalue(float Score, unsigned QueryLength, bool Gapped) const
{
	asserta(m_DBSize > 0);
	if (QueryLength == 0)
		return EVALUE_NO_HIT;
	const float Bits = GetBitScore(Score, Gapped);
	return float(QueryLength)*m_DBSize/powf(2.0f, Bits);
}

float EStats::BitsToEvalue(float Bits, unsigned QueryLength) const
{
	asserta(m_DBSize > 0);
	if (QueryLength == 0)
		return EVALUE_NO_HIT;
	return float(QueryLength)*m_DBSize/powf(2.0f, Bits);
}

float EStats::GetMinUngappedScore(unsigned QueryLength) const
{
	asserta(m_UngappedLambda > 0.0f);
	if (QueryLength == 0)
		return SCORE_NO_HIT;
	const float Bits = (logf(float(QueryLength)*m_DBSize) - logf(m_MaxEvalue))/LN2F;
	return (Bits*LN2F + m_LogUngappedK)/m_UngappedLambda;
}

static double g_DBLength;
static double g_GappedLambda;
static double g_UngappedLambda;
static double g_GappedK;
static double g_UngappedK;
static double g_LogGappedK;
static double g_LogUngappedK;

static void SetParams(double GappedLambda, double UngappedLambda, double GappedK,
  double UngappedK, double DBLength)
{
	g_DBLength = DBLength;
	g_GappedLambda = GappedLambda;
	g_UngappedLambda = UngappedLambda;
	g_GappedK = GappedK;
	g_UngappedK = UngappedK;
	if (optset_ka_gapped_k)
		g_GappedK = opt_ka_gapped_k;
	if (optset_ka_ungapped_k)
		g_UngappedK = opt_ka_ungapped_k;
	if (optset_ka_gapped_lambda)
		g_GappedLambda = opt_ka_gapped_lambda;
	if (optset_ka_ungapped_lambda)
		g_UngappedLambda = opt_ka_ungapped_lambda;
	if (optset_ka_dbsize)
		g_DBLength = opt_ka_dbsize;

	CheckKAParam("ka_gapped_k", g_GappedK);
	CheckKAParam("ka_ungapped_k", g_UngappedK);
	CheckKAParam("ka_gapped_lambda", g_GappedLambda);
	CheckKAParam("ka_ungapped_lambda", g_UngappedLambda);
	CheckDBSize(g_DBLength);

	g_LogGappedK = log(g_GappedK);
	g_LogUngappedK = log(g_UngappedK);
}

void InitEvalue(double DBLength, bool Nucleo)
{
	if (Nucleo)
		SetEvalueParamsNucleo(DBLength);
	else
		SetEvalueParamsAmino(DBLength);
}

void SetEvalueParams(double GappedLambda, double UngappedLambda, double GappedK,
  double UngappedK, double DBLength)
{
	SetParams(GappedLambda, UngappedLambda, GappedK, UngappedK, DBLength);
}

void SetEvalueParamsNucleo(double DBLength)
{
	SetParams(1.28, 1.33, 0.46, 0.621, DBLength);
}

void SetEvalueParamsAmino(double DBLength)
{
	SetParams(0.267, 0.311, 0.041, 0.128, DBLength);
}

double GetDBLength()
{
	return g_DBLength;
}

void SetDBLength(double DBLength)
{
	CheckDBSize(DBLength);
	g_DBLength = DBLength;
}

double GetBitScoreGapped(double Score)
{
	return (g_GappedLambda*Score - g_LogGappedK)/LN2;
}

double GetBitScoreUngapped(double Score)
{
	return (g_UngappedLambda*Score - g_LogUngappedK)/LN2;
}

double GetEvalueGapped(double Score, unsigned QueryLength)
{
	asserta(g_DBLength > 0);
	if (QueryLength == 0)
		return EVALUE_NO_HIT;
	return QueryLength*g_DBLength/pow(2.0, GetBitScoreGapped(Score));
}

double GetEvalueUngapped(double Score, unsigned QueryLength)
{
	asserta(g_DBLength > 0);
	if (QueryLength == 0)
		return EVALUE_NO_HIT;
	return QueryLength*g_DBLength/pow(2.0, GetBitScoreUngapped(Score));
}

double BitsToEvalueGlobal(double Bits, unsigned QueryLength)
{
	asserta(g_DBLength > 0);
	if (QueryLength == 0)
		return EVALUE_NO_HIT;
	return QueryLength*g_DBLength/pow(2.0, Bits);
}

double GetMinScoreUngapped(double Evalue, unsigned QueryLength)
{
	asserta(g_DBLength > 0);
	if (QueryLength == 0)
		return SCORE_NO_HIT;
	return (log(QueryLength*g_DBLength) - log(Evalue) + g_LogUngappedK)/g_UngappedLambda;
}

double GetMinScoreGapped(double Evalue, unsigned QueryLength)
{
	asserta(g_DBLength > 0);
	if (QueryLength == 0)
		return SCORE_NO_HIT;
	return (log(QueryLength*g_DBLength) - log(Evalue) + g_LogGappedK)/g_GappedLambda;
}

double GetMinScoreUngappedSpace(double Evalue, unsigned SearchSpace)
{
	if (SearchSpace == 0)
		return SCORE_NO_HIT;
	return (log(double(SearchSpace)) - log(Evalue) + g_LogUngappedK)/g_UngappedLambda;
}

double GetMinScoreGappedSpace(double Evalue, unsigned SearchSpace)
{
	if (SearchSpace == 0)
		return SCORE_NO_HIT;
	return (log(double(SearchSpace)) - log(Evalue) + g_LogGappedK)/g_GappedLambda;
}

void LogEvalueParams()
{
	Log("\n");
	Log("Evalue parameters:\n");
	Log("  Lambda %.3f gapped, %.3f ungapped\n", g_GappedLambda, g_UngappedLambda);
	Log("  K %.3f gapped, %.3f ungapped\n", g_GappedK, g_UngappedK);
	Log("  Effective DB size %s letters\n", FloatToStr(g_DBLength));
}

////////////////////////////////////////////////////////////////////////////////////////
// Karlin-Altschul parameters of a score distribution with negative mean and a possible
// positive score.
//
// Lambda is the positive root of sum_s p(s) e^(lambda s) = 1, H = lambda sum_s s p(s)
// e^(lambda s). On the lattice of span d (the gcd of the scores that can occur), with
// S_k the sum of k independent scores,
//   sigma = sum_{k>=1} (1/k) [ E(e^(lambda S_k); S_k < 0) + P(S_k >= 0) ]
//   K     = lambda d e^(-2 sigma) / (H (1 - e^(-lambda d))).
////////////////////////////////////////////////////////////////////////////////////////

// The series terms fall geometrically, slowly when the mean score is close to 0; the
// sum stops once a term is below this, or when the work bound is spent (only absurdly
// wide score ranges reach it).
static const double KA_TERM_EPSILON = 1e-13;
static const double KA_MAX_WORK = 2e9;
// Bound on the length of the distribution of S_k (two arrays of doubles are live).
static const uint64_t KA_MAX_DIST = 4000000;

static unsigned Gcd(unsigned a, unsigned b)
{
	while (b != 0)
	{
		unsigned t = a % b;
		a = b;
		b = t;
	}
	return a;
}

// sum_s p(s) (e^(lambda s) - 1), the root function with its exact zero at 0 removed by
// expm1 so that small lambdas keep their precision.
static double RootFn(const double *p, int Low, int High, double Lambda)
{
	double Sum = 0;
	for (int s = Low; s <= High; ++s)
		if (p[s - Low] > 0)
			Sum += p[s - Low]*expm1(Lambda*s);
	return Sum;
}

static double SolveLambda(const double *p, int Low, int High)
{
	// The function is convex, 0 at 0 with a negative slope and unbounded above, so a
	// bracket [0, Hi] with a positive value at Hi holds exactly one positive root.
	double Hi = 1.0;
	for (unsigned Iter = 0; Iter < 2000 && !(RootFn(p, Low, High, Hi) > 0); ++Iter)
		Hi *= 2;
	double Lo = 0;
	for (unsigned Iter = 0; Iter < 2000; ++Iter)
	{
		const double Mid = (Lo + Hi)/2;
		if (Mid <= Lo || Mid >= Hi)
			break;
		if (RootFn(p, Low, High, Mid) < 0)
			Lo = Mid;
		else
			Hi = Mid;
	}
	return (Lo + Hi)/2;
}

// sigma of the series above, on the lattice reduced by its span: Step holds the
// probabilities of the reduced scores Low..High.
static double KSeriesSigma(const double *Step, int Low, int High, double Lambda)
{
	const unsigned Range = unsigned(High - Low);
	const unsigned StepCount = Range + 1;
	unsigned NonZero = 0;
	int *StepScores = myalloc<int>(StepCount, ALLOC_dpmem);
	double *StepProbs = myalloc<double>(StepCount, ALLOC_dpmem);
	for (unsigned i = 0; i < StepCount; ++i)
		if (Step[i] > 0)
		{
			StepScores[NonZero] = int(i);
			StepProbs[NonZero] = Step[i];
			++NonZero;
		}

	// Dist[j] = P(S_k = k Low + j), j = 0 .. k Range.
	double *Dist = myalloc<double>(1, ALLOC_dpmem);
	Dist[0] = 1.0;
	uint64_t DistLen = 1;
	double Sigma = 0;
	double Work = 0;
	const double ExpLambda = exp(-Lambda);
	for (unsigned k = 1; ; ++k)
	{
		const uint64_t NewLen = DistLen + Range;
		Work += double(DistLen)*NonZero;
		if (NewLen > KA_MAX_DIST || Work > KA_MAX_WORK)
			break;
		double *New = myalloc<double>(size_t(NewLen), ALLOC_dpmem);
		for (uint64_t j = 0; j < NewLen; ++j)
			New[j] = 0;
		for (uint64_t j = 0; j < DistLen; ++j)
		{
			const double d = Dist[j];
			if (d == 0)
				continue;
			for (unsigned n = 0; n < NonZero; ++n)
				New[j + StepScores[n]] += d*StepProbs[n];
		}
		myfree(Dist);
		Dist = New;
		DistLen = NewLen;

		// Scores of S_k run from k Low; the negative ones are weighted by e^(lambda s),
		// summed from the most negative up by Horner's rule in e^(-lambda).
		const int64_t First = int64_t(k)*Low;
		double Neg = 0;
		double NonNeg = 0;
		for (uint64_t j = 0; j < DistLen; ++j)
		{
			const int64_t s = First + int64_t(j);
			if (s < 0)
				Neg = Neg*ExpLambda + Dist[j];
			else
				NonNeg += Dist[j];
		}
		// Neg now holds sum_{s<0} P(s) e^(lambda (s + 1)).
		Neg *= ExpLambda;
		const double Term = (Neg + NonNeg)/k;
		Sigma += Term;
		if (Term < KA_TERM_EPSILON)
			break;
	}
	myfree(Dist);
	myfree(StepScores);
	myfree(StepProbs);
	return Sigma;
}

int KarlinAltschul(int Low, int High, const double *Prob, double &Lambda, double &K,
  double &H)
{
	Lambda = 0;
	K = 0;
	H = 0;
	if (Low >= 0)
	{
		fprintf(stderr, "Lowest score must be negative.\n");
		return 0;
	}
	if (High <= 0)
	{
		fprintf(stderr, "A positive score must be possible.\n");
		return 0;
	}
	if (int64_t(High) - int64_t(Low) > 2*int64_t(KA_MAX_SCORE))
	{
		fprintf(stderr, "Score range %d to %d too wide.\n", Low, High);
		return 0;
	}

	const unsigned M = unsigned(High - Low + 1);
	double Sum = 0;
	for (unsigned i = 0; i < M; ++i)
	{
		if (std::isnan(Prob[i]) || Prob[i] < 0)
		{
			fprintf(stderr, "Negative probabilities not allowed.\n");
			return 0;
		}
		Sum += Prob[i];
	}

	// Only scores that can occur bound the distribution.
	int EffLow = 0, EffHigh = 0;
	unsigned Span = 0;
	for (int s = Low; s <= High; ++s)
	{
		if (!(Prob[s - Low] > 0))
			continue;
		if (s < EffLow)
			EffLow = s;
		if (s > EffHigh)
			EffHigh = s;
		Span = Gcd(Span, unsigned(s < 0 ? -s : s));
	}
	if (EffLow >= 0)
	{
		fprintf(stderr, "Lowest score must be negative.\n");
		return 0;
	}
	if (EffHigh <= 0)
	{
		fprintf(stderr, "A positive score must be possible.\n");
		return 0;
	}
	if (!std::isfinite(Sum))
	{
		fprintf(stderr, "Probabilities sum to %.4f.\n", Sum);
		return 0;
	}
	if (fabs(Sum - 1.0) > 1e-4)
		fprintf(stderr, "Probabilities sum to %.4f.  Normalizing.\n", Sum);

	double *p = myalloc<double>(M, ALLOC_dpmem);
	double Expected = 0;
	for (int s = Low; s <= High; ++s)
	{
		p[s - Low] = Prob[s - Low]/Sum;
		Expected += s*p[s - Low];
	}
	if (Expected >= 0)
	{
		fprintf(stderr, "Invalid (non-negative) expected score:  %.3f\n", Expected);
		myfree(p);
		return 0;
	}

	Lambda = SolveLambda(p, Low, High);
	double SumSE = 0;
	for (int s = Low; s <= High; ++s)
		if (p[s - Low] > 0)
			SumSE += s*p[s - Low]*exp(Lambda*s);
	H = Lambda*SumSE;

	// The series runs on the reduced lattice, where lambda becomes lambda d.
	const int RLow = EffLow/int(Span);
	const int RHigh = EffHigh/int(Span);
	const unsigned RM = unsigned(RHigh - RLow + 1);
	double *Step = myalloc<double>(RM, ALLOC_dpmem);
	for (unsigned i = 0; i < RM; ++i)
		Step[i] = 0;
	for (int s = EffLow; s <= EffHigh; ++s)
		if (p[s - Low] > 0)
			Step[s/int(Span) - RLow] = p[s - Low];
	const double LambdaD = Lambda*Span;
	const double Sigma = KSeriesSigma(Step, RLow, RHigh, LambdaD);
	K = LambdaD*exp(-2*Sigma)/(H*-expm1(-LambdaD));

	myfree(Step);
	myfree(p);
	return 1;
}
