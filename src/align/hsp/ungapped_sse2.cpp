#include "align/hsp/hspfinder.h"
#include "align/mapletters.h"

#include <cstring>

#include <emmintrin.h>

bool IntScores::MapLetters_sse2(const byte *Seq, unsigned L, byte *Codes, byte *Letters,
  unsigned &n)
{
	// Up to this many letters known, a stretch of 64 (where the processor has AVX-512)
	// or of 16 is compared with each of them.
	const unsigned MaxVecLetters = 8;
	byte Map[256];
	memset(Map, 0xff, sizeof(Map));
	n = 0;
	// The known letters and their codes in every byte, made when a letter joins.
	__m128i VecLetters[MaxVecLetters];
	__m128i VecCodes[MaxVecLetters];
	unsigned VecCount = 0;
	static const bool s_Wide = CodesKnownLetters64Available();
	unsigned i = 0;
	while (i < L)
	{
		if (s_Wide && n > 0 && n <= MaxVecLetters && L - i >= 64)
		{
			const unsigned Done = CodeKnownLetters64(Seq + i, L - i, Letters, n, Codes + i);
			i += Done;
			if (Done > 0)
				continue;
		}
		if (n > 0 && n <= MaxVecLetters && L - i >= 16)
		{
			for (; VecCount < n; ++VecCount)
			{
				VecLetters[VecCount] = _mm_set1_epi8(char(Letters[VecCount]));
				VecCodes[VecCount] = _mm_set1_epi8(char(VecCount));
			}
			const __m128i v = _mm_loadu_si128((const __m128i *) (Seq + i));
			__m128i Code = _mm_setzero_si128();
			__m128i Known = _mm_setzero_si128();
			for (unsigned c = 0; c < n; ++c)
			{
				const __m128i Eq = _mm_cmpeq_epi8(v, VecLetters[c]);
				Code = _mm_or_si128(Code, _mm_and_si128(Eq, VecCodes[c]));
				Known = _mm_or_si128(Known, Eq);
			}
			if (_mm_movemask_epi8(Known) == 0xffff)
			{
				_mm_storeu_si128((__m128i *) (Codes + i), Code);
				i += 16;
				continue;
			}
		}
		// A new letter within the next 16 (or the tail): those one by one.
		const unsigned End = (L - i > 16 ? i + 16 : L);
		if (!MapLetterRange(Seq, i, End, Map, Codes, Letters, n))
			return false;
		i = End;
	}
	return true;
}
