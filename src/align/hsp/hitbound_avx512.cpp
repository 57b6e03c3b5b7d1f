// The chance-hit bound of the one-hit scan in AVX-512 code, 16 hits at a time in
// 32-bit lanes (the integers of FailsByBound, so every answer is the same for any
// scores of the pair). The match bits of the 32 columns on each side of a hit come
// from one 64-byte compare per hit (and, for a pair with irregular letters, whether
// those columns are clean from the pair's marks); the rest is vector code over the 16
// hits: the masks of the columns inside the sequences by variable shifts, and the
// sums and highest prefix sums of the 32 columns from the 8 nibbles of each side,
// looked up in 16-entry tables by lane permutes (which read the low 4 bits of each
// index lane). Chosen at run time only on processors with AVX-512 F, BW and VL. For a
// pair whose sums fit a byte the same runs 64 hits at a time in byte lanes on
// processors with VBMI too (the last part of this file). Nothing here is
// inline code shared with other files: the instruction-set region covers only what
// this file defines.

#include "align/hsp/hitbound.h"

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

template<bool Marked> void BoundFails(const HitBoundPair &HB, const uint32_t *HitA,
  const uint32_t *HitP, unsigned n, uint64_t *Fails)
{
	memset(Fails, 0, ((size_t(n) + 63)/64)*sizeof(uint64_t));
	if (HB.LA < HB.k)
		return;
	const Sides16<Marked> S16(HB);
	alignas(64) uint64_t Eq[16] = {};
	alignas(64) uint64_t Dirty[16] = {};
	const __m512i Sum4 = _mm512_load_si512(HB.NibSum);
	const __m512i Max4 = _mm512_load_si512(HB.NibMax);
	const __m512i Max4Rev = _mm512_load_si512(HB.NibMaxRev);
	const __m512i Drop = _mm512_set1_epi32(HB.Drop);
	const __m512i WordMax = _mm512_set1_epi32(HB.WordMax);
	const __m512i MinInt = _mm512_set1_epi32(HB.MinInt);
	for (unsigned c = 0; c < n; c += 16)
	{
		const unsigned m = (n - c < 16 ? n - c : 16);
		__m512i Right, Left;
		__mmask16 Ok, EndRight, EndLeft;
		S16.Compare(HitA + c, HitP + c, m, Eq, Dirty);
		S16.Get(HitA + c, HitP + c, m, Eq, Dirty, Right, Left, Ok, EndRight, EndLeft);
		__m512i RiseRight, SumRight, RiseLeft, SumLeft;
		RiseParts16<true>(Right, Sum4, Max4, RiseRight, SumRight);
		RiseParts16<false>(Left, Sum4, Max4Rev, RiseLeft, SumLeft);
		const __mmask16 StopsRight =
		  _mm512_cmpgt_epi32_mask(_mm512_sub_epi32(RiseRight, SumRight), Drop);
		const __mmask16 StopsLeft =
		  _mm512_cmpgt_epi32_mask(_mm512_sub_epi32(RiseLeft, SumLeft), Drop);
		const __mmask16 Short = _mm512_cmplt_epi32_mask(
		  _mm512_add_epi32(_mm512_add_epi32(WordMax, RiseRight), RiseLeft), MinInt);
		const __mmask16 Fail = __mmask16(Ok & (EndRight | StopsRight) &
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

// The byte form, 64 hits at a time, for the pairs whose sums fit a byte (HB.Bytes):
// the match bits of 4 times 16 hits from the shared work above, turned into 4 planes
// of 64 bytes (plane b holding columns 8b .. 8b + 7 of each hit), whose nibbles index
// the byte tables by byte permutes.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi")

namespace
{

// V[g]: dword j the 32 bits of the hit 16g + j. P[b]: byte i bits 8b .. 8b + 7 of the
// hit i.
inline void BytePlanes(const __m512i V[4], __m512i P[4])
{
	// Within each vector, byte b of every dword into 128-bit lane b.
	alignas(64) static const uint8_t ByLane[64] =
	{
		0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60,
		1, 5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 45, 49, 53, 57, 61,
		2, 6, 10, 14, 18, 22, 26, 30, 34, 38, 42, 46, 50, 54, 58, 62,
		3, 7, 11, 15, 19, 23, 27, 31, 35, 39, 43, 47, 51, 55, 59, 63,
	};
	const __m512i Idx = _mm512_load_si512(ByLane);
	__m512i T[4];
	for (unsigned g = 0; g < 4; ++g)
		T[g] = _mm512_permutexvar_epi8(Idx, V[g]);
	// Then lane b of the 4 vectors into plane b.
	const __m512i X0 = _mm512_shuffle_i64x2(T[0], T[1], _MM_SHUFFLE(1, 0, 1, 0));
	const __m512i X1 = _mm512_shuffle_i64x2(T[2], T[3], _MM_SHUFFLE(1, 0, 1, 0));
	const __m512i Y0 = _mm512_shuffle_i64x2(T[0], T[1], _MM_SHUFFLE(3, 2, 3, 2));
	const __m512i Y1 = _mm512_shuffle_i64x2(T[2], T[3], _MM_SHUFFLE(3, 2, 3, 2));
	P[0] = _mm512_shuffle_i64x2(X0, X1, _MM_SHUFFLE(2, 0, 2, 0));
	P[1] = _mm512_shuffle_i64x2(X0, X1, _MM_SHUFFLE(3, 1, 3, 1));
	P[2] = _mm512_shuffle_i64x2(Y0, Y1, _MM_SHUFFLE(2, 0, 2, 0));
	P[3] = _mm512_shuffle_i64x2(Y0, Y1, _MM_SHUFFLE(3, 1, 3, 1));
}

// As RiseParts16 in bytes over the planes P: the nibbles from bit 0 up (Rightwards) or
// from bit 31 down. A byte permute reads the low 6 bits of an index byte and the
// tables repeat every 16 bytes, so a nibble needs no mask: the low one is the byte
// itself, the high one the byte shifted right by 4 in its 16-bit lane.
template<bool Rightwards> inline void RiseParts64(const __m512i P[4], __m512i Sum8,
  __m512i Max8, __m512i &Bound, __m512i &Sum)
{
	__m512i B = _mm512_setzero_si512();
	__m512i S = _mm512_setzero_si512();
	for (unsigned i = 0; i < 8; ++i)
	{
		const unsigned b = (Rightwards ? i/2 : 3 - i/2);
		const bool High = (Rightwards ? i % 2 == 1 : i % 2 == 0);
		const __m512i n = (High ? _mm512_srli_epi16(P[b], 4) : P[b]);
		if (i == 0)
		{
			B = _mm512_permutexvar_epi8(n, Max8);
			S = _mm512_permutexvar_epi8(n, Sum8);
			continue;
		}
		B = _mm512_max_epi8(B, _mm512_add_epi8(S, _mm512_permutexvar_epi8(n, Max8)));
		S = _mm512_add_epi8(S, _mm512_permutexvar_epi8(n, Sum8));
	}
	Bound = B;
	Sum = S;
}

template<bool Marked> void BoundFailsBytes(const HitBoundPair &HB, const uint32_t *HitA,
  const uint32_t *HitP, unsigned n, uint64_t *Fails)
{
	memset(Fails, 0, ((size_t(n) + 63)/64)*sizeof(uint64_t));
	if (HB.LA < HB.k)
		return;
	const Sides16<Marked> S16(HB);
	// Words past the last hit are read but decide nothing: cleared only then.
	alignas(64) uint64_t Eq[64];
	alignas(64) uint64_t Dirty[64];
	const __m512i Sum8 = _mm512_load_si512(HB.NibSum8);
	const __m512i Max8 = _mm512_load_si512(HB.NibMax8);
	const __m512i Max8Rev = _mm512_load_si512(HB.NibMaxRev8);
	const __m512i Drop = _mm512_set1_epi8(HB.Drop8);
	const __m512i Short8 = _mm512_set1_epi8(HB.Short8);
	for (unsigned c = 0; c < n; c += 64)
	{
		// All 64 words first, so that most are stored well before they are loaded.
		const unsigned m64 = (n - c < 64 ? n - c : 64);
		S16.Compare(HitA + c, HitP + c, m64, Eq, Dirty);
		if (m64 < 64)
		{
			memset(Eq + m64, 0, (64 - m64)*sizeof(uint64_t));
			memset(Dirty + m64, 0, (64 - m64)*sizeof(uint64_t));
		}
		__m512i Right[4], Left[4];
		uint64_t Ok = 0, EndRight = 0, EndLeft = 0;
		for (unsigned g = 0; g < 4; ++g)
		{
			const unsigned c16 = c + 16*g;
			Right[g] = _mm512_setzero_si512();
			Left[g] = _mm512_setzero_si512();
			if (c16 >= n)
				continue;
			const unsigned m = (n - c16 < 16 ? n - c16 : 16);
			__mmask16 Ok16, EndRight16, EndLeft16;
			S16.Get(HitA + c16, HitP + c16, m, Eq + 16*g, Dirty + 16*g, Right[g], Left[g],
			  Ok16, EndRight16, EndLeft16);
			Ok |= uint64_t(Ok16) << 16*g;
			EndRight |= uint64_t(EndRight16) << 16*g;
			EndLeft |= uint64_t(EndLeft16) << 16*g;
		}
		__m512i PlanesRight[4], PlanesLeft[4];
		BytePlanes(Right, PlanesRight);
		BytePlanes(Left, PlanesLeft);
		__m512i RiseRight, SumRight, RiseLeft, SumLeft;
		RiseParts64<true>(PlanesRight, Sum8, Max8, RiseRight, SumRight);
		RiseParts64<false>(PlanesLeft, Sum8, Max8Rev, RiseLeft, SumLeft);
		const uint64_t StopsRight =
		  _mm512_cmpgt_epi8_mask(_mm512_sub_epi8(RiseRight, SumRight), Drop);
		const uint64_t StopsLeft =
		  _mm512_cmpgt_epi8_mask(_mm512_sub_epi8(RiseLeft, SumLeft), Drop);
		const uint64_t Short =
		  _mm512_cmplt_epi8_mask(_mm512_add_epi8(RiseRight, RiseLeft), Short8);
		Fails[c/64] = Ok & (EndRight | StopsRight) & (EndLeft | StopsLeft) & Short;
	}
}

} // namespace

void GetBoundFailsAVX512Bytes(const HitBoundPair &HB, const uint32_t *HitA,
  const uint32_t *HitP, unsigned n, uint64_t *Fails)
{
	if (HB.MarksA != nullptr)
		BoundFailsBytes<true>(HB, HitA, HitP, n, Fails);
	else
		BoundFailsBytes<false>(HB, HitA, HitP, n, Fails);
}

#pragma GCC pop_options
