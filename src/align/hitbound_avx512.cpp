// The chance-hit bound of the one-hit scan in AVX-512 code, 16 hits at a time in
// 32-bit lanes (the integers of FailsByBound, so every answer is the same for any
// scores of the pair). The match bits of the 32 columns on each side of a hit come
// from one 64-byte compare per hit (and, for a pair with irregular letters, whether
// those columns are clean from the pair's marks); the rest is vector code over the 16
// hits: the masks of the columns inside the sequences by variable shifts, and the
// sums and highest prefix sums of the 32 columns from the 8 nibbles of each side,
// looked up in 16-entry tables by lane permutes (which read the low 4 bits of each
// index lane).
// Chosen at run time only on processors with AVX-512 F, BW and VL. Nothing here is
// inline code shared with other files: the instruction-set region covers only what
// this file defines.

#include "align/hitbound.h"

#include <cstring>

// The compiler's AVX-512 headers start some intrinsics from an undefined register,
// which this compiler reports as a use of an uninitialised value.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl")

namespace
{

// The highest prefix sum and the sum of 32 columns whose match bits are Eq, taken as
// 8 nibbles: from bit 0 up (Rightwards) or from bit 31 down, each nibble's highest
// prefix sum coming from Max (the table for that order).
template<bool Rightwards> inline void RiseParts16(__m512i Eq, __m512i Sum4, __m512i Max4,
  __m512i &Bound, __m512i &Sum)
{
	const __m512i n0 = (Rightwards ? Eq : _mm512_srli_epi32(Eq, 28));
	__m512i B = _mm512_permutexvar_epi32(n0, Max4);
	__m512i S = _mm512_permutexvar_epi32(n0, Sum4);
	for (unsigned i = 1; i < 8; ++i)
	{
		const __m512i n = _mm512_srli_epi32(Eq, Rightwards ? 4*i : 28 - 4*i);
		B = _mm512_max_epi32(B, _mm512_add_epi32(S, _mm512_permutexvar_epi32(n, Max4)));
		S = _mm512_add_epi32(S, _mm512_permutexvar_epi32(n, Sum4));
	}
	Bound = B;
	Sum = S;
}

// Marked: the pair is not all clean, and a hit whose columns within reach hold an
// irregular letter is no failure.
template<bool Marked> void BoundFails(const HitBoundPair &HB, const uint32_t *HitA,
  const uint32_t *HitP, unsigned n, uint64_t *Fails)
{
	memset(Fails, 0, ((size_t(n) + 63)/64)*sizeof(uint64_t));
	const unsigned C = EQ_BOUND_COLS;
	const unsigned k = HB.k;
	const unsigned LA = HB.LA;
	const unsigned LB = HB.LB;
	if (LA < k)
		return;
	// Hits whose word does not fit in A read A from its last word instead; their
	// answer is cleared.
	const unsigned LastA = LA - k;
	const byte *PadA = HB.PadA;
	const byte *PadB = HB.PadB;
	const __m512i Sum4 = _mm512_load_si512(HB.NibSum);
	const __m512i Max4 = _mm512_load_si512(HB.NibMax);
	const __m512i Max4Rev = _mm512_load_si512(HB.NibMaxRev);
	const __m512i VLA = _mm512_set1_epi32(int(LA));
	const __m512i VLB = _mm512_set1_epi32(int(LB));
	const __m512i Vk = _mm512_set1_epi32(int(k));
	const __m512i VC = _mm512_set1_epi32(int(C));
	const __m512i VLastA = _mm512_set1_epi32(int(LastA));
	const __m512i Ones = _mm512_set1_epi32(-1);
	const __m512i Drop = _mm512_set1_epi32(HB.Drop);
	const __m512i WordMax = _mm512_set1_epi32(HB.WordMax);
	const __m512i MinInt = _mm512_set1_epi32(HB.MinInt);
	// Per hit the match bits of both sides in one word: the left side's 32 columns in
	// the low half, the right side's in the high half; likewise the irregular ones.
	alignas(64) uint64_t Eq[16] = {};
	alignas(64) uint64_t Dirty64[16] = {};
	const byte *MarksA = HB.MarksA;
	const byte *MarksB = HB.MarksB;
	// Lane i of the halves of 16 such words (as two vectors of 8): the even dwords
	// are the left sides, the odd ones the right sides.
	const __m512i EvenLanes = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10,
	  8, 6, 4, 2, 0);
	const __m512i OddLanes = _mm512_add_epi32(EvenLanes, _mm512_set1_epi32(1));
	// The 64 bytes of the two sides of the hit at (a, p) in Seq, padded.
	auto Sides = [C, k](const byte *Pad, unsigned i)
	{
		return _mm512_inserti64x4(
		  _mm512_castsi256_si512(_mm256_loadu_si256((const __m256i *) (Pad + i))),
		  _mm256_loadu_si256((const __m256i *) (Pad + C + i + k)), 1);
	};
	for (unsigned c = 0; c < n; c += 16)
	{
		const unsigned m = (n - c < 16 ? n - c : 16);
		const __mmask16 Lanes = __mmask16((1u << m) - 1);
		for (unsigned j = 0; j < m; ++j)
		{
			const unsigned a = (HitA[c + j] < LastA ? HitA[c + j] : LastA);
			const unsigned p = HitP[c + j];
			Eq[j] = _mm512_cmpeq_epi8_mask(Sides(PadA, a), Sides(PadB, p));
			if (Marked)
				Dirty64[j] = _mm512_movepi8_mask(
				  _mm512_or_si512(Sides(MarksA, a), Sides(MarksB, p)));
		}
		const __m512i va = _mm512_maskz_loadu_epi32(Lanes, HitA + c);
		const __m512i vp = _mm512_maskz_loadu_epi32(Lanes, HitP + c);
		const __mmask16 Fits = _mm512_mask_cmple_epu32_mask(Lanes, va, VLastA);
		// The columns on each side within the sequences: rightwards the lowest
		// StepsRight bits (all from 32 on), leftwards the highest StepsLeft.
		const __m512i StepsRight = _mm512_sub_epi32(
		  _mm512_min_epu32(_mm512_sub_epi32(VLA, va), _mm512_sub_epi32(VLB, vp)), Vk);
		const __m512i StepsLeft = _mm512_min_epu32(va, vp);
		const __mmask16 EndRight = _mm512_cmple_epu32_mask(StepsRight, VC);
		const __mmask16 EndLeft = _mm512_cmple_epu32_mask(StepsLeft, VC);
		const __m512i OutRight = _mm512_sllv_epi32(Ones, StepsRight);
		const __m512i OutLeft = _mm512_srlv_epi32(Ones, StepsLeft);
		const __m512i Eq0 = _mm512_load_si512(Eq);
		const __m512i Eq1 = _mm512_load_si512(Eq + 8);
		const __m512i Right = _mm512_andnot_si512(OutRight,
		  _mm512_permutex2var_epi32(Eq0, OddLanes, Eq1));
		const __m512i Left = _mm512_andnot_si512(OutLeft,
		  _mm512_permutex2var_epi32(Eq0, EvenLanes, Eq1));
		// Marked: the hits with an irregular letter in a column within reach.
		__mmask16 Dirty = 0;
		if (Marked)
		{
			const __m512i d0 = _mm512_load_si512(Dirty64);
			const __m512i d1 = _mm512_load_si512(Dirty64 + 8);
			Dirty = _mm512_test_epi32_mask(_mm512_andnot_si512(OutRight,
			  _mm512_permutex2var_epi32(d0, OddLanes, d1)), Ones) |
			  _mm512_test_epi32_mask(_mm512_andnot_si512(OutLeft,
			  _mm512_permutex2var_epi32(d0, EvenLanes, d1)), Ones);
		}
		__m512i RiseRight, SumRight, RiseLeft, SumLeft;
		RiseParts16<true>(Right, Sum4, Max4, RiseRight, SumRight);
		RiseParts16<false>(Left, Sum4, Max4Rev, RiseLeft, SumLeft);
		const __mmask16 StopsRight =
		  _mm512_cmpgt_epi32_mask(_mm512_sub_epi32(RiseRight, SumRight), Drop);
		const __mmask16 StopsLeft =
		  _mm512_cmpgt_epi32_mask(_mm512_sub_epi32(RiseLeft, SumLeft), Drop);
		const __mmask16 Short = _mm512_cmplt_epi32_mask(
		  _mm512_add_epi32(_mm512_add_epi32(WordMax, RiseRight), RiseLeft), MinInt);
		const __mmask16 Fail = __mmask16(Fits & ~Dirty & (EndRight | StopsRight) &
		  (EndLeft | StopsLeft) & Short);
		Fails[c/64] |= uint64_t(Fail) << (c % 64);
	}
}

} // namespace

void GetBoundFailsAVX512(const HitBoundPair &HB, const uint32_t *HitA, const uint32_t *HitP,
  unsigned n, uint64_t *Fails)
{
	if (HB.MarksA != nullptr)
		BoundFails<true>(HB, HitA, HitP, n, Fails);
	else
		BoundFails<false>(HB, HitA, HitP, n, Fails);
}

#pragma GCC pop_options
