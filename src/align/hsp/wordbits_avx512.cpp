// The word pass 64 positions at a time (see wordbits.h). Letters become 2-bit codes
// through the 256-byte letter table, held in four registers and read by two byte
// permutes and a blend on the top bit. Pairs and then fours of neighbouring codes are
// merged in bytes (a byte then holds the 8-bit code of the 4 letters from its
// position), and a byte permute gathers the fours at p, p + 4, p + 8 and p + 12 into
// one 32-bit lane: the code of the 16 letters from p, whose top 2k bits are the word
// at p. No word waits for the one before it.
//
// Whether A has the word: for k <= 5 from A's bit set, two registers read by a byte
// permute with the low 7 bits of the word and a bit picked by its high bits; longer
// words gather their counts. Letters at or past LB are never read: the loads are
// masked, and the zeros they give only reach bits below the words of the positions that
// exist. The build compiles this file for AVX-512 F, BW, VL and VBMI
// (src/CMakeLists.txt).

#include "align/hsp/wordbits.h"
#include "runtime/myutils.h"

#include <cstdint>

// GCC's AVX-512 headers start some intrinsics from an undefined register, which it
// reports as a use of an uninitialised value (clang knows no -Wmaybe-uninitialized).
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

namespace
{

typedef __m512i V;

// The n lowest bits (n <= 64).
inline uint64_t LowBits(unsigned n)
{
	return (n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1);
}

// Byte i: i + Shift, an index into the 128 bytes of two registers.
inline V ShiftIndex(unsigned Shift)
{
	alignas(64) byte Index[64];
	for (unsigned i = 0; i < 64; ++i)
		Index[i] = byte(i + Shift);
	return _mm512_load_si512((const void *) Index);
}

// Index of the 32-bit lanes of positions 16 g .. 16 g + 15: lane i takes, from its
// most significant byte down, the fours at 16 g + i, + 4, + 8 and + 12.
inline V LaneIndex(unsigned g)
{
	alignas(64) byte Index[64];
	for (unsigned i = 0; i < 16; ++i)
		for (unsigned b = 0; b < 4; ++b)
			Index[4*i + b] = byte(16*g + i + 4*(3 - b));
	return _mm512_load_si512((const void *) Index);
}

struct Consts
{
	V Shift1, Shift2, Shift4;
	V Lanes[4];
	// 1 << j in byte j of each 128-bit chunk (j < 8).
	V Pow2;
	Consts()
	{
		Shift1 = ShiftIndex(1);
		Shift2 = ShiftIndex(2);
		Shift4 = ShiftIndex(4);
		for (unsigned g = 0; g < 4; ++g)
			Lanes[g] = LaneIndex(g);
		Pow2 = _mm512_broadcast_i32x4(_mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, char(128), 0,
		  0, 0, 0, 0, 0, 0, 0));
	}
};

const Consts &GetConsts()
{
	static const Consts s_Consts;
	return s_Consts;
}

// The letter codes of the bytes of v.
inline V MapLetters(V v, V T0, V T1, V T2, V T3)
{
	const V Low = _mm512_permutex2var_epi8(T0, v, T1);
	const V High = _mm512_permutex2var_epi8(T2, v, T3);
	return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), Low, High);
}

// The pass over blocks with the tables and constants in registers.
class Pass
{
public:
	explicit Pass(const WordBitsIn &In) : m_In(In), m_C(GetConsts())
	{
		const byte *Tab = In.WordLetters;
		m_T0 = _mm512_loadu_si512((const void *) Tab);
		m_T1 = _mm512_loadu_si512((const void *) (Tab + 64));
		m_T2 = _mm512_loadu_si512((const void *) (Tab + 128));
		m_T3 = _mm512_loadu_si512((const void *) (Tab + 192));
		m_Drop = _mm_cvtsi32_si128(int(32 - 2*In.k));
		if (In.k <= WORD_BITS_SET_MAX_K)
		{
			m_SetLo = _mm512_loadu_si512((const void *) In.SetA->Bits);
			m_SetHi = _mm512_loadu_si512((const void *) (In.SetA->Bits + 64));
		}
	}

	// Positions Base .. Base + n - 1, n <= 64.
	uint64_t Block(unsigned Base, unsigned n, unsigned *Words) const;

private:
	const WordBitsIn &m_In;
	const Consts &m_C;
	V m_T0, m_T1, m_T2, m_T3;
	V m_SetLo = _mm512_setzero_si512();
	V m_SetHi = _mm512_setzero_si512();
	__m128i m_Drop;
};

inline uint64_t Pass::Block(unsigned Base, unsigned n, unsigned *Words) const
{
	const unsigned k = m_In.k;
	const Consts &C = m_C;

	// The letters of the block and the 15 after it, as far as B goes.
	const byte *p = m_In.B + Base;
	const unsigned Avail = m_In.LB - Base;
	const V Lo = _mm512_maskz_loadu_epi8(LowBits(Avail), p);
	const V Hi = (Avail > 64 ?
	  _mm512_maskz_loadu_epi8(LowBits(Avail - 64 < 15 ? Avail - 64 : 15), p + 64) :
	  _mm512_setzero_si512());
	const V CLo = MapLetters(Lo, m_T0, m_T1, m_T2, m_T3);
	const V CHi = MapLetters(Hi, m_T0, m_T1, m_T2, m_T3);

	// Codes are below 4 and pairs below 16, so the 16-bit shifts move no bit across
	// bytes. Only the first 12 fours of the high register are used.
	const V Zero = _mm512_setzero_si512();
	const V D2Lo = _mm512_or_si512(_mm512_slli_epi16(CLo, 2),
	  _mm512_permutex2var_epi8(CLo, C.Shift1, CHi));
	const V D2Hi = _mm512_or_si512(_mm512_slli_epi16(CHi, 2),
	  _mm512_permutex2var_epi8(CHi, C.Shift1, Zero));
	const V D4Lo = _mm512_or_si512(_mm512_slli_epi16(D2Lo, 4),
	  _mm512_permutex2var_epi8(D2Lo, C.Shift2, D2Hi));
	const V D4Hi = _mm512_or_si512(_mm512_slli_epi16(D2Hi, 4),
	  _mm512_permutex2var_epi8(D2Hi, C.Shift2, Zero));

	const uint64_t Valid = LowBits(n);
	const V Codes0 = _mm512_srl_epi32(_mm512_permutex2var_epi8(D4Lo, C.Lanes[0], D4Hi),
	  m_Drop);
	const V Codes1 = _mm512_srl_epi32(_mm512_permutex2var_epi8(D4Lo, C.Lanes[1], D4Hi),
	  m_Drop);
	const V Codes2 = _mm512_srl_epi32(_mm512_permutex2var_epi8(D4Lo, C.Lanes[2], D4Hi),
	  m_Drop);
	const V Codes3 = _mm512_srl_epi32(_mm512_permutex2var_epi8(D4Lo, C.Lanes[3], D4Hi),
	  m_Drop);
	unsigned *w = Words + Base;
	_mm512_mask_storeu_epi32(w, __mmask16(Valid), Codes0);
	_mm512_mask_storeu_epi32(w + 16, __mmask16(Valid >> 16), Codes1);
	_mm512_mask_storeu_epi32(w + 32, __mmask16(Valid >> 32), Codes2);
	_mm512_mask_storeu_epi32(w + 48, __mmask16(Valid >> 48), Codes3);

	if (k <= WORD_BITS_SET_MAX_K)
	{
		// Word w is bit w >> 7 of byte w & 127: the permute reads only the low 7 bits
		// of each index byte.
		V Low, Bit;
		if (k == 5)
		{
			// The four from p, two bits up, and the letter at p + 4: bit 7 of the four
			// goes to the next byte, which the mask drops.
			const V c4 = _mm512_permutex2var_epi8(CLo, C.Shift4, CHi);
			Low = _mm512_ternarylogic_epi32(_mm512_slli_epi16(D4Lo, 2),
			  _mm512_set1_epi8(char(0xfc)), c4, 0xea);
			Bit = _mm512_and_si512(_mm512_srli_epi16(D4Lo, 5), _mm512_set1_epi8(7));
		}
		else
		{
			const V w8 = _mm512_and_si512(_mm512_srli_epi16(D4Lo, int(8 - 2*k)),
			  _mm512_set1_epi8(char((1u << (2*k)) - 1)));
			Low = w8;
			Bit = _mm512_and_si512(_mm512_srli_epi16(w8, 7), _mm512_set1_epi8(1));
		}
		const V Byte = _mm512_permutex2var_epi8(m_SetLo, Low, m_SetHi);
		const V Pick = _mm512_shuffle_epi8(C.Pow2, Bit);
		return _mm512_test_epi8_mask(Byte, Pick) & Valid;
	}

	const V Codes[4] = { Codes0, Codes1, Codes2, Codes3 };
	uint64_t Bits = 0;
	for (unsigned g = 0; g < 4; ++g)
	{
		const __mmask16 m = __mmask16(Valid >> (16*g));
		const V Counts = _mm512_mask_i32gather_epi32(Zero, m, Codes[g],
		  (const void *) m_In.CountsA, 4);
		Bits |= uint64_t(_mm512_mask_test_epi32_mask(m, Counts, Counts)) << (16*g);
	}
	return Bits;
}

} // namespace

void WordBitsAVX512(const WordBitsIn &In, unsigned Base, unsigned n, unsigned *Words,
  uint64_t *Masks)
{
	const unsigned k = In.k;
	asserta(k >= 1 && k <= WORD_BITS_VECTOR_MAX_K);
	asserta(uint64_t(Base) + n + k - 1 <= In.LB);
	asserta(k > WORD_BITS_SET_MAX_K || In.SetA != nullptr);
	const Pass P(In);
	for (unsigned Done = 0; Done < n; Done += 64)
		*Masks++ = P.Block(Base + Done, (n - Done < 64 ? n - Done : 64), Words);
}
