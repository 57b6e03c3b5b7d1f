#pragma once

// Both strands from the forward lists alone (nucleotides, word step 1).
//
// The forward lists hold, for each sequence, the windows starting at 0 .. L - w - 1
// (the last window is never taken). The reverse complement's windows are the
// reverse complements of the forward windows starting at 1 .. L - w. So the
// sequences whose reverse complement holds word W are those whose forward list
// entry sits under rc(W), corrected at the two ends of each sequence: dropped when
// rc(W) is its first window and nowhere else in 1 .. L - w, added when rc(W) is its
// window at L - w and nowhere in 0 .. L - w - 1. The list of W in the both-strands
// index is then the merge of the forward list of W (entries 2i) with that corrected
// list (entries 2i + 1), made when first asked for.

#include <cstdint>
#include <vector>

#include "search/index/windex.h"

struct RevCompSource
{
	// The sizes of the forward lists (their places stay in the index's table until
	// made), and what holds them: one block or a file mapping.
	arrsize_t *FwdSizes = nullptr;
	seqindex_t *FwdSlab = nullptr;
	MappedFile *FwdMap = nullptr;
	// End corrections as (word << 32) | sequence index, sorted.
	std::vector<uint64_t> Adds;
	std::vector<uint64_t> Drops;
	uint64_t PendingCount = 0;
	// Entries of the new block given out so far: a list gets its place when it is
	// made, after the lists made before it.
	uint64_t SlabUsed = 0;
	std::vector<seqindex_t> Scratch;
};

// The code of the reverse complement of the nucleotide word Word of w letters.
word_t RevCompWord(word_t Word, unsigned w);

// Appends the end corrections of sequence Index (Seq, L letters) to Ends: a drop of
// rc(first word) when the first window's word is nowhere at 1 .. L - w, an add of
// rc(last word) when the last window's word is nowhere at 0 .. L - w - 1. A walk of
// the letters.
void AddEndCorrections(const Windex &Wx, const byte *Seq, unsigned L, unsigned Index,
  RevCompEnds &Ends);
// The same from Words, the words of the windows 0 .. L - w - 1 in order, every one of
// them valid (a step-1 word list of L - w words), as the index's build has them.
void AddEndCorrectionsFromWords(const Windex &Wx, const byte *Seq, unsigned L,
  const word_t *Words, unsigned Index, RevCompEnds &Ends);
