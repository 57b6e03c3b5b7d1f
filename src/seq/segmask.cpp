#include "seq/segmask.h"

#include "runtime/myutils.h"
#include "seq/segwindow.h"

#include <algorithm>
#include <cstring>

namespace
{

// The window of position i covers bytes i - SEG_DOWNSET .. i + SEG_UPSET - 1.
const size_t SEG_DOWNSET = 5;
const size_t SEG_UPSET = 7;
const double SEG_LOCUT = 2.2;
const double SEG_HICUT = 2.5;
// 12 letters of 8 or more kinds have at least 2.617 bits ({5,1,1,1,1,1,1,1}), above
// both cuts: their windows take this value instead of the sum, which only the cuts read.
const unsigned SEG_VARIED_KINDS = 8;
const double SEG_VARIED_ENTROPY = 4.0;

byte g_SegUpper[256];
byte g_SegLower[256];

struct SegCaseInit
{
	SegCaseInit()
	{
		for (unsigned c = 0; c < 256; ++c)
		{
			g_SegUpper[c] = byte(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
			g_SegLower[c] = byte(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
		}
	}
};

SegCaseInit g_SegCaseInit;

// A growable array of plain records from the accounting allocator.
template<class T> struct SegArray
{
	T *m_Data = nullptr;
	size_t m_Count = 0;
	size_t m_Capacity = 0;

	SegArray() = default;
	SegArray(const SegArray &) = delete;
	SegArray &operator=(const SegArray &) = delete;
	~SegArray() { myfree(m_Data); }

	T &Push()
	{
		if (m_Count == m_Capacity)
		{
			const size_t NewCapacity = (m_Capacity == 0 ? 16 : 2*m_Capacity);
			T *NewData = myalloc<T>(NewCapacity, ALLOC_segmask);
			if (m_Count > 0)
				memcpy(NewData, m_Data, m_Count*sizeof(T));
			myfree(m_Data);
			m_Data = NewData;
			m_Capacity = NewCapacity;
		}
		return m_Data[m_Count++];
	}
};

struct SegRange
{
	size_t Lo;
	size_t Hi;
};

// One stretch under search: its last window position, the next position to scan and
// the lower limit of left extension. A stretch waiting for the search of its left
// part holds the segment it found there, to be listed after that part's segments.
struct SegStretch
{
	size_t Last;
	size_t i;
	size_t LowLim;
	SegRange Pending;
	bool HasPending;
};

// H[i] = entropy of the window of position i, for i = 5 .. L - 7, the window sliding
// one byte at a time (SEG_VARIED_ENTROPY for the varied windows). L >= SEG_WINDOW.
void SegGetEntropies(const byte *Seq, size_t L, double *H)
{
	SegWindowCounts W;
	W.Clear();
	for (size_t k = 0; k < SEG_WINDOW; ++k)
		W.Add(Seq[k]);
	for (size_t i = SEG_DOWNSET; ; ++i)
	{
		if (W.Total == SEG_WINDOW && W.Distinct >= SEG_VARIED_KINDS)
			H[i] = SEG_VARIED_ENTROPY;
		else
			H[i] = SegEntropy(W);
		if (i + SEG_UPSET == L)
			break;
		W.Remove(Seq[i - SEG_DOWNSET]);
		W.Add(Seq[i + SEG_UPSET]);
	}
}

void SegPushStretch(SegArray<SegStretch> &Stack, size_t Start, size_t Length)
{
	SegStretch &S = Stack.Push();
	S.Last = Start + Length - SEG_UPSET;
	S.i = Start + SEG_DOWNSET;
	S.LowLim = S.i;
	S.HasPending = false;
}

// Left parts are searched through an explicit stack rather than by recursion: their
// nesting is bounded only by the sequence length.
void SegFindSegments(const byte *Seq, size_t L, SegArray<SegRange> &Segs)
{
	if (L < SEG_WINDOW)
		return;

	double *H = myalloc<double>(L, ALLOC_segmask);
	SegGetEntropies(Seq, L, H);

	// A stretch's windows hold the same bytes as the whole sequence's windows at the
	// same positions, so one entropy array serves every stretch; the stretch bounds
	// (LowLim, Last) keep each search inside its own windows.
	SegArray<SegStretch> Stack;
	SegPushStretch(Stack, 0, L);
	while (Stack.m_Count > 0)
	{
		SegStretch *S = &Stack.m_Data[Stack.m_Count - 1];
		if (S->HasPending)
		{
			Segs.Push() = S->Pending;
			S->HasPending = false;
		}

		bool Descended = false;
		while (S->i <= S->Last)
		{
			const size_t i = S->i;
			if (!(H[i] <= SEG_LOCUT))
			{
				++S->i;
				continue;
			}

			size_t lo = i;
			while (lo > S->LowLim && H[lo - 1] <= SEG_HICUT)
				--lo;
			size_t hi = i;
			while (hi < S->Last && H[hi + 1] <= SEG_HICUT)
				++hi;

			size_t TrimLo, TrimHi;
			SegTrim(Seq, lo - SEG_DOWNSET, hi - lo + SEG_WINDOW, TrimLo, TrimHi);

			// The lower limit only rises (TrimHi + 5 >= lo >= LowLim), so the scan ends.
			const size_t Next = std::min(hi, TrimHi + SEG_DOWNSET) + 1;
			S->i = Next;
			S->LowLim = Next;

			if (TrimLo > i + SEG_UPSET - 1)
			{
				// TrimLo >= lo + 7, so the left part has at least 12 bytes. S is set
				// before the push, which may move the stack.
				S->Pending.Lo = TrimLo;
				S->Pending.Hi = TrimHi;
				S->HasPending = true;
				SegPushStretch(Stack, lo - SEG_DOWNSET, TrimLo - (lo - SEG_DOWNSET));
				Descended = true;
				break;
			}
			SegRange &R = Segs.Push();
			R.Lo = TrimLo;
			R.Hi = TrimHi;
		}
		if (!Descended)
			--Stack.m_Count;
	}
	myfree(H);
}

} // namespace

void SegGetSegments(const byte *Seq, unsigned L, std::vector<std::pair<unsigned, unsigned>> &Segs)
{
	SegArray<SegRange> Found;
	SegFindSegments(Seq, L, Found);
	Segs.clear();
	for (size_t k = 0; k < Found.m_Count; ++k)
		Segs.push_back({ unsigned(Found.m_Data[k].Lo), unsigned(Found.m_Data[k].Hi) });
}

void SegMaskSeq(const byte *Seq, unsigned L, byte *MaskedSeq)
{
	// Every segment is found before the first byte is written: MaskedSeq may be Seq.
	SegArray<SegRange> Segs;
	SegFindSegments(Seq, L, Segs);

	for (unsigned k = 0; k < L; ++k)
		MaskedSeq[k] = g_SegUpper[Seq[k]];

	const bool Hard = opt_hardmask;
	for (size_t s = 0; s < Segs.m_Count; ++s)
	{
		const size_t lo = Segs.m_Data[s].Lo;
		const size_t hi = Segs.m_Data[s].Hi;
		asserta(lo < L);
		asserta(hi < L);
		for (size_t k = lo; k <= hi; ++k)
			MaskedSeq[k] = (Hard ? byte('x') : g_SegLower[MaskedSeq[k]]);
	}
}
