/*
 * Computes the same local score and tie rules as SWFast's scalar form, but stores no traceback. A
 * single interleaved row holds M at 2j and D at 2j + 1; AllocSWFastNTB grows it, and SWFastNTB
 * resets it on each call.
 */
#include "align/dp/dpwork.h"

// Score-only local alignment: the recurrence of SWFast without traceback, over one
// row holding M and D of each column side by side.
static float *g_NTBRow;
static unsigned g_NTBCapacity;

// The old row is freed, not copied, which is enough because SWFastNTB resets every value it uses.
// The 128 extra columns mean slightly longer B sequences reuse the buffer.
void AllocSWFastNTB(unsigned LB)
{
	if (LB <= g_NTBCapacity && g_NTBRow != nullptr)
		return;
	myfree(g_NTBRow);
	g_NTBCapacity = LB + 128;
	g_NTBRow = myalloc<float>(2*(size_t(g_NTBCapacity) + 1), ALLOC_swfastntb);
}

float SWFastNTB(const byte *A, unsigned LA, const byte *B, unsigned LB, const AlnParams &AP)
{
	CheckDPCells("SWFastNTB", LA, LB);
	if (LA == 0 || LB == 0)
		return 0;
	AllocSWFastNTB(LB);
	const float Open = AP.GetLocalOpen();
	const float Ext = AP.GetLocalExt();
	float *Row = g_NTBRow;
	for (unsigned j = 0; j <= LB; ++j)
	{
		Row[2*j] = MINUS_INFINITY;
		Row[2*j+1] = MINUS_INFINITY;
	}

	float *const *SubstMx = AP.SubstMx;
	float Best = 0;
	float Mdiag = 0;
	for (unsigned i = 0; i < LA; ++i)
	{
		const float *SubstRow = SubstMx[A[i]];
		float I = MINUS_INFINITY;
		for (unsigned j = 0; j < LB; ++j)
		{
			const float D = Row[2*j+1];
			float Pred = D;
			if (!(D > Mdiag))
				Pred = Mdiag;
			if (I > Pred)
				Pred = I;
			// A predecessor of 0 or less restarts the path with a score of 0, the same as TB_START
			// in SWFast.
			if (Pred <= 0)
				Pred = 0;
			const float M = Pred + SubstRow[B[j]];
			if (M > Best)
				Best = M;
			const float GapOpen = Mdiag + Open;
			const float DExt = D + Ext;
			Row[2*j+1] = (GapOpen >= DExt ? GapOpen : DExt);
			const float IExt = I + Ext;
			I = (GapOpen >= IExt ? GapOpen : IExt);
			// The old M is read before it is overwritten, because it becomes the next column's
			// diagonal.
			Mdiag = Row[2*j];
			Row[2*j] = M;
		}
		Mdiag = MINUS_INFINITY;
	}
	return Best;
}
