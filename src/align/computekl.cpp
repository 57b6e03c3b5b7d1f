/*
 * Computes the Karlin-Altschul statistics of a 20-letter score matrix for --computekl. Letter
 * frequencies come from the row sums of the pair-probability matrix, and scores are rounded to
 * integers. Each integer score's probability is the product of the two letters' frequencies,
 * summed over all pairs with that score. That distribution goes to KarlinAltschul, and every step
 * is logged.
 */
#include "align/evalue.h"
#include "align/substmx.h"
#include "runtime/myutils.h"

#include <cmath>
#include <cstring>

// Lambda, K and H of a 20-letter score matrix, with the background frequencies taken
// from the row sums of a matrix of joint pair probabilities.
void ComputeKL()
{
	if (opt_probmx.empty())
		Die("--computekl needs --probmx");

	Mx<float> ScoreMx;
	Mx<float> ProbMx;
	ReadSubstMx(opt_computekl, ScoreMx);
	ScoreMx.LogMe(true);
	ReadSubstMx(opt_probmx, ProbMx);
	ProbMx.LogMe(true);

	const char *Alpha = ScoreMx.m_Alpha;
	if (strlen(Alpha) != 20)
		Die("|Alpha|!=20 %s", Alpha);
	const unsigned char *Letters = (const unsigned char *) Alpha;

	double Freqs[20];
	double SumSum = 0;
	Log("Freqs:\n");
	for (unsigned i = 0; i < 20; ++i)
	{
		double Sum = 0;
		for (unsigned j = 0; j < 20; ++j)
			Sum += ProbMx.m_Data[Letters[i]][Letters[j]];
		Freqs[i] = Sum;
		SumSum += Sum;
		Log("%c  %7.4f\n", Letters[i], Sum);
	}
	Log("-  -------\n");
	Log("   %7.4f\n", SumSum);
	// The row sums are the letter frequencies, so together they must make 1 within feq's
	// tolerance.
	asserta(feq(SumSum, 1.0));

	Mx<int> IntMx;
	IntMx.Alloc("IntMx", 20, 20);
	// Copies the 20 letters and the terminating zero; IntMx is indexed by alphabet position 0 to
	// 19, while the matrices read from files are indexed by letter byte.
	memcpy(IntMx.m_Alpha, Alpha, 21);
	int lo = 0, hi = 0;
	for (unsigned i = 0; i < 20; ++i)
	{
		for (unsigned j = 0; j < 20; ++j)
		{
			const float Score = ScoreMx.m_Data[Letters[i]][Letters[j]];
			// The score distribution is an array over lo..hi.
			if (!(fabsf(Score) <= float(KA_MAX_SCORE)))
				Die("--computekl, score %g of %c against %c out of range -%d to +%d",
				  Score, Letters[i], Letters[j], KA_MAX_SCORE, KA_MAX_SCORE);
			// std::round sends halves away from zero: 2.5 gives 3 and -2.5 gives -3.
			const int s = int(std::round(double(Score)));
			IntMx.m_Data[i][j] = s;
			// The first cell seeds both bounds, and each later cell can only widen them.
			if ((i == 0 && j == 0) || s < lo)
				lo = s;
			if ((i == 0 && j == 0) || s > hi)
				hi = s;
		}
	}
	IntMx.LogMe(true);
	// Prob[n] holds the probability of score lo + n; with lo = -4 and hi = 11, M is 16 and score 0
	// sits at Prob[4].
	const int M = hi - lo + 1;
	Log("lo=%d, hi=%d, M=%d\n", lo, hi, M);

	double *Prob = myalloc<double>(unsigned(M), ALLOC_dpmem);
	for (int n = 0; n < M; ++n)
		Prob[n] = 0;
	for (unsigned i = 0; i < 20; ++i)
		for (unsigned j = 0; j < 20; ++j)
		{
			const int n = IntMx.m_Data[i][j] - lo;
			asserta(n >= 0 && n < M);
			Prob[n] += Freqs[i]*Freqs[j];
		}
	double SumProb = 0;
	double Expected = 0;
	for (int n = 0; n < M; ++n)
	{
		SumProb += Prob[n];
		Expected += (lo + n)*Prob[n];
	}
	asserta(feq(SumProb, 1.0));
	Log("\n");
	Log("Expected score %.3f\n", Expected);

	double Lambda, K, H;
	const int Ok = KarlinAltschul(lo, hi, Prob, Lambda, K, H);
	// Any result other than 1 from KarlinAltschul stops the run.
	asserta(Ok == 1);
	Log("\n");
	Log("Lambda %.4f, K %.4f, H %.4f\n", Lambda, K, H);
	myfree(Prob);
}
