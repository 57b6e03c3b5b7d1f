#include "align/dp/dpwork.h"

#include <climits>
#include <string>

// Exhaustive reference: every path from (0, 0) to (LA, LB) that never puts a D next to
// an I, scored by ScorePath. The enumeration reports through a plain function, so the
// state of the current call is file-wide (one call at a time, like the rest of the
// work area).

static Mx<float> g_BruteM;
static Mx<float> g_BruteD;
static Mx<float> g_BruteI;

void GetBruteMxs(Mx<float> **M, Mx<float> **D, Mx<float> **I)
{
	*M = &g_BruteM;
	*D = &g_BruteD;
	*I = &g_BruteI;
}

namespace
{

struct BruteCall
{
	const byte *A;
	unsigned LA;
	const byte *B;
	unsigned LB;
	unsigned DiagLo;
	unsigned DiagHi;
	const AlnParams *AP;
	float BestScore;
	std::string BestPath;
};

BruteCall g_Brute;

void OnBrutePath(const std::string &Path, bool Complete)
{
	const BruteCall &c = g_Brute;
	if (c.DiagLo != UINT_MAX)
	{
		unsigned Lo, Hi;
		GetPathDiagRange(c.LA, c.LB, Path.c_str(), Lo, Hi);
		if (Lo != UINT_MAX && (Lo < c.DiagLo || Hi > c.DiagHi))
			return;
	}
	const float Score = ScorePath(c.A, c.LA, c.B, c.LB, *c.AP, Path.c_str());
	if (!Path.empty())
	{
		unsigned M, D, I;
		GetPathCounts(Path.c_str(), M, D, I);
		const unsigned i = M + D;
		const unsigned j = M + I;
		Mx<float> &Best = (Path.back() == 'M' ? g_BruteM : (Path.back() == 'D' ? g_BruteD : g_BruteI));
		if (Score > Best.m_Data[i][j])
			Best.m_Data[i][j] = Score;
	}
	if (Complete && Score > g_Brute.BestScore)
	{
		g_Brute.BestScore = Score;
		g_Brute.BestPath = Path;
	}
}

} // namespace

float ViterbiBrute(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned DiagLo, unsigned DiagHi, const AlnParams &AP, PathData &Path)
{
	g_BruteM.Alloc("BruteM", LA + 1, LB + 1);
	g_BruteD.Alloc("BruteD", LA + 1, LB + 1);
	g_BruteI.Alloc("BruteI", LA + 1, LB + 1);
	for (unsigned i = 0; i <= LA; ++i)
	{
		for (unsigned j = 0; j <= LB; ++j)
		{
			g_BruteM.m_Data[i][j] = MINUS_INFINITY;
			g_BruteD.m_Data[i][j] = MINUS_INFINITY;
			g_BruteI.m_Data[i][j] = MINUS_INFINITY;
		}
	}

	g_Brute.A = A;
	g_Brute.LA = LA;
	g_Brute.B = B;
	g_Brute.LB = LB;
	g_Brute.DiagLo = DiagLo;
	g_Brute.DiagHi = DiagHi;
	g_Brute.AP = &AP;
	g_Brute.BestScore = MINUS_INFINITY;
	g_Brute.BestPath.clear();
	EnumPaths(LA, LB, true, OnBrutePath);

	const std::string &Best = g_Brute.BestPath;
	GrowPathForTraceBack(Path, LA, LB);
	char *p = Path.End - Best.size();
	for (size_t k = 0; k < Best.size(); ++k)
		p[k] = Best[k];
	*Path.End = 0;
	Path.Start = p;
	return g_Brute.BestScore;
}
