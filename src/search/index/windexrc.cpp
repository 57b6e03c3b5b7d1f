#include "search/index/windexrc.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/mappedfile.h"
#include "runtime/myutils.h"
#include "seq/seqdb.h"

word_t RevCompWord(word_t Word, unsigned w)
{
	word_t r = 0;
	for (unsigned k = 0; k < w; ++k)
	{
		r = r*4 + (3 - Word%4);
		Word /= 4;
	}
	return r;
}

namespace
{

// The corrections of Word: [Lo, Hi) in Keys.
void GetCorrections(const std::vector<uint64_t> &Keys, word_t Word, size_t &Lo, size_t &Hi)
{
	const uint64_t First = uint64_t(Word) << 32;
	const uint64_t Last = First | 0xffffffffu;
	Lo = size_t(std::lower_bound(Keys.begin(), Keys.end(), First) - Keys.begin());
	Hi = size_t(std::upper_bound(Keys.begin() + Lo, Keys.end(), Last) - Keys.begin());
}

} // namespace

void AddEndCorrections(const Windex &Wx, const byte *Seq, unsigned L, unsigned Index,
  RevCompEnds &Ends)
{
	const unsigned w = Wx.m_WordLength;
	if (L <= w)
		return;
	const byte *CharToLetter = Wx.m_CharToLetter;
	const word_t First = Wx.GetWordFromLetters(Seq);
	const word_t Last = Wx.GetWordFromLetters(Seq + L - w);
	// First elsewhere than at 0; Last elsewhere than at L - w.
	bool FirstAgain = (First == UINT_MAX);
	bool LastBefore = (Last == UINT_MAX);
	if (First != UINT_MAX && First == Last)
		FirstAgain = LastBefore = true;
	word_t Code = 0;
	unsigned Valid = 0;
	const unsigned LastStart = L - w;
	for (unsigned k = 0; k < L && !(FirstAgain && LastBefore); ++k)
	{
		const byte c = CharToLetter[Seq[k]];
		if (c == INVALID_LETTER)
		{
			Valid = 0;
			Code = 0;
			continue;
		}
		if (Valid == w)
			Code -= CharToLetter[Seq[k - w]]*Wx.m_Hi;
		else
			++Valid;
		Code = Code*4 + c;
		if (Valid < w)
			continue;
		const unsigned Start = k + 1 - w;
		if (Start >= 1 && Code == First)
			FirstAgain = true;
		if (Start < LastStart && Code == Last)
			LastBefore = true;
	}
	if (!FirstAgain)
		Ends.Drops.push_back((uint64_t(RevCompWord(First, w)) << 32) | Index);
	if (!LastBefore)
		Ends.Adds.push_back((uint64_t(RevCompWord(Last, w)) << 32) | Index);
}

void AddEndCorrectionsFromWords(const Windex &Wx, const byte *Seq, unsigned L,
  const word_t *Words, unsigned Index, RevCompEnds &Ends)
{
	const unsigned w = Wx.m_WordLength;
	if (L <= w)
		return;
	const unsigned n = L - w;
	const word_t First = Words[0];
	// The last window is not among the words: its last letter was never looked at.
	const word_t Last = Wx.GetWordFromLetters(Seq + n);
	bool FirstAgain = (First == UINT_MAX);
	bool LastBefore = (Last == UINT_MAX);
	if (First != UINT_MAX && First == Last)
		FirstAgain = LastBefore = true;
	// Plain loops without an early way out, which the compiler can widen.
	if (!FirstAgain)
	{
		unsigned Found = 0;
		for (unsigned k = 1; k < n; ++k)
			Found |= (Words[k] == First);
		FirstAgain = (Found != 0);
	}
	if (!LastBefore)
	{
		unsigned Found = 0;
		for (unsigned k = 0; k < n; ++k)
			Found |= (Words[k] == Last);
		LastBefore = (Found != 0);
	}
	if (!FirstAgain)
		Ends.Drops.push_back((uint64_t(RevCompWord(First, w)) << 32) | Index);
	if (!LastBefore)
		Ends.Adds.push_back((uint64_t(RevCompWord(Last, w)) << 32) | Index);
}

bool Windex::CanAddRevCompFromLists(unsigned Step) const
{
	if (Step > 1 || IsHashed() || m_AlphaSize != 4 || m_BothStrands || m_WordLength == 0)
		return false;
	if (m_PendingMarks != nullptr)
		return false;
	// Every list must lie in the shared block, which the source takes over.
	for (unsigned Word = 0; Word < m_WordCount; ++Word)
		if (m_Sizes[Word] > 0 && !InListSlab(m_SeedIndexes[Word]))
			return false;
	return true;
}

void Windex::AddRevCompEntriesFromLists(const SeqDB &DB, unsigned SeqStride,
  RevCompEnds *Ends)
{
	asserta(CanAddRevCompFromLists(1));
	asserta(SeqStride >= 1);
	const unsigned SeqCount = unsigned((uint64_t(DB.GetSeqCount()) + SeqStride - 1)/SeqStride);
	if (SeqCount > UINT_MAX/2)
		Die("Too many sequences (%u) for an index of both strands", SeqCount);
	const unsigned w = m_WordLength;
	const size_t WordCount = m_WordCount;

	RevCompSource *Src = new RevCompSource;

	// The end corrections: as given, or from one walk of each sequence's forward
	// windows.
	if (Ends != nullptr)
	{
		Src->Adds.swap(Ends->Adds);
		Src->Drops.swap(Ends->Drops);
	}
	else
	{
		RevCompEnds Walked;
		for (unsigned i = 0; i < SeqCount; ++i)
			AddEndCorrections(*this, DB.GetSeq(i*SeqStride), DB.GetSeqLength(i*SeqStride), i,
			  Walked);
		Src->Adds.swap(Walked.Adds);
		Src->Drops.swap(Walked.Drops);
	}
	std::sort(Src->Adds.begin(), Src->Adds.end());
	std::sort(Src->Drops.begin(), Src->Drops.end());

	// The source takes over the forward lists where they are: their block, their
	// sizes (the array moves, no copy) and their places, which stay in m_SeedIndexes
	// until a list is made. A word and its reverse complement are made from the same
	// two forward lists, so they are made together: no pending word ever finds the
	// place of a forward list it needs taken by a made one. The new block is filled
	// from its start as lists are asked for, so the memory a search touches is the
	// lists it uses, back to back, and the block can take huge pages.
	Src->FwdSizes = m_Sizes;
	Src->FwdSlab = (m_ListMap == nullptr) ? m_ListSlab : nullptr;
	Src->FwdMap = m_ListMap;
	m_ListSlab = nullptr;
	m_ListMap = nullptr;
	m_ListSlabEntries = 0;
	// Final sizes in the capacities' array, whose pages are in use already, and a
	// new one for the capacities: forward entries of W, reverse-complement entries
	// from rc(W), with the corrections of W (the keys are sorted by word).
	m_Sizes = m_Capacities;
	m_Capacities = myalloc<arrsize_t>(WordCount, ALLOC_windex);
	byte *Marks = myalloc<byte>(WordCount, ALLOC_windex);
	const arrsize_t *FwdSizes = Src->FwdSizes;
	const std::vector<uint64_t> &Adds = Src->Adds;
	const std::vector<uint64_t> &Drops = Src->Drops;
	size_t a = 0, d = 0;
	uint64_t Total = 0;
	for (size_t Word = 0; Word < WordCount; ++Word)
	{
		uint64_t Size = uint64_t(FwdSizes[Word]) + FwdSizes[RevCompWord(word_t(Word), w)];
		for (; a < Adds.size() && (Adds[a] >> 32) == Word; ++a)
			++Size;
		for (; d < Drops.size() && (Drops[d] >> 32) == Word; ++d)
		{
			asserta(Size > 0);
			--Size;
		}
		if (Size > UINT_MAX)
			Die("Windex::AddRevCompEntries, word %u would hold more than %u entries",
			  unsigned(Word), UINT_MAX);
		// An empty list has no place: its forward list is empty too (the drops only
		// take from the reverse part), so no pending word reads this one.
		if (Size == 0)
			m_SeedIndexes[Word] = nullptr;
		m_Sizes[Word] = arrsize_t(Size);
		m_Capacities[Word] = arrsize_t(Size);
		Marks[Word] = (Size > 0);
		Src->PendingCount += (Size > 0);
		Total += Size;
	}
	asserta(a == Adds.size() && d == Drops.size());

	seqindex_t *Slab = (Total == 0) ? nullptr : AllocListSlab(Total);
	m_ListSlab = Slab;
	m_ListSlabEntries = Total;
	m_BothStrands = true;
	m_PendingMarks = Marks;
	m_RevCompSource = Src;
	if (Src->PendingCount == 0)
		FreePending();
}

void Windex::GetPendingParts(word_t Word, PendingListParts &Parts) const
{
	const RevCompSource &Src = *m_RevCompSource;
	asserta(IsPending(Word));
	const word_t RCWord = RevCompWord(Word, m_WordLength);
	Parts.Fwd = m_SeedIndexes[Word];
	Parts.FwdSize = Src.FwdSizes[Word];
	Parts.Rev = m_SeedIndexes[RCWord];
	Parts.RevSize = Src.FwdSizes[RCWord];
	size_t Lo, Hi;
	GetCorrections(Src.Adds, Word, Lo, Hi);
	Parts.Adds = Src.Adds.data() + Lo;
	Parts.AddCount = Hi - Lo;
	GetCorrections(Src.Drops, Word, Lo, Hi);
	Parts.Drops = Src.Drops.data() + Lo;
	Parts.DropCount = Hi - Lo;
}

// The list of one pending word from its parts, at the next room of the new block.
seqindex_t *Windex::MergePendingParts(word_t Word, const PendingListParts &P) const
{
	RevCompSource &Src = *m_RevCompSource;
	const seqindex_t *Fwd = P.Fwd;
	const arrsize_t FwdSize = P.FwdSize;
	const seqindex_t *Rev = P.Rev;
	arrsize_t RevSize = P.RevSize;
	if (P.AddCount > 0 || P.DropCount > 0)
	{
		// The corrected list: the forward list of rc(Word) without the drops, merged
		// with the adds (which it does not hold).
		std::vector<seqindex_t> &v = Src.Scratch;
		v.clear();
		size_t a = 0, d = 0;
		for (arrsize_t k = 0; k < RevSize; ++k)
		{
			const seqindex_t e = Rev[k];
			while (a < P.AddCount && seqindex_t(P.Adds[a]) < e)
				v.push_back(seqindex_t(P.Adds[a++]));
			if (d < P.DropCount && seqindex_t(P.Drops[d]) == e)
			{
				++d;
				continue;
			}
			v.push_back(e);
		}
		while (a < P.AddCount)
			v.push_back(seqindex_t(P.Adds[a++]));
		asserta(d == P.DropCount);
		Rev = v.data();
		RevSize = arrsize_t(v.size());
	}

	asserta(uint64_t(FwdSize) + RevSize == m_Sizes[Word]);
	asserta(Src.SlabUsed + m_Sizes[Word] <= m_ListSlabEntries);
	seqindex_t *Out = m_ListSlab + Src.SlabUsed;
	Src.SlabUsed += m_Sizes[Word];
	arrsize_t i = 0, j = 0, n = 0;
	while (i < FwdSize && j < RevSize)
	{
		// 2f < 2r + 1 exactly when f <= r.
		if (Fwd[i] <= Rev[j])
			Out[n++] = 2*Fwd[i++];
		else
			Out[n++] = 2*Rev[j++] + 1;
	}
	while (i < FwdSize)
		Out[n++] = 2*Fwd[i++];
	while (j < RevSize)
		Out[n++] = 2*Rev[j++] + 1;
	return Out;
}

void Windex::MakePendingList(word_t Word) const
{
	RevCompSource &Src = *m_RevCompSource;
	const word_t RCWord = RevCompWord(Word, m_WordLength);
	// The partner, when pending, is made too, before either place is written: both
	// are made from the forward lists of the two. One that is not pending has no
	// entries, and its forward list is empty.
	const bool Pair = (RCWord != Word && IsPending(RCWord));
	PendingListParts P, Q;
	GetPendingParts(Word, P);
	if (Pair)
		GetPendingParts(RCWord, Q);
	seqindex_t *Out = MergePendingParts(Word, P);
	seqindex_t *RCOut = Pair ? MergePendingParts(RCWord, Q) : nullptr;
	m_SeedIndexes[Word] = Out;
	m_PendingMarks[Word] = 0;
	--Src.PendingCount;
	if (Pair)
	{
		m_SeedIndexes[RCWord] = RCOut;
		m_PendingMarks[RCWord] = 0;
		--Src.PendingCount;
	}
	if (Src.PendingCount == 0)
		FreePending();
}

void Windex::MakeAllLists() const
{
	if (m_PendingMarks == nullptr)
		return;
	for (unsigned Word = 0; Word < m_WordCount && m_PendingMarks != nullptr; ++Word)
		if (m_PendingMarks[Word] != 0)
			MakePendingList(Word);
}

void Windex::FreePending() const
{
	if (m_RevCompSource != nullptr)
	{
		RevCompSource *Src = m_RevCompSource;
		// Words still pending hold the places of forward lists, which go now.
		if (Src->PendingCount > 0)
			for (unsigned Word = 0; Word < m_WordCount; ++Word)
				if (m_PendingMarks[Word] != 0)
					m_SeedIndexes[Word] = nullptr;
		myfree(Src->FwdSizes);
		myfree(Src->FwdSlab);
		delete Src->FwdMap;
		delete Src;
		m_RevCompSource = nullptr;
	}
	myfree(m_PendingMarks);
	m_PendingMarks = nullptr;
}
