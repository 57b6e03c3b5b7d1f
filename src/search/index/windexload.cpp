#include "search/index/windexload.h"
#include "search/index/windex.h"
#include "search/index/windexrc.h"
#include "seq/seqdb.h"
#include "runtime/myutils.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace
{

// The lists of a fresh index, whose capacities' array holds each word's count: room
// for min(count, NewSeeds) entries each, back to back in one new block in word order.
void PlaceFreshLists(Windex &Wx, unsigned NewSeeds)
{
	const unsigned WordCount = Wx.m_WordCount;
	arrsize_t *Caps = Wx.m_Capacities;
	uint64_t SlabEntries = 0;
	for (unsigned Word = 0; Word < WordCount; ++Word)
	{
		// At most one entry a seed.
		if (Caps[Word] > NewSeeds)
			Caps[Word] = NewSeeds;
		SlabEntries += Caps[Word];
	}
	if (SlabEntries == 0)
		return;
	seqindex_t *Slab = Windex::AllocListSlab(SlabEntries);
	Wx.m_ListSlab = Slab;
	Wx.m_ListSlabEntries = SlabEntries;
	uint64_t SlabPos = 0;
	for (unsigned Word = 0; Word < WordCount; ++Word)
		if (Caps[Word] > 0)
		{
			Wx.m_SeedIndexes[Word] = Slab + SlabPos;
			SlabPos += Caps[Word];
		}
}

// Room for Counts[Word] more entries (at most NewSeeds) in each list of an index
// that has lists already: a list that would overflow is made anew at its final size,
// in one shared block when the index has none.
void PlaceLists(Windex &Wx, arrsize_t *Counts, unsigned NewSeeds)
{
	const unsigned WordCount = Wx.m_WordCount;
	const bool UseSlab = (Wx.m_ListSlab == nullptr);
	uint64_t SlabEntries = 0;
	for (unsigned Word = 0; Word < WordCount; ++Word)
	{
		// At most one entry a seed.
		uint64_t Add = Counts[Word];
		if (Add > uint64_t(NewSeeds))
			Add = NewSeeds;
		const arrsize_t Size = Wx.m_Sizes[Word];
		uint64_t NewSize = uint64_t(Size) + Add;
		if (NewSize > UINT_MAX)
			NewSize = UINT_MAX;
		// Counts now holds each list's new size where a new list is needed, else 0.
		Counts[Word] = 0;
		if (Add == 0 || NewSize <= Wx.m_Capacities[Word])
			continue;
		Counts[Word] = NewSize;
		if (UseSlab && Wx.m_Capacities[Word] == 0)
			SlabEntries += NewSize;
	}
	seqindex_t *Slab = nullptr;
	if (SlabEntries > 0)
	{
		Slab = Windex::AllocListSlab(SlabEntries);
		Wx.m_ListSlab = Slab;
		Wx.m_ListSlabEntries = SlabEntries;
	}
	uint64_t SlabPos = 0;
	for (unsigned Word = 0; Word < WordCount; ++Word)
	{
		const uint64_t NewSize = Counts[Word];
		if (NewSize == 0)
			continue;
		if (Slab != nullptr && Wx.m_Capacities[Word] == 0)
		{
			Wx.m_SeedIndexes[Word] = Slab + SlabPos;
			SlabPos += NewSize;
			Wx.m_Capacities[Word] = arrsize_t(NewSize);
			continue;
		}
		const arrsize_t Size = Wx.m_Sizes[Word];
		seqindex_t *NewList = myalloc<seqindex_t>(size_t(NewSize), ALLOC_windex);
		if (Size > 0)
			memcpy(NewList, Wx.m_SeedIndexes[Word], size_t(Size)*sizeof(seqindex_t));
		Wx.FreeList(Word);
		Wx.m_SeedIndexes[Word] = NewList;
		Wx.m_Capacities[Word] = arrsize_t(NewSize);
	}
	asserta(SlabPos == SlabEntries);
}

} // namespace

void AddSeedsTwoPass(Windex &Wx, const SeqDB &DB, unsigned First, unsigned Last,
  unsigned Step, unsigned SeqStride, RevCompEnds *Ends)
{
	asserta(!Wx.IsHashed());
	asserta(SeqStride >= 1 && First <= Last);
	asserta(Ends == nullptr || (First == 0 && Step <= 1));
	asserta(Last == First || uint64_t(Last - 1)*SeqStride < DB.GetSeqCount());
	if (First == Last)
		return;
	// Lists are moved and appended to below: none may be left to make.
	Wx.MakeAllLists();
	const unsigned WordCount = Wx.m_WordCount;

	// Pass 1: how often the new seeds hold each word, a word repeated within a seed
	// counted each time: enough room for the seed's one entry, without the pass that
	// finds the distinct words (a list may end a few entries short of full). A count
	// stops at the largest arrsize_t, which is no fewer than the seeds: a list gains
	// at most one entry a seed. A fresh index (no list has room, no shared block)
	// counts in its capacities' array, which the counts become and whose pages are in
	// use already.
	bool Fresh = (Wx.m_ListSlab == nullptr);
	for (unsigned Word = 0; Word < WordCount && Fresh; ++Word)
		Fresh = (Wx.m_Capacities[Word] == 0);
	arrsize_t *Counts = Wx.m_Capacities;
	if (!Fresh)
	{
		Counts = myalloc<arrsize_t>(WordCount, ALLOC_windex);
		memset(Counts, 0, size_t(WordCount)*sizeof(arrsize_t));
	}
	const unsigned w = Wx.m_WordLength;
	for (unsigned i = First; i < Last; ++i)
	{
		const byte *Seq = DB.GetSeq(i*SeqStride);
		const unsigned L = DB.GetSeqLength(i*SeqStride);
		Wx.SetSeqWords(Seq, L, Step);
		const word_t *Words = Wx.m_SeqWords;
		for (unsigned k = 0; k < Wx.m_SeqWordCount; ++k)
		{
			arrsize_t &Count = Counts[Words[k]];
			Count += (Count != UINT_MAX);
		}
		// The words at hand give the end corrections of the reverse strand, unless a
		// window had no word (then the letters are walked).
		if (Ends != nullptr)
		{
			if (L > w && Wx.m_SeqWordCount == L - w)
				AddEndCorrectionsFromWords(Wx, Seq, L, Words, i, *Ends);
			else
				AddEndCorrections(Wx, Seq, L, i, *Ends);
		}
	}

	// Each list that gains entries is made once at its final size. Lists that hold
	// nothing yet share one new block, when the index has none: a fresh index (a
	// whole file loaded at once) makes a single allocation for all of them.
	if (Fresh)
		PlaceFreshLists(Wx, Last - First);
	else
	{
		PlaceLists(Wx, Counts, Last - First);
		myfree(Counts);
	}

	// Pass 2: the entries, seed after seed, so each list stays in increasing order.
	// A word repeated within the seed finds the seed already at the end of its list
	// (entries before it are of earlier seeds) and adds nothing: one entry a seed,
	// without a pass that finds the distinct words first.
	arrsize_t *Sizes = Wx.m_Sizes;
	seqindex_t **Lists = Wx.m_SeedIndexes;
	for (unsigned i = First; i < Last; ++i)
	{
		Wx.SetSeqWords(DB.GetSeq(i*SeqStride), DB.GetSeqLength(i*SeqStride), Step);
		const word_t *Words = Wx.m_SeqWords;
		const unsigned n = Wx.m_SeqWordCount;
		// The lists are written far apart: the slot a few words ahead is fetched
		// while this one is written.
		const unsigned Ahead = 16;
		for (unsigned k = 0; k < n; ++k)
		{
			if (k + Ahead < n)
			{
				const word_t w = Words[k + Ahead];
				__builtin_prefetch(Lists[w] + Sizes[w], 1);
			}
			const word_t Word = Words[k];
			const arrsize_t Size = Sizes[Word];
			seqindex_t *List = Lists[Word];
			if (Size > 0 && List[Size - 1] == seqindex_t(i))
				continue;
			// Room was made for every entry up to UINT_MAX; beyond, the list is full.
			if (Size == UINT_MAX)
				Die("Word index, word %u would hold more than %u entries", Word, UINT_MAX);
			List[Size] = seqindex_t(i);
			Sizes[Word] = Size + 1;
		}
	}
}
