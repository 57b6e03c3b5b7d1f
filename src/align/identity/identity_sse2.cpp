#include "align/identity/idkernels.h"

#include <emmintrin.h>

namespace
{

// The set bits of a 16-bit mask, without the processor's count instruction, which the
// default target does not have.
inline unsigned PopCount16(unsigned x)
{
	x = x - ((x >> 1) & 0x5555u);
	x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
	x = (x + (x >> 4)) & 0x0f0fu;
	return (x + (x >> 8)) & 0x1fu;
}

} // namespace

// Near-identical nucleotide sequences are mostly upper-case A, C, G and T on both
// sides: then no pair of a block is a wildcard, and the equal ones are the identities.
void CountMRunNucleo_sse2(const unsigned char *A, const unsigned char *B, size_t n,
  PathColCounts &C)
{
	const __m128i LA = _mm_set1_epi8('A');
	const __m128i LC = _mm_set1_epi8('C');
	const __m128i LG = _mm_set1_epi8('G');
	const __m128i LT = _mm_set1_epi8('T');
	size_t i = 0;
	for (; i + 16 <= n; i += 16)
	{
		const __m128i a = _mm_loadu_si128((const __m128i *) (A + i));
		const __m128i b = _mm_loadu_si128((const __m128i *) (B + i));
		const __m128i ValidA = _mm_or_si128(
		  _mm_or_si128(_mm_cmpeq_epi8(a, LA), _mm_cmpeq_epi8(a, LC)),
		  _mm_or_si128(_mm_cmpeq_epi8(a, LG), _mm_cmpeq_epi8(a, LT)));
		const __m128i ValidB = _mm_or_si128(
		  _mm_or_si128(_mm_cmpeq_epi8(b, LA), _mm_cmpeq_epi8(b, LC)),
		  _mm_or_si128(_mm_cmpeq_epi8(b, LG), _mm_cmpeq_epi8(b, LT)));
		if (_mm_movemask_epi8(_mm_and_si128(ValidA, ValidB)) == 0xFFFF)
		{
			const unsigned Same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
			C.Ids += (Same == 0xFFFF ? 16 : PopCount16(Same));
		}
		else
			CountMRunPlain(A + i, B + i, 16, true, C);
	}
	CountMRunPlain(A + i, B + i, n - i, true, C);
}

size_t MRunEnd_sse2(const char *Path, size_t Col, size_t Hi)
{
	const __m128i M = _mm_set1_epi8('M');
	for (; Col + 16 <= Hi; Col += 16)
	{
		const __m128i p = _mm_loadu_si128((const __m128i *) (Path + Col));
		const unsigned NotM = unsigned(~_mm_movemask_epi8(_mm_cmpeq_epi8(p, M))) & 0xFFFF;
		if (NotM != 0)
			return Col + unsigned(__builtin_ctz(NotM));
	}
	return MRunEndPlain(Path, Col, Hi);
}
