/*
 * Produces, for each word position of B, the rolling word code and one bit per position telling
 * whether A's count for that word is nonzero, 64 positions per mask. WordBitsScan chooses, once
 * per scan, an AVX-512 VBMI routine when the processor has it and k is small enough. Otherwise it
 * uses a plain loop whose byte-to-bit step uses SSE2 where x86 kernels are built.
 */
#include "align/hsp/wordbits.h"

#include "align/hsp/hspfinder.h"
#include "runtime/cpufeatures.h"
#include "runtime/myutils.h"

#include <cstring>

uint64_t NonZeroMask64Plain(const byte *p)
{
	uint64_t Bits = 0;
	for (unsigned i = 0; i < 64; ++i)
		Bits |= uint64_t(p[i] != 0) << i;
	return Bits;
}

namespace
{

// Every x86-64 processor has SSE2.
inline uint64_t NonZeroMask64(const byte *p)
{
	if (VEXOR_X86_KERNELS)
		return NonZeroMask64_sse2(p);
	return NonZeroMask64Plain(p);
}

} // namespace

void WordBitSetA::Clear()
{
	memset(Bits, 0, sizeof(Bits));
}

void WordBitSetA::Add(const unsigned *Words, unsigned N, unsigned WordCount)
{
	if (WordCount > WORD_BITS_SET_MAX_WORDS)
		return;
	for (unsigned p = 0; p < N; ++p)
	{
		const unsigned w = Words[p];
		// Byte w & 127 holds bit w >> 7. For example, word 300 sets bit 2 of byte 44.
		Bits[w & 127] |= byte(1u << (w >> 7));
	}
}

uint64_t WordBitsPlain(const WordBitsIn &In, WordRoll4 &Roll, unsigned Base, unsigned n,
  unsigned *Words)
{
	asserta(n >= 1 && n <= 64);
	const unsigned *Counts = In.CountsA;
	// The letter that completes the word starting at B position Base + i.
	const byte *NextLetter = In.B + In.k - 1;
	static_assert(HSP_MAX_POS_PER_WORD < 256, "a word's count must fit a byte");
	// A word's count as a byte (at most HSP_MAX_POS_PER_WORD, so not 0 exactly when the
	// count is not), turned into bits 16 at a time.
	alignas(16) byte InA[64] = {};
	for (unsigned i = 0; i < n; ++i)
	{
		const unsigned Word = Roll.Push(NextLetter[Base + i]);
		Words[Base + i] = Word;
		InA[i] = byte(Counts[Word]);
	}
	uint64_t Bits = NonZeroMask64(InA);
	if (n < 64)
		Bits &= (uint64_t(1) << n) - 1;
	return Bits;
}

bool WordBitsVectorAvailable()
{
	return GetCpuFeatures().AVX512VBMI;
}

WordBitsScan::WordBitsScan(const WordBitsIn &In, bool Vector) : m_In(In)
{
	asserta(In.k >= 1 && In.LB >= In.k);
	// The processor check runs once per process.
	static const bool s_Available = WordBitsVectorAvailable();
	m_Vector = Vector && s_Available && In.k <= WORD_BITS_VECTOR_MAX_K;
}

void WordBitsScan::Run(unsigned *Words, uint64_t *Masks)
{
	const unsigned N = m_In.LB - m_In.k + 1;
	if (m_Vector)
	{
		WordBitsAVX512(m_In, 0, N, Words, Masks);
		return;
	}
	WordRoll4 Roll(m_In.B, m_In.k, m_In.WordCount, m_In.WordLetters);
	// One Roll carries the word across blocks of 64, and each block writes one mask.
	for (unsigned Base = 0; Base < N; Base += 64)
		*Masks++ = WordBitsPlain(m_In, Roll, Base, (N - Base < 64 ? N - Base : 64), Words);
}
