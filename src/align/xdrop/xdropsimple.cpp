// Reference form of the forward X-drop extension: full matrices of the three states,
// every cell minus infinity until computed, and a letter traceback per state. It
// computes the same cells in the same order as XDropFwdFast but reads every value
// straight from the matrices, so it checks the fast engine's row reuse and range
// bookkeeping.

#include <climits>
#include <cstdint>
#include <vector>

#include "align/dp/dp.h"
#include "align/xdrop/xdrop.h"
#include "runtime/myutils.h"

namespace
{

// File-scope matrices shared by every call, so two calls must not run at the same time.
Mx<float> g_SimpleDPM;
Mx<float> g_SimpleDPD;
Mx<float> g_SimpleDPI;
Mx<char> g_SimpleTBM;
Mx<char> g_SimpleTBD;
Mx<char> g_SimpleTBI;

} // namespace

float XDropFwdSimple(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, float X, unsigned &Leni, unsigned &Lenj, PathData &PD)
{
	asserta(LA > 0);
	asserta(LB > 0);
	asserta(AP.SubstMx != 0);
	// PD.Alloc below takes LA + LB + 128 as an unsigned count, so that sum must fit.
	if (uint64_t(LA) + LB + 128 > UINT_MAX)
		Die("XDropFwdSimple, sequences too long LA=%u, LB=%u", LA, LB);
	// A path has at most LA + LB letters plus its terminating zero; the buffer only grows.
	if (uint64_t(LA) + LB >= PD.Bytes)
		PD.Alloc(LA + LB + 128);
	PD.Start = nullptr;
	float **S = AP.SubstMx;
	// With one row or one column, only the diagonal cell at (0, 0) can end a path, so the result
	// is that score and path "M", returned even when it is not positive.
	if (LA == 1 || LB == 1)
	{
		Leni = 1;
		Lenj = 1;
		PD.Start = PD.End - 1;
		PD.Start[0] = 'M';
		return S[A[0]][B[0]];
	}
	CheckLocalPenalties(AP);
	CheckDPCells("XDropFwdSimple", LA, LB);

	const float Open = AP.GetLocalOpen();
	const float Ext = AP.GetLocalExt();
	const float NEG = XDROP_MINUS_INF;
	g_SimpleDPM.Alloc("XDropFwdSimpleDPM", LA, LB);
	g_SimpleDPD.Alloc("XDropFwdSimpleDPD", LA, LB);
	g_SimpleDPI.Alloc("XDropFwdSimpleDPI", LA, LB);
	g_SimpleTBM.Alloc("XDropFwdSimpleTBM", LA, LB);
	g_SimpleTBD.Alloc("XDropFwdSimpleTBD", LA, LB);
	g_SimpleTBI.Alloc("XDropFwdSimpleTBI", LA, LB);
	float **DPM = g_SimpleDPM.m_Data;
	float **DPD = g_SimpleDPD.m_Data;
	float **DPI = g_SimpleDPI.m_Data;
	char **TBM = g_SimpleTBM.m_Data;
	char **TBD = g_SimpleTBD.m_Data;
	char **TBI = g_SimpleTBI.m_Data;
	// Cells never computed keep minus infinity, so reads of a neighbour outside the previous row's
	// range see a dead value.
	for (unsigned i = 0; i < LA; ++i)
		for (unsigned j = 0; j < LB; ++j)
		{
			DPM[i][j] = NEG;
			DPD[i][j] = NEG;
			DPI[i][j] = NEG;
			TBM[i][j] = '?';
			TBD[i][j] = '?';
			TBI[i][j] = '?';
		}

	// Reads the left cell only when it lies in this row's range (j > Lo, which also keeps j - 1
	// from wrapping at j = 0).
	auto Get = [NEG](float **Mx, unsigned i, unsigned j, bool Inside)
	{
		return Inside ? Mx[i][j] : NEG;
	};

	float Best = S[A[0]][B[0]];
	unsigned BestI = 0, BestJ = 0;
	unsigned Lo = 0, Hi = 0;
	for (unsigned i = 0; i < LA; ++i)
	{
		// Columns of row i + 1 that receive an alive value from this row.
		std::vector<bool> Next(LB, false);
		for (unsigned j = Lo; j <= Hi; ++j)
		{
			float M = NEG;
			char TM = '?';
			if (i == 0 && j == 0)
			{
				M = Best;
				TM = 'S';
			}
			else if (i > 0 && j > 0)
			{
				const float m = DPM[i-1][j-1];
				const float d = DPD[i-1][j-1];
				const float ii = DPI[i-1][j-1];
				// Strict comparisons break ties toward M, then D.
				float P = m;
				TM = 'M';
				if (d > P)
				{
					P = d;
					TM = 'D';
				}
				if (ii > P)
				{
					P = ii;
					TM = 'I';
				}
				M = S[A[i]][B[j]] + P;
			}

			float D = NEG;
			char TD = '?';
			if (i > 0)
			{
				const float o = DPM[i-1][j] + Open;
				const float e = DPD[i-1][j] + Ext;
				// A tie between opening and extending takes the open.
				D = (o >= e ? o : e);
				TD = (o >= e ? 'M' : 'D');
			}

			float I = NEG;
			char TI = '?';
			if (!(i == 0 && j == 0))
			{
				const float o = Get(DPM, i, j - 1, j > Lo) + Open;
				const float e = Get(DPI, i, j - 1, j > Lo) + Ext;
				I = (o >= e ? o : e);
				TI = (o >= e ? 'M' : 'I');
			}

			DPM[i][j] = M;
			DPD[i][j] = D;
			DPI[i][j] = I;
			TBM[i][j] = TM;
			TBD[i][j] = TD;
			TBI[i][j] = TI;
			if (M > Best)
			{
				Best = M;
				BestI = i;
				BestJ = j;
			}

			// Uses Best after this cell's own update: with Best 10 and X 5, a cell is alive only
			// above 5.
			const float Thresh = Best - X;
			const bool AnyAlive = (M > Thresh || D > Thresh || I > Thresh);
			// An alive cell feeds the diagonal step into column j + 1 of the next row.
			if (AnyAlive && j + 1 < LB)
				Next[j + 1] = true;
			// An alive D step feeds column j of the next row.
			const float o = M + Open;
			const float e = D + Ext;
			if ((o >= e ? o : e) > Thresh)
				Next[j] = true;
			if (j == Hi && j + 1 < LB)
			{
				const float io = M + Open;
				const float ie = I + Ext;
				if ((io >= ie ? io : ie) > Thresh)
					++Hi;
			}
		}

		unsigned NextLo = UINT_MAX;
		unsigned NextHi = 0;
		for (unsigned j = 0; j < LB; ++j)
			if (Next[j])
			{
				if (NextLo == UINT_MAX)
					NextLo = j;
				NextHi = j;
			}
		// No alive value reaches the next row, so the run ends.
		if (NextLo == UINT_MAX)
			break;
		// The range of the next row starts no further left than this one's.
		asserta(NextLo >= Lo);
		Lo = NextLo;
		Hi = NextHi;
	}

	// Here PD.Start is still null from above, so there is no path.
	if (Best <= 0)
	{
		Leni = 0;
		Lenj = 0;
		return 0;
	}

	// Letter traceback through the three state matrices.
	char *p = PD.End;
	*p = 0;
	// Walks back from M at the best cell, writing letters right to left so the path reads forward
	// from p; 'S' marks the fixed cell (0, 0).
	unsigned i = BestI;
	unsigned j = BestJ;
	char State = 'M';
	for (;;)
	{
		*--p = State;
		if (State == 'M')
		{
			const char T = TBM[i][j];
			if (T == 'S')
				break;
			asserta(i > 0 && j > 0);
			--i;
			--j;
			State = T;
		}
		else if (State == 'D')
		{
			const char T = TBD[i][j];
			asserta(i > 0 && (T == 'M' || T == 'D'));
			--i;
			State = T;
		}
		else
		{
			const char T = TBI[i][j];
			asserta(j > 0 && (T == 'M' || T == 'I'));
			--j;
			State = T;
		}
		asserta(State == 'M' || State == 'D' || State == 'I');
	}
	PD.Start = p;
	// The path starts at (0, 0), so the lengths are the best cell's coordinates plus one.
	Leni = BestI + 1;
	Lenj = BestJ + 1;
	return Best;
}
