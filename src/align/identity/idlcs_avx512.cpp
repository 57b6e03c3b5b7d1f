/*
 * Turns letters into class codes and masks with AVX-512 byte compares. ClassLettersAVX512 counts
 * the letters of S that fall in any class and, when given Out, writes each letter's class code
 * there. WindowMasksAVX512 makes one 64-bit mask per row of a band.
 */
#include "align/identity/idkernels.h"

#include <immintrin.h>

namespace
{

template<bool WithCodes>
__attribute__((target("avx512f,avx512bw,popcnt")))
unsigned ClassLettersT(const unsigned char *S, unsigned L, const unsigned char (*Bytes)[2],
  unsigned ClassCount, unsigned char NoClass, unsigned char *Out)
{
	unsigned Counted = 0;
	for (unsigned i = 0; i < L; i += 64)
	{
		// Bytes past L are masked off from the load, the store and the count; for example, L = 70
		// at i = 64 gives the mask 0x3F.
		const __mmask64 Live = (L - i >= 64 ? ~__mmask64(0) : (__mmask64(1) << (L - i)) - 1);
		const __m512i x = _mm512_maskz_loadu_epi8(Live, S + i);
		__m512i Codes = _mm512_set1_epi8(char(NoClass));
		__mmask64 Any = 0;
		for (unsigned c = 0; c < ClassCount; ++c)
		{
			const __mmask64 Eq =
			  _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(char(Bytes[c][0]))) |
			  _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(char(Bytes[c][1])));
			// A byte that matches two classes ends with the code of the later class.
			if (WithCodes)
				Codes = _mm512_mask_mov_epi8(Codes, Eq, _mm512_set1_epi8(char(c)));
			Any |= Eq;
		}
		if (WithCodes)
			_mm512_mask_storeu_epi8(Out + i, Live, Codes);
		Counted += unsigned(__builtin_popcountll(Any & Live));
	}
	return Counted;
}

} // namespace

unsigned ClassLettersAVX512(const unsigned char *S, unsigned L,
  const unsigned char (*Bytes)[2], unsigned ClassCount, unsigned char NoClass,
  unsigned char *Out)
{
	if (Out != nullptr)
		return ClassLettersT<true>(S, L, Bytes, ClassCount, NoClass, Out);
	return ClassLettersT<false>(S, L, Bytes, ClassCount, NoClass, nullptr);
}

__attribute__((target("avx512f,avx512bw")))
void WindowMasksAVX512(const unsigned char *ClassA, const unsigned char *ClassB,
  unsigned J0, unsigned J1, int64_t DiagHi, uint64_t *Masks)
{
	// Bit b of row j's mask says whether ClassA[j + 64 - DiagHi + b] equals ClassB[j]; 64 bytes
	// must be readable from that point.
	const unsigned char *p = ClassA + (64 - DiagHi);
	for (unsigned j = J0; j < J1; ++j)
		Masks[j - J0] = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512((const void *) (p + j)),
		  _mm512_set1_epi8(char(ClassB[j])));
}
