#pragma once

// What both AVX-512 forms of the chance-hit bound share (hitbound_avx512.cpp, and the
// byte form in hitbound_avx512vbmi.cpp): the frame of a call and the work for 16 hits.
// Only those two files include this, each compiled for its own instruction set: the
// code is in an unnamed namespace, so that each keeps its own copy and neither is
// linked to the other's.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "align/hsp/hitbound.h"

// GCC's AVX-512 headers start some intrinsics from an undefined register, which it
// reports as a use of an uninitialised value (clang knows no -Wmaybe-uninitialized).
// For the rest of the including file, whose code uses them.
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

namespace
{

// The frame of GetBoundFails in either form: Run(Marked), with Marked (std::true_type
// or std::false_type) whether the pair is not all clean (Sides16's parameter).
template<class Form> inline void WithMarks(const HitBoundPair &HB, Form Run)
{
	if (HB.MarksA != nullptr)
		Run(std::true_type());
	else
		Run(std::false_type());
}

// The start of either form's run: Fails cleared; false for a pair whose word does not
// fit in A (no hit fails then). Inlined whole, so that the run's code is that of the
// same lines written in place (a call left to the inliner is costlier to the byte
// form).
__attribute__((always_inline)) inline bool StartFails(const HitBoundPair &HB, unsigned n,
  uint64_t *Fails)
{
	memset(Fails, 0, ((size_t(n) + 63)/64)*sizeof(uint64_t));
	return HB.LA >= HB.k;
}

// The work for 16 hits that both forms share: the match bits of the columns within
// the sequences on each side of each hit, whether its word fits in A and its columns
// within reach are clean (Marked: the pair is not all clean, and a hit whose columns
// within reach hold an irregular letter is no failure), and whether each side meets a
// sequence's end within the bound's columns.
template<bool Marked> struct Sides16
{
	const unsigned k;
	const unsigned LastA;
	const byte *PadA, *PadB, *MarksA, *MarksB;
	const __m512i VLA, VLB, Vk, VC, VLastA, Ones, EvenLanes, OddLanes;

	// HB.LA >= HB.k. Hits whose word does not fit in A read A from its last word
	// instead; they are not Ok.
	explicit Sides16(const HitBoundPair &HB) : k(HB.k), LastA(HB.LA - HB.k),
	  PadA(HB.PadA), PadB(HB.PadB), MarksA(HB.MarksA), MarksB(HB.MarksB),
	  VLA(_mm512_set1_epi32(int(HB.LA))), VLB(_mm512_set1_epi32(int(HB.LB))),
	  Vk(_mm512_set1_epi32(int(HB.k))), VC(_mm512_set1_epi32(int(EQ_BOUND_COLS))),
	  VLastA(_mm512_set1_epi32(int(LastA))), Ones(_mm512_set1_epi32(-1)),
	  // Per hit the match bits of both sides in one word: the left side's 32 columns
	  // in the low half, the right side's in the high half; likewise the irregular
	  // ones. Lane i of the halves of 16 such words (as two vectors of 8): the even
	  // dwords are the left sides, the odd ones the right sides.
	  EvenLanes(_mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2,
	  0)), OddLanes(_mm512_add_epi32(EvenLanes, _mm512_set1_epi32(1)))
	{
	}

	// The 64 bytes of the two sides of the hit at (a, p) in Seq, padded.
	inline __m512i Both(const byte *Pad, unsigned i) const
	{
		return _mm512_inserti64x4(
		  _mm512_castsi256_si512(_mm256_loadu_si256((const __m256i *) (Pad + i))),
		  _mm256_loadu_si256((const __m256i *) (Pad + EQ_BOUND_COLS + i + k)), 1);
	}

	// The words of the hits (HitA[j], HitP[j]), j < m, into Eq[j] and (Marked)
	// Dirty[j].
	inline void Compare(const uint32_t *HitA, const uint32_t *HitP, unsigned m,
	  uint64_t *Eq, uint64_t *Dirty) const
	{
		for (unsigned j = 0; j < m; ++j)
		{
			const unsigned a = (HitA[j] < LastA ? HitA[j] : LastA);
			const unsigned p = HitP[j];
			Eq[j] = _mm512_cmpeq_epi8_mask(Both(PadA, a), Both(PadB, p));
			if (Marked)
				Dirty[j] = _mm512_movepi8_mask(
				  _mm512_or_si512(Both(MarksA, a), Both(MarksB, p)));
		}
	}

	// The hits (HitA[j], HitP[j]), j < m <= 16, whose words Compare put in Eq and
	// Dirty (64-byte aligned); lanes from m on are not Ok. A vector load of words
	// just stored one by one waits for the stores: the sooner they were made the
	// better.
	inline void Get(const uint32_t *HitA, const uint32_t *HitP, unsigned m,
	  const uint64_t *Eq, const uint64_t *Dirty64, __m512i &Right, __m512i &Left,
	  __mmask16 &Ok, __mmask16 &EndRight, __mmask16 &EndLeft) const
	{
		const __mmask16 Lanes = __mmask16((1u << m) - 1);
		const __m512i Eq0 = _mm512_load_si512(Eq);
		const __m512i Eq1 = _mm512_load_si512(Eq + 8);
		const __m512i va = _mm512_maskz_loadu_epi32(Lanes, HitA);
		const __m512i vp = _mm512_maskz_loadu_epi32(Lanes, HitP);
		const __mmask16 Fits = _mm512_mask_cmple_epu32_mask(Lanes, va, VLastA);
		// The columns on each side within the sequences: rightwards the lowest
		// StepsRight bits (all from 32 on), leftwards the highest StepsLeft.
		const __m512i StepsRight = _mm512_sub_epi32(
		  _mm512_min_epu32(_mm512_sub_epi32(VLA, va), _mm512_sub_epi32(VLB, vp)), Vk);
		const __m512i StepsLeft = _mm512_min_epu32(va, vp);
		EndRight = _mm512_cmple_epu32_mask(StepsRight, VC);
		EndLeft = _mm512_cmple_epu32_mask(StepsLeft, VC);
		const __m512i OutRight = _mm512_sllv_epi32(Ones, StepsRight);
		const __m512i OutLeft = _mm512_srlv_epi32(Ones, StepsLeft);
		Right = _mm512_andnot_si512(OutRight, _mm512_permutex2var_epi32(Eq0, OddLanes, Eq1));
		Left = _mm512_andnot_si512(OutLeft, _mm512_permutex2var_epi32(Eq0, EvenLanes, Eq1));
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
		Ok = __mmask16(Fits & ~Dirty);
	}
};

} // namespace
