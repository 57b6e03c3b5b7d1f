#pragma once

// Word codes of the HSP finder: the base-AlphaSize number of k letter codes, the first
// letter most significant; a letter whose code is not below AlphaSize counts as 0.
// WordLetters is a 256-entry table from letter byte to that clamped code.

#include "seq/alpha.h"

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
