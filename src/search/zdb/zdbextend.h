#pragma once

// The two steps between a word hit and a gapped extension, shared by both k-mer index
// searches: the ungapped X-drop extension of the hit, and the anchor inside the
// segment it finds. Scores come from per-query-position rows of the substitution
// matrix (Rows[q][t] scores query position q against target letter t).

#include <cmath>

#include "runtime/myutils.h"
#include "seq/alpha.h"

struct ZDBSegment
{
	float Score = 0;
	// Start in the query and in the target, and the number of columns.
	unsigned QLo = 0;
	unsigned TLo = 0;
	unsigned Len = 0;
};

// Leftward from the hit column itself, then rightward from the next column; each side
// keeps its best running sum (strictly better only) and stops once the best is more
// than X above the sum, or after the first or last column of either sequence. The
// score is the best left sum plus the best right sum.
//
// Score is float, or int when every matrix entry is a whole number (ZDBIntRows): the
// sums are then whole numbers far below 2^24, which float holds exactly, so both forms
// give the same segment; "d > X" for a whole d is "d > floor(X)".
template<class Score>
inline void ZDBExtendUngappedT(const Score *const *Rows, unsigned QL, const byte *T,
  unsigned TL, unsigned QPos, unsigned TPos, Score X, ZDBSegment &Seg)
{
	Score Sum = 0;
	Score BestLeft = 0;
	unsigned LeftLen = 0;
	for (unsigned k = 0;; ++k)
	{
		const unsigned q = QPos - k;
		const unsigned t = TPos - k;
		Sum += Rows[q][T[t]];
		if (Sum > BestLeft)
		{
			BestLeft = Sum;
			LeftLen = k + 1;
		}
		else if (BestLeft - Sum > X)
			break;
		if (q == 0 || t == 0)
			break;
	}

	Score BestRight = 0;
	unsigned RightLen = 0;
	if (TPos + 1 < TL && QPos + 1 < QL)
	{
		Sum = 0;
		for (unsigned k = 1;; ++k)
		{
			const unsigned q = QPos + k;
			const unsigned t = TPos + k;
			Sum += Rows[q][T[t]];
			if (Sum > BestRight)
			{
				BestRight = Sum;
				RightLen = k;
			}
			else if (BestRight - Sum > X)
				break;
			if (q + 1 == QL || t + 1 == TL)
				break;
		}
	}

	Seg.Score = float(BestLeft + BestRight);
	Seg.QLo = QPos + 1 - LeftLen;
	Seg.TLo = TPos + 1 - LeftLen;
	Seg.Len = LeftLen + RightLen;
}

inline void ZDBExtendUngapped(const float *const *Rows, unsigned QL, const byte *T,
  unsigned TL, unsigned QPos, unsigned TPos, float X, ZDBSegment &Seg)
{
	ZDBExtendUngappedT<float>(Rows, QL, T, TL, QPos, TPos, X, Seg);
}

// The whole-number form of a substitution matrix (256 by 256 letter bytes), valid when
// every entry is a whole number, and the drop limit as the int that "d > X" needs. A
// query may use it when no sum over it can reach 2^24 (UsableFor), the range where the
// float form is exact too.
struct ZDBIntRows
{
	bool Valid = false;
	unsigned MaxAbs = 0;
	int *Data = nullptr;
	const int *Rows[256] = {};

	ZDBIntRows() = default;
	ZDBIntRows(const ZDBIntRows &) = delete;
	ZDBIntRows &operator=(const ZDBIntRows &) = delete;
	~ZDBIntRows() { myfree(Data); }

	void Init(float *const *Mx)
	{
		if (Data == 0)
			Data = myalloc<int>(256*256, ALLOC_zdbsearch);
		Valid = true;
		MaxAbs = 0;
		for (unsigned a = 0; a < 256; ++a)
		{
			Rows[a] = Data + 256*a;
			for (unsigned b = 0; b < 256; ++b)
			{
				const float v = Mx[a][b];
				if (!(v > -65536.0f && v < 65536.0f) || float(int(v)) != v)
				{
					Valid = false;
					return;
				}
				const int i = int(v);
				Data[256*a + b] = i;
				const unsigned Abs = unsigned(i < 0 ? -i : i);
				MaxAbs = (Abs > MaxAbs ? Abs : MaxAbs);
			}
		}
	}

	bool UsableFor(unsigned QL) const
	{
		return Valid && uint64_t(MaxAbs)*QL < (uint64_t(1) << 24);
	}

	static int DropLimit(float X)
	{
		if (!(X < 1e9f))
			return 1000000000;
		if (X < -1e9f)
			return -1000000000;
		return int(std::floor(X));
	}
};

// The highest-scoring run of consecutive columns of the segment whose scores are all
// positive; of equal runs the leftmost. False when the segment has no positive column.
inline bool ZDBFindAnchor(const float *const *Rows, const byte *T, const ZDBSegment &Seg,
  unsigned &RunStart, unsigned &RunLen)
{
	float BestSum = 0;
	unsigned BestStart = 0;
	unsigned BestEnd = 0;
	bool Open = false;
	float OpenSum = 0;
	unsigned OpenStart = 0;
	for (unsigned k = 0; k < Seg.Len; ++k)
	{
		const float s = Rows[Seg.QLo + k][T[Seg.TLo + k]];
		if (s > 0)
		{
			if (Open)
				OpenSum += s;
			else
			{
				Open = true;
				OpenStart = k;
				OpenSum = s;
			}
			continue;
		}
		if (Open)
		{
			asserta(k > OpenStart);
			if (OpenSum > BestSum)
			{
				BestSum = OpenSum;
				BestStart = OpenStart;
				BestEnd = k;
			}
			Open = false;
		}
	}
	if (Open)
	{
		asserta(Seg.Len > OpenStart);
		if (OpenSum > BestSum)
		{
			BestSum = OpenSum;
			BestStart = OpenStart;
			BestEnd = Seg.Len;
		}
	}
	if (!(BestSum > 0))
		return false;
	RunStart = BestStart;
	RunLen = BestEnd - BestStart;
	return true;
}
