/*
 * Finds the best-scoring local alignment and its path. SWFast asks ChooseDPKernel for a kernel.
 * The kernel is either a vector SWWave form, which fills g_DPWave, or the scalar form, which fills
 * g_TBBit. SWFast then walks back from the best cell through the matching byte layout. The walk
 * must come before any other engine call reuses those shared buffers. SWFastAP reads and writes an
 * HSP through SWFast.
 */
#include "align/dp/dpwork.h"
#include "align/highscorepair.h"
#include "seq/seqdata.h"

// The plain form of the local engine over g_TBBit; the vector kernels must agree with
// it bit for bit. Returns the best cell through Besti/Bestj (0-based) and the best
// score, 0 when no cell is positive.
static float SWFastScalarCells(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, unsigned &Besti, unsigned &Bestj)
{
	AllocTBBit(LA, LB);
	const float Open = AP.GetLocalOpen();
	const float Ext = AP.GetLocalExt();
	float *MRow = g_DPRowM;
	float *DRow = g_DPRowD;
	// Index -1 of MRow is written, so the row must be usable one place before column 0.
	MRow[-1] = MINUS_INFINITY;
	for (unsigned j = 0; j <= LB; ++j)
	{
		MRow[j] = MINUS_INFINITY;
		DRow[j] = MINUS_INFINITY;
	}

	byte **TB = g_TBBit.m_Data;
	float *const *SubstMx = AP.SubstMx;
	float Best = 0;
	Besti = UINT_MAX;
	Bestj = UINT_MAX;
	float Mdiag = 0;
	for (unsigned i = 0; i < LA; ++i)
	{
		const float *SubstRow = SubstMx[A[i]];
		byte *TBRow = TB[i];
		float I = MINUS_INFINITY;
		for (unsigned j = 0; j < LB; ++j)
		{
			const float D = DRow[j];
			float Pred = D;
			byte Bits = TB_PRED_D;
			// On a tie, M is kept over D, and D over I, because only a strictly larger value
			// replaces the predecessor.
			if (!(D > Mdiag))
			{
				Pred = Mdiag;
				Bits = 0;
			}
			if (I > Pred)
			{
				Pred = I;
				Bits = TB_PRED_I;
			}
			// A predecessor of 0 or less restarts the path at this cell, and TB_START replaces the
			// predecessor bits. Example: Pred -3 with substitution 5 gives M = 5, not 2.
			if (Pred <= 0)
			{
				Pred = 0;
				Bits = TB_START;
			}
			const float M = Pred + SubstRow[B[j]];
			// Only a strictly larger M moves the best cell, so the first cell in row order keeps a
			// tie. If no M is positive, Best stays 0.
			if (M > Best)
			{
				Best = M;
				Besti = i;
				Bestj = j;
			}

			const float GapOpen = Mdiag + Open;
			const float DExt = D + Ext;
			if (GapOpen >= DExt)
			{
				DRow[j] = GapOpen;
				Bits |= TB_OPEN_D;
			}
			else
				DRow[j] = DExt;

			const float IExt = I + Ext;
			if (GapOpen >= IExt)
			{
				I = GapOpen;
				Bits |= TB_OPEN_I;
			}
			else
				I = IExt;

			// The previous row's M at column j is read before it is overwritten, because it is the
			// next column's diagonal.
			Mdiag = MRow[j];
			MRow[j] = M;
			TBRow[j] = Bits;
		}
		Mdiag = MINUS_INFINITY;
	}
	return Best;
}

void TraceBackBitSW(unsigned LA, unsigned LB, unsigned Besti, unsigned Bestj,
  unsigned &Leni, unsigned &Lenj, PathData &Path)
{
	TBFullAccess TB = { g_TBBit.m_Data };
	TraceBackBitSWT(TB, LA, LB, Besti, Bestj, Leni, Lenj, Path);
}

float SWFast(const byte *A, unsigned LA, const byte *B, unsigned LB, const AlnParams &AP,
  unsigned &Loi, unsigned &Loj, unsigned &Leni, unsigned &Lenj, PathData &Path)
{
	CheckDPCells("SWFast", LA, LB);
	Leni = 0;
	Lenj = 0;
	if (LA == 0 || LB == 0)
		return 0;

	unsigned Besti = UINT_MAX;
	unsigned Bestj = UINT_MAX;
	float Best = 0;
	DPKernel K = ChooseDPKernel(A, LA, LB);
	switch (K)
	{
	case DPK_SSE2: Best = SWWaveSSE2(A, LA, B, LB, AP, Besti, Bestj); break;
	case DPK_AVX2: Best = SWWaveAVX2(A, LA, B, LB, AP, Besti, Bestj); break;
	case DPK_AVX512: Best = SWWaveAVX512(A, LA, B, LB, AP, Besti, Bestj); break;
	default: Best = SWFastScalarCells(A, LA, B, LB, AP, Besti, Bestj); break;
	}
	// A score of 0 means there is no positive cell. Leni and Lenj stay 0, and Loi, Loj and Path
	// are left unchanged.
	if (Best == 0)
		return 0;

	// The traceback takes the 1-based end. Example: Besti 9 with Leni 4 gives Loi = 10 - 4 = 6.
	if (K == DPK_Scalar)
		TraceBackBitSW(LA, LB, Besti + 1, Bestj + 1, Leni, Lenj, Path);
	else
	{
		TBWaveAccess TB = { g_DPWave.TB, g_DPWave.Bottom, g_DPWave.W, g_DPWave.Steps, LA };
		TraceBackBitSWT(TB, LA, LB, Besti + 1, Bestj + 1, Leni, Lenj, Path);
	}
	asserta(Besti + 1 >= Leni);
	asserta(Bestj + 1 >= Lenj);
	Loi = Besti + 1 - Leni;
	Loj = Bestj + 1 - Lenj;
	return Best;
}

void SWFastAP(const SeqData &A, const SeqData &B, const AlnParams &AP, HSP &HSP,
  PathData &Path)
{
	// Loi and Loj start from the HSP, so a zero score writes them back unchanged.
	unsigned Loi = HSP.Loi;
	unsigned Loj = HSP.Loj;
	unsigned Leni = 0;
	unsigned Lenj = 0;
	float Score = SWFast(A.Seq, A.L, B.Seq, B.L, AP, Loi, Loj, Leni, Lenj, Path);
	HSP.Loi = Loi;
	HSP.Loj = Loj;
	HSP.Leni = Leni;
	HSP.Lenj = Lenj;
	HSP.Score = Score;
}
