// The 8-lane AVX2 form of the wavefront kernels, chosen at run time only on processors
// that have AVX2. The build compiles this file for AVX2 (src/CMakeLists.txt).

#include "align/dp/dpwork.h"

#include <immintrin.h>

namespace
{

// Lane traits with eight float lanes. A mask is a float vector whose lanes are all ones or all
// zeros, as _mm256_cmp_ps produces it, so it feeds blends and bitwise operations directly.
struct VAVX2
{
	enum { W = 8 };
	typedef __m256 F;
	typedef __m256 M;
	typedef __m256i I;

	static DPWAVE_TRAIT F Set1(float x) { return _mm256_set1_ps(x); }
	static DPWAVE_TRAIT F LoadU(const float *p) { return _mm256_loadu_ps(p); }
	static DPWAVE_TRAIT void StoreU(float *p, F v) { _mm256_storeu_ps(p, v); }
	// Writes lane 0 alone, as one float.
	static DPWAVE_TRAIT void StoreLane0(float *p, F v) { _mm_store_ss(p, _mm256_castps256_ps128(v)); }
	static DPWAVE_TRAIT void StoreF(float *p, F v) { _mm256_storeu_ps(p, v); }
	static DPWAVE_TRAIT void StoreI(int *p, I v) { _mm256_storeu_si256((__m256i *) p, v); }
	// Spills the vector to memory and reads one lane. WaveStep uses this on edge steps that store
	// a lane other than the last.
	static DPWAVE_TRAIT float Lane(F v, unsigned k)
	{
		float t[W];
		_mm256_storeu_ps(t, v);
		return t[k];
	}
	static DPWAVE_TRAIT F Add(F a, F b) { return _mm256_add_ps(a, b); }
	static DPWAVE_TRAIT F Max(F a, F b) { return _mm256_max_ps(a, b); }
	// These compares are ordered and quiet: a lane with a NaN operand compares false.
	static DPWAVE_TRAIT M Gt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
	static DPWAVE_TRAIT M Ge(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
	static DPWAVE_TRAIT M Le(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
	// blendv takes its second source where the mask lane's sign bit is set, so the arguments are
	// swapped to give a where m holds and b elsewhere.
	static DPWAVE_TRAIT F Sel(M m, F a, F b) { return _mm256_blendv_ps(b, a, m); }
	static DPWAVE_TRAIT M MAnd(M a, M b) { return _mm256_and_ps(a, b); }
	static DPWAVE_TRAIT M MOr(M a, M b) { return _mm256_or_ps(a, b); }
	// Lane k receives lane k-1, and lane 0 receives lane 7: (a0..a7) becomes (a7, a0, ..., a6).
	static DPWAVE_TRAIT F RotUp(F v) { return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6)); }
	// Broadcasts *p, and the blend immediate 1 takes only lane 0 from it.
	static DPWAVE_TRAIT F InsertLane0(F v, const float *p) { return _mm256_blend_ps(v, _mm256_broadcast_ss(p), 1); }
	// Leaves r[j] holding in lane k what r[k] held in lane j. The unpacks interleave row pairs
	// inside each 128-bit half, the shuffles 0x44 and 0xEE gather groups of four, and permute2f128
	// 0x20 and 0x31 join the low and the high halves.
	static DPWAVE_TRAIT void Transpose(F *r)
	{
		const F t0 = _mm256_unpacklo_ps(r[0], r[1]);
		const F t1 = _mm256_unpackhi_ps(r[0], r[1]);
		const F t2 = _mm256_unpacklo_ps(r[2], r[3]);
		const F t3 = _mm256_unpackhi_ps(r[2], r[3]);
		const F t4 = _mm256_unpacklo_ps(r[4], r[5]);
		const F t5 = _mm256_unpackhi_ps(r[4], r[5]);
		const F t6 = _mm256_unpacklo_ps(r[6], r[7]);
		const F t7 = _mm256_unpackhi_ps(r[6], r[7]);
		const F u0 = _mm256_shuffle_ps(t0, t2, 0x44);
		const F u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
		const F u2 = _mm256_shuffle_ps(t1, t3, 0x44);
		const F u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
		const F u4 = _mm256_shuffle_ps(t4, t6, 0x44);
		const F u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
		const F u6 = _mm256_shuffle_ps(t5, t7, 0x44);
		const F u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
		r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
		r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
		r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
		r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
		r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
		r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
		r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
		r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
	}

	static DPWAVE_TRAIT I SetI(int x) { return _mm256_set1_epi32(x); }
	static DPWAVE_TRAIT I SelI(M m, I a, I b)
	{
		return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(b),
		  _mm256_castsi256_ps(a), m));
	}
	// A mask lane of all ones keeps x, and a lane of zeros gives 0.
	static DPWAVE_TRAIT I Bit(M m, int x) { return _mm256_and_si256(_mm256_castps_si256(m), _mm256_set1_epi32(x)); }
	static DPWAVE_TRAIT I TBByte(M C1, M C2, M C3, M C4)
	{
		I b = SelI(C2, _mm256_set1_epi32(TB_PRED_I), Bit(C1, TB_PRED_D));
		return _mm256_or_si256(b, _mm256_or_si256(Bit(C3, TB_OPEN_D), Bit(C4, TB_OPEN_I)));
	}
	static DPWAVE_TRAIT I TBByteSW(M C1, M C2, M C5, M C3, M C4)
	{
		I b = SelI(C2, _mm256_set1_epi32(TB_PRED_I), Bit(C1, TB_PRED_D));
		// A fresh start (C5) overrides both predecessor choices.
		b = SelI(C5, _mm256_set1_epi32(TB_START), b);
		return _mm256_or_si256(b, _mm256_or_si256(Bit(C3, TB_OPEN_D), Bit(C4, TB_OPEN_I)));
	}
	static DPWAVE_TRAIT void StoreBytes4(byte *p, I b0, I b1, I b2, I b3)
	{
		// packs and packus work inside each 128-bit half, which leaves the dwords as b0 low, b1
		// low, b2 low, b3 low, then the high halves. The permutation 0,4,1,5,... puts the bytes
		// back in b0, b1, b2, b3 order. Saturation leaves values in 0..255 unchanged.
		const __m256i w01 = _mm256_packs_epi32(b0, b1);
		const __m256i w23 = _mm256_packs_epi32(b2, b3);
		const __m256i x = _mm256_packus_epi16(w01, w23);
		const __m256i y = _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
		_mm256_storeu_si256((__m256i *) p, y);
	}

	static DPWAVE_TRAIT I Cols(unsigned t)
	{
		// Lane k gets t - k, its column at step t.
		return _mm256_sub_epi32(_mm256_set1_epi32(int(t)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
	}
	static DPWAVE_TRAIT I Cols2(unsigned t)
	{
		// Lane k gets t - 2k, the value that the banded form checks against BandLo and BandHi.
		return _mm256_sub_epi32(_mm256_set1_epi32(int(t)), _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14));
	}
	// AVX2 has only a signed greater-than for int32 lanes, so c >= x is tested as c > x-1 and c <=
	// x as x+1 > c.
	static DPWAVE_TRAIT M ColGe(I c, int x) { return _mm256_castsi256_ps(_mm256_cmpgt_epi32(c, _mm256_set1_epi32(x - 1))); }
	static DPWAVE_TRAIT M ColLe(I c, int x) { return _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(x + 1), c)); }
	static DPWAVE_TRAIT M ColEq(I c, int x) { return _mm256_castsi256_ps(_mm256_cmpeq_epi32(c, _mm256_set1_epi32(x))); }
};

} // namespace

#include "align/dp/dpwave.h"

// Global form: the best-cell outputs mean nothing here, so they go to locals.
float ViterbiWaveAVX2(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, char &State)
{
	unsigned i, j;
	return WaveKernel<VAVX2, false>(A, LA, B, LB, AP, State, i, j);
}

float ViterbiWaveBandAVX2(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned DiagLo, unsigned DiagHi, const AlnParams &AP, char &State)
{
	unsigned i, j;
	return WaveKernel<VAVX2, false, true>(A, LA, B, LB, AP, State, i, j, DiagLo, DiagHi);
}

// Local form: it sets no end state, so State is a throwaway.
float SWWaveAVX2(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, unsigned &Besti, unsigned &Bestj)
{
	char State;
	return WaveKernel<VAVX2, true>(A, LA, B, LB, AP, State, Besti, Bestj);
}
