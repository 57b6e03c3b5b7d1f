#include "align/xdropeq.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

namespace
{

inline int TableScore(const XDropEqPair &P, ptrdiff_t d)
{
	return P.Table[(unsigned(P.CodesA[d]) << XDROPEQ_SHIFT) | P.CodesB[d]];
}

// Lanes i of the 8 bytes at p: 0xff when the byte is a regular letter.
inline __m128i RegularMask(const XDropEqPair &P, __m128i Bytes)
{
	__m128i m = _mm_cmpeq_epi8(Bytes, _mm_set1_epi8(char(P.Regular[0])));
	for (unsigned r = 1; r < XDROPEQ_MAX_REGULAR; ++r)
		m = _mm_or_si128(m, _mm_cmpeq_epi8(Bytes, _mm_set1_epi8(char(P.Regular[r]))));
	return m;
}

inline __m128i Reverse16(__m128i x)
{
	x = _mm_shufflelo_epi16(x, 0x1b);
	x = _mm_shufflehi_epi16(x, 0x1b);
	return _mm_shuffle_epi32(x, 0x4e);
}

inline unsigned FirstLane(int Mask16)
{
	return unsigned(__builtin_ctz(unsigned(Mask16)))/2;
}

// The 8 column scores of columns n .. n + 7 in column order (Dir +1), or of columns
// n .. n + 7 going left (Dir -1: bytes at -n-7 .. -n, last column first in memory).
template<int Dir> inline __m128i BlockScores(const XDropEqPair &P, unsigned n)
{
	const ptrdiff_t Lo = (Dir > 0) ? ptrdiff_t(n) : -ptrdiff_t(n) - 7;
	const __m128i a = _mm_loadl_epi64((const __m128i *) (P.A + Lo));
	const __m128i b = _mm_loadl_epi64((const __m128i *) (P.B + Lo));
	bool Regular = P.AllRegular;
	if (!Regular && P.RegularCount > 0)
	{
		const __m128i Both = _mm_and_si128(RegularMask(P, a), RegularMask(P, b));
		Regular = ((_mm_movemask_epi8(Both) & 0xff) == 0xff);
	}
	__m128i S;
	if (Regular)
	{
		const __m128i Eq8 = _mm_cmpeq_epi8(a, b);
		const __m128i Eq16 = _mm_unpacklo_epi8(Eq8, Eq8);
		S = _mm_add_epi16(_mm_set1_epi16(int16_t(P.Mismatch)),
		  _mm_and_si128(Eq16, _mm_set1_epi16(int16_t(P.Match - P.Mismatch))));
	}
	else
	{
		alignas(16) int16_t s[8];
		for (unsigned i = 0; i < 8; ++i)
			s[i] = int16_t(TableScore(P, Lo + ptrdiff_t(i)));
		S = _mm_load_si128((const __m128i *) s);
	}
	return (Dir > 0) ? S : Reverse16(S);
}

// One block of 8 column scores S (lane i = column n0 + i). Returns true when the run
// stops inside the block.
inline bool Block(__m128i S, unsigned n0, __m128i DropVec, int &Score, int &Best,
  unsigned &BestN)
{
	// Prefix sums relative to the score before the block.
	__m128i P = S;
	P = _mm_add_epi16(P, _mm_slli_si128(P, 2));
	P = _mm_add_epi16(P, _mm_slli_si128(P, 4));
	P = _mm_add_epi16(P, _mm_slli_si128(P, 8));

	// Running best, relative; the carried best is >= 0 relative, so the zeros the
	// shifts bring in never win.
	const int Carry = Best - Score;
	__m128i M = _mm_max_epi16(P, _mm_set1_epi16(int16_t(Carry)));
	M = _mm_max_epi16(M, _mm_slli_si128(M, 2));
	M = _mm_max_epi16(M, _mm_slli_si128(M, 4));
	M = _mm_max_epi16(M, _mm_slli_si128(M, 8));

	const __m128i D = _mm_sub_epi16(M, P);
	const int StopMask = _mm_movemask_epi8(_mm_cmpgt_epi16(D, DropVec));
	const bool Stop = (StopMask != 0);
	const unsigned Last = Stop ? FirstLane(StopMask) : 7;

	alignas(16) int16_t Ps[8];
	alignas(16) int16_t Ms[8];
	_mm_store_si128((__m128i *) Ps, P);
	_mm_store_si128((__m128i *) Ms, M);
	const int MLast = Ms[Last];
	if (MLast > Carry)
	{
		// The last strict new best is where the prefix first reaches the final best.
		const __m128i Hit = _mm_cmpeq_epi16(P, _mm_set1_epi16(int16_t(MLast)));
		BestN = n0 + FirstLane(_mm_movemask_epi8(Hit));
	}
	Best = Score + MLast;
	Score += Ps[Last];
	return Stop;
}

template<int Dir> unsigned XDropEqRun(const XDropEqPair &P, unsigned First, unsigned Steps,
  int &Score, int &Best, unsigned NoBest)
{
	const __m128i DropVec = _mm_set1_epi16(int16_t(P.Drop));
	unsigned BestN = NoBest;
	unsigned n = First;
	for (; n + 8 <= Steps; n += 8)
		if (Block(BlockScores<Dir>(P, n), n, DropVec, Score, Best, BestN))
			return BestN;
	const unsigned Tail = XDropEqPlain(P, Dir, n, Steps, Score, Best, UINT_MAX);
	return Tail != UINT_MAX ? Tail : BestN;
}

} // namespace

unsigned XDropEqPlain(const XDropEqPair &P, int Dir, unsigned First, unsigned Steps,
  int &Score, int &Best, unsigned NoBest)
{
	unsigned BestN = NoBest;
	for (unsigned n = First; n < Steps; ++n)
	{
		const ptrdiff_t d = (Dir > 0) ? ptrdiff_t(n) : -ptrdiff_t(n);
		Score += TableScore(P, d);
		if (Score > Best)
		{
			Best = Score;
			BestN = n;
		}
		if (Best - Score > P.Drop)
			break;
	}
	return BestN;
}

unsigned XDropEqRight(const XDropEqPair &P, unsigned First, unsigned Steps, int &Score,
  int &Best, unsigned NoBest)
{
	return XDropEqRun<1>(P, First, Steps, Score, Best, NoBest);
}

unsigned XDropEqLeft(const XDropEqPair &P, unsigned First, unsigned Steps, int &Score,
  int &Best, unsigned NoBest)
{
	return XDropEqRun<-1>(P, First, Steps, Score, Best, NoBest);
}
