/*
 * Turns each k-letter window of a sequence into its base-AlphaSize word code, with letters outside
 * the alphabet counting as 0. MakeWordLetters builds the folded lookup table that GetWordCodesFast
 * rolls along the sequence, with a separate roller for four-letter alphabets. The Simple forms
 * recode every window from scratch.
 */
#include "align/hsp/hspwords.h"

#include <cstdint>

void MakeWordLetters(const byte *CharToLetter, unsigned AlphaSize, byte WordLetters[256])
{
	for (unsigned c = 0; c < 256; ++c)
	{
		const byte Letter = CharToLetter[c];
		// Codes at or above AlphaSize fold to 0, so a wildcard adds nothing beyond letter 0 to any
		// word code.
		WordLetters[c] = (Letter < AlphaSize ? Letter : 0);
	}
}

unsigned GetWordCodesFast(const byte *Seq, unsigned L, unsigned k, unsigned AlphaSize,
  unsigned WordCount, unsigned Hi, const byte *WordLetters, unsigned *Words)
{
	// L = k gives exactly one word; shorter sequences or k = 0 give none, and Words is untouched.
	if (k == 0 || L < k)
		return 0;
	const unsigned N = L - k + 1;
	unsigned Code = 0;
	if (AlphaSize == 4)
	{
		WordRoll4 Roll(Seq, k, WordCount, WordLetters);
		const byte *Next = Seq + k - 1;
		for (unsigned p = 0; p < N; ++p)
			Words[p] = Roll.Push(Next[p]);
		return N;
	}

	// Primes Code with the first k-1 letters, so each step of the loop adds one letter and emits
	// one full word.
	for (unsigned i = 0; i + 1 < k; ++i)
		Code = Code*AlphaSize + WordLetters[Seq[i]];
	const byte *Next = Seq + k - 1;
	for (unsigned p = 0; p < N; ++p)
	{
		Code = Code*AlphaSize + WordLetters[Next[p]];
		Words[p] = Code;
		// Below Hi again, so the next multiply cannot leave WordCount.
		Code -= WordLetters[Seq[p]]*Hi;
	}
	return N;
}

unsigned GetWordCodeSimple(const byte *Seq, unsigned k, unsigned AlphaSize,
  const byte *CharToLetter)
{
	unsigned Code = 0;
	for (unsigned i = 0; i < k; ++i)
	{
		unsigned Letter = CharToLetter[Seq[i]];
		// Same folding as MakeWordLetters, applied per letter, so both forms give equal codes.
		if (Letter >= AlphaSize)
			Letter = 0;
		Code = Code*AlphaSize + Letter;
	}
	return Code;
}

unsigned GetWordCodesSimple(const byte *Seq, unsigned L, unsigned k, unsigned AlphaSize,
  const byte *CharToLetter, unsigned *Words)
{
	if (k == 0 || L < k)
		return 0;
	const unsigned N = L - k + 1;
	for (unsigned p = 0; p < N; ++p)
		Words[p] = GetWordCodeSimple(Seq + p, k, AlphaSize, CharToLetter);
	return N;
}
