// The 4-lane SSE2 form of the wavefront kernels. Every x86-64 processor has SSE2,
// so this form needs no check; it is compiled only for x86-64.

#include "align/dp/dpwork.h"

#include <emmintrin.h>

namespace
{

// Lane traits of WaveKernel for four float lanes. A mask M is a float vector whose lanes are all
// ones or all zeros, as the compares return, so Sel, MAnd and MOr work on it bit by bit.
struct VSSE2
{
	enum { W = 4 };
	typedef __m128 F;
	typedef __m128 M;
	typedef __m128i I;

	static DPWAVE_TRAIT F Set1(float x) { return _mm_set1_ps(x); }
	static DPWAVE_TRAIT F LoadU(const float *p) { return _mm_loadu_ps(p); }
	static DPWAVE_TRAIT void StoreU(float *p, F v) { _mm_storeu_ps(p, v); }
	static DPWAVE_TRAIT void StoreLane0(float *p, F v) { _mm_store_ss(p, v); }
	static DPWAVE_TRAIT void StoreF(float *p, F v) { _mm_storeu_ps(p, v); }
	static DPWAVE_TRAIT void StoreI(int *p, I v) { _mm_storeu_si128((__m128i *) p, v); }
	static DPWAVE_TRAIT float Lane(F v, unsigned k)
	{
		float t[W];
		_mm_storeu_ps(t, v);
		return t[k];
	}
	static DPWAVE_TRAIT F Add(F a, F b) { return _mm_add_ps(a, b); }
	static DPWAVE_TRAIT F Max(F a, F b) { return _mm_max_ps(a, b); }
	static DPWAVE_TRAIT M Gt(F a, F b) { return _mm_cmpgt_ps(a, b); }
	static DPWAVE_TRAIT M Ge(F a, F b) { return _mm_cmpge_ps(a, b); }
	static DPWAVE_TRAIT M Le(F a, F b) { return _mm_cmple_ps(a, b); }
	static DPWAVE_TRAIT F Sel(M m, F a, F b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
	static DPWAVE_TRAIT M MAnd(M a, M b) { return _mm_and_ps(a, b); }
	static DPWAVE_TRAIT M MOr(M a, M b) { return _mm_or_ps(a, b); }
	// Lane k takes lane k - 1 and lane 0 takes lane 3; InsertLane0 then puts a new value into lane
	// 0.
	static DPWAVE_TRAIT F RotUp(F v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 1, 0, 3)); }
	static DPWAVE_TRAIT F InsertLane0(F v, const float *p) { return _mm_move_ss(v, _mm_load_ss(p)); }
	static DPWAVE_TRAIT void Transpose(F *r) { _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]); }

	static DPWAVE_TRAIT I SetI(int x) { return _mm_set1_epi32(x); }
	static DPWAVE_TRAIT I SelI(M m, I a, I b)
	{
		const I mi = _mm_castps_si128(m);
		return _mm_or_si128(_mm_and_si128(mi, a), _mm_andnot_si128(mi, b));
	}
	static DPWAVE_TRAIT I Bit(M m, int x) { return _mm_and_si128(_mm_castps_si128(m), _mm_set1_epi32(x)); }
	static DPWAVE_TRAIT I TBByte(M C1, M C2, M C3, M C4)
	{
		I b = SelI(C2, _mm_set1_epi32(TB_PRED_I), Bit(C1, TB_PRED_D));
		return _mm_or_si128(b, _mm_or_si128(Bit(C3, TB_OPEN_D), Bit(C4, TB_OPEN_I)));
	}
	// Same as TBByte, except that lanes with C5 take TB_START in place of either predecessor bit;
	// the open bits are still ORed in.
	static DPWAVE_TRAIT I TBByteSW(M C1, M C2, M C5, M C3, M C4)
	{
		I b = SelI(C2, _mm_set1_epi32(TB_PRED_I), Bit(C1, TB_PRED_D));
		b = SelI(C5, _mm_set1_epi32(TB_START), b);
		return _mm_or_si128(b, _mm_or_si128(Bit(C3, TB_OPEN_D), Bit(C4, TB_OPEN_I)));
	}
	// Packs the four vectors into 16 bytes in order: b0 gives bytes 0 to 3, b1 bytes 4 to 7, and
	// so on. Values from 0 to 255 pass both saturating packs unchanged.
	static DPWAVE_TRAIT void StoreBytes4(byte *p, I b0, I b1, I b2, I b3)
	{
		const __m128i w01 = _mm_packs_epi32(b0, b1);
		const __m128i w23 = _mm_packs_epi32(b2, b3);
		_mm_storeu_si128((__m128i *) p, _mm_packus_epi16(w01, w23));
	}

	// Lane k holds t - k, the column that row lane k works on at step t in the strip layout. In
	// Cols2, lane k holds t - 2k.
	static DPWAVE_TRAIT I Cols(unsigned t) { return _mm_sub_epi32(_mm_set1_epi32(int(t)), _mm_setr_epi32(0, 1, 2, 3)); }
	static DPWAVE_TRAIT I Cols2(unsigned t) { return _mm_sub_epi32(_mm_set1_epi32(int(t)), _mm_setr_epi32(0, 2, 4, 6)); }
	// SSE2 has only signed greater-than and less-than compares for 32-bit integers. So c >= x is
	// computed as c > x - 1, and c <= x as c < x + 1.
	static DPWAVE_TRAIT M ColGe(I c, int x) { return _mm_castsi128_ps(_mm_cmpgt_epi32(c, _mm_set1_epi32(x - 1))); }
	static DPWAVE_TRAIT M ColLe(I c, int x) { return _mm_castsi128_ps(_mm_cmplt_epi32(c, _mm_set1_epi32(x + 1))); }
	static DPWAVE_TRAIT M ColEq(I c, int x) { return _mm_castsi128_ps(_mm_cmpeq_epi32(c, _mm_set1_epi32(x))); }
};

} // namespace

#include "align/dp/dpwave.h"

// The best-cell outputs i and j are needed by the template signature; the global form discards
// them.
float ViterbiWaveSSE2(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, char &State)
{
	unsigned i, j;
	return WaveKernel<VSSE2, false>(A, LA, B, LB, AP, State, i, j);
}

float ViterbiWaveBandSSE2(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned DiagLo, unsigned DiagHi, const AlnParams &AP, char &State)
{
	unsigned i, j;
	// The third template argument selects the banded form, which takes DiagLo and DiagHi.
	return WaveKernel<VSSE2, false, true>(A, LA, B, LB, AP, State, i, j, DiagLo, DiagHi);
}

// The local form has no end state, so State only fills the template's argument.
float SWWaveSSE2(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, unsigned &Besti, unsigned &Bestj)
{
	char State;
	return WaveKernel<VSSE2, true>(A, LA, B, LB, AP, State, Besti, Bestj);
}
