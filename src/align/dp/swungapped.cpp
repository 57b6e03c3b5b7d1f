/*
 * Finds the best ungapped local segment, which lies on one diagonal, with two rolling rows.
 * SWUngapped also carries run lengths to locate the segment's start, while SWUngappedResum
 * rebuilds the start by summing back along the diagonal. SWUngappedSD passes SeqData to SWUngapped
 * and fills an HSP. Both engines share the four buffers that AllocSWUngapped grows and never
 * shrinks.
 */
#include "align/dp/dpwork.h"
#include "align/highscorepair.h"
#include "seq/seqdata.h"

#include <cmath>

// Two score rows and two run-length rows of their own, sized by the longer side.
static float *g_SWURow0;
static float *g_SWURow1;
static unsigned *g_SWULen0;
static unsigned *g_SWULen1;
static size_t g_SWUCapacity;

static void AllocSWUngapped(unsigned LA, unsigned LB)
{
	// One extra slot, plus 128 of slack on growth, so that slightly longer inputs later do not
	// reallocate. Old contents can be discarded because each call re-zeroes Prev.
	const size_t Needed = size_t(LA > LB ? LA : LB) + 1;
	if (Needed <= g_SWUCapacity)
		return;
	myfree(g_SWURow0);
	myfree(g_SWURow1);
	myfree(g_SWULen0);
	myfree(g_SWULen1);
	g_SWUCapacity = Needed + 128;
	g_SWURow0 = myalloc<float>(g_SWUCapacity, ALLOC_swungapped);
	g_SWURow1 = myalloc<float>(g_SWUCapacity, ALLOC_swungapped);
	g_SWULen0 = myalloc<unsigned>(g_SWUCapacity, ALLOC_swungapped);
	g_SWULen1 = myalloc<unsigned>(g_SWUCapacity, ALLOC_swungapped);
}

// Each cell carries the length of its running segment, so the start of the best one is
// known exactly: no re-summing, no tolerance.
float SWUngapped(const byte *A, unsigned LA, const byte *B, unsigned LB, float **SubstMx,
  unsigned &Loi, unsigned &Loj, unsigned &Len)
{
	AllocSWUngapped(LA, LB);
	float *Prev = g_SWURow0;
	float *Cur = g_SWURow1;
	unsigned *PrevLen = g_SWULen0;
	unsigned *CurLen = g_SWULen1;
	// A zeroed row gives row 0 a zero predecessor on every diagonal.
	for (unsigned j = 0; j <= LB; ++j)
	{
		Prev[j] = 0;
		PrevLen[j] = 0;
	}
	if (LA == 0)
		return 0;

	float Best = 0;
	unsigned Besti = 0;
	unsigned Bestj = 0;
	unsigned BestLen = 0;
	for (unsigned i = 0; i < LA; ++i)
	{
		const float *SubstRow = SubstMx[A[i]];
		for (unsigned j = 0; j < LB; ++j)
		{
			// At j == 0 the diagonal enters from the left edge with nothing before it.
			const float Before = (j == 0 ? 0 : Prev[j-1]);
			const unsigned BeforeLen = (j == 0 ? 0 : PrevLen[j-1]);
			float v = SubstRow[B[j]] + Before;
			unsigned n = BeforeLen + 1;
			// A run whose sum is 0 or below ends, with length 0, and the next cell on the diagonal
			// starts a new run.
			if (v <= 0)
			{
				v = 0;
				n = 0;
			}
			Cur[j] = v;
			CurLen[j] = n;
			// Because the test is strict, on equal scores the earliest cell in row-major order
			// wins.
			if (v > Best)
			{
				Best = v;
				Besti = i;
				Bestj = j;
				BestLen = n;
			}
		}
		// After the swap Prev holds row i, ready for row i+1.
		float *t = Prev; Prev = Cur; Cur = t;
		unsigned *tn = PrevLen; PrevLen = CurLen; CurLen = tn;
	}
	if (Best == 0)
		return 0;

	// For example, a best cell at i = 5, j = 7 with length 3 gives Loi = 3 and Loj = 5, covering
	// A[3..5] and B[5..7].
	Loi = Besti + 1 - BestLen;
	Loj = Bestj + 1 - BestLen;
	Len = BestLen;
	asserta(Besti >= Loi && Bestj >= Loj && Besti - Loi == Bestj - Loj);
	return Best;
}

// The start found by walking back along the diagonal until the sum comes within 0.001
// of the best. Exact for integer scores; kept as the reference of SWUngapped.
float SWUngappedResum(const byte *A, unsigned LA, const byte *B, unsigned LB,
  float **SubstMx, unsigned &Loi, unsigned &Loj, unsigned &Len)
{
	AllocSWUngapped(LA, LB);
	float *Prev = g_SWURow0;
	float *Cur = g_SWURow1;
	for (unsigned j = 0; j <= LB; ++j)
		Prev[j] = 0;
	if (LA == 0)
		return 0;

	float Best = 0;
	unsigned Besti = 0;
	unsigned Bestj = 0;
	for (unsigned i = 0; i < LA; ++i)
	{
		const float *SubstRow = SubstMx[A[i]];
		for (unsigned j = 0; j < LB; ++j)
		{
			float v = SubstRow[B[j]] + (j == 0 ? 0 : Prev[j-1]);
			if (v <= 0)
				v = 0;
			Cur[j] = v;
			if (v > Best)
			{
				Best = v;
				Besti = i;
				Bestj = j;
			}
		}
		float *t = Prev; Prev = Cur; Cur = t;
	}
	if (Best == 0)
		return 0;

	unsigned i2 = Besti;
	unsigned j2 = Bestj;
	float Sum = SubstMx[A[i2]][B[j2]];
	// The walk steps back along the diagonal from the best cell, adding scores until the sum is
	// within 0.001 of Best.
	while (fabsf(Sum - Best) >= 0.001f)
	{
		asserta(i2 > 0 && j2 > 0);
		--i2;
		--j2;
		Sum += SubstMx[A[i2]][B[j2]];
	}
	Loi = i2;
	Loj = j2;
	Len = Besti - Loi + 1;
	const unsigned LoA = Loi, HiA = Besti, LoB = Loj, HiB = Bestj;
	asserta(HiA >= LoA && HiB >= LoB && HiA - LoA == HiB - LoB);
	return Best;
}

unsigned SWUngappedSD(const SeqData &A, const SeqData &B, const AlnParams &AP, HSP &HSP)
{
	unsigned Loi = HSP.Loi;
	unsigned Loj = HSP.Loj;
	// Len is seeded from the HSP so that it is unchanged when SWUngapped returns 0 early. Lenj
	// equals Leni because an ungapped segment has the same length on both sides.
	unsigned Len = HSP.Leni;
	float Score = SWUngapped(A.Seq, A.L, B.Seq, B.L, AP.SubstMx, Loi, Loj, Len);
	HSP.Loi = Loi;
	HSP.Loj = Loj;
	HSP.Leni = Len;
	HSP.Lenj = Len;
	HSP.Score = Score;
	return Len;
}
