// The byte form of the chance-hit bound's AVX-512 code (hitbound_avx512.cpp), 64 hits
// at a time, for the pairs whose sums fit a byte (HB.Bytes): the match bits of 4 times
// 16 hits from the work both forms share (hitboundsides_avx512.h), turned into 4
// planes of 64 bytes (plane b holding columns 8b .. 8b + 7 of each hit), whose nibbles
// index the byte tables by byte permutes. Chosen at run time only on processors with
// AVX-512 F, BW, VL and VBMI, and compiled for them (src/CMakeLists.txt).

#include "align/hsp/hitbound.h"

#include "align/hsp/hitboundsides_avx512.h"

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
	if (!StartFails(HB, n, Fails))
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
	WithMarks(HB, [&](auto Marked)
	  {
		BoundFailsBytes<decltype(Marked)::value>(HB, HitA, HitP, n, Fails);
	  });
}
