// The 16-lane AVX-512 form of the wavefront kernels, chosen at run time only on
// processors with AVX-512 F, BW and VL. The build compiles this file for AVX-512 F, BW
// and VL (src/CMakeLists.txt).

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

// Lane traits with sixteen float lanes. A mask is a __mmask16 with one bit per lane, so MAnd and
// MOr are integer operations and the selects are mask blends.
struct VAVX512
{
	enum { W = 16 };
	typedef __m512 F;
	typedef __mmask16 M;
	typedef __m512i I;

	static DPWAVE_TRAIT F Set1(float x) { return _mm512_set1_ps(x); }
	static DPWAVE_TRAIT F LoadU(const float *p) { return _mm512_loadu_ps(p); }
	static DPWAVE_TRAIT void StoreU(float *p, F v) { _mm512_storeu_ps(p, v); }
	// Writes lane 0 alone, through the low 128 bits.
	static DPWAVE_TRAIT void StoreLane0(float *p, F v) { _mm_store_ss(p, _mm512_castps512_ps128(v)); }
	static DPWAVE_TRAIT void StoreF(float *p, F v) { _mm512_storeu_ps(p, v); }
	static DPWAVE_TRAIT void StoreI(int *p, I v) { _mm512_storeu_si512(p, v); }
	// Spills the vector to memory and reads lane k.
	static DPWAVE_TRAIT float Lane(F v, unsigned k)
	{
		float t[W];
		_mm512_storeu_ps(t, v);
		return t[k];
	}
	static DPWAVE_TRAIT F Add(F a, F b) { return _mm512_add_ps(a, b); }
	static DPWAVE_TRAIT F Max(F a, F b) { return _mm512_max_ps(a, b); }
	static DPWAVE_TRAIT M Gt(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
	static DPWAVE_TRAIT M Ge(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_GE_OQ); }
	static DPWAVE_TRAIT M Le(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_LE_OQ); }
	// mask_blend takes its second source where the mask bit is set, so this gives a where m holds
	// and b elsewhere.
	static DPWAVE_TRAIT F Sel(M m, F a, F b) { return _mm512_mask_blend_ps(m, b, a); }
	static DPWAVE_TRAIT M MAnd(M a, M b) { return M(a & b); }
	static DPWAVE_TRAIT M MOr(M a, M b) { return M(a | b); }
	static DPWAVE_TRAIT F RotUp(F v)
	{
		// permutexvar takes the index vector first. Lane k receives lane k-1, and lane 0 receives
		// lane 15.
		return _mm512_permutexvar_ps(_mm512_setr_epi32(15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
		  12, 13, 14), v);
	}
	// Mask 1 limits the broadcast of *p to lane 0.
	static DPWAVE_TRAIT F InsertLane0(F v, const float *p) { return _mm512_mask_broadcastss_ps(v, 1, _mm_load_ss(p)); }
	// Leaves r[j] holding in lane k what r[k] held in lane j. The first stage interleaves row
	// pairs inside each 128-bit lane.
	static DPWAVE_TRAIT void Transpose(F *r)
	{
		F t[16], u[16], p[16];
#pragma GCC unroll 16
		for (int k = 0; k < 16; k += 2)
		{
			t[k] = _mm512_unpacklo_ps(r[k], r[k+1]);
			t[k+1] = _mm512_unpackhi_ps(r[k], r[k+1]);
		}
		// u[4q + m]: rows 4q..4q+3 of column 4L + m in 128-bit lane L.
#pragma GCC unroll 4
		for (int q = 0; q < 4; ++q)
		{
			// Treating pairs of floats as doubles lets the 64-bit unpacks move two rows' values at
			// once, which completes a 4 x 4 transpose inside each 128-bit lane.
			const __m512d a = _mm512_castps_pd(t[4*q]);
			const __m512d b = _mm512_castps_pd(t[4*q+1]);
			const __m512d c = _mm512_castps_pd(t[4*q+2]);
			const __m512d d = _mm512_castps_pd(t[4*q+3]);
			u[4*q] = _mm512_castpd_ps(_mm512_unpacklo_pd(a, c));
			u[4*q+1] = _mm512_castpd_ps(_mm512_unpackhi_pd(a, c));
			u[4*q+2] = _mm512_castpd_ps(_mm512_unpacklo_pd(b, d));
			u[4*q+3] = _mm512_castpd_ps(_mm512_unpackhi_pd(b, d));
		}
#pragma GCC unroll 4
		for (int m = 0; m < 4; ++m)
		{
			// shuffle_f32x4 with 0x44 takes 128-bit lanes 0 and 1 of each source, and 0xEE takes
			// lanes 2 and 3.
			p[4*m] = _mm512_shuffle_f32x4(u[m], u[4+m], 0x44);
			p[4*m+1] = _mm512_shuffle_f32x4(u[m], u[4+m], 0xEE);
			p[4*m+2] = _mm512_shuffle_f32x4(u[8+m], u[12+m], 0x44);
			p[4*m+3] = _mm512_shuffle_f32x4(u[8+m], u[12+m], 0xEE);
		}
#pragma GCC unroll 4
		for (int m = 0; m < 4; ++m)
		{
			// 0x88 takes the even 128-bit lanes of each source and 0xDD the odd ones, so each
			// output row gathers its four 4-row blocks in order.
			r[m] = _mm512_shuffle_f32x4(p[4*m], p[4*m+2], 0x88);
			r[4+m] = _mm512_shuffle_f32x4(p[4*m], p[4*m+2], 0xDD);
			r[8+m] = _mm512_shuffle_f32x4(p[4*m+1], p[4*m+3], 0x88);
			r[12+m] = _mm512_shuffle_f32x4(p[4*m+1], p[4*m+3], 0xDD);
		}
	}

	static DPWAVE_TRAIT I SetI(int x) { return _mm512_set1_epi32(x); }
	static DPWAVE_TRAIT I SelI(M m, I a, I b) { return _mm512_mask_blend_epi32(m, b, a); }
	static DPWAVE_TRAIT I TBByte(M C1, M C2, M C3, M C4)
	{
		I b = _mm512_maskz_mov_epi32(C1, _mm512_set1_epi32(TB_PRED_D));
		b = _mm512_mask_mov_epi32(b, C2, _mm512_set1_epi32(TB_PRED_I));
		b = _mm512_mask_or_epi32(b, C3, b, _mm512_set1_epi32(TB_OPEN_D));
		return _mm512_mask_or_epi32(b, C4, b, _mm512_set1_epi32(TB_OPEN_I));
	}
	static DPWAVE_TRAIT I TBByteSW(M C1, M C2, M C5, M C3, M C4)
	{
		I b = _mm512_maskz_mov_epi32(C1, _mm512_set1_epi32(TB_PRED_D));
		b = _mm512_mask_mov_epi32(b, C2, _mm512_set1_epi32(TB_PRED_I));
		// A fresh start (C5) overrides both predecessor choices. The open bits are still ORed on
		// afterwards.
		b = _mm512_mask_mov_epi32(b, C5, _mm512_set1_epi32(TB_START));
		b = _mm512_mask_or_epi32(b, C3, b, _mm512_set1_epi32(TB_OPEN_D));
		return _mm512_mask_or_epi32(b, C4, b, _mm512_set1_epi32(TB_OPEN_I));
	}
	static DPWAVE_TRAIT void StoreBytes4(byte *p, I b0, I b1, I b2, I b3)
	{
		// cvtepi32_epi8 keeps the low byte of each 32-bit lane, giving 16 bytes per step. The four
		// stores fill 64 bytes, in step order.
		_mm_storeu_si128((__m128i *) p, _mm512_cvtepi32_epi8(b0));
		_mm_storeu_si128((__m128i *) (p + 16), _mm512_cvtepi32_epi8(b1));
		_mm_storeu_si128((__m128i *) (p + 32), _mm512_cvtepi32_epi8(b2));
		_mm_storeu_si128((__m128i *) (p + 48), _mm512_cvtepi32_epi8(b3));
	}

	static DPWAVE_TRAIT I Cols(unsigned t)
	{
		// Lane k gets t - k, its column at step t.
		return _mm512_sub_epi32(_mm512_set1_epi32(int(t)),
		  _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
	}
	static DPWAVE_TRAIT I Cols2(unsigned t)
	{
		// Lane k gets t - 2k, the value that the banded form checks against the band limits.
		return _mm512_sub_epi32(_mm512_set1_epi32(int(t)),
		  _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30));
	}
	// AVX-512 compares signed int32 lanes for >= and <= directly, so no adjustment is needed.
	static DPWAVE_TRAIT M ColGe(I c, int x) { return _mm512_cmpge_epi32_mask(c, _mm512_set1_epi32(x)); }
	static DPWAVE_TRAIT M ColLe(I c, int x) { return _mm512_cmple_epi32_mask(c, _mm512_set1_epi32(x)); }
	static DPWAVE_TRAIT M ColEq(I c, int x) { return _mm512_cmpeq_epi32_mask(c, _mm512_set1_epi32(x)); }
};

} // namespace

#include "align/dp/dpwave.h"

// Global form: the best-cell outputs go to unused locals.
float ViterbiWaveAVX512(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, char &State)
{
	unsigned i, j;
	return WaveKernel<VAVX512, false>(A, LA, B, LB, AP, State, i, j);
}

// Banded global form. DiagLo and DiagHi are passed through to WaveKernel.
float ViterbiWaveBandAVX512(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned DiagLo, unsigned DiagHi, const AlnParams &AP, char &State)
{
	unsigned i, j;
	return WaveKernel<VAVX512, false, true>(A, LA, B, LB, AP, State, i, j, DiagLo, DiagHi);
}

// Local form: it sets no end state, so State is a throwaway.
float SWWaveAVX512(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, unsigned &Besti, unsigned &Bestj)
{
	char State;
	return WaveKernel<VAVX512, true>(A, LA, B, LB, AP, State, Besti, Bestj);
}
