#pragma once

// Word codes of the HSP finder: the base-AlphaSize number of k letter codes, the first
// letter most significant; a letter whose code is not below AlphaSize counts as 0.
// WordLetters is a 256-entry table from letter byte to that clamped code.

#include "seq/alpha.h"

#include <cstdint>

// Rolling codes of the 4-letter alphabet, one letter at a time: the accumulator keeps
// every letter read, the newest in the low bits, and a word is its low 2k bits.
// Shifting letters out at the top costs nothing, so the only chain from word to word
// is one multiply-add.
class WordRoll4
{
public:
	// Reads the first k - 1 letters of Seq (k >= 1); WordCount is 4 to the power k.
	WordRoll4(const byte *Seq, unsigned k, unsigned WordCount, const byte *WordLetters)
	  : m_Mask(WordCount - 1), m_Letters(WordLetters)
	{
		for (unsigned i = 0; i + 1 < k; ++i)
			m_Acc = m_Acc*4 + m_Letters[Seq[i]];
	}

	// The code of the word that ends with letter c, the letter after the last one read.
	unsigned Push(byte c)
	{
		m_Acc = m_Acc*4 + m_Letters[c];
		return unsigned(m_Acc & m_Mask);
	}

private:
	uint64_t m_Acc = 0;
	const uint64_t m_Mask;
	const byte *const m_Letters;
};

// Fills WordLetters from an alphabet's letter-code table.
void MakeWordLetters(const byte *CharToLetter, unsigned AlphaSize, byte WordLetters[256]);

// Rolling codes of every word of Seq into Words (L - k + 1 of them; 0 when L < k).
// Shifts for the 4-letter alphabet, multiply and subtract otherwise. WordCount is
// AlphaSize to the power k, Hi AlphaSize to the power k - 1.
unsigned GetWordCodesFast(const byte *Seq, unsigned L, unsigned k, unsigned AlphaSize,
  unsigned WordCount, unsigned Hi, const byte *WordLetters, unsigned *Words);

// Reference: each word coded on its own from its k letters.
unsigned GetWordCodesSimple(const byte *Seq, unsigned L, unsigned k, unsigned AlphaSize,
  const byte *CharToLetter, unsigned *Words);
unsigned GetWordCodeSimple(const byte *Seq, unsigned k, unsigned AlphaSize,
  const byte *CharToLetter);
