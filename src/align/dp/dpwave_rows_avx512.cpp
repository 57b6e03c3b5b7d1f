// The banded global engine for bands of at most 16 diagonals, a row at a time in one
// AVX-512 vector, chosen at run time only on processors with AVX-512 F, BW and VL.
//
// Lane k of row i is cell (i, c0 + k), c0 = i + DiagLo - LA, so the lanes of a row are
// the band's diagonals and
//   M(i-1, j-1) is lane k of the previous row,
//   D(i-1, j)   is lane k+1 of the previous row,
//   I(i, j-1)   is lane k-1 of this row.
// The I chain along the row, I(k) = max(IOpen(k), I(k-1) + ExtI), is solved by passes
// over the whole vector until no lane changes: the values only grow from pass to pass,
// each pass makes one more lane final, and at the end every lane holds the value
// ViterbiFastBand computes, by the same addition and comparison from the same final
// neighbour. Every other value is made by its additions and comparisons too, and every
// choice by its comparison (a value taken with Max is the one the comparison selects,
// as in the wavefront kernels: no state is NaN or -0). The traceback bytes are the ones
// it stores, its guard bytes included, kept per row at lanes -1 to 16.

#include "align/dp/dpwork.h"

// GCC's AVX-512 headers start some intrinsics from an undefined register, which it
// reports as a use of an uninitialised value (clang knows no -Wmaybe-uninitialized).
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

namespace
{

// Bytes kept per row: lane k at k + 1, for k from -1 (the left guard) to 16.
const size_t ROW_TB_BYTES = 32;

struct TBRowsAccess
{
	const byte *TB;
	const byte *Bottom;
	unsigned LA;
	int64_t C0;		// c0 of row 0
	byte operator()(unsigned i, unsigned j) const
	{
		if (i == LA)
			return Bottom[j];
		const int64_t k = int64_t(j) - (C0 + int64_t(i));
		asserta(k >= -1 && k <= 16);
		return TB[size_t(i)*ROW_TB_BYTES + size_t(k + 1)];
	}
};

inline __m128i Bits(__mmask16 m, byte b)
{
	return _mm_maskz_mov_epi8(m, _mm_set1_epi8(char(b)));
}

// Lane k takes lane k - S; the lanes below S take Fill.
template<int S> inline __m512 ShiftUp(__m512 v, __m512 Fill)
{
	return _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(v),
	  _mm512_castps_si512(Fill), 16 - S));
}

// The I chain's sums are exact when every value is a multiple of 2^-8 of magnitude at
// most 2^14, or at most -2^60, and the extension a multiple of 2^-8 of magnitude at
// most 2^8: a value x plus up to 15 extensions e then needs at most 23 bits, or stays
// x, so adding e s times one at a time gives x + s x e, and so does adding s x e (itself
// exact) once. Minus infinity is such a value.
const float EXACT_MAX = 16384.0f;
const float EXACT_HUGE = -1152921504606846976.0f;	// -2^60
const float EXACT_EXT_MAX = 256.0f;

inline bool ExactSums(__m512 v)
{
	const __m512 Grid = _mm512_roundscale_ps(v, (8 << 4) | _MM_FROUND_TO_NEAREST_INT |
	  _MM_FROUND_NO_EXC);
	const __mmask16 OnGrid = _mm512_cmp_ps_mask(Grid, v, _CMP_EQ_OQ);
	const __mmask16 Small = _mm512_cmp_ps_mask(_mm512_abs_ps(v), _mm512_set1_ps(EXACT_MAX),
	  _CMP_LE_OQ);
	const __mmask16 Huge = _mm512_cmp_ps_mask(v, _mm512_set1_ps(EXACT_HUGE), _CMP_LE_OQ);
	return __mmask16(OnGrid & (Small | Huge)) == __mmask16(0xffff);
}

bool ExactExt(float e)
{
	if (!(e >= -EXACT_EXT_MAX && e <= EXACT_EXT_MAX))
		return false;
	const float Scaled = e*256.0f;
	return Scaled == float(int64_t(Scaled));
}

} // namespace

float ViterbiBandRowsAVX512(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned DiagLo, unsigned DiagHi, const AlnParams &AP, PathData &Path)
{
	// Both corner cells in the band: DiagLo <= LA, LB <= DiagHi, so c0 of row 0 is in
	// [-15, 0] and of the last row at most LB - 1.
	asserta(LA > 0 && LB > 0 && DiagLo <= DiagHi && DiagHi - DiagLo < 16);
	asserta(DiagLo <= LA && DiagLo <= LB && DiagHi >= LA && DiagHi >= LB);
	const int64_t C0 = int64_t(DiagLo) - int64_t(LA);
	const int64_t Width = int64_t(DiagHi) - int64_t(DiagLo) + 1;

	DPWaveStore &St = g_DPWave;
	byte *TB = GrowDPBytes(St.TB, St.TBCapacity, size_t(LA)*ROW_TB_BYTES);
	byte *Bottom = GrowDPBytes(St.Bottom, St.BottomCapacity, size_t(LB) + 1);

	// Profile rows S[a][B[j]] of the letters of A, usable at columns [-16, LB + 16).
	int Slot[256];
	for (unsigned c = 0; c < 256; ++c)
		Slot[c] = -1;
	unsigned Distinct = 0;
	for (unsigned i = 0; i < LA; ++i)
		if (Slot[A[i]] < 0)
			Slot[A[i]] = int(Distinct++);
	const size_t ProfStride = size_t(LB) + 32;
	float *Prof = GrowDPFloats(St.Prof, St.ProfCapacity, 0, size_t(Distinct)*ProfStride);
	for (unsigned c = 0; c < 256; ++c)
	{
		if (Slot[c] < 0)
			continue;
		float *Row = Prof + size_t(Slot[c])*ProfStride;
		const float *SubstRow = AP.SubstMx[c];
		for (unsigned x = 0; x < 16; ++x)
			Row[x] = Row[size_t(LB) + 16 + x] = 0;
		for (unsigned j = 0; j < LB; ++j)
			Row[16 + j] = SubstRow[B[j]];
	}

	const __m512 NegInf = _mm512_set1_ps(MINUS_INFINITY);
	const __m512 OpenB = _mm512_set1_ps(AP.OpenB);
	const __m512 ExtB = _mm512_set1_ps(AP.ExtB);
	const __m512 OpenBL = _mm512_set1_ps(AP.OpenBL);
	const __m512 ExtBL = _mm512_set1_ps(AP.ExtBL);
	const __m512i LaneIdx = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
	  14, 15);

	// Row -1: the M "before" cell (0, 0), at column -1, is 0.
	__m512 PM = _mm512_mask_mov_ps(NegInf, __mmask16(1u << unsigned(-C0)), _mm512_setzero_ps());
	__m512 PD = NegInf;
	float DLB = MINUS_INFINITY;
	alignas(64) float Buf[32];
	for (unsigned x = 16; x < 32; ++x)
		Buf[x] = MINUS_INFINITY;

	const bool ExtExact[2] = { ExactExt(AP.ExtAL), ExactExt(AP.ExtA) };

	int64_t c0 = C0;
	int64_t Startj = 0;
	for (unsigned i = 0; i < LA; ++i, ++c0)
	{
		Startj = (c0 < 0 ? 0 : c0);
		const int64_t Endj = (c0 + Width < int64_t(LB) ? c0 + Width : int64_t(LB));
		// Lanes Startj - c0 to Endj - c0 - 1 hold the row's band.
		const __m512i Idx = _mm512_add_epi32(LaneIdx, _mm512_set1_epi32(int(c0)));
		const __mmask16 Live = _mm512_cmpge_epi32_mask(Idx, _mm512_set1_epi32(int(Startj))) &
		  _mm512_cmplt_epi32_mask(Idx, _mm512_set1_epi32(int(Endj)));
		const __mmask16 Col0 = _mm512_cmpeq_epi32_mask(Idx, _mm512_setzero_si512());

		const __m512 Sc = _mm512_loadu_ps(Prof + size_t(Slot[A[i]])*ProfStride + (16 + c0));
		const __m512 OpenI = _mm512_set1_ps(i == 0 ? AP.OpenAL : AP.OpenA);
		const __m512 ExtI = _mm512_set1_ps(i == 0 ? AP.ExtAL : AP.ExtA);
		const __m512 OpenD = _mm512_mask_mov_ps(OpenB, Col0, OpenBL);
		const __m512 ExtD = _mm512_mask_mov_ps(ExtB, Col0, ExtBL);

		const __m512 Mdiag = PM;
		// Lane k takes lane k + 1 of the previous row; the top lane, beyond the band,
		// minus infinity.
		const __m512 DPrev = _mm512_castsi512_ps(_mm512_alignr_epi32(
		  _mm512_castps_si512(NegInf), _mm512_castps_si512(PD), 1));

		const __mmask16 C1 = _mm512_cmp_ps_mask(DPrev, Mdiag, _CMP_GT_OQ);
		const __m512 Pred1 = _mm512_max_ps(DPrev, Mdiag);

		const __m512 IOpen = _mm512_add_ps(Mdiag, OpenI);
		__m512 I = _mm512_mask_mov_ps(NegInf, Live, IOpen);
		if (ExtExact[i == 0 ? 0 : 1] && ExactSums(I))
		{
			// Every sum of the chain is exact, so ExtI added s times is s x ExtI added
			// once, and the chain is solved in doubling steps: after the step of shift
			// s, lane k holds the best over lanes k - 2s + 1 to k.
			const float e = (i == 0 ? AP.ExtAL : AP.ExtA);
			if (Width > 1)
				I = _mm512_mask_max_ps(NegInf, Live, I, _mm512_add_ps(ShiftUp<1>(I, NegInf),
				  _mm512_set1_ps(e)));
			if (Width > 2)
				I = _mm512_mask_max_ps(NegInf, Live, I, _mm512_add_ps(ShiftUp<2>(I, NegInf),
				  _mm512_set1_ps(2*e)));
			if (Width > 4)
				I = _mm512_mask_max_ps(NegInf, Live, I, _mm512_add_ps(ShiftUp<4>(I, NegInf),
				  _mm512_set1_ps(4*e)));
			if (Width > 8)
				I = _mm512_mask_max_ps(NegInf, Live, I, _mm512_add_ps(ShiftUp<8>(I, NegInf),
				  _mm512_set1_ps(8*e)));
		}
		else
		{
			for (;;)
			{
				const __m512 INew = _mm512_mask_max_ps(NegInf, Live, IOpen,
				  _mm512_add_ps(ShiftUp<1>(I, NegInf), ExtI));
				if (_mm512_cmp_ps_mask(INew, I, _CMP_NEQ_UQ) == 0)
					break;
				I = INew;
			}
		}
		const __m512 IPrev = ShiftUp<1>(I, NegInf);
		const __m512 IExt = _mm512_add_ps(IPrev, ExtI);
		const __mmask16 C4 = _mm512_cmp_ps_mask(IOpen, IExt, _CMP_GE_OQ);

		const __mmask16 C2 = _mm512_cmp_ps_mask(IPrev, Pred1, _CMP_GT_OQ);
		const __m512 Pred = _mm512_max_ps(IPrev, Pred1);
		const __m512 M = _mm512_mask_mov_ps(NegInf, Live, _mm512_add_ps(Pred, Sc));

		const __m512 DExt = _mm512_add_ps(DPrev, ExtD);
		const __m512 DOpen = _mm512_add_ps(Mdiag, OpenD);
		const __mmask16 C3 = _mm512_cmp_ps_mask(DOpen, DExt, _CMP_GE_OQ);
		const __m512 D = _mm512_mask_mov_ps(NegInf, Live, _mm512_max_ps(DOpen, DExt));

		__m128i TBv = _mm_or_si128(_mm_or_si128(Bits(C2, TB_PRED_I), Bits(C1 & ~C2, TB_PRED_D)),
		  _mm_or_si128(Bits(C3, TB_OPEN_D), Bits(C4, TB_OPEN_I)));
		TBv = _mm_maskz_mov_epi8(Live, TBv);
		byte *TBRow = TB + size_t(i)*ROW_TB_BYTES;
		TBRow[0] = 0;
		_mm_storeu_si128((__m128i *) (TBRow + 1), TBv);
		TBRow[17] = 0;
		if (Startj > 0)
			TBRow[Startj - c0] = TB_PRED_I;

		// Right-end D state, from the previous row's M at column Endj - 1: minus
		// infinity until the band reaches the last column.
		_mm512_store_ps(Buf, PM);
		const int64_t kAfter = Endj - c0;
		const float MdiagAfter = Buf[kAfter < 16 ? kAfter : 16];
		const float DOpenR = MdiagAfter + AP.OpenBR;
		const float DExtR = DLB + AP.ExtBR;
		byte RBits = 0;
		if (DOpenR >= DExtR)
		{
			DLB = DOpenR;
			RBits = TB_OPEN_D;
		}
		else
			DLB = DExtR;
		TBRow[1 + kAfter] = (Endj == int64_t(LB) ? RBits : 0);

		PM = M;
		PD = D;
	}

	// Right-end I state along the bottom, from the last row's M; ties extend here.
	_mm512_store_ps(Buf, PM);
	c0 -= 1;
	auto LastM = [&](int64_t j) -> float
	{
		return (j < Startj ? MINUS_INFINITY : Buf[j - c0]);
	};
	for (unsigned j = 0; j <= LB; ++j)
		Bottom[j] = 0;
	float IB = MINUS_INFINITY;
	for (int64_t j = (Startj > 1 ? Startj : 1); j < int64_t(LB); ++j)
	{
		const float IOpen = LastM(j - 1) + AP.OpenAR;
		const float IExt = IB + AP.ExtAR;
		if (IOpen > IExt)
		{
			Bottom[j] = TB_OPEN_I;
			IB = IOpen;
		}
		else
			IB = IExt;
	}

	char State = 'M';
	const float Score = ChooseGlobalEnd(LastM(int64_t(LB) - 1), DLB, IB, State);
	TBRowsAccess Access = { TB, Bottom, LA, C0 };
	TraceBackBitT(Access, LA, LB, State, Path);
	return Score;
}
