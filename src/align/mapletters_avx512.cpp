// The 64-letter stretches of the letter coding on AVX-512 (F and BW). The build
// compiles this file for AVX-512 F and BW (src/CMakeLists.txt).

#include "align/mapletters.h"
#include "runtime/myutils.h"

#include <cstdint>

#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

unsigned CodeKnownLetters64(const byte *Seq, unsigned L, const byte *Letters, unsigned n,
  byte *Codes)
{
	asserta(n >= 1 && n <= 8);
	__m512i Known[8];
	for (unsigned c = 0; c < n; ++c)
		Known[c] = _mm512_set1_epi8(char(Letters[c]));
	unsigned i = 0;
	for (; L - i >= 64; i += 64)
	{
		const __m512i v = _mm512_loadu_si512(Seq + i);
		__m512i Code = _mm512_setzero_si512();
		__mmask64 Met = 0;
		for (unsigned c = 0; c < n; ++c)
		{
			const __mmask64 Eq = _mm512_cmpeq_epi8_mask(v, Known[c]);
			Code = _mm512_mask_mov_epi8(Code, Eq, _mm512_set1_epi8(char(c)));
			Met |= Eq;
		}
		if (Met != ~__mmask64(0))
			break;
		_mm512_storeu_si512(Codes + i, Code);
	}
	return i;
}
