#include "align/dp/dpwork.h"

float ViterbiWaveBand(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned DiagLo, unsigned DiagHi, const AlnParams &AP, PathData &Path)
{
	if (LA == 0 || LB == 0 || uint64_t(LA)*uint64_t(LB) > DP_MAX_CELLS)
		return ViterbiFastBand(A, LA, B, LB, DiagLo, DiagHi, AP, Path);
	// The band must hold both corner cells, as ViterbiFastBand asks; diagonals beyond
	// the matrix's, 1 to LA + LB - 1, hold no cell and are dropped.
	asserta(DiagLo <= LA && DiagLo <= LB && DiagHi >= LA && DiagHi >= LB);
	if (DiagLo < 1)
		DiagLo = 1;
	if (uint64_t(DiagHi) > uint64_t(LA) + uint64_t(LB) - 1)
		DiagHi = unsigned(uint64_t(LA) + uint64_t(LB) - 1);
	const DPKernel K = ChooseDPKernel(A, LA, LB);
	// A narrow band wastes most lanes of a strip of rows (each runs the band's width and
	// twice the lane count of steps), while a row of it fits one vector.
	if (K == DPK_AVX512 && DiagHi - DiagLo < VITERBI_BAND_ROWS_MAX_WIDTH)
		return ViterbiBandRowsAVX512(A, LA, B, LB, DiagLo, DiagHi, AP, Path);
	char State = '?';
	float Score = 0;
	switch (K)
	{
	case DPK_SSE2: Score = ViterbiWaveBandSSE2(A, LA, B, LB, DiagLo, DiagHi, AP, State); break;
	case DPK_AVX2: Score = ViterbiWaveBandAVX2(A, LA, B, LB, DiagLo, DiagHi, AP, State); break;
	case DPK_AVX512: Score = ViterbiWaveBandAVX512(A, LA, B, LB, DiagLo, DiagHi, AP, State); break;
	default: return ViterbiFastBand(A, LA, B, LB, DiagLo, DiagHi, AP, Path);
	}
	TBWaveAccess TB = { g_DPWave.TB, g_DPWave.Bottom, g_DPWave.W, g_DPWave.Steps, LA };
	TraceBackBitT(TB, LA, LB, State, Path);
	return Score;
}
