// The chance-hit bound of the one-hit scan in AVX-512 code, 16 hits at a time in
// 32-bit lanes (the integers of FailsByBound, so every answer is the same for any
// scores of the pair). The match bits of the 32 columns on each side of a hit come
// from one 64-byte compare per hit (and, for a pair with irregular letters, whether
// those columns are clean from the pair's marks); the rest is vector code over the 16
// hits: the masks of the columns inside the sequences by variable shifts, and the
// sums and highest prefix sums of the 32 columns from the 8 nibbles of each side,
// looked up in 16-entry tables by lane permutes (which read the low 4 bits of each
// index lane). Chosen at run time only on processors with AVX-512 F, BW and VL, and
// compiled for them (src/CMakeLists.txt). For a pair whose sums fit a byte the same
// runs 64 hits at a time in byte lanes on processors with VBMI too
// (hitbound_avx512vbmi.cpp).

#include "align/hsp/hitbound.h"

#include "align/hsp/hitboundsides_avx512.h"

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

template<bool Marked> void BoundFails(const HitBoundPair &HB, const uint32_t *HitA,
  const uint32_t *HitP, unsigned n, uint64_t *Fails)
{
	if (!StartFails(HB, n, Fails))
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
	WithMarks(HB, [&](auto Marked)
	  {
		BoundFails<decltype(Marked)::value>(HB, HitA, HitP, n, Fails);
	  });
}
