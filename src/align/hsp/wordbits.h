#pragma once

// The word pass of the one-hit scan over the 4-letter alphabet: for a block of up to 64
// positions of B, each position's word code (as WordRoll4 gives it, letters through
// WordLetters) and the 64-bit mask of the positions whose word A has. Position i of
// the block is bit i. Only positions whose k letters all lie in B exist: the caller
// asks for positions below LB - k + 1 only.
//
// WordBitsPlain is the word-by-word loop and the reference; WordBitsAVX512 makes the
// same codes and bits 64 positions at a time without a chain from word to word (AVX-512
// F, BW, VL and VBMI, chosen at run time), all the blocks of a B in one call so that its
// tables stay in registers. WordBitsScan takes whichever the processor allows.

#include "align/hsp/hspwords.h"
#include "seq/alpha.h"

#include <cstdint>

// Longest words the vector form codes: the longest nucleotide words the finder takes
// (GetMaxHSPWordLength). The 32-bit lane a word is taken from holds sixteen letters.
const unsigned WORD_BITS_VECTOR_MAX_K = 13;

// A's bit set serves word spaces of up to 1024 words, the 128 bytes two registers hold:
// the 4-letter words up to 5 letters long.
const unsigned WORD_BITS_SET_MAX_WORDS = 1024;
const unsigned WORD_BITS_SET_MAX_K = 5;
static_assert(1u << (2*WORD_BITS_SET_MAX_K) == WORD_BITS_SET_MAX_WORDS,
  "the longest 4-letter words the set serves fill it");

// The words of one A as a set of bits, for word spaces of up to WORD_BITS_SET_MAX_WORDS
// words: word w is bit w >> 7 of byte w & 127. Empty for larger spaces.
struct WordBitSetA
{
	byte Bits[128] = {};

	void Clear();
	// Adds the N word codes Words, each below WordCount; nothing when WordCount is
	// above WORD_BITS_SET_MAX_WORDS.
	void Add(const unsigned *Words, unsigned N, unsigned WordCount);
	bool Has(unsigned Word) const { return (Bits[Word & 127] >> (Word >> 7)) & 1; }
};

// What the word pass reads: B and its length, the word length (1 <= k), 4^k, the letter
// table, A's per-word counts (HSPFinder::m_WordCountsA) and, for k up to
// WORD_BITS_SET_MAX_K, the bit set of the same words.
struct WordBitsIn
{
	const byte *B = nullptr;
	unsigned LB = 0;
	unsigned k = 0;
	unsigned WordCount = 0;
	const byte *WordLetters = nullptr;
	const unsigned *CountsA = nullptr;
	const WordBitSetA *SetA = nullptr;
};

// Positions Base .. Base + n - 1 (1 <= n <= 64): codes into Words[Base + i], returns the
// mask. Roll has read every letter before B[Base + k - 1] (a new roll primed on B for
// Base 0, then the roll the previous block left).
uint64_t WordBitsPlain(const WordBitsIn &In, WordRoll4 &Roll, unsigned Base, unsigned n,
  unsigned *Words);

// Bit i set when byte i of the 64 from p is not 0: the last step of WordBitsPlain,
// where each word's count is a byte. The SSE2 form (only where VEXOR_X86_KERNELS is 1)
// takes 16 bytes a step; the plain loop is its reference.
uint64_t NonZeroMask64Plain(const byte *p);
uint64_t NonZeroMask64_sse2(const byte *p);

// The same from B alone (k <= WORD_BITS_VECTOR_MAX_K) for positions Base .. Base + n - 1
// (n >= 1), in blocks of 64 from Base: codes into Words[Base + i], the mask of block j
// into Masks[j]. Reads no byte of B at or past LB. Only where WordBitsVectorAvailable.
void WordBitsAVX512(const WordBitsIn &In, unsigned Base, unsigned n, unsigned *Words,
  uint64_t *Masks);

// Whether the processor runs WordBitsAVX512.
bool WordBitsVectorAvailable();

// The word pass of one B (In.LB >= In.k): every word, in blocks of 64 from position 0.
class WordBitsScan
{
public:
	// Vector: take the vector form where the processor and k allow it.
	WordBitsScan(const WordBitsIn &In, bool Vector = true);

	// The LB - k + 1 codes into Words, the mask of positions 64 j .. 64 j + 63 into
	// Masks[j].
	void Run(unsigned *Words, uint64_t *Masks);

	bool IsVector() const { return m_Vector; }

private:
	const WordBitsIn m_In;
	bool m_Vector = false;
};
