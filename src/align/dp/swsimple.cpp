#include "align/dp/dpwork.h"
#include "align/highscorepair.h"
#include "align/substmx.h"
#include "seq/seqdata.h"

// Reference local engine: full prefix matrices with letter tracebacks (M, D, I, and S
// where the alignment starts). Scores with the program-wide matrix g_SubstMx; the same
// recurrences and tie rules as SWFast.

static Mx<float> g_SWSimpleDPM;
static Mx<float> g_SWSimpleDPD;
static Mx<float> g_SWSimpleDPI;
static Mx<char> g_SWSimpleTBM;
static Mx<char> g_SWSimpleTBD;
static Mx<char> g_SWSimpleTBI;

void GetSWSimpleMxs(Mx<float> **M, Mx<float> **D, Mx<float> **I)
{
	*M = &g_SWSimpleDPM;
	*D = &g_SWSimpleDPD;
	*I = &g_SWSimpleDPI;
}

float SWSimple(const byte *A, unsigned LA, const byte *B, unsigned LB, const AlnParams &AP,
  unsigned &Loi, unsigned &Loj, unsigned &Leni, unsigned &Lenj, PathData &Path)
{
	CheckDPCells("SWSimple", LA, LB);
	Leni = 0;
	Lenj = 0;
	// On an empty side the score is 0 and both lengths are 0, while Loi, Loj and Path are left as
	// they were.
	if (LA == 0 || LB == 0)
		return 0;
	float **SubstMx = GetSubstMx();
	const float Open = AP.GetLocalOpen();
	const float Ext = AP.GetLocalExt();

	g_SWSimpleDPM.Alloc("SWSimpleDPM", LA + 1, LB + 1);
	g_SWSimpleDPD.Alloc("SWSimpleDPD", LA + 1, LB + 1);
	g_SWSimpleDPI.Alloc("SWSimpleDPI", LA + 1, LB + 1);
	g_SWSimpleTBM.Alloc("SWSimpleTBM", LA + 1, LB + 1);
	g_SWSimpleTBD.Alloc("SWSimpleTBD", LA + 1, LB + 1);
	g_SWSimpleTBI.Alloc("SWSimpleTBI", LA + 1, LB + 1);
	float **M = g_SWSimpleDPM.m_Data;
	float **D = g_SWSimpleDPD.m_Data;
	float **I = g_SWSimpleDPI.m_Data;
	char **TBM = g_SWSimpleTBM.m_Data;
	char **TBD = g_SWSimpleTBD.m_Data;
	char **TBI = g_SWSimpleTBI.m_Data;
	for (unsigned i = 0; i <= LA; ++i)
	{
		for (unsigned j = 0; j <= LB; ++j)
		{
			M[i][j] = MINUS_INFINITY;
			D[i][j] = MINUS_INFINITY;
			I[i][j] = MINUS_INFINITY;
			TBM[i][j] = '?';
			TBD[i][j] = '?';
			TBI[i][j] = '?';
		}
	}
	M[0][0] = 0;

	float Best = 0;
	unsigned Besti = 0;
	unsigned Bestj = 0;
	for (unsigned i = 0; i <= LA; ++i)
	{
		for (unsigned j = 0; j <= LB; ++j)
		{
			if (i > 0 && j > 0)
			{
				const float d = D[i-1][j-1];
				const float m = M[i-1][j-1];
				const float g = I[i-1][j-1];
				float Pred = d;
				char c = 'D';
				if (!(d > m))
				{
					Pred = m;
					c = 'M';
				}
				if (g > Pred)
				{
					Pred = g;
					c = 'I';
				}
				// A predecessor at or below 0 is dropped in favour of a fresh start; this includes
				// the minus infinity found on the borders. For example, a predecessor of -2 with a
				// substitution score of 5 gives M = 5, not 3, and c = 'S' marks that cell as the
				// start for the traceback.
				if (Pred <= 0)
				{
					Pred = 0;
					c = 'S';
				}
				M[i][j] = Pred + SubstMx[A[i-1]][B[j-1]];
				TBM[i][j] = c;
				if (M[i][j] > Best)
				{
					Best = M[i][j];
					Besti = i;
					Bestj = j;
				}
			}
			if (i > 0 && j < LB)
			{
				const float o = M[i-1][j] + Open;
				const float e = D[i-1][j] + Ext;
				D[i][j] = (o >= e ? o : e);
				TBD[i][j] = (o >= e ? 'M' : 'D');
			}
			if (j > 0 && i < LA)
			{
				const float o = M[i][j-1] + Open;
				const float e = I[i][j-1] + Ext;
				I[i][j] = (o >= e ? o : e);
				TBI[i][j] = (o >= e ? 'M' : 'I');
			}
		}
	}
	// Best stays 0 when no M cell is positive, and then Path, Loi and Loj are left untouched.
	if (Best == 0)
		return 0;

	GrowPathForTraceBack(Path, LA, LB);
	char *p = Path.End;
	*p = 0;
	unsigned i = Besti;
	unsigned j = Bestj;
	// Best was only ever taken from M cells, so the walk back begins in M.
	char State = 'M';
	for (;;)
	{
		// Each step writes the current letter and then moves. For example, from (3,3), TBM 'M'
		// leads to (2,2), whose TBM is 'S'. That writes "MM" and stops with Loi = Loj = 1 and Leni
		// = 2.
		if (State == 'S' || i == 0 || j == 0)
			break;
		char Next = '?';
		switch (State)
		{
		case 'M': Next = TBM[i][j]; --i; --j; break;
		case 'D': Next = TBD[i][j]; --i; break;
		case 'I': Next = TBI[i][j]; --j; break;
		default: asserta(false);
		}
		*--p = State;
		State = Next;
	}
	Path.Start = p;
	Loi = i;
	Loj = j;
	asserta(Besti >= Loi);
	asserta(Bestj >= Loj);
	Leni = Besti - Loi;
	Lenj = Bestj - Loj;
	return Best;
}

void SWSimpleSD(const SeqData &A, const SeqData &B, const AlnParams &AP, HSP &HSP,
  PathData &Path)
{
	// These are seeded from the HSP so that an early zero return keeps the HSP's start.
	unsigned Loi = HSP.Loi;
	unsigned Loj = HSP.Loj;
	unsigned Leni = 0;
	unsigned Lenj = 0;
	float Score = SWSimple(A.Seq, A.L, B.Seq, B.L, AP, Loi, Loj, Leni, Lenj, Path);
	HSP.Loi = Loi;
	HSP.Loj = Loj;
	HSP.Leni = Leni;
	HSP.Lenj = Lenj;
	HSP.Score = Score;
}
