#include "align/dp/dpwork.h"

// The plain form of the global engine: rows of A top to bottom, columns of B left to
// right, one traceback byte per cell in g_TBBit. The vector kernels compute the same
// values by the same additions in another cell order and must agree with it bit for bit.
float ViterbiFastScalar(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, PathData &Path)
{
	AllocTBBit(LA, LB);
	float *MRow = g_DPRowM;
	float *DRow = g_DPRowD;
	MRow[-1] = MINUS_INFINITY;
	for (unsigned j = 0; j <= LB; ++j)
	{
		MRow[j] = MINUS_INFINITY;
		DRow[j] = MINUS_INFINITY;
	}

	byte **TB = g_TBBit.m_Data;
	float *const *SubstMx = AP.SubstMx;
	float Mdiag = 0;
	float I = MINUS_INFINITY;
	for (unsigned i = 0; i < LA; ++i)
	{
		const float *SubstRow = SubstMx[A[i]];
		byte *TBRow = TB[i];
		const float OpenI = (i == 0 ? AP.OpenAL : AP.OpenA);
		const float ExtI = (i == 0 ? AP.ExtAL : AP.ExtA);
		float OpenD = AP.OpenBL;
		float ExtD = AP.ExtBL;
		I = MINUS_INFINITY;
		for (unsigned j = 0; j < LB; ++j)
		{
			const float D = DRow[j];
			float Pred = D;
			byte Bits = TB_PRED_D;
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
			const float M = Pred + SubstRow[B[j]];

			const float DExt = D + ExtD;
			const float DOpen = Mdiag + OpenD;
			if (DOpen >= DExt)
			{
				DRow[j] = DOpen;
				Bits |= TB_OPEN_D;
			}
			else
				DRow[j] = DExt;

			const float IExt = I + ExtI;
			const float IOpen = Mdiag + OpenI;
			if (IOpen >= IExt)
			{
				I = IOpen;
				Bits |= TB_OPEN_I;
			}
			else
				I = IExt;

			Mdiag = MRow[j];
			MRow[j] = M;
			TBRow[j] = Bits;
			OpenD = AP.OpenB;
			ExtD = AP.ExtB;
		}

		// Right-end D state: A[i] after all of B, opened from M(i-1, LB-1).
		const float DOpen = Mdiag + AP.OpenBR;
		const float DExt = DRow[LB] + AP.ExtBR;
		if (DOpen >= DExt)
		{
			DRow[LB] = DOpen;
			TBRow[LB] = TB_OPEN_D;
		}
		else
		{
			DRow[LB] = DExt;
			TBRow[LB] = 0;
		}
		Mdiag = MINUS_INFINITY;
	}

	// Right-end I state along the bottom: B[j] after all of A. Ties extend here.
	byte *TBBottom = TB[LA];
	TBBottom[0] = 0;
	TBBottom[LB] = 0;
	I = MINUS_INFINITY;
	for (unsigned j = 1; j < LB; ++j)
	{
		const float IOpen = MRow[j-1] + AP.OpenAR;
		const float IExt = I + AP.ExtAR;
		if (IOpen > IExt)
		{
			TBBottom[j] = TB_OPEN_I;
			I = IOpen;
		}
		else
		{
			TBBottom[j] = 0;
			I = IExt;
		}
	}

	char State = 'M';
	const float Score = ChooseGlobalEnd(MRow[LB-1], DRow[LB], I, State);
	TraceBackBit(LA, LB, State, Path);
	return Score;
}

void TraceBackBit(unsigned LA, unsigned LB, char State, PathData &Path)
{
	TBFullAccess TB = { g_TBBit.m_Data };
	TraceBackBitT(TB, LA, LB, State, Path);
}

static float ViterbiWave(DPKernel K, const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, PathData &Path)
{
	char State = '?';
	float Score = 0;
	switch (K)
	{
	case DPK_SSE2: Score = ViterbiWaveSSE2(A, LA, B, LB, AP, State); break;
	case DPK_AVX2: Score = ViterbiWaveAVX2(A, LA, B, LB, AP, State); break;
	case DPK_AVX512: Score = ViterbiWaveAVX512(A, LA, B, LB, AP, State); break;
	default: asserta(false);
	}
	TBWaveAccess TB = { g_DPWave.TB, g_DPWave.Bottom, g_DPWave.W, g_DPWave.Steps, LA };
	TraceBackBitT(TB, LA, LB, State, Path);
	return Score;
}

float ViterbiFast(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, PathData &Path)
{
	CheckDPCells("ViterbiFast", LA, LB);
	if (LA == 0 || LB == 0)
		return AlignEmptySide(LA, LB, AP, Path);
	DPKernel K = ChooseDPKernel(A, LA, LB);
	if (K == DPK_Scalar)
		return ViterbiFastScalar(A, LA, B, LB, AP, Path);
	return ViterbiWave(K, A, LA, B, LB, AP, Path);
}
