// The AVX2 forms of dereplication's letter packing and hash dot product, chosen at run
// time (DerepHaveAvx2) beside their plain forms in derep.cpp and derephash.h.

#include "search/derep/derep.h"
#include "search/derep/derephash.h"

#include <climits>
#include <cstring>

#include <immintrin.h>

// Sixteen letters a step, upper-cased in one 16-byte vector and widened to sixteen
// 16-bit lanes; each digit table takes one multiply-add of adjacent pairs into eight
// 32-bit sums. A pair adds at most 2 x 255 x 2^15 < 2^24, so 32-bit sums are exact for
// 128 steps; digits 0 and 1 are moved into 64-bit sums before that (digit 2 counts
// only modulo 2^32 and digit 3 modulo 2^16, so theirs may wrap). The last partial step
// reads its letters from a zeroed copy: a zero letter adds nothing, whatever the
// table holds past the sequence.
__attribute__((target("avx2")))
uint64_t DerepDotAvx2(const byte *Seq, unsigned L, const int16_t *const Digits[4])
{
	const __m128i LowA = _mm_set1_epi8('a');
	const __m128i Max = _mm_set1_epi8(25);
	const __m128i CaseBit = _mm_set1_epi8(0x20);
	const int16_t *D0 = Digits[0];
	const int16_t *D1 = Digits[1];
	const int16_t *D2 = Digits[2];
	const int16_t *D3 = Digits[3];
	__m256i Wide0 = _mm256_setzero_si256();
	__m256i Wide1 = _mm256_setzero_si256();
	__m256i Acc2 = _mm256_setzero_si256();
	__m256i Acc3 = _mm256_setzero_si256();
	byte Last[16];
	unsigned k = 0;
	while (k < L)
	{
		__m256i Acc0 = _mm256_setzero_si256();
		__m256i Acc1 = _mm256_setzero_si256();
		for (unsigned Step = 0; Step < 128 && k < L; ++Step, k += 16)
		{
			__m128i x;
			if (k + 16 <= L)
				x = _mm_loadu_si128((const __m128i *) (Seq + k));
			else
			{
				memset(Last, 0, sizeof(Last));
				memcpy(Last, Seq + k, L - k);
				x = _mm_loadu_si128((const __m128i *) Last);
			}
			// (x - 'a') <= 25 unsigned picks the lower-case letters.
			const __m128i t = _mm_sub_epi8(x, LowA);
			const __m128i IsLower = _mm_cmpeq_epi8(_mm_min_epu8(t, Max), t);
			x = _mm_sub_epi8(x, _mm_and_si128(IsLower, CaseBit));
			const __m256i u = _mm256_cvtepu8_epi16(x);
			Acc0 = _mm256_add_epi32(Acc0, _mm256_madd_epi16(u,
			  _mm256_loadu_si256((const __m256i *) (D0 + k))));
			Acc1 = _mm256_add_epi32(Acc1, _mm256_madd_epi16(u,
			  _mm256_loadu_si256((const __m256i *) (D1 + k))));
			Acc2 = _mm256_add_epi32(Acc2, _mm256_madd_epi16(u,
			  _mm256_loadu_si256((const __m256i *) (D2 + k))));
			Acc3 = _mm256_add_epi32(Acc3, _mm256_madd_epi16(u,
			  _mm256_loadu_si256((const __m256i *) (D3 + k))));
		}
		// Signed 32-bit sums into signed 64-bit ones.
		Wide0 = _mm256_add_epi64(Wide0, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(Acc0)));
		Wide0 = _mm256_add_epi64(Wide0, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(Acc0, 1)));
		Wide1 = _mm256_add_epi64(Wide1, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(Acc1)));
		Wide1 = _mm256_add_epi64(Wide1, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(Acc1, 1)));
	}
	uint64_t Lanes0[4], Lanes1[4];
	uint32_t Lanes2[8], Lanes3[8];
	_mm256_storeu_si256((__m256i *) Lanes0, Wide0);
	_mm256_storeu_si256((__m256i *) Lanes1, Wide1);
	_mm256_storeu_si256((__m256i *) Lanes2, Acc2);
	_mm256_storeu_si256((__m256i *) Lanes3, Acc3);
	uint64_t S0 = 0, S1 = 0;
	uint32_t S2 = 0, S3 = 0;
	for (unsigned i = 0; i < 4; ++i)
	{
		S0 += Lanes0[i];
		S1 += Lanes1[i];
	}
	for (unsigned i = 0; i < 8; ++i)
	{
		S2 += Lanes2[i];
		S3 += Lanes3[i];
	}
	return S0 + (S1 << 16) + (uint64_t(S2) << 32) + (uint64_t(S3) << 48);
}

// Thirty-two letters a step. ((c >> 1) ^ (c >> 2)) & 3 is the code of each of ACGTacgt,
// and a byte is one of them exactly when, with its case bit set, it is the lower-case
// letter of its code (a byte shuffle looks that letter up). The codes are summed in
// pairs with weights 1 and 4, then the pairs with 1 and 16, so each 32-bit lane holds
// one packed byte, gathered by a byte shuffle and a lane permute into eight bytes. The
// last partial step reads a zeroed copy and looks only at the bits of its letters; a
// zero byte has code 0, so the unused bits of the last byte stay zero.
namespace
{

struct PackStep
{
	__m256i Packed;
	uint32_t Valid;
	uint32_t Lower;
};

__attribute__((target("avx2"), always_inline))
inline PackStep DerepPackStep(__m256i x)
{
	const __m256i CaseBit = _mm256_set1_epi8(0x20);
	const __m256i Three = _mm256_set1_epi8(3);
	const __m256i Letters = _mm256_setr_epi8('a', 'c', 'g', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	  0, 0, 'a', 'c', 'g', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
	const __m256i Weights2 = _mm256_set1_epi16(0x0401);
	const __m256i Weights4 = _mm256_set1_epi32(0x00100001);
	const __m256i Gather = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
	  -1, -1, 0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
	const __m256i Lanes = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
	// 16-bit shifts: bits crossing into a byte from its neighbour land above bit 1.
	const __m256i Codes = _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi16(x, 1),
	  _mm256_srli_epi16(x, 2)), Three);
	const __m256i Valid = _mm256_cmpeq_epi8(_mm256_or_si256(x, CaseBit),
	  _mm256_shuffle_epi8(Letters, Codes));
	PackStep Step;
	Step.Valid = uint32_t(_mm256_movemask_epi8(Valid));
	// The case bit (bit 5) of each byte moved to its top bit.
	Step.Lower = uint32_t(_mm256_movemask_epi8(_mm256_slli_epi16(x, 2)));
	const __m256i Sums = _mm256_madd_epi16(_mm256_maddubs_epi16(Codes, Weights2), Weights4);
	Step.Packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(Sums, Gather), Lanes);
	return Step;
}

} // namespace

__attribute__((target("avx2")))
bool DerepPackAvx2(const byte *Seq, unsigned L, byte *Out, bool &AnyUpper, bool &AnyLower)
{
	uint32_t LowerBits = 0;
	uint32_t UpperBits = 0;
	unsigned k = 0;
	for (; k + 32 <= L; k += 32)
	{
		const PackStep Step = DerepPackStep(_mm256_loadu_si256((const __m256i *) (Seq + k)));
		if (Step.Valid != UINT32_MAX)
			return false;
		LowerBits |= Step.Lower;
		UpperBits |= ~Step.Lower;
		_mm_storel_epi64((__m128i *) (Out + k/4), _mm256_castsi256_si128(Step.Packed));
	}
	if (k < L)
	{
		const unsigned n = L - k;
		const uint32_t Mask = (uint32_t(1) << n) - 1;
		byte Last[32];
		memset(Last, 0, sizeof(Last));
		memcpy(Last, Seq + k, n);
		const PackStep Step = DerepPackStep(_mm256_loadu_si256((const __m256i *) Last));
		if ((Step.Valid & Mask) != Mask)
			return false;
		LowerBits |= Step.Lower & Mask;
		UpperBits |= ~Step.Lower & Mask;
		byte Bytes[8];
		_mm_storel_epi64((__m128i *) Bytes, _mm256_castsi256_si128(Step.Packed));
		memcpy(Out + k/4, Bytes, (n + 3)/4);
	}
	AnyLower = (LowerBits != 0);
	AnyUpper = (UpperBits != 0);
	return true;
}
